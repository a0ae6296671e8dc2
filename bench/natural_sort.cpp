// Natural-order sort of file names: "--generate N FILE" writes N generated names; "FILE" sorts the
// names of the file (one per line) in the Name order of the file lists and writes them out.
#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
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
    // Line offsets, then the keys in one arena per part; items carry a 16-byte key prefix and the
    // line number.
    std::vector<std::uint32_t> lines;
    lines.reserve(size / 16);
    for (std::size_t pos = 0; pos < size;) {
        lines.push_back(static_cast<std::uint32_t>(pos));
        const void* nl = std::memchr(all + pos, '\n', size - pos);
        pos = nl ? static_cast<const char*>(nl) - all + 1 : size;
    }
    lines.push_back(static_cast<std::uint32_t>(size > 0 && all[size - 1] == '\n' ? size : size + 1));
    const std::size_t n = lines.size() - 1;
    // The work is shared between threads as the file lists share a large listing's sort: each
    // makes the keys of one part of the lines in its own arena, then sorts runs of equal prefixes.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    const std::size_t part = (n + threads - 1) / threads;
    struct Part {
        std::string keys;
        std::vector<std::uint32_t> offsets;  // of each line's key in keys, and the end
    };
    std::vector<Part> parts(threads);
    struct Item {
        std::uint64_t prefix, prefix2;
        std::uint32_t index;
    };
    Item* items = big_array<Item>(n);
    Item* scratch = big_array<Item>(n);
    const auto key_of = [&](std::uint32_t i) {
        const Part& p = parts[i / part];
        const std::size_t k = i % part;
        return std::string_view(p.keys.data() + p.offsets[k], p.offsets[k + 1] - p.offsets[k]);
    };
    const auto in_parallel = [&](auto body) {
        std::vector<std::thread> helpers;
        for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(body, t);
        body(0);
        for (std::thread& h : helpers) h.join();
    };
    in_parallel([&](std::size_t t) {
        const std::size_t first = std::min(n, t * part), last = std::min(n, first + part);
        Part& p = parts[t];
        p.keys.reserve((lines[last] - lines[first]) * 3 / 2);
        p.offsets.reserve(last - first + 1);
        for (std::size_t i = first; i < last; ++i) {
            p.offsets.push_back(static_cast<std::uint32_t>(p.keys.size()));
            quennel::append_natural_key(p.keys, std::string_view(all + lines[i], lines[i + 1] - lines[i] - 1));
        }
        p.offsets.push_back(static_cast<std::uint32_t>(p.keys.size()));
        for (std::size_t i = first; i < last; ++i) {
            const std::string_view key = key_of(static_cast<std::uint32_t>(i));
            items[i] = Item{quennel::natural_key_prefix(key), key.size() > 8 ? quennel::natural_key_prefix(key.substr(8)) : 0,
                            static_cast<std::uint32_t>(i)};
            scratch[i] = items[i];  // its pages are touched by this thread too
        }
    });
    // By the first 8 key bytes with a stable radix sort (16-bit digits, least significant first),
    // then each run of equal first bytes by the rest of the key; the line number breaks ties, which
    // keeps equal names in input order.
    {
        // Each thread counts and places its slice; the slices' places follow each other within a
        // digit, which keeps the sort stable.
        constexpr std::size_t digits = 1 << 16;
        std::vector<std::vector<std::uint32_t>> counts(threads, std::vector<std::uint32_t>(digits));
        std::barrier sync(static_cast<std::ptrdiff_t>(threads));
        in_parallel([&](std::size_t t) {
            Item* from = items;
            Item* to = scratch;
            const std::size_t first = std::min(n, t * part), last = std::min(n, first + part);
            std::vector<std::uint32_t>& mine = counts[t];
            for (int shift = 0; shift < 64; shift += 16) {
                std::fill(mine.begin(), mine.end(), 0u);
                for (std::size_t i = first; i < last; ++i) ++mine[(from[i].prefix >> shift) & 0xFFFF];
                sync.arrive_and_wait();
                if (t == 0) {
                    std::uint32_t sum = 0;
                    for (std::size_t d = 0; d < digits; ++d) {
                        for (std::size_t k = 0; k < threads; ++k) sum += std::exchange(counts[k][d], sum);
                    }
                }
                sync.arrive_and_wait();
                for (std::size_t i = first; i < last; ++i) to[mine[(from[i].prefix >> shift) & 0xFFFF]++] = from[i];
                sync.arrive_and_wait();
                std::swap(from, to);
            }
        });
        // Four passes: the result is back in items.
    }
    const auto rest_before = [&](const Item& a, const Item& b) {
        if (a.prefix2 != b.prefix2) return a.prefix2 < b.prefix2;
        const int c = key_of(a.index).compare(key_of(b.index));
        return c != 0 ? c < 0 : a.index < b.index;
    };
    // The runs are shared out at run boundaries.
    std::vector<std::size_t> bounds{0};
    for (std::size_t t = 1; t < threads; ++t) {
        std::size_t at = std::max(bounds.back(), std::min(n, t * part));
        while (at > 0 && at < n && items[at].prefix == items[at - 1].prefix) ++at;
        bounds.push_back(at);
    }
    bounds.push_back(n);
    in_parallel([&](std::size_t t) {
        for (std::size_t first = bounds[t]; first < bounds[t + 1];) {
            std::size_t last = first + 1;
            while (last < bounds[t + 1] && items[last].prefix == items[first].prefix) ++last;
            if (last - first > 1) std::sort(items + first, items + last, rest_before);
            first = last;
        }
    });
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    // The lines are read in sorted order, scattered over the input: fetch a few ahead.
    constexpr std::size_t ahead = 16;
    for (std::size_t k = 0; k < n; ++k) {
        if (k + ahead < n) __builtin_prefetch(all + lines[items[k + ahead].index]);
        const std::uint32_t begin = lines[items[k].index], end = lines[items[k].index + 1];
        if (end <= size) {
            fwrite_unlocked(all + begin, 1, end - begin, stdout);  // the line with its line feed
        } else {
            fwrite_unlocked(all + begin, 1, end - begin - 1, stdout);
            fputc_unlocked('\n', stdout);
        }
    }
    return 0;
}
