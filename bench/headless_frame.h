// What the frame benchmarks share: a GUI context like the window's, frames without a display, and
// the median of the timings.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/file_icons.h"
#include "ui/appearance.h"
#include "ui/texture_factory.h"

namespace quennel::bench {

// A context of the window's size, dark theme at 15 points, no settings file.
inline ImGuiContext* create_headless_context() {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1440.0f, 880.0f);
    apply_appearance(context, Theme::Dark, 15.0f, 1.0f);
    return context;
}

// Starts a frame of 1/60 s, the font atlas built and given a stand-in texture.
inline void begin_headless_frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    if (!io.Fonts->IsBuilt()) io.Fonts->Build();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(std::intptr_t{1}));
    ImGui::NewFrame();
}

// Icon textures that are never uploaded.
class NullTextures final : public TextureFactory {
public:
    Texture create_texture(const IconPixels&) override { return Texture{reinterpret_cast<ImTextureID>(std::uintptr_t{2}), 16, 16}; }
    void destroy_texture(ImTextureID) override {}
};

inline double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace quennel::bench
