// Comparing two trees by name, size and date: --generate DIR makes DIR/left and DIR/right, each of
// 10,000 folders of 10 files (100,000 files), the right one with 1 file in 100 of another size;
// DIR compares DIR/left with DIR/right as the Compare / Sync window does and prints the counts.
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/compare_scan.h"

namespace {

int make_tree(const std::string& dir, bool right) {
    if (mkdir(dir.c_str(), 0755) != 0) return 1;
    const std::string content(200, 'x');
    // Both trees get the same times, so that only the changed sizes differ.
    const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    int n = 0;
    for (int top = 0; top < 100; ++top) {
        const std::string t = dir + "/group" + std::to_string(top);
        if (mkdir(t.c_str(), 0755) != 0) return 1;
        for (int sub = 0; sub < 100; ++sub) {
            const std::string s = t + "/folder" + std::to_string(sub);
            if (mkdir(s.c_str(), 0755) != 0) return 1;
            for (int f = 0; f < 10; ++f, ++n) {
                const std::string file = s + "/file" + std::to_string(f) + ".dat";
                const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd < 0) return 1;
                const std::size_t size = static_cast<std::size_t>(f * 10) + (right && n % 100 == 0 ? 1 : 0);
                if (write(fd, content.data(), size) < 0) return 1;
                futimens(fd, times);
                close(fd);
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quennel;
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
        if (mkdir(argv[2], 0755) != 0) return 1;
        return make_tree(std::string(argv[2]) + "/left", false) || make_tree(std::string(argv[2]) + "/right", true);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR | --generate DIR\n", argv[0]);
        return 2;
    }
    auto left = LocalPath::from_text(std::string(argv[1]) + "/left");
    auto right = LocalPath::from_text(std::string(argv[1]) + "/right");
    if (!left || !right) return 2;
    TaskService tasks;
    CompareScan scan = start_compare_scan(tasks, *left, *right, {});
    while (std::optional<CompareMessage> m = scan.receiver.recv()) {
        if (auto* done = std::get_if<CompareDone>(&*m)) {
            std::size_t different = 0;
            for (const CompareEntry& e : done->entries) different += e.status == CompareStatus::Different;
            std::printf("%zu paths, %zu different\n", done->entries.size(), different);
            return 0;
        }
    }
    return 1;
}
