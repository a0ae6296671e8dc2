/*
 * Creates real folders with awkward contents and checks how they are turned into entries, error
 * texts and an order. Some tests call list_local_folder directly, which returns an unsorted result
 * without a ".." row, or an error text. Others load a tab and complete it with
 * test::finish_listing, which adds the parent row, the sorting and the shown texts. A recurring
 * rule is that an entry has two forms of its name: a printable one to show, and the exact bytes
 * used to reach the file. The last test uses the direct result as the reference for the tab's
 * background load.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/unicode_text.h"
#include "pane/entry_order.h"
#include "pane/listing.h"
#include "pane/navigation.h"
#include "pane_fixture.h"
#include "support/listing_wait.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;
using test::lp;
using test::names_of;

// The pointer leads into the vector and is valid only while that vector is alive and unchanged. A
// missing name gives nullptr, and several callers below dereference the result at once because the
// test has just created the file.
const FileEntry* find(const std::vector<FileEntry>& entries, std::string_view name) {
    for (const FileEntry& e : entries) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

TEST(LocalListing, FillsEntriesFromTheFolder) {
    test::TempDir dir;
    test::write_file(dir / "Archive.TAR.GZ", "12345");
    test::write_file(dir / "report.", "");
    test::write_file(dir / ".gitignore", "x");
    test::write_file(dir / "ÉTÉ.TXT", "");
    fs::create_directory(dir / "photos.2024");
    fs::create_directory(dir / "target");
    fs::create_directory_symlink(dir / "target", dir / "link.to.folder");
    fs::create_symlink(dir / "missing", dir / "dangling");
    // The first element is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time. The 500 nanoseconds show whether the part below a second survives the
    // listing.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "Archive.TAR.GZ").c_str(), times, 0), 0);

    auto listed = list_local_folder(lp(dir.str()), true, TaskContext::outside_services());
    ASSERT_TRUE(listed.ok()) << listed.error();
    const auto& entries = *listed;
    // Four files, two folders and two links. The parent row is not part of this result; it would
    // make nine.
    EXPECT_EQ(entries.size(), 8u);

    const FileEntry* archive = find(entries, "Archive.TAR.GZ");
    ASSERT_NE(archive, nullptr);
    // Only the part after the last dot counts, in lower case: "Archive.TAR.GZ" gives "gz" and not
    // "tar.gz".
    EXPECT_EQ(archive->extension(), "gz");
    EXPECT_EQ(archive->size, 5u);
    EXPECT_EQ(archive->modified, file_time_from_unix(1700000000, 500));
    EXPECT_EQ(archive->path(), dir.str() + "/Archive.TAR.GZ");
    EXPECT_FALSE(archive->is_hidden);

    // Nothing follows the final dot, so the extension is empty.
    EXPECT_EQ(find(entries, "report.")->extension(), "");
    EXPECT_EQ(find(entries, "ÉTÉ.TXT")->extension(), "txt");

    const FileEntry* gitignore = find(entries, ".gitignore");
    EXPECT_TRUE(gitignore->is_hidden);
    // The dot that makes a name hidden does not start an extension; otherwise this would be
    // "gitignore".
    EXPECT_EQ(gitignore->extension(), "");

    const FileEntry* photos = find(entries, "photos.2024");
    EXPECT_TRUE(photos->is_dir);
    // Folders have no extension even with a dot in their name, and their size is given as 0
    // whatever the file system reports for the directory.
    EXPECT_EQ(photos->extension(), "");
    EXPECT_EQ(photos->size, 0u);

    // A link to a folder is a file-like entry with the extension of its name.
    const FileEntry* link = find(entries, "link.to.folder");
    EXPECT_TRUE(link->is_link);
    EXPECT_FALSE(link->is_dir);
    EXPECT_EQ(link->extension(), "folder");
    EXPECT_TRUE(find(entries, "dangling")->is_link);
    // This includes the dangling link. Its target does not exist, so its time cannot be taken from
    // there.
    for (const FileEntry& e : entries) EXPECT_TRUE(e.modified.has_value()) << e.name;

    auto without_hidden = list_local_folder(lp(dir.str()), false, TaskContext::outside_services());
    ASSERT_TRUE(without_hidden.ok());
    EXPECT_EQ(find(*without_hidden, ".gitignore"), nullptr);
    EXPECT_EQ(without_hidden->size(), 7u);
}

TEST(LocalListing, ErrorsStateTheirCauseInBothLanguages) {
    test::TempDir dir;
    test::write_file(dir / "file", "x");
    struct Case {
        std::string path;
        const char* english;
        const char* french;
    };
    // The numbers in brackets are the system's error codes, ENOENT 2 and ENOTDIR 20. They stay the
    // same in both languages, while the words before them change.
    const Case cases[] = {
        {dir.str() + "/missing", "No such file or folder (os error 2)", "Fichier ou dossier introuvable (os error 2)"},
        {dir.str() + "/file", "Not a folder (os error 20)", "N'est pas un dossier (os error 20)"},
    };
    for (const Case& c : cases) {
        {
            // The inner block ends the English guard before the French one is created, so the two
            // settings never overlap.
            test::ScopedLanguage en(true);
            auto r = list_local_folder(lp(c.path), false, TaskContext::outside_services());
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.english);
        }
        test::ScopedLanguage fr(false);
        EXPECT_EQ(list_local_folder(lp(c.path), false, TaskContext::outside_services()).error(), c.french);
    }
}

TEST(LocalListing, UnreadableFolderSaysPermissionDenied) {
    // Root reads every folder, so the listing runs in a child process that has become an ordinary
    // user; the error text comes back through a pipe.
    test::TempDir dir;
    // The ordinary user must be able to pass through the outer folder. If that were closed to
    // them, the denial could come from it and the test would pass without ever testing "locked".
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    // A user other than root may still hold rights that bypass the mode bits. The refusal cannot
    // be produced then, so the test is skipped.
    if (geteuid() != 0 && access(locked.c_str(), R_OK) == 0) GTEST_SKIP() << "this user can read a mode-0 folder";
    const std::string text = test::run_as_ordinary_user([&] {
        // The language is set inside the callback because that is what runs in the child; the
        // parent process keeps its own setting.
        set_ui_language_flag(1);
        auto r = list_local_folder(*LocalPath::from_text(locked.string()), false, TaskContext::outside_services());
        // A listing that succeeds returns a word instead of asking for an error that is not there,
        // so the comparison below fails with a readable text.
        return r.ok() ? std::string("listed") : r.error();
    });
    EXPECT_EQ(text, "Permission denied (os error 13)");
}

TEST(LocalListing, NonUtf8NamesKeepTheirBytesInPaths) {
    test::TempDir dir;
    const std::string folder = dir.str() + "/caf\xe9";  // Latin-1 name of the folder itself
    fs::create_directory(folder);
    // The bytes FF and FE never occur in valid UTF-8. Each is shown as one U+FFFD, so the name has
    // two of them before ".TXT".
    test::write_file(folder + "/\xff\xfe.TXT", "abc");
    test::write_file(folder + "/plain", "");

    Tab tab = new_tab(folder, false);
    test::finish_listing(tab);
    ASSERT_FALSE(tab.error_text) << *tab.error_text;
    EXPECT_EQ(tab.path_text, dir.str() + "/caf\xEF\xBF\xBD");  // shown with U+FFFD
    ASSERT_EQ(tab.entries.size(), 3u);                         // "..", then the two files
    // The test does not depend on whether the odd name sorts before or after "plain"; it takes
    // whichever of the two rows is not "plain".
    const FileEntry& odd = tab.entries[2].name == "plain" ? tab.entries[1] : tab.entries[2];
    EXPECT_EQ(odd.name, "\xEF\xBF\xBD\xEF\xBF\xBD.TXT");
    EXPECT_TRUE(is_valid_utf8(odd.name));
    EXPECT_EQ(odd.extension(), "txt");
    EXPECT_EQ(odd.path(), folder + "/\xff\xfe.TXT");
    EXPECT_EQ(odd.size, 3u);
    // Only the original bytes lead to the file. A path built from the shown name would point to
    // something that does not exist.
    EXPECT_TRUE(fs::exists(odd.path()));

    // Enter in the unedited path bar opens the folder itself, not the text it shows.
    EXPECT_FALSE(submit_path_text(tab, false));
    EXPECT_EQ(tab.path, folder);
    EXPECT_TRUE(tab.back_history.empty());  // the same folder: reloaded
    EXPECT_EQ(tab_title(tab), "caf\xEF\xBF\xBD");
}

TEST(LocalListing, ControlCharactersInNamesAreShownAsPicturesOnOneLine) {
    test::TempDir dir;
    test::write_file(dir / "two\nlines.txt", "x");
    test::write_file(dir / "tab\there", "");
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    ASSERT_EQ(tab.entries.size(), 3u);
    const FileEntry& tabbed = tab.entries[1];
    const FileEntry& lined = tab.entries[2];
    // The shown sign is U+2400 plus the control code: tab is 09 and becomes U+2409, line feed is
    // 0A and becomes U+240A.
    EXPECT_EQ(tabbed.name, "tab\xE2\x90\x89here");      // U+2409
    EXPECT_EQ(lined.name, "two\xE2\x90\x8Alines.txt");  // U+240A
    EXPECT_EQ(lined.extension(), "txt");
    // The path keeps the real line feed, since the picture sign is for display only.
    EXPECT_EQ(lined.path(), dir.str() + "/two\nlines.txt");
    EXPECT_TRUE(fs::exists(lined.path()));
}

// A folder large enough to be ordered and made into entries by several threads on the background
// path: for every column and direction, the tab's entries are the item-by-item listing sorted on
// one thread, entry for entry (ties in the folder's order; names shown otherwise than their bytes
// keep their bytes; links, folders, hidden items, sizes and times in place).
TEST(LocalListing, ALargeFolderComesInTheOrderOfItsListingSortedOnOneThread) {
    test::TempDir dir;
    // The seed is fixed, so a failure can be repeated with the same build.
    std::mt19937 rng(5);
    // The stems differ by case, trailing space, leading zeros, accents and digit count, so that
    // many names are close to equal for the sort. The 14 and 5 in the loop are the lengths of
    // these two arrays and must change with them.
    const char* stems[] = {"a",  "A",   "a ", "img",        "IMG ",   "x0", "x00", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89",
                           "z9", "z10", ".h", "two\nlines", "caf\xE9"};
    const char* exts[] = {"", ".txt", ".TXT", ".tar.gz", ".md"};
    for (int i = 0; i < 22000; ++i) {
        // There are 14 × 3000 × 5 = 210,000 possible names, so some of the 22,000 draws hit a file
        // that already exists and the folder ends up with fewer files than draws.
        const fs::path path = dir / (std::string(stems[rng() % 14]) + std::to_string(rng() % 3000) + exts[rng() % 5]);
        // Sizes run from 0 to 8 bytes and times cover 40 seconds, so thousands of files tie in
        // those columns and the order among equals is really tested.
        test::write_file(path, std::string(rng() % 9, 'x'));
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(1700000000 + rng() % 40), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    // Multiples of 3 are created upwards and the others downwards: 0, 29, 28, 3, 26 and so on.
    // That gives 30 different names, created out of numeric order.
    for (int i = 0; i < 30; ++i) fs::create_directory(dir / ("Folder " + std::to_string(i % 3 == 0 ? i : 30 - i)));
    fs::create_directory_symlink(dir / "Folder 3", dir / "link to folder");
    fs::create_symlink(dir / "missing", dir / "a dangling link");

    TaskService tasks;
    struct Case {
        bool show_hidden;
        SortColumn column;
        SortOrder order;
    };
    // One case with hidden items, then four columns in two directions without them: nine in all.
    std::vector<Case> cases{{true, SortColumn::Name, SortOrder::Asc}};
    for (SortColumn column : {SortColumn::Name, SortColumn::Extension, SortColumn::Size, SortColumn::Modified}) {
        for (SortOrder order : {SortOrder::Asc, SortOrder::Desc}) cases.push_back({false, column, order});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.show_hidden) + "/" + std::to_string(static_cast<int>(c.column)) + "/" +
                     std::to_string(static_cast<int>(c.order)));
        Tab tab = new_tab(dir.str(), c.show_hidden);
        // Set before the load is completed, because the test is about the order that loading
        // itself produces, not a later sort.
        tab.sort_column = c.column;
        tab.sort_order = c.order;
        test::finish_listing(tab, tasks);
        // The folder is read a second time. Nothing changes it in between, so both readings can be
        // expected to give equal items in the same order.
        ListingResult listed = list_local_folder(lp(dir.str()), c.show_hidden, TaskContext::outside_services());
        ASSERT_TRUE(listed.ok()) << listed.error();
        std::vector<FileEntry> reference = std::move(*listed);
        SortOptions options;
        options.column = c.column;
        options.order = c.order;
        sort_listing(reference, make_parent_entry(dir.path().parent_path().string()), options);
        // Guards the test data: repeated draws and hidden ".h" names lower the count, and with too
        // few rows left the comparison would no longer cover a large folder.
        ASSERT_GT(reference.size(), 16384u);
        ASSERT_EQ(tab.entries.size(), reference.size());
        for (std::size_t i = 0; i < reference.size(); ++i) {
            const FileEntry& a = tab.entries[i];
            const FileEntry& b = reference[i];
            // ASSERT stops at the first difference. After one shifted row nearly every later row
            // would differ too and flood the output.
            ASSERT_EQ(a.path(), b.path()) << i;
            ASSERT_EQ(a.name, b.name) << i;
            ASSERT_EQ(a.file_name(), b.file_name()) << i;
            ASSERT_EQ(std::tie(a.size, a.modified), std::tie(b.size, b.modified)) << a.name;
            // The outer brackets are needed because the macro would otherwise split its arguments
            // at the commas inside the braces.
            ASSERT_EQ((std::array<bool, 5>{a.is_dir, a.is_link, a.link_to_folder, a.is_hidden, a.is_parent}),
                      (std::array<bool, 5>{b.is_dir, b.is_link, b.link_to_folder, b.is_hidden, b.is_parent}))
                << a.name;
        }
    }
}

}  // namespace
}  // namespace quennel
