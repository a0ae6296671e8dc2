/*
 * Simulates key presses, clicks, clipboard shortcuts and file drops against a running App, then
 * checks the copy and move operations that follow. The first fixture builds a small folder tree on
 * disk and opens "src" in the left pane and "dst" in the right one; its tests let queued
 * operations run and then mostly read the result from disk. The second fixture queues an operation
 * with a fake worker, so a test can send events to the app and read back the answers its buttons
 * produce. Each test calls start_app before using the helpers, which read the app's state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/app_fixture.h"
#include "app/copy_move_request.h"
#include "app/pane_actions.h"
#include "app/scoped_language.h"
#include "ops/fake_workers.h"
#include "ops/operation_queue.h"
#include "pane/navigation.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// Home holds "src" (the folder "docs" with a file, and "notes.txt") and "dst".
class CopyMoveApp : public AppFixture {
protected:
    // The tree is written before the app starts because the configured pane paths point into it.
    // English is set because the tests compare labels and messages word for word.
    App& start_app() {
        fs::create_directories(dir_ / "home/src/docs");
        fs::create_directories(dir_ / "home/dst");
        write_file(dir_ / "home/src/docs/a.txt", "a");
        write_file(dir_ / "home/src/notes.txt", "n");
        AppConfig config = base_config();
        config.lang = UiLanguage::En;
        config.left_path = src();
        config.right_path = dst();
        App& a = start(config, std::nullopt, 2);
        set_ui_language_flag(1);
        return a;
    }
    PathString src() const { return (dir_ / "home/src").string(); }
    PathString dst() const { return (dir_ / "home/dst").string(); }
    Tab& left() { return active_tab(app().left_pane); }
    Tab& right() { return active_tab(app().right_pane); }
    // Null means either that no modal is open or that the open one holds another kind of dialog,
    // so tests that need no dialog at all check app().modal itself. The pointer refers into the
    // modal and ends with it.
    const ModalDialog::Message* message() { return app().modal ? std::get_if<ModalDialog::Message>(&app().modal->value) : nullptr; }
    // Returns the labels in queue order, so one comparison checks the number, order and text of
    // the operations.
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const Operation& op : app().operations.operations) out.push_back(op.label);
        return out;
    }
    // Frames until every operation has ended.
    void run_operations() {
        // At least two seconds pass (400 rounds of 5 ms) before giving up. A frame runs ahead of
        // each check because frames carry worker events into the operation's state. An empty queue
        // counts as ended after the first frame.
        for (int i = 0; i < 400; ++i) {
            frames(1);
            const auto& ops = app().operations.operations;
            if (std::all_of(ops.begin(), ops.end(), [](const Operation& op) { return op.finished; })) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // This failure is not fatal: the caller carries on with its own checks.
        ADD_FAILURE() << "operations did not end";
    }
};

TEST_F(CopyMoveApp, F5AndF6WorkOnTheCursorEntryAndRefuseTheSameFolder) {
    ScopedLanguage english(true);
    App& a = start_app();
    // The cursor on "..": nothing, no message.
    left().cursor = 0;
    press(ImGuiKey_F5);
    EXPECT_TRUE(a.operations.operations.empty());
    EXPECT_FALSE(a.modal);

    // The cursor picks what is copied and the other pane's folder is the destination, hence the
    // label with dst().
    select_entry_by_path(a, Side::Left, src() + "/docs");
    press(ImGuiKey_F5);
    ASSERT_EQ(labels(), (std::vector<std::string>{"Copy to " + dst()}));
    EXPECT_EQ(a.operations.operations[0].kind, OperationKind::Copy);
    run_operations();
    EXPECT_EQ(read_file(dir_ / "home/dst/docs/a.txt"), "a");

    // The right pane on the same folder: F6 refuses.
    navigate_to(right(), src(), false);
    press(ImGuiKey_F6);
    ASSERT_NE(message(), nullptr);
    EXPECT_EQ(message()->title, "Action not allowed");
    EXPECT_EQ(message()->text, "Source and destination are the same. Change the other pane's folder.");
    // An ended operation stays in the list, so 1 here is the earlier copy and the refusal added
    // nothing.
    EXPECT_EQ(a.operations.operations.size(), 1u);
    // Clears the first refusal so that the next message() can only come from the second one.
    a.modal.reset();

    // Into its own subfolder: refused before anything is queued.
    navigate_to(right(), src() + "/docs", false);
    press(ImGuiKey_F6);
    ASSERT_NE(message(), nullptr);
    // Only the fixed part of the sentence is compared.
    EXPECT_NE(message()->text.find("cannot be copied or moved into itself"), std::string::npos);
    EXPECT_EQ(a.operations.operations.size(), 1u);
}

TEST_F(CopyMoveApp, ClipboardCopyPastesOnceCutMovesAndRefusalsKeepIt) {
    ScopedLanguage english(true);
    App& a = start_app();
    select_entry_by_path(a, Side::Left, src() + "/notes.txt");
    press(ImGuiMod_Ctrl | ImGuiKey_C);
    ASSERT_TRUE(a.clipboard);
    // Pasted into its own folder: the copy asks about the existing name. Rename makes the copy;
    // Replace and Skip leave the file as it is (it is never replaced by itself).
    struct Answer {
        OpAnswer command;
        const char* made;  // the name of the copy, or null
    };
    // Rename comes last because it is the one answer that adds a file; the first two rounds must
    // leave the folder as it was.
    for (const Answer& answer :
         {Answer{OpAnswer::Replace{}, nullptr}, Answer{OpAnswer::Skip{}, nullptr}, Answer{OpAnswer::Rename{"notes (2).txt"}, "notes (2).txt"}}) {
        // The first round uses the copy made above. A paste empties the clipboard, so the later
        // rounds have to copy again.
        if (!a.clipboard) {
            select_entry_by_path(a, Side::Left, src() + "/notes.txt");
            press(ImGuiMod_Ctrl | ImGuiKey_C);
        }
        press(ImGuiMod_Ctrl | ImGuiKey_V);
        EXPECT_EQ(message(), nullptr);
        ASSERT_EQ(labels(), (std::vector<std::string>{"Copy to " + src()}));
        Operation& op = a.operations.operations.front();
        // The question comes from a running worker, so frames are polled until it shows up, with
        // the same limit as run_operations.
        for (int i = 0; i < 400 && !op.pending_conflict; ++i) {
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // This also catches a timeout, since an empty optional differs from the path.
        ASSERT_EQ(op.pending_conflict, std::optional<PathString>(src() + "/notes.txt"));
        answer_operation_conflict(a.operations, op.id, answer.command);
        run_operations();
        EXPECT_TRUE(op.errors.empty());
        EXPECT_EQ(read_file(dir_ / "home/src/notes.txt"), "n");
        if (answer.made != nullptr) {
            EXPECT_EQ(read_file(dir_ / "home/src" / answer.made), "n");
        }
        // Leaves the queue empty for the next round's single-label check. The reference op must
        // not be used after this.
        a.operations.operations.clear();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "home/src"), fs::directory_iterator()), 3);  // docs, notes.txt, the copy
    select_entry_by_path(a, Side::Left, src() + "/notes.txt");
    press(ImGuiMod_Ctrl | ImGuiKey_C);

    // The paste goes to the active pane, whichever pane the paths came from: twice, one copy.
    a.active_side = Side::Right;
    press(ImGuiMod_Ctrl | ImGuiKey_V);
    press(ImGuiMod_Ctrl | ImGuiKey_V);
    // The first paste took the clipboard, so the second found nothing to paste and queued nothing,
    // without a message.
    EXPECT_EQ(labels(), (std::vector<std::string>{"Copy to " + dst()}));
    EXPECT_FALSE(a.clipboard);
    EXPECT_FALSE(a.modal);
    run_operations();
    EXPECT_TRUE(fs::exists(dir_ / "home/dst/notes.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "home/src/notes.txt"));

    // Cut in the left pane, paste in the right one's subfolder: one move, the clipboard empty.
    a.active_side = Side::Left;
    frames(1);
    select_entry_by_path(a, Side::Left, src() + "/notes.txt");
    press(ImGuiMod_Ctrl | ImGuiKey_X);
    fs::create_directories(dir_ / "home/dst/sub");
    navigate_to(right(), dst() + "/sub", false);
    a.active_side = Side::Right;
    press(ImGuiMod_Ctrl | ImGuiKey_V);
    // The finished copy to dst() is still at index 0, so the move is at index 1.
    ASSERT_EQ(a.operations.operations.size(), 2u);
    EXPECT_EQ(a.operations.operations[1].kind, OperationKind::Move);
    EXPECT_EQ(a.operations.operations[1].label, "Move to " + dst() + "/sub");
    EXPECT_FALSE(a.clipboard);
    run_operations();
    EXPECT_TRUE(fs::exists(dir_ / "home/dst/sub/notes.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "home/src/notes.txt"));

    // An archive tab keeps the clipboard and its cut flag.
    a.clipboard = std::vector<PathString>{src() + "/docs"};
    a.clipboard_cut = true;
    right().location = ArchiveIndex{*LocalPath::from_text(src() + "/x.zip"), "ARCHIVE/1", {}};
    paste_clipboard(a);
    ASSERT_NE(message(), nullptr);
    EXPECT_EQ(message()->text, "Clipboard not supported for remote/archive locations. Use Copy (F5) between the two panes.");
    EXPECT_EQ(a.clipboard, std::optional<std::vector<PathString>>(std::vector<PathString>{src() + "/docs"}));
    EXPECT_TRUE(a.clipboard_cut);
    EXPECT_EQ(a.operations.operations.size(), 2u);
    right().location = LocalFolder{};
}

TEST_F(CopyMoveApp, FilesDroppedOnAFolderRowOrAPaneAreCopiedThere) {
    ScopedLanguage english(true);
    App& a = start_app();
    TempDir outside;
    write_file(outside / "dropped.txt", "d");
    // Over the right pane's background: into its folder, and the right pane becomes active.
    const std::optional<RecordedItem> pane = ui_.find_window("pane_right");
    ASSERT_TRUE(pane);
    // A point 20 pixels in from the bottom right corner, clear of the rows because "dst" is still
    // empty.
    ui_.mouse_move(pane->max.x - 20.0f, pane->max.y - 20.0f);
    // A relative path is dropped along with the absolute one; still only one operation may appear.
    ui_.dropped_files = {(outside / "dropped.txt").string(), "relative/ignored"};
    frames(1);
    EXPECT_EQ(a.active_side, Side::Right);
    ASSERT_EQ(labels(), (std::vector<std::string>{"Copy to " + dst()}));
    run_operations();
    EXPECT_TRUE(fs::exists(dir_ / "home/dst/dropped.txt"));

    // Over the left pane's "docs" row: into that folder.
    std::size_t docs = 0;
    for (std::size_t i = 0; i < left().entries.size(); ++i) {
        if (left().entries[i].name == "docs") docs = i;
    }
    // Rows are found by their index in entries: index 1 gives "$$1/##row". If "docs" were missing,
    // the index would stay 0 and the label check below would fail.
    const std::optional<RecordedItem> row = find_item(in_window("pane_left", "$$" + std::to_string(docs) + "/##row"));
    ASSERT_TRUE(row);
    ui_.mouse_move(row->centre().x, row->centre().y);
    ui_.dropped_files = {(outside / "dropped.txt").string()};
    frames(1);
    EXPECT_EQ(a.active_side, Side::Left);
    ASSERT_EQ(a.operations.operations.size(), 2u);
    EXPECT_EQ(a.operations.operations[1].label, "Copy to " + src() + "/docs");
}

// The panel and the list with one operation whose worker is the test.
class OperationsViews : public CopyMoveApp {
protected:
    Operation& queue_fake() {
        // "A" is the key under which the tests later find this worker's events, answers and
        // control in workers.started.
        enqueue_operation(app().operations, OperationKind::Copy, "Copy to /x", {}, std::nullopt, workers.launcher("A"));
        return app().operations.operations.back();
    }
    // A control of the operation's block (0: of the whole queue), by its label or id path.
    static ItemQuery control(std::uint64_t id, const std::string& path) {
        return id == 0 ? ItemQuery(path) : ItemQuery("$$" + std::to_string(id) + "/" + path);
    }
    // The lookup comes first so that a missing control is reported by its path. The assertion
    // leaves only this helper, not the test. The extra frame lets the click take effect.
    void click_control(std::uint64_t id, const std::string& path) {
        ASSERT_TRUE(find_item(control(id, path))) << path << " not drawn";
        click_item(control(id, path));
        frames(1);
    }
    // Does not wait: it takes the next answer, or returns empty if none was sent.
    std::optional<OpAnswer> sent() { return workers.started.at("A").answers.try_recv(); }
    FakeWorkers workers;
};

TEST_F(OperationsViews, PanelControlsSendTheirCommands) {
    ScopedLanguage english(true);
    App& a = start_app();
    Operation& op = queue_fake();
    const std::uint64_t id = op.id;
    press(ImGuiKey_F10);
    ASSERT_TRUE(a.operations_visible);
    workers.started.at("A").events.send(OpEvent::Conflict{"/x/name.txt"});
    frames(2);
    ASSERT_TRUE(op.pending_conflict);
    // No pause button while a question is open.
    EXPECT_FALSE(find_item(control(id, "##pause")));
    click_control(id, "conflict_buttons/Replace");
    std::optional<OpAnswer> replace = sent();
    ASSERT_TRUE(replace);
    EXPECT_TRUE(replace->is<OpAnswer::Replace>());
    // The question closes on the click itself, as the fake worker never replies.
    EXPECT_FALSE(a.operations.operations[0].pending_conflict);

    // Rename sends the edited name.
    workers.started.at("A").events.send(OpEvent::Conflict{"/x/other.txt"});
    frames(2);
    click_control(id, "##rename");
    // End puts the text cursor behind the old name, so typing "2" turns "other.txt" into
    // "other.txt2".
    ui_.key_down(ImGuiKey_End);
    frames(1);
    ui_.key_up(ImGuiKey_End);
    ui_.type_text("2");
    frames(2);
    click_control(id, "conflict_buttons/Rename");
    std::optional<OpAnswer> rename = sent();
    ASSERT_TRUE(rename && rename->get_if<OpAnswer::Rename>());
    EXPECT_EQ(rename->get_if<OpAnswer::Rename>()->new_name, "other.txt2");

    // Pause, then the footer's toggle resumes it: every running one is paused.
    frames(1);
    click_control(id, "##pause");
    EXPECT_TRUE(workers.started.at("A").control->paused());
    // ImGui hashes the whole string, including the visible part, so finding this button also
    // proves that it reads "Resume all" and not another caption.
    click_control(0, "Resume all##pause_all");
    EXPECT_FALSE(workers.started.at("A").control->paused());
    click_control(id, "##cancel");
    EXPECT_TRUE(workers.started.at("A").control->canceled());
    // The earlier answers have been taken out already, so an empty result shows that pause, resume
    // and cancel sent none.
    EXPECT_FALSE(sent()) << "the control alone, no command";
    click_control(0, "##close_panel");
    EXPECT_FALSE(a.operations_visible);
}

TEST_F(OperationsViews, ListControlsSendTheLongFormAnswersAndCloseRemovesTheEnded) {
    ScopedLanguage english(true);
    App& a = start_app();
    Operation& op = queue_fake();
    const std::uint64_t id = op.id;
    frames(1);
    // With the panel hidden, the controls clicked below are those of the list.
    ASSERT_FALSE(a.operations_visible);
    // A question while another question's answer is drawn: Cancel all.
    workers.started.at("A").events.send(OpEvent::Conflict{"/x/name.txt"});
    frames(2);
    for (const char* button : {"Rename", "Replace", "Replace all", "Skip", "Skip all", "Cancel all"}) {
        EXPECT_TRUE(find_item(control(id, std::string("conflict_buttons/") + button))) << button;
    }
    click_control(id, "conflict_buttons/Cancel all");
    EXPECT_TRUE(sent()->is<OpAnswer::CancelAll>());
    workers.started.at("A").events.send(OpEvent::RecycleFailed{"/x/a", "denied"});
    frames(2);
    click_control(id, "recycle_buttons/Cancel all");
    std::optional<OpAnswer> choice = sent();
    ASSERT_TRUE(choice && choice->get_if<OpAnswer::RecycleChoice>());
    // Here "Cancel all" travels as number 4 of a RecycleChoice, while the same caption on a name
    // conflict sends the separate CancelAll answer.
    EXPECT_EQ(choice->get_if<OpAnswer::RecycleChoice>()->choice, 4);
    click_control(id, "##pause");
    EXPECT_TRUE(workers.started.at("A").control->paused());

    // The error arrives before the end, so the operation closed below is one that finished with an
    // error, and while paused.
    workers.started.at("A").events.send(OpEvent::Error{"/x/b", "denied"});
    workers.started.at("A").events.send(OpEvent::Finished{1, 1});
    frames(2);
    // Removes the operation from the queue, so the reference op is no longer valid and the check
    // reads the queue instead.
    click_control(id, "Close##remove");
    EXPECT_TRUE(a.operations.operations.empty());
}

}  // namespace
}  // namespace quennel::test
