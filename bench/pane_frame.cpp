// The frame time of the file panels drawn headless: a pane showing a folder of 200,000 entries
// against the same pane showing 100, in the details view, the icon view and under a quick filter.
// Prints the medians and, last, the worst ratio as "pane_frame: ratio R (target ≤ 1.2)".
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
#include "pane/selection.h"
#include "platform/file_icons.h"
#include "ui/appearance.h"
#include "ui/file_type_icons.h"
#include "ui/window_shell.h"

namespace {

using namespace quennel;
using Clock = std::chrono::steady_clock;

// A listing of n files of varied names and sizes in a folder that is never read.
Tab synthetic_tab(std::size_t n) {
    Tab tab;
    tab.path = "/srv/bench";
    tab.path_text = tab.path;
    const SharedFolder folder = std::make_shared<const PathString>(tab.path);
    tab.entries.push_back(make_parent_entry("/srv"));
    static const char* const stems[] = {"IMG_", "Report ", "photo-", "Track ", "invoice_", "notes v", "backup-", "DSC"};
    static const char* const exts[] = {".jpg", ".pdf", ".txt", ".mp3", ".docx", ".png"};
    tab.entries.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        FileEntry e;
        e.folder = folder;
        e.name = std::string(stems[i % 8]) + std::to_string(100000 + i) + exts[i % 6];
        e.size = (i * 7919) % 10'000'000;
        e.modified = file_time_from_unix(1'700'000'000 + static_cast<std::int64_t>(i));
        tab.entries.push_back(std::move(e));
    }
    ++tab.listing_generation;
    return tab;
}

// One frame of the central area with both panes.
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

std::unique_ptr<App> make_app(std::size_t entries, ViewMode mode, const std::string& filter) {
    auto app = std::make_unique<App>();
    app->config.view_mode = mode;
    app->config.lang = UiLanguage::En;
    app->left_pane.tabs.push_back(synthetic_tab(entries));
    app->right_pane.tabs.push_back(synthetic_tab(10));
    app->folder_sizes = new_folder_size_cache(app->tasks);
    Tab& tab = active_tab(app->left_pane);
    tab.filter_text = filter;
    tab.filter_active = !filter.empty();
    return app;
}

struct Measure {
    const char* name;
    ViewMode mode;
    std::string filter;
};

}  // namespace

int main() {
    ImGuiContext* context = bench::create_headless_context();
    ImGuiIO& io = ImGui::GetIO();
    bench::NullTextures textures;
    ShellResources resources;
    resources.file_icon_textures = std::make_unique<FileIconTextures>(textures, nullptr);
    const Measure measures[] = {
        {"details", ViewMode::List, ""},
        {"icons", ViewMode::Icons, ""},
        {"details, filter", ViewMode::List, "1"},
    };
    constexpr int frames = 400;
    double worst = 0.0;
    for (const Measure& m : measures) {
        std::unique_ptr<App> big = make_app(200'000, m.mode, m.filter);
        std::unique_ptr<App> small = make_app(100, m.mode, m.filter);
        // The pointer rests on a row, as it mostly does.
        io.AddMousePosEvent(500.0f, 300.0f);
        for (int i = 0; i < 30; ++i) {
            draw(*big, resources);
            draw(*small, resources);
        }
        std::vector<double> big_t, small_t;
        for (int i = 0; i < frames; ++i) {
            auto t0 = Clock::now();
            draw(*big, resources);
            auto t1 = Clock::now();
            draw(*small, resources);
            auto t2 = Clock::now();
            big_t.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            small_t.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        }
        draw(*big, resources);
        const std::size_t rows_built = last_pane_hit_areas(Side::Left).rows.size();
        const double b = bench::median(big_t), s = bench::median(small_t);
        worst = std::max(worst, b / s);
        std::printf("%s: 200000 entries %.1f us, 100 entries %.1f us per frame (%zu rows or cells built), ratio %.2f\n", m.name, b, s,
                    rows_built, b / s);
    }
    ImGui::DestroyContext(context);
    std::printf("pane_frame: ratio %.2f (target ≤ 1.2)\n", worst);
    return 0;
}
