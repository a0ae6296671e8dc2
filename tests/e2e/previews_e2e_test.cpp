// The real program under Xvfb: a folder of 50 pictures in LargeIcons fills its cells with
// thumbnails, and the quick view opens with F3 and closes with Escape; a picture replaced on disk
// is drawn anew; files on a disk whose opens never answer cost no other disk its thumbnails or
// its hover preview.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/sanitizers.h"
#include "settings/config_file.h"
#include "support/e2e.h"
#include "support/listed_stalled_mount.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::function<void(const fs::path&)> with_settings(AppConfig config) {
    return [config](const fs::path& home) {
        AppConfig c = config;
        if (c.left_path.empty()) c.left_path = home.string();
        if (c.right_path.empty()) c.right_path = home.string();
        write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(c));
    };
}

TEST(PreviewsE2E, FiftyPicturesFillTheirThumbnailsAndTheQuickViewComesAndGoes) {
    TempDir data;
    const fs::path pictures = data / "pictures";
    fs::create_directories(pictures);
    // One picture made, copied 49 times under other names.
    const CommandResult made = run_command({"convert", "-size", "640x480", "plasma:", (pictures / "p00.jpg").string()});
    ASSERT_EQ(made.status, 0);
    for (int i = 1; i < 50; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.jpg", i);
        fs::copy_file(pictures / "p00.jpg", pictures / name);
    }
    write_file(pictures / "zz-notes.txt", "the quick view shows this text\n");

    AppConfig config = default_config();
    config.lang = UiLanguage::En;
    config.view_mode = ViewMode::LargeIcons;
    config.hide_about_on_startup = true;
    config.left_path = pictures.string();
    Xvfb x(1600, 1000);
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {}, {}, with_settings(config));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();

    // Every picture cell in view shows its thumbnail, without further input.
    std::size_t cells = 0, thumbnails = 0;
    ASSERT_TRUE(run.wait_items(
        [&](const std::vector<RecordedItem>& items) {
            cells = 0;
            thumbnails = 0;
            for (const RecordedItem& item : items) {
                if (item.window.find("icon_grid_left") == std::string::npos) continue;
                if (item_answers(item, ItemQuery("##cell"))) ++cells;
                if (item_answers(item, ItemQuery("##thumbnail"))) ++thumbnails;
            }
            // The cells in view: ".." and the text file have no thumbnail.
            return cells >= 10 && thumbnails + 2 >= cells;
        },
        60s))
        << cells << " cells, " << thumbnails << " thumbnails";
    keep_test_output(run.screenshot_path(), "previews-large-icons.png");

    // F3 on the last entry, the text file.
    run.key("End");
    run.key("F3");
    const std::optional<RecordedItem> close = run.wait_item(in_window("zz-notes.txt##quick_view", "##dialog_close"), 20s);
    ASSERT_TRUE(close) << run.stderr_text();
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "previews-quick-view.png");
    run.key("Escape");
    EXPECT_TRUE(run.wait_items(
        [](const std::vector<RecordedItem>& items) {
            return std::none_of(items.begin(), items.end(),
                                [](const RecordedItem& item) { return item.window.find("##quick_view") != std::string::npos; });
        },
        10s));
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

// The pixel at the middle of an item in the last screenshot, as 0xAABBGGRR.
std::optional<std::uint32_t> pixel_at_centre(const fs::path& png, const RecordedItem& item) {
    int width = 0, height = 0, channels = 0;
    unsigned char* data = stbi_load(png.c_str(), &width, &height, &channels, 4);
    if (data == nullptr) return std::nullopt;
    const int x = static_cast<int>(item.centre().x), y = static_cast<int>(item.centre().y);
    std::optional<std::uint32_t> pixel;
    if (x >= 0 && y >= 0 && x < width && y < height) {
        const unsigned char* p = data + (static_cast<std::size_t>(y) * width + x) * 4;
        pixel = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 | 0xFF000000u;
    }
    stbi_image_free(data);
    return pixel;
}

bool is_yellow(std::uint32_t pixel) { return (pixel & 0xFF) > 200 && ((pixel >> 8) & 0xFF) > 200 && ((pixel >> 16) & 0xFF) < 60; }
bool is_blue(std::uint32_t pixel) { return (pixel & 0xFF) < 60 && ((pixel >> 8) & 0xFF) < 60 && ((pixel >> 16) & 0xFF) > 200; }

