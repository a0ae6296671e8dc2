// The name dialogs, the delete confirmation, their application, Ctrl+Z and the journal panel, on the
// whole App with headless frames.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/modal_dialog.h"
#include "app/scoped_language.h"
#include "core/path_text.h"
#include "journal/journal.h"
#include "ops/operation_queue.h"
#include "pane/listing.h"
#include "pane/selection.h"
#include "support/listing_wait.h"
#include "ui/widgets.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the running app with key chords, typed text and clicks, or hands a finished DialogOutcome
// to apply_confirmed_dialog, then checks the modal, the disk, the journal and the status message.
// The fixture lays out a small work folder on the left side, and its helpers read the app's state
// back as plain values. Name changes are completed with finish_name_changes. Deletions and moves
// go through the operation queue, and finish_operations runs frames until that queue is done. A
// modal has to be closed before the next shortcut is tried, so tests reset it between steps.
class FileDialogs : public AppFixture {
protected:
    // The files are written before the app starts, so the folder already holds them when the left
    // pane opens on it. The left side is made active because the shortcuts act on the active pane.
    App& start_in_work() {
        fs::create_directories(work_);
        write_file(work_ / "a.txt", "a");
        write_file(work_ / "b.txt", "b");
        write_file(work_ / "taken", "keep");
        AppConfig config = base_config();
        config.left_path = work_.string();
        App& a = start(config, std::nullopt, 2);
        a.active_side = Side::Left;
        return a;
    }
    Tab& left() { return active_tab(app().left_pane); }
    // Returns an index into all entries, the ".." row included, so it can be assigned to the
    // cursor directly. A missing name is recorded as a failure but does not stop the test, which
    // goes on with index 0.
    std::size_t position_of(const std::string& name) {
        for (std::size_t i = 0; i < left().entries.size(); ++i) {
            if (left().entries[i].name == name) return i;
        }
        ADD_FAILURE() << name;
        return 0;
    }
    // Copies the view into a string the caller can keep. An empty result means that no message is
    // shown at this moment.
    std::string status() {
        const std::optional<std::string_view> text = shown_status_message(app(), StatusClock::now());
        return text ? std::string(*text) : std::string();
    }
    // Gives two empty strings both when no modal is open and when the open one is another kind of
    // dialog, so an empty title proves only that no message box is up.
    std::pair<std::string, std::string> message_box() {
        if (!app().modal || !app().modal->is<ModalDialog::Message>()) return {};
        const auto& box = std::get<ModalDialog::Message>(app().modal->value);
        return {box.title, box.text};
    }
    template <class Dialog>
    Dialog* dialog() {
        // The pointer leads into the modal's own variant, so it must not be used after the modal
        // is reset, confirmed or replaced. Null means no modal or a dialog of another type.
        return app().modal ? std::get_if<Dialog>(&app().modal->value) : nullptr;
    }
    // Runs the frames until the queue has no unfinished operation.
    void finish_operations() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            // The frame comes before the check, so at least one runs even when the queue is empty.
            frames(1);
            bool pending = false;
            for (const Operation& op : app().operations.operations) pending = pending || !op.finished;
            if (!pending) return;
            // A fatal assertion leaves only this helper; the calling test carries on and its own
            // checks then run on an unfinished queue.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(5ms);
        }
    }

    // The tests compare titles, labels and messages with English literals, so the language is held
    // for as long as the fixture lives.
    ScopedLanguage english_{true};
    fs::path work_ = dir_ / "work";
};

