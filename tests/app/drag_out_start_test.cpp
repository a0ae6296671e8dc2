// Drags out of the pane views in headless frames: which paths a drag takes, what it does to the
// selection and the active side, and what follows its end (a move queued, a message box, nothing).
// The window system's drag is replaced by a recorded end.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/app_fixture.h"
#include "app/copy_move_request.h"
#include "core/text.h"
#include "pane/selection.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where our window stands on the screen in the recorded ends.
constexpr int window_left = 100;
constexpr int window_top = 50;

class DragOutStart : public AppFixture {
protected:
    // "data": the folders "inbox" and "outbox", the files a.txt, b.txt, c.txt. Rows: "..", inbox,
    // outbox, a.txt, b.txt, c.txt.
    App& start_on_data(ViewMode mode = ViewMode::List) {
        root_ = dir_ / "data";
        fs::create_directories(root_ / "inbox");
        fs::create_directories(root_ / "outbox");
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(root_ / name, name);
        AppConfig config = base_config();
        config.left_path = root_.string();
        config.right_path = root_.string();
        config.view_mode = mode;
        config.lang = UiLanguage::En;
        set_ui_language_flag(1);
        return start(config, std::nullopt, 2);
    }

    // The recorded drag and queue; the App gets a window to drag from.
    void record_drags() {
        app().window_handle = 1;
        DragOutHandlers handlers;
        handlers.run = [this](const std::vector<PathString>& paths) -> Result<DragOutResult> {
            dragged_.push_back(paths);
            if (!end_.ok()) return end_;
            return *end_;
        };
        handlers.queue_move = [this](App&, std::vector<PathString> sources, PathString destination) {
            queued_.emplace_back(std::move(sources), std::move(destination));
        };
        app().drag_out_handlers = std::move(handlers);
    }

    // A drag that ends with the pointer at `point` of our window.
    static DragOutResult ended_at(DropPlace place, ImVec2 point) {
        DragOutResult end;
        end.place = place;
        end.window_x = static_cast<std::int32_t>(point.x);
        end.window_y = static_cast<std::int32_t>(point.y);
        end.root_x = end.window_x + window_left;
        end.root_y = end.window_y + window_top;
        return end;
    }

    Tab& left() { return active_tab(app().left_pane); }
    // The row of the details view, or the cell of an icon view, of the entry at position.
    std::optional<RecordedItem> row(std::size_t position, Side side = Side::Left) {
        for (const char* kind : {"##row", "##cell"}) {
            const ItemQuery query = in_window(side == Side::Left ? "pane_left" : "pane_right", "$$" + std::to_string(position) + "/" + kind);
            if (std::optional<RecordedItem> item = find_item(query)) return item;
        }
        return std::nullopt;
    }
    ImVec2 row_centre(std::size_t position) {
        const std::optional<RecordedItem> item = row(position);
        EXPECT_TRUE(item) << "row " << position << " not built";
        return item ? item->centre() : ImVec2();
    }
    PathString path_of(const char* name) const { return (root_ / name).string(); }

    // Presses on the row, then moves by `by` with the button held: the views see a drag begin.
    // Without a drag running, the button is released where the pointer went. The drag's end is
    // waited for (frame after frame) unless told otherwise.
    void drag_row(std::size_t position, ImVec2 by, bool release, bool wait_for_end = true) {
        frames(25);  // no double click with the press before
        const ImVec2 from = row_centre(position);
        ui_.mouse_move(from.x, from.y);
        frames(1);
        ui_.mouse_button(0, true);
        frames(1);
        ui_.mouse_move(from.x + by.x, from.y + by.y);
        frames(1);
        if (release) ui_.mouse_button(0, false);
        frames(2);
        if (wait_for_end) {
            EXPECT_TRUE(frames_until([&] { return !app().drag_out; }));
        }
    }

    fs::path root_;
    Result<DragOutResult> end_ = DragOutResult{};
    std::vector<std::vector<PathString>> dragged_;
    std::vector<std::pair<std::vector<PathString>, PathString>> queued_;
};