// A yellow picture replaced by a blue one under the same name (written beside and renamed over it,
// as an editor or a camera import does): once the pane's listing shows the change, its cell is
// drawn blue.
TEST(PreviewsE2E, APictureReplacedUnderAShownCellIsDrawnAnew) {
    TempDir data;
    const fs::path pictures = data / "pictures";
    fs::create_directories(pictures);
    ASSERT_EQ(run_command({"convert", "-size", "320x320", "xc:yellow", (pictures / "replace.jpg").string()}).status, 0);
    AppConfig config = default_config();
    config.lang = UiLanguage::En;
    config.view_mode = ViewMode::LargeIcons;
    config.hide_about_on_startup = true;
    config.left_path = pictures.string();
    Xvfb x(1600, 1000);
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {}, {}, with_settings(config));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    const ItemQuery thumbnail = in_window("icon_grid_left", "##thumbnail");
    // Screenshots until the cell's middle is of that colour, for at most 20 s.
    const auto cell_is = [&](bool (*colour)(std::uint32_t)) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::optional<RecordedItem> item = run.find_item(thumbnail);
            if (item && run.take_screenshot()) {
                const std::optional<std::uint32_t> pixel = pixel_at_centre(run.screenshot_path(), *item);
                if (pixel && colour(*pixel)) return true;
            }
            std::this_thread::sleep_for(200ms);
        }
        return false;
    };
    ASSERT_TRUE(cell_is(is_yellow));
    ASSERT_EQ(run_command({"convert", "-size", "320x320", "xc:blue", (data / "blue.jpg").string()}).status, 0);
    fs::rename(data / "blue.jpg", pictures / "replace.jpg");
    EXPECT_TRUE(cell_is(is_blue));
    keep_test_output(run.screenshot_path(), "previews-replaced-picture.png");
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

std::size_t thumbnails_in(const std::vector<RecordedItem>& items, std::string_view grid) {
    return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [&](const RecordedItem& item) {
        return item.window.find(grid) != std::string::npos && item_answers(item, ItemQuery("##thumbnail"));
    }));
}

// Four pictures and two texts on a disk that lists them and never answers their opens take the
// thumbnail workers and the hover preview's reads; a local folder shown next still gets its
// thumbnails, and its text and picture their hover preview, within 5 s.
TEST(PreviewsE2E, FilesOnADiskWhoseOpensNeverAnswerCostNoOtherDiskItsPreviews) {
    TempDir data;
    ListedStalledMount stalled(data / "stalled", {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "one.txt", "two.txt"});
    if (!stalled.ok()) GTEST_SKIP() << stalled.reason();
    const fs::path local = data / "local";
    fs::create_directories(local);
    fs::create_directories(data / "empty");
    ASSERT_EQ(run_command({"convert", "-size", "64x64", "xc:orange", (local / "p1.jpg").string()}).status, 0);
    for (int i = 2; i <= 8; ++i) fs::copy_file(local / "p1.jpg", local / ("p" + std::to_string(i) + ".jpg"));
    write_file(local / "zz-notes.txt", "local notes\n");

    AppConfig config = default_config();
    config.lang = UiLanguage::En;
    config.view_mode = ViewMode::LargeIcons;
    config.hide_about_on_startup = true;
    config.left_path = (data / "stalled").string();
    config.right_path = (data / "empty").string();
    Xvfb x(1600, 1000);
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {}, {}, with_settings(config));
    const auto end = [&] {
        stalled.release();  // the calls it holds fail: the program can end
        run.close_window();
        EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
    };
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    ASSERT_TRUE(run.wait_done([&] { return stalled.opens_waiting() >= 4; }, 20s)) << stalled.opens_waiting();

    // The pointer on each text of the stalled disk, until its tooltip shows.
    const auto hover = [&](const std::string& grid, int position) {
        const std::optional<RecordedItem> cell = run.find_item(in_window(grid, "$$" + std::to_string(position) + "/##cell"));
        if (!cell) return false;
        run.move(static_cast<int>(cell->centre().x), static_cast<int>(cell->centre().y));
        run.move(static_cast<int>(cell->centre().x) + 2, static_cast<int>(cell->centre().y));
        return run.wait_items([](const std::vector<RecordedItem>& items) { return find_recorded_window(items, "##Tooltip_00").has_value(); });
    };
    ASSERT_TRUE(hover("icon_grid_left", 5));
    ASSERT_TRUE(hover("icon_grid_left", 6));

    // The right pane to the local folder.
    ASSERT_TRUE(run.click_item(in_window("pane_right", "##path_field")));
    ASSERT_TRUE(run.settle());
    run.key("ctrl+a");
    run.type(local.string());
    run.key("Return");
    std::size_t shown = 0;
    EXPECT_TRUE(run.wait_items(
        [&](const std::vector<RecordedItem>& items) {
            shown = thumbnails_in(items, "icon_grid_right");
            return shown >= 8;
        },
        5s))
        << shown << " thumbnails";
    // ".., p1.jpg … p8.jpg, zz-notes.txt".
    ASSERT_TRUE(hover("icon_grid_right", 9));
    EXPECT_TRUE(run.wait_item(ItemQuery("##preview_text"), 5s)) << run.stderr_text();
    ASSERT_TRUE(hover("icon_grid_right", 1));
    EXPECT_TRUE(run.wait_item(ItemQuery("##preview_picture"), 5s)) << run.stderr_text();
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "previews-beside-a-stalled-disk.png");
    end();
}

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM").
long long status_kib(pid_t pid, const std::string& field) {
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = text.find(field + ":");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + field.size() + 1);
}

