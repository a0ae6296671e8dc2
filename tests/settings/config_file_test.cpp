#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
        {"{\"theme\": \"Dark\", \"theme\": \"Zidov\"}", "config.json.bad.2"},  // a key twice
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

TEST_F(ConfigFile, SaveWritesThroughASymbolicLink) {
    write_file(dir_ / "dotfiles" / "quennel.json", "{}");
    fs::create_directories(config_dir());
    fs::create_symlink(dir_ / "dotfiles" / "quennel.json", config_file());
    AppConfig record = load_config();  // "{}" is rejected: set aside beside the link's target
    record.theme = Theme::Zidov;
    save_config(record);
    EXPECT_TRUE(fs::is_symlink(config_file()));
    EXPECT_EQ(read_file(dir_ / "dotfiles" / "quennel.json.bad"), "{}");
    EXPECT_EQ(load_config(), record);
}

}  // namespace
}  // namespace quennel
