// Where a move reports its items: what the undo of the move takes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "quennelops/copy_move_worker.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"
#include "worker_harness.h"

namespace quennelops::test {
namespace {

namespace fs = std::filesystem;
using quennel::test::read_file;
using quennel::test::TempDir;
using quennel::test::write_file;

std::vector<std::string> placed_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(out), [](const std::string& l) { return l.rfind("Placed ", 0) == 0; });
    return out;
}

TEST(MovePlacement, EachItemIsReportedWhereItReallyWent) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;  // under the destination, before the move
        OpAnswer answer;                    // to every conflict
        std::vector<std::string> placed;    // "source -> target", relative to the temporary folder
    };
    const Case cases[] = {
        {"no conflict", {}, OpAnswer::Skip{}, {"src/a.txt -> dst/a.txt", "src/d -> dst/d"}},
        // The renamed file lies under its new name; the folder made by the move is told as a whole.
        {"renamed", {"a.txt"}, OpAnswer::Rename{"a (2).txt"}, {"src/a.txt -> dst/a (2).txt", "src/d -> dst/d"}},
        // A skipped file stays where it was and is not told; the file already there is not ours.
        {"skipped", {"a.txt"}, OpAnswer::Skip{}, {"src/d -> dst/d"}},
        // A folder merged into an existing one: its items are told one by one, not the folder.
        {"merged", {"d/old.txt"}, OpAnswer::Skip{}, {"src/a.txt -> dst/a.txt", "src/d/f1 -> dst/d/f1", "src/d/sub -> dst/d/sub"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "src/a.txt", "a");
        write_file(dir / "src/d/f1", "1");
        write_file(dir / "src/d/sub/f2", "2");
        fs::create_directories(dir / "dst");
        for (const std::string& e : c.existing) write_file(dir / "dst" / e, "theirs");
        WorkerRun run({(dir / "src/a.txt").string(), (dir / "src/d").string()}, (dir / "dst").string(), true, false);
        const std::vector<std::string> lines = run.events([&](const OpEvent& event, quennel::Sender<OpAnswer>& answers) {
            if (event.get_if<OpEvent::Conflict>()) answers.send(c.answer);
        });
        std::vector<std::string> expected;
        for (const std::string& p : c.placed) {
            const std::size_t arrow = p.find(" -> ");
            expected.push_back("Placed " + dir.str() + "/" + p.substr(0, arrow) + " -> " + dir.str() + "/" + p.substr(arrow + 4));
        }
        EXPECT_EQ(placed_lines(lines), expected) << c.name;
        for (const std::string& e : c.existing) EXPECT_EQ(read_file(dir / "dst" / e), "theirs") << c.name;
    }
}

TEST(MovePlacement, MoveToOwnTargetsPutsEachItemBackUnderItsOwnName) {
    TempDir dir;
    write_file(dir / "dst/a (2).txt", "a");
    write_file(dir / "dst/d/f1", "1");
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    auto events = quennel::make_channel<OpEvent>();
    auto answers = quennel::make_channel<OpAnswer>();
    CopyMoveJob job{std::move(events.sender),
                    std::move(answers.receiver),
                    {quennel::test::local((dir / "dst/a (2).txt").string()), quennel::test::local((dir / "dst/d").string())},
                    {},
                    true,
                    false,
                    nullptr,
                    {quennel::test::local((dir / "one/a.txt").string()), quennel::test::local((dir / "two/d").string())}};
    std::thread worker(copy_move_worker, std::move(job), quennel::TaskContext::outside_services());
    std::vector<std::string> lines;
    while (std::optional<OpEvent> event = events.receiver.recv_timeout(std::chrono::seconds(20))) lines.push_back(describe(*event));
    worker.join();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Finished 2 0");
    EXPECT_EQ(read_file(dir / "one/a.txt"), "a");
    EXPECT_EQ(read_file(dir / "two/d/f1"), "1");
    EXPECT_FALSE(fs::exists(dir / "dst/a (2).txt"));
    EXPECT_FALSE(fs::exists(dir / "dst/d"));
}

// A folder and a folder inside it moved together: the inner one goes with its parent, no error,
// and only what was moved is told. Within one disk (a rename) and to another (copy, then removal),
// the inner one given first or second.
TEST(MovePlacement, ASourceInsideAnotherSourceGoesWithIt) {
    const bool other_disk = fs::exists("/dev/shm");
    for (const bool across : {false, true}) {
        if (across && !other_disk) continue;
        for (const bool inner_first : {false, true}) {
            SCOPED_TRACE(testing::Message() << (across ? "to another disk" : "on one disk")
                                            << (inner_first ? ", inner first" : ", outer first"));
            TempDir dir;
            std::optional<TempDir> shm_dir;
            fs::path destination = dir / "m";
            if (across) {
                ::setenv("TMPDIR", "/dev/shm", 1);
                shm_dir.emplace();
                ::unsetenv("TMPDIR");
                destination = shm_dir->path() / "m";
            }
            write_file(dir / "s/top.txt", "top");
            write_file(dir / "s/sub/x", "x");
            write_file(dir / "s/sub/deeper/y", "y");
            fs::create_directories(destination);
            std::vector<PathString> sources{(dir / "s").string(), (dir / "s/sub").string()};
            if (inner_first) std::swap(sources[0], sources[1]);
            const std::vector<std::string> lines = run_copy_move(sources, destination.string(), true);
            for (const std::string& line : lines) EXPECT_NE(line.rfind("Error ", 0), 0u) << line;
            EXPECT_EQ(placed_lines(lines), (std::vector<std::string>{"Placed " + (dir / "s").string() + " -> " + (destination / "s").string()}));
            EXPECT_EQ(read_file(destination / "s/sub/x"), "x");
            EXPECT_EQ(read_file(destination / "s/sub/deeper/y"), "y");
            EXPECT_EQ(read_file(destination / "s/top.txt"), "top");
            EXPECT_FALSE(fs::exists(destination / "sub"));
            EXPECT_FALSE(fs::exists(dir / "s"));
        }
    }
}

}  // namespace
}  // namespace quennelops::test