constexpr std::size_t parent_row = 0;
constexpr std::size_t inbox_row = 1;
constexpr std::size_t outbox_row = 2;
constexpr std::size_t a_row = 3;
constexpr std::size_t b_row = 4;
constexpr std::size_t c_row = 5;

TEST_F(DragOutStart, EachDragSelectsAnUnselectedEntryAndActivatesItsPaneInEveryView) {
    for (ViewMode mode : {ViewMode::List, ViewMode::Icons}) {
        SCOPED_TRACE(static_cast<int>(mode));
        start_on_data(mode);
        app().active_side = Side::Right;
        for (std::size_t row : {inbox_row, a_row, c_row}) left().selection.insert(left().entries[row].path());
        // No window to drag from: only the selection and the active side change.
        drag_row(b_row, ImVec2(0.0f, 40.0f), true);
        EXPECT_EQ(selected_paths(left()), std::vector<PathString>{path_of("b.txt")});
        EXPECT_EQ(left().cursor, b_row);
        EXPECT_EQ(app().active_side, Side::Left);
        EXPECT_FALSE(app().modal.has_value());
        // A second drag in the same listing is seen as well.
        drag_row(c_row, ImVec2(0.0f, -40.0f), true);
        EXPECT_EQ(selected_paths(left()), std::vector<PathString>{path_of("c.txt")});
        // The ".." row starts nothing.
        drag_row(parent_row, ImVec2(0.0f, 40.0f), true);
        EXPECT_EQ(selected_paths(left()), std::vector<PathString>{path_of("c.txt")});
        EXPECT_EQ(left().cursor, c_row);
    }
}

TEST_F(DragOutStart, AReleaseOnAFolderRowOfThePaneQueuesTheMoveAndKeepsTheSelection) {
    start_on_data();
    record_drags();
    left().selection.insert(path_of("c.txt"));
    left().selection.insert(path_of("a.txt"));
    end_ = ended_at(DropPlace::OwnWindow, row_centre(outbox_row));
    // A short drag that stays on its row: the release the view is told of afterwards is no click.
    drag_row(c_row, ImVec2(12.0f, 0.0f), false);
    ASSERT_EQ(dragged_.size(), 1u);
    EXPECT_EQ(dragged_[0], (std::vector<PathString>{path_of("a.txt"), path_of("c.txt")}));
    ASSERT_EQ(queued_.size(), 1u);
    EXPECT_EQ(queued_[0].first, dragged_[0]);
    EXPECT_EQ(queued_[0].second, path_of("outbox"));
    frames(2);
    EXPECT_FALSE(ImGui::IsMouseDown(ImGuiMouseButton_Left));
    EXPECT_EQ(selected_paths(left()), dragged_[0]);
    EXPECT_FALSE(app().modal.has_value());

    // The ".." row stands for the parent folder.
    end_ = ended_at(DropPlace::OwnWindow, row_centre(parent_row));
    drag_row(a_row, ImVec2(12.0f, 0.0f), false);
    ASSERT_EQ(queued_.size(), 2u);
    EXPECT_EQ(queued_[1].second, dir_.str());
}

TEST_F(DragOutStart, NothingIsQueuedUnlessOurWindowTookTheReleaseOnAnotherFolder) {
    start_on_data();
    record_drags();
    const std::optional<RecordedItem> last = row(c_row);
    ASSERT_TRUE(last);
    const std::optional<RecordedItem> other_pane_folder = row(outbox_row, Side::Right);
    ASSERT_TRUE(other_pane_folder);
    struct Case {
        const char* what;
        std::size_t dragged_row;
        DropPlace place;
        ImVec2 point;
    };
    const Case cases[] = {
        {"canceled over a folder row", a_row, DropPlace::Nothing, row_centre(inbox_row)},
        {"over another window lying on a folder row", a_row, DropPlace::Outside, row_centre(inbox_row)},
        {"on a file row", a_row, DropPlace::OwnWindow, row_centre(b_row)},
        {"below the rows", a_row, DropPlace::OwnWindow, ImVec2(last->centre().x, last->max.y + 40.0f)},
        {"on the dragged folder's own row", inbox_row, DropPlace::OwnWindow, row_centre(inbox_row)},
        {"on a folder row of the other pane", a_row, DropPlace::OwnWindow, other_pane_folder->centre()},
    };
    for (const Case& c : cases) {
        end_ = ended_at(c.place, c.point);
        drag_row(c.dragged_row, ImVec2(12.0f, 0.0f), false);
        EXPECT_TRUE(queued_.empty()) << c.what;
    }
    EXPECT_EQ(dragged_.size(), std::size(cases));
    EXPECT_FALSE(app().modal.has_value());
}

