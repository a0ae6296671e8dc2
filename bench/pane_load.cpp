// Loading a local folder into a tab as a navigation does: the listing with every item's data and
// the natural Name order, on the background listing path, while the window goes on drawing both
// panes (headless frames).
//   --generate N DIR   makes DIR with N empty files of varied names
//   DIR                loads DIR into the left pane's tab; prints the frame times (idle, during the
//                      load, the frame that takes the result in) and the processor time of the
//                      load, all threads together, then the load's time in ns and
//                      the worst frame of the load over the worst of as many idle frames
//   --memory DIR       loads DIR and prints the heap bytes per entry beyond the names themselves
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "app/frame_logic.h"
#include "app/panes_view.h"
#include "headless_frame.h"
#include "pane/listing.h"
#include "pane/navigation.h"
#include "platform/file_icons.h"
#include "ui/appearance.h"
#include "ui/file_type_icons.h"
#include "ui/window_shell.h"

namespace {

using namespace quennel;
using Clock = std::chrono::steady_clock;

int generate(std::size_t n, const char* dir) {
    static const char* const stems[] = {"IMG_", "Report ", "photo-", "Track ", "invoice_", "Été ", "scan", "notes v", "backup-", "DSC"};
    static const char* const exts[] = {".jpg", ".pdf", ".txt", ".mp3", ".docx", ".png", "", ".tar.gz"};
    if (mkdir(dir, 0755) != 0) return 1;
    std::mt19937_64 rng(42);
    std::string name;
    for (std::size_t i = 0; i < n; ++i) {
        name = std::string(dir) + "/" + stems[rng() % 10] + std::to_string(i) + "_" + std::to_string(rng() % 1000) + exts[rng() % 8];
        const int fd = open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) return 1;
        close(fd);
    }
    return 0;
}

// The tab's listing, waited for on this thread.
void finish(Tab& tab, TaskService& tasks) {
    while (listing_in_progress(tab)) {
        start_tab_listing(tab, tasks, RepaintHandle());
        if (std::optional<ListingReply> reply = tab.listing.job->receiver.recv()) take_listing_reply(tab, std::move(*reply));
    }
}

int memory(const char* dir) {
    TaskService tasks;
    const auto heap = [] {
        const auto m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    Tab tab = new_tab(dir, false);
    finish(tab, tasks);  // the service's own allocations are made once, before the count
    tab = Tab();
    malloc_trim(0);
    const std::size_t before = heap();
    tab = new_tab(dir, false);
    finish(tab, tasks);
    const std::size_t after = heap();
    std::size_t name_bytes = 0;
    for (const FileEntry& e : tab.entries) name_bytes += e.name.size();
    const double per_entry = static_cast<double>(after - before - name_bytes) / static_cast<double>(tab.entries.size());
    std::printf("%zu entries (room for %zu), %zu heap bytes, %zu name bytes: %.1f bytes per entry beyond the name (sizeof FileEntry %zu)\n",
                tab.entries.size(), tab.entries.capacity(), after - before, name_bytes, per_entry, sizeof(FileEntry));
    std::printf("%.1f\n", per_entry);
    return 0;
}

// One frame as the window's: the logic pass's listings, then both panes drawn.
void frame(App& app, ShellResources& resources) {
    run_tab_listings(app);
    bench::begin_headless_frame();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::Begin("##central_panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    show_left_pane_panel(app, resources);
    ImGui::End();
    ImGui::Render();
    run_tab_listings(app);
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

int load(const char* dir) {
    ImGuiContext* context = bench::create_headless_context();
    ImGuiIO& io = ImGui::GetIO();
    bench::NullTextures textures;
    ShellResources resources;
    resources.file_icon_textures = std::make_unique<FileIconTextures>(textures, nullptr);

    App app;
    app.config.lang = UiLanguage::En;
    app.folder_sizes = new_folder_size_cache(app.tasks);
    // Both panes start in a small folder of files like the loaded ones (so that the rows' fonts are
    // made before the load) and without sub-folders (no folder-size walk runs beside the load).
    char base[] = "/tmp/quennel-bench-start-XXXXXX";
    if (mkdtemp(base) == nullptr) return 1;
    const std::string start = std::string(base) + "/start";
    if (generate(40, start.c_str()) != 0) return 1;
    app.left_pane.tabs.push_back(new_tab(start, false));
    app.right_pane.tabs.push_back(new_tab(start, false));
    io.AddMousePosEvent(500.0f, 300.0f);
    // Frames come at the display's pace: a frame after a pause runs slower than one right after
    // another (cold caches), so the idle frames are drawn at the same pace as those of the load.
    const auto paced_frame = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto t0 = Clock::now();
        frame(app, resources);
        return micros(Clock::now() - t0);
    };
    for (int i = 0; i < 20; ++i) frame(app, resources);
    std::vector<double> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(paced_frame());

    Tab& tab = active_tab(app.left_pane);
    // The processor time of every thread of the process (the window's and the load's), in us.
    const auto cpu_now = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
    };
    const double cpu_before = cpu_now();
    const auto asked = Clock::now();
    navigate_to(tab, dir, false);
    // Every frame from the navigation up to and with the one that takes the result in.
    std::vector<double> during;
    for (;;) {
        const bool waiting = listing_in_progress(tab);
        during.push_back(paced_frame());
        if (waiting && !listing_in_progress(tab)) break;
    }
    const auto loaded = Clock::now();
    const double cpu_load = cpu_now() - cpu_before;
    const double taking_in = during.back();
    // The first frames that draw the new listing.
    std::vector<double> after;
    for (int i = 0; i < 5; ++i) after.push_back(paced_frame());
    const std::size_t entries = tab.entries.size();
    // The worst frame of the load against the worst of as many idle frames, and the medians.
    idle.resize(std::min(idle.size(), during.size()));
    const double idle_worst = *std::max_element(idle.begin(), idle.end());
    const double worst_during = *std::max_element(during.begin(), during.end());
    const double worst_after = *std::max_element(after.begin(), after.end());
    const double idle_median = bench::median(idle);
    const double during_median = bench::median(during);
    std::fprintf(stderr,
                 "%zu entries in %.1f ms; %zu frames during the load: median %.0f us, worst %.0f us (the one taking the result in %.0f us); "
                 "as many idle frames: median %.0f us, worst %.0f us; the next frames worst %.0f us; median over idle median %.2f; "
                 "worst over idle worst %.2f; processor time during the load %.1f ms\n",
                 entries, micros(loaded - asked) / 1000.0, during.size(), during_median, worst_during, taking_in, idle_median, idle_worst,
                 worst_after, during_median / idle_median, worst_during / idle_worst, cpu_load / 1000.0);
    std::printf("%lld %.3f\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(loaded - asked).count()),
                worst_during / idle_worst);
    ImGui::DestroyContext(context);
    std::filesystem::remove_all(base);
    return tab.error_text || entries < 2 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) return generate(std::stoull(argv[2]), argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) return memory(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR | --generate N DIR | --memory DIR\n", argv[0]);
        return 2;
    }
    return load(argv[1]);
}
