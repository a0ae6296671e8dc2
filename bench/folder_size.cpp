// Folder size of a tree: --generate DIR makes 10,000 folders of 10 files each (100,000 files);
// DIR prints the total size of DIR.
#include <cstdio>
#include <cstring>

#include "generated_tree.h"
#include "pane/folder_size.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) return generate_tree(argv[2], 100);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR | --generate DIR\n", argv[0]);
        return 2;
    }
    auto folder = quennel::LocalPath::from_text(argv[1]);
    if (!folder) return 2;
    std::printf("%llu\n", static_cast<unsigned long long>(quennel::compute_folder_size(*folder)));
    return 0;
}
