// The built-in editor on the whole App in headless frames: opening from the pane (F4, the context
// menu, Shift+F4), typing and saving, the questions before unsaved changes are dropped (closing the
// editor, opening another file, closing the main window), the disk conflict, read-only documents,
// the notices, Save as, remote working copies and their send-back, archive entries, find and go to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/editor_actions.h"
#include "app/modal_dialog.h"
#include "app/pane_actions.h"
#include "app/scoped_language.h"
#include "editor/editor_fakes.h"
#include "editor/editor_find.h"
#include "editor/text_area_view.h"
#include "pane/listing.h"
#include "pane/selection.h"
#include "support/stalled_mount.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A FakeRemote of the pane tests, for a remote tab whose listing is empty.
class EmptyServer final : public RemoteFileSystem {
public:
    // Each listing is counted and comes back empty, so a test can tell that the pane was listed
    // again by comparing the count before and after a save.
    Result<std::vector<RemoteEntry>> list_dir(std::string_view) override {
        ++listings;
        return std::vector<RemoteEntry>{};
    }
    Status make_dir(std::string_view) override { return {}; }
    Status remove_file(std::string_view) override { return {}; }
    Status remove_dir(std::string_view) override { return {}; }
    Status rename(std::string_view, std::string_view) override { return {}; }
    // Transfers over the tab's own connection fail with a message of their own. The editor has to
    // go through the connector set in start_in_work, so a use of this connection would show up as
    // a failed opening or send-back.
    TransferResult download(std::string_view, const LocalPath&, ProgressCounter&, const TaskContext&) override {
        return TransferResult::failed("the tab's connection is never used by the editor");
    }
    TransferResult upload_file(const LocalPath&, std::string_view, ProgressCounter&, const TaskContext&, UploadCreate) override {
        return TransferResult::failed("the tab's connection is never used by the editor");
    }
    int listings = 0;
};

// Every test here starts with start_in_work, then writes its files and opens them through the
// helpers. The directories, the scripted server and the language are members, so a test can change
// the server's answers while the App is running. Background work advances only as far as the waits
// allow: after asking for an opening, a save or a reload, wait for idle() before reading the
// document.
class EditorApp : public AppFixture {
protected:
    // The work folder is made before the App starts because the left pane's path points at it. The
    // editor's services are replaced after the start and before a test opens anything, so no
    // opening sees the default ones.
    App& start_in_work() {
        fs::create_directories(work_);
        AppConfig config = base_config();
        config.left_path = work_.string();
        config.lang = UiLanguage::En;
        App& a = start(config, std::nullopt, 2);
        a.active_side = Side::Left;
        // Working copies of remote files land under this folder, for example
        // private/quennel_edit/doc.txt, away from the folder the left pane lists.
        a.editor_services.working_root = LocalPath::from_text(private_.string());
        fs::create_directories(private_);
        // The connector and the test share one server: what a test puts into server_->files,
        // hold_downloads or upload_error is what the editor's transfers meet.
        a.editor_services.connect = connector_to(server_);
        return a;
    }
    Tab& left() { return active_tab(app().left_pane); }
    // Lists the folder again first, since tests write their files after the App has started, and
    // waits for that listing because the cursor is an index into its entries. A missing name
    // records a failure but doesn't stop the test.
    void cursor_on(const std::string& name) {
        load_location(left(), false);
        finish_listings();
        for (std::size_t i = 0; i < left().entries.size(); ++i) {
            if (left().entries[i].name == name) {
                left().cursor = i;
                return;
            }
        }
        ADD_FAILURE() << "no entry " << name;
    }
    // Frames until the condition holds (background work answers between them).
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        // The condition is tested before the clock, so one that already holds succeeds even with
        // no time left. On a timeout the result is false and the caller's ASSERT reports it.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            frames(1);
            // The pause leaves time for the background threads; without it the loop would spin
            // through frames while they work.
            std::this_thread::sleep_for(1ms);
        }
        // One frame more after the condition holds, so that the recorded items which drawn() and
        // click_item() look up show the state just reached.
        frames(1);
        return true;
    }
    // While another file is being opened the previous document is still the state, so an opening
    // under way doesn't count as editing.
    bool editing() { return app().editor.state && app().editor.state->mode.is_editing() && !app().editor.opening; }
    // Needs a document: callers make sure that the state is set, through open_file or an ASSERT,
    // before they come here.
    EditorState& editor() { return *app().editor.state; }
    // The find bar's matches are those of the text and the find text as they are now.
    std::function<bool()> found = [this] { return editor_matches_current(editor()) && editor().find_actions.empty(); };
    // True when none of the four background jobs runs, which is also the case with no document at
    // all. The Save as dialog and the find search aren't among them: tests of those add their own
    // condition.
    bool idle() { return !app().editor.opening && !app().editor.saving && !app().editor.reloading && !app().editor.unlocking; }
    // Waits for a state rather than for editing(), so that files ending in a notice can be opened
    // this way too. The ASSERT leaves this helper only, not the test, which is why some tests
    // check editing() again afterwards.
    void open_file(const std::string& name) {
        cursor_on(name);
        press(ImGuiKey_F4);
        ASSERT_TRUE(wait_until([&] { return app().editor.state && idle(); }));
    }
    // The text goes to whatever has the keyboard: the document after an opening, the find or go-to
    // field once its bar is open.
    void type(const std::string& text) {
        ui_.type_text(text);
        frames(2);
    }
    // Title and text of the message box, or nothing when no modal is open or the open one is of
    // another kind, such as the new file dialog.
    std::optional<std::pair<std::string, std::string>> message_box() {
        if (!app().modal || !app().modal->is<ModalDialog::Message>()) return std::nullopt;
        const auto& box = std::get<ModalDialog::Message>(app().modal->value);
        return std::pair{box.title, box.text};
    }
    bool drawn(const ItemQuery& query) { return ui_.find_item(query).has_value(); }

    // Buttons are looked up by their English labels, so the language is held for the whole life of
    // the fixture.
    ScopedLanguage english_{true};
    fs::path work_ = dir_ / "work";
    fs::path private_ = dir_ / "private";
    std::shared_ptr<ScriptedServer> server_ = std::make_shared<ScriptedServer>();
};

