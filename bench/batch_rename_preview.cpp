// The Batch rename preview of 10,000 selected files with a regular expression and numbering,
// recomputed in the frame of a change: each measured frame changes the find pattern, recomputes
// the preview as the dialog does when a rule changes, and draws the dialog (headless). Prints the
// medians and, last, "batch_rename_preview: ratio R (target ≤ 1.0)", R being the median frame
// against the 16 ms of a frame at 60 Hz.
#include <fcntl.h>
#include <unistd.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "headless_frame.h"
#include "tools/batch_rename.h"
#include "tools/batch_rename_window.h"
#include "ui/appearance.h"

namespace {

using namespace quennel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t file_count = 10'000;
constexpr double frame_ms = 16.0;

void draw(BatchRenameState& state, bool recompute) {
    bench::begin_headless_frame();
    ImGui::SetNextWindowPos(ImVec2(100.0f, 100.0f));
    ImGui::SetNextWindowSize(ImVec2(batch_rename_window_width, batch_rename_window_height));
    ImGui::Begin("Batch rename", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
    if (recompute) compute_batch_rename(state);
    BatchRenameWindowResult result;
    show_batch_rename_window(state, result);
    ImGui::End();
    ImGui::Render();
}

}  // namespace

int main() {
    char pattern[] = "/tmp/quennel-bench-rename-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const fs::path dir = pattern;
    std::vector<PathString> items;
    items.reserve(file_count);
    for (std::size_t i = 0; i < file_count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05zu_holiday.jpg", i);
        const fs::path path = dir / name;
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) return 1;
        ::close(fd);
        items.push_back(path.string());
    }

    ImGuiContext* context = bench::create_headless_context();

    BatchRenameState state = new_batch_rename_state(std::move(items), Side::Left);
    state.use_regex = true;
    state.numbering = true;
    state.digits = 5;
    state.replace = "photo_${2}_$1";
    const char* const patterns[] = {"^IMG_(\\d+)_(\\w+)$", "^IMG_(\\d{2})(\\d+)_"};
    for (int i = 0; i < 20; ++i) {
        state.find = patterns[i % 2];
        draw(state, true);
    }
    constexpr int frames = 100;
    std::vector<double> changed_t, still_t;
    std::size_t conflicts = 0;
    for (int i = 0; i < frames; ++i) {
        state.find = patterns[i % 2];
        const auto t0 = Clock::now();
        draw(state, true);
        const auto t1 = Clock::now();
        draw(state, false);
        const auto t2 = Clock::now();
        changed_t.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        still_t.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        conflicts += has_conflict(state.preview) ? 1 : 0;
    }
    const double changed = bench::median(changed_t), still = bench::median(still_t);
    const double worst = *std::max_element(changed_t.begin(), changed_t.end());
    std::printf(
        "%zu files: a frame with a recompute %.2f ms (slowest %.2f ms), a frame without %.2f ms; \"%s\" -> \"%s\"; %zu frames with conflicts\n",
        file_count, changed, worst, still, state.items.front().c_str(), state.preview.front().new_name.c_str(), conflicts);
    ImGui::DestroyContext(context);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    std::printf("batch_rename_preview: ratio %.2f (target ≤ 1.0)\n", changed / frame_ms);
    return 0;
}
