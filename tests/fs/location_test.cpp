/*
 * Checks how texts become typed paths, how a tab's path text maps to a path inside a remote,
 * archive or local location, and how a file system built over a server connection turns its calls
 * into requests. The first two tests work on values alone. The third moves a recording fake
 * connection into a location, keeps a raw pointer to it and builds the file system from that
 * location, so the requests can be compared with a literal list. The record grows through the
 * whole test, which makes the order of its statements part of what is expected.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/scoped_language.h"
#include "fs/fs_texts.h"
#include "fs/location.h"
#include "fs/remote_connection_file_system.h"
#include "listing_recorder.h"
#include "remote/remote_texts.h"
#include "support/local_paths.h"

namespace quennel::test {
namespace {

// A connection answering from a table of folders; every call is recorded.
class TableConnection final : public RemoteFileSystem {
public:
    // Looks the folder up by its exact text, so "/home/ann/" would miss the key "/home/ann". The
    // call is recorded before the lookup, which is why a failed listing still appears in `calls`.
    Result<std::vector<RemoteEntry>> list_dir(std::string_view remote_path) override {
        calls.push_back("list " + std::string(remote_path));
        auto it = folders.find(std::string(remote_path));
        if (it == folders.end()) return make_error("No such folder");
        return it->second;
    }
    Status make_dir(std::string_view remote_path) override {
        calls.push_back("mkdir " + std::string(remote_path));
        return {};
    }
    Status rename(std::string_view from, std::string_view to) override {
        calls.push_back("rename " + std::string(from) + " " + std::string(to));
        return {};
    }
    // The refusals from here on record nothing, so `calls` holds only listings, folder creations
    // and renames. Their fixed text lets a test see that a connection's failure passes through
    // unchanged.
    Status remove_file(std::string_view) override { return make_error("not in this fake"); }
    Status remove_dir(std::string_view) override { return make_error("not in this fake"); }
    TransferResult download(std::string_view, const LocalPath&, ProgressCounter&, const TaskContext&) override {
        return TransferResult::failed("not in this fake");
    }
    TransferResult upload_file(const LocalPath&, std::string_view, ProgressCounter&, const TaskContext&, UploadCreate) override {
        return TransferResult::failed("not in this fake");
    }
    std::map<std::string, std::vector<RemoteEntry>> folders;
    std::vector<std::string> calls;
};

// `root` is computed from `params`, so these must be filled in first. The protocol keeps its
// default, which shows as "sftp" in the tab root "REMOTE/sftp/example_22". Without a second
// argument the connection stays null, which stands for a closed one.
RemoteLocation remote_at(std::string root_path, std::unique_ptr<RemoteFileSystem> connection = nullptr) {
    RemoteLocation remote;
    remote.params.host = "example";
    remote.params.port = 22;
    remote.params.root_path = std::move(root_path);
    remote.root = remote_root_path(remote.params);
    remote.connection = std::move(connection);
    return remote;
}

TEST(TypedPaths, TextsThatMakeEachKindOfPath) {
    struct Case {
        const char* text;
        bool remote;   // RemotePath::from_text accepts it
        bool archive;  // ArchivePath::from_text accepts it
        bool local;    // LocalPath::from_text accepts it
    };
    // The empty text is a path only in an archive, where it names the top level. "a/../b" is a
    // path only on a server: an archive path takes no ".", ".." or empty part, and a local path
    // must be absolute.
    const Case cases[] = {
        // A server path may be relative to the folder the server logs the user into.
        {"/srv/data", true, false, true},  {"/", true, false, true},       {"", false, true, false},
        {"docs/a.txt", true, true, false}, {"a/../b", true, false, false}, {"a/./b", true, false, false},
        {"a//b", true, false, false},      {"a/", true, false, false},     {"..", true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemotePath::from_text(c.text).has_value(), c.remote) << c.text;
        EXPECT_EQ(ArchivePath::from_text(c.text).has_value(), c.archive) << c.text;
        EXPECT_EQ(LocalPath::from_text(c.text).has_value(), c.local) << c.text;
    }
    // The explicit lengths keep the NUL byte inside the view. Built from the bare literal, the
    // view would end at the NUL and the text would be a plain "/a", which is accepted.
    EXPECT_FALSE(RemotePath::from_text(std::string_view("/a\0b", 4)));
    EXPECT_FALSE(ArchivePath::from_text(std::string_view("a\0b", 3)));

    // Going up from "photos/2024" gives "photos" and then the top level, which is still a path but
    // has no parent.
    const ArchivePath inner = *ArchivePath::from_text("photos/2024");
    EXPECT_EQ(inner.name(), "2024");
    EXPECT_EQ(inner.parent()->str(), "photos");
    EXPECT_TRUE(inner.parent()->parent()->is_top());
    EXPECT_FALSE(ArchivePath().parent());
    EXPECT_EQ(ArchivePath().join("x").join("y").str(), "x/y");
    EXPECT_EQ(RemotePath::from_text("/srv")->join("a").str(), "/srv/a");
    EXPECT_EQ(RemotePath::from_text("/srv/a")->parent()->str(), "/srv");
    EXPECT_FALSE(RemotePath::from_text("/")->parent());
}

TEST(TypedPaths, TabPathsOfRemoteAndArchiveLocations) {
    const Location remote = remote_at("/srv/data/");
    const std::string root = std::get<RemoteLocation>(remote).root;
    EXPECT_EQ(root, "REMOTE/sftp/example_22");
    // Turns each outcome into a text, so a mismatch prints whether there was no path at all or one
    // of another kind.
    const auto server_path = [&](std::string_view tab_path) -> std::string {
        std::optional<LocationPath> path = location_path_in(remote, tab_path);
        if (!path) return "(none)";
        EXPECT_TRUE(remote_path_of(*path)) << tab_path;
        return remote_path_of(*path) ? remote_path_of(*path)->str() : "(not remote)";
    };
    // The root folder was given as "/srv/data/", yet no result has a doubled or trailing slash.
    EXPECT_EQ(server_path(root), "/srv/data");
    EXPECT_EQ(server_path(root + "/a/b"), "/srv/data/a/b");
    EXPECT_EQ(server_path(root + "/a/"), "/srv/data/a");
    // A root folder typed without a leading "/" is relative to the login folder.
    EXPECT_EQ(remote_path_of(*location_path_in(Location(remote_at("relative")), "REMOTE/sftp/example_22/a"))->str(), "relative/a");
    EXPECT_EQ(RemotePath::from_text("data/a")->parent()->str(), "data");
    EXPECT_FALSE(RemotePath::from_text("data")->parent());
    // An empty root folder becomes "/", since an empty text is no remote path.
    EXPECT_EQ(remote_path_in(remote_at(""), "REMOTE/sftp/example_22")->str(), "/");

    // The index has no entries, and "photos/2024" still maps below: the mapping works on the text
    // and does not ask whether the item exists.
    Location archive = ArchiveIndex{local("/data/pack.zip"), "ARCHIVE/3", {}};
    const auto inner = [&](std::string_view tab_path) -> std::string {
        std::optional<LocationPath> path = location_path_in(archive, tab_path);
        if (!path) return "(none)";
        return archive_path_of(*path) ? archive_path_of(*path)->str() : "(not archive)";
    };
    EXPECT_EQ(inner("ARCHIVE/3"), "");
    EXPECT_EQ(inner("ARCHIVE/3/photos/2024"), "photos/2024");
    EXPECT_EQ(inner("ARCHIVE/3/photos/../x"), "photos/x");  // ".." never climbs in the archive
    EXPECT_EQ(inner("ARCHIVE/4/x"), "");                    // another archive's path: the top level

    // Only a local folder's tab path makes a local path, and only an absolute one.
    EXPECT_EQ(local_path_of(*location_path_in(Location(LocalFolder{}), "/home/ann"))->str(), "/home/ann");
    EXPECT_FALSE(location_path_in(Location(LocalFolder{}), "REMOTE/sftp/example_22"));
    // Both locations must give some path here, or the dereference would be invalid. Even
    // "/srv/data", which reads like a local path, does not become one in a remote location.
    EXPECT_FALSE(local_path_of(*location_path_in(remote, "/srv/data")));
    EXPECT_FALSE(local_path_of(*location_path_in(archive, "ARCHIVE/3")));
}

TEST(RemoteConnectionFileSystem, ListsAndChangesThroughTheConnection) {
    ScopedLanguage english(true);
    auto table = std::make_unique<TableConnection>();
    // Four of the six names must be refused, because they name no single item inside the folder.
    // "docs" carries the size 9 to show that a folder is still reported with size 0.
    table->folders["/home/ann"] = {{"docs", 9, std::nullopt, true}, {".profile", 10, 5, false}, {"..", 0, {}, true},
                                   {"../../escape", 1, {}, false},  {"", 0, {}, false},         {"a/b", 1, {}, false}};
    // Taken before the move, which leaves `table` null. The location owns the connection from then
    // on, so the pointer is good only while `location` lives.
    TableConnection* connection = table.get();
    Location location = remote_at("/home/ann", std::move(table));
    std::unique_ptr<FileSystem> files = file_system_of(location);

    ListingRecorder sink;
    ASSERT_TRUE(files->list_dir(*location_path_in(location, "REMOTE/sftp/example_22"),
                                ListOptions{.skip_hidden = true, .task = TaskContext::outside_services()}, sink));
    EXPECT_EQ(sink.names(), (std::vector<std::string>{"docs", ".profile"}));  // dot names kept, unsafe names dropped
    EXPECT_EQ(sink.refused_names, (std::vector<std::string>{"..", "../../escape", "", "a/b"}));
    EXPECT_EQ(sink.items[0].type, ItemType::Folder);
    EXPECT_EQ(sink.items[0].size, 0u);
    // The listing ran with `skip_hidden` on, so ".profile" arrives only because a leading dot does
    // not mark a server's item as hidden.
    EXPECT_FALSE(sink.items[1].is_hidden);
    EXPECT_EQ(sink.items[1].modified, FileTime(5));
    ListingRecorder failed;
    EXPECT_EQ(
        files->list_dir(LocationPath(*RemotePath::from_text("/nope")), ListOptions{.task = TaskContext::outside_services()}, failed).error(),
        "No such folder");

    const LocationPath docs = *RemotePath::from_text("/home/ann/docs");
    const LocationPath other = *RemotePath::from_text("/home/ann/other");
    EXPECT_TRUE(files->make_dir(docs));
    EXPECT_TRUE(files->rename(docs, other));
    // One item: its folder's listing.
    const Result<ItemInfo> info = files->stat(docs);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->type, ItemType::Folder);
    // The fake's rename leaves its table alone, so "other" is still missing from the listing of
    // /home/ann.
    EXPECT_EQ(files->stat(other).error(), std::string(tr(remote_texts::item_not_found)));
    EXPECT_EQ(files->remove(docs).error(), "not in this fake");  // tried as a file, then as a folder
    // The last two listings come from the two `stat` calls. The refused removal leaves no entry,
    // because the fake does not record it.
    EXPECT_EQ(connection->calls, (std::vector<std::string>{"list /home/ann", "list /nope", "mkdir /home/ann/docs",
                                                           "rename /home/ann/docs /home/ann/other", "list /home/ann", "list /home/ann"}));
    // A local path is never sent to the server.
    EXPECT_EQ(files->make_dir(LocationPath(local("/home/ann/x"))).error(), fs_texts::wrong_kind_of_path.str());
    EXPECT_EQ(files->rename(docs, LocationPath(local("/tmp/x"))).error(), fs_texts::wrong_kind_of_path.str());
    // Still the six calls listed above, so both refusals came before the connection was asked.
    EXPECT_EQ(connection->calls.size(), 6u);
    // Reads and writes are the connection's transfers, their failures its own texts.
    const LocationPath notes = *RemotePath::from_text("/home/ann/notes.txt");
    EXPECT_EQ(files->open_read(notes).error(), "not in this fake");
    EXPECT_EQ(files->write_file(notes, "x").error(), "not in this fake");
    // The text is not the fake's own refusal: "docs" is already in the table, and the file system
    // itself reports that.
    EXPECT_EQ(files->create_file(docs).error(), "Already exists: /home/ann/docs");

    // A closed connection.
    Location closed = remote_at("/home/ann");
    // A file system is built even with a null connection; the failure shows only when an operation
    // is called, with one text for listing and another for creating a folder.
    std::unique_ptr<FileSystem> none = file_system_of(closed);
    EXPECT_EQ(none->list_dir(docs, ListOptions{.task = TaskContext::outside_services()}, failed).error(), "Not connected");
    EXPECT_EQ(none->make_dir(docs).error(), "Connection closed.");
}

}  // namespace
}  // namespace quennel::test