TEST_F(FileDialogs, NewFolderWithF7AndEnterThenCtrlZ) {
    App& a = start_in_work();
    press(ImGuiKey_F7);
    // Stays usable up to the Enter below, which closes the modal it points into.
    ModalDialog::NewFolder* folder = dialog<ModalDialog::NewFolder>();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->name, "New folder");
    EXPECT_EQ(folder->side, Side::Left);
    frames(2);
    ASSERT_NE(dialog_window("New folder"), nullptr);
    // Keys go to the field while the dialog is open; Enter in it confirms the name trimmed.
    press(ImGuiMod_Ctrl | ImGuiKey_A);
    // The select-all before it makes the typed text replace the suggested name. The blanks are
    // still in the field's value and go only on confirmation, so "  made  " creates "made".
    ui_.type_text("  made  ");
    frames(1);
    EXPECT_EQ(folder->name, "  made  ");
    press(ImGuiKey_Enter);
    EXPECT_FALSE(a.modal);
    EXPECT_TRUE(fs::is_directory(work_ / "made"));
    ASSERT_EQ(a.journal.size(), 1u);
    EXPECT_EQ(a.journal[0].label, "New folder");
    EXPECT_EQ(a.journal[0].detail, (work_ / "made").string());
    // The new folder must be what the next command acts on, whether by selection or by cursor.
    EXPECT_EQ(selected_or_cursor_paths(left()), (std::vector<PathString>{(work_ / "made").string()}));

    press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_FALSE(fs::exists(work_ / "made"));
    EXPECT_TRUE(a.journal[0].undone);
    EXPECT_EQ(status(), "Operation undone.");
    // The undone entry stays in the journal with its flag set, so a second undo must pass over it
    // instead of trying again.
    press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(status(), "Nothing to undo.");
}

TEST_F(FileDialogs, RefusedNamesAndTakenNamesChangeNothing) {
    App& a = start_in_work();
    const std::string folder = work_.string();
    struct Case {
        DialogOutcome outcome;
        const char* title;  // "" for nothing said
        const char* text_part;
    };
    const Case cases[] = {
        {DialogOutcome::CreateFolder{"../out", Side::Left}, "Cannot create folder", "Invalid name"},
        {DialogOutcome::CreateFolder{"/tmp/quennel-out", Side::Left}, "Cannot create folder", "Invalid name"},
        {DialogOutcome::CreateFolder{"taken", Side::Left}, "Cannot create folder", "os error"},
        {DialogOutcome::CreateFile{"..", Side::Left, false}, "Cannot create file", "Invalid name"},
        {DialogOutcome::CreateFile{"taken", Side::Left, false}, "Cannot create file", "os error"},
        {DialogOutcome::Rename{folder + "/a.txt", "b.txt", Side::Left}, "Cannot rename", "os error"},
        {DialogOutcome::Rename{folder + "/a.txt", "../a.txt", Side::Left}, "Cannot rename", "Invalid name"},
        {DialogOutcome::Rename{folder + "/a.txt", ".", Side::Left}, "Cannot rename", "Invalid name"},
        // Blank names are dropped without a word.
        {DialogOutcome::CreateFolder{" \t ", Side::Left}, "", ""},
        {DialogOutcome::Rename{folder + "/a.txt", "  ", Side::Left}, "", ""},
    };
    for (const Case& c : cases) {
        // A box left over from the previous case would otherwise be read as this one's answer, and
        // the blank-name cases expect no box at all.
        a.modal.reset();
        apply_confirmed_dialog(a, c.outcome);
        finish_name_changes(a);
        const auto [title, text] = message_box();
        EXPECT_EQ(title, c.title) << c.title << " " << c.text_part;
        // Searching for an empty part always succeeds at position 0, so for the blank names the
        // title check above is the one that counts.
        EXPECT_NE(text.find(c.text_part), std::string::npos) << text;
    }
    EXPECT_TRUE(a.journal.empty());
    // This is where "../out" would land when resolved from the work folder.
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    EXPECT_FALSE(fs::exists("/tmp/quennel-out"));
    EXPECT_EQ(read_file(work_ / "a.txt"), "a");
    EXPECT_EQ(read_file(work_ / "b.txt"), "b");
    EXPECT_EQ(read_file(work_ / "taken"), "keep");

    // A rename that is allowed: done by a task (the window goes on meanwhile), then journaled with the
    // names, the entry selected, undone by Ctrl+Z.
    a.modal.reset();
    apply_confirmed_dialog(a, DialogOutcome::Rename{folder + "/a.txt", " c.txt ", Side::Left});
    // The call only leaves a pending change. The journal entry appears once the change has been
    // finished, so neither the entry nor the new name may be expected before that.
    EXPECT_EQ(a.name_changes.pending.size(), 1u);
    EXPECT_TRUE(a.journal.empty());
    finish_name_changes(a);
    finish_listings();
    EXPECT_FALSE(a.modal);
    EXPECT_EQ(read_file(work_ / "c.txt"), "a");
    ASSERT_EQ(a.journal.size(), 1u);
    // The detail shows bare names, with the blanks around " c.txt " already trimmed.
    EXPECT_EQ(a.journal[0].detail, "a.txt \u2192 c.txt");
    EXPECT_TRUE(left().selection.contains((work_ / "c.txt").string()));
    apply_confirmed_dialog(a, DialogOutcome::CreateFile{"new.txt", Side::Left, false});
    finish_name_changes(a);
    EXPECT_EQ(a.journal.back().label, "New file");
    frames(1);
    // Undo goes from the newest entry backwards: the first press removes new.txt, the second turns
    // c.txt back into a.txt.
    press(ImGuiMod_Ctrl | ImGuiKey_Z);  // the file
    press(ImGuiMod_Ctrl | ImGuiKey_Z);  // the rename
    EXPECT_FALSE(fs::exists(work_ / "new.txt"));
    EXPECT_EQ(read_file(work_ / "a.txt"), "a");
}

