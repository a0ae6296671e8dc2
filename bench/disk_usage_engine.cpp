// Disk usage end to end in the App, with its frame loop running (headless frames at the display's
// pace, the window drawn each frame), from the request to the frame that shows the tree and its
// totals. bench_disk_usage_engine DIR prints the time in ns and the worst frame of the scan over
// the worst of as many idle frames after it, the window showing the tree (stdout), and the frame
// figures (stderr).
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/disk_usage_actions.h"
#include "headless_frame.h"
#include "tools/disk_usage_window.h"

namespace {

using namespace quennel;
using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void frame(App& app) {
    if (app.disk_usage) take_disk_usage_messages(*app.disk_usage);
    bench::begin_headless_frame();
    ImGui::SetNextWindowPos(ImVec2(100.0f, 60.0f));
    ImGui::SetNextWindowSize(ImVec2(900.0f, 620.0f));
    ImGui::Begin("usage", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    DiskUsageRequests requests;
    if (app.disk_usage) show_disk_usage_window(*app.disk_usage, "usage", current_theme_palette(), requests);
    ImGui::End();
    ImGui::Render();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::optional<LocalPath> folder = LocalPath::from_text(argv[1]);
    if (!folder) return 2;
    ImGuiContext* context = bench::create_headless_context();
    App app;
    app.config.lang = UiLanguage::En;
    bench::FrameMeter meter;
    const auto paced_frame = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return meter.measure([&] { frame(app); });
    };
    for (int i = 0; i < 20; ++i) frame(app);
    const auto asked = Clock::now();
    open_disk_usage(app, *folder);
    bench::FrameSeries frames;
    while (app.disk_usage->scanning) frames.intake.push_back(paced_frame());
    frames.intake.push_back(paced_frame());  // the first frame that draws the tree
    const auto shown = Clock::now();
    // As many frames of the window showing the tree.
    while (frames.idle.size() < frames.idle_wanted()) frames.idle.push_back(paced_frame());
    std::fprintf(stderr, "%llu nodes in %.1f ms\n", static_cast<unsigned long long>(app.disk_usage->node_count), micros(shown - asked) / 1000.0);
    frames.print(stderr);
    std::printf("%lld %.3f\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(shown - asked).count()),
                frames.ratio());
    ImGui::DestroyContext(context);
    return 0;
}
