// The search worker on temporary trees: what is counted and reported, in which order, what it
// passes over and says so (lines too complex for the expression, unreadable folders, pseudo file
// systems), and how its task's cancel stops it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/sanitizers.h"
#include "platform/dir_reader.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"
#include "support/tool_trees.h"
#include "tools/search_worker.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct SearchRun {
    std::vector<SearchMessage> messages;

    std::vector<SearchHit> hits() const {
        std::vector<SearchHit> out;
        for (const SearchMessage& m : messages) {
            if (const auto* hits = std::get_if<SearchMessage::Hits>(&m.value)) {
                EXPECT_FALSE(hits->block.empty());
                for (std::size_t i = 0; i < hits->block.size(); ++i) out.push_back(hits->block.hit(i));
            }
        }
        return out;
    }
    std::vector<std::uint64_t> progress() const {
        std::vector<std::uint64_t> out;
        for (const SearchMessage& m : messages) {
            if (const auto* p = std::get_if<SearchMessage::Progress>(&m.value)) out.push_back(p->files_scanned);
        }
        return out;
    }
    // The one Done, which must be the last message.
    SearchMessage::Done done() const {
        EXPECT_FALSE(messages.empty());
        std::size_t count = 0;
        for (const SearchMessage& m : messages) count += std::holds_alternative<SearchMessage::Done>(m.value) ? 1 : 0;
        EXPECT_EQ(count, 1u);
        if (messages.empty() || !std::holds_alternative<SearchMessage::Done>(messages.back().value)) return {};
        return std::get<SearchMessage::Done>(messages.back().value);
    }
};

struct Query {
    std::optional<std::string> mask;
    std::optional<std::string> content;
    bool regex = false;
    bool case_sensitive = false;
    std::size_t block_size = 0;
};

SearchRun search(const fs::path& root, const Query& query) {
    Channel<SearchMessage> channel = make_channel<SearchMessage>();
    SearchParams params{local(root.string()), query.mask, query.content, query.regex, query.case_sensitive, query.block_size};
    search_worker(std::move(params), std::move(channel.sender), TaskContext::outside_services());
    SearchRun run;
    while (std::optional<SearchMessage> m = channel.receiver.try_recv()) run.messages.push_back(std::move(*m));
    return run;
}