// The field shows a name that is not UTF-8 with U+FFFD for its odd bytes: confirming it unchanged
// renames nothing, and an edited name keeps the bytes the user did not touch. Another name of the
// same file (a hard link) is a taken name.
TEST_F(FileDialogs, ARenameKeepsTheBytesOfANameThatIsNotUtf8) {
    App& a = start_in_work();
    // Byte E9 would open a three-byte sequence in UTF-8, and the dot after it cannot continue one,
    // so the name is invalid. The dot also ends the hex escape, since it is not a hex digit.
    const std::string odd = "caf\xE9.txt";
    write_file(work_ / odd, "latin-1");
    fs::create_hard_link(work_ / "a.txt", work_ / "hard");
    // Both names were added after the app started, so the pane has to read the folder again before
    // they can be found in it.
    load_location(left(), false);
    finish_listings();
    // Compares the path's raw bytes, because the text shown for this name has U+FFFD in place of
    // the odd byte.
    auto odd_position = [&] {
        for (std::size_t i = 0; i < left().entries.size(); ++i) {
            if (left().entries[i].path() == (work_ / odd).string()) return i;
        }
        ADD_FAILURE() << "not listed";
        // The explicit type matches the index returned in the loop; a lambda with a deduced result
        // needs both returns to agree.
        return std::size_t{0};
    };

    left().cursor = odd_position();
    press(ImGuiKey_F2);
    ASSERT_NE(dialog<ModalDialog::Rename>(), nullptr);
    EXPECT_EQ(dialog<ModalDialog::Rename>()->new_name, "caf\uFFFD.txt");
    frames(2);
    press(ImGuiKey_Enter);
    EXPECT_FALSE(a.modal);
    EXPECT_EQ(read_file(work_ / odd), "latin-1");
    // Writing the shown text back as the name would have created this file and lost the original
    // byte.
    EXPECT_FALSE(fs::exists(work_ / "caf\uFFFD.txt"));
    EXPECT_TRUE(a.journal.empty());

    frames(1);
    left().cursor = odd_position();
    press(ImGuiKey_F2);
    frames(2);
    press(ImGuiKey_End);
    // Three deletions take off "txt" and leave the dot, so typing "md" gives the new extension
    // while the part holding the odd byte is never edited.
    for (int i = 0; i < 3; ++i) press(ImGuiKey_Backspace);
    ui_.type_text("md");
    frames(1);
    EXPECT_EQ(dialog<ModalDialog::Rename>()->new_name, "caf\uFFFD.md");
    press(ImGuiKey_Enter);
    // The untouched stem comes back with its real byte E9, not with the three bytes that encode
    // U+FFFD.
    EXPECT_EQ(read_file(work_ / "caf\xE9.md"), "latin-1");
    EXPECT_FALSE(fs::exists(work_ / odd));
    ASSERT_EQ(a.journal.size(), 1u);

    a.modal.reset();
    // POSIX rename reports success and does nothing when both names are links to the same file, so
    // relying on its result alone would journal a rename that never happened.
    apply_confirmed_dialog(a, DialogOutcome::Rename{(work_ / "a.txt").string(), "hard", Side::Left});
    finish_name_changes(a);
    EXPECT_EQ(message_box().first, "Cannot rename");
    // Error 17 is EEXIST on Linux.
    EXPECT_NE(message_box().second.find("os error 17"), std::string::npos) << message_box().second;
    EXPECT_EQ(read_file(work_ / "a.txt"), "a");
    EXPECT_EQ(fs::hard_link_count(work_ / "hard"), 2u);
    // The single entry is the earlier rename to the .md name; the refused one adds nothing.
    EXPECT_EQ(a.journal.size(), 1u);
}

