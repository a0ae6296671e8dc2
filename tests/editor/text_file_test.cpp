// The editor's files on disk: reading for editing (the size limit, files that are not regular),
// the safe replacement of a file's content (permissions, owner, links, a full or read-only disk),
// the write protection and the private folder of working copies.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "app/scoped_language.h"
#include "editor/text_file.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A small tmpfs mounted on a folder of its own for the test; unmounted afterwards. Needs the right
// to mount (root): ok() says whether it could be made.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const fs::path& where, const char* options = "size=64k") : where_(where) {
        fs::create_directories(where_);
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }
    bool remount_read_only() { return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    fs::path where_;
    bool mounted_ = false;
};

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(EditorTextFile, AFileAtTheSizeLimitIsReadAndOneByteMoreIsTooLargeUnread) {
    TempDir dir;
    write_file(dir / "limit.txt", std::string(editing_limit, 'a'));
    write_file(dir / "over.txt", std::string(editing_limit + 1, 'a'));
    const EditorLoadResult at = read_text_file_for_editing(local((dir / "limit.txt").string()));
    const auto* loaded = std::get_if<EditorLoadResult::Loaded>(&at.value);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->document.text.size(), editing_limit);
    EXPECT_EQ(loaded->stamp.size, editing_limit);
    EXPECT_TRUE(loaded->stamp.modified);
    const EditorLoadResult over = read_text_file_for_editing(local((dir / "over.txt").string()));
    const auto* too_large = std::get_if<EditorLoadResult::TooLarge>(&over.value);
    ASSERT_NE(too_large, nullptr);
    EXPECT_EQ(too_large->size, editing_limit + 1);
    write_file(dir / "nul.bin", std::string("ab\0cd", 5));
    EXPECT_TRUE(std::holds_alternative<EditorLoadResult::NotText>(read_text_file_for_editing(local((dir / "nul.bin").string())).value));
}

TEST(EditorTextFile, WhatIsNotARegularFileIsRefusedAtOnceWithTheSystemsError) {
    ScopedLanguage english(true);
    TempDir dir;
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    // No writer ever opens the FIFO: a read that opened it would wait for ever.
    auto reading = std::async(std::launch::async, [&] { return read_text_file_for_editing(local(fifo.string())); });
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(std::holds_alternative<EditorLoadResult::IoError>(reading.get().value));
    EXPECT_TRUE(std::holds_alternative<EditorLoadResult::IoError>(read_text_file_for_editing(local((dir / "folder").string())).value));
    const EditorLoadResult missing = read_text_file_for_editing(local((dir / "missing.txt").string()));
    const auto* error = std::get_if<EditorLoadResult::IoError>(&missing.value);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->message.find("(os error 2)"), std::string::npos) << error->message;
}

TEST(EditorTextFile, ASaveReplacesTheContentKeepsPermissionsAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path file = dir / "notes.txt";
    write_file(file, "old content that is longer than the new one\n");
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(write_file_atomically(local(file.string()), "new\n").ok());
    EXPECT_EQ(read_file(file), "new\n");
    EXPECT_EQ(mode_of(file), 0640u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"notes.txt"});

    // A new file takes the permissions any new file of the process would get.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(write_file_atomically(local((dir / "new.txt").string()), "x").ok());
    EXPECT_EQ(mode_of(dir / "new.txt"), 0666u & ~mask);
}

TEST(EditorTextFile, ASaveThroughALinkWritesTheTargetAndKeepsTheLink) {
    TempDir dir;
    fs::create_directories(dir / "real");
    write_file(dir / "real/target.txt", "before");
    fs::create_symlink("real/target.txt", dir / "link.txt");
    ASSERT_TRUE(write_file_atomically(local((dir / "link.txt").string()), "after").ok());
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(fs::read_symlink(dir / "link.txt"), "real/target.txt");
    EXPECT_EQ(read_file(dir / "real/target.txt"), "after");
    // The temporary file was made beside the target, and is gone.
    EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"target.txt"});

    // A link whose target does not exist yet: the target is created, the link kept.
    fs::create_symlink("real/later.txt", dir / "dangling");
    ASSERT_TRUE(write_file_atomically(local((dir / "dangling").string()), "made").ok());
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(read_file(dir / "real/later.txt"), "made");
}

TEST(EditorTextFile, OnlyRegularFilesAreReplaced) {
    TempDir dir;
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(write_file_atomically(local((dir / "folder").string()), "x").ok());
    EXPECT_FALSE(write_file_atomically(local((dir / "pipe").string()), "x").ok());
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "pipe"}));
}

