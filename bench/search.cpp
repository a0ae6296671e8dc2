// The search worker against standard tools: makes the benchmark trees and runs one search.
//   bench_search --text DIR       20,000 text files of 1 GiB in all (English-like lines)
//   bench_search --names DIR      a tree of 500,000 entries (1,000 folders of 499 files)
//   bench_search DIR --content TEXT [--regex] [--case]
//   bench_search DIR --mask MASK
// A search prints its number of hits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tools/search_worker.h"

namespace {

using namespace quennel;

// A small deterministic generator (xorshift).
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

const char* const words[] = {
    "the", "of", "and", "to", "in", "is", "that", "for", "it", "as", "was", "with", "be", "by", "on", "not", "he", "this", "are",
    "or", "his", "from", "at", "which", "but", "have", "an", "had", "they", "you", "were", "their", "one", "all", "we", "can",
    "her", "has", "there", "been", "if", "more", "when", "will", "would", "who", "so", "no", "river", "garden", "window",
    "morning", "evening", "building", "reading", "writing", "walking", "something", "nothing", "king", "ring", "thing",
    "string", "spring", "during", "being", "table", "letter", "mountain", "station", "winter", "summer", "market", "paper",
    "number", "system", "program", "question", "answer", "people", "water", "house", "little", "world", "country", "school",
};
constexpr std::size_t word_count = sizeof words / sizeof words[0];

// One line of about 60 characters; now and then the rare word of the literal searches.
void append_line(std::string& out, Random& random) {
    const std::size_t length = 6 + random.below(8);
    for (std::size_t i = 0; i < length; ++i) {
        std::string word = random.below(1500) == 0 ? "lantern" : words[random.below(word_count)];
        if (i == 0 || random.below(12) == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        if (i > 0) out.push_back(' ');
        out += word;
    }
    out += random.below(3) == 0 ? ".\n" : "\n";
}

bool write_all(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    return ok;
}

int make_text_tree(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0755) != 0) return 1;
    Random random;
    constexpr std::size_t files = 20'000;
    constexpr std::size_t file_size = (1ull << 30) / files;
    std::string content;
    for (std::size_t i = 0; i < files; ++i) {
        const std::string folder = dir + "/part" + std::to_string(i / 500);
        if (i % 500 == 0 && ::mkdir(folder.c_str(), 0755) != 0) return 1;
        content.clear();
        while (content.size() < file_size) append_line(content, random);
        if (!write_all(folder + "/text" + std::to_string(i) + ".txt", content)) return 1;
    }
    return 0;
}

int make_name_tree(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0755) != 0) return 1;
    static const char* const extensions[] = {".txt", ".jpg", ".txt", ".rs", ".md", ".TXT"};
    for (int f = 0; f < 1000; ++f) {
        const std::string folder = dir + "/folder" + std::to_string(f);
        if (::mkdir(folder.c_str(), 0755) != 0) return 1;
        for (int i = 0; i < 499; ++i) {
            const std::string path = folder + "/entry_" + std::to_string(i) + extensions[i % 6];
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0) return 1;
            ::close(fd);
        }
    }
    return 0;
}

int search(int argc, char** argv) {
    std::optional<LocalPath> root = LocalPath::from_text(argv[1]);
    if (!root) return 2;
    SearchParams params{*root, std::nullopt, std::nullopt, false, false, 0};
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--content" && i + 1 < argc) {
            params.content = argv[++i];
        } else if (arg == "--mask" && i + 1 < argc) {
            params.name_mask = argv[++i];
        } else if (arg == "--regex") {
            params.use_regex = true;
        } else if (arg == "--case") {
            params.case_sensitive = true;
        } else {
            return 2;
        }
    }
    // The window's side: every millisecond, what came in meanwhile (the window takes it in once a
    // frame, without waiting).
    Channel<SearchMessage> channel = make_channel<SearchMessage>();
    std::thread worker([&, sender = std::move(channel.sender)]() mutable { search_worker(std::move(params), std::move(sender)); });
    std::uint64_t hits = 0;
    bool done = false;
    while (!done) {
        for (const SearchMessage& message : channel.receiver.take_all()) {
            if (const auto* block = std::get_if<SearchMessage::Hits>(&message.value)) hits += block->block.size();
            if (std::holds_alternative<SearchMessage::Done>(message.value)) done = true;
        }
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    std::printf("%llu\n", static_cast<unsigned long long>(hits));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--text") == 0) return make_text_tree(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--names") == 0) return make_name_tree(argv[2]);
    if (argc >= 4) return search(argc, argv);
    std::fprintf(stderr, "usage: %s --text DIR | --names DIR | DIR --content TEXT [--regex] [--case] | DIR --mask MASK\n", argv[0]);
    return 2;
}