std::vector<std::string> names_of(const std::vector<SearchHit>& hits, const fs::path& root) {
    std::vector<std::string> names;
    for (const SearchHit& hit : hits) names.push_back(fs::path(hit.path).lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    return names;
}

class SearchWorker : public ::testing::Test {
protected:
    fs::path at(const std::string& name) const { return dir_ / name; }
    TempDir dir_;
};

TEST_F(SearchWorker, NamesOnlyAndMasks) {
    write_file(at("main.rs"), "fn main() {}\n");
    write_file(at("src/Lib.Rs"), "");
    write_file(at("src/deep/abc"), "");
    write_file(at("src/deep/ac"), "");
    write_file(at("src/deep/abbc"), "");
    write_file(at("main.rsx"), "");
    write_file(at(".hidden/x.rs"), "");
    fs::create_directories(at("empty"));
    struct Case {
        std::optional<std::string> mask;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {std::nullopt, {".hidden/x.rs", "main.rs", "main.rsx", "src/Lib.Rs", "src/deep/abbc", "src/deep/abc", "src/deep/ac"}},
        {"*.RS", {".hidden/x.rs", "main.rs", "src/Lib.Rs"}},
        {"a?c", {"src/deep/abc"}},
        {"*", {".hidden/x.rs", "main.rs", "main.rsx", "src/Lib.Rs", "src/deep/abbc", "src/deep/abc", "src/deep/ac"}},
        {"*.rs;*.txt", {}},
    };
    for (const Case& c : cases) {
        const SearchRun run = search(dir_.path(), Query{c.mask, std::nullopt});
        EXPECT_EQ(names_of(run.hits(), dir_.path()), c.names) << c.mask.value_or("(none)");
        for (const SearchHit& hit : run.hits()) {
            EXPECT_FALSE(hit.line);
            EXPECT_FALSE(hit.excerpt);
        }
        EXPECT_EQ(run.done().files_scanned, c.names.size());
        EXPECT_EQ(run.done().hits, c.names.size());
        // Every file the walk looked at counts, whether its name passed the mask or not.
        EXPECT_EQ(run.done().files_looked_at, 7u) << c.mask.value_or("(none)");
    }
    // Paths are the root followed by the components below it; a folder comes before its contents.
    const SearchRun all = search(dir_.path(), Query{std::nullopt, std::nullopt});
    for (const SearchHit& hit : all.hits()) EXPECT_EQ(hit.path.rfind(dir_.str() + "/", 0), 0u) << hit.path;
}

// The walk's order: a folder's entries as the file system gives them, a subfolder's contents
// right after its entry.
void walk_order(int fd, const std::string& prefix, std::string& out) {
    FolderNames names;
    ASSERT_EQ(read_folder_names(fd, names), 0);
    for (const FolderName& n : names.names) {
        const std::string path = prefix + std::string(names.name(n));
        if (n.type == DT_REG) out += path + "\n";
        if (n.type != DT_DIR) continue;
        UniqueFd sub;
        ASSERT_EQ(open_folder_at(fd, names.c_name(n), sub), 0);
        walk_order(sub.get(), path + "/", out);
    }
}

TEST_F(SearchWorker, NamesComeInTheWalksOrderWhoeverListedTheFoldersAndWithFewDescriptorsLeft) {
    // More subfolders than are listed ahead of the walk, at three depths, and a chain deeper than
    // the descriptors a process of 48 has: folders listed ahead give way to those of inner ones,
    // and folders opened past the limit are opened by path.
    for (int i = 0; i < 100; ++i) write_file(at("w" + std::to_string(i) + "/f.txt"), "");
    for (int i = 0; i < 70; ++i) write_file(at("w1/x" + std::to_string(i) + "/g.txt"), "");
    for (int i = 0; i < 70; ++i) write_file(at("w1/x3/y" + std::to_string(i) + "/h.txt"), "");
    std::string chain = "w2";
    for (int d = 0; d < 60; ++d) {
        chain += "/c";
        write_file(at(chain + "/a.txt"), "");
        write_file(at(chain + "/side/b.txt"), "");
    }
    std::string expected;
    {
        UniqueFd root;
        ASSERT_EQ(open_folder(local(dir_.str()), root), 0);
        walk_order(root.get(), dir_.str() + "/", expected);
    }
#if defined(__SANITIZE_ADDRESS__)
    // UBSan checks a vtable through a pipe of its own: with the descriptors used up that check
    // fails, and it reports a fault that is none.
    const rlim_t limits[] = {0};
#else
    const rlim_t limits[] = {0, 48};
#endif
    for (const rlim_t descriptors : limits) {
        const std::optional<std::string> seen = run_in_child([&] {
            if (descriptors != 0) {
                const rlimit limit{descriptors, descriptors};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
            }
            const SearchRun run = search(dir_.path(), Query{});
            std::string out;
            for (const SearchHit& hit : run.hits()) out += hit.path + "\n";
            const SearchMessage::Done done = run.done();
            return out + std::to_string(done.unreadable) + " " + std::to_string(done.files_looked_at);
        });
        ASSERT_TRUE(seen) << descriptors;
        EXPECT_EQ(*seen, expected + "0 " + std::to_string(100 + 70 + 70 + 120)) << "descriptors " << descriptors;
    }
}

TEST_F(SearchWorker, ProgressEveryThirtyCountedFilesBeforeTheirHits) {
    for (const int count : {29, 30, 61}) {
        TempDir tree;
        for (int i = 0; i < count; ++i) write_file(tree / ("f" + std::to_string(i) + ".txt"), "hit\n");
        write_file(tree / "skip.bin", "hit\n");  // not counted: the mask passes it over
        for (const bool content : {false, true}) {
            const SearchRun run = search(tree.path(), Query{"*.txt", content ? std::optional<std::string>("hit") : std::nullopt});
            std::vector<std::uint64_t> expected;
            for (int n = 30; n <= count; n += 30) expected.push_back(static_cast<std::uint64_t>(n));
            EXPECT_EQ(run.progress(), expected) << count;
            EXPECT_EQ(run.done().files_scanned, static_cast<std::uint64_t>(count));
            EXPECT_EQ(run.done().hits, static_cast<std::uint64_t>(count));
            // Each Progress comes right after the hits of the file before the one it counts.
            std::uint64_t hits_before = 0;
            for (const SearchMessage& m : run.messages) {
                if (const auto* hits = std::get_if<SearchMessage::Hits>(&m.value)) hits_before += hits->block.size();
                if (const auto* p = std::get_if<SearchMessage::Progress>(&m.value)) {
                    EXPECT_EQ(hits_before, p->files_scanned - 1);
                }
            }
        }
    }
}

TEST_F(SearchWorker, ContentHitsFollowTheWalkFileAfterFileWhateverReaderReadThem) {
    // Folders whose files are read by several helpers in runs: files before and after subfolders,
    // more files than a run holds, a large file read by the walk itself amid small ones, files
    // with several hits, files larger than a first read and files whose data is not in memory
    // (read again on their own after a read of several at once). Every file holds the word, so
    // the content search must give the name search's order (the walk's) with each file's hits
    // together.
    const std::string filler(100 * 1024, '\n');
    std::vector<fs::path> evicted;
    for (int d = 0; d < 4; ++d) {
        const std::string folder = d == 0 ? "" : "d" + std::to_string(d) + "/";
        for (int f = 0; f < 75; ++f) {
            const fs::path path = at(folder + "f" + std::to_string(f) + ".txt");
            write_file(path, f % 9 == 0 ? "needle\nno\nneedle\n" : f % 13 == 5 ? "a needle\n" + filler : "a needle\n");
            if (f % 11 == 3) evicted.push_back(path);
        }
        write_file(at(folder + "sub/inner.txt"), "needle\n");
    }
    for (const fs::path& path : evicted) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fdatasync(fd), 0);
        ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
        ::close(fd);
    }
    {
        const int fd = ::open(at("d2/large.dat").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string text = "needle\n";
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        ASSERT_EQ(::ftruncate(fd, off_t{9} << 20), 0);
        ::close(fd);
    }
    const SearchRun names = search(dir_.path(), Query{});
    const SearchRun content = search(dir_.path(), Query{std::nullopt, "needle", false, true});
    std::vector<PathString> walk;
    for (const SearchHit& hit : names.hits()) walk.push_back(hit.path);
    std::vector<PathString> files;
    for (const SearchHit& hit : content.hits()) {
        if (files.empty() || files.back() != hit.path) files.push_back(hit.path);
    }
    EXPECT_EQ(files, walk);
    EXPECT_EQ(content.done().files_scanned, walk.size());
    EXPECT_EQ(content.done().hits, content.hits().size());
    EXPECT_EQ(content.hits().size(), walk.size() + 4 * 9);
}