TEST(EditorTextFile, AFullDiskLeavesTheOriginalIntactAndNoTemporaryFile) {
    TempDir dir;
    SmallTmpfs disk(dir / "disk");
    if (!disk.ok()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path file = dir / "disk/doc.txt";
    write_file(file, "the original\n");
    // Fill what is left of the 64 KiB.
    {
        std::ofstream filler(dir / "disk/filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), block.size());
    }
    const Status saved = write_file_atomically(local(file.string()), std::string(32 * 1024, 'n'));
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().find("(os error 28)"), std::string::npos) << saved.error();
    EXPECT_EQ(read_file(file), "the original\n");
    EXPECT_EQ(names_in(dir / "disk"), (std::vector<std::string>{"doc.txt", "filler"}));

    // A folder where no file can be created: the system's error, the file unchanged.
    fs::remove(dir / "disk/filler");
    ASSERT_TRUE(disk.remount_read_only());
    const Status read_only = write_file_atomically(local(file.string()), "x");
    ASSERT_FALSE(read_only.ok());
    EXPECT_NE(read_only.error().find("(os error 30)"), std::string::npos) << read_only.error();
    EXPECT_EQ(read_file(file), "the original\n");
}

TEST(EditorTextFile, TheOwnerAndGroupAreKeptWhereTheSystemAllows) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    TempDir dir;
    const fs::path file = dir / "owned.txt";
    write_file(file, "x");
    ASSERT_EQ(::chown(file.c_str(), 1234, 4321), 0);
    ::chmod(file.c_str(), 0664);
    ASSERT_TRUE(write_file_atomically(local(file.string()), "y").ok());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

TEST(EditorTextFile, TemporaryNamesAreHiddenBesideTheFileAndFitAFolderEntry) {
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(temporary_name_prefix("notes.txt"), ".notes.txt.quennel-tmp-" + pid + "-");
    {
        ScopedLanguage english(true);
        EXPECT_EQ(temporary_name_prefix("bad\xFFname"), ".file.quennel-tmp-" + pid + "-");
    }
    {
        ScopedLanguage french(false);
        EXPECT_EQ(temporary_name_prefix("bad\xFFname"), ".fichier.quennel-tmp-" + pid + "-");
    }
    std::string long_name;
    while (long_name.size() < 250) long_name += "\xC3\xA9";  // é, two bytes each
    const std::string prefix = temporary_name_prefix(long_name);
    EXPECT_LE(prefix.size() + 12, 255u);
    EXPECT_TRUE(prefix.find("\xC3.") == std::string::npos) << "a character is never cut";

    // A file whose name is that long is still saved.
    TempDir dir;
    const std::string name(255, 'n');
    write_file(dir / name, "a");
    EXPECT_TRUE(write_file_atomically(local((dir / name).string()), "b").ok());
    EXPECT_EQ(read_file(dir / name), "b");
}

TEST(EditorTextFile, WriteProtectionIsTheMissingWritePermissionAndItsOwnerCanGiveItBack) {
    TempDir dir;
    const fs::path file = dir / "locked.txt";
    write_file(file, "x");
    ::chmod(file.c_str(), 0444);
    EXPECT_TRUE(is_write_protected(local(file.string())));
    ASSERT_TRUE(remove_write_protection(local(file.string())).ok());
    EXPECT_EQ(mode_of(file), 0644u);
    EXPECT_FALSE(is_write_protected(local(file.string())));
    EXPECT_FALSE(remove_write_protection(local((dir / "missing").string())).ok());
}

TEST(EditorTextFile, TheWorkingCopiesFolderIsPrivateAndChecked) {
    TempDir dir;
    const LocalPath root = local(dir.str());
    Result<LocalPath> folder = working_copy_folder(root);
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(folder->str(), (dir / "quennel_edit").string());
    EXPECT_EQ(mode_of(dir / "quennel_edit"), 0700u);
    // A folder left open to others is closed again.
    ::chmod((dir / "quennel_edit").c_str(), 0777);
    ASSERT_TRUE(working_copy_folder(root).ok());
    EXPECT_EQ(mode_of(dir / "quennel_edit"), 0700u);
    EXPECT_EQ(working_copy_path(*folder, "a.txt").str(), (dir / "quennel_edit/a.txt").string());
    {
        // A name that is not one plain name never leaves the folder.
        ScopedLanguage english(true);
        EXPECT_EQ(working_copy_path(*folder, "../escape").str(), (dir / "quennel_edit/file").string());
        EXPECT_EQ(working_copy_path(*folder, "").str(), (dir / "quennel_edit/file").string());
    }

    // Something else in its place is never used: a link planted there, or a file.
    TempDir other;
    fs::create_directories(other / "elsewhere");
    fs::create_directory_symlink(other / "elsewhere", other / "quennel_edit");
    EXPECT_FALSE(working_copy_folder(local(other.str())).ok());
    TempDir third;
    write_file(third / "quennel_edit", "not a folder");
    EXPECT_FALSE(working_copy_folder(local(third.str())).ok());
}

}  // namespace
}  // namespace quennel::test
