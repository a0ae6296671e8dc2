#include <gtest/gtest.h>

#include <fcntl.h>
#include <stb_image.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>

#include "settings/config_file.h"
#include "support/e2e.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder with a subfolder of mixed files, and a favorite.
fs::path make_fixture(const TempDir& data) {
    const fs::path root = data / "fixture";
    fs::create_directories(root / "projects/alpha");
    fs::create_directories(root / "projects/beta");
    fs::create_directories(root / "music");
    write_file(root / "notes.txt", "hello\n");
    write_file(root / "report.pdf", std::string(1536, 'p'));
    write_file(root / "projects/plan.md", "# plan\n");
    write_file(root / "projects/budget.xlsx", std::string(4096, 'x'));
    write_file(root / "projects/photo.jpg", std::string(200000, 'j'));
    write_file(root / "projects/archive.zip", std::string(2048, 'z'));
    return root;
}

std::function<void(const fs::path&)> with_settings(AppConfig config) {
    return [config](const fs::path& home) {
        AppConfig c = config;
        if (c.left_path.empty()) c.left_path = home.string();
        if (c.right_path.empty()) c.right_path = home.string();
        write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(c));
    };
}

AppConfig english(Theme theme, ViewMode mode) {
    AppConfig config = default_config();
    config.lang = UiLanguage::En;
    config.theme = theme;
    config.view_mode = mode;
    config.hide_about_on_startup = true;
    return config;
}

TEST(PanesE2E, DetailsViewShotsInBothThemes) {
    TempDir data;
    const fs::path root = make_fixture(data);
    Xvfb x;
    ASSERT_TRUE(x.ok());
    for (Theme theme : {Theme::Dark, Theme::Zidov}) {
        AppConfig config = english(theme, ViewMode::List);
        config.favorites = {(root / "projects").string()};
        ProgramRun run(x, {root.string()}, {}, with_settings(config));
        ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
        ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
        // The listing's last row drawn: "..", music, projects, notes.txt, report.pdf.
        ASSERT_TRUE(run.wait_item(in_window("pane_left", "$$4/##row")));
        keep_test_output(run.screenshot_path(), theme == Theme::Dark ? "panes-details-dark.png" : "panes-details-light.png");
        const PngInfo shot = inspect_png(run.screenshot_path());
        EXPECT_TRUE(shot.ok);
        EXPECT_GT(shot.distinct_colours, 40);
        run.close_window();
        EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
    }
}

// Names in scripts and symbols the interface font lacks are drawn from the fallback faces, merged
// into the atlas once the names are shown (the screenshot of the frame after).
TEST(PanesE2E, NamesInOtherScriptsAndEmojiAreDrawnWithRealGlyphs) {
    TempDir data;
    const fs::path root = data / "names";
    fs::create_directories(root);
    for (const char* name : {"na\u00EFve \u00FCn\u00EFc\u00F8d\u00E9 \u65E5\u672C\u8A9E.txt", "\U0001F600 \U0001D11E.txt",
                             "\uD55C\uAE00 \u4E2D\u6587 \u2603.txt"}) {
        write_file(root / name, "x");
    }
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {root.string()}, {}, with_settings(english(Theme::Dark, ViewMode::List)));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    ASSERT_TRUE(run.wait_item(in_window("pane_left", "$$3/##row")));
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot()) << run.stderr_text();
    keep_test_output(run.screenshot_path(), "panes-fallback-glyphs.png");
    EXPECT_TRUE(inspect_png(run.screenshot_path()).ok);
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

// Twenty tabs in a pane: the strip scrolls, the active tab and "+" stay in the pane.
TEST(PanesE2E, ACrowdedTabStripKeepsTheActiveTabAndTheNewTabButtonInView) {
    TempDir data;
    const fs::path root = make_fixture(data);
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {root.string()}, {}, with_settings(english(Theme::Dark, ViewMode::List)));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    for (int i = 0; i < 19; ++i) run.key("ctrl+t");
    const std::optional<RecordedItem> active = run.wait_item(in_window("pane_left", "$$19/tab/$$19"));
    ASSERT_TRUE(active) << run.stderr_text();
    const std::optional<RecordedItem> plus = run.find_item(in_window("pane_left", "##new_tab"));
    ASSERT_TRUE(plus);
    const std::vector<RecordedItem> items = run.items();
    const std::optional<RecordedItem> pane = find_recorded_window(items, "pane_left");
    ASSERT_TRUE(pane);
    for (const RecordedItem& item : {*active, *plus}) {
        EXPECT_GE(item.min.x, pane->min.x - 0.5f) << item.label;
        EXPECT_LE(item.max.x, pane->max.x + 0.5f) << item.label;
    }
    keep_test_output(run.screenshot_path(), "panes-twenty-tabs.png");
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

