/*
 * Tests the choices made for start-up: which argument becomes the start path, how a stored window
 * size is made usable, how a side is fitted to the screen, and what the window options and icon
 * hold. The path tests create real files, folders and links in a TempDir and pass arguments
 * through one helper. The size tests run tables of cases and take the work area as a plain number,
 * so they need no screen.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "app/start_up.h"
#include "support/temp_dir.h"
#include "ui/window_shell.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// The views may point into temporary strings of the calling expression, which live just until that
// expression ends.
std::optional<PathString> pick(std::initializer_list<std::string_view> args) {
    const std::vector<std::string_view> list(args);
    return pick_start_path(list);
}

TEST(StartPath, FirstExistingArgumentWinsWhateverItNames) {
    TempDir dir;
    fs::create_directories(dir / "with blank");
    write_file(dir / "file.txt", "x");
    fs::create_symlink(dir / "with blank", dir / "link");
    fs::create_symlink(dir / "nothing", dir / "dangling");
    const std::string folder = (dir / "with blank").string();
    const std::string file = (dir / "file.txt").string();

    EXPECT_FALSE(pick({}));
    EXPECT_EQ(pick({(dir / "missing").string(), folder}), folder);
    EXPECT_EQ(pick({file, folder}), file);
    EXPECT_EQ(pick({"", (dir / "link").string()}), (dir / "link").string());  // the link's own path
    // A link without a target counts as missing, and options get no special treatment: they are
    // simply names that do not exist.
    EXPECT_FALSE(pick({(dir / "dangling").string(), "--help", "-v"}));
    EXPECT_EQ(pick({folder + "/"}), folder);
}

TEST(StartPath, RelativeArgumentsAreMadeAbsolute) {
    TempDir dir;
    fs::create_directories(dir / "sub");
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    const auto picked = pick({"sub"});
    // The current folder belongs to the whole process, so it is restored before ASSERT_TRUE can
    // leave the test early.
    fs::current_path(previous);
    ASSERT_TRUE(picked);
    // Both sides are resolved because the temporary folder may itself be reached through a link
    // and be spelled differently.
    EXPECT_EQ(fs::canonical(*picked), fs::canonical(dir / "sub"));
    EXPECT_EQ(picked->front(), '/');
}

TEST(WindowSize, StoredSizeIsClampedToSaneBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::array<float, 2> stored;
        std::array<float, 2> expected;
    };
    // Sides are clamped separately: -5 by 700 gives 760 by 700. Values that are not finite give
    // the default 1440 by 880, so infinity does not end at the upper bound 16384.
    const Case cases[] = {
        {{1000, 600}, {1000, 600}}, {{0, 0}, {760, 480}},    {{100000, 100000}, {16384, 16384}}, {{nan, nan}, {1440, 880}},
        {{inf, -inf}, {1440, 880}}, {{-5, 700}, {760, 700}}, {{759.5f, 479}, {760, 480}},
    };
    for (const Case& c : cases) {
        const auto size = usable_window_size(c.stored);
        EXPECT_FLOAT_EQ(size[0], c.expected[0]) << c.stored[0];
        EXPECT_FLOAT_EQ(size[1], c.expected[1]) << c.stored[1];
    }
}

// The side the window is made with: within the screen's work area less the margin, never below
// the minimum, unbounded by a work area that is not known.
TEST(WindowSize, EachSideIsFittedToTheWorkAreaBeforeTheWindowIsMade) {
    struct Case {
        float asked;
        int minimum;
        int work_area;
        int expected;
    };
    // The margin is 16, so 1600 leaves 1584. A work area of 0 means unknown, and 1e9 stops at
    // 16384. An area of 700 leaves 684, below the minimum, so 760 wins. NaN gives the minimum.
    const Case cases[] = {
        {1e9f, 760, 1600, 1584}, {1e9f, 480, 1000, 984}, {1000.0f, 760, 1600, 1000}, {1584.4f, 760, 1600, 1584},
        {1e9f, 760, 0, 16384},   {1e9f, 760, 700, 760},  {-5.0f, 480, 1000, 480},    {std::numeric_limits<float>::quiet_NaN(), 480, 1000, 480},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitted_window_extent(c.asked, c.minimum, c.work_area), c.expected) << c.asked << " in " << c.work_area;
    }
}

TEST(WindowOptions, TitleIdMinimumAndTheEmbeddedIcon) {
    AppConfig config;
    config.window_size = {1000, 600};
    const WindowOptions options = main_window_options(config);
    EXPECT_EQ(options.title, "Quennel Zidov");
    EXPECT_EQ(options.app_id, "Quennel");
    EXPECT_FLOAT_EQ(options.width, 1000);
    EXPECT_FLOAT_EQ(options.height, 600);
    EXPECT_EQ(options.min_width, 760);
    EXPECT_EQ(options.min_height, 480);
    ASSERT_EQ(options.icons.size(), 1u);
    const WindowIcon& icon = options.icons[0];
    EXPECT_GT(icon.width, 0);
    EXPECT_EQ(icon.width, icon.height);
    // Four bytes per pixel, with no padding between rows.
    EXPECT_EQ(icon.rgba.size(), static_cast<std::size_t>(icon.width) * icon.height * 4);
}

TEST(WindowOptions, UndecodableIconGivesNone) {
    const std::uint8_t garbage[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
    EXPECT_FALSE(decode_window_icon(garbage));
    EXPECT_FALSE(decode_window_icon({}));
    // The real icon must decode, or a decoder that refuses everything would pass.
    EXPECT_TRUE(decode_window_icon(embedded_app_icon_png()));
}

}  // namespace
}  // namespace quennel::test
