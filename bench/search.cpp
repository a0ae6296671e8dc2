// The search worker against standard tools: makes the benchmark trees and runs one search.
//   bench_search --text DIR       20,000 text files of 1 GiB in all (English-like lines)
//   bench_search --names DIR      a tree of 500,000 entries (1,000 folders of 499 files)
//   bench_search DIR --content TEXT [--regex] [--case]
//   bench_search DIR --mask MASK
//   bench_search --floor DIR TEXT [--processes]
//                                 the content search's system calls alone: openat, pread, close
//                                 per file and a plain memmem, one worker per processor, each
//                                 taking every Nth top folder; threads of one process, or
//                                 processes that share no descriptor table
// A search prints its number of hits (the floor: the files that hold TEXT).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/task_service.h"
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
    "the",      "of",      "and",       "to",      "in",     "is",     "that",   "for",     "it",      "as",       "was",
    "with",     "be",      "by",        "on",      "not",    "he",     "this",   "are",     "or",      "his",      "from",
    "at",       "which",   "but",       "have",    "an",     "had",    "they",   "you",     "were",    "their",    "one",
    "all",      "we",      "can",       "her",     "has",    "there",  "been",   "if",      "more",    "when",     "will",
    "would",    "who",     "so",        "no",      "river",  "garden", "window", "morning", "evening", "building", "reading",
    "writing",  "walking", "something", "nothing", "king",   "ring",   "thing",  "string",  "spring",  "during",   "being",
    "table",    "letter",  "mountain",  "station", "winter", "summer", "market", "paper",   "number",  "system",   "program",
    "question", "answer",  "people",    "water",   "house",  "little", "world",  "country", "school",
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

// The names in the folder `fd` (not "." or ".."), each with whether it is a folder.
std::vector<std::pair<std::string, bool>> entries_of(int fd) {
    std::vector<std::pair<std::string, bool>> out;
    const int copy = ::dup(fd);
    DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!dir) {
        if (copy >= 0) ::close(copy);
        return out;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        out.emplace_back(entry->d_name, entry->d_type == DT_DIR);
    }
    ::closedir(dir);
    return out;
}

// 1 when the first 64 KiB of the file `name` of the folder `fd` hold `text`.
std::uint64_t floor_file(int fd, const std::string& name, const std::string& text, std::vector<char>& buffer) {
    const int file = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOATIME);
    if (file < 0) return 0;
    const ssize_t got = ::pread(file, buffer.data(), buffer.size(), 0);
    ::close(file);
    return got > 0 && ::memmem(buffer.data(), static_cast<std::size_t>(got), text.data(), text.size()) ? 1 : 0;
}

// The files under the folder `name` of the folder `fd` whose first 64 KiB hold `text`, folders
// walked depth first.
std::uint64_t floor_folder(int fd, const std::string& name, const std::string& text, std::vector<char>& buffer) {
    const int folder = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return 0;
    std::uint64_t found = 0;
    for (const auto& [entry, is_folder] : entries_of(folder))
        found += is_folder ? floor_folder(folder, entry, text, buffer) : floor_file(folder, entry, text, buffer);
    ::close(folder);
    return found;
}

// Worker `part` of `parts`: the top folders of `root` whose index is `part` modulo `parts`, and
// for part 0 the files of the root itself.
std::uint64_t floor_part(const std::string& root, const std::string& text, unsigned part, unsigned parts) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::vector<char> buffer(64 * 1024);
    std::uint64_t found = 0;
    unsigned index = 0;
    for (const auto& [name, folder] : entries_of(fd)) {
        if (!folder) {
            if (part == 0) found += floor_file(fd, name, text, buffer);
        } else if (index++ % parts == part) {
            found += floor_folder(fd, name, text, buffer);
        }
    }
    ::close(fd);
    return found;
}

int search_floor(const std::string& root, const std::string& text, bool processes) {
    const auto parts = static_cast<unsigned>(hardware_threads());
    std::uint64_t found = 0;
    if (processes) {
        std::vector<std::pair<pid_t, int>> children;
        for (unsigned part = 0; part < parts; ++part) {
            int pipe_fds[2];
            if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return 1;
            const pid_t pid = ::fork();
            if (pid < 0) return 1;
            if (pid == 0) {
                const std::uint64_t mine = floor_part(root, text, part, parts);
                const bool sent = ::write(pipe_fds[1], &mine, sizeof mine) == static_cast<ssize_t>(sizeof mine);
                ::_exit(sent ? 0 : 1);
            }
            ::close(pipe_fds[1]);
            children.emplace_back(pid, pipe_fds[0]);
        }
        for (const auto& [pid, fd] : children) {
            std::uint64_t theirs = 0;
            if (::read(fd, &theirs, sizeof theirs) == static_cast<ssize_t>(sizeof theirs)) found += theirs;
            ::close(fd);
            ::waitpid(pid, nullptr, 0);
        }
    } else {
        std::vector<std::uint64_t> counts(parts);
        std::vector<std::thread> workers;
        for (unsigned part = 0; part < parts; ++part) workers.emplace_back([&, part] { counts[part] = floor_part(root, text, part, parts); });
        for (std::thread& worker : workers) worker.join();
        for (const std::uint64_t count : counts) found += count;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(found));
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
    std::thread worker([&, sender = std::move(channel.sender)]() mutable {
        search_worker(std::move(params), std::move(sender), TaskContext::outside_services());
    });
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
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--floor") == 0) {
        if (argc == 5 && std::strcmp(argv[4], "--processes") != 0) return 2;
        return search_floor(argv[2], argv[3], argc == 5);
    }
    if (argc >= 4) return search(argc, argv);
    std::fprintf(
        stderr,
        "usage: %s --text DIR | --names DIR | DIR --content TEXT [--regex] [--case] | DIR --mask MASK | --floor DIR TEXT [--processes]\n",
        argv[0]);
    return 2;
}
