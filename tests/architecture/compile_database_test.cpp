// The compile database an editor reads names every source and include folder where it lies in the
// checkout, never a link in a layer's include tree, and each entry compiles the file it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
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

// The folders an entry's command names with -I.
std::vector<std::string> include_folders(const std::string& command) {
    std::vector<std::string> folders;
    std::istringstream words(command);
    for (std::string word; words >> word;) {
        if (word == "-I" && words >> word) folders.push_back(word);
        else if (word.rfind("-I", 0) == 0) folders.push_back(word.substr(2));
    }
    return folders;
}

// Every include folder is a real folder outside the include trees, and every quoted include of a
// library's source is found through the file's own folder or those folders, as an editor finds it.
TEST(CompileDatabase, EveryIncludeFolderIsTheRealOne) {
    std::ifstream in(QUENNEL_COMPILE_DATABASE);
    ASSERT_TRUE(in) << QUENNEL_COMPILE_DATABASE;
    const nlohmann::json entries = nlohmann::json::parse(in);
    const std::string trees = std::string(QUENNEL_LAYER_TREES) + "/";
    const fs::path root = QUENNEL_SOURCE_DIR;
    std::vector<std::string> in_trees, not_real, not_found;
    std::size_t libraries = 0, includes = 0;
    for (const nlohmann::json& entry : entries) {
        const fs::path file = entry.at("file").get<std::string>();
        const std::vector<std::string> folders = include_folders(entry.at("command").get<std::string>());
        for (const std::string& folder : folders) {
            if (folder.rfind(trees, 0) == 0 || folder == QUENNEL_LAYER_TREES) in_trees.push_back(file.string() + ": -I" + folder);
            else if (std::error_code error; !fs::is_directory(folder) || fs::canonical(folder, error) != fs::path(folder))
                not_real.push_back(file.string() + ": -I" + folder);
        }
        const std::string relative = file.lexically_relative(root).string();
        if (relative.rfind("src/", 0) != 0 && relative.rfind("quennelops/src/", 0) != 0) continue;
        ++libraries;
        std::ifstream source(file);
        for (std::string line; std::getline(source, line);) {
            if (line.rfind("#include \"", 0) != 0) continue;
            const std::string header = line.substr(10, line.find('"', 10) - 10);
            ++includes;
            bool found = fs::exists(file.parent_path() / header);
            for (std::size_t i = 0; i < folders.size() && !found; ++i) found = fs::exists(fs::path(folders[i]) / header);
            if (!found) not_found.push_back(relative + ": " + header);
        }
    }
    EXPECT_GT(libraries, 100u);
    EXPECT_GT(includes, 1000u);
    EXPECT_TRUE(in_trees.empty()) << in_trees.size() << " include folders lie in an include tree:" << first_of(in_trees);
    EXPECT_TRUE(not_real.empty()) << not_real.size() << " include folders are links or missing:" << first_of(not_real);
    EXPECT_TRUE(not_found.empty()) << not_found.size() << " includes are found through no include folder:" << first_of(not_found);
}

}  // namespace
