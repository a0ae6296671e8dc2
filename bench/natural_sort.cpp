// Natural-order sort of file names: "--generate N FILE" writes N generated names; "FILE" sorts the
// names of the file (one per line) in the Name order of the file lists and writes them out.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/natural_order.h"

namespace {

void generate(std::size_t n, const char* path) {
    static const char* const stems[] = {"IMG_", "Report ", "photo-", "Track ", "invoice_", "Été ", "scan", "notes v", "backup-", "DSC"};
    static const char* const exts[] = {".jpg", ".pdf", ".txt", ".mp3", ".docx", ".png", "", ".tar.gz"};
    std::mt19937_64 rng(42);
    std::ofstream out(path, std::ios::binary);
    std::string line;
    for (std::size_t i = 0; i < n; ++i) {
        line.clear();
        line += stems[rng() % 10];
        line += std::to_string(rng() % 100000);
        if (rng() % 3 == 0) {
            line += " (";
            line += std::to_string(rng() % 20);
            line += ")";
        }
        if (rng() % 4 == 0) {
            line += "_part";
            line += std::to_string(rng() % 300);
        }
        line += exts[rng() % 8];
        line += '\n';
        out << line;
    }
}

// Room for n trivially copyable values, left uninitialised, in large pages where the system allows:
// the arrays here are written in full before they are read. Freed at exit.
template <class T>
T* big_array(std::size_t n) {
    const std::size_t bytes = std::max<std::size_t>(n * sizeof(T), 1);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<T*>(p);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) {
        generate(std::stoull(argv[2]), argv[3]);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE | --generate N FILE\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return 1;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    const char* all = size ? static_cast<const char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0)) : "";
    // Line offsets, then keys in one arena; items carry a 16-byte key prefix and the line number.
    std::vector<std::uint32_t> lines;
    lines.reserve(size / 16);
    for (std::size_t pos = 0; pos < size;) {
        lines.push_back(static_cast<std::uint32_t>(pos));
        const void* nl = std::memchr(all + pos, '\n', size - pos);
        pos = nl ? static_cast<const char*>(nl) - all + 1 : size;
    }
    lines.push_back(static_cast<std::uint32_t>(size > 0 && all[size - 1] == '\n' ? size : size + 1));
    const std::size_t n = lines.size() - 1;
    std::string keys;
    keys.reserve(size + size / 2);
    std::vector<std::uint32_t> key_offsets(n + 1);
    struct Item {
        std::uint64_t prefix, prefix2;
        std::uint32_t index;
    };
    Item* items = big_array<Item>(n);
    for (std::size_t i = 0; i < n; ++i) {
        key_offsets[i] = static_cast<std::uint32_t>(keys.size());
        quennel::append_natural_key(keys, std::string_view(all + lines[i], lines[i + 1] - lines[i] - 1));
    }
    key_offsets[n] = static_cast<std::uint32_t>(keys.size());
    const char* base = keys.data();
    auto key_of = [&](std::uint32_t i) { return std::string_view(base + key_offsets[i], key_offsets[i + 1] - key_offsets[i]); };
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view key = key_of(static_cast<std::uint32_t>(i));
        items[i] = Item{quennel::natural_key_prefix(key), key.size() > 8 ? quennel::natural_key_prefix(key.substr(8)) : 0,
                        static_cast<std::uint32_t>(i)};
    }
    // By the first 8 key bytes with a stable radix sort (16-bit digits, least significant first),
    // then each run of equal first bytes by the rest of the key; the line number breaks ties, which
    // keeps equal names in input order.
    {
        Item* scratch = big_array<Item>(n);
        std::vector<std::uint32_t> counts(1 << 16);
        for (int shift = 0; shift < 64; shift += 16) {
            std::fill(counts.begin(), counts.end(), 0u);
            for (std::size_t i = 0; i < n; ++i) ++counts[(items[i].prefix >> shift) & 0xFFFF];
            std::uint32_t sum = 0;
            for (std::uint32_t& c : counts) sum += std::exchange(c, sum);
            for (std::size_t i = 0; i < n; ++i) scratch[counts[(items[i].prefix >> shift) & 0xFFFF]++] = items[i];
            std::swap(items, scratch);
        }
    }
    const auto rest_before = [&](const Item& a, const Item& b) {
        if (a.prefix2 != b.prefix2) return a.prefix2 < b.prefix2;
        const int c = key_of(a.index).compare(key_of(b.index));
        return c != 0 ? c < 0 : a.index < b.index;
    };
    for (std::size_t first = 0; first < n;) {
        std::size_t last = first + 1;
        while (last < n && items[last].prefix == items[first].prefix) ++last;
        if (last - first > 1) std::sort(items + first, items + last, rest_before);
        first = last;
    }
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    // The lines are read in sorted order, scattered over the input: fetch a few ahead.
    constexpr std::size_t ahead = 16;
    for (std::size_t k = 0; k < n; ++k) {
        if (k + ahead < n) __builtin_prefetch(all + lines[items[k + ahead].index]);
        const std::uint32_t begin = lines[items[k].index], end = lines[items[k].index + 1];
        if (end <= size) {
            std::fwrite(all + begin, 1, end - begin, stdout);  // the line with its line feed
        } else {
            std::fwrite(all + begin, 1, end - begin - 1, stdout);
            std::fputc('\n', stdout);
        }
    }
    return 0;
}