AppConfig stored_after_exit(ProgramRun& run) {
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
    const auto parsed = parse_config_text(read_file(run.config_dir() / "config.json"));
    EXPECT_TRUE(parsed.has_value());
    return parsed ? *parsed : AppConfig{};
}

// The row of the left pane's entry at a position.
ItemQuery left_row(int position) { return in_window("pane_left", "$$" + std::to_string(position) + "/##row"); }

TEST(PanesE2E, KeyboardIntoASubfolderThenTheContextMenu) {
    TempDir data;
    const fs::path root = make_fixture(data);
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {root.string()}, {}, with_settings(english(Theme::Dark, ViewMode::List)));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    // The path field: select its text, type the subfolder, Enter.
    ASSERT_TRUE(run.click_item(in_window("pane_left", "##path_field")));
    ASSERT_TRUE(run.settle());
    run.key("ctrl+a");
    run.type((root / "projects").string());
    ASSERT_TRUE(run.settle());
    run.key("Return");
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "panes-subfolder-details.png");
    // The hover preview's frame over photo.jpg (".., alpha, beta, archive.zip, budget.xlsx, photo.jpg").
    const std::optional<RecordedItem> photo = run.find_item(left_row(5));
    ASSERT_TRUE(photo);
    run.move(static_cast<int>(photo->min.x) + 80, static_cast<int>(photo->centre().y));
    ASSERT_TRUE(run.settle());
    run.move(static_cast<int>(photo->min.x) + 82, static_cast<int>(photo->centre().y));
    ASSERT_TRUE(run.wait_items([](const std::vector<RecordedItem>& items) { return find_recorded_window(items, "##Tooltip_00").has_value(); }));
    keep_test_output(run.screenshot_path(), "panes-hover-preview.png");
    // The menu of budget.xlsx.
    ASSERT_TRUE(run.click_item(left_row(4), 3));
    ASSERT_TRUE(run.settle());
    keep_test_output(run.screenshot_path(), "panes-context-menu.png");
    // Its last item, Properties.
    ASSERT_TRUE(run.click_item("menu_item/Properties"));
    ASSERT_TRUE(run.settle());
    keep_test_output(run.screenshot_path(), "panes-properties.png");
    EXPECT_EQ(stored_after_exit(run).left_path, (root / "projects").string());
}

// The pixels of a screenshot inside a rectangle of the window, row by row.
std::vector<std::uint32_t> pixels_in(const fs::path& png, ImVec2 min, ImVec2 max) {
    int width = 0, height = 0, channels = 0;
    unsigned char* data = stbi_load(png.c_str(), &width, &height, &channels, 4);
    std::vector<std::uint32_t> pixels;
    if (data == nullptr) return pixels;
    for (int y = std::max(0, static_cast<int>(min.y)); y < std::min(height, static_cast<int>(max.y)); ++y) {
        for (int x = std::max(0, static_cast<int>(min.x)); x < std::min(width, static_cast<int>(max.x)); ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, data + (static_cast<std::size_t>(y) * width + x) * 4, 4);
            pixels.push_back(pixel);
        }
    }
    stbi_image_free(data);
    return pixels;
}

// A character outside the Basic Multilingual Plane whose glyph is drawn left of its pen (the G clef
// of the symbol face) stands where a name begins, right of the row's icon: compared with the row
// of a blank name (its icon alone), the row "𝄞" differs no sooner than the row "o" does.
TEST(PanesE2E, ACharacterBeyondTheBasicPlaneIsDrawnRightOfTheIcon) {
    TempDir data;
    const fs::path root = data / "clef";
    fs::create_directories(root);
    write_file(root / "\u00A0", "x");      // a blank name: the icon alone
    write_file(root / "o", "x");           // where a name begins
    write_file(root / "\U0001D11E", "x");  // the G clef
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {root.string()}, {}, with_settings(english(Theme::Dark, ViewMode::List)));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    ASSERT_TRUE(run.wait_item(left_row(3)));
    // The clef asked for, merged, drawn.
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot()) << run.stderr_text();
    keep_test_output(run.screenshot_path(), "panes-clef-beside-its-icon.png");
    const std::optional<RecordedItem> blank = run.find_item(left_row(1));
    const std::optional<RecordedItem> letter = run.find_item(left_row(2));
    const std::optional<RecordedItem> clef = run.find_item(left_row(3));
    ASSERT_TRUE(blank && letter && clef);
    const ImVec2 size(blank->max.x - blank->min.x, blank->max.y - blank->min.y);
    const auto pixels = [&](const RecordedItem& row) {
        return pixels_in(run.screenshot_path(), row.min, ImVec2(row.min.x + size.x, row.min.y + size.y));
    };
    const std::vector<std::uint32_t> blank_pixels = pixels(*blank);
    ASSERT_FALSE(blank_pixels.empty());
    const int columns = static_cast<int>(size.x);
    // The first column in which a row differs from the blank one: where its name is drawn from.
    const auto first_difference = [&](const RecordedItem& row) {
        const std::vector<std::uint32_t> other = pixels(row);
        int first = columns;
        for (std::size_t i = 0; i < std::min(other.size(), blank_pixels.size()); ++i) {
            if (other[i] != blank_pixels[i]) first = std::min(first, static_cast<int>(i % static_cast<std::size_t>(columns)));
        }
        return first;
    };
    const int letter_start = first_difference(*letter);
    const int clef_start = first_difference(*clef);
    ASSERT_LT(letter_start, columns / 2) << "no letter drawn";
    ASSERT_LT(clef_start, columns / 2) << "no clef drawn";
    EXPECT_GE(clef_start, letter_start - 1) << "the clef is drawn left of where names begin, over the icon";
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