TEST_F(EditorApp, F4OpensTheFileUnderTheCursorTypingModifiesItAndCtrlSSavesIt) {
    start_in_work();
    // CRLF endings are \n in the buffer and are written back as CRLF on save, including the line
    // break that Enter adds below.
    write_file(work_ / "notes.txt", "one\r\ntwo\r\n");
    open_file("notes.txt");
    ASSERT_TRUE(editing());
    EXPECT_EQ(editor().file_name, "notes.txt");
    EXPECT_EQ(editor().location, work_.string());
    EXPECT_EQ(editor().buffer, "one\ntwo\n");
    EXPECT_TRUE(ui_.find_window("notes.txt##quennel_editor"));
    EXPECT_TRUE(drawn("Save"));
    EXPECT_EQ(editor().document->line_ending, LineEnding::Crlf);

    // The text area has the keyboard from the first frame, the cursor at the start.
    type("X");
    EXPECT_EQ(editor().buffer, "Xone\ntwo\n");
    EXPECT_TRUE(editor().dirty);
    press(ImGuiKey_End);
    press(ImGuiKey_Enter);
    type("\xC3\xA9");
    EXPECT_EQ(editor().buffer, "Xone\n\xC3\xA9\ntwo\n");
    // The cursor stands after the two bytes of the accented letter, at byte 7 (5 for \"Xone\\n\",
    // then 2). Lines and columns count from 1 and the column counts characters: column 2, where
    // counting bytes would give 3.
    const LineColumn at = line_and_column(editor().edit, editor().buffer, editor().edit.cursor);
    EXPECT_EQ(at.line, 2u);
    EXPECT_EQ(at.column, 2u);

    press(ImGuiMod_Ctrl | ImGuiKey_S);
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(read_file(work_ / "notes.txt"), "Xone\r\n\xC3\xA9\r\ntwo\r\n");
    EXPECT_FALSE(editor().dirty);
    EXPECT_FALSE(editor().disk_conflict);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator{}), 1);

    // Undo in the text area, then the toolbar's Save.
    press(ImGuiMod_Ctrl | ImGuiKey_Z);
    // Undo reaches back past the save. It takes away the accented letter and keeps the line break
    // before it, so the buffer differs from the file and the button has something to write.
    EXPECT_EQ(editor().buffer, "Xone\n\ntwo\n");
    ASSERT_TRUE(click_item("Save"));
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(read_file(work_ / "notes.txt"), "Xone\r\n\r\ntwo\r\n");
}

TEST_F(EditorApp, F4DoesNothingOnAFolderOnTwoFilesOrOnTheParentRow) {
    start_in_work();
    fs::create_directories(work_ / "folder");
    write_file(work_ / "a.txt", "a");
    write_file(work_ / "b.txt", "b");
    cursor_on("folder");
    press(ImGuiKey_F4);
    cursor_on("..");
    press(ImGuiKey_F4);
    cursor_on("a.txt");
    // The cursor stays on a file that F4 would open by itself; it is the selection of two entries
    // that makes it do nothing.
    left().selection.insert((work_ / "a.txt").string());
    left().selection.insert((work_ / "b.txt").string());
    press(ImGuiKey_F4);
    // A few frames let a wrongly started opening show itself. The single check covers all three
    // presses, since the window counts as shown during an opening too.
    frames(3);
    EXPECT_FALSE(editor_window_shown(app().editor));
}

