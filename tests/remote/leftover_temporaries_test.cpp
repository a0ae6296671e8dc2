/*
 * Tests the list of temporary files that transfers left on servers: its text form, the lines its
 * parser drops, and which records lead to a removal. Records are formatted and parsed back, and a
 * bad line costs only itself, not the good ones around it. The last test stores such a list in a
 * temporary config folder, runs the cleanup against a fake server, and compares the removals, the
 * rewritten list and the paths reported for other runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "remote/leftover_temporaries.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

TEST(LeftoverTemporaries, RecordsReadBackAndHostileLinesAreDropped) {
    // The tab, line end and blanks would break a list separated by spaces and newlines, so the
    // fields are written in hex. A record without a run has five fields; the run is a sixth.
    const std::vector<LeftoverTemporary> records{
        {Protocol::Ftp, "127.0.0.1", 2121, "tester", "/.big.bin.quennel-part-2b7d65a3c2f6c005", this_run()},
        {Protocol::WebDav, "h\tost\n", 443, "a b", "/d i r/.x y.quennel-part-0000000000000001", std::nullopt},  // the earlier form
    };
    const std::string text = format_leftover_temporaries(records);
    EXPECT_EQ(parse_leftover_temporaries(text), records);

    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed. For
    // example 'h', 0x68, gives "68".
    const auto hex = [](std::string_view s) {
        std::string out;
        for (const char c : s) {
            static constexpr char digits[] = "0123456789abcdef";
            out += digits[static_cast<unsigned char>(c) >> 4];
            out += digits[static_cast<unsigned char>(c) & 15];
        }
        return out;
    };
    const auto line = [&](std::string_view protocol, std::string_view port, std::string_view path) {
        return hex(protocol) + ' ' + hex("h") + ' ' + hex(port) + ' ' + hex("u") + ' ' + hex(path) + '\n';
    };
    struct Case {
        const char* name;
        std::string line;
    };
    // Most lines differ from a five-field record in one respect, such as port 70000, which is
    // above 65535. The last puts a sixth field before the line end, hence the insertion at size()
    // - 1.
    const std::vector<Case> hostile{
        {"not a temporary", line("ftp", "21", "/home/user/report.txt")},
        {"a relative path", line("ftp", "21", ".a.quennel-part-1")},
        {"a folder part in the name", line("ftp", "21", "/x/../.a.quennel-part-1")},
        {"an unknown protocol", line("gopher", "21", "/.a.quennel-part-1")},
        {"a port out of range", line("ftp", "70000", "/.a.quennel-part-1")},
        {"odd hex", "abc " + line("ftp", "21", "/.a.quennel-part-1")},
        {"four fields", hex("ftp") + ' ' + hex("h") + ' ' + hex("21") + ' ' + hex("/.a.quennel-part-1") + '\n'},
        {"a run that does not parse",
         line("ftp", "21", "/.a.quennel-part-1").insert(line("ftp", "21", "/.a.quennel-part-1").size() - 1, " " + hex("1 2 3"))},
    };
    for (const Case& c : hostile) {
        SCOPED_TRACE(c.name);
        // The bad line stands first, so the result also shows that parsing goes on after it.
        EXPECT_EQ(parse_leftover_temporaries(c.line + text), records);
    }
}

// A record is acted on only when its name is one a transfer makes: a user's file that merely holds
// the marker is never removed through one.
TEST(LeftoverTemporaries, ARecordOfANameNoTransferMakesIsDropped) {
    // The kept name ends in the marker and 16 hex digits. The others have a word, nothing, too few
    // digits with an extension, or 16 digits with ".old" after them, so finding the marker
    // somewhere in a name is not enough.
    const LeftoverTemporary kept{Protocol::Sftp, "h", 22, "u", "/d/.big.bin.quennel-part-2b7d65a3c2f6c005", this_run()};
    for (const std::string path : {"/d/.notes.quennel-part-draft.txt", "/d/.notes.quennel-part-", "/d/.a.quennel-part-12.bak",
                                   "/d/.report.quennel-part-0123456789abcdef.old"}) {
        // Only the path differs from the good record, so the path alone must be the reason for the
        // drop.
        LeftoverTemporary user_file = kept;
        user_file.path = path;
        EXPECT_EQ(parse_leftover_temporaries(format_leftover_temporaries({user_file, kept})), std::vector<LeftoverTemporary>{kept}) << path;
    }
}

// A server whose files are names in a set; removals are counted.
class FakeServer final : public RemoteFileSystem {
public:
    std::set<std::string> files;
    std::vector<std::string> removed;

    Result<std::vector<RemoteEntry>> list_dir(std::string_view) override { return std::vector<RemoteEntry>{}; }
    // Answers by exact path, and an absent file is an error. The entry's name is what follows the
    // last slash, so "/.a" gives ".a".
    Result<RemoteEntry> stat(std::string_view path) override {
        if (files.count(std::string(path)) == 0) return make_error("not found");
        RemoteEntry entry;
        entry.name = std::string(path.substr(path.rfind('/') + 1));
        return entry;
    }
    Status make_dir(std::string_view) override { return make_error("no"); }
    // Erases the file as well as noting the call, so a later stat no longer finds it.
    Status remove_file(std::string_view path) override {
        removed.emplace_back(path);
        files.erase(std::string(path));
        return {};
    }
    Status remove_dir(std::string_view) override { return make_error("no"); }
    Status rename(std::string_view, std::string_view) override { return make_error("no"); }
    TransferResult download(std::string_view, const LocalPath&, ProgressCounter&, const TaskContext&) override { return {}; }
    TransferResult upload_file(const LocalPath&, std::string_view, ProgressCounter&, const TaskContext&, UploadCreate) override { return {}; }
};

// Only the records of runs of this machine and PID namespace are acted on at a connection: a host
// name recorded elsewhere may name another server. Those of other runs stay while their temporary
// is there, and are named for the start to tell.
TEST(LeftoverTemporaries, OnlyRecordsOfRunsHereAreActedOn) {
    TempDir dir;
    // Sends the config lookup to the temporary folder, so the test neither reads nor changes the
    // user's own list.
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").c_str());
    ConnectionParams server;
    server.protocol = Protocol::Ftp;
    server.host = "127.0.0.1";
    server.port = 2121;
    server.username = "tester";
    RunOwner elsewhere = this_run();
    // Same machine but another PID namespace, which is enough to make the run a foreign one.
    elsewhere.pid_namespace += 1;
    // One record for each outcome: removed, kept as foreign, kept because its run is unknown, and
    // dropped because its file is gone. The order matters, as the expected list below picks
    // records by index.
    const std::vector<LeftoverTemporary> records{
        {Protocol::Ftp, "127.0.0.1", 2121, "tester", "/.ours.quennel-part-0000000000000001", this_run()},
        {Protocol::Ftp, "127.0.0.1", 2121, "tester", "/.elsewhere.quennel-part-0000000000000002", elsewhere},
        {Protocol::Ftp, "127.0.0.1", 2121, "tester", "/.earlier.quennel-part-0000000000000003", std::nullopt},
        {Protocol::Ftp, "127.0.0.1", 2121, "tester", "/.gone.quennel-part-0000000000000004", elsewhere},
    };
    const fs::path file = dir / "cfg/Quennel/Quennel/config/leftover-temporaries";
    write_file(file, format_leftover_temporaries(records));
    FakeServer fake;
    for (const LeftoverTemporary& r : records) fake.files.insert(r.path);
    fake.files.erase("/.gone.quennel-part-0000000000000004");

    EXPECT_EQ(remove_leftover_temporaries(fake, server), std::vector<std::string>{"/.ours.quennel-part-0000000000000001"});
    EXPECT_EQ(fake.removed, std::vector<std::string>{"/.ours.quennel-part-0000000000000001"});
    // The first record went with its file and the fourth because the server no longer has the
    // file. The two between are still on the server but were not touched, so they stay listed.
    EXPECT_EQ(parse_leftover_temporaries(read_file(file)), (std::vector<LeftoverTemporary>{records[1], records[2]}));
    EXPECT_EQ(leftover_temporaries_of_other_runs(),
              (std::vector<std::string>{"ftp://tester@127.0.0.1:2121/.elsewhere.quennel-part-0000000000000002",
                                        "ftp://tester@127.0.0.1:2121/.earlier.quennel-part-0000000000000003"}));
}

}  // namespace
}  // namespace quennel::test
