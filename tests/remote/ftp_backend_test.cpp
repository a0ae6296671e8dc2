/*
 * Drives the FTP backend over a live connection, first against a working server that serves a
 * temporary folder, then against scripted servers that each misbehave in one chosen way. Tests of
 * the first kind act through the backend and check the disk, or prepare the disk and look at it
 * through the backend. The scripted servers are picked by a mode string and reached through
 * hostile_connect, which fixes the time limit. Several tests finish with one more command on the
 * same backend, because a leftover or misread reply would only show up there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "core/text.h"
#include "fs/remote_connection_file_system.h"
#include "remote/connect_remote.h"
#include "remote/ftp_backend.h"
#include "remote/remote_texts.h"
#include "support/remote_servers.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Dereferences the conversion at once, so pass only paths that LocalPath accepts.
LocalPath local(const fs::path& p) { return *LocalPath::from_text(p.string()); }

// Serves home as the root, so "/sub/x.bin" on the server is home / "sub" / "x.bin" on disk.
class RemoteFtpServer : public ::testing::Test {
protected:
    // Fills home before the server starts. Tests count on exactly three names at the root, one of
    // them holding spaces and a two-byte UTF-8 character.
    void SetUp() override {
        fs::create_directories(home / "sub" / "deeper");
        write_file(home / "a.txt", "alpha");
        write_file(home / "sub" / "x.bin", "xx");
        write_file(home / "sub" / "deeper" / "y", "y");
        write_file(home / "with space \xc3\xa9.txt", "space");
        server = std::make_unique<TestServer>(start_ftp_server(home));
        ASSERT_TRUE(server->ok()) << server->error();
        // A failed connection is fatal here, so the test bodies use ftp without a null check.
        Result<std::unique_ptr<FtpBackend>> connected = ftp_connect(ftp_params(server->port()), {}, no_cancel);
        ASSERT_TRUE(connected) << connected.error();
        ftp = std::move(*connected);
    }

    // The order matters: home is initialised from dir, and destruction runs backwards, so the
    // client goes before its server and the server before the folder it serves.
    TempDir dir;
    fs::path home = dir / "home";
    std::unique_ptr<TestServer> server;
    std::unique_ptr<FtpBackend> ftp;
};

// The steps build on each other: the file moved to "/new folder/b.txt" serves as the taken target
// of the next rename and is removed at the end.
TEST_F(RemoteFtpServer, ListsCreatesRenamesAndRemoves) {
    Result<std::vector<RemoteEntry>> root = ftp->list_dir("/");
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(entry_names(*root), (std::vector<std::string>{"a.txt", "sub", "with space \xc3\xa9.txt"}));
    for (const RemoteEntry& e : *root) {
        if (e.name == "a.txt") {
            // "alpha" is five bytes.
            EXPECT_EQ(e.size, 5u);
            EXPECT_FALSE(e.is_dir);
            EXPECT_TRUE(e.modified);
        }
        if (e.name == "sub") {
            EXPECT_TRUE(e.is_dir);
        }
    }
    Result<std::vector<RemoteEntry>> spaced = ftp->list_dir("/sub");
    ASSERT_TRUE(spaced) << spaced.error();
    EXPECT_EQ(entry_names(*spaced), (std::vector<std::string>{"deeper", "x.bin"}));

    ASSERT_TRUE(ftp->make_dir("/new folder").ok());
    EXPECT_TRUE(fs::is_directory(home / "new folder"));
    ASSERT_TRUE(ftp->rename("/a.txt", "/new folder/b.txt").ok());
    EXPECT_TRUE(fs::exists(home / "new folder" / "b.txt"));
    // Never onto an existing name.
    const Status onto = ftp->rename("/with space \xc3\xa9.txt", "/new folder/b.txt");
    // The error names the full target path. The content check after it shows that the file already
    // there was not overwritten.
    EXPECT_EQ(onto.error(), fill(tr(remote_texts::already_exists), {"/new folder/b.txt"}));
    EXPECT_EQ(read_file(home / "new folder" / "b.txt"), "alpha");
    // A folder is a taken name too, and must keep what it holds.
    EXPECT_EQ(ftp->rename("/with space \xc3\xa9.txt", "/sub").error(), fill(tr(remote_texts::already_exists), {"/sub"}));
    EXPECT_TRUE(fs::is_directory(home / "sub" / "deeper"));

    EXPECT_FALSE(ftp->remove_dir("/sub").ok());  // not empty
    RemoteConnectionFileSystem files(ftp.get());
    // remove_dir does not recurse, so the file system layer above the backend takes the tree away.
    // That layer gets a plain pointer while ftp keeps ownership, so ftp has to outlive it. A
    // problem reported on the way fails the test through the callback.
    ASSERT_TRUE(files.remove_tree(
        LocationPath(*RemotePath::from_text("/sub")), [](const LocationPath&, std::string m) { ADD_FAILURE() << m; },
        TaskContext::outside_services()));
    EXPECT_FALSE(fs::exists(home / "sub"));
    ASSERT_TRUE(ftp->remove_file("/new folder/b.txt").ok());
    ASSERT_TRUE(ftp->remove_dir("/new folder").ok());

    const Status missing = ftp->make_dir("/nowhere/at/all");
    ASSERT_FALSE(missing.ok());
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    // What follows the code is the server's own wording and is left open.
    EXPECT_EQ(missing.error().rfind("Invalid response: [550]", 0), 0u) << missing.error();
    // A line feed ends an FTP command, so the rest of this name would reach the server as a second
    // command. The expected error is the one ftp_command_line gives for such an argument.
    const Status newline = ftp->remove_file("/a\nDELE /with space");
    EXPECT_EQ(newline.error(), "Connection error: FTP command must not contain CR or LF");
    // The connection is still fine.
    EXPECT_TRUE(ftp->list_dir("/"));
}

TEST_F(RemoteFtpServer, OneItemIsLookedAtByMlst) {
    // 400 days back, so that an ls-style listing would usually show a year in place of the clock
    // time. A match to the second then cannot come from such a line.
    fs::last_write_time(home / "a.txt", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    // The word struct is required, because the function stat hides the type of the same name.
    struct stat info {};
    // The expected time comes from the operating system in Unix seconds, which avoids converting
    // from the C++ file clock and its own epoch.
    ASSERT_EQ(::stat((home / "a.txt").c_str(), &info), 0);
    Result<RemoteEntry> file = ftp->stat("/a.txt");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->name, "a.txt");
    EXPECT_EQ(file->size, 5u);
    EXPECT_FALSE(file->is_dir);
    ASSERT_TRUE(file->modified);
    EXPECT_EQ(unix_seconds_of(*file->modified), info.st_mtime);  // to the second, where a listing gives minutes
    Result<RemoteEntry> folder = ftp->stat("/sub/deeper");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->name, "deeper");
    EXPECT_TRUE(folder->is_dir);
    EXPECT_TRUE(ftp->stat("/with space \xc3\xa9.txt"));
    EXPECT_EQ(ftp->stat("/missing").error(), tr(remote_texts::item_not_found));
    // The path carries a whole second command. The file it names must still exist afterwards.
    EXPECT_FALSE(ftp->stat("/bad\r\nDELE /a.txt"));
    EXPECT_TRUE(fs::exists(home / "a.txt"));
    // The connection goes on as before.
    Result<std::vector<RemoteEntry>> root = ftp->list_dir("/");
    ASSERT_TRUE(root) << root.error();
    // The three root names from SetUp, unchanged by the lookups and refusals above.
    EXPECT_EQ(root->size(), 3u);
}

TEST_F(RemoteFtpServer, BinaryFilesGoBothWaysUnchanged) {
    // 3 << 20 is 3,145,728 bytes. CR, LF and 0x1A are bytes that a text-mode transfer or text-mode
    // file could alter, so an exact comparison would reveal one.
    const std::string content = binary_content(3 << 20, 7, "\r\n\r\r\n\n\x1a");
    write_file(home / "blob.bin", content);
    Unwatched open;

    ProgressCounter down;
    // The local file already exists: its old content must be replaced, not kept in front of the
    // download.
    write_file(dir / "blob.local", "previous content that is longer than nothing");
    ASSERT_EQ(ftp->download("/blob.bin", local(dir / "blob.local"), down, open.task), TransferResult::completed());
    EXPECT_EQ(read_file(dir / "blob.local"), content);
    EXPECT_EQ(down.value(), content.size());

    ProgressCounter up;
    // Sends the downloaded copy back under a new name, with a fresh counter so that the bytes of
    // the first direction are not included.
    ASSERT_EQ(ftp->upload(local(dir / "blob.local"), "/uploaded.bin", up, open.task), TransferResult::completed());
    EXPECT_EQ(read_file(home / "uploaded.bin"), content);
    EXPECT_EQ(up.value(), content.size());

    // A file that is not there: the server's refusal, and an empty local file of that name.
    const TransferResult missing = ftp->download("/nope.bin", local(dir / "nope.local"), open.progress, open.task);
    // The download fails, yet the local file is expected to exist with zero bytes, so a caller
    // cannot take its presence for success.
    EXPECT_EQ(missing.outcome, TransferOutcome::Failed);
    EXPECT_EQ(missing.error.rfind("Invalid response: [550]", 0), 0u) << missing.error;
    EXPECT_TRUE(fs::exists(dir / "nope.local"));
    EXPECT_EQ(fs::file_size(dir / "nope.local"), 0u);
    // A local file that cannot be read: nothing is sent.
    const TransferResult unreadable = ftp->upload(local(dir / "absent"), "/x", open.progress, open.task);
    EXPECT_EQ(unreadable.outcome, TransferOutcome::Failed);
    EXPECT_FALSE(fs::exists(home / "x"));
}

// After a transfer is cut short, the server may still send a reply about it on the control
// connection. If that reply were left unread, the next command would take it for its own and each
// later answer would be off by one.
TEST_F(RemoteFtpServer, ATransferStoppedMidwayLeavesNoStaleReplyBehind) {
    // 16 MiB, large enough to give the cancel time to land before the last byte. The check that
    // progress is below the full size confirms that it did.
    const std::string content = binary_content(16 << 20, 7, "\r\n\r\r\n\n\x1a");
    write_file(home / "big.bin", content);
    {
        MidwayCancel stop;
        const TransferResult result = ftp->download("/big.bin", local(dir / "part"), stop.progress, stop.task);
        EXPECT_EQ(result.outcome, TransferOutcome::Canceled);
        EXPECT_LT(stop.progress.value(), content.size());
        // The counter must agree with what reached the disk, even for a partial file.
        EXPECT_EQ(fs::file_size(dir / "part"), stop.progress.value());
    }
    // The next commands read their own replies.
    Result<std::vector<RemoteEntry>> listed = ftp->list_dir("/");
    ASSERT_TRUE(listed) << listed.error();
    // The listing has to show big.bin as well, so it is a fresh answer to this command.
    EXPECT_EQ(entry_names(*listed), (std::vector<std::string>{"a.txt", "big.bin", "sub", "with space \xc3\xa9.txt"}));
    Unwatched open;
    ASSERT_EQ(ftp->download("/a.txt", local(dir / "a"), open.progress, open.task), TransferResult::completed());
    EXPECT_EQ(read_file(dir / "a"), "alpha");
    {
        MidwayCancel stop;
        // The same check for the other direction, reading straight from the served folder.
        // make_dir then has to receive its own reply, and the folder on disk proves that the
        // command was carried out.
        EXPECT_EQ(ftp->upload(local(home / "big.bin"), "/copy.bin", stop.progress, stop.task).outcome, TransferOutcome::Canceled);
    }
    ASSERT_TRUE(ftp->make_dir("/after").ok());
    EXPECT_TRUE(fs::is_directory(home / "after"));
}

// Covers two ways a connection fails before there is a backend: a refused login carries the
// server's 530 reply, while a closed port gives a connection error with no server reply.
TEST(RemoteFtpLogin, AWrongPasswordIsRefusedWithoutShowingIt) {
    TempDir dir;
    TestServer server = start_ftp_server(dir.path());
    ASSERT_TRUE(server.ok()) << server.error();
    const Result<std::unique_ptr<FtpBackend>> refused = ftp_connect(ftp_params(server.port(), "tester", "wrong-horse"), {}, no_cancel);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("Invalid response: [530]", 0), 0u) << refused.error();
    // The error text may be shown to the user, so the password must not appear in it.
    EXPECT_EQ(refused.error().find("wrong-horse"), std::string::npos);
    // Nothing listens on the port once the server is gone.
    const std::uint16_t port = server.port();
    { TestServer gone = std::move(server); }
    // Goes through connect_remote, the general entry point, so its error must start the same way
    // as one from the FTP code.
    const Result<std::unique_ptr<RemoteFileSystem>> closed = connect_remote(ftp_params(port), no_cancel);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().rfind("Connection error: ", 0), 0u) << closed.error();
}

// The hostile servers, with a time limit of a second.
Result<std::unique_ptr<FtpBackend>> hostile_connect(const TestServer& server, FtpOptions options = {}) {
    // Replaces whatever timeout the caller set. Other options, such as max_listing_bytes, pass
    // through.
    options.timeout = 1s;
    return ftp_connect(ftp_params(server.port()), options, no_cancel);
}

// Names with a slash, an empty name and one with a carriage return are kept out of the entries but
// remembered in the order they came. Taking them empties the store, so the second call returns
// nothing.
TEST(RemoteFtpHostile, NamesThatLeaveTheFolderAreDroppedAndReported) {
    TestServer server = start_hostile_ftp("names");
    ASSERT_TRUE(server.ok()) << server.error();
    auto ftp = hostile_connect(server);
    ASSERT_TRUE(ftp) << ftp.error();
    Result<std::vector<RemoteEntry>> listed = (*ftp)->list_dir("/");
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(entry_names(*listed), (std::vector<std::string>{"ok.txt"}));
    EXPECT_EQ((*ftp)->take_refused_names(), (std::vector<std::string>{"../x", "a/b", "", "a\rb"}));
    EXPECT_TRUE((*ftp)->take_refused_names().empty());
}

// Without MLST, stat has to piece its answer together from other commands. The size_mdtm server
// offers SIZE and MDTM, the names server announces no features.
TEST(RemoteFtpHostile, OneItemIsLookedAtBySizeAndMdtmOrByItsFolderListing) {
    // SIZE and MDTM (the listing does not hold the file), the listing for a folder and a missing item.
    TestServer sized = start_hostile_ftp("size_mdtm");
    ASSERT_TRUE(sized.ok()) << sized.error();
    auto ftp = hostile_connect(sized);
    ASSERT_TRUE(ftp) << ftp.error();
    Result<RemoteEntry> file = (*ftp)->stat("/ok.txt");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->name, "ok.txt");
    EXPECT_EQ(file->size, 7u);
    EXPECT_FALSE(file->is_dir);
    ASSERT_TRUE(file->modified);
    // 2024-01-02 03:04:05 UTC: 1704153600 for the start of that day, plus 3 * 3600 + 4 * 60 + 5 =
    // 11045.
    EXPECT_EQ(unix_seconds_of(*file->modified), 1704164645);
    Result<RemoteEntry> folder = (*ftp)->stat("/sub");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_TRUE(folder->is_dir);
    EXPECT_EQ((*ftp)->stat("/missing").error(), tr(remote_texts::item_not_found));

    // No FEAT at all: the parent's listing, its refused names not kept for the next listing.
    TestServer plain = start_hostile_ftp("names");
    ASSERT_TRUE(plain.ok()) << plain.error();
    auto listed = hostile_connect(plain);
    ASSERT_TRUE(listed) << listed.error();
    Result<RemoteEntry> ok = (*listed)->stat("/ok.txt");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->size, 7u);
    // The lookup reads a listing that contains bad names, but the caller did not ask for a
    // listing, so they must not surface here.
    EXPECT_TRUE((*listed)->take_refused_names().empty());
    // This server's listing offers an entry literally called "a/b". It must not be found through
    // the path "/a/b".
    EXPECT_EQ((*listed)->stat("/a/b").error(), tr(remote_texts::item_not_found));
}

TEST(RemoteFtpHostile, ARenameOntoATakenNameIsRefusedWithoutMlst) {
    // The scripted servers answer RNFR with 502: a rename that got past the check fails with it.
    struct Case {
        const char* mode;
        const char* target;
        bool taken;
    };
    const Case cases[] = {
        {"size_mdtm", "/ok.txt", true},                              // by SIZE
        {"size_mdtm", "/sub", true},                                 // a folder, by the parent's listing
        {"size_mdtm", "/free", false},  {"names", "/ok.txt", true},  // no FEAT: by the parent's listing
        {"names", "/free", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.target);
        // A new server and connection for each case, so no case depends on what an earlier one
        // left behind.
        TestServer server = start_hostile_ftp(c.mode);
        ASSERT_TRUE(server.ok()) << server.error();
        auto ftp = hostile_connect(server);
        ASSERT_TRUE(ftp) << ftp.error();
        // The rename fails in both kinds of case, so only the error text tells them apart: the
        // backend's own "already exists" for a taken name, the server's 502 for a free one.
        const Status renamed = (*ftp)->rename("/.part", c.target);
        ASSERT_FALSE(renamed.ok());
        if (c.taken) {
            EXPECT_EQ(renamed.error(), fill(tr(remote_texts::already_exists), {c.target}));
        } else {
            EXPECT_EQ(renamed.error().rfind("Invalid response: [502]", 0), 0u) << renamed.error();
        }
    }
}

// The data connection has to use the port from the passive reply with the host of the control
// connection. Following the address in the reply would let a server direct the client to another
// machine, and here the listing would not arrive.
TEST(RemoteFtpHostile, APassiveReplyNamingAnotherHostStillConnectsToTheServer) {
    TestServer server = start_hostile_ftp("pasv_elsewhere");
    ASSERT_TRUE(server.ok()) << server.error();
    auto ftp = hostile_connect(server);
    ASSERT_TRUE(ftp) << ftp.error();
    Result<std::vector<RemoteEntry>> listed = (*ftp)->list_dir("/");
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(entry_names(*listed), (std::vector<std::string>{"ok.txt"}));
}

TEST(RemoteFtpHostile, RepliesSplitIntoSingleBytesReadWhole) {
    TestServer server = start_hostile_ftp("split");
    ASSERT_TRUE(server.ok()) << server.error();
    auto ftp = hostile_connect(server);
    ASSERT_TRUE(ftp) << ftp.error();
    // The first line loses its code, while later lines keep theirs as the server sent them.
    EXPECT_EQ((*ftp)->welcome(), "Hello\n220-this greeting\n220 has three lines");
    Result<std::vector<RemoteEntry>> listed = (*ftp)->list_dir("/");
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(entry_names(*listed), (std::vector<std::string>{"ok.txt"}));
}

TEST(RemoteFtpHostile, AServerThatStopsAnsweringGivesAnErrorAfterTheTimeLimit) {
    TestServer silent = start_hostile_ftp("silent");
    ASSERT_TRUE(silent.ok()) << silent.error();
    // A steady clock is not moved by changes to the system time. The bound of 5 s leaves room
    // above the limit of 1 s for a slow machine.
    const auto started = std::chrono::steady_clock::now();
    const auto never = hostile_connect(silent);
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error().rfind("Connection error: ", 0), 0u) << never.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    // This server gets through the login and goes quiet at the listing, so the limit must also
    // hold after the connection is made.
    TestServer quiet_list = start_hostile_ftp("silent_list");
    ASSERT_TRUE(quiet_list.ok()) << quiet_list.error();
    auto ftp = hostile_connect(quiet_list);
    ASSERT_TRUE(ftp) << ftp.error();
    const auto listing = std::chrono::steady_clock::now();
    const Result<std::vector<RemoteEntry>> hung = (*ftp)->list_dir("/");
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error().rfind("Connection error: ", 0), 0u) << hung.error();
    EXPECT_LT(std::chrono::steady_clock::now() - listing, 5s);
}

// When the reply that closes a transfer never arrives, the control connection can no longer be
// matched to commands. The same backend object must still serve the next listing, without the
// caller connecting again.
TEST(RemoteFtpHostile, AFinalReplyThatNeverComesMeansANewConnection) {
    TestServer server = start_hostile_ftp("no_final");
    ASSERT_TRUE(server.ok()) << server.error();
    auto ftp = hostile_connect(server);
    ASSERT_TRUE(ftp) << ftp.error();
    TempDir dir;
    {
        MidwayCancel stop;
        EXPECT_EQ((*ftp)->download("/f", local(dir / "f"), stop.progress, stop.task).outcome, TransferOutcome::Canceled);
    }
    Result<std::vector<RemoteEntry>> listed = (*ftp)->list_dir("/");
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(entry_names(*listed), (std::vector<std::string>{"ok.txt"}));
}

TEST(RemoteFtpHostile, EndlessRepliesAndListingsAreRefused) {
    TestServer endless = start_hostile_ftp("endless_reply");
    ASSERT_TRUE(endless.ok()) << endless.error();
    const auto refused = hostile_connect(endless);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Response contains an invalid syntax");

    TestServer listing = start_hostile_ftp("endless_list");
    ASSERT_TRUE(listing.ok()) << listing.error();
    FtpOptions small;
    // A cap of 1,048,576 bytes keeps the test short, since the server would go on sending entries.
    small.max_listing_bytes = 1 << 20;
    auto ftp = hostile_connect(listing, small);
    ASSERT_TRUE(ftp) << ftp.error();
    const Result<std::vector<RemoteEntry>> huge = (*ftp)->list_dir("/");
    ASSERT_FALSE(huge);
    EXPECT_NE(huge.error().find("1"), std::string::npos) << huge.error();
}

// The download is the first command the test gives after connecting, so binary mode has to be in
// force without an earlier transfer having set it.
TEST(RemoteFtpHostile, TransfersAreBinaryFromTheStart) {
    TestServer server = start_hostile_ftp("type_check");
    ASSERT_TRUE(server.ok()) << server.error();
    auto ftp = hostile_connect(server);
    ASSERT_TRUE(ftp) << ftp.error();
    TempDir dir;
    Unwatched open;
    ASSERT_EQ((*ftp)->download("/b", local(dir / "b"), open.progress, open.task), TransferResult::completed());
    std::string expected;
    // The 256 byte values once each, then 64 times six bytes of mixed line ends: 256 + 384 = 640
    // bytes. Any line-end conversion would change the length or the content.
    for (int i = 0; i < 256; ++i) expected.push_back(static_cast<char>(i));
    for (int i = 0; i < 64; ++i) expected += "\r\n\r\n\n\r";
    EXPECT_EQ(read_file(dir / "b"), expected);
}

}  // namespace
}  // namespace quennel::test
