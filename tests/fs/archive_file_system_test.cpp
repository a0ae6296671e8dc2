/*
 * Runs ArchiveFileSystem on an index written by hand, with no archive on disk, to check that
 * listing and stat are answered from the entries alone and that changes are refused. Listings go
 * through a ListingRecorder, which keeps the items in the order they arrive, so the tests can
 * compare order as well as names. Each test declares its index before the file system, so the
 * index outlives it. Error texts depend on the language in force, so a ScopedLanguage is set
 * before they are compared.
 */
#include <gtest/gtest.h>

#include "app/scoped_language.h"
#include "fs/archive_file_system.h"
#include "fs/fs_texts.h"
#include "listing_recorder.h"
#include "support/local_paths.h"

namespace quennel::test {
namespace {

ArchiveIndex hand_made_index() {
    ArchiveIndex index{local("/data/pack.zip"), "ARCHIVE/9", {}};
    // Each entry holds a name, a size, an optional time and whether it is a folder. "a" and "a/b"
    // have no entry and exist through deeper names alone, "photos/" is listed itself, and "z"
    // occurs both as folder and as file. The four names with a leading slash or a "." or ".." part
    // must not show up anywhere.
    index.entries = {{"a/b/c.txt", 3, 7, false},
                     {"a/d.txt", 4, std::nullopt, false},
                     {"photos/", 0, std::nullopt, true},
                     {"photos/2024/img.JPG", 10, 8, false},
                     {"top.md", 1, 2, false},
                     {"../evil", 1, {}, false},
                     {"/etc/passwd", 1, {}, false},
                     {"a/./e", 1, {}, false},
                     {"a/../up", 1, {}, false},
                     {"z/", 0, {}, true},
                     {"z", 5, {}, false}};
    return index;
}

std::vector<std::string> listing(ArchiveFileSystem& files, std::string_view folder) {
    ListingRecorder sink;
    // The path is dereferenced unchecked, so folder has to be text that from_text accepts; "" is
    // the root of the archive.
    const Status listed =
        files.list_dir(LocationPath(*ArchivePath::from_text(folder)), ListOptions{.task = TaskContext::outside_services()}, sink);
    EXPECT_TRUE(listed) << listed.error();
    return sink.names();
}

TEST(ArchiveFileSystem, ListsEntriesAndImpliedFoldersAndDropsUnsafeNames) {
    const ArchiveIndex index = hand_made_index();
    ArchiveFileSystem files(index);
    // Folders (implied by deeper entries or listed, once each, in byte order), then the files in
    // index order. "..", "/etc" and "." make no name of the listing.
    EXPECT_EQ(listing(files, ""), (std::vector<std::string>{"a", "photos", "z", "top.md", "z"}));
    // "a/./e" and "a/../up" also begin with "a/", yet they add neither a file nor an implied
    // folder here.
    EXPECT_EQ(listing(files, "a"), (std::vector<std::string>{"b", "d.txt"}));
    EXPECT_EQ(listing(files, "photos"), (std::vector<std::string>{"2024"}));
    EXPECT_EQ(listing(files, "photos/2024"), (std::vector<std::string>{"img.JPG"}));
    // A folder the index does not know lists as empty and without an error, whereas stat reports a
    // missing item.
    EXPECT_TRUE(listing(files, "nothing/here").empty());

    ListingRecorder top;
    ASSERT_TRUE(files.list_dir(LocationPath(ArchivePath()), ListOptions{.skip_hidden = true, .task = TaskContext::outside_services()}, top));
    const RecordedItem* folder = top.find("a");
    EXPECT_EQ(folder->type, ItemType::Folder);
    // "a" is implied by deeper names, so there is no entry to take a time from.
    EXPECT_FALSE(folder->modified);
    const RecordedItem* file = top.find("top.md");
    EXPECT_EQ(file->type, ItemType::File);
    EXPECT_EQ(file->size, 1u);
    EXPECT_EQ(file->modified, FileTime(2));
}

TEST(ArchiveFileSystem, StatsFromTheIndex) {
    const ArchiveIndex index = hand_made_index();
    ArchiveFileSystem files(index);
    const auto stat = [&](std::string_view path) { return files.stat(LocationPath(*ArchivePath::from_text(path))); };
    // The root has no entry of its own and still counts as a folder.
    EXPECT_EQ(stat("")->type, ItemType::Folder);
    EXPECT_EQ(stat("a")->type, ItemType::Folder);  // implied
    EXPECT_EQ(stat("photos")->type, ItemType::Folder);
    Result<ItemInfo> img = stat("photos/2024/img.JPG");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->type, ItemType::File);
    EXPECT_EQ(img->size, 10u);
    EXPECT_EQ(img->modified, FileTime(8));
    ScopedLanguage english(true);
    EXPECT_EQ(stat("a/missing").error(), "No such item in the archive.");
    // "phot" is the beginning of "photos/" but not a whole part of the path; a plain prefix
    // comparison would wrongly find a folder here.
    EXPECT_EQ(stat("phot").error(), "No such item in the archive.");
}

TEST(ArchiveFileSystem, IsReadOnly) {
    const ArchiveIndex index = hand_made_index();
    ArchiveFileSystem files(index);
    const LocationPath top_md = *ArchivePath::from_text("top.md");
    const LocationPath fresh = *ArchivePath::from_text("fresh");
    for (bool english : {true, false}) {
        ScopedLanguage language(english);
        // Read inside the language scope, so that the expected text and the errors are in the same
        // language on each pass.
        const std::string read_only = fs_texts::archive_read_only.str();
        EXPECT_EQ(files.write_file(top_md, "x").error(), read_only);
        EXPECT_EQ(files.create_file(fresh).error(), read_only);
        EXPECT_EQ(files.make_dir(fresh).error(), read_only);
        EXPECT_EQ(files.rename(top_md, fresh).error(), read_only);
        EXPECT_EQ(files.remove(top_md).error(), read_only);
        EXPECT_EQ(files.open_write(top_md, WriteOptions{.replace = true}).error(), read_only);
        std::vector<std::string> failures;
        // remove_tree returns false and hands its reason to the callback. Exactly one message is
        // expected for the whole tree, not one for each entry.
        EXPECT_FALSE(files.remove_tree(
            *ArchivePath::from_text(""), [&](const LocationPath&, std::string m) { failures.push_back(m); }, TaskContext::outside_services()));
        EXPECT_EQ(failures, std::vector<std::string>{read_only});
        // The archive file is read again for an entry's data: here it does not exist.
        EXPECT_FALSE(files.open_read(top_md).ok());
    }
    ScopedLanguage english(true);
    EXPECT_EQ(fs_texts::archive_read_only.str(), "Read-only browsing inside an archive: create/rename/delete is not supported.");
    // A local path is no path inside the archive.
    ListingRecorder sink;
    EXPECT_EQ(files.list_dir(LocationPath(local("/data")), ListOptions{.task = TaskContext::outside_services()}, sink).error(),
              fs_texts::wrong_kind_of_path.str());
    // The kind of path is checked before the read-only rule: a local path gets the wrong-kind
    // error although remove would be refused in any case.
    EXPECT_EQ(files.remove(LocationPath(local("/data/pack.zip"))).error(), fs_texts::wrong_kind_of_path.str());
    // None of the refused calls may have added or dropped an entry, so the count is compared with
    // that of a fresh index.
    EXPECT_EQ(index.entries.size(), hand_made_index().entries.size());
}

}  // namespace
}  // namespace quennel::test
