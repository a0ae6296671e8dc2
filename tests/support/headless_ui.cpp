#include "support/headless_ui.h"

#include "ui/appearance.h"

namespace quennel::test {

HeadlessUi::HeadlessUi(float width, float height) : window_rect(WindowRect{100.0f, 100.0f, width, height}) {
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    io.Fonts->Build();
}

HeadlessUi::~HeadlessUi() {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_ == context_ ? nullptr : previous_);
}

RepaintHandle HeadlessUi::repaint_handle() {
    return RepaintHandle([log = cross_thread_](std::chrono::milliseconds delay) {
        std::lock_guard lock(log->mutex);
        log->delays.push_back(delay);
    });
}

std::vector<std::chrono::milliseconds> HeadlessUi::cross_thread_repaints() const {
    std::lock_guard lock(cross_thread_->mutex);
    return cross_thread_->delays;
}

void HeadlessUi::install_appearance(Theme theme, float font_size, float scale) {
    apply_appearance(context_, theme, font_size, scale);
}

void HeadlessUi::frame(const std::function<void()>& draw) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    // Fonts rebuilt by the code under test get a (dummy) texture like a renderer would give them.
    if (!io.Fonts->IsBuilt()) io.Fonts->Build();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    ImGui::NewFrame();
    if (draw) draw();
    ImGui::Render();
    ++frame_count;
}

void HeadlessUi::run(FrameHandler& handler, int frames) {
    ImGui::SetCurrentContext(context_);
    if (!started_ || started_handler_ != &handler) {
        started_ = true;
        started_handler_ = &handler;
        handler.on_start(*this);
    }
    for (int i = 0; i < frames; ++i) frame([&] { handler.on_frame(*this); });
}

void HeadlessUi::key_down(ImGuiKey key) { ImGui::GetIO().AddKeyEvent(key, true); }
void HeadlessUi::key_up(ImGuiKey key) { ImGui::GetIO().AddKeyEvent(key, false); }

void HeadlessUi::set_mods(ImGuiKeyChord mods) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, (mods & ImGuiMod_Ctrl) != 0);
    io.AddKeyEvent(ImGuiMod_Shift, (mods & ImGuiMod_Shift) != 0);
    io.AddKeyEvent(ImGuiMod_Alt, (mods & ImGuiMod_Alt) != 0);
    io.AddKeyEvent(ImGuiMod_Super, (mods & ImGuiMod_Super) != 0);
}

void HeadlessUi::type_text(std::string_view utf8) {
    ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
}

void HeadlessUi::mouse_move(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }
void HeadlessUi::mouse_button(int button, bool down) { ImGui::GetIO().AddMouseButtonEvent(button, down); }
void HeadlessUi::mouse_wheel(float dy) { ImGui::GetIO().AddMouseWheelEvent(0.0f, dy); }

void HeadlessUi::press(ImGuiKeyChord chord, const std::function<void()>& draw) {
    ImGui::SetCurrentContext(context_);
    const ImGuiKey key = static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_);
    set_mods(chord & ImGuiMod_Mask_);
    key_down(key);
    frame(draw);
    key_up(key);
    set_mods(0);
    frame(draw);
}

void HeadlessUi::press(ImGuiKeyChord chord, FrameHandler& handler) {
    press(chord, [&] { handler.on_frame(*this); });
}

void HeadlessUi::click(ImVec2 pos, const std::function<void()>& draw, int button) {
    ImGui::SetCurrentContext(context_);
    mouse_move(pos.x, pos.y);
    frame(draw);
    mouse_button(button, true);
    frame(draw);
    mouse_button(button, false);
    frame(draw);
}

void HeadlessUi::click(ImVec2 pos, FrameHandler& handler, int button) {
    click(pos, [&] { handler.on_frame(*this); }, button);
}

}  // namespace quennel::test