// 2,000 pictures scrolled page by page, each page's thumbnails shown: the program's memory grows
// by no more than the thumbnails' budget (and a margin) over what it held with the first page.
TEST(PreviewsE2E, TwoThousandPicturesScrolledKeepTheirThumbnailsWithinTheBudget) {
    if (resident_memory_is_sanitized) GTEST_SKIP() << "a sanitizer's own pages make the program's memory mean nothing";
    TempDir data;
    const fs::path pictures = data / "pictures";
    fs::create_directories(pictures);
    ASSERT_EQ(run_command({"convert", "-size", "640x480", "gradient:orange-blue", (pictures / "p0000.jpg").string()}).status, 0);
    for (int i = 1; i < 2000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%04d.jpg", i);
        fs::copy_file(pictures / "p0000.jpg", pictures / name);
    }
    AppConfig config = default_config();
    config.lang = UiLanguage::En;
    config.view_mode = ViewMode::LargeIcons;
    config.hide_about_on_startup = true;
    config.left_path = pictures.string();
    config.right_path = data.path().string();
    Xvfb x(1600, 1000);
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {}, {}, with_settings(config));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    // The picture cells in view show their thumbnails.
    bool last_in_view = false;
    const auto page_shown = [&] {
        return run.wait_items(
            [&](const std::vector<RecordedItem>& items) {
                std::size_t cells = 0, shown = 0;
                last_in_view = false;
                for (const RecordedItem& item : items) {
                    if (item.window.find("icon_grid_left") == std::string::npos) continue;
                    if (item_answers(item, ItemQuery("$$2000/##cell"))) last_in_view = true;
                    if (item_answers(item, ItemQuery("##cell"))) ++cells;
                    if (item_answers(item, ItemQuery("##thumbnail"))) ++shown;
                }
                // Rows cut by the grid's edges have cells whose pictures are not drawn.
                return cells >= 10 && shown * 3 >= cells * 2;
            },
            20s);
    };
    ASSERT_TRUE(page_shown());
    const long long first_page = status_kib(run.pid(), "VmRSS");
    // The wheel over the grid, a few notches a page.
    const std::optional<RecordedItem> grid = find_recorded_window(run.items(), "icon_grid_left");
    ASSERT_TRUE(grid);
    run.move(static_cast<int>(grid->centre().x), static_cast<int>(grid->centre().y));
    int pages = 0;
    while (!last_in_view && pages < 400) {
        run.xdotool({"click", "--repeat", "4", "--delay", "20", "5"});
        ASSERT_TRUE(page_shown()) << "page " << pages;
        ++pages;
    }
    EXPECT_TRUE(last_in_view);
    const long long peak = status_kib(run.pid(), "VmHWM");
    std::printf("first page %lld KiB, peak %lld KiB after %d pages\n", first_page, peak, pages);
    EXPECT_LE(peak - first_page, static_cast<long long>((256u << 10) + (64u << 10)));
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

}  // namespace
}  // namespace quennel::test
