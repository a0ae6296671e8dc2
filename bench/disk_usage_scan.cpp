// The disk-usage scan: --generate DIR makes 20,000 folders of 10 files each (200,000 files);
// DIR scans DIR as the disk-usage window does and prints the total size and the node count.
#include <cstdio>
#include <cstring>

#include "generated_tree.h"
#include "tools/disk_usage_scan.h"

int main(int argc, char** argv) {
    using namespace quennel;
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) return generate_tree(argv[2], 200);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR | --generate DIR\n", argv[0]);
        return 2;
    }
    auto folder = LocalPath::from_text(argv[1]);
    if (!folder) return 2;
    TaskService tasks;
    DiskUsageScan scan = start_disk_usage_scan(tasks, *folder, {});
    while (std::optional<DiskUsageMessage> m = scan.receiver.recv()) {
        if (auto* done = std::get_if<DiskUsageDone>(&*m)) {
            std::printf("%llu bytes, %llu nodes\n", static_cast<unsigned long long>(done->root.size),
                        static_cast<unsigned long long>(count_usage_nodes(done->root)));
            return 0;
        }
    }
    return 1;
}
