// The disk-usage scan: --generate DIR makes 20,000 folders of 10 files each (200,000 files);
// DIR scans DIR as the disk-usage window does and prints the total size and the node count.
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/disk_usage_scan.h"

namespace {

int generate(const char* dir) {
    if (mkdir(dir, 0755) != 0) return 1;
    std::string content(100, 'x');
    for (int top = 0; top < 200; ++top) {
        const std::string t = std::string(dir) + "/group" + std::to_string(top);
        if (mkdir(t.c_str(), 0755) != 0) return 1;
        for (int sub = 0; sub < 100; ++sub) {
            const std::string s = t + "/folder" + std::to_string(sub);
            if (mkdir(s.c_str(), 0755) != 0) return 1;
            for (int f = 0; f < 10; ++f) {
                const std::string file = s + "/file" + std::to_string(f) + ".dat";
                const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd < 0) return 1;
                if (write(fd, content.data(), static_cast<std::size_t>(f * 10)) < 0) return 1;
                close(fd);
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quennel;
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) return generate(argv[2]);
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