TEST_F(EditorApp, ClosingAModifiedDocumentAsksFirstAndEscapeClosesTheBarsBeforeTheWindow) {
    start_in_work();
    write_file(work_ / "a.txt", "text");
    open_file("a.txt");
    // A clean document: the find bar first, then the window.
    press(ImGuiMod_Ctrl | ImGuiKey_F);
    EXPECT_TRUE(editor().find_open);
    EXPECT_FALSE(editor().show_replace);
    press(ImGuiMod_Ctrl | ImGuiKey_G);
    // The two bars exclude each other: opening go-to closes find, so a single Escape is enough to
    // have no bar left.
    EXPECT_FALSE(editor().find_open);
    EXPECT_TRUE(editor().goto_open);
    press(ImGuiKey_Escape);
    EXPECT_FALSE(editor().goto_open);
    // With no bar open and nothing modified, this Escape closes the document without a question.
    press(ImGuiKey_Escape);
    EXPECT_FALSE(app().editor.state);

    open_file("a.txt");
    type("changed ");
    ASSERT_TRUE(click_item("##editor_close"));
    frames(1);
    ASSERT_TRUE(app().editor.state);
    EXPECT_TRUE(editor().confirm_close_open);
    EXPECT_TRUE(drawn("Close without saving"));
    // Escape hides the question; Ctrl+S does nothing while it is shown.
    press(ImGuiKey_Escape);
    EXPECT_FALSE(editor().confirm_close_open);
    // The question is hidden and the document still modified, so Escape is again a request to
    // close and brings the question back.
    press(ImGuiKey_Escape);
    ASSERT_TRUE(editor().confirm_close_open);
    press(ImGuiMod_Ctrl | ImGuiKey_S);
    EXPECT_FALSE(app().editor.saving);
    ASSERT_TRUE(click_item("Close without saving"));
    EXPECT_FALSE(app().editor.state);
    EXPECT_EQ(read_file(work_ / "a.txt"), "text");
}

TEST_F(EditorApp, OpeningAnotherFileIntoAModifiedDocumentAsksFirst) {
    start_in_work();
    write_file(work_ / "a.txt", "first");
    write_file(work_ / "b.txt", "second");
    open_file("a.txt");
    type("edited ");
    cursor_on("b.txt");
    // The new file is read in the background while the modified document stays in place. Once
    // read, it waits as the replacement until the question is answered.
    open_in_editor(app(), Side::Left, (work_ / "b.txt").string());
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    // The modified document stays, with the question.
    EXPECT_EQ(editor().file_name, "a.txt");
    EXPECT_TRUE(editor().confirm_close_open);
    ASSERT_TRUE(click_item("Cancel"));
    EXPECT_EQ(editor().file_name, "a.txt");
    EXPECT_EQ(editor().buffer, "edited first");
    // Cancel also drops the file that was waiting, so a later answer can't bring it in unasked.
    EXPECT_FALSE(app().editor.replacement);

    open_in_editor(app(), Side::Left, (work_ / "b.txt").string());
    ASSERT_TRUE(wait_until([&] { return idle() && editor().confirm_close_open; }));
    // The same button that elsewhere leaves no document lets the waiting file take the place of
    // the modified one here.
    ASSERT_TRUE(click_item("Close without saving"));
    EXPECT_EQ(editor().file_name, "b.txt");
    EXPECT_EQ(editor().buffer, "second");
    EXPECT_FALSE(editor().dirty);

    // A clean document is replaced at once; a file that cannot be read leaves it as it is.
    open_in_editor(app(), Side::Left, (work_ / "a.txt").string());
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(editor().file_name, "a.txt");
    open_in_editor(app(), Side::Left, (work_ / "gone.txt").string());
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(editor().file_name, "a.txt");
    // The failed opening is told in a message box and doesn't touch the document already open.
    ASSERT_TRUE(message_box());
    EXPECT_EQ(message_box()->first, "Cannot edit");
}

TEST_F(EditorApp, TheMainWindowDoesNotCloseOverUnsavedChangesWithoutTheQuestion) {
    start_in_work();
    write_file(work_ / "a.txt", "text");
    open_file("a.txt");
    EXPECT_TRUE(callbacks_->on_close_request(ui_)) << "nothing unsaved";
    type("more ");
    // A refusal is the callback returning false; the question it raises appears with the next
    // frame.
    EXPECT_FALSE(callbacks_->on_close_request(ui_));
    frames(1);
    EXPECT_TRUE(editor().confirm_close_open);
    // Cancel keeps both the document and the program.
    ASSERT_TRUE(click_item("Cancel"));
    // Cancel forgets the wish to quit as well, so the next close request has to be refused and
    // asked about anew.
    EXPECT_FALSE(ui_.close_requested);
    EXPECT_FALSE(callbacks_->on_close_request(ui_));
    frames(1);
    ASSERT_TRUE(click_item("Close without saving"));
    // Because the question came from the main window's close, dropping the changes carries on with
    // that close: the editor asks for it itself, and the callback then lets it through.
    EXPECT_TRUE(ui_.close_requested);
    EXPECT_TRUE(callbacks_->on_close_request(ui_));
    EXPECT_EQ(read_file(work_ / "a.txt"), "text");
}

// A save that waits for a disk that stopped answering: shown, a second save said to be under way,
// and the main window's close, once the document was closed without saving, asks whether to quit
// anyway or wait.
TEST_F(EditorApp, TheMainWindowsCloseWhileASaveWaitsAsksToQuitAnywayOrWait) {
    start_in_work();
    write_file(work_ / "a.txt", "text");
    open_file("a.txt");
    // The disk stalls only after the file has been opened, because the opening has to read it.
    // Where such a mount can't be set up the test is skipped, not failed.
    StalledMount stalled(work_);
    if (!stalled.ok()) GTEST_SKIP() << stalled.reason();
    type("more ");
    save_editor_document(app());
    frames(2);
    EXPECT_TRUE(drawn(in_window("a.txt##quennel_editor", "##editor_saving")));
    // Asked while the first save still waits, this one draws its own notice beside the saving one.
    save_editor_document(app());
    frames(2);
    EXPECT_TRUE(drawn(in_window("a.txt##quennel_editor", "##editor_save_under_way")));
    request_editor_close(app());
    frames(1);
    ASSERT_TRUE(click_item("Close without saving"));
    // No unsaved document is left, yet the close is still refused: the save under way is a reason
    // of its own.
    EXPECT_FALSE(callbacks_->on_close_request(ui_));
    frames(2);
    // The question is looked up in the window that still bears the closed document's name.
    ASSERT_TRUE(drawn(in_window("a.txt##quennel_editor", "Quit anyway")));
    ASSERT_TRUE(click_item("Wait"));
    frames(1);
    EXPECT_FALSE(ui_.close_requested);
    // Wait settles only that one request; the next close is refused and asked about again.
    EXPECT_FALSE(callbacks_->on_close_request(ui_));
    frames(2);
    ASSERT_TRUE(click_item("Quit anyway"));
    // Quitting doesn't wait for the save: the close is requested while the disk is still stalled.
    EXPECT_TRUE(ui_.close_requested);
    EXPECT_TRUE(callbacks_->on_close_request(ui_));
}