// A name in decomposed form (NFD, as a Mac volume stores it) is drawn as its composed form (NFC):
// the two rows' pixels are the same, while the names on disk stay two.
TEST(PanesE2E, ADecomposedNameIsDrawnAsItsComposedForm) {
    TempDir data;
    const fs::path root = data / "marks";
    fs::create_directories(root);
    const fs::path composed = root / "\u00E9t\u00E9 combin\u00E9.txt";
    const fs::path decomposed = root / "e\u0301te\u0301 combine\u0301.txt";
    for (const fs::path& p : {composed, decomposed}) {
        write_file(p, "x");
        // Dated alike, so that the rows differ by their names alone.
        const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {root.string()}, {}, with_settings(english(Theme::Dark, ViewMode::List)));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    ASSERT_TRUE(run.wait_item(left_row(2)));
    // The marks asked for, merged, drawn.
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot()) << run.stderr_text();
    keep_test_output(run.screenshot_path(), "panes-decomposed-name.png");
    const std::optional<RecordedItem> first = run.find_item(left_row(1));
    const std::optional<RecordedItem> second = run.find_item(left_row(2));
    ASSERT_TRUE(first && second);
    const ImVec2 size(first->max.x - first->min.x, first->max.y - first->min.y);
    const auto pixels = [&](const RecordedItem& row) {
        return pixels_in(run.screenshot_path(), row.min, ImVec2(row.min.x + size.x, row.min.y + size.y));
    };
    const std::vector<std::uint32_t> first_pixels = pixels(*first);
    ASSERT_FALSE(first_pixels.empty());
    EXPECT_TRUE(first_pixels == pixels(*second)) << "the decomposed name is drawn otherwise than the composed one";
    EXPECT_TRUE(fs::exists(composed) && fs::exists(decomposed));
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

// Frames redraw only what changed: after the cursor went down two rows and came back, the pane's
// pixels are those it had.
TEST(PanesE2E, ACursorMovedAndBroughtBackLeavesThePaneAsItWas) {
    TempDir data;
    const fs::path root = make_fixture(data);
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {root.string()}, {}, with_settings(english(Theme::Dark, ViewMode::List)));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    const std::optional<RecordedItem> row = run.wait_item(left_row(3));
    ASSERT_TRUE(row) << run.stderr_text();
    const std::optional<RecordedItem> pane = find_recorded_window(run.items(), "pane_left");
    ASSERT_TRUE(pane);
    ASSERT_TRUE(run.take_screenshot());
    const std::vector<std::uint32_t> before = pixels_in(run.screenshot_path(), pane->min, pane->max);
    ASSERT_FALSE(before.empty());
    run.key("Down");
    run.key("Down");
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    EXPECT_NE(pixels_in(run.screenshot_path(), pane->min, pane->max), before) << "the cursor did not move";
    run.key("Up");
    run.key("Up");
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "panes-cursor-back.png");
    EXPECT_TRUE(pixels_in(run.screenshot_path(), pane->min, pane->max) == before);
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

TEST(PanesE2E, IconViewShots) {
    TempDir data;
    const fs::path root = make_fixture(data);
    Xvfb x;
    ASSERT_TRUE(x.ok());
    for (ViewMode mode : {ViewMode::Icons, ViewMode::LargeIcons}) {
        AppConfig config = english(mode == ViewMode::Icons ? Theme::Dark : Theme::Zidov, mode);
        config.favorites = {(root / "projects/alpha").string()};
        ProgramRun run(x, {(root / "projects").string()}, {}, with_settings(config));
        ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
        ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
        // The listing's cells drawn: "..", alpha, beta, then the four files.
        ASSERT_TRUE(run.wait_item(in_window("pane_left", "$$6/##cell")));
        keep_test_output(run.screenshot_path(), mode == ViewMode::Icons ? "panes-icons-dark.png" : "panes-large-icons-light.png");
        EXPECT_GT(inspect_png(run.screenshot_path()).distinct_colours, 40);
        run.close_window();
        EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
    }
}

}  // namespace
}  // namespace quennel::test
