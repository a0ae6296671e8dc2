/*
 * These tests check how the program picks its config, home, user and private temporary folders
 * from environment variables and the state of the disk. Each test first points the variables at a
 * fresh temporary folder through scoped overrides, then calls the functions and compares paths, so
 * the overrides must be in place before the calls. The private folder tests share a fixture that
 * sets up the same starting environment for each of them. Several tests also look at the disk
 * afterwards, because creating a folder, or refusing to, is part of the expected behaviour.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/folders.h"
#include "support/temp_dir.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

TEST(Folders, ConfigFolderFollowsXdgConfigHome) {
    TempDir dir;
    ScopedEnv home("HOME", dir.str().c_str());
    {
        ScopedEnv config("XDG_CONFIG_HOME", (dir / "xdg").string().c_str());
        EXPECT_EQ(app_project_dirs(), (dir / "xdg").string() + "/Quennel/Quennel/config");
        EXPECT_FALSE(fs::exists(dir / "xdg"));  // no side effect
        // Asking for a file path creates the config folder, while asking for the folder alone does
        // not, so the check that nothing exists must stay ahead of these calls.
        EXPECT_EQ(config_file_path(), (dir / "xdg").string() + "/Quennel/Quennel/config/config.json");
        EXPECT_EQ(known_hosts_path(), (dir / "xdg").string() + "/Quennel/Quennel/config/known_hosts");
        EXPECT_TRUE(fs::is_directory(dir / "xdg" / "Quennel" / "Quennel" / "config"));
    }
    // Unset, empty and relative values all count as no setting. The cast gives the braced list a
    // single element type, which a bare nullptr beside string literals would not.
    for (const char* unset_or_relative : {static_cast<const char*>(nullptr), "", "relative/xdg"}) {
        ScopedEnv config("XDG_CONFIG_HOME", unset_or_relative);
        EXPECT_EQ(app_project_dirs(), dir.str() + "/.config/Quennel/Quennel/config");
    }
    EXPECT_EQ(home_dir_or_dot(), dir.str());
}

TEST(Folders, UnknownConfigBaseFallsBackToRelativeNames) {
    TempDir dir;
    ScopedEnv home("HOME", "relative/home");
    ScopedEnv config("XDG_CONFIG_HOME", "relative/xdg");
    const fs::path previous = fs::current_path();
    // The fallback names are relative, so working inside an empty folder exposes any stray file.
    // The checks that follow are non-fatal, so a failed one still reaches the line that restores
    // the previous folder.
    fs::current_path(dir.path());
    EXPECT_FALSE(app_project_dirs());
    EXPECT_EQ(config_file_path(), "quennel_config.json");
    EXPECT_EQ(known_hosts_path(), "quennel_known_hosts");
    EXPECT_TRUE(fs::is_empty(dir.path()));  // nothing created
    // A relative HOME is refused as a base for the config folder, yet returned here unchanged.
    EXPECT_EQ(home_dir_or_dot(), "relative/home");
    fs::current_path(previous);
}

TEST(Folders, WithoutHomeThePasswdEntryIsUsed) {
    TempDir dir;
    ScopedEnv home("HOME", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", dir.str().c_str());
    const passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(home_dir_or_dot(), entry->pw_dir);
    EXPECT_EQ(app_project_dirs(), dir.str() + "/Quennel/Quennel/config");
}

TEST(Folders, UserFoldersComeFromUserDirsFile) {
    TempDir dir;
    ScopedEnv home("HOME", dir.str().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").string().c_str());
    EXPECT_FALSE(user_folder(UserFolder::Desktop));  // no user-dirs.dirs

    // "Missing" is deliberately not created. "Videos" is, so its lookup can only fail because of
    // how its lines are read.
    for (const char* name : {"Bureau", "My \"Docs\"", "abs", "T1", "T2", "Videos"}) fs::create_directories(dir / name);
    write_file(dir / "cfg" / "user-dirs.dirs",
               "# written by xdg-user-dirs-update\n"
               "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
               "  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Docs\\\"/\"\n"
               "XDG_DOWNLOAD_DIR=\"" +
                   (dir / "abs").string() +
                   "\"\n"
                   "XDG_MUSIC_DIR=\"$HOME/Missing\"\n"
                   "XDG_PICTURES_DIR=\"$HOME/\"\n"
                   "XDG_PUBLICSHARE_DIR=\"abs\"\n"
                   "XDG_TEMPLATES_DIR=\"$HOME/T1\"\n"
                   "XDG_TEMPLATES_DIR=\"$HOME/T2\"\n"
                   "XDG_VIDEOS_DIR=\"$HOMEVideos\"\n"
                   "#XDG_VIDEOS_DIR=\"$HOME/Videos\"\n");

    EXPECT_EQ(user_folder(UserFolder::Desktop), (dir / "Bureau").string());
    // Leading spaces, spaces around the equals sign, escaped quotes and the trailing slash are all
    // resolved.
    EXPECT_EQ(user_folder(UserFolder::Documents), (dir / "My \"Docs\"").string());
    EXPECT_EQ(user_folder(UserFolder::Downloads), (dir / "abs").string());
    EXPECT_FALSE(user_folder(UserFolder::Music));                          // missing folder
    EXPECT_FALSE(user_folder(UserFolder::Pictures));                       // set to the home folder: disabled
    EXPECT_FALSE(user_folder(UserFolder::Public));                         // neither $HOME-relative nor absolute
    EXPECT_EQ(user_folder(UserFolder::Templates), (dir / "T2").string());  // the last line wins
    // "$HOMEVideos" has no slash after the variable, and the correct line is commented out.
    EXPECT_FALSE(user_folder(UserFolder::Videos));
}

class PrivateTempDir : public ::testing::Test {
protected:
    std::string expected() const { return (dir_ / ("quennel-" + std::to_string(geteuid()))).string(); }

    // Must be declared before tmpdir_, whose initializer reads it.
    TempDir dir_;
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", nullptr};
    ScopedEnv tmpdir_{"TMPDIR", dir_.str().c_str()};
};

TEST_F(PrivateTempDir, CreatedClosedToOthers) {
    const auto made = private_temp_dir();
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, expected());
    // lstat does not follow links, so a link to a folder would fail the next check.
    struct stat st {};
    ASSERT_EQ(lstat(made->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());

    const auto again = private_temp_dir();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *made);
}

TEST_F(PrivateTempDir, PrefersAUsableRuntimeFolder) {
    fs::create_directory(dir_ / "run");
    // The mode is set explicitly because the one given at creation depends on the umask.
    chmod((dir_ / "run").c_str(), 0700);
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", (dir_ / "run").c_str());
        EXPECT_EQ(private_temp_dir().value(), (dir_ / "run" / "quennel").string());
    }
    chmod((dir_ / "run").c_str(), 0755);  // not a proper runtime folder
    ScopedEnv runtime("XDG_RUNTIME_DIR", (dir_ / "run").c_str());
    EXPECT_EQ(private_temp_dir().value(), expected());
}

TEST_F(PrivateTempDir, RefusesUnsafeExistingFolders) {
    fs::create_directory(dir_ / "elsewhere");
    // The link's destination has the right owner and mode, leaving the link itself as the only
    // ground for refusal.
    chmod((dir_ / "elsewhere").c_str(), 0700);

    // A link, even to a good folder.
    fs::create_directory_symlink(dir_ / "elsewhere", expected());
    EXPECT_FALSE(private_temp_dir());
    fs::remove(expected());

    // A plain file.
    write_file(expected(), "x");
    EXPECT_FALSE(private_temp_dir());
    fs::remove(expected());

    // A folder open to the group or to others is refused, not repaired.
    for (const mode_t mode : {0750, 0705, 0777}) {
        fs::create_directory(expected());
        // 0750 opens the folder to the group alone and 0705 to others alone, so each is tested
        // separately.
        chmod(expected().c_str(), mode);
        EXPECT_FALSE(private_temp_dir()) << std::oct << mode;
        struct stat st {};
        lstat(expected().c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, mode);
        fs::remove(expected());
    }

    if (geteuid() == 0) {  // only root can give a folder to another user
        fs::create_directory(expected());
        // With a private mode, only the owner can cause the refusal, which the error text must
        // confirm.
        chmod(expected().c_str(), 0700);
        ASSERT_EQ(chown(expected().c_str(), 65534, 65534), 0);
        const auto refused = private_temp_dir();
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("another user"), std::string::npos);
    }
}

}  // namespace
}  // namespace quennel
