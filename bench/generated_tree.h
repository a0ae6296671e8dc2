// A generated tree for the tree-walking benchmarks: GROUPS folders "groupN" of 100 folders "folderN"
// of 10 files "fileN.dat" of 0, 10, ..., 90 bytes.
#pragma once

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The parent of dir must exist and dir itself must not, as mkdir fails on an existing folder. The
// first failure returns 1 and leaves what was made so far.
inline int generate_tree(const char* dir, int groups) {
    if (mkdir(dir, 0755) != 0) return 1;
    // One buffer serves every file; its 100 bytes cover the longest write, 90.
    std::string content(100, 'x');
    for (int top = 0; top < groups; ++top) {
        const std::string t = std::string(dir) + "/group" + std::to_string(top);
        if (mkdir(t.c_str(), 0755) != 0) return 1;
        for (int sub = 0; sub < 100; ++sub) {
            const std::string s = t + "/folder" + std::to_string(sub);
            if (mkdir(s.c_str(), 0755) != 0) return 1;
            for (int f = 0; f < 10; ++f) {
                const std::string file = s + "/file" + std::to_string(f) + ".dat";
                const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd < 0) return 1;
                // file0 writes nothing and file9 writes 90 bytes, so each folder holds 450.
                if (write(fd, content.data(), static_cast<std::size_t>(f * 10)) < 0) return 1;
                close(fd);
            }
        }
    }
    return 0;
}
