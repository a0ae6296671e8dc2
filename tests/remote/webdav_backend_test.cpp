/*
 * Drives the WebDAV backend over local connections and checks both what it reports and what ends
 * up on disk. The first tests share a fixture that serves a temporary folder, so an operation made
 * through the backend can be compared with the folder itself. The login and TLS tests start their
 * own servers, because there the connect is what is being tested. The later tests talk to servers
 * that misbehave in one named way each, and pin down the error text, the time taken or the
 * traffic. In each test the server must be up before the connect, since the connect already sends
 * requests and fails on a bad answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "fs/remote_connection_file_system.h"
#include "remote/connect_remote.h"
#include "remote/remote_texts.h"
#include "remote/webdav_backend.h"
#include "support/remote_servers.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The result of from_text is dereferenced without a check, so p has to be a path that from_text
// accepts. The tests pass paths below a temporary folder.
LocalPath local(const fs::path& p) { return *LocalPath::from_text(p.string()); }

// Member order matters here: root and config are built from dir, so dir has to be declared first.
// Destruction runs the other way, so the backend goes before the server, and the server before the
// folder it serves.
class RemoteWebDavServer : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "sub" / "deeper");
        fs::create_directories(config);
        write_file(root / "a.txt", "alpha");
        write_file(root / "sub" / "x.bin", "xx");
        write_file(root / "sub" / "deeper" / "y", "y");
        // The name mixes characters that cannot stand as they are in a URL: a space, a two-byte
        // UTF-8 letter, a # that would start a fragment and a % that would start an escape. A path
        // sent without escaping would reach another name or none.
        write_file(root / "with space \xc3\xa9 #%.txt", "space");
        server = std::make_unique<TestServer>(start_webdav_server(root, config, "dav-user", "dav-pass"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // server and dav without checking them again.
        ASSERT_TRUE(server->ok()) << server->error();
        Result<std::unique_ptr<WebDavBackend>> connected =
            webdav_connect(webdav_params(server->port(), "dav-user", "dav-pass", false), {}, no_cancel);
        ASSERT_TRUE(connected) << connected.error();
        dav = std::move(*connected);
    }

    TempDir dir;
    fs::path root = dir / "root";
    fs::path config = dir / "config";
    std::unique_ptr<TestServer> server;
    std::unique_ptr<WebDavBackend> dav;
};

// The steps build on each other: the later removals need the names that the earlier renames left
// behind, so the order cannot be changed freely.
TEST_F(RemoteWebDavServer, ListsCreatesRenamesAndRemoves) {
    EXPECT_EQ(dav->base_url(), "http://127.0.0.1:" + std::to_string(server->port()));
    Result<std::vector<RemoteEntry>> top = dav->list_dir("/");
    ASSERT_TRUE(top) << top.error();
    EXPECT_EQ(entry_names(*top), (std::vector<std::string>{"a.txt", "sub", "with space \xc3\xa9 #%.txt"}));
    for (const RemoteEntry& e : *top) {
        if (e.name == "a.txt") {
            EXPECT_EQ(e.size, 5u);
            EXPECT_TRUE(e.modified);
        }
        // One comparison covers both directions: sub has to be a folder, and the other entries
        // must not be.
        EXPECT_EQ(e.is_dir, e.name == "sub") << e.name;
    }
    // A listing goes one level down only. The file y inside deeper must not appear here.
    Result<std::vector<RemoteEntry>> sub = dav->list_dir("/sub");
    ASSERT_TRUE(sub) << sub.error();
    EXPECT_EQ(entry_names(*sub), (std::vector<std::string>{"deeper", "x.bin"}));

    ASSERT_TRUE(dav->make_dir("/new folder").ok());
    EXPECT_TRUE(fs::is_directory(root / "new folder"));
    ASSERT_TRUE(dav->rename("/a.txt", "/new folder/b.txt").ok());
    EXPECT_TRUE(fs::exists(root / "new folder" / "b.txt"));
    // The target exists, so the move has to be turned down instead of replacing it. WebDAV answers
    // 412 when a move may not overwrite. The next lines show that b.txt kept its content and that
    // the source is still there to be renamed again.
    EXPECT_EQ(dav->rename("/with space \xc3\xa9 #%.txt", "/new folder/b.txt").error(), "HTTP 412 Precondition Failed");
    EXPECT_EQ(read_file(root / "new folder" / "b.txt"), "alpha");
    ASSERT_TRUE(dav->rename("/with space \xc3\xa9 #%.txt", "/renamed #2.txt").ok());
    EXPECT_EQ(read_file(root / "renamed #2.txt"), "space");

    // One DELETE removes a whole folder.
    ASSERT_TRUE(dav->remove_dir("/sub").ok());
    EXPECT_FALSE(fs::exists(root / "sub"));
    // The file system gets a plain pointer, and the fixture keeps ownership: dav is used again
    // after the tree is gone.
    RemoteConnectionFileSystem files(dav.get());
    // The folder still holds b.txt, so this removes a folder with content. A problem reported
    // through the callback becomes a test failure of its own, in addition to the returned result.
    ASSERT_TRUE(files.remove_tree(
        LocationPath(*RemotePath::from_text("/new folder")), [](const LocationPath&, std::string m) { ADD_FAILURE() << m; },
        TaskContext::outside_services()));
    EXPECT_FALSE(fs::exists(root / "new folder"));
    ASSERT_TRUE(dav->remove_file("/renamed #2.txt").ok());
    EXPECT_EQ(dav->remove_file("/renamed #2.txt").error(), "HTTP 404 Not Found");
    EXPECT_EQ(dav->list_dir("/gone").error(), "HTTP 404 Not Found");
}

TEST_F(RemoteWebDavServer, OneItemIsLookedAtByAPropfindOfDepthZero) {
    Result<RemoteEntry> file = dav->stat("/a.txt");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->name, "a.txt");
    EXPECT_EQ(file->size, 5u);
    EXPECT_FALSE(file->is_dir);
    EXPECT_TRUE(file->modified);
    Result<RemoteEntry> folder = dav->stat("/sub/deeper");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->name, "deeper");
    EXPECT_TRUE(folder->is_dir);
    Result<RemoteEntry> spaced = dav->stat("/with space \xc3\xa9 #%.txt");
    ASSERT_TRUE(spaced) << spaced.error();
    EXPECT_EQ(spaced->size, 5u);
    // This local root hides the fixture's root path for the rest of the test.
    Result<RemoteEntry> root = dav->stat("/");
    ASSERT_TRUE(root) << root.error();
    EXPECT_TRUE(root->is_dir);
    // A missing item gives the translated text here, while the other operations pass on the HTTP
    // status, such as 404 for list_dir. The second path also lacks its parent folder and has to
    // end in the same text.
    EXPECT_EQ(dav->stat("/missing").error(), tr(remote_texts::item_not_found));
    EXPECT_EQ(dav->stat("/sub/missing/x").error(), tr(remote_texts::item_not_found));
}

TEST_F(RemoteWebDavServer, BinaryFilesGoBothWaysUnchangedAndCancelsStopThem) {
    // The carriage returns and line feeds passed in would reveal newline translation in either
    // direction, because the contents are compared byte for byte.
    const std::string content = binary_content(3 << 20, 11, "\r\n\r\r\n\n");
    write_file(root / "blob.bin", content);
    Unwatched open;
    // Download and upload have separate counters, so each can be compared with the full size
    // without subtracting the other.
    ProgressCounter down;
    ASSERT_EQ(dav->download("/blob.bin", local(dir / "blob.local"), down, open.task), TransferResult::completed());
    EXPECT_EQ(read_file(dir / "blob.local"), content);
    EXPECT_EQ(down.value(), content.size());
    ProgressCounter up;
    ASSERT_EQ(dav->upload(local(dir / "blob.local"), "/up loaded.bin", up, open.task), TransferResult::completed());
    EXPECT_EQ(read_file(root / "up loaded.bin"), content);
    EXPECT_EQ(up.value(), content.size());
    // With an empty file no data arrives that could trigger the creation of the local file, yet
    // the file has to exist afterwards.
    write_file(root / "empty", "");
    ASSERT_EQ(dav->download("/empty", local(dir / "empty"), open.progress, open.task), TransferResult::completed());
    EXPECT_TRUE(fs::exists(dir / "empty"));

    // A missing file: the status, and no local file made or emptied.
    write_file(dir / "keep", "kept");
    const TransferResult missing = dav->download("/nope", local(dir / "keep"), open.progress, open.task);
    EXPECT_EQ(missing, TransferResult::failed("HTTP 404 Not Found"));
    EXPECT_EQ(read_file(dir / "keep"), "kept");

    // The content is requested at 24 MiB so that a transfer is still under way when the cancel
    // comes.
    const std::string big = binary_content(24 << 20, 11, "\r\n\r\r\n\n");
    write_file(root / "big.bin", big);
    {
        MidwayCancel stop;
        EXPECT_EQ(dav->download("/big.bin", local(dir / "part"), stop.progress, stop.task).outcome, TransferOutcome::Canceled);
        EXPECT_LT(stop.progress.value(), big.size());
        // A canceled download leaves its partial file behind, and the counter has to match the
        // bytes in it exactly, not the bytes merely received.
        EXPECT_EQ(fs::file_size(dir / "part"), stop.progress.value());
    }
    {
        MidwayCancel stop;
        // The upload reads big.bin straight from the served folder, because the download above
        // left only a part of it.
        EXPECT_EQ(dav->upload(local(root / "big.bin"), "/copy.bin", stop.progress, stop.task).outcome, TransferOutcome::Canceled);
    }
    // The backend is still usable.
    EXPECT_TRUE(dav->list_dir("/"));
}

// The connect has to find these problems itself, so a caller never gets a backend that fails on
// its first real use.
TEST(RemoteWebDavLogin, WrongPasswordsMissingRootsAndBadHostsFailTheConnect) {
    TempDir dir;
    fs::create_directories(dir / "root");
    TestServer server = start_webdav_server(dir / "root", dir.path(), "u", "right");
    ASSERT_TRUE(server.ok()) << server.error();
    const auto wrong = webdav_connect(webdav_params(server.port(), "u", "wrong-horse", false), {}, no_cancel);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "HTTP 401 Unauthorized");
    ConnectionParams missing = webdav_params(server.port(), "u", "right", false);
    missing.root_path = "/not/here";
    EXPECT_EQ(webdav_connect(missing, {}, no_cancel).error(), "HTTP 404 Not Found");
    // Any protocol value past the known ones is WebDAV.
    ConnectionParams other = webdav_params(server.port(), "u", "right", false);
    other.protocol = static_cast<Protocol>(7);
    // The second connect_remote call runs only if the check fails, because GoogleTest evaluates
    // the streamed message only then. It is there to fetch the error text.
    EXPECT_TRUE(connect_remote(other, no_cancel)) << connect_remote(other, no_cancel).error();

    // Pasted into a URL, these would change its meaning or break it: a slash begins the path, an @
    // ends the user part, a space is not allowed, and an IPv6 address needs brackets.
    for (const char* host : {"::1", "evil.example/x", "a b", "user@host", ""}) {
        ConnectionParams bad = webdav_params(server.port(), "u", "right", false);
        bad.host = host;
        const auto refused = webdav_connect(bad, {}, no_cancel);
        ASSERT_FALSE(refused) << host;
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix. The same form is used for the other long error texts.
        EXPECT_EQ(refused.error().rfind("builder error", 0), 0u) << refused.error();
    }
}

TEST(RemoteWebDavTls, AnUntrustedCertificateFailsAndATrustedOneWorks) {
    TempDir dir;
    fs::create_directories(dir / "root");
    write_file(dir / "root" / "secure.txt", "over tls");
    const TestCertificates certs = make_test_certificates(dir.path());
    ASSERT_TRUE(certs.error.empty()) << certs.error;
    TestServer server = start_webdav_server(dir / "root", dir.path(), "u", "p", certs.server_cert, certs.server_key);
    ASSERT_TRUE(server.ok()) << server.error();
    const ConnectionParams params = webdav_params(server.port(), "u", "p", true);

    // The machine does not trust the test CA: a clear error, and nothing to turn it off.
    const auto untrusted = webdav_connect(params, {}, no_cancel);
    ASSERT_FALSE(untrusted);
    // The text is compared only up to the port, which differs between runs. The cause follows
    // later in the message and is looked for separately.
    EXPECT_EQ(untrusted.error().rfind("error sending request for url (https://127.0.0.1:", 0), 0u) << untrusted.error();
    EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();

    // A process that trusts it (its own view of the CA bundle) connects and transfers.
    const fs::path bundle = dir / "bundle.pem";
    // A PEM bundle is certificates one after another, so appending the test CA keeps the usual
    // ones valid as well.
    write_file(bundle, read_file("/etc/ssl/certs/ca-certificates.crt") + read_file(certs.ca_cert));
    std::string why;
    const std::optional<std::string> report = run_trusting_bundle(
        bundle,
        [&] {
            // Each failing step returns its own text instead of using an assertion, so the single
            // string that comes back tells how far the run got.
            auto dav = webdav_connect(params, {}, no_cancel);
            if (!dav) return "connect: " + dav.error();
            auto listed = (*dav)->list_dir("/");
            if (!listed) return "list: " + listed.error();
            Unwatched open;
            const TransferResult got = (*dav)->download("/secure.txt", local(dir / "secure.local"), open.progress, open.task);
            if (got.outcome != TransferOutcome::Completed) return "download: " + got.error;
            return "ok " + entry_names(*listed).front() + " " + read_file(dir / "secure.local");
        },
        why);
    // Without a value the callback's result is not available, and why holds the reason. The
    // untrusted half has already been checked by then, so only the trusted half is skipped.
    if (!report) GTEST_SKIP() << "no private mount namespace here: " << why;
    // The parts are the first listed name, secure.txt, and the downloaded content, "over tls",
    // joined by spaces after "ok".
    EXPECT_EQ(*report, "ok secure.txt over tls");
}

// A limit of one second keeps the tests short when a server does not answer. Tests that need the
// default limit pass empty options instead.
WebDavOptions quick() {
    WebDavOptions options;
    options.timeout = 1s;
    return options;
}

// The root path /dir is what the hostile tests list and read below, and the user and password here
// also determine the header expected in the credentials test.
ConnectionParams hostile_params(const TestServer& server, bool https = false) {
    ConnectionParams p = webdav_params(server.port(), "user", "pw", https);
    p.root_path = "/dir";
    return p;
}

TEST(RemoteWebDavHostile, HrefsOutsideTheFolderAndTheFolderItselfAreNotChildren) {
    TestServer server = start_hostile_http("outside");
    ASSERT_TRUE(server.ok()) << server.error();
    auto dav = webdav_connect(hostile_params(server), quick(), no_cancel);
    ASSERT_TRUE(dav) << dav.error();
    Result<std::vector<RemoteEntry>> listed = (*dav)->list_dir("/dir");
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(entry_names(*listed), (std::vector<std::string>{"Folder One", "good.txt"}));
    std::vector<std::string> refused = (*dav)->take_refused_names();
    // Both lists are sorted, so the order of the server's entries does not matter, but the number
    // of equal ones does.
    std::sort(refused.begin(), refused.end());
    const std::string port = std::to_string(server.port());
    // An entry counts as a child only if scheme, host and port match and it lies directly in /dir.
    // Thus scheme.txt fails for https alone, port.txt for a port one too high, and /dir/sub/deep
    // for being a level too deep. Refused names are not merged, so /dir/.. is expected twice. The
    // folder /dir itself is in neither list.
    std::vector<std::string> expected{"/",
                                      "/dir/..",
                                      "/dir/..",
                                      "/dir/../etc/passwd",
                                      "/dir/sub/deep",
                                      "/other/x",
                                      "a/b",
                                      "http://other.invalid/dir/foreign.txt",
                                      "https://127.0.0.1:" + port + "/dir/scheme.txt",
                                      "http://127.0.0.1:" + std::to_string(server.port() + 1) + "/dir/port.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(refused, expected);
}

TEST(RemoteWebDavHostile, AHugeAnswerIsRefused) {
    TestServer server = start_hostile_http("huge");
    ASSERT_TRUE(server.ok()) << server.error();
    WebDavOptions options = quick();
    // The limit is 8388608 bytes. The refusal comes from the connect, which therefore already
    // reads a multistatus answer under this limit.
    options.max_multistatus_bytes = 8 << 20;
    const auto refused = webdav_connect(hostile_params(server), options, no_cancel);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("8"), std::string::npos) << refused.error();
}

TEST(RemoteWebDavHostile, EntityDeclarationsAreNeverExpanded) {
    TestServer server = start_hostile_http("entities");
    ASSERT_TRUE(server.ok()) << server.error();
    auto dav = webdav_connect(hostile_params(server), quick(), no_cancel);
    ASSERT_TRUE(dav) << dav.error();
    Result<std::vector<RemoteEntry>> listed = (*dav)->list_dir("/dir");
    ASSERT_TRUE(listed) << listed.error();
    // The reference &lol9; has to stay in the name as plain text. Nested entities can grow
    // exponentially when expanded, which is also why the display names are held below 64 bytes.
    EXPECT_EQ(entry_names(*listed), (std::vector<std::string>{"bomb&lol9;", "plain&simple"}));
    for (const RemoteEntry& e : *listed) EXPECT_LT(e.display_name.size(), 64u);
}

TEST(RemoteWebDavHostile, CredentialsGoAsBasicAuthorizationAndStayWithTheirHost) {
    TestServer echo = start_hostile_http("auth_echo");
    ASSERT_TRUE(echo.ok()) << echo.error();
    auto dav = webdav_connect(hostile_params(echo), quick(), no_cancel);
    ASSERT_TRUE(dav) << dav.error();
    Result<std::vector<RemoteEntry>> listed = (*dav)->list_dir("/dir");
    ASSERT_TRUE(listed) << listed.error();
    std::string expected;
    // The server returns the header it received as a file name in hexadecimal, which needs no
    // escaping in a URL. For example B is 0x42 and becomes "42". The literal depends on the user
    // and password in hostile_params, so they have to change together.
    for (unsigned char c : std::string("Basic dXNlcjpwdw==")) {
        static const char* hex = "0123456789abcdef";
        expected += hex[c >> 4];
        expected += hex[c & 15];
    }
    EXPECT_EQ(entry_names(*listed), (std::vector<std::string>{expected}));

    TestServer away = start_hostile_http("redirect_away");
    ASSERT_TRUE(away.ok()) << away.error();
    auto moved = webdav_connect(hostile_params(away), quick(), no_cancel);
    ASSERT_TRUE(moved) << moved.error();
    Result<std::vector<RemoteEntry>> there = (*moved)->list_dir("/dir");
    ASSERT_TRUE(there) << there.error();
    // The listing obtained through the redirect has one entry, whose name reports that no
    // authorization arrived.
    EXPECT_EQ(entry_names(*there), (std::vector<std::string>{"auth-absent"}));
}

TEST(RemoteWebDavHostile, AServerThatNeverAnswersGivesAnErrorAfterTheTimeLimit) {
    TestServer server = start_hostile_http("silent");
    ASSERT_TRUE(server.ok()) << server.error();
    const auto started = std::chrono::steady_clock::now();
    const auto refused = webdav_connect(hostile_params(server), quick(), no_cancel);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("error sending request for url (http://127.0.0.1:", 0), 0u) << refused.error();
    EXPECT_NE(refused.error().find("timed out"), std::string::npos) << refused.error();
    // The limit is 1 s, and the margin up to 5 s allows for a slow machine. The steady clock is
    // not affected by changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(RemoteWebDavHostile, ACancelEndsATransferPromptlyWhileTheServerStalls) {
    TestServer server = start_hostile_http("stall");
    ASSERT_TRUE(server.ok()) << server.error();
    auto dav = webdav_connect(hostile_params(server), {}, no_cancel);  // the default time limit of 30 s
    ASSERT_TRUE(dav) << dav.error();
    TempDir dir;
    {
        MidwayCancel stop;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ((*dav)->download("/dir/big", local(dir / "big"), stop.progress, stop.task).outcome, TransferOutcome::Canceled);
        // Two seconds is far below the 30 s limit, so the cancel must have ended the transfer and
        // not the timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
    // At 32 MiB the upload is meant to be too large to vanish into socket buffers, so it is still
    // waiting on the server when the cancel comes.
    write_file(dir / "up", std::string(32 << 20, 'u'));
    {
        MidwayCancel stop;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ((*dav)->upload(local(dir / "up"), "/dir/up", stop.progress, stop.task).outcome, TransferOutcome::Canceled);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
}

// What the "ranges" server saw since the last look: GETs and bytes sent of its file, connections.
struct RangesServed {
    std::size_t gets = 0;
    std::size_t bytes = 0;
    std::size_t connections = 0;
};

// Asks through the same backend, so the request for the counts can reuse its open connection. On
// failure the counts stay zero and the failure is recorded here.
RangesServed ranges_served(WebDavBackend& dav) {
    RangesServed seen;
    Result<std::unique_ptr<RemoteReader>> count = dav.open_read("/dir/count");
    EXPECT_TRUE(count) << count.error();
    if (!count) return seen;
    char text[64] = {};
    // At most 63 of the 64 bytes are filled. The last one stays zero and ends the string for
    // sscanf.
    Result<std::size_t> n = (*count)->read(text, sizeof text - 1);
    EXPECT_TRUE(n) << n.error();
    std::sscanf(text, "%zu %zu %zu", &seen.gets, &seen.bytes, &seen.connections);
    return seen;
}

TEST(RemoteWebDavHostile, ARefusalKeepsTheConnectionForTheNextRequest) {
    TestServer server = start_hostile_http("ranges");
    ASSERT_TRUE(server.ok()) << server.error();
    auto dav = webdav_connect(hostile_params(server), {}, no_cancel);
    ASSERT_TRUE(dav) << dav.error();
    for (int i = 0; i < 10; ++i) {
        Result<RemoteEntry> missing = (*dav)->stat("/dir/missing");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), tr(remote_texts::item_not_found));
    }
    // This is the first look, so the count covers the connect, the ten failed stats and the
    // request for the counts. One connection has to carry them all.
    EXPECT_EQ(ranges_served(**dav).connections, 1u) << "a free name's stat closed the connection";
}

TEST(RemoteWebDavHostile, ARangedReadAsksForGrowingRangesAndAShortOneForAboutWhatItReads) {
    TestServer server = start_hostile_http("ranges");
    ASSERT_TRUE(server.ok()) << server.error();
    auto dav = webdav_connect(hostile_params(server), {}, no_cancel);
    ASSERT_TRUE(dav) << dav.error();
    constexpr std::size_t file_size = std::size_t{32} << 20;
    struct Case {
        const char* name;
        std::size_t read;  // in reads of 64 KiB
        // Fixed ranges of 64 KiB would need 512 GETs for the whole file, so a maximum of 16 is
        // possible only if the ranges grow.
        std::size_t most_gets;
        std::size_t most_bytes;
    };
    // The whole file may cost no more bytes than it has, so nothing may be fetched twice. The
    // short read may cost twice its size: doubling from 64 KiB, for instance, would take 5 GETs
    // and 1984 KiB to cover 1 MiB.
    for (const Case c :
         {Case{"the whole file", file_size, 16, file_size}, Case{"its first MiB", std::size_t{1} << 20, 6, std::size_t{2} << 20}}) {
        SCOPED_TRACE(c.name);
        Result<std::unique_ptr<RemoteReader>> in = (*dav)->open_read("/dir/big");
        ASSERT_TRUE(in) << in.error();
        std::vector<char> buffer(64 * 1024);
        std::size_t got = 0;
        bool same = true;
        while (got < c.read) {
            // A read may return less than asked, so the loop adds up what really came. The request
            // is cut to what is left, so got cannot pass c.read.
            Result<std::size_t> n = (*in)->read(buffer.data(), std::min(buffer.size(), c.read - got));
            ASSERT_TRUE(n) << n.error();
            if (*n == 0) break;
            for (std::size_t i = 0; i < *n && same; ++i) {
                const std::size_t at = got + i;
                // The expected byte follows from its position. At 1 MiB + 300 it is 300 % 251 + 1
                // = 50. Adding the number of the MiB makes equal offsets in different MiBs differ,
                // so swapped ranges are noticed.
                same = static_cast<unsigned char>(buffer[i]) == (at % (1 << 20) % 251 + at / (1 << 20)) % 256;
            }
            got += *n;
        }
        EXPECT_EQ(got, c.read);
        EXPECT_TRUE(same) << "the bytes came in another order";
        // The reader is destroyed before the counts are fetched, so no ranged read is open then.
        // Each look starts the counts anew, which keeps the two cases apart.
        in->reset();
        const RangesServed seen = ranges_served(**dav);
        EXPECT_LE(seen.gets, c.most_gets);
        EXPECT_LE(seen.bytes, c.most_bytes);
    }
}

TEST(RemoteWebDavHostile, ARedirectFromHttpsToHttpIsRefused) {
    TempDir dir;
    const TestCertificates certs = make_test_certificates(dir.path());
    ASSERT_TRUE(certs.error.empty()) << certs.error;
    TestServer server = start_hostile_http("redirect_http", certs.server_cert, certs.server_key);
    ASSERT_TRUE(server.ok()) << server.error();
    const fs::path bundle = dir / "bundle.pem";
    // The test server is the only host contacted over TLS here, so its CA alone is enough.
    write_file(bundle, read_file(certs.ca_cert));
    std::string why;
    const std::optional<std::string> report = run_trusting_bundle(
        bundle,
        [&] {
            auto dav = webdav_connect(hostile_params(server, true), quick(), no_cancel);
            return dav ? std::string("connected") : dav.error();
        },
        why);
    if (!report) GTEST_SKIP() << "no private mount namespace here: " << why;
    // This beginning also shows that the certificate was accepted: an untrusted one fails earlier,
    // with "error sending request".
    EXPECT_EQ(report->rfind("error following redirect for url (https://127.0.0.1:", 0), 0u) << *report;
    EXPECT_NE(report->find("redirect from https to http refused"), std::string::npos) << *report;
}

}  // namespace
}  // namespace quennel::test
