// The frame time of the LargeIcons view of a folder whose thumbnails are all ready: 10,000 pictures
// against 100, headless. The first frames make the textures of the cells in view (within the
// per-frame budget); the frames measured after them only look thumbnails up. Prints the medians
// and, last, "thumbnail_frame: ratio R (target ≤ 1.2)".
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/panes_view.h"
#include "headless_frame.h"
#include "pane/listing_items.h"
#include "platform/file_icons.h"
#include "ui/appearance.h"
#include "ui/file_type_icons.h"
#include "ui/window_shell.h"

namespace {

using namespace quennel;
using Clock = std::chrono::steady_clock;

// Stands in for the texture maker, so drawing needs no graphics device. Every texture gets the
// same non-zero id, 2, but keeps the width and height of its pixels. Nothing is allocated, so
// destroying has nothing to release.
class NullTextures final : public TextureFactory {
public:
    Texture create_texture(const IconPixels& pixels) override {
        ++made;
        return Texture{reinterpret_cast<ImTextureID>(std::uintptr_t{2}), pixels.width, pixels.height};
    }
    void destroy_texture(ImTextureID) override {}
    int made = 0;
};

// n pictures in a folder that is never read, each with its thumbnail ready in the cache.
std::unique_ptr<App> make_app(std::size_t n) {
    auto app = std::make_unique<App>();
    app->config.view_mode = ViewMode::LargeIcons;
    app->config.lang = UiLanguage::En;
    app->thumbnails = new_thumbnail_cache(app->tasks, RepaintHandle());
    Tab tab;
    tab.path = "/srv/pictures";
    tab.path_text = tab.path;
    // One path string is shared by all the entries made below instead of being built again for
    // each picture.
    const SharedFolder folder = std::make_shared<const PathString>(tab.path);
    tab.entries.push_back(make_parent_entry("/srv"));
    for (std::size_t i = 0; i < n; ++i) {
        FileEntry e;
        e.folder = folder;
        // Counting from 100000 keeps every name at six digits, IMG_100000 to IMG_109999 for 10,000
        // pictures, so names have equal length and text order matches number order.
        e.name = "IMG_" + std::to_string(100000 + i) + ".jpg";
        e.size = 3'000'000 + i;
        tab.entries.push_back(e);
        ThumbnailEntry ready;
        ready.status = ThumbnailStatus::Ready;
        // Four bytes per pixel: 16 * 12 * 4 = 768 bytes, which must agree with the width and
        // height given beside them.
        ready.pixels = RgbaImage{16, 12, std::vector<std::uint8_t>(16 * 12 * 4, 0x80)};
        // The key joins the path, the size 112 and a version made from the entry's size and
        // modified time. It must match the key the view looks up, or the picture would not count
        // as ready.
        app->thumbnails.entries.emplace(thumbnail_key(e.path(), 112, file_version(e.size, e.modified)), std::move(ready));
    }
    ++tab.listing_generation;
    app->left_pane.tabs.push_back(std::move(tab));
    Tab right;
    right.path = "/srv";
    right.path_text = right.path;
    app->right_pane.tabs.push_back(std::move(right));
    app->folder_sizes = new_folder_size_cache(app->tasks);
    return app;
}

void draw(App& app, ShellResources& resources) {
    bench::begin_headless_frame();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::Begin("##central_panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    show_left_pane_panel(app, resources);
    ImGui::End();
    ImGui::Render();
}

}  // namespace

int main() {
    ImGuiContext* context = bench::create_headless_context();
    ImGuiIO& io = ImGui::GetIO();
    NullTextures textures;
    ShellResources big_resources, small_resources;
    // Each App gets its own texture sets, so the two counts printed at the end stay separate. The
    // factory is declared before them and therefore outlives both.
    for (ShellResources* r : {&big_resources, &small_resources}) {
        r->file_icon_textures = std::make_unique<FileIconTextures>(textures, nullptr);
        r->pictures = std::make_unique<PictureTextures>(textures);
    }
    std::unique_ptr<App> big = make_app(10'000);
    std::unique_ptr<App> small = make_app(100);
    io.AddMousePosEvent(1200.0f, 860.0f);  // the pointer rests outside the grid
    for (int i = 0; i < 60; ++i) {
        draw(*big, big_resources);
        draw(*small, small_resources);
    }
    constexpr int frames = 400;
    std::vector<double> big_t, small_t;
    for (int i = 0; i < frames; ++i) {
        const auto t0 = Clock::now();
        draw(*big, big_resources);
        // The end of one frame is the start of the next, and the two sizes alternate, so a slow
        // change in the machine's speed falls on both series alike.
        const auto t1 = Clock::now();
        draw(*small, small_resources);
        const auto t2 = Clock::now();
        big_t.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        small_t.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    const double b = bench::median(big_t), s = bench::median(small_t);
    std::printf("10000 ready thumbnails %.1f us, 100 ready thumbnails %.1f us per frame; %zu and %zu textures made\n", b, s,
                big_resources.pictures->size(), small_resources.pictures->size());
    ImGui::DestroyContext(context);
    // For example, medians of 300 us and 250 us give 1.20. The exit status is 0 whatever the
    // ratio, so a caller has to read this line.
    std::printf("thumbnail_frame: ratio %.2f (target ≤ 1.2)\n", b / s);
    return 0;
}
