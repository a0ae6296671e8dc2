// The sanitizer runs' self-check refuses ThreadSanitizer suppressions that would hide races of ours
// reached through a library that calls our code (GLib, GObject, libvips), and passes the shipped ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/trash_sandbox.h"

namespace {

namespace fs = std::filesystem;
using quennel::test::ProgramResult;
using quennel::test::run_program;
using quennel::test::TempDir;

const fs::path source_dir = QUENNEL_SOURCE_DIR;

// A file that cannot be opened gives an empty string and no exception, which is why the test
// asserts that the text is not empty. The stream buffer iterator keeps white space and line ends
// as they are.
std::string shipped_suppressions() {
    std::ifstream in(source_dir / "scripts/sanitizers/tsan.supp");
    return {std::istreambuf_iterator<char>(in), {}};
}

ProgramResult self_check(const fs::path& suppressions) {
    return run_program(
        {"bash", (source_dir / "scripts/test-sanitizers.sh").string(), "--self-check", "--tsan-suppressions", suppressions.string()});
}

TEST(SanitizerSelfCheck, RefusesRaceSuppressionsOfLibrariesThatCallOurCode) {
    const std::string shipped = shipped_suppressions();
    ASSERT_FALSE(shipped.empty());
    const std::vector<std::string> wide = {
        "race:libglib-2.0.so",
        "race:libgobject-2.0.so.0",
        "race:libvips.so.42",
        "race:libgio-2.0.so",
        "race:^g_",
        "race:g_list_foreach",
        "race:*vips_*",
        "  race:  GLib",
        "race_top:libglib-2.0.so",
        "race:*",
    };
    // Declared before the futures and so destroyed after them: a future from std::async waits for
    // its run when destroyed, and the files stay in place until then.
    TempDir dir;
    std::vector<std::future<ProgramResult>> runs;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const fs::path file = dir / ("wide" + std::to_string(i) + ".supp");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the script starts. The added line break keeps the new rule from running into the
        // last shipped one.
        std::ofstream(file) << shipped << (shipped.ends_with('\n') ? "" : "\n") << wide[i] << "\n";
        runs.push_back(std::async(std::launch::async, self_check, file));
    }
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const ProgramResult result = runs[i].get();
        EXPECT_NE(result.status, 0) << wide[i] << "\n" << result.out << result.err;
        // The script has to quote the offending line exactly, leading spaces included, so a
        // refusal for another reason does not pass.
        EXPECT_NE(result.out.find(":" + wide[i] + "\n"), std::string::npos) << wide[i] << "\n" << result.out;
    }

    // The shipped file, and lines for the codecs that never call our code, pass.
    const fs::path narrow = dir / "narrow.supp";
    // The last line names GLib but is not a race rule, so it is let through.
    std::ofstream(narrow) << shipped << "\nrace:libpng16.so\nrace:libgif.so\ncalled_from_lib:libglib-2.0.so\n";
    const ProgramResult result = self_check(narrow);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

}  // namespace
