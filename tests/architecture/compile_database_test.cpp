// The compile database an editor reads names every source where it lies in the checkout, never its
// link in a layer's include tree, and each entry compiles the file it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string first_of(const std::vector<std::string>& files) {
    std::string text;
    for (std::size_t i = 0; i < files.size() && i < 5; ++i) text += "\n  " + files[i];
    return text;
}

TEST(CompileDatabase, EveryEntryNamesTheSourceInTheCheckout) {
    std::ifstream in(QUENNEL_COMPILE_DATABASE);
    ASSERT_TRUE(in) << QUENNEL_COMPILE_DATABASE;
    const nlohmann::json entries = nlohmann::json::parse(in);
    const std::string trees = std::string(QUENNEL_LAYER_TREES) + "/";
    std::set<std::string> named;
    std::vector<std::string> links, not_compiled;
    for (const nlohmann::json& entry : entries) {
        const std::string file = entry.at("file").get<std::string>();
        if (file.rfind(trees, 0) == 0 || fs::is_symlink(file)) links.push_back(file);
        if (entry.at("command").get<std::string>().find(" -c " + file) == std::string::npos) not_compiled.push_back(file);
        named.insert(file);
    }
    EXPECT_TRUE(links.empty()) << links.size() << " entries name a link:" << first_of(links);
    EXPECT_TRUE(not_compiled.empty()) << not_compiled.size() << " entries compile another file:" << first_of(not_compiled);

    // Each source of the libraries has its entry, drawing files and the file operations' included.
    const fs::path root = QUENNEL_SOURCE_DIR;
    std::vector<std::string> missing;
    std::size_t sources = 0;
    for (const char* folder : {"src", "quennelops/src"}) {
        for (const fs::directory_entry& item : fs::recursive_directory_iterator(root / folder)) {
            if (item.path().extension() != ".cpp") continue;
            ++sources;
            if (named.count(item.path().string()) == 0) missing.push_back(item.path().string());
        }
    }
    EXPECT_GT(sources, 100u);
    EXPECT_TRUE(missing.empty()) << missing.size() << " sources have no entry:" << first_of(missing);
}

}  // namespace