TEST_F(DragOutStart, TheWindowGoesOnDrawingFramesWhileTheDragRuns) {
    start_on_data();
    record_drags();
    // The window system's drag holds until the test lets it go, at most 5 s.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool opened_in_time = false;
        bool over = false;
    };
    auto gate = std::make_shared<Gate>();
    DragOutRunner recorded = app().drag_out_handlers->run;
    app().drag_out_handlers->run = [gate, recorded](const std::vector<PathString>& paths) {
        std::unique_lock lock(gate->mutex);
        gate->opened_in_time = gate->changed.wait_for(lock, 5s, [&] { return gate->open; });
        gate->over = true;
        lock.unlock();
        return recorded(paths);
    };
    end_ = ended_at(DropPlace::OwnWindow, row_centre(outbox_row));
    drag_row(a_row, ImVec2(12.0f, 0.0f), false, false);
    const int drawn = ui_.frame_count;
    frames(5);
    EXPECT_EQ(ui_.frame_count, drawn + 5);
    // The frames come at the display's pace while it runs.
    const std::vector<std::chrono::milliseconds> asked = ui_.cross_thread_repaints();
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](std::chrono::milliseconds d) { return d <= 20ms; }));
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    }
    ASSERT_TRUE(frames_until([&] {
        std::lock_guard lock(gate->mutex);
        return gate->over && queued_.size() == 1;
    }));
    EXPECT_TRUE(gate->opened_in_time);  // the window never waited for the drag
    EXPECT_EQ(queued_[0].second, path_of("outbox"));
    frames(2);
    EXPECT_FALSE(ImGui::IsMouseDown(ImGuiMouseButton_Left));
}

TEST_F(DragOutStart, AFailedDragOpensTheMessageBoxAndMovesNothing) {
    start_on_data();
    record_drags();
    end_ = make_error("unsupported window handle");
    drag_row(a_row, ImVec2(0.0f, 40.0f), false);
    EXPECT_TRUE(queued_.empty());
    ASSERT_TRUE(app().modal.has_value());
    EXPECT_NE(dialog_window("Cannot drag and drop"), nullptr);
    EXPECT_EQ(selected_paths(left()), std::vector<PathString>{path_of("a.txt")});
}

TEST_F(DragOutStart, TheDroppedMoveIsQueuedAsALocalMoveAndCarriedOut) {
    start_on_data();
    ASSERT_TRUE(enqueue_copy_move(app(), true, {path_of("a.txt"), path_of("b.txt")}, path_of("inbox")));
    ASSERT_EQ(app().operations.operations.size(), 1u);
    const Operation& op = app().operations.operations[0];
    EXPECT_EQ(op.kind, OperationKind::Move);
    EXPECT_EQ(op.label, "Move to " + path_of("inbox"));
    EXPECT_FALSE(op.disk_keys.empty());
    ASSERT_TRUE(op.journal_record.has_value());
    const auto* move = std::get_if<JournalRecord::Move>(&op.journal_record->value);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->sources, (std::vector<PathString>{path_of("a.txt"), path_of("b.txt")}));
    EXPECT_EQ(move->destination, path_of("inbox"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && !fs::exists(root_ / "inbox/b.txt")) {
        frames(1);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(fs::exists(root_ / "inbox/a.txt"));
    EXPECT_TRUE(fs::exists(root_ / "inbox/b.txt"));
    EXPECT_FALSE(fs::exists(root_ / "a.txt"));
}

}  // namespace
}  // namespace quennel::test
