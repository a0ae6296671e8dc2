// Memory and time of a compare as the Compare / Sync window runs it (the scan task that walks both
// sides and makes the rows), without the window: DIR compares DIR/left with DIR/right and prints the
// rows, the time and the peak resident memory (VmHWM) over the memory before, per row.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "tools/compare_state.h"

namespace {

using namespace quennel;

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const auto left = LocalPath::from_text(std::string(argv[1]) + "/left");
    const auto right = LocalPath::from_text(std::string(argv[1]) + "/right");
    if (!left || !right) return 2;
    TaskService tasks;
    const long before = status_kib("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    CompareState state(*left, *right);
    restart_compare(state, tasks, {});
    while (!take_compare_scan_messages(state)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = status_kib("VmHWM");
    const long held = status_kib("VmRSS");
    std::printf("%zu rows (%zu shown, %llu actions) in %.2f s; resident %ld KiB before, peak %ld KiB, %ld KiB holding the rows\n",
                state.rows.size(), state.shown.size(), static_cast<unsigned long long>(state.action_count), seconds, before, peak, held);
    std::printf("%.1f bytes per row at the peak, %.1f held\n",
                static_cast<double>(peak - before) * 1024.0 / static_cast<double>(state.rows.size()),
                static_cast<double>(held - before) * 1024.0 / static_cast<double>(state.rows.size()));
    return 0;
}