TEST_F(FileDialogs, RequestsOpenTheirDialogOrRefuse) {
    App& a = start_in_work();
    // The cursor on "..": nothing to rename, nothing to delete.
    ASSERT_TRUE(left().entries.front().is_parent);
    left().cursor = 0;
    press(ImGuiKey_F2);
    EXPECT_EQ(message_box(), (std::pair<std::string, std::string>{"Rename", "Select a single item to rename."}));
    a.modal.reset();
    press(ImGuiKey_Delete);
    EXPECT_FALSE(a.modal);
    // Two selected: refused; one selected renames it even with the cursor elsewhere.
    left().selection.insert((work_ / "a.txt").string());
    left().selection.insert((work_ / "b.txt").string());
    press(ImGuiKey_F2);
    EXPECT_EQ(message_box().second, "Select a single item to rename.");
    a.modal.reset();
    left().selection.erase((work_ / "a.txt").string());
    // The cursor is put on a different file from the one still selected, so the path below shows
    // that the selection wins.
    left().cursor = position_of("taken");
    press(ImGuiKey_F2);
    ModalDialog::Rename* rename = dialog<ModalDialog::Rename>();
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->path, (work_ / "b.txt").string());
    EXPECT_EQ(rename->new_name, "b.txt");
    frames(2);
    EXPECT_NE(dialog_window("Rename"), nullptr);
    // Shortcuts are off while the dialog is open.
    press(ImGuiKey_F7);
    // Had F7 got through, a new folder dialog would have taken this one's place and the lookup
    // would give null.
    EXPECT_NE(dialog<ModalDialog::Rename>(), nullptr);
    a.modal.reset();
    frames(1);  // the field gives up the keyboard

    // Del and F8 go to the trash, Shift+Del deletes for good; the dialog lists the paths.
    press(ImGuiKey_Delete);
    ASSERT_NE(dialog<ModalDialog::ConfirmDelete>(), nullptr);
    EXPECT_FALSE(dialog<ModalDialog::ConfirmDelete>()->permanent);
    // b.txt is still selected and the cursor is still on "taken", so deletion also prefers the
    // selection.
    EXPECT_EQ(dialog<ModalDialog::ConfirmDelete>()->paths, (std::vector<PathString>{(work_ / "b.txt").string()}));
    frames(2);
    EXPECT_NE(dialog_window("Move to recycle bin"), nullptr);
    a.modal.reset();
    press(ImGuiMod_Shift | ImGuiKey_Delete);
    ASSERT_NE(dialog<ModalDialog::ConfirmDelete>(), nullptr);
    EXPECT_TRUE(dialog<ModalDialog::ConfirmDelete>()->permanent);
    a.modal.reset();
    press(ImGuiMod_Shift | ImGuiKey_F4);
    ASSERT_NE(dialog<ModalDialog::NewFile>(), nullptr);
    EXPECT_EQ(dialog<ModalDialog::NewFile>()->name, "new_file.txt");
    EXPECT_TRUE(dialog<ModalDialog::NewFile>()->edit_after_creation);
    a.modal.reset();

    // Inside an archive every one of them is refused, selection or not.
    left().location = ArchiveIndex{*LocalPath::from_text("/x.zip"), "ARCHIVE/1", {}};
    for (ImGuiKeyChord key :
         {ImGuiKeyChord(ImGuiKey_F2), ImGuiKeyChord(ImGuiKey_F7), ImGuiKeyChord(ImGuiKey_Delete), ImGuiKeyChord(ImGuiMod_Shift | ImGuiKey_F4)}) {
        a.modal.reset();
        // A frame without a modal lets the previous dialog go before the next key is pressed.
        frames(1);
        press(key);
        EXPECT_EQ(message_box(), (std::pair<std::string, std::string>{
                                     "Action not allowed", "Read-only browsing inside an archive: create/rename/delete is not supported."}))
            << key;
    }
}

