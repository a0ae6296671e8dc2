// Memory of the disk-usage tree: --generate DIR makes 1,000 folders of 1,000 empty files
// (1,001,001 nodes); DIR scans it once, then rescans it three times as the window's Rescan does
// (the old tree handed to a task that frees it), and prints the resident memory the first tree
// costs per node and the resident memory after the first scan and after the third rescan.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "tools/disk_usage_scan.h"

namespace {

using namespace quennel;

int generate(const char* dir) {
    if (mkdir(dir, 0755) != 0) return 1;
    for (int d = 0; d < 1000; ++d) {
        const std::string folder = std::string(dir) + "/folder" + std::to_string(d);
        if (mkdir(folder.c_str(), 0755) != 0) return 1;
        for (int f = 0; f < 1000; ++f) {
            const std::string file = folder + "/file" + std::to_string(f) + ".dat";
            const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0) return 1;
            close(fd);
        }
    }
    return 0;
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

std::optional<DiskUsageDone> scan(TaskService& tasks, const LocalPath& folder) {
    DiskUsageScan running = start_disk_usage_scan(tasks, folder, {});
    while (std::optional<DiskUsageMessage> m = running.receiver.recv()) {
        if (auto* done = std::get_if<DiskUsageDone>(&*m)) return std::move(*done);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) return generate(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR | --generate DIR\n", argv[0]);
        return 2;
    }
    const std::optional<LocalPath> folder = LocalPath::from_text(argv[1]);
    if (!folder) return 2;
    TaskService tasks;
    const long before = resident_kib();
    std::optional<DiskUsageDone> tree = scan(tasks, *folder);
    if (!tree) return 1;
    const std::uint64_t nodes = count_usage_nodes(tree->root);
    const long first = resident_kib();
    for (int round = 0; round < 3; ++round) {
        free_usage_tree(tasks, std::move(tree->root));
        tree = scan(tasks, *folder);
        if (!tree) return 1;
    }
    // The last freeing task ends before the figure is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long third = resident_kib();
    std::printf("%llu nodes; resident: %ld KiB before, %ld KiB after the first scan, %ld KiB after the third rescan (%.1f %% of the first)\n",
                static_cast<unsigned long long>(nodes), before, first, third,
                100.0 * static_cast<double>(third - before) / static_cast<double>(first - before));
    std::printf("%.1f\n", static_cast<double>(first - before) * 1024.0 / static_cast<double>(nodes));
    return 0;
}
