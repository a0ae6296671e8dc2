// The build compiles each library from its own include tree: an include of a layer it may not use
// fails to compile in every spelling, while the same spellings of an allowed header compile.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Compiled {
    bool ok = false;
    std::string output;
};

// Compiles a scratch source placed in `folder` of a library's tree, with that library's include root.
Compiled compile_in_tree(const std::string& library, const std::string& folder, const std::string& text) {
    const fs::path tree = fs::path(QUENNEL_LAYER_TREES) / library;
    const fs::path source = tree / folder / ("include_probe_" + std::to_string(::getpid()) + ".cpp");
    {
        std::ofstream out(source);
        out << text << "\nint include_probe_anchor();\n";
    }
    const std::string command =
        std::string(QUENNEL_CXX_COMPILER) + " -std=c++20 -fsyntax-only -I'" + tree.string() + "' '" + source.string() + "' 2>&1";
    Compiled result;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) result.output.append(buffer.data(), n);
        result.ok = ::pclose(pipe) == 0;
    }
    fs::remove(source);
    return result;
}

TEST(LayerTrees, AnIncludeOutsideTheOrderFailsToCompileInEverySpelling) {
    struct Case {
        const char* library;
        const char* folder;
        const char* include;
        const char* missing;  // the header the compiler must report as not found; none when it compiles
    };
    const Case cases[] = {
        {"quennel_pane", "pane", "#include \"app/app.h\"", "app/app.h"},
        {"quennel_pane", "pane", "#include <app/app.h>", "app/app.h"},
        {"quennel_pane", "pane", "#include \"../app/app.h\"", "../app/app.h"},
        {"quennel_core", "core", "#include \"../platform/local_files.h\"", "../platform/local_files.h"},
        {"quennel_fs", "fs", "#include <pane/tab.h>", "pane/tab.h"},
        {"quennel_quennelops", "quennelops/src", "#include \"../../fs/location.h\"", "../../fs/location.h"},
        // A GUI-free library sees no drawing header, not even one of its own layer.
        {"quennel_pane", "pane", "#include \"pane_drawing.h\"", "pane_drawing.h"},
        {"quennel_pane", "pane", "#include \"view/quick_view_window.h\"", "view/quick_view_window.h"},
        // The same spellings of a layer below compile.
        {"quennel_pane", "pane", "#include \"fs/location.h\"", nullptr},
        {"quennel_pane", "pane", "#include <fs/location.h>", nullptr},
        {"quennel_pane", "pane", "#include \"../fs/location.h\"", nullptr},
        {"quennel_pane", "pane", "#include \"tab.h\"", nullptr},
        {"quennel_quennelops", "quennelops/src", "#include \"quennelops/deletion.h\"", nullptr},
    };
    for (const Case& c : cases) {
        const Compiled compiled = compile_in_tree(c.library, c.folder, c.include);
        if (!c.missing) {
            EXPECT_TRUE(compiled.ok) << c.library << ": " << c.include << "\n" << compiled.output;
            continue;
        }
        EXPECT_FALSE(compiled.ok) << c.library << ": " << c.include;
        EXPECT_NE(compiled.output.find(std::string(c.missing) + ": No such file or directory"), std::string::npos)
            << c.library << ": " << c.include << "\n"
            << compiled.output;
    }
}

}  // namespace