TEST_F(FileDialogs, ConfirmedPermanentDeletionIsQueuedAndJournaledAsIrreversible) {
    App& a = start_in_work();
    left().selection.insert((work_ / "a.txt").string());
    press(ImGuiMod_Shift | ImGuiKey_Delete);
    frames(2);
    ImGuiWindow* window = dialog_window("Permanent deletion");
    ASSERT_NE(window, nullptr);
    // Cancel deletes nothing.
    ASSERT_TRUE(click_item(in_dialog("Permanent deletion", "Cancel")));
    EXPECT_FALSE(a.modal);
    // The queue is checked as well as the modal: cancelling must not leave a deletion waiting to
    // run.
    EXPECT_TRUE(a.operations.operations.empty());
    // a.txt is still selected after the cancel, so the same dialog opens for the same file.
    press(ImGuiMod_Shift | ImGuiKey_Delete);
    frames(2);
    window = dialog_window("Permanent deletion");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(click_item(in_dialog("Permanent deletion", "Delete")));
    EXPECT_FALSE(a.modal);
    ASSERT_EQ(a.operations.operations.size(), 1u);
    EXPECT_EQ(a.operations.operations[0].label, "Delete 1 item(s)");
    EXPECT_EQ(a.operations.operations[0].kind, OperationKind::Delete);
    finish_operations();
    EXPECT_FALSE(fs::exists(work_ / "a.txt"));
    ASSERT_EQ(a.journal.size(), 1u);
    EXPECT_EQ(a.journal[0].label, "Permanent deletion \u00B7 1 element(s)");
    // The detail names the folder that held the items, not the deleted file.
    EXPECT_EQ(a.journal[0].detail, work_.string());
    EXPECT_EQ(a.journal[0].status, JournalStatus::Irreversible);
    press(ImGuiMod_Ctrl | ImGuiKey_Z);
    // The entry is the newest in the journal, and undo reports why it cannot be reversed instead
    // of saying that there is nothing to undo.
    EXPECT_EQ(status(), "Cannot undo: irreversible.");
}

