// The search end to end in the App, with its frame loop running (headless frames at the display's
// pace, the Search window drawn each frame), from the request to the frame that shows the last
// result and the final counts.
//   bench_search_engine --generate DIR   1,000 folders of 1,000 files of one or two short lines
//                                        (".txt", ".jpg", ".rs", ".md" and ".TXT" names; one file
//                                        in 20 holds the word "lantern")
//   bench_search_engine DIR --mask MASK | --content TEXT
//                                        prints the time in ns, the worst frame of the search over
//                                        the worst of as many idle frames after it (the window
//                                        showing the hits), and the hits (stdout), and the frame
//                                        figures (stderr)
#include <imgui.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/search_requests.h"
#include "headless_frame.h"
#include "pane/tab.h"
#include "tools/search_window.h"

namespace {

using namespace quennel;
using Clock = std::chrono::steady_clock;

int generate(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0755) != 0) return 1;
    static const char* const extensions[] = {".txt", ".jpg", ".txt", ".rs", ".md", ".TXT"};
    for (int d = 0; d < 1000; ++d) {
        const std::string folder = dir + "/folder" + std::to_string(d);
        if (::mkdir(folder.c_str(), 0755) != 0) return 1;
        for (int f = 0; f < 1000; ++f) {
            const std::string path = folder + "/entry_" + std::to_string(f) + extensions[f % 6];
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0) return 1;
            const std::string text = (d * 1000 + f) % 20 == 7 ? "the lantern by the river\nnothing else\n" : "a line of words in a file\n";
            const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::close(fd);
            if (!ok) return 1;
        }
    }
    return 0;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void frame(App& app) {
    poll_search_job(app);
    bench::begin_headless_frame();
    ImGui::SetNextWindowPos(ImVec2(100.0f, 60.0f));
    ImGui::SetNextWindowSize(ImVec2(900.0f, 700.0f));
    ImGui::Begin("Rechercher", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    SearchWindowRequests requests;
    if (app.search) show_search_window(*app.search, requests);
    ImGui::End();
    ImGui::Render();
}

int run(const char* dir, const std::string& option, const std::string& value) {
    ImGuiContext* context = bench::create_headless_context();
    App app;
    app.config.lang = UiLanguage::En;
    app.left_pane.tabs.push_back(new_tab(dir, false));
    app.right_pane.tabs.push_back(new_tab(dir, false));
    open_search_dialog(app);
    app.search->folder_text = dir;
    if (option == "--mask") app.search->mask_text = value;
    if (option == "--content") {
        app.search->content_text = value;
        app.search->case_sensitive = true;
    }
    bench::FrameMeter meter;
    const auto paced_frame = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return meter.measure([&] { frame(app); });
    };
    for (int i = 0; i < 20; ++i) frame(app);

    const auto asked = Clock::now();
    SearchWindowRequests start;
    start.start = true;
    carry_out_search_requests(app, std::move(start));
    bench::FrameSeries frames;
    while (app.search->job) frames.intake.push_back(paced_frame());
    const auto shown = Clock::now();
    // As many frames of the window showing the results.
    while (frames.idle.size() < frames.idle_wanted()) frames.idle.push_back(paced_frame());
    std::fprintf(stderr, "%zu hits of %llu files in %.1f ms\n", app.search->results.size(),
                 static_cast<unsigned long long>(app.search->files_scanned), micros(shown - asked) / 1000.0);
    frames.print(stderr);
    std::printf("%lld %.3f %zu\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(shown - asked).count()),
                frames.ratio(), app.search->results.size());
    ImGui::DestroyContext(context);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) return generate(argv[2]);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DIR --mask MASK | DIR --content TEXT | --generate DIR\n", argv[0]);
        return 2;
    }
    return run(argv[1], argv[2], argv[3]);
}