TEST_F(SearchWorker, ContentLinesNumbersAndExcerpts) {
    write_file(at("lf.txt"), "first\n  needle one  \nthird\nneedle two\n");
    write_file(at("crlf.txt"), "first\r\nneedle one\r\nthird\r\nlast needle");
    write_file(at("long.txt"), std::string(40, ' ') + "needle" + std::string(294, 'x') + "\n");
    write_file(at("three.txt"), "needle\nneedle\nno\nneedle\n");
    write_file(at("latin1.txt"), "needle caf\xE9\n");
    write_file(at("none.txt"), "nothing here\n");
    const SearchRun run = search(dir_.path(), Query{std::nullopt, "needle", false, true});
    std::map<std::string, std::vector<std::pair<std::uint32_t, std::string>>> by_file;
    for (const SearchHit& hit : run.hits()) {
        ASSERT_TRUE(hit.line && hit.excerpt);
        by_file[fs::path(hit.path).filename().string()].emplace_back(*hit.line, *hit.excerpt);
    }
    using Lines = std::vector<std::pair<std::uint32_t, std::string>>;
    EXPECT_EQ(by_file["lf.txt"], (Lines{{2, "needle one"}, {4, "needle two"}}));
    EXPECT_EQ(by_file["crlf.txt"], (Lines{{2, "needle one"}, {4, "last needle"}}));
    EXPECT_EQ(by_file["long.txt"], (Lines{{1, "needle" + std::string(194, 'x')}}));
    EXPECT_EQ(by_file["three.txt"], (Lines{{1, "needle"}, {2, "needle"}, {4, "needle"}}));
    EXPECT_EQ(by_file.count("latin1.txt"), 0u);  // not UTF-8: counted, no hit
    EXPECT_EQ(by_file.count("none.txt"), 0u);
    EXPECT_EQ(run.done().files_scanned, 6u);
    EXPECT_EQ(run.done().hits, 8u);
    // A file's hits come together, in line order.
    std::vector<SearchHit> hits = run.hits();
    for (std::size_t i = 1; i < hits.size(); ++i) {
        if (hits[i].path == hits[i - 1].path) {
            EXPECT_LT(*hits[i - 1].line, *hits[i].line);
        }
    }
}

