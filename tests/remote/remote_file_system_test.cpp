/*
 * Checks the removal of remote trees, the joining and labelling of remote paths and the
 * cancellable reading of a transfer, all in memory with no server running. TreeServer answers
 * listings from a map and logs removals in call order; remove_tree_on puts the real
 * RemoteConnectionFileSystem over it and gathers the reported failures, so a test compares both
 * lists exactly. The reader tests feed TransferReader from a PieceSource and look at the bytes,
 * the progress count and the cancel state. Tests that compare message texts hold a ScopedLanguage
 * first, because the messages depend on the language in use.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "app/scoped_language.h"
#include "fs/remote_connection_file_system.h"
#include "remote/remote_location.h"
#include "support/remote_servers.h"

namespace quennel::test {
namespace {

// A server as a table of folders; removals are recorded, and a path can be made to fail.
class TreeServer final : public RemoteFileSystem {
public:
    // Keyed by the exact path asked for. A test also fills the parent's listing, "/" for "/t",
    // because the entry there is what tells a file from a folder.
    std::map<std::string, std::vector<RemoteEntry>> folders;
    // Compared with the whole path, so "/t/b" refuses that one removal and leaves "/t/a" alone.
    std::string fail_on;
    // Holds successful removals in call order; a refused one is not entered.
    std::vector<std::string> removed;

    Result<std::vector<RemoteEntry>> list_dir(std::string_view path) override {
        auto it = folders.find(std::string(path));
        if (it == folders.end()) return make_error("550 not found");
        return it->second;
    }
    Status make_dir(std::string_view) override { return {}; }
    Status remove_file(std::string_view path) override { return remove(path); }
    Status remove_dir(std::string_view path) override { return remove(path); }
    Status rename(std::string_view, std::string_view) override { return {}; }
    TransferResult download(std::string_view, const LocalPath&, ProgressCounter&, const TaskContext&) override {
        return TransferResult::failed("no");
    }
    TransferResult upload_file(const LocalPath&, std::string_view, ProgressCounter&, const TaskContext&, UploadCreate) override {
        return TransferResult::failed("no");
    }

private:
    // Files and folders share this log, so a test can check that a folder goes after its contents.
    // The listings are not changed by a removal, and a folder is not checked for being empty.
    Status remove(std::string_view path) {
        if (path == fail_on) return make_error("550 permission denied");
        removed.emplace_back(path);
        return {};
    }
};

RemoteEntry file(std::string name) { return RemoteEntry{std::move(name), 1, std::nullopt, false}; }
RemoteEntry folder(std::string name) { return RemoteEntry{std::move(name), 0, std::nullopt, true}; }

// The one tree removal (FileSystem::remove_tree) over a connection.
struct TreeRun {
    bool whole = false;
    std::vector<std::pair<std::string, std::string>> failures;  // path, message
};
// The file system borrows the server by pointer, so the caller can still read server.removed after
// the run. The path must be valid remote text, as the parsed result is dereferenced unchecked.
TreeRun remove_tree_on(TreeServer& server, const std::string& path) {
    RemoteConnectionFileSystem files(&server);
    TreeRun run;
    run.whole = files.remove_tree(
        LocationPath(*RemotePath::from_text(path)),
        [&](const LocationPath& at, std::string message) { run.failures.emplace_back(remote_path_of(at)->str(), std::move(message)); },
        TaskContext::outside_services());
    return run;
}

// The expected order is depth first: "/t/sub/x" goes before "/t/sub", and "/t/c" waits until that
// whole branch is done. English is set because the failure texts are compared word for word.
TEST(RemoteTree, RemovalGoesInListingOrderAndOnAfterAFailure) {
    ScopedLanguage english(true);
    TreeServer server;
    server.folders["/"] = {folder("t")};
    server.folders["/t"] = {file("a"), folder("sub"), file("c")};
    server.folders["/t/sub"] = {file("x")};
    EXPECT_TRUE(remove_tree_on(server, "/t").whole);
    EXPECT_EQ(server.removed, (std::vector<std::string>{"/t/a", "/t/sub/x", "/t/sub", "/t/c", "/t"}));

    // The second of three fails: the others go, the folder stays, and both are told.
    TreeServer failing;
    failing.folders["/"] = {folder("t")};
    failing.folders["/t"] = {file("a"), file("b"), file("c")};
    failing.fail_on = "/t/b";
    const TreeRun run = remove_tree_on(failing, "/t");
    EXPECT_FALSE(run.whole);
    EXPECT_EQ(failing.removed, (std::vector<std::string>{"/t/a", "/t/c"}));
    EXPECT_EQ(run.failures, (std::vector<std::pair<std::string, std::string>>{{"/t/b", "550 permission denied"},
                                                                              {"/t", "Folder not removed: items remain in it."}}));

    // What cannot be looked at removes nothing; a file is one removal.
    TreeServer missing;
    missing.folders["/"] = {file("f")};
    EXPECT_FALSE(remove_tree_on(missing, "/gone").whole);
    EXPECT_TRUE(remove_tree_on(missing, "/f").whole);
    EXPECT_EQ(missing.removed, (std::vector<std::string>{"/f"}));

    // A name in the server's own encoding (not UTF-8) is removed by that name.
    TreeServer latin;
    // The byte E9 is "é" in Latin-1, and standing alone at the end of a name it is not valid
    // UTF-8. It must reach the server unchanged.
    latin.folders["/"] = {folder("t")};
    latin.folders["/t"] = {file("caf\xe9")};
    EXPECT_TRUE(remove_tree_on(latin, "/t").whole);
    EXPECT_EQ(latin.removed, (std::vector<std::string>{"/t/caf\xe9", "/t"}));
}

// The refused name is the only entry of "/t". The folder itself must stay too, since something
// remains in it, so the removal log has to be empty and not merely free of "victim".
TEST(RemoteTree, AServerNameThatLeavesTheFolderRemovesNothingOutsideIt) {
    for (const char* name : {"..", ".", "", "../x", "a/b", "a\nb", "a\rb"}) {
        TreeServer server;
        server.folders["/t"] = {folder(name)};
        server.folders["/"] = {folder("t"), file("victim")};
        const TreeRun run = remove_tree_on(server, "/t");
        EXPECT_FALSE(run.whole) << name;
        EXPECT_TRUE(server.removed.empty()) << name;
        EXPECT_FALSE(run.failures.empty()) << name;
    }
    // The length 4 is given because a plain literal would end at the NUL and become the harmless
    // name "n". Of the five names, "ok" and "fine.txt" are kept and three are dropped.
    const SafeListing kept = keep_safe_entries({file("ok"), file(".."), file("a/b"), file(std::string("n\0ul", 4)), file("fine.txt")});
    ASSERT_EQ(kept.entries.size(), 2u);
    EXPECT_EQ(kept.entries[1].name, "fine.txt");
    EXPECT_EQ(kept.dropped.size(), 3u);
}

TEST(RemoteNames, JoinLabelAndDisplay) {
    RemoteLocation r;
    // The root path is replaced in the rows below while r.root stays as computed here, so the rows
    // vary the server's folder and not the program's own name for the connection.
    r.params = ConnectionParams{"host", "ann", "secret", "/a/b///", 22, false, Protocol::Sftp};
    r.root = remote_root_path(r.params);
    struct Case {
        std::string root_path;
        std::string below;
        std::string expected;
    };
    // Trailing slashes of the root are cut, a relative root stays relative, and ".." is dropped
    // without being resolved: "/x/../y" under "/r" gives "/r/x/y", not "/r/y".
    const Case cases[] = {
        {"/", "", "/"},
        {"", "", "/"},
        {"/a/b///", "/c", "/a/b/c"},
        {"/srv/data/", "/a/b", "/srv/data/a/b"},
        {"data", "/a", "data/a"},
        {"/r", "/x/../y", "/r/x/y"},
    };
    for (const Case& c : cases) {
        r.params.root_path = c.root_path;
        EXPECT_EQ(join_remote_path(r, r.root + c.below), c.expected) << c.root_path << c.below;
    }
    // A path outside the connection's root is the root folder.
    r.params.root_path = "/r";
    EXPECT_EQ(join_remote_path(r, "REMOTE/ftp/other_21/x"), "/r");
    r.params.root_path = "/";
    EXPECT_EQ(remote_display_url(r, r.root), "sftp://ann@host:22/");
    EXPECT_EQ(remote_display_url(r, r.root).find("secret"), std::string::npos);

    // A label leaves out the port when it is the protocol's default: 22 for SFTP, 443 for WebDAV
    // with the TLS flag set, 21 for FTP. Port 2222 is therefore shown, whereas the display URL
    // above shows even port 22.
    ConnectionParams p{"h", "", "", "/", 22, false, Protocol::Sftp};
    EXPECT_EQ(remote_location_label(p), "sftp://h");
    p.port = 2222;
    EXPECT_EQ(remote_location_label(p), "sftp://h:2222");
    p = ConnectionParams{"h", "", "", "/", 443, true, Protocol::WebDav};
    EXPECT_EQ(remote_location_label(p), "webdav://h");
    p = ConnectionParams{"h", "", "", "/", 21, false, Protocol::Ftp};
    EXPECT_EQ(remote_location_label(p), "ftp://h");
}

// A source that gives its data in pieces, then ends with a broken pipe or an error.
class PieceSource final : public TransferReader::Source {
public:
    std::vector<std::string> pieces;
    std::optional<std::string> error_at_end;
    // Gives at most one piece per call, and keeps what did not fit: with room for 4 bytes "hello "
    // gives "hell" and leaves "o ". Zero means the end, so a test must not put an empty piece in
    // the list.
    Result<std::size_t> read(char* buffer, std::size_t size) override {
        if (pieces.empty()) {
            if (error_at_end) return make_error(*error_at_end);
            return std::size_t{0};
        }
        std::string& p = pieces.front();
        const std::size_t n = std::min(size, p.size());
        std::copy(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n), buffer);
        p.erase(0, n);
        if (p.empty()) pieces.erase(pieces.begin());
        return n;
    }
};

// The count is 6 + 100 + 1 = 107 bytes. In the second half the cancel comes before the first read,
// so the waiting "data" must not be counted.
TEST(TransferReader, CountsWhatItReadsAndStopsAtACancel) {
    Unwatched open;
    auto source = std::make_unique<PieceSource>();
    source->pieces = {"hello ", std::string(100, 'x'), "!"};
    TransferReader reader(open.progress, open.task.control(), std::move(source));
    const Result<std::string> all = read_all_cancellable(reader);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(*all, "hello " + std::string(100, 'x') + "!");
    EXPECT_EQ(open.progress.value(), 107u);
    EXPECT_FALSE(reader.canceled());

    ScopedLanguage english(true);
    Unwatched canceled;
    canceled.task.control().cancel();
    auto more = std::make_unique<PieceSource>();
    more->pieces = {"data"};
    TransferReader stopped(canceled.progress, canceled.task.control(), std::move(more));
    const Result<std::string> none = read_all_cancellable(stopped);
    EXPECT_EQ(none.error(), "Operation canceled.");
    EXPECT_TRUE(stopped.canceled());
    EXPECT_EQ(canceled.progress.value(), 0u);
}

}  // namespace
}  // namespace quennel::test
