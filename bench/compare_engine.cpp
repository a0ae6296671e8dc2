// The Compare / Sync window end to end: the whole App drawn in headless frames at the display's
// pace, from the request that opens the window on both panes' folders to the frame that shows the
// last row and the final counts.
//   --generate DIR   makes DIR/left and DIR/right, each of 1,000 folders of 1,000 files
//                    (1,000,000 files), the right one with 1 file in 100 of another size
//   DIR              compares DIR/left with DIR/right; prints the frame figures (stderr), then the
//                    time in ns and the worst frame of the run over the worst of as many idle
//                    frames after it, the window showing the rows (stdout)
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "app/compare_actions.h"
#include "app/main_window.h"
#include "headless_frame.h"

namespace {

using namespace quennel;
using Clock = std::chrono::steady_clock;

constexpr int folders = 1000;
constexpr int files_per_folder = 1000;

int make_tree(const std::string& dir, bool right) {
    if (mkdir(dir.c_str(), 0755) != 0) return 1;
    const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    int n = 0;
    for (int d = 0; d < folders; ++d) {
        const std::string folder = dir + "/folder" + std::to_string(d);
        if (mkdir(folder.c_str(), 0755) != 0) return 1;
        for (int f = 0; f < files_per_folder; ++f, ++n) {
            const std::string file = folder + "/file" + std::to_string(f) + ".dat";
            const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0) return 1;
            if (right && n % 100 == 0 && write(fd, "x", 1) != 1) return 1;
            futimens(fd, times);
            close(fd);
        }
    }
    return 0;
}

// The window host of headless frames: repaints are the loop's, the monitor is the display.
class BenchHost final : public WindowHost {
public:
    void request_repaint() override {}
    void request_repaint_after(std::chrono::milliseconds) override {}
    RepaintHandle repaint_handle() override { return {}; }
    bool is_minimized() const override { return false; }
    bool is_occluded() const override { return false; }
    bool is_focused() const override { return true; }
    std::uint64_t native_handle() const override { return 0; }
    void monitor_size(float& width, float& height) const override {
        width = 1920.0f;
        height = 1080.0f;
    }
    std::optional<WindowRect> outer_rect() const override { return std::nullopt; }
    void set_inner_size(float, float) override {}
    void set_outer_position(float, float) override {}
    std::vector<std::string> take_dropped_files() override { return {}; }
    void request_close() override {}
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

int run(const std::string& dir) {
    ImGuiContext* context = bench::create_headless_context();
    bench::NullTextures textures;
    BenchHost host;
    AppConfig config;
    config.lang = UiLanguage::En;
    config.hide_about_on_startup = true;
    config.left_path = dir + "/left";
    config.right_path = dir + "/right";
    AppCallbacks callbacks(config, std::nullopt, textures);
    ImGui::GetIO().AddMousePosEvent(700.0f, 400.0f);
    const auto frame = [&] {
        bench::begin_headless_frame();
        callbacks.on_frame(host);
        ImGui::Render();
    };
    bench::FrameMeter meter;
    const auto paced_frame = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return meter.measure(frame);
    };
    callbacks.on_start(host);
    for (int i = 0; i < 100; ++i) paced_frame();  // both panes listed and drawn

    App& app = *callbacks.app();
    const auto asked = Clock::now();
    open_compare_dialog(app);
    bench::FrameSeries frames;
    while (app.compare && app.compare->scanning) frames.intake.push_back(paced_frame());
    frames.intake.push_back(paced_frame());  // the frame that draws the rows and the final counts
    const auto shown = Clock::now();
    if (!app.compare) return 1;
    // As many frames of the window showing the rows.
    while (frames.idle.size() < frames.idle_wanted()) frames.idle.push_back(paced_frame());
    std::fprintf(stderr, "%zu rows, %llu action(s) in %.1f ms\n", app.compare->rows.size(),
                 static_cast<unsigned long long>(app.compare->action_count), micros(shown - asked) / 1000.0);
    frames.print(stderr);
    std::printf("%lld %.3f\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(shown - asked).count()),
                frames.ratio());
    ImGui::DestroyContext(context);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
        if (mkdir(argv[2], 0755) != 0) return 1;
        return make_tree(std::string(argv[2]) + "/left", false) || make_tree(std::string(argv[2]) + "/right", true);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR | --generate DIR\n", argv[0]);
        return 2;
    }
    return run(argv[1]);
}
