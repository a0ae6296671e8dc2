// Keys of the main window and of the name dialogs with real key events: Alt+F7 makes no folder,
// Escape keeps what was typed, the confirming button comes before "Cancel", and Enter on a link to
// a folder enters it.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/modal_dialog.h"
#include "app/scoped_language.h"
#include "pane/selection.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// Runs the App in English on a work folder under the fixture's directory, so that dialogs and
// buttons can be found by their English texts. Tests write their files into w_ before they call
// start_in, so the first listing can already hold them.
class DialogKeys : public AppFixture {
protected:
    // The path goes into the config before the start, and the left side is made active because the
    // checks read the left pane through left().
    App& start_in(const fs::path& folder) {
        fs::create_directories(folder);
        AppConfig config = base_config();
        config.left_path = folder.string();
        App& a = start(config, std::nullopt, 2);
        a.active_side = Side::Left;
        return a;
    }
    Tab& left() { return active_tab(app().left_pane); }
    template <class Dialog>
    Dialog* dialog() {
        // Null both when no dialog is open and when the open one is of another type. The pointer
        // leads into app().modal, so it must not be used after that modal is reset or replaced.
        return app().modal ? std::get_if<Dialog>(&app().modal->value) : nullptr;
    }
    // The button's rectangle in the dialog under that title.
    std::optional<RecordedItem> button(const std::string& title, const std::string& label) { return find_item(in_dialog(title, label)); }
    ScopedLanguage english_{true};
    fs::path w_ = fs::path(dir_.str()) / "work";
};

TEST_F(DialogKeys, AltF7MakesNoFolderAndF7OpensTheDialog) {
    start_in(w_);
    press(ImGuiMod_Alt | ImGuiKey_F7);
    frames(1);
    EXPECT_FALSE(app().modal);
    // With Shift added, the chord must not fall back to what plain F7 does either.
    press(ImGuiMod_Alt | ImGuiMod_Shift | ImGuiKey_F7);
    EXPECT_FALSE(app().modal);
    // The search window took the keyboard: closed, the panes have it again.
    ASSERT_TRUE(click_item(in_window("Rechercher", "##dialog_close")));
    press(ImGuiKey_F7);
    EXPECT_NE(dialog<ModalDialog::NewFolder>(), nullptr);
}

TEST_F(DialogKeys, EscapeInANameFieldKeepsTheTextAndTheDialog) {
    fs::create_directories(w_);
    test::write_file(w_ / "file.txt", "x");
    start_in(w_);
    press(ImGuiKey_F7);
    frames(2);
    // Selects whatever the field already holds, so the typed text replaces it and the exact
    // comparison below holds.
    press(ImGuiMod_Ctrl | ImGuiKey_A);
    ui_.type_text("typed");
    frames(1);
    press(ImGuiKey_Escape);
    frames(2);
    // This pointer is read again after more typing, which works because Escape leaves the same
    // dialog object in place.
    ModalDialog::NewFolder* folder = dialog<ModalDialog::NewFolder>();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->name, "typed");
    // The field still takes the keys after it.
    ui_.type_text("!");
    frames(1);
    EXPECT_EQ(folder->name, "typed!");

    // Escape does not close the dialog, so it is dropped directly; the next frame is drawn without
    // it before F2 is tried.
    app().modal.reset();
    frames(1);
    ASSERT_TRUE(select_entry_by_path(left(), (w_ / "file.txt").string()));
    press(ImGuiKey_F2);
    frames(2);
    ui_.type_text("2");
    frames(1);
    press(ImGuiKey_Escape);
    frames(1);
    ModalDialog::Rename* rename = dialog<ModalDialog::Rename>();
    ASSERT_NE(rename, nullptr);
    // Only the last character is compared, so the check holds whether "2" replaced the name or was
    // added at its end.
    EXPECT_EQ(rename->new_name.back(), '2');
}

// The rename field opens with the whole name selected each time, so that what is typed replaces it:
// after Cancel, and after a rename of the same item.
TEST_F(DialogKeys, TheRenameFieldSelectsTheNameEveryTimeItOpens) {
    fs::create_directories(w_);
    test::write_file(w_ / "memo", "x");
    start_in(w_);
    // Opens the rename dialog, types, and returns the name it then holds, leaving the dialog open
    // for the caller. If the name were not selected, typing "first" after "memo" would give
    // "memofirst". Without a dialog the text in brackets makes the comparison fail readably.
    const auto rename_typing = [&](const std::string& typed) -> std::string {
        press(ImGuiKey_F2);
        frames(2);
        ui_.type_text(typed);
        frames(1);
        ModalDialog::Rename* rename = dialog<ModalDialog::Rename>();
        return rename != nullptr ? rename->new_name : std::string("(no dialog)");
    };
    ASSERT_TRUE(select_entry_by_path(left(), (w_ / "memo").string()));
    press(ImGuiKey_F2);
    frames(2);
    ASSERT_TRUE(click_item(in_dialog("Rename", "Cancel")));
    ASSERT_FALSE(app().modal);
    EXPECT_EQ(rename_typing("first"), "first");
    // Confirms the dialog that rename_typing left open.
    ASSERT_TRUE(click_item(in_dialog("Rename", "Rename")));
    frames(2);
    ASSERT_TRUE(fs::exists(w_ / "first"));
    // The item has a new path after the rename, so it is selected again under that path.
    ASSERT_TRUE(select_entry_by_path(left(), (w_ / "first").string()));
    EXPECT_EQ(rename_typing("second"), "second");
}

