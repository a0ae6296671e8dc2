// The frame time of the disk-usage window drawn headless: a tree of 1,000,001 nodes (1,000 folders
// of 999 files) against one of 100 (33 folders of 2 files), the pointer resting on the treemap
// (its tooltip found every frame). Prints the medians and,
// last, "treemap_frame: ratio R (target ≤ 1.2)".
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "headless_frame.h"
#include "tools/disk_usage_window.h"
#include "ui/appearance.h"

namespace {

using namespace quennel;
using Clock = std::chrono::steady_clock;

// A root of `folders` folders of `files` files each, children largest first.
DiskUsageNode synthetic_tree(std::size_t folders, std::size_t files) {
    static const char* const exts[] = {".jpg", ".pdf", ".txt", ".mp3", ".docx", ".png", ".cpp", ""};
    DiskUsageNode root;
    root.name = "bench";
    root.is_folder = true;
    root.children.reserve(folders);
    std::uint64_t seed = 1;
    for (std::size_t d = 0; d < folders; ++d) {
        DiskUsageNode folder;
        folder.name = "folder" + std::to_string(d);
        folder.is_folder = true;
        folder.children.reserve(files);
        for (std::size_t f = 0; f < files; ++f) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            DiskUsageNode file;
            file.name = "file" + std::to_string(f) + exts[f % 8];
            file.size = 1 + (seed >> 40) % 5'000'000;
            folder.size += file.size;
            folder.children.push_back(std::move(file));
        }
        std::stable_sort(folder.children.begin(), folder.children.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
        root.size += folder.size;
        root.children.push_back(std::move(folder));
    }
    std::stable_sort(root.children.begin(), root.children.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
    return root;
}

DiskUsageState state_with(DiskUsageNode tree) {
    DiskUsageState state(*LocalPath::from_text("/srv/bench"));
    state.scanning = false;
    state.node_count = count_usage_nodes(tree);
    state.tree = std::move(tree);
    state.tree_generation = 1;
    return state;
}

void draw(DiskUsageState& state) {
    bench::begin_headless_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 620));
    ImGui::Begin(disk_usage_window_identity, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
    DiskUsageRequests requests;
    show_disk_usage_window(state, "Disk usage - /srv/bench", current_theme_palette(), requests);
    ImGui::End();
    ImGui::Render();
}

}  // namespace

int main() {
    ImGuiContext* context = bench::create_headless_context();
    ImGuiIO& io = ImGui::GetIO();
    // 1 + 33 + 66 nodes: enough rows to fill the list too, so that both frames build as many rows.
    DiskUsageState small = state_with(synthetic_tree(33, 2));
    // The cells drawn are bounded by the area, not by the tree: a million nodes in 100 folders
    // draw about as many cells as the small tree; in 1,000 folders, 1,000 outlines.
    struct Big {
        const char* name;
        std::size_t folders, files;
    };
    double last = 0.0;
    for (const Big& shape : {Big{"100 folders of 9,999 files", 100, 9999}, Big{"1,000 folders of 999 files", 1000, 999}}) {
        DiskUsageState big = state_with(synthetic_tree(shape.folders, shape.files));
        io.AddMousePosEvent(600.0f, 330.0f);
        for (int i = 0; i < 30; ++i) {
            draw(big);
            draw(small);
        }
        constexpr int frames = 400;
        std::vector<double> big_t, small_t;
        for (int i = 0; i < frames; ++i) {
            const auto t0 = Clock::now();
            draw(big);
            const auto t1 = Clock::now();
            draw(small);
            const auto t2 = Clock::now();
            big_t.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            small_t.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        }
        const double b = bench::median(big_t), s = bench::median(small_t);
        std::printf("%s (%llu nodes): %.1f us (%zu cells, %llu layouts); 100 nodes: %.1f us (%zu cells) per frame; ratio %.2f\n", shape.name,
                    static_cast<unsigned long long>(big.node_count), b, big.treemap.cells.size(),
                    static_cast<unsigned long long>(big.treemap.layouts), s, small.treemap.cells.size(), b / s);
        last = b / s;
    }
    ImGui::DestroyContext(context);
    std::printf("treemap_frame: ratio %.2f (target ≤ 1.2)\n", last);
    return 0;
}