TEST_F(EditorApp, AChangeOnDiskShowsTheBannerAndOverwriteOrReloadEndsIt) {
    start_in_work();
    const fs::path file = work_ / "a.txt";
    write_file(file, "original");
    open_file("a.txt");
    type("mine ");
    // This text has 8 bytes, as many as \"original\", so the size alone can't give the change
    // away; the modification time set below differs.
    write_file(file, "theirs!!");
    // UTIME_OMIT leaves the access time alone. The fixed modification time makes the banner's text
    // predictable.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'500'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    press(ImGuiMod_Ctrl | ImGuiKey_S);
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    ASSERT_TRUE(editor().disk_conflict);
    EXPECT_EQ(editor().disk_conflict->on_disk, "on disk at " + format_modified_time(file_time_from_unix(1'500'000'000)) + " - 8 B");
    // Only the beginning is compared, as the rest depends on when the test ran.
    EXPECT_EQ(editor().disk_conflict->opened.rfind("opened at ", 0), 0u);
    // A save that finds a conflict writes nothing: the other content is still there until the user
    // chooses.
    EXPECT_EQ(read_file(file), "theirs!!");
    EXPECT_TRUE(drawn("Reload and lose my changes"));
    ASSERT_TRUE(click_item("Overwrite disk"));
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(read_file(file), "mine original");
    EXPECT_FALSE(editor().disk_conflict);
    EXPECT_FALSE(drawn("Overwrite disk"));

    // Changed again: the second Ctrl+S overwrites as the button does.
    write_file(file, "again");
    // Nothing was typed since the last save, and still Ctrl+S notices the change. The new text has
    // 5 bytes against the 13 written before, so no time needs to be set by hand.
    press(ImGuiMod_Ctrl | ImGuiKey_S);
    ASSERT_TRUE(wait_until([&] { return idle() && editor().disk_conflict; }));
    press(ImGuiMod_Ctrl | ImGuiKey_S);
    ASSERT_TRUE(wait_until([&] { return idle() && !editor().disk_conflict; }));
    EXPECT_EQ(read_file(file), "mine original");

    // Reload: the file as it is now, or the notice when it grew past the limit.
    write_file(file, "reloaded");
    type("x");
    press(ImGuiMod_Ctrl | ImGuiKey_S);
    ASSERT_TRUE(wait_until([&] { return idle() && editor().disk_conflict; }));
    ASSERT_TRUE(click_item("Reload and lose my changes"));
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(editor().buffer, "reloaded");
    EXPECT_FALSE(editor().dirty);
    EXPECT_FALSE(editor().disk_conflict);
    // One byte past the limit is enough: the reload turns an editable document into the notice.
    write_file(file, std::string(editing_limit + 1, 'z'));
    reload_editor_document(app());
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(editor().mode.kind, EditorMode::Kind::TooLarge);
    // A file deleted meanwhile: "Cannot reload", the state kept.
    fs::remove(file);
    reload_editor_document(app());
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    ASSERT_TRUE(message_box());
    EXPECT_EQ(message_box()->first, "Cannot reload");
}

// A save of a file deleted while it was open says so and offers to make it again; nothing typed is
// lost, and the document stays modified until it is written.
TEST_F(EditorApp, ASaveOfADeletedFileOffersToSaveItAgain) {
    start_in_work();
    const fs::path file = work_ / "gone.txt";
    write_file(file, "text");
    open_file("gone.txt");
    type("my ");
    fs::remove(file);
    press(ImGuiMod_Ctrl | ImGuiKey_S);
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    // The save must not bring the file back by itself; it is made again only through the button
    // below.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(drawn("The file no longer exists"));
    EXPECT_TRUE(editor().dirty);
    EXPECT_EQ(editor().buffer, "my text");
    // A missing file is a case apart from a changed one: it has its own banner, with neither the
    // conflict nor a message box.
    EXPECT_FALSE(editor().disk_conflict);
    EXPECT_FALSE(message_box());

    // Typing goes on while the offer is shown, with the cursor where it was, after \"my \". The
    // button writes the buffer as it is at the click: \"my own text\".
    type("own ");
    ASSERT_TRUE(click_item("Save it again under its name"));
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(read_file(file), "my own text");
    EXPECT_FALSE(editor().dirty);
    EXPECT_FALSE(drawn("The file no longer exists"));

    // Deleted again: Ctrl+S asks again rather than make it silently.
    fs::remove(file);
    press(ImGuiMod_Ctrl | ImGuiKey_S);
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(drawn("The file no longer exists"));
    EXPECT_EQ(editor().buffer, "my own text");
}

TEST_F(EditorApp, AWriteProtectedFileIsReadOnlyUntilItsOwnerAddsTheWritePermission) {
    start_in_work();
    const fs::path file = work_ / "locked.txt";
    write_file(file, "keep");
    ::chmod(file.c_str(), 0444);
    open_file("locked.txt");
    EXPECT_TRUE(editor().read_only);
    EXPECT_EQ(editor().read_only_reason, "no write permission (w)");
    EXPECT_FALSE(drawn("Save"));
    type("typed ");
    press(ImGuiKey_Backspace);
    EXPECT_EQ(editor().buffer, "keep");
    EXPECT_FALSE(editor().dirty);
    // The shortcut has to respect the read-only state too, not just the toolbar that hides its
    // Save button.
    press(ImGuiMod_Ctrl | ImGuiKey_S);
    EXPECT_FALSE(app().editor.saving);

    ASSERT_TRUE(click_item("Add write permission"));
    // The permission is changed in the background, so the wait also asks for the document to have
    // become writable.
    ASSERT_TRUE(wait_until([&] { return idle() && !editor().read_only; }));
    EXPECT_FALSE(editor().read_only_reason);
    EXPECT_TRUE(drawn("Save"));
    EXPECT_FALSE(drawn("Add write permission"));
}

TEST_F(EditorApp, FilesTooLargeOrNotTextShowTheirNotice) {
    start_in_work();
    write_file(work_ / "big.log", std::string(9 << 20, 'a'));
    // The length is given because the content begins with a zero byte, at which a plain string
    // literal would end, leaving the file empty.
    write_file(work_ / "blob.bin", std::string("\0\1\2", 3));
    open_file("big.log");
    EXPECT_EQ(editor().mode.kind, EditorMode::Kind::TooLarge);
    EXPECT_EQ(editor().mode.size, 9u << 20);
    EXPECT_TRUE(drawn("System editor"));
    ASSERT_TRUE(click_item("Close"));
    EXPECT_FALSE(app().editor.state);
    open_file("blob.bin");
    EXPECT_EQ(editor().mode.kind, EditorMode::Kind::NotText);
    EXPECT_TRUE(drawn("Close"));
    // Another editor is offered for a text that is too large, not for content that isn't text.
    EXPECT_FALSE(drawn("System editor"));
    // Only Escape acts: it closes.
    press(ImGuiMod_Ctrl | ImGuiKey_F);
    press(ImGuiKey_Escape);
    // This also shows that Ctrl+F was ignored: had it opened the find bar, Escape would have
    // closed the bar and left the document.
    EXPECT_FALSE(app().editor.state);
}

// The find bar's count or error never runs under its buttons: a long one goes under the row.
TEST_F(EditorApp, TheFindBarsErrorStaysClearOfItsButtons) {
    start_in_work();
    write_file(work_ / "a.txt", "aaaa");
    open_file("a.txt");
    press(ImGuiMod_Ctrl | ImGuiKey_F);
    type("a");
    // The comparisons are strict, so rectangles that merely touch don't overlap.
    const auto overlaps = [](const RecordedItem& a, const RecordedItem& b) {
        return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
    };
    // Both languages are tried because the length of the texts decides whether the count fits
    // beside the buttons. The items are found by their ## identifiers, which stay the same in
    // either language.
    for (const bool english : {true, false}) {
        ScopedLanguage language(english);
        for (const bool too_complex : {false, true}) {
            // Set by hand, the flag shows the long error without a costly search having to run.
            editor().find_too_complex = too_complex;
            frames(2);
            const std::optional<RecordedItem> count = find_item("##find_count");
            ASSERT_TRUE(count) << english << too_complex;
            for (const char* button : {"##find_close", "##find_next", "##find_previous", "##editor_find"}) {
                const std::optional<RecordedItem> other = find_item(button);
                ASSERT_TRUE(other) << button;
                EXPECT_FALSE(overlaps(*count, *other)) << button << " english " << english << " too complex " << too_complex;
            }
            // Moving under the row must not cut the text off either: its right edge stays inside
            // the area that is drawn.
            EXPECT_LE(count->max.x, count->clip_max.x);
        }
    }
}

TEST_F(EditorApp, SaveAsWritesTheChosenFileAndTheDocumentLivesThereAfterwards) {
    start_in_work();
    // The literal is split because the b of \"bom\" is a hex digit and would be read as part of
    // the \\xBF escape. The byte order mark isn't part of the editable text: what is typed at the
    // start lands after it, and the save writes it back.
    write_file(work_ / "a.txt",
               "\xEF\xBB\xBF"
               "bom\n");
    const fs::path chosen = work_ / "copy.txt";
    // A shell script stands in for the system's file dialog: it prints the chosen path, as a
    // user's choice would. It needs the execute permission set below.
    const fs::path script = dir_ / "save-dialog";
    write_file(script, "#!/bin/sh\necho '" + chosen.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    app().editor_services.dialogs = FileDialogs(script.string());
    open_file("a.txt");
    type("more ");
    // Ctrl+Shift+S is Save as, not also Save.
    press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S);
    // idle() doesn't cover the dialog, so its end and the written file are waited for explicitly.
    ASSERT_TRUE(wait_until([&] { return idle() && !app().editor.save_as_dialog && fs::exists(chosen); }));
    EXPECT_EQ(read_file(chosen),
              "\xEF\xBB\xBF"
              "more bom\n");
    EXPECT_EQ(read_file(work_ / "a.txt"),
              "\xEF\xBB\xBF"
              "bom\n");
    EXPECT_EQ(editor().path.str(), chosen.string());
    EXPECT_EQ(editor().file_name, "copy.txt");
    EXPECT_FALSE(editor().dirty);
    EXPECT_EQ(editor().status_text, "saved under a new name");
    // The next plain save shows where the document now lives: it goes to copy.txt, not to a.txt.
    type("+");
    press(ImGuiMod_Ctrl | ImGuiKey_S);
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(read_file(chosen),
              "\xEF\xBB\xBF"
              "more +bom\n");
}

TEST_F(EditorApp, ARemoteFileOpensWithoutHoldingTheWindowAndIsSentBackOnSave) {
    start_in_work();
    auto tab_connection = std::make_unique<EmptyServer>();
    // The tab takes over the connection, so only a plain pointer is kept for reading the count; it
    // is valid as long as the tab exists.
    EmptyServer* listing = tab_connection.get();
    RemoteLocation remote;
    remote.params.host = "example";
    remote.params.port = 2121;
    remote.params.username = "ann";
    remote.params.root_path = "/srv";
    remote.params.protocol = Protocol::Ftp;
    // Computed once the parameters are filled in, since the root path of the tab is made from
    // them.
    remote.root = remote_root_path(remote.params);
    remote.connection = std::move(tab_connection);
    app().right_pane.tabs.push_back(new_remote_tab(std::move(remote), false));
    app().right_pane.active = app().right_pane.tabs.size() - 1;
    const std::string path = active_tab(app().right_pane).path + "/doc.txt";
    server_->files["/srv/doc.txt"] = "on the server\n";

    // The download waits: the window draws its opening row meanwhile.
    server_->hold_downloads = true;
    open_in_editor(app(), Side::Right, path);
    frames(3);
    EXPECT_TRUE(app().editor.opening);
    EXPECT_TRUE(drawn("##editor_opening/Cancel"));
    server_->hold_downloads = false;
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    ASSERT_TRUE(editing());
    EXPECT_EQ(editor().location, "ftp://ann@example:2121/srv/doc.txt");
    // What is edited is a local working copy; the location shown to the user is the server's
    // address.
    EXPECT_EQ(editor().path.str(), (private_ / "quennel_edit/doc.txt").string());

    type("edited ");
    // Taken before the save, because the new listing follows the sending back.
    const int listed = listing->listings;
    press(ImGuiMod_Ctrl | ImGuiKey_S);
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    EXPECT_EQ(server_->files["/srv/doc.txt"], "edited on the server\n");
    ASSERT_TRUE(editor().status_text);
    EXPECT_EQ(editor().status_text->rfind("sent back - ", 0), 0u);
    EXPECT_FALSE(editor().dirty);
    EXPECT_GT(listing->listings, listed) << "the pane it came from is listed again";

    // The server refuses: the copy is saved, the document stays modified and the box says why.
    server_->upload_error = "550 Permission denied";
    type("again ");
    press(ImGuiMod_Ctrl | ImGuiKey_S);
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    // A save of a remote file has two steps, first the local copy, then the sending. When the
    // second fails the text is already on the local disk, but the document stays modified because
    // the server still has the older version.
    EXPECT_EQ(read_file(private_ / "quennel_edit/doc.txt"), "edited again on the server\n");
    EXPECT_EQ(server_->files["/srv/doc.txt"], "edited on the server\n");
    EXPECT_TRUE(editor().dirty);
    EXPECT_EQ(editor().status_text, "saved locally; sending back to server failed (see above)");
    ASSERT_TRUE(message_box());
    EXPECT_EQ(message_box()->first, "Cannot send back to server");
    EXPECT_EQ(message_box()->second,
              "550 Permission denied\n\nThe locally edited copy remains available: " + (private_ / "quennel_edit/doc.txt").string());
}

TEST_F(EditorApp, AnOpeningCanBeCanceledFromItsWindow) {
    start_in_work();
    RemoteLocation remote;
    remote.params.host = "slow";
    remote.params.root_path = "/";
    remote.root = remote_root_path(remote.params);
    remote.connection = std::make_unique<EmptyServer>();
    app().right_pane.tabs.push_back(new_remote_tab(std::move(remote), false));
    app().right_pane.active = app().right_pane.tabs.size() - 1;
    server_->files["/big.txt"] = "x";
    // Held, the download can't finish before the test cancels it.
    server_->hold_downloads = true;
    open_in_editor(app(), Side::Right, active_tab(app().right_pane).path + "/big.txt");
    frames(2);
    ASSERT_TRUE(click_item("##editor_opening/Cancel"));
    // The window goes at once, although the download is still held: canceling doesn't wait for it.
    EXPECT_FALSE(editor_window_shown(app().editor));
    // Escape does the same.
    open_in_editor(app(), Side::Right, active_tab(app().right_pane).path + "/big.txt");
    frames(1);
    press(ImGuiKey_Escape);
    EXPECT_FALSE(editor_window_shown(app().editor));
    // Lets go of the downloads still held before the fixture comes down.
    server_->hold_downloads = false;
}

TEST_F(EditorApp, AnArchiveEntryIsReadOnlyUntilSavedUnderAnotherName) {
    start_in_work();
    // The content comes from this reader; pack.zip itself is never written to the disk.
    app().editor_services.archive_reader = archive_reader_of({{"doc/read.me", "packed\n"}});
    Tab& tab = left();
    // An entry's path in the tab is the virtual root followed by its name, hence
    // ARCHIVE/3/doc/read.me below. The size of 7 is that of \"packed\\n\".
    ArchiveIndex index{*LocalPath::from_text((work_ / "pack.zip").string()), "ARCHIVE/3", {{"doc/read.me", 7, std::nullopt, false}}};
    enter_archive(tab, std::move(index), false);
    open_in_editor(app(), Side::Left, "ARCHIVE/3/doc/read.me");
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    ASSERT_TRUE(editing());
    EXPECT_TRUE(editor().read_only);
    EXPECT_EQ(editor().location, (work_ / "pack.zip").string() + " (archive)");
    EXPECT_EQ(editor().read_only_reason, "file opened from an archive: saving is not supported yet for this kind of tab");
    // The entry isn't read-only for lack of a permission, so there is none to add.
    EXPECT_FALSE(drawn("Add write permission"));
    EXPECT_FALSE(drawn("Save"));

    const fs::path script = dir_ / "save-dialog";
    write_file(script, "#!/bin/sh\necho '" + (work_ / "out.txt").string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    app().editor_services.dialogs = FileDialogs(script.string());
    press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S);
    ASSERT_TRUE(wait_until([&] { return idle() && !app().editor.save_as_dialog && fs::exists(work_ / "out.txt"); }));
    // Once saved to the disk it is an ordinary local file, edited in place, and can be saved
    // directly.
    EXPECT_FALSE(editor().read_only);
    EXPECT_TRUE(edited_in_place(editor().file));
    EXPECT_TRUE(drawn("Save"));
}

// The find bar's search runs beside the window: frames come while a costly pattern is searched, a
// step asked meanwhile waits for its matches, and a newer find text replaces the search under way.
TEST_F(EditorApp, TheFindSearchRunsAsATaskWhileTheWindowKeepsDrawing) {
    start_in_work();
    std::string text;
    // With no b anywhere in the text, the pattern typed below never matches, but its lookahead
    // runs from each a towards the end of the line: 2,000 starts per line over 400 lines.
    for (int i = 0; i < 400; ++i) text += std::string(2000, 'a') + "\n";
    text += "needle\nneedle\n";
    write_file(work_ / "big.txt", text);
    open_file("big.txt");
    press(ImGuiMod_Ctrl | ImGuiKey_F);
    ASSERT_TRUE(editor().find_open);
    frames(2);
    editor().use_regex = true;
    // Quadratic over the whole text: it runs until the search's time budget stops it.
    type("a{1,3}(?=a*b)");
    // type() has drawn two frames by now; a run still pending shows that the search didn't block
    // them.
    ASSERT_NE(editor().find_run, nullptr) << "the search ran inside the frame";
    frames(3);
    EXPECT_NE(editor().find_run, nullptr) << "the search was over within three frames";
    ASSERT_TRUE(wait_until(found, 20s));
    EXPECT_EQ(find_count_text(editor()), "Pattern too complex: search stopped");
    // A new find text while a costly search runs: only the newer one's matches are taken in, and
    // the step asked before they came is done on them.
    type("|y");
    ASSERT_NE(editor().find_run, nullptr);
    // Fifteen is the length of the whole pattern, 13 characters and the 2 just added.
    for (int i = 0; i < 15; ++i) press(ImGuiKey_Backspace);
    type("needle");
    ASSERT_EQ(editor().find_text, "needle");
    // Enter comes before the matches of \"needle\" exist, so the step is queued. The wait below
    // ends only when the queue is empty too.
    press(ImGuiKey_Enter);
    ASSERT_TRUE(wait_until(found, 20s));
    // The new matches start at the first one and the queued step moves on to the second; without
    // it the count would be \"1 of 2\".
    EXPECT_EQ(find_count_text(editor()), "2 of 2");
    // The cursor is at the end of the second match, just before the final line break.
    EXPECT_EQ(editor().edit.cursor, text.size() - 1);
}

TEST_F(EditorApp, FindStepsAndReplacesGoToLineJumpsAndTheContextMenuAndShiftF4OpenTheEditor) {
    start_in_work();
    write_file(work_ / "a.txt", "foo\nbar foo\nFOO\n");
    open_file("a.txt");
    press(ImGuiMod_Ctrl | ImGuiKey_H);
    ASSERT_TRUE(editor().find_open);
    ASSERT_TRUE(editor().show_replace);
    frames(2);
    type("foo");
    EXPECT_EQ(editor().find_text, "foo");
    EXPECT_EQ(editor().buffer, "foo\nbar foo\nFOO\n") << "typing goes to the find field";
    ASSERT_TRUE(wait_until(found));
    // The search ignores case at first, so FOO is the third match.
    EXPECT_EQ(find_count_text(editor()), "1 of 3");
    press(ImGuiKey_F3);
    EXPECT_EQ(find_count_text(editor()), "2 of 3");
    // The second foo covers bytes 8 to 11 (4 for \"foo\\n\", 4 for \"bar \"), and the cursor goes
    // to its end.
    EXPECT_EQ(editor().edit.cursor, 11u);
    press(ImGuiMod_Shift | ImGuiKey_F3);
    EXPECT_EQ(find_count_text(editor()), "1 of 3");
    ASSERT_TRUE(click_item("Case sensitive"));
    ASSERT_TRUE(wait_until(found));
    EXPECT_EQ(find_count_text(editor()), "1 of 2");
    ASSERT_TRUE(click_item("All"));
    // No replacement was typed, so the matches are simply removed. FOO stays because the search is
    // case sensitive by now.
    EXPECT_EQ(editor().buffer, "\nbar \nFOO\n");
    EXPECT_TRUE(editor().dirty);
    ASSERT_TRUE(wait_until(found));
    EXPECT_EQ(find_count_text(editor()), "0 results");

    press(ImGuiMod_Ctrl | ImGuiKey_G);
    frames(2);
    // Blanks around the line number are accepted.
    type(" 3 ");
    press(ImGuiKey_Enter);
    EXPECT_FALSE(editor().goto_open);
    EXPECT_EQ(line_and_column(editor().edit, editor().buffer, editor().edit.cursor).line, 3u);

    // Closing without saving, then the context menu's Edit and Shift+F4's new file.
    editor().dirty = false;
    // With the modified flag cleared by hand and both bars already closed, a single Escape closes
    // the editor without asking.
    press(ImGuiKey_Escape);
    ASSERT_FALSE(app().editor.state);
    cursor_on("a.txt");
    RowEvents events;
    // The choice is handed over as the pane's menu would report it, so no menu has to be drawn.
    events.context_command = ContextChoice{left().cursor, ContextCommand::Edit};
    run_entry_context_command(app(), Side::Left, false, false, events);
    ASSERT_TRUE(wait_until([&] { return idle(); }));
    ASSERT_TRUE(editing());
    EXPECT_EQ(editor().file_name, "a.txt");
    press(ImGuiKey_Escape);

    press(ImGuiMod_Shift | ImGuiKey_F4);
    ASSERT_TRUE(app().modal && app().modal->is<ModalDialog::NewFile>());
    // Enter accepts the name the dialog suggests, new_file.txt.
    press(ImGuiKey_Enter);
    // idle() also holds with no document open, so the state has to be asked for as well.
    ASSERT_TRUE(wait_until([&] { return idle() && app().editor.state; }));
    EXPECT_EQ(editor().file_name, "new_file.txt");
    EXPECT_TRUE(fs::exists(work_ / "new_file.txt"));
}

TEST(EditorTextArea, AFrameDrawsOnlyTheVisibleLinesAndTheGutterFollowsTheCount) {
    HeadlessUi ui;
    ui.install_appearance(Theme::Dark, 15.0f, 1.0f);
    std::string text;
    for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + "\n";
    TextEditState state;
    reset_text_edit(state, text);
    // The text area is drawn without the App. The same identifier in each frame lets it keep the
    // keyboard from one frame to the next.
    const auto draw = [&] {
        ImGui::SetNextWindowSize(ImVec2(600, 300));
        ImGui::Begin("area");
        TextAreaOptions options;
        options.id = editor_text_area_id(1);
        options.height = 250.0f;
        show_text_area(text, state, current_theme_palette(), options);
        ImGui::End();
    };
    // More than one frame is needed because ImGui knows the size of a window's content only from
    // the frame before.
    for (int i = 0; i < 3; ++i) ui.frame(draw);
    ImGuiWindow* area = nullptr;
    // ImGui builds the name of a child window from its parent's name and an identifier, so the
    // area is found by a part of its name.
    for (ImGuiWindow* w : ui.context()->Windows) {
        if (std::string_view(w->Name).find("editor_scroll") != std::string_view::npos) area = w;
    }
    ASSERT_NE(area, nullptr);
    // 101 lines (the last one empty) of content, far less drawn.
    EXPECT_GT(area->ContentSize.y, 101.0f * 10.0f);
    EXPECT_LT(area->DrawList->VtxBuffer.Size, 101 * 4 * 10);
    // A click puts the cursor in the text, and the area takes the keyboard.
    const ImVec2 inside(area->InnerClipRect.Min.x + 80.0f, area->InnerClipRect.Min.y + 3.0f);
    // The point lies 3 pixels below the top of the visible area, so the click falls on the first
    // line.
    ui.click(inside, draw);
    EXPECT_EQ(ui.context()->ActiveId, editor_text_area_id(1));
    EXPECT_EQ(line_of_offset(state, state.cursor), 0u);
    ui.press(ImGuiMod_Ctrl | ImGuiKey_End, draw);
    EXPECT_EQ(state.cursor, text.size());
    // Another frame is drawn before the scroll position is read, as ImGui applies a requested
    // scroll when the window next begins.
    ui.frame(draw);
    EXPECT_GT(area->Scroll.y, 0.0f) << "the area scrolled to the cursor";
}

}  // namespace
}  // namespace quennel::test
