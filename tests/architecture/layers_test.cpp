// The include graph follows the layer table of the build: a file includes only headers of its own
// layer and of the layers below it, and only drawing files include the GUI toolkit or drawing headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
    std::string name;
    bool drawing_only = false;
    std::vector<std::string> dirs;
    std::vector<std::string> deps;
};

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The table: a line "drawing|REGEX" naming the drawing files, then a line per layer.
std::string drawing_regex_text;

std::vector<Layer> read_layers() {
    std::ifstream in(QUENNEL_LAYER_TABLE);
    std::vector<Layer> layers;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("drawing|", 0) == 0) {
            drawing_regex_text = line.substr(8);
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string f; std::getline(row, f, '|');) fields.push_back(f);
        fields.resize(4);
        layers.push_back({fields[0], fields[1] == "drawing", words(fields[2]), words(fields[3])});
    }
    return layers;
}

bool is_drawing_name(const std::string& path) {
    static const std::regex drawing(drawing_regex_text);
    return std::regex_search(path, drawing);
}

struct Unit {
    const Layer* layer = nullptr;
    bool drawing = false;
};

class Layering {
public:
    Layering() : layers_(read_layers()) {
        for (const Layer& l : layers_) by_name_[l.name] = &l;
    }

    bool empty() const { return layers_.empty(); }

    // The unit of a file given relative to the source root; no layer for files outside every layer.
    Unit unit_of(const std::string& rel) const {
        const Layer* best = nullptr;
        std::size_t best_len = 0;
        for (const Layer& l : layers_) {
            for (const std::string& d : l.dirs) {
                // quennelops keeps its headers in include/, its sources in src/: one layer.
                const std::string dir = d == "quennelops/src" ? "quennelops" : d;
                if (rel.compare(0, dir.size() + 1, dir + "/") == 0 && dir.size() > best_len) {
                    best = &l;
                    best_len = dir.size();
                }
            }
        }
        if (!best) return {};
        return {best, best->drawing_only || is_drawing_name(rel)};
    }

    // The layers a layer may use: itself and everything below it.
    std::set<std::string> reachable(const std::string& name) const {
        std::set<std::string> seen;
        std::vector<std::string> todo{name};
        while (!todo.empty()) {
            const std::string n = todo.back();
            todo.pop_back();
            if (!seen.insert(n).second) continue;
            auto it = by_name_.find(n);
            if (it == by_name_.end()) continue;
            for (const std::string& d : it->second->deps) todo.push_back(d);
        }
        return seen;
    }

    // Why `from` may not include `to`; empty when it may.
    std::string violation(const Unit& from, const Unit& to) const {
        if (!from.layer || !to.layer) return {};
        if (to.drawing && !from.drawing) return "a GUI-free file includes a drawing header";
        std::set<std::string> allowed = reachable(from.layer->name);
        if (from.drawing) {
            // Drawing files also use the window shell and what lies below it.
            for (const std::string& n : reachable("ui")) allowed.insert(n);
        }
        if (!allowed.count(to.layer->name)) return "layer " + from.layer->name + " may not use layer " + to.layer->name;
        return {};
    }

private:
    std::vector<Layer> layers_;
    std::map<std::string, const Layer*> by_name_;
};

// The file an include names, relative to the source root, as the compiler finds it: a quoted name
// first beside the including file, then (both spellings) in the include roots. Empty when it names
// no file of the sources (system and library headers).
std::string header_path(const fs::path& root, const std::string& including, bool quoted, const std::string& include) {
    std::vector<fs::path> candidates;
    if (quoted) candidates.push_back((root / including).parent_path() / include);
    candidates.push_back(root / "src" / include);
    candidates.push_back(root / "quennelops/include" / include);
    for (const fs::path& candidate : candidates) {
        if (!fs::exists(candidate)) continue;
        const fs::path rel = fs::relative(fs::weakly_canonical(candidate), fs::weakly_canonical(root));
        const std::string text = rel.generic_string();
        if (text.rfind("..", 0) == 0) return {};
        return text;
    }
    return {};
}