TEST_F(FileDialogs, JournalPanelUndoesTheEntryWhoseButtonIsClicked) {
    App& a = start_in_work();
    apply_confirmed_dialog(a, DialogOutcome::CreateFile{"one", Side::Left, false});
    apply_confirmed_dialog(a, DialogOutcome::CreateFile{"two", Side::Left, false});
    // One wait covers both creations. The checks below rely on their order: "one" is journal[0]
    // and "two" is journal[1].
    finish_name_changes(a);
    // Added by hand, without running a copy, to put an entry with nothing to undo on top of the
    // two files.
    a.journal.push_back(JournalEntry{"Copy \u00B7 1 element(s)", "x", JournalKind::Copy{}, std::chrono::steady_clock::now(), 50, false,
                                     JournalStatus::NothingToUndo});
    a.journal_visible = true;
    frames(2);
    ImGuiWindow* panel = ImGui::FindWindowByName("journal_panel");
    ASSERT_NE(panel, nullptr);
    // The panel grows with its rows: three entries give 40 + 56 * 3 = 208.
    EXPECT_FLOAT_EQ(panel->Size.y, 40.0f + 56.0f * 3.0f);
    ImGuiWindow* entries = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        // ImGui builds a child window's full name from its parent's name, the given label and an
        // id, so the label is searched for inside the name and the parent is matched separately.
        if (w->ParentWindow == panel && std::string_view(w->Name).find("##journal_entries") != std::string_view::npos) entries = w;
    }
    ASSERT_NE(entries, nullptr);
    // The newest entry is a copy: no target, so the file entries carry plain Undo buttons; the
    // older file's works as well as the newer's.
    const ImGuiID older = ImHashStr("Undo##undo_1", 0, entries->ID);
    ASSERT_TRUE(click_item(older));
    EXPECT_TRUE(a.journal[0].undone);
    // Undoing an older entry leaves the newer one as it was, on disk and in the journal.
    EXPECT_FALSE(a.journal[1].undone);
    EXPECT_FALSE(fs::exists(work_ / "one"));
    EXPECT_TRUE(fs::exists(work_ / "two"));
    EXPECT_EQ(status(), "Operation undone.");
}

TEST_F(FileDialogs, F6ThenCtrlZPutsTheMovedFilesBackWhereTheyWere) {
    fs::create_directories(dir_ / "other");
    // The same name with different contents on both sides forces a conflict, and the text tells
    // later whose file survived.
    write_file(dir_ / "other" / "b.txt", "theirs");
    fs::create_directories(work_);
    write_file(work_ / "a.txt", "a");
    write_file(work_ / "b.txt", "b");
    AppConfig config = base_config();
    config.left_path = work_.string();
    config.right_path = (dir_ / "other").string();
    App& a = start(config, std::nullopt, 2);
    a.active_side = Side::Left;
    select_all(left());
    press(ImGuiKey_F6);
    // b.txt exists on the other side: the conflict is answered Skip, so only a.txt moves.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        frames(1);
        ASSERT_FALSE(a.operations.operations.empty());
        // Taken anew on each pass, since running a frame may change the queue and a kept reference
        // could go stale.
        Operation& op = a.operations.operations[0];
        if (op.finished) break;
        // The operation cannot finish while its conflict waits for an answer, so it is answered
        // from inside the loop; finish_operations alone would run into its deadline.
        if (op.pending_conflict) answer_operation_conflict(a.operations, op.id, OpAnswer::Skip{});
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(fs::exists(work_ / "a.txt"));
    EXPECT_EQ(read_file(dir_ / "other" / "b.txt"), "theirs");
    ASSERT_FALSE(a.journal.empty());
    press(ImGuiMod_Ctrl | ImGuiKey_Z);
    // Undoing a move is itself a queued operation, so the files are back only once the queue is
    // done.
    finish_operations();
    EXPECT_EQ(read_file(work_ / "a.txt"), "a");
    // The skipped b.txt never left, so undo must neither touch it nor bring over the other side's
    // file of that name.
    EXPECT_EQ(read_file(work_ / "b.txt"), "b");
    EXPECT_EQ(read_file(dir_ / "other" / "b.txt"), "theirs");
    EXPECT_FALSE(fs::exists(dir_ / "other" / "a.txt"));
}

}  // namespace
}  // namespace quennel::test
