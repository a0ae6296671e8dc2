// Loading a local folder into a tab (listing with every item's data, natural Name order).
//   --generate N DIR   makes DIR with N empty files of varied names
//   DIR                loads DIR into a tab, as a navigation does
//   --memory DIR       loads DIR and prints the heap bytes per entry beyond the names themselves
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pane/tab.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) return generate(std::stoull(argv[2]), argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) {
        const auto heap = [] { const auto m = mallinfo2(); return m.uordblks + m.hblkhd; };
        const std::size_t before = heap();
        quennel::Tab tab = quennel::new_tab(argv[2], false);
        const std::size_t after = heap();
        std::size_t name_bytes = 0;
        for (const quennel::FileEntry& e : tab.entries) name_bytes += e.name.size();
        const double per_entry = static_cast<double>(after - before - name_bytes) / static_cast<double>(tab.entries.size());
        std::printf("%zu entries, %zu heap bytes, %zu name bytes: %.1f bytes per entry beyond the name (sizeof FileEntry %zu)\n",
                    tab.entries.size(), after - before, name_bytes, per_entry, sizeof(quennel::FileEntry));
        std::printf("%.1f\n", per_entry);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR | --generate N DIR | --memory DIR\n", argv[0]);
        return 2;
    }
    quennel::Tab tab = quennel::new_tab(argv[1], false);
    if (tab.error_text) {
        std::fprintf(stderr, "%s\n", tab.error_text->c_str());
        return 1;
    }
    return tab.entries.size() > 1 ? 0 : 1;
}
