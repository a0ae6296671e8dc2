#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/sanitizers.h"
#include "settings/config_file.h"
#include "settings/full_record.h"
#include "settings/isolated_home.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class ConfigFile : public test::IsolatedHome {
protected:
    std::vector<std::string> config_dir_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(config_dir())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ConfigFile, FirstStartUsesDefaultsAndCreatesTheFolder) {
    ASSERT_FALSE(fs::exists(config_dir()));
    EXPECT_EQ(load_config(), default_config());
    EXPECT_TRUE(fs::is_directory(config_dir()));
    EXPECT_FALSE(fs::exists(config_file()));  // loading writes nothing
    EXPECT_EQ(fs::status(config_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ConfigFile, SaveThenLoadGivesTheSameRecord) {
    const AppConfig record = test::full_record();
    save_config(record);
    EXPECT_EQ(read_file(config_file()), test::full_record_text);
    EXPECT_EQ(load_config(), record);
    EXPECT_EQ(config_dir_entries(), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFile, SaveRecreatesARemovedFolder) {
    save_config(default_config());
    fs::remove_all(dir_ / "cfg");
    AppConfig record = default_config();
    record.show_hidden = true;
    save_config(record);
    EXPECT_EQ(load_config(), record);
}

TEST_F(ConfigFile, UnknownKeysAreDroppedAtTheNextSave) {
    write_file(config_file(), R"({"theme": "Zidov", "future": {"a": [1]}})");
    AppConfig record = load_config();
    EXPECT_EQ(record.theme, Theme::Zidov);
    save_config(record);
    EXPECT_EQ(read_file(config_file()).find("future"), std::string::npos);
    EXPECT_EQ(config_dir_entries(), std::vector<std::string>{"config.json"});  // a valid file is not set aside
}

TEST_F(ConfigFile, FailedReplaceKeepsTheOldContentAndLeavesNoTemporaryFile) {
    // A folder in place of the file makes the final rename fail.
    write_file(config_file() + "/keep", "old");
    save_config(test::full_record());
    EXPECT_TRUE(fs::is_directory(config_file()));
    EXPECT_EQ(read_file(config_file() + "/keep"), "old");
    EXPECT_EQ(config_dir_entries(), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFile, RejectedFileIsSetAsideAtTheFirstSave) {
    write_file(config_file(), "{\"theme\": \"Dark\",}");

    AppConfig record = load_config();
    EXPECT_EQ(record, default_config());
    EXPECT_EQ(read_file(config_file()), "{\"theme\": \"Dark\",}");  // loading changes nothing

    record.lang = UiLanguage::En;
    save_config(record);
    EXPECT_EQ(read_file(config_file() + ".bad"), "{\"theme\": \"Dark\",}");
    EXPECT_EQ(load_config(), record);

    // Only the rejected file goes aside, once.
    record.show_hidden = true;
    save_config(record);
    EXPECT_EQ(read_file(config_file() + ".bad"), "{\"theme\": \"Dark\",}");
    EXPECT_EQ(config_dir_entries(), (std::vector<std::string>{"config.json", "config.json.bad"}));
}

// Hostile files one after the other: each is kept under a name of its own, none replaces another.
TEST_F(ConfigFile, EachRejectedFileKeepsItsOwnName) {
    write_file(config_file() + ".bad", "an older rejected file");
    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"{\"theme\": \"Dark\", \"theme\": \"Zidov\"}", "config.json.bad.2"},                  // a key twice
        {std::string("{\"theme\": \"Dark\", \"left_path\": \"\xff\"}"), "config.json.bad.3"},  // not UTF-8
    };
    std::vector<std::string> entries = {"config.json", "config.json.bad"};
    for (const auto& [content, kept_as] : hostile) {
        write_file(config_file(), content);
        AppConfig record = load_config();
        EXPECT_EQ(record, default_config()) << kept_as;
        record.show_hidden = !record.show_hidden;
        save_config(record);
        save_config(record);
        EXPECT_EQ(read_file(config_dir() + "/" + kept_as), content) << kept_as;
        EXPECT_EQ(load_config(), record) << kept_as;
        entries.push_back(kept_as);
        EXPECT_EQ(config_dir_entries(), entries);
    }
    EXPECT_EQ(read_file(config_file() + ".bad"), "an older rejected file");
}

TEST_F(ConfigFile, MissingFileIsNotSetAside) {
    AppConfig record = load_config();
    save_config(record);
    EXPECT_EQ(config_dir_entries(), std::vector<std::string>{"config.json"});
}

// A link keeps pointing where the user put it: a valid file's target is written through it, and a
// rejected file is set aside as the link itself, its target left as it was.
TEST_F(ConfigFile, SaveWritesThroughASymbolicLinkAndSetsARejectedLinkAsideAsALink) {
    write_file(dir_ / "dotfiles" / "quennel.json", R"({"theme": "Zidov"})");
    fs::create_directories(config_dir());
    fs::create_symlink(dir_ / "dotfiles" / "quennel.json", config_file());
    AppConfig record = load_config();
    EXPECT_EQ(record.theme, Theme::Zidov);
    record.show_hidden = true;
    save_config(record);
    EXPECT_TRUE(fs::is_symlink(config_file()));
    EXPECT_EQ(load_config(), record);

    write_file(dir_ / "dotfiles" / "quennel.json", "{}");
    record = load_config();  // "{}" is rejected
    record.theme = Theme::Zidov;
    save_config(record);
    EXPECT_TRUE(fs::is_symlink(config_file() + ".bad"));
    EXPECT_EQ(read_file(dir_ / "dotfiles" / "quennel.json"), "{}");
    EXPECT_FALSE(fs::exists(dir_ / "dotfiles" / "quennel.json.bad"));
    EXPECT_FALSE(fs::is_symlink(config_file()));
    EXPECT_EQ(load_config(), record);
    EXPECT_FALSE(take_settings_not_saved_notice());
}

// Whatever stands at the settings file's name, loading gives the defaults at once and within a
// small memory: nothing that is not a regular file of a few megabytes is read. Each load runs in a
// child that a blocked open or an endless read would keep past its alarm.
TEST_F(ConfigFile, AnythingButASmallRegularFileGivesTheDefaultsAtOnce) {
    fs::create_directories(config_dir());
    { std::ofstream sparse(dir_ / "sparse"); }
    fs::resize_file(dir_ / "sparse", 4ull << 30);
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    const std::vector<std::pair<std::string, fs::path>> cases = {
        {"a FIFO", dir_ / "fifo"}, {"/dev/zero", "/dev/zero"}, {"a 4 GiB sparse file", dir_ / "sparse"}};
    for (const auto& [name, target] : cases) {
        fs::remove(config_file());
        fs::create_symlink(target, config_file());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(10);
            if (!address_space_is_sanitized) {
                const struct rlimit limit = {1ull << 30, 1ull << 30};
                ::setrlimit(RLIMIT_AS, &limit);
            }
            ::_exit(load_config() == default_config() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": status " << status;
    }
}

// A link to a device, a FIFO, a folder or another user's file is never renamed nor written: the
// settings are not saved there, and that is told once after the load.
TEST_F(ConfigFile, ALinkToWhatASaveMayNotReplaceIsLeftAsItIs) {
    fs::create_directories(config_dir());
    ASSERT_EQ(::mknod((dir_ / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir_ / "folder");
    write_file(dir_ / "theirs.json", "{}");
    ASSERT_EQ(::chown((dir_ / "theirs.json").c_str(), 65534, 65534), 0);
    const std::vector<std::pair<std::string, mode_t>> cases = {
        {"null", S_IFCHR}, {"fifo", S_IFIFO}, {"folder", S_IFDIR}, {"theirs.json", S_IFREG}};
    for (const auto& [name, kind] : cases) {
        fs::remove(config_file());
        fs::create_symlink(dir_ / name, config_file());
        AppConfig record = load_config();
        EXPECT_EQ(record, default_config()) << name;
        record.lang = UiLanguage::En;
        save_config(record);
        save_config(record);
        struct stat st {};
        ASSERT_EQ(::lstat((dir_ / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & S_IFMT, kind) << name;
        if (kind == S_IFCHR) {
            EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
        }
        if (kind == S_IFREG) {
            EXPECT_EQ(read_file(dir_ / name), "{}");
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / (name + ".bad")))) << name;
        EXPECT_TRUE(fs::is_symlink(config_file())) << name;
        EXPECT_EQ(config_dir_entries(), std::vector<std::string>{"config.json"}) << name;
        EXPECT_TRUE(take_settings_not_saved_notice()) << name;
        save_config(record);
        EXPECT_FALSE(take_settings_not_saved_notice()) << name;
    }
}

}  // namespace
}  // namespace quennel