TEST_F(SearchWorker, CaseFoldingRegularExpressionsAndPatternsThatDoNotCompile) {
    write_file(at("fr.txt"), "un \xC3\xA9t\xC3\xA9 chaud\nHIVER\n");          // "un été chaud"
    write_file(at("gr.txt"), "\xCE\xB7 \xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82\n");  // "η οδος" (final sigma)
    write_file(at("code.txt"), "int x = 42;\nint y;\nReading books\n");
    struct Case {
        Query query;
        std::vector<std::string> hits;  // file:line
    };
    const Case cases[] = {
        {{std::nullopt, "\xC3\x89T\xC3\x89"}, {"fr.txt:1"}},                 // "ÉTÉ", without case
        {{std::nullopt, "\xC3\x89T\xC3\x89", false, true}, {}},              // with case
        {{std::nullopt, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"}, {"gr.txt:1"}},  // "ΟΔΟΣ" lower-cases to "οδος"
        {{std::nullopt, "hiver"}, {"fr.txt:2"}},
        {{std::nullopt, "\\d+;", true}, {"code.txt:1"}},
        {{std::nullopt, "^int \\w;$", true, true}, {"code.txt:2"}},
        {{std::nullopt, "\\b[A-Z][a-z]+ing\\b", true, true}, {"code.txt:3"}},
        {{std::nullopt, "reading", true, true}, {}},
        {{std::nullopt, "reading", true, false}, {"code.txt:3"}},
        {{std::nullopt, "(unclosed", true}, {}},
        {{"*.none", "int"}, {}},
    };
    for (const Case& c : cases) {
        const SearchRun run = search(dir_.path(), c.query);
        std::vector<std::string> got;
        for (const SearchHit& hit : run.hits()) got.push_back(fs::path(hit.path).filename().string() + ":" + std::to_string(*hit.line));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.hits) << *c.query.content;
        EXPECT_EQ(run.done().files_scanned, c.query.mask ? 0u : 3u) << *c.query.content;
    }
}

TEST_F(SearchWorker, LinksFifosAndLoopsAreNeverFollowed) {
    write_file(at("real/file.txt"), "needle\n");
    fs::create_directory_symlink(dir_.path(), at("real/loop"));  // a loop back to the root
    fs::create_symlink(at("real/file.txt"), at("link.txt"));     // a link to a file
    fs::create_directory_symlink(at("real"), at("linked_folder"));
    ASSERT_EQ(::mkfifo(at("pipe.txt").c_str(), 0600), 0);  // opening it for reading would block
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = at("sock.txt").string();
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    for (const bool content : {false, true}) {
        const SearchRun run = search(dir_.path(), Query{std::nullopt, content ? std::optional<std::string>("needle") : std::nullopt});
        EXPECT_EQ(names_of(run.hits(), dir_.path()), std::vector<std::string>{"real/file.txt"});
        EXPECT_EQ(run.done().files_scanned, 1u);
    }
    ::close(sock);
}

TEST_F(SearchWorker, UnreadableFoldersAndFilesAreSkipped) {
    write_file(at("a/one.txt"), "needle\n");
    write_file(at("b/two.txt"), "needle\n");
    // The root is no folder: Refused, alone.
    const SearchRun gone = search(at("missing"), Query{std::nullopt, std::nullopt});
    ASSERT_EQ(gone.messages.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<SearchMessage::Refused>(gone.messages[0].value));
    EXPECT_EQ(std::get<SearchMessage::Refused>(gone.messages[0].value).folder, at("missing").string());
    const SearchRun run = search(dir_.path(), Query{std::nullopt, "needle"});
    EXPECT_EQ(run.done().hits, 2u);
}

TEST_F(SearchWorker, CancelGivesOneDoneWithTheCountsReachedAndNothingAfter) {
    // Enough work after the first hit that the worker cannot be done before the window's cancel
    // reaches it: files of 2,000 hits each for the content search, 60,000 empty files in 600
    // folders besides them for the name search (its folders are listed ahead on other threads:
    // what slows it is the number of folders).
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += "needle\n";
    for (int i = 0; i < 400; ++i) write_file(at("d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt"), lines);
    for (int i = 0; i < 60'000; ++i) write_file(at("e" + std::to_string(i % 600) + "/" + std::to_string(i)), "");
    const std::uint64_t files = 60'400;
    // Canceled before the worker starts: no file is looked at.
    TaskService tasks;
    {
        Channel<SearchMessage> channel = make_channel<SearchMessage>();
        SearchParams params{local(dir_.str()), std::nullopt, std::string("needle"), false, false, 0};
        std::atomic<bool> waiting{false};
        TaskStart start;
        start.name = "search after its cancel";
        start.body = [&, params = std::move(params), sender = std::move(channel.sender)](TaskContext& task) mutable {
            waiting = true;
            while (!task.canceled()) std::this_thread::sleep_for(1ms);
            search_worker(std::move(params), std::move(sender), task);
        };
        const TaskId id = tasks.start(std::move(start));
        while (!waiting) std::this_thread::sleep_for(1ms);
        tasks.cancel(id);
        std::optional<SearchMessage> first = channel.receiver.recv();
        ASSERT_TRUE(first);
        ASSERT_TRUE(std::holds_alternative<SearchMessage::Done>(first->value));
        EXPECT_EQ(std::get<SearchMessage::Done>(first->value).files_scanned, 0u);
        EXPECT_FALSE(channel.receiver.recv());
    }
    // Canceled through the task service after the first hit, while the worker runs.
    for (const bool content : {false, true}) {
        Channel<SearchMessage> channel = make_channel<SearchMessage>();
        SearchParams params{local(dir_.str()), std::nullopt, content ? std::optional<std::string>("needle") : std::nullopt, false, false, 0};
        TaskStart start;
        start.name = "search";
        start.body = [params = std::move(params), sender = std::move(channel.sender)](TaskContext& task) mutable {
            search_worker(std::move(params), std::move(sender), task);
        };
        const TaskId id = tasks.start(std::move(start));
        std::uint64_t hits = 0;
        std::optional<SearchMessage::Done> done;
        while (std::optional<SearchMessage> m = channel.receiver.recv()) {
            if (const auto* block = std::get_if<SearchMessage::Hits>(&m->value)) {
                if (hits == 0) tasks.cancel(id);
                hits += block->block.size();
            }
            if (const auto* d = std::get_if<SearchMessage::Done>(&m->value)) {
                done = *d;
                break;
            }
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(done->hits, hits);
        EXPECT_LT(done->files_scanned, files) << (content ? "content" : "names");
        EXPECT_FALSE(channel.receiver.recv());  // nothing after Done
    }
}

TEST_F(SearchWorker, LinesTooComplexForTheExpressionAreCountedNotHidden) {
    // (a|aa)+$ on 50,000 "a" reaches the match limit: the line is counted, never a silent "absent".
    write_file(at("hard.txt"), "start\n" + std::string(50'000, 'a') + "\nend\n");
    write_file(at("two.txt"), std::string(50'000, 'a') + "\n" + std::string(50'000, 'a') + "\n");
    write_file(at("easy.txt"), "aaa\n");
    const SearchRun run = search(dir_.path(), Query{std::nullopt, "(a|aa)+$", true, false});
    EXPECT_EQ(run.done().limited_lines, 3u);
    const std::vector<SearchHit> hits = run.hits();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(fs::path(hits[0].path).filename(), "easy.txt");
    // Read in blocks smaller than the line, the expression sees its last 4 KiB before each piece
    // (where the match is found), or a limit is counted: never both absent.
    const SearchRun pieces = search(dir_.path(), Query{std::nullopt, "(a|aa)+$", true, false, 4096});
    EXPECT_EQ(pieces.hits().size() + pieces.done().limited_lines, 4u);
    // A plain text never reaches a limit.
    EXPECT_EQ(search(dir_.path(), Query{std::nullopt, "aaaa"}).done().limited_lines, 0u);
}

// A UTF-8 text with a bad byte is searched; a Latin-1 and a UTF-16 text are counted, not searched
// (the search reads UTF-8 alone); a binary file is neither.
TEST_F(SearchWorker, TextsThatAreNotUtf8AreCountedAndADamagedUtf8TextIsSearched) {
    write_file(at("plain.txt"), "a needle\n");
    write_file(at("accents.txt"), "caf\xC3\xA9\nneedle \xC3\xA0 la cr\xC3\xA8me\n");
    write_file(at("damaged.txt"), "d\xC3\xA9j\xC3\xA0 vu, na\xC3\xAFve, cr\xC3\xA8me\nthe needle \xFF here\n");
    write_file(at("latin1.txt"), "caf\xE9 cr\xE8me\nneedle\n");
    std::string utf16("\xFF\xFE", 2);
    for (const char c : std::string("one needle\n")) utf16 += std::string{c, '\0'};
    write_file(at("utf16.txt"), utf16);
    write_file(at("binary.bin"), std::string("\x89PNG\0\0\xFF\xFE needle\n\x80\x81", 18));
    // A large one (read on its own, after a first pass that tells text apart).
    write_file(at("large_latin1.txt"), std::string(9u << 20, 'x') + "\n\xE9 needle\n");
    for (const std::size_t block : {std::size_t{0}, std::size_t{16}}) {
        SCOPED_TRACE(block);
        const SearchRun run = search(dir_.path(), Query{std::nullopt, "needle", false, false, block});
        const std::vector<SearchHit> hits = run.hits();
        EXPECT_EQ(names_of(hits, dir_.path()), (std::vector<std::string>{"accents.txt", "damaged.txt", "plain.txt"}));
        for (const SearchHit& hit : hits) {
            if (fs::path(hit.path).filename() == "damaged.txt") {
                EXPECT_EQ(hit.excerpt, "the needle \xEF\xBF\xBD here");
            }
        }
        EXPECT_EQ(run.done().not_utf8_texts, 3u);
        EXPECT_EQ(run.done().files_scanned, 7u);
    }
}

TEST_F(SearchWorker, UnreadableFoldersAndFilesAreCountedWithTheirPaths) {
    ::chmod(dir_.path().c_str(), 0755);
    write_file(at("open/needle.txt"), "needle\n");
    write_file(at("locked/inside.txt"), "needle\n");
    write_file(at("sealed.txt"), "needle\n");
    ASSERT_EQ(::chmod(at("locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(at("sealed.txt").c_str(), 0), 0);
    const std::optional<std::string> seen = run_without_root([&] {
        std::string out;
        for (const bool content : {false, true}) {
            const SearchRun run = search(dir_.path(), Query{std::nullopt, content ? std::optional<std::string>("needle") : std::nullopt});
            const SearchMessage::Done done = run.done();
            out += std::to_string(run.hits().size()) + " " + std::to_string(done.unreadable);
            std::vector<std::string> names;
            for (const PathString& path : done.first_unreadable) names.push_back(fs::path(path).filename().string());
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) out += " " + name;
            out += "\n";
        }
        return out;
    });
    ::chmod(at("locked").c_str(), 0755);
    ASSERT_TRUE(seen);
    // Names only: the locked folder (the sealed file is found by its name). Content: both.
    EXPECT_EQ(*seen, "2 1 locked\n1 2 locked sealed.txt\n");
}

TEST_F(SearchWorker, PseudoFileSystemsAreNotEnteredAndTheirFoldersAreCounted) {
    write_file(at("tree/notes.txt"), "needle\n");
    fs::create_directories(at("tree/proc"));
    if (::mount("proc", at("tree/proc").c_str(), "proc", 0, nullptr) != 0) GTEST_SKIP() << "proc cannot be mounted here (no right to mount)";
    struct Unmount {
        fs::path where;
        ~Unmount() { ::umount2(where.c_str(), MNT_DETACH); }
    } unmount{at("tree/proc")};
    // Its pseudo-files (pagemap and the like) would be read for ever: the search runs in a task
    // that the test cancels if it has not ended in 20 s.
    TaskService tasks;
    for (const bool content : {false, true}) {
        Channel<SearchMessage> channel = make_channel<SearchMessage>();
        SearchParams params{
            local(at("tree").string()), std::nullopt, content ? std::optional<std::string>("needle") : std::nullopt, false, false, 0};
        TaskStart start;
        start.name = "search";
        start.body = [params = std::move(params), sender = std::move(channel.sender)](TaskContext& task) mutable {
            search_worker(std::move(params), std::move(sender), task);
        };
        const TaskId id = tasks.start(std::move(start));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::optional<SearchMessage::Done> done;
        std::uint64_t hits = 0;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            while (std::optional<SearchMessage> m = channel.receiver.try_recv()) {
                if (const auto* block = std::get_if<SearchMessage::Hits>(&m->value)) hits += block->block.size();
                if (const auto* d = std::get_if<SearchMessage::Done>(&m->value)) done = *d;
            }
            std::this_thread::sleep_for(5ms);
        }
        if (!done) tasks.cancel(id);
        ASSERT_TRUE(done) << "the search did not end in 20 s (content: " << content << ")";
        EXPECT_EQ(done->pseudo_folders_skipped, 1u);
        EXPECT_EQ(done->files_scanned, 1u) << content;
        EXPECT_EQ(hits, 1u) << content;
    }
}

// A sparse file of 2 GiB whose only hit is on its last line: found, with the memory of a small file.
TEST_F(SearchWorker, AHugeFileCostsTheMemoryOfASmallOne) {
    const fs::path big = at("big.dat");
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string tail = "\nthe needle at the end\n";
        const off_t size = off_t{2} << 30;
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())), static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    const auto resident_kib = [](const char* key) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
        }
        return 0L;
    };
    // The peak is measured from here on.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = resident_kib("VmRSS:");
    const SearchRun run = search(dir_.path(), Query{std::nullopt, "needle", false, true});
    const long peak = resident_kib("VmHWM:");
    ASSERT_EQ(run.hits().size(), 1u);
    EXPECT_EQ(*run.hits()[0].line, 2u);
    EXPECT_EQ(*run.hits()[0].excerpt, "the needle at the end");
    if (!resident_memory_is_sanitized) {
        EXPECT_LT(peak - before, 64L * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
    }
}

}  // namespace
}  // namespace quennel::test