// Why an include line of the file `rel` (relative to `root`) crosses the order; empty when it does not.
std::string include_problem(const Layering& layering, const fs::path& root, const std::string& rel, const std::string& line) {
    static const std::regex named(R"re(^\s*#\s*include\s+(["<])([^">]+)[">])re");
    static const std::regex toolkit(R"re(^\s*#\s*include\s+<(imgui[^>]*|GLFW/[^>]*)>)re");
    const Unit from = layering.unit_of(rel);
    std::smatch m;
    if (std::regex_search(line, m, toolkit) && !from.drawing) return "a GUI-free file includes <" + m[1].str() + ">";
    if (!std::regex_search(line, m, named)) return {};
    const std::string target = header_path(root, rel, m[1].str() == "\"", m[2].str());
    if (target.empty() || target == rel) return {};
    const std::string why = layering.violation(from, layering.unit_of(target));
    return why.empty() ? why : m[2].str() + ": " + why;
}

TEST(Layers, EveryIncludeStaysWithinTheLayerOrder) {
    const Layering layering;
    ASSERT_FALSE(layering.empty()) << "no layer table at " << QUENNEL_LAYER_TABLE;
    const fs::path root = QUENNEL_SOURCE_DIR;
    std::vector<std::string> problems;
    std::size_t files = 0;
    for (const char* top : {"src", "quennelops"}) {
        for (const auto& item : fs::recursive_directory_iterator(root / top)) {
            if (!item.is_regular_file()) continue;
            const std::string ext = item.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string rel = fs::relative(item.path(), root).generic_string();
            if (!layering.unit_of(rel).layer) {
                problems.push_back(rel + ": in no layer of the build");
                continue;
            }
            ++files;
            std::ifstream in(item.path());
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                const std::string why = include_problem(layering, root, rel, line);
                if (!why.empty()) problems.push_back(rel + ":" + std::to_string(number) + ": " + why);
            }
        }
    }
    EXPECT_GT(files, 100u);
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    EXPECT_TRUE(problems.empty()) << problems.size() << " include(s) cross the layer order:\n" << all;
}

// Each spelling of an include is resolved as the compiler resolves it.
TEST(Layers, EverySpellingOfAnIncludeIsResolved) {
    const Layering layering;
    ASSERT_FALSE(layering.empty());
    const fs::path root = QUENNEL_SOURCE_DIR;
    struct Case {
        const char* file;
        const char* line;
        bool crosses;
    };
    const Case cases[] = {
        {"src/pane/tab.cpp", "#include \"app/app.h\"", true},
        {"src/pane/tab.cpp", "#include <app/app.h>", true},
        {"src/pane/tab.cpp", "#include \"../app/app.h\"", true},
        {"src/pane/tab.cpp", "  #  include \"../app/app.h\"  // spaced", true},
        {"src/pane/tab.cpp", "#include \"pane_drawing.h\"", true},
        {"src/pane/tab.cpp", "#include <imgui.h>", true},
        {"src/fs/location.h", "#include \"../pane/tab.h\"", true},
        {"quennelops/src/deletion.cpp", "#include \"../../src/fs/location.h\"", true},
        {"src/pane/tab.cpp", "#include \"fs/location.h\"", false},
        {"src/pane/tab.cpp", "#include <fs/location.h>", false},
        {"src/pane/tab.cpp", "#include \"../fs/location.h\"", false},
        {"src/pane/tab.cpp", "#include \"tab.h\"", false},
        {"src/pane/sidebar_panel.h", "#include \"pane_drawing.h\"", false},
        {"src/pane/tab.cpp", "#include <string>", false},
        {"quennelops/src/deletion.cpp", "#include \"worker_texts.h\"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!include_problem(layering, root, c.file, c.line).empty(), c.crosses) << c.file << ": " << c.line;
    }
}

}  // namespace
