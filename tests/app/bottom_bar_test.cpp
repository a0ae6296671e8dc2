/*
 * Checks the bottom bar's texts and its behaviour in drawn frames. The first two tests need no
 * App: they build a tab or a drive list by hand, pass it to the counting and lookup functions, and
 * compare the formatted text in English and then French. The BottomBarFrames tests start an App,
 * find the bar's recorded items by window and label, click them and read the result back from the
 * App's config and status message.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/app_fixture.h"
#include "app/bars.h"
#include "app/bars_panel.h"
#include "app/scoped_language.h"
#include "core/text.h"
#include "pane/selection.h"
#include "ui/appearance.h"

namespace quennel::test {
namespace {

FileEntry make_entry(std::string folder, std::string name, bool is_dir, std::uint64_t size) {
    FileEntry e;
    e.folder = std::make_shared<const PathString>(std::move(folder));
    e.name = std::move(name);
    e.is_dir = is_dir;
    e.size = size;
    return e;
}

TEST(BottomBar, CountsLeaveOutDotDotAndFoldersOnlyCountWhenSelected) {
    ScopedLanguage english(true);
    // Nothing is read from disk: the tab's entries are filled by hand, so the path only has to
    // agree with the entries' folder and the selection's full paths.
    Tab tab;
    tab.path = "/data";
    tab.entries.push_back(make_parent_entry("/"));
    EXPECT_EQ(tab_counts_text(tab_counts(tab)), "0 item(s) - 0 B");

    for (int i = 0; i < 8; ++i) tab.entries.push_back(make_entry("/data", "f" + std::to_string(i), false, 100));
    tab.entries.push_back(make_entry("/data", "big", false, 1024));
    tab.entries.push_back(make_entry("/data", "sub", true, 4096));
    TabCounts counts = tab_counts(tab);
    EXPECT_EQ(counts.items, 10u);
    EXPECT_EQ(tab_counts_text(counts), "10 item(s) - 1.78 kB");  // 800 + 1024 bytes, the folder left out

    tab.selection.insert("/data/big");
    // The same path goes in twice but counts once: 1024 for big plus 100 for f0 gives 1124.
    tab.selection.insert("/data/f0");
    tab.selection.insert("/data/f0");
    tab.selection.insert("/data/gone");  // not listed: not counted
    counts = tab_counts(tab);
    EXPECT_EQ(counts.selected, 2u);
    EXPECT_EQ(counts.selected_size, 1124u);
    tab.selection.insert("/data/sub");
    EXPECT_EQ(tab_counts(tab).selected_size, 1124u + 4096u);
    tab.selection.clear();
    tab.selection.insert("/data/big");
    // Index 0 is the parent entry and index 1 is f0, so index 2 is f1. Its size changes after it
    // was listed, and the next count must read the new value.
    tab.entries[2].size = 512;  // 1,024 + 512 bytes
    tab.selection.insert("/data/f1");
    EXPECT_EQ(tab_counts_text(tab_counts(tab)), "2 / 10 selected - 1.50 kB");
    ScopedLanguage french(false);
    EXPECT_EQ(tab_counts_text(tab_counts(tab)), "2 / 10 selectionnes - 1.50 kB");
}

TEST(BottomBar, TheDriveOfAPathIsTheLongestRootThatLeadsToIt) {
    ScopedLanguage english(true);
    // The two sizes are the total and then the free space: 4096 and 1536 read as "1.50 kB free of
    // 4 kB" below. The short "/mnt/dat" root is there to catch a plain text prefix match.
    const std::vector<DriveInfo> drives = {
        DriveInfo{"/", "System", 2048, 1024, false},
        DriveInfo{"/mnt/data", "Data", 4096, 1536, false},
        DriveInfo{"/mnt/data", "Again", 8192, 2048, false},
        DriveInfo{"/mnt/dat", "Other", 1, 1, false},
    };
    struct Case {
        const char* path;
        const char* label;
    };
    const Case cases[] = {
        {"/home/ann", "System"},
        {"/mnt/data/photos/2024", "Again"},  // the later of two equal roots
        {"/mnt/data", "Again"},
        {"/mnt/database", "System"},  // whole components only
        {"REMOTE/sftp/host_22/x", nullptr},
        {"ARCHIVE/1", nullptr},
    };
    for (const Case& c : cases) {
        const DriveInfo* drive = drive_of_path(drives, c.path);
        // A null label stands for a path that lies on no local drive, although "/" is in the list.
        if (c.label == nullptr) {
            EXPECT_EQ(drive, nullptr) << c.path;
        } else {
            ASSERT_NE(drive, nullptr) << c.path;
            EXPECT_EQ(drive->label, c.label) << c.path;
        }
    }
    EXPECT_EQ(free_space_text(drives[1]), "1.50 kB free of 4 kB");
    ScopedLanguage french(false);
    EXPECT_EQ(free_space_text(drives[1]), "1.50 kB libres sur 4 kB");
}

using BottomBarFrames = AppFixture;

TEST_F(BottomBarFrames, ZoomButtonsAtTheRightEdgeStepTheZoomAfterTheBar) {
    App& a = start(base_config(), std::nullopt, 2);
    ImGuiWindow* bar = ImGui::FindWindowByName("status_bar");
    ASSERT_NE(bar, nullptr);
    // The zoom-out button is the last at the right edge; the zoom-in button is the first of three.
    const std::optional<RecordedItem> zoom_out = find_item(in_window("status_bar", "zoom-out"));
    const std::optional<RecordedItem> zoom_in = find_item(in_window("status_bar", "zoom-in"));
    ASSERT_TRUE(zoom_out && zoom_in);
    // Positions are measured before any click, since the width of the buttons depends on the scale
    // that the clicks change.
    const float right = bar->Pos.x + bar->Size.x - 6.0f;
    EXPECT_NEAR(zoom_out->max.x, right, 1.0f);
    EXPECT_NEAR(zoom_in->min.x, right - zoom_buttons_size(a.config.scale).x, 1.0f);
    ASSERT_TRUE(click_item(in_window("status_bar", "zoom-out")));
    EXPECT_FLOAT_EQ(a.config.scale, 0.9f);
    ASSERT_TRUE(click_item(in_window("status_bar", "zoom-in")));
    EXPECT_FLOAT_EQ(a.config.scale, 1.0f);
}

TEST_F(BottomBarFrames, StatusMessageIsShownForThreeSeconds) {
    App& a = start(base_config());
    set_status_message(a, "Hello");
    // The time is passed in, so the test needs no waiting. The limit itself is outside: shown at
    // 2.9 s, gone at exactly 3 s.
    EXPECT_EQ(shown_status_message(a, a.status_message->set_at + std::chrono::milliseconds(2900)), std::optional<std::string_view>("Hello"));
    EXPECT_EQ(shown_status_message(a, a.status_message->set_at + std::chrono::seconds(3)), std::nullopt);
    frames();  // drawn without trouble
}

}  // namespace
}  // namespace quennel::test
