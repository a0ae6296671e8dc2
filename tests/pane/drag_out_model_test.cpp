/*
 * Checks the way a drag out of a pane turns into a decision: which paths leave with it, which
 * folder lies under the release point, and what the debug log says about it. The small functions
 * are tested alone with literal values first. finish_drag_out is then run as a whole on the same
 * three rows, so its result depends on the unit conversion, the hit test and the place of the
 * release together. The fixture gives each of those tests its own runtime folder and reads the log
 * back from disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "pane/drag_out_model.h"
#include "pane/selection.h"
#include "pane_fixture.h"

namespace quennel {
namespace {

using test::entry;

// Three rows of a pane: two folders and the ".." row, 20 points high each.
const std::vector<DropTarget> rows = {
    {"/d/a", {0.0f, 0.0f, 100.0f, 20.0f}},
    {"/d/b", {0.0f, 20.0f, 100.0f, 40.0f}},
    {"/", {0.0f, 40.0f, 100.0f, 60.0f}},
};

// The bounds are closed on both ends, so y = 20 lies in the first row and in the second, and the
// list order settles it. A target that is itself dragged is passed over without ending the search:
// with /d/a dragged, the same point gives /d/b. NAN fails every ordered comparison and so lies in
// no row.
TEST(DropTargetAt, FirstTargetHoldingThePointBoundsIncludedDraggedFoldersSkipped) {
    struct Case {
        DropPoint point;
        std::vector<PathString> dragged;
        std::optional<PathString> folder;
    };
    const Case cases[] = {
        {{0.0f, 0.0f}, {"/d/f.txt"}, "/d/a"},     // minimum corner
        {{100.0f, 10.0f}, {"/d/f.txt"}, "/d/a"},  // right edge
        {{50.0f, 20.0f}, {"/d/f.txt"}, "/d/a"},   // edge shared with the next row: list order
        {{50.0f, 30.0f}, {"/d/f.txt"}, "/d/b"},
        {{100.0f, 60.0f}, {"/d/f.txt"}, "/"},  // maximum corner
        {{100.01f, 10.0f}, {"/d/f.txt"}, std::nullopt},
        {{50.0f, -0.01f}, {"/d/f.txt"}, std::nullopt},
        {{50.0f, 60.5f}, {"/d/f.txt"}, std::nullopt},
        {{50.0f, 10.0f}, {"/d/f.txt", "/d//a/"}, std::nullopt},  // its own row, compared by components
        {{50.0f, 20.0f}, {"/d/a"}, "/d/b"},                      // skipped, the search goes on
        {{50.0f, 10.0f}, {"/d/ab"}, "/d/a"},                     // a longer name is another folder
        {{NAN, 10.0f}, {"/d/f.txt"}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drop_target_at(rows, c.dragged, c.point), c.folder) << c.point.x << ", " << c.point.y;
    }
    // With no targets there is nothing to hit, whatever the point.
    EXPECT_EQ(drop_target_at({}, {"/d/f.txt"}, {1.0f, 1.0f}), std::nullopt);
}

// A tab of /d: "..", folders a and b, files c and d.
Tab pane_tab() {
    Tab tab;
    tab.path = "/d";
    // The parent entry takes index 0, so a, b, c.txt and d.txt are rows 1 to 4. The tests below
    // pass these indexes directly.
    tab.entries.push_back(make_parent_entry("/"));
    tab.entries.push_back(entry("/d", "a", true));
    tab.entries.push_back(entry("/d", "b", true));
    tab.entries.push_back(entry("/d", "c.txt"));
    tab.entries.push_back(entry("/d", "d.txt"));
    return tab;
}

// Row 4 is outside the three selected paths, so they are dropped from the selection and the cursor
// moves from 1 to 4. The call changes the tab as well as returning the paths.
TEST(DragOutPaths, AnUnselectedRowIsDraggedAloneAndBecomesTheSelection) {
    Tab tab = pane_tab();
    tab.selection.insert("/d/a");
    tab.selection.insert("/d/b");
    tab.selection.insert("/d/c.txt");
    tab.cursor = 1;
    EXPECT_EQ(drag_out_paths(tab, 4), (std::vector<PathString>{"/d/d.txt"}));
    EXPECT_EQ(selected_paths(tab), (std::vector<PathString>{"/d/d.txt"}));
    EXPECT_EQ(tab.cursor, 4u);
}

TEST(DragOutPaths, ASelectedRowDragsTheWholeSelectionInListingOrder) {
    Tab tab = pane_tab();
    // Inserted in the reverse of the listing order, so the expected result shows that the order
    // comes from the tab's entries.
    tab.selection.insert("/d/d.txt");
    tab.selection.insert("/d/a");
    tab.cursor = 2;
    EXPECT_EQ(drag_out_paths(tab, 4), (std::vector<PathString>{"/d/a", "/d/d.txt"}));
    EXPECT_EQ(tab.selection.size(), 2u);
    // Dragging a selected row leaves the cursor where it was, unlike dragging an unselected one.
    EXPECT_EQ(tab.cursor, 2u);
}

TEST(DragOutPaths, NothingForTheParentRowABadRowAndRemoteOrArchiveTabs) {
    Tab tab = pane_tab();
    tab.selection.insert("/d/a");
    EXPECT_EQ(drag_out_paths(tab, 0), std::nullopt);
    // Row 5 is one past the last of the five entries.
    EXPECT_EQ(drag_out_paths(tab, 5), std::nullopt);
    // A refused drag must leave the existing selection as it was.
    EXPECT_EQ(selected_paths(tab), (std::vector<PathString>{"/d/a"}));

    Tab remote = pane_tab();
    remote.location = test::remote_location(std::make_unique<test::FakeRemote>());
    EXPECT_EQ(drag_out_paths(remote, 3), std::nullopt);
    // The refusal comes before the row is selected, so a remote tab is not changed by the attempt.
    EXPECT_TRUE(remote.selection.empty());
    Tab archive = pane_tab();
    archive.location = ArchiveIndex{test::lp("/x/pack.zip"), "ARCHIVE/7", {}};
    EXPECT_EQ(drag_out_paths(archive, 3), std::nullopt);
}

TEST(DropLocalPosition, DividesByPointsPerPixelThenSubtractsTheWindowCorner) {
    // 1500 / 1.5 - 100 = 900 and 600 / 1.5 - 50 = 350. The corner is already in points, so
    // subtracting it before the division would give a different result.
    const DropPoint p = drop_local_position(1500, 600, 1.5f, {100.0f, 50.0f});
    EXPECT_FLOAT_EQ(p.x, 900.0f);
    EXPECT_FLOAT_EQ(p.y, 350.0f);
}

// The log counts 100 ns steps from the year 1601: 1,700,000,000 s plus the 11,644,473,600 s
// between 1601 and 1970, times ten million, plus 1,234,567 steps for the fraction. The fraction is
// a whole number of steps, so nothing is rounded. The cast is needed where the system clock is
// coarser than a nanosecond.
const auto log_time = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)) +
                      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(123'456'700));

TEST(DragOutLogLine, WritesTheTemplateWithShortestFloatsAndQuotedPaths) {
    const std::vector<DropTarget> targets = {{"/home/ann/docs", {10.0f, 20.0f, 310.5f, 40.0f}}, {"/home/ann", {10.0f, 0.0f, 310.5f, 20.0f}}};
    // Plain numbers drop an empty fraction (100), while rectangle corners keep it (10.0).
    EXPECT_EQ(drag_out_log_line(log_time, 1500, 600, 1.5f, {100.0f, 50.0f}, {900.0f, 350.0f}, targets, PathString("/home/ann/docs")),
              "[SystemTime { intervals: 133444736001234567 }] cursor_phys=(1500, 600) ppp=1.5 "
              "inner_rect_min=(100, 50) local_pos=(900, 350) targets=[(\"/home/ann/docs\", [[10.0 20.0] - [310.5 "
              "40.0]]), (\"/home/ann\", [[10.0 0.0] - [310.5 20.0]])] dest_dir=Some(\"/home/ann/docs\")");
    EXPECT_EQ(drag_out_log_line(log_time, -3, 7, 1.0f, {0.1f, -2.0f}, {-3.1f, 9.0f}, {}, std::nullopt),
              "[SystemTime { intervals: 133444736001234567 }] cursor_phys=(-3, 7) ppp=1 inner_rect_min=(0.1, -2) "
              "local_pos=(-3.1, 9) targets=[] dest_dir=None");
}

TEST(DragOutLogLine, EscapesPathsSoTheLineStaysOneLine) {
    // The length is given explicitly and counts bytes. 0xFF can't occur in UTF-8 and is written as
    // an escape, while the two bytes after it form a valid character and stay as they are.
    const PathString odd("/x/a\"b\\c\nd\r\t\x1b\xFF\xC3\xA9", 16);
    const std::string line = drag_out_log_line(log_time, 0, 0, 1.0f, {}, {}, {{odd, {0.0f, 0.0f, 1.0f, 1.0f}}}, odd);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const std::string quoted = "\"/x/a\\\"b\\\\c\\nd\\r\\t\\u{1b}\\xFF\xC3\xA9\"";
    EXPECT_NE(line.find("targets=[(" + quoted + ", [[0.0 0.0] - [1.0 1.0]])]"), std::string::npos) << line;
    EXPECT_NE(line.find("dest_dir=Some(" + quoted + ")"), std::string::npos) << line;
}

// A private runtime folder for the log.
class DragOutFinish : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(chmod(runtime_.str().c_str(), 0700), 0); }
    std::filesystem::path log_file() const { return runtime_.path() / "quennel" / "quennel_dnd_debug.log"; }
    // A missing file gives no lines. After the loop, start is just past the last line feed:
    // "a\nb\n" ends with start 4 and size 4, but "a\nb" would leave 2 against 3 and fail the
    // check.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::string text = std::filesystem::exists(log_file()) ? test::read_file(log_file()) : std::string();
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
            lines.push_back(text.substr(start, nl - start));
        }
        EXPECT_EQ(start, text.size()) << "every line ends with a line feed";
        return lines;
    }

    test::TempDir runtime_;
    // Declared after runtime_, because its initializer reads that folder's path.
    test::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.str().c_str()};
};

// A drag that ended at window point (50, 30) of a window whose corner is at (200, 100) on screen.
DragOutResult ended(DropPlace place, float ppp = 1.0f) {
    // Window and root positions are physical pixels. For ppp 1.5 the window point is (75, 45) and
    // the root point (275, 145); their difference stays (200, 100), which is (133.33, 66.67) in
    // points.
    DragOutResult r;
    r.place = place;
    r.window_x = static_cast<std::int32_t>(50 * ppp);
    r.window_y = static_cast<std::int32_t>(30 * ppp);
    r.root_x = r.window_x + 200;
    r.root_y = r.window_y + 100;
    return r;
}

TEST_F(DragOutFinish, OnlyAReleaseOverOurOwnWindowOnATargetGivesAFolder) {
    const std::vector<PathString> dragged = {"/d/c.txt"};
    // y = 30 falls in the second row, which spans 20 to 40.
    EXPECT_EQ(finish_drag_out(ended(DropPlace::OwnWindow), rows, dragged, 1.0f), "/d/b");
    EXPECT_EQ(finish_drag_out(ended(DropPlace::OwnWindow, 1.5f), rows, dragged, 1.5f), "/d/b");
    // Canceled over the folder row, or released there over another application's window.
    EXPECT_EQ(finish_drag_out(ended(DropPlace::Nothing), rows, dragged, 1.0f), std::nullopt);
    EXPECT_EQ(finish_drag_out(ended(DropPlace::Outside), rows, dragged, 1.0f), std::nullopt);
    // Over our window but on no target.
    DragOutResult empty_space = ended(DropPlace::OwnWindow);
    // Both positions move together, so the derived window corner stays at (200, 100) and only the
    // local point changes, to x = 150, past the right edge at 100.
    empty_space.window_x += 100;
    empty_space.root_x += 100;
    EXPECT_EQ(finish_drag_out(empty_space, rows, dragged, 1.0f), std::nullopt);

    const auto lines = log_lines();
    // Each of the five calls wrote one line, including those that gave no folder.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("cursor_phys=(250, 130) ppp=1 inner_rect_min=(200, 100) local_pos=(50, 30)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("dest_dir=Some(\"/d/b\")"), std::string::npos);
    EXPECT_NE(lines[1].find("cursor_phys=(275, 145) ppp=1.5 inner_rect_min=(133.33333, 66.666664) local_pos=(50, 30)"), std::string::npos)
        << lines[1];
    for (std::size_t i = 2; i < lines.size(); ++i) EXPECT_NE(lines[i].find("dest_dir=None"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(log_file().c_str(), &st), 0);
    // No permission bit may be set for the group or for others.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(DragOutFinish, AnUnwritableLogDoesNotChangeTheDecision) {
    const test::TempDir other;
    test::write_file(other / "not-a-folder", "x");
    test::ScopedEnv no_runtime("XDG_RUNTIME_DIR", nullptr);
    // TMPDIR names a regular file, so no log folder can be created below it.
    test::ScopedEnv tmp("TMPDIR", (other / "not-a-folder").c_str());
    EXPECT_EQ(drag_out_log_path(), std::nullopt);
    EXPECT_EQ(finish_drag_out(ended(DropPlace::OwnWindow), rows, {"/d/c.txt"}, 1.0f), "/d/b");
}

}  // namespace
}  // namespace quennel
