#include <gtest/gtest.h>

#include "app/scoped_language.h"
#include "fs/archive_file_system.h"
#include "fs/fs_texts.h"
#include "ops/name_actions.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

TEST(EntryNames, OnlyPlainNamesOfTheFolderAreAccepted) {
    ScopedLanguage english(true);
    for (const char* good : {"a", "a b.txt", ".hidden", "...", "caf\xC3\xA9", "x\\y"}) EXPECT_FALSE(entry_name_refusal(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "/etc", "../x", "x/"}) {
        const std::optional<std::string> refusal = entry_name_refusal(bad);
        ASSERT_TRUE(refusal) << bad;
        EXPECT_EQ(*refusal, std::string("Invalid name \u00AB ") + bad + " \u00BB: a name cannot be empty, contain \"/\" or be \".\" or \"..\".");
    }
    for (const std::string_view bad : {std::string_view("a\0b", 3), std::string_view("a\nb"), std::string_view("a\rb")}) {
        EXPECT_TRUE(entry_name_refusal(bad)) << bad;
    }
}

TEST(NameActions, CreationsAndRenamesNeverReplaceAndNeverLeaveTheFolder) {
    TempDir dir;
    const LocalPath folder = local((dir / "f").string());
    write_file(dir / "f/taken", "keep");
    fs::create_directory(dir / "f/sub");

    // New folder and new file: created once, then refused by the name they took.
    ASSERT_TRUE(create_folder_in(folder, "new"));
    EXPECT_TRUE(fs::is_directory(dir / "f/new"));
    EXPECT_FALSE(create_folder_in(folder, "new"));
    const Result<LocalPath> file = create_file_in(folder, "n.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->str(), folder.str() + "/n.txt");
    EXPECT_EQ(fs::file_size(file->str()), 0u);
    EXPECT_FALSE(create_file_in(folder, "taken"));
    EXPECT_EQ(read_file(dir / "f/taken"), "keep");
    // A link in the way is not followed.
    fs::create_symlink(dir / "elsewhere", dir / "f/link");
    EXPECT_FALSE(create_file_in(folder, "link"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));

    // Names that would reach outside the folder create nothing anywhere.
    for (const char* bad : {"../out", "/tmp/out", "..", "sub/inner"}) {
        EXPECT_FALSE(create_folder_in(folder, bad)) << bad;
        EXPECT_FALSE(create_file_in(folder, bad)) << bad;
        EXPECT_FALSE(rename_entry(folder.join("taken"), bad)) << bad;
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "f/sub/inner"));

    // Rename: onto a taken name fails and both stay; to a letter-case change or the same name works.
    write_file(dir / "f/a.txt", "a");
    const Result<LocalPath> onto = rename_entry(folder.join("a.txt"), "taken");
    ASSERT_FALSE(onto);
    EXPECT_NE(onto.error().find("os error"), std::string::npos);
    EXPECT_EQ(read_file(dir / "f/a.txt"), "a");
    EXPECT_EQ(read_file(dir / "f/taken"), "keep");
    ASSERT_TRUE(rename_entry(folder.join("a.txt"), "A.txt"));
    EXPECT_EQ(read_file(dir / "f/A.txt"), "a");
    const Result<LocalPath> same = rename_entry(folder.join("A.txt"), "A.txt");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->str(), folder.str() + "/A.txt");
    EXPECT_FALSE(rename_entry(folder.join("missing"), "other"));
}

TEST(NameActions, AnotherNameOfTheSameFileIsTaken) {
    TempDir dir;
    write_file(dir / "a.txt", "a");
    fs::create_hard_link(dir / "a.txt", dir / "b.txt");
    const Result<LocalPath> onto = rename_entry(local((dir / "a.txt").string()), "b.txt");
    ASSERT_FALSE(onto);
    EXPECT_NE(onto.error().find("os error 17"), std::string::npos) << onto.error();
    EXPECT_TRUE(fs::exists(dir / "a.txt"));
    EXPECT_EQ(fs::hard_link_count(dir / "b.txt"), 2u);
}

// The same actions through the file system of another location: an archive answers every change
// with its read-only text, with the name checked first and the entry's own path kept in its kind.
TEST(NameActions, AnotherLocationsFileSystemAnswersForItself) {
    ScopedLanguage english(true);
    ArchiveIndex index{local("/data/pack.zip"), "ARCHIVE/1", {}};
    index.entries = {{"a/b.txt", 3, {}, false}};
    ArchiveFileSystem files(index);
    const LocationPath folder(*ArchivePath::from_text("a"));
    const LocationPath entry(*ArchivePath::from_text("a/b.txt"));
    const std::string read_only = fs_texts::archive_read_only.str();
    struct Case {
        const char* what;
        Result<LocationPath> outcome;
        std::string error;
    };
    const Case cases[] = {
        {"folder", create_folder_in(files, folder, "new"), read_only},
        {"file", create_file_in(files, folder, "new.txt"), read_only},
        {"rename", rename_entry(files, entry, "c.txt"), read_only},
        {"bad name", create_folder_in(files, folder, "../up"), *entry_name_refusal("../up")},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.outcome) << c.what;
        EXPECT_EQ(c.outcome.error(), c.error) << c.what;
    }
    // Renaming to its own name changes nothing and gives the entry's path, in the archive.
    const Result<LocationPath> same = rename_entry(files, entry, "b.txt");
    ASSERT_TRUE(same);
    ASSERT_NE(archive_path_of(*same), nullptr);
    EXPECT_EQ(archive_path_of(*same)->str(), "a/b.txt");
}

// The field's text stands for the name with its own bytes where the user left it as shown.
TEST(NameActions, AFieldKeepsTheBytesOfTheNameItShows) {
    struct Case {
        std::string name;
        std::string field;
        std::string expected;
    };
    const std::string odd = "caf\xE9.txt";  // a byte that is not UTF-8, shown as U+FFFD
    const std::string shown = "caf\uFFFD.txt";
    const Case cases[] = {
        {odd, shown, odd},                           // unchanged
        {odd, "caf\uFFFD.md", "caf\xE9.md"},         // the extension changed
        {odd, "new.txt", "new.txt"},                 // the odd part replaced
        {odd, "the " + shown, "the " + odd},         // a word put before
        {"\xFF\xFE", "\uFFFD-\uFFFD", "\xFF-\xFE"},  // two odd bytes, kept around the change
        {"\xFF\xFE", "\uFFFD", "\xFF"},              // one of them removed
        {"plain.txt", "other.txt", "other.txt"},     // UTF-8 names are the field's text
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(name_from_field(c.name, c.field), c.expected) << c.field;
}

}  // namespace
}  // namespace quennel::test