TEST_F(DialogKeys, TheConfirmingButtonComesBeforeCancel) {
    fs::create_directories(w_);
    test::write_file(w_ / "file.txt", "x");
    start_in(w_);
    press(ImGuiKey_F7);
    frames(2);
    const auto create = button("New folder", "Create");
    const auto cancel = button("New folder", "Cancel");
    ASSERT_TRUE(create && cancel);
    EXPECT_LT(create->max.x, cancel->min.x);
    // The order along x would also hold for buttons on different rows, so their centres must agree
    // in height to within one pixel.
    EXPECT_NEAR(create->centre().y, cancel->centre().y, 1.0f);

    app().modal.reset();
    frames(1);
    ASSERT_TRUE(select_entry_by_path(left(), (w_ / "file.txt").string()));
    press(ImGuiKey_F2);
    frames(2);
    const auto rename = button("Rename", "Rename");
    const auto rename_cancel = button("Rename", "Cancel");
    ASSERT_TRUE(rename && rename_cancel);
    EXPECT_LT(rename->max.x, rename_cancel->min.x);

    app().modal.reset();
    frames(1);
    // The rename dialog was dropped without confirming, so file.txt still exists and is what
    // Delete asks about.
    press(ImGuiKey_Delete);
    frames(2);
    const auto recycle = button("Move to recycle bin", "Recycle bin");
    const auto delete_cancel = button("Move to recycle bin", "Cancel");
    ASSERT_TRUE(recycle && delete_cancel);
    EXPECT_LT(recycle->max.x, delete_cancel->min.x);
    ASSERT_TRUE(click_item(in_dialog("Move to recycle bin", "Cancel")));
    EXPECT_FALSE(app().modal);
    EXPECT_TRUE(fs::exists(w_ / "file.txt"));
}

TEST_F(DialogKeys, TheCloseControlOfANameDialogClosesItAsCancelDoes) {
    fs::create_directories(w_);
    test::write_file(w_ / "file.txt", "x");
    start_in(w_);
    struct Case {
        ImGuiKeyChord key;
        std::string title;
    };
    for (const Case& c : {Case{ImGuiKey_F7, "New folder"}, Case{ImGuiKey_F2, "Rename"}}) {
        SCOPED_TRACE(c.title);
        // F2 needs an entry to rename, so the selection is set on each pass and does not depend on
        // the case before.
        ASSERT_TRUE(select_entry_by_path(left(), (w_ / "file.txt").string()));
        press(c.key);
        frames(2);
        // Gives both dialogs a name they could act on: had the close control confirmed, "typed"
        // would exist afterwards, as a new folder or as the renamed file.
        ui_.type_text("typed");
        frames(1);
        ASSERT_TRUE(app().modal);
        ASSERT_TRUE(click_item(in_dialog(c.title, "##dialog_close")));
        frames(1);
        EXPECT_FALSE(app().modal);
    }
    EXPECT_FALSE(fs::exists(w_ / "typed"));
    EXPECT_TRUE(fs::exists(w_ / "file.txt"));
}

TEST_F(DialogKeys, EnterOnALinkToAFolderGoesToTheLinksPath) {
    fs::create_directories(w_);
    fs::create_directories(w_ / "target");
    test::write_file(w_ / "target" / "inside.txt", "x");
    fs::create_directory_symlink(w_ / "target", w_ / "link");
    test::write_file(w_ / "plain.txt", "x");
    fs::create_symlink(w_ / "plain.txt", w_ / "file-link");
    start_in(w_);
    ASSERT_TRUE(select_entry_by_path(left(), (w_ / "link").string()));
    // Refers into the tab's entries, so it is read only before Enter makes the tab list another
    // folder.
    const FileEntry& link = left().entries[left().cursor];
    EXPECT_TRUE(link.is_link);
    EXPECT_FALSE(link.is_dir);  // walks never follow it
    press(ImGuiKey_Enter);
    EXPECT_FALSE(app().modal);
    // The tab keeps the path of the link and does not switch to that of "target".
    EXPECT_EQ(left().path, (w_ / "link").string());
    // The folder holds one file but the listing has two entries, so the file is looked for at
    // index 1.
    ASSERT_EQ(left().entries.size(), 2u);
    EXPECT_EQ(left().entries[1].name, "inside.txt");
    // Right arrow too; a link to a file is not entered.
    press(ImGuiMod_Alt | ImGuiKey_LeftArrow);
    // This succeeds only if the step back has returned the tab to the work folder, where the link
    // to the file lies.
    ASSERT_TRUE(select_entry_by_path(left(), (w_ / "file-link").string()));
    press(ImGuiKey_RightArrow);
    EXPECT_EQ(left().path, w_.string());
}

}  // namespace
}  // namespace quennel::test
