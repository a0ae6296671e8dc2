/*
 * Checks that tab layouts are saved to numbered slots, brought back, renamed and deleted, by
 * direct calls first and then through clicks and keys in the strip window. Saving, restoring,
 * renaming and deleting change the App's config in memory and also write the settings file, so
 * many tests check both. Several tests remove the file just before a call, and its absence
 * afterwards shows that the call wrote nothing. Slots are counted from zero in the code, while
 * default names count from one: slot 2 gives "Session 3". Tests that compare messages or find
 * dialogs by their title hold a ScopedLanguage, as those texts depend on the interface language.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/app_fixture.h"
#include "app/bars_panel.h"
#include "app/scoped_language.h"
#include "app/sessions.h"
#include "core/text.h"
#include "pane/navigation.h"
#include "settings/config_file.h"
#include "support/listing_wait.h"
#include "ui/widgets.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// A session with a name and otherwise default fields, enough for its slot to count as filled.
TabSession named(const char* name) {
    TabSession session;
    session.name = name;
    return session;
}

class Sessions : public AppFixture {
protected:
    // Parses the settings file afresh, so the result shows what was written and not what the App
    // holds in memory. A file that does not parse fails the test without ending it, and the
    // default config stands in so that the caller can go on.
    AppConfig stored() const {
        const std::optional<AppConfig> config = parse_config_text(read_file(config_file()));
        EXPECT_TRUE(config.has_value());
        return config ? *config : AppConfig{};
    }
    // Does nothing when there is no file: fs::remove then returns false and does not throw.
    void forget_file() { fs::remove(config_file()); }
    bool file_written() const { return fs::exists(config_file()); }
};

TEST_F(Sessions, SavedLayoutGoesThroughTheSettingsFileAndComesBackInANewRun) {
    fs::create_directories(home_ + "/a");
    fs::create_directories(home_ + "/b");
    App& a = start(base_config());
    navigate_to(active_tab(a.left_pane), home_ + "/a", false);
    test::finish_listing(active_tab(a.left_pane));
    a.left_pane.tabs.push_back(new_tab(home_ + "/b", false));
    test::finish_listings(a.left_pane);
    // Sort, pin, active tab, side and view mode are set apart from the plain values of the first
    // tab, so that a field lost on the way to the file shows up in the comparisons below.
    a.left_pane.tabs[1].sort_column = SortColumn::Size;
    a.left_pane.tabs[1].sort_order = SortOrder::Desc;
    a.left_pane.tabs[1].pinned = true;
    a.left_pane.active = 1;
    a.active_side = Side::Right;
    a.config.view_mode = ViewMode::Icons;
    save_session(a, 4, "Work");

    const AppConfig file = stored();
    // Only index 4 was filled, yet nine entries come back: empty slots keep their place in the
    // file, so an index means the same slot after loading.
    ASSERT_EQ(file.sessions.size(), 9u);
    ASSERT_TRUE(file.sessions[4]);
    EXPECT_EQ(file.active_session, std::optional<std::uint64_t>(4));
    const TabSession& session = *file.sessions[4];
    EXPECT_EQ(session, *a.config.sessions[4]);
    EXPECT_EQ(session.name, "Work");
    EXPECT_EQ(
        session.left,
        (PaneSnapshot{{{home_ + "/a", SortColumn::Name, SortOrder::Asc, false}, {home_ + "/b", SortColumn::Size, SortOrder::Desc, true}}, 1}));
    EXPECT_EQ(session.right.tabs.size(), 1u);
    EXPECT_EQ(session.active_side, Side::Right);
    EXPECT_EQ(session.view_mode, ViewMode::Icons);
    // regex_match needs the whole text to fit, as "01/02/2025 10:00" does; the time itself changes
    // with each run and can't be compared.
    EXPECT_TRUE(std::regex_match(session.saved_at, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d)"))) << session.saved_at;

    // The next run starts from the active session of the file.
    AppConfig next = file;
    // Differs from the saved Icons, so that Icons after the start can only have come from the
    // session.
    next.view_mode = ViewMode::List;
    App& b = start(next);
    ASSERT_EQ(b.left_pane.tabs.size(), 2u);
    EXPECT_EQ(b.left_pane.tabs[0].path, home_ + "/a");
    EXPECT_EQ(b.left_pane.tabs[1].path, home_ + "/b");
    EXPECT_TRUE(b.left_pane.tabs[1].pinned);
    EXPECT_EQ(b.left_pane.tabs[1].sort_column, SortColumn::Size);
    EXPECT_EQ(b.left_pane.active, 1u);
    EXPECT_EQ(b.active_side, Side::Right);
    EXPECT_EQ(b.config.view_mode, ViewMode::Icons);
}

TEST_F(Sessions, RestoreRebuildsBothPanesAndLeavesTheStoredSessionAlone) {
    ScopedLanguage english(true);
    fs::create_directories(home_ + "/kept");
    App& a = start(base_config());
    TabSession session;
    session.name = "Old";
    // The second folder is never created, and active 7 lies beyond the two tabs; the restore has
    // to cope with both.
    session.left = PaneSnapshot{
        {{home_ + "/kept", SortColumn::Name, SortOrder::Asc, false}, {home_ + "/deleted", SortColumn::Modified, SortOrder::Desc, true}}, 7};
    session.right = PaneSnapshot{{}, 0};
    session.active_side = Side::Right;
    session.view_mode = ViewMode::LargeIcons;
    session.saved_at = "01/02/2025 10:00";
    // Put in memory only, without save_session, so that the active session found in the file later
    // was written by the restore.
    a.config.sessions[1] = session;
    restore_session(a, 1);
    ASSERT_EQ(a.left_pane.tabs.size(), 2u);
    EXPECT_EQ(a.left_pane.tabs[0].path, home_ + "/kept");
    // A folder that is gone opens the home folder with its sort and pin; active 7 is the last tab.
    EXPECT_EQ(a.left_pane.tabs[1].path, home_);
    EXPECT_TRUE(a.left_pane.tabs[1].pinned);
    EXPECT_EQ(a.left_pane.tabs[1].sort_column, SortColumn::Modified);
    EXPECT_EQ(a.left_pane.active, 1u);
    ASSERT_EQ(a.right_pane.tabs.size(), 1u);  // no tabs: one on the home folder
    EXPECT_EQ(a.right_pane.tabs[0].path, home_);
    EXPECT_EQ(a.config.view_mode, ViewMode::LargeIcons);
    EXPECT_EQ(a.active_side, Side::Right);
    EXPECT_EQ(a.config.active_session, std::optional<std::uint64_t>(1));
    // The stored session still names the deleted folder and active 7, although the pane now shows
    // the home folder and has tab 1 active.
    EXPECT_EQ(*a.config.sessions[1], session);
    EXPECT_EQ(a.status_message->text, "Session \"Old\" restored.");
    EXPECT_EQ(stored().active_session, std::optional<std::uint64_t>(1));
    {
        // The inner object puts English back at the end of the block; the two objects must end in
        // reverse order for the flags to return to their first value.
        ScopedLanguage french(false);
        restore_session(a, 1);
        EXPECT_EQ(a.status_message->text, "Session \u00AB Old \u00BB restauree.");
    }

    // An empty slot or one beyond the list changes nothing and writes nothing.
    forget_file();
    // Cleared so that a message found below could only come from the two calls.
    a.status_message.reset();
    restore_session(a, 0);
    restore_session(a, 40);
    EXPECT_FALSE(file_written());
    EXPECT_FALSE(a.status_message);
}

TEST_F(Sessions, SnapshotsKeepOnlyLocalTabs) {
    App& a = start(base_config());
    Pane pane;
    pane.tabs.push_back(new_tab(home_, false));
    test::finish_listings(pane);
    Tab archive = new_tab(home_, false);
    test::finish_listing(archive);
    // Setting the location is enough to make this an archive's tab; no archive is opened.
    archive.location = ArchiveIndex{*LocalPath::from_text("/x.zip"), "ARCHIVE/1", {}};
    pane.tabs.push_back(std::move(archive));
    pane.active = 1;
    // The archive's tab was active at index 1 and is left out, so the snapshot's active index
    // becomes 0, which is valid for the one tab kept.
    EXPECT_EQ(snapshot_pane(pane), (PaneSnapshot{{{home_, SortColumn::Name, SortOrder::Asc, false}}, 0}));
    pane.tabs.erase(pane.tabs.begin());
    pane.active = 0;
    // With no local tab left the snapshot is not empty: it holds one tab on the home folder,
    // sorted by name and not pinned.
    EXPECT_EQ(snapshot_pane(pane), (PaneSnapshot{{{home_, SortColumn::Name, SortOrder::Asc, false}}, 0}));
    (void)a;
}

TEST_F(Sessions, NewSessionTakesTheFirstFreeSlotAndNineFilledAreRefused) {
    ScopedLanguage english(true);
    App& a = start(base_config());
    a.config.sessions[0] = named("A");
    a.config.sessions[1] = named("B");
    forget_file();
    start_new_session(a);
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::SessionName>());
    const auto& dialog = std::get<ModalDialog::SessionName>(a.modal->value);
    EXPECT_EQ(dialog.name, "Session 3");
    EXPECT_EQ(dialog.slot, 2u);
    EXPECT_TRUE(dialog.is_new);
    // Asking for a name saves nothing yet; the slot is filled once the dialog is confirmed.
    EXPECT_FALSE(file_written());

    for (auto& slot : a.config.sessions) slot = named("X");
    // Ends the life of the object that `dialog` refers to, so that reference must not be used from
    // here on.
    a.modal.reset();
    start_new_session(a);
    EXPECT_FALSE(a.modal);
    EXPECT_EQ(a.status_message->text, "9 sessions maximum: delete one before creating a new one.");
}

TEST_F(Sessions, NamesAreTrimmedNewOnesSavedRenamesKeepTheLayout) {
    ScopedLanguage english(true);
    App& a = start(base_config());
    // The no-break space U+00A0 is trimmed along with the plain spaces. The last two arguments are
    // the slot and whether the session is new.
    apply_session_name(a, "  \u00A0Trip  ", 2, true);
    ASSERT_TRUE(a.config.sessions[2]);
    EXPECT_EQ(a.config.sessions[2]->name, "Trip");
    EXPECT_EQ(a.status_message->text, "Session saved.");
    // A name of spaces alone trims to nothing, and the slot gives the default: 5 becomes "Session
    // 6".
    apply_session_name(a, "   ", 5, true);
    EXPECT_EQ(a.config.sessions[5]->name, "Session 6");

    // A date that no save made now could produce: if the rename took the layout again, it would be
    // replaced.
    a.config.sessions[2]->saved_at = "01/01/2020 00:00";
    a.status_message.reset();
    apply_session_name(a, " Holidays ", 2, false);
    EXPECT_EQ(a.config.sessions[2]->name, "Holidays");
    EXPECT_EQ(a.config.sessions[2]->saved_at, "01/01/2020 00:00");
    EXPECT_EQ(stored().sessions[2]->name, "Holidays");
    EXPECT_FALSE(a.status_message);

    // Renaming a slot deleted in the meantime does nothing.
    a.config.sessions[2].reset();
    forget_file();
    apply_session_name(a, "Again", 2, false);
    EXPECT_FALSE(a.config.sessions[2]);
    EXPECT_FALSE(file_written());
}

TEST_F(Sessions, DeleteAndSaveLayout) {
    ScopedLanguage english(true);
    App& a = start(base_config());
    save_session(a, 3, "Four");
    save_session(a, 6, "Seven");
    EXPECT_EQ(a.config.active_session, std::optional<std::uint64_t>(6));
    delete_session(a, 3);  // another slot: the active session stays
    EXPECT_FALSE(a.config.sessions[3]);
    EXPECT_EQ(a.config.active_session, std::optional<std::uint64_t>(6));
    // Deleting the active session drops the stored layout only; the open tabs must stay as they
    // are.
    const std::size_t tabs = a.left_pane.tabs.size();
    delete_session(a, 6);
    EXPECT_FALSE(a.config.active_session);
    EXPECT_EQ(a.left_pane.tabs.size(), tabs);
    EXPECT_FALSE(stored().active_session);

    // Save layout: from the strip nothing without an active session.
    forget_file();
    a.status_message.reset();
    save_layout_to_active_session(a, false);
    EXPECT_FALSE(a.status_message);
    EXPECT_FALSE(file_written());
    save_session(a, 1, "Two");
    // Not a date at all, so any new save is sure to change it.
    a.config.sessions[1]->saved_at = "old";
    save_layout_to_active_session(a, true);
    EXPECT_EQ(a.config.sessions[1]->name, "Two");
    EXPECT_NE(a.config.sessions[1]->saved_at, "old");
    EXPECT_EQ(a.status_message->text, "Layout saved.");

    // An active session beyond the nine slots (an edited file) grows the list to it.
    a.config.active_session = 11;
    // Index 11 needs 11 + 1 = 12 entries, so the nine slots grow by three, and the session without
    // a name gets "Session 12".
    save_layout_to_active_session(a, true);
    ASSERT_EQ(a.config.sessions.size(), 12u);
    EXPECT_EQ(a.config.sessions[11]->name, "Session 12");
}

using SessionStrip = Sessions;

// Null until the strip has been drawn once, so run frames before using it.
ImGuiWindow* strip_window() { return ImGui::FindWindowByName("session_bar"); }

TEST_F(SessionStrip, ItemsRestoreTheMenuDeletesPlusOpensTheDialogWhichSavesOnEnter) {
    ScopedLanguage english(true);
    fs::create_directories(home_ + "/two");
    App& a = start(base_config());
    navigate_to(active_tab(a.left_pane), home_ + "/two", false);
    test::finish_listing(active_tab(a.left_pane));
    save_session(a, 1, "Second");
    // Leaves the saved folder, as otherwise the click on the item would change nothing that the
    // test could see.
    navigate_to(active_tab(a.left_pane), home_, false);
    test::finish_listing(active_tab(a.left_pane));
    frames(2);

    // The item of slot 2 is the first in the strip.
    ASSERT_NE(strip_window(), nullptr);
    // The 1 in the id is the slot's index and not its place in the strip; slot 0 is empty and has
    // no item.
    const ItemQuery item = in_window("session_bar", "$$1/session_tab");
    ASSERT_TRUE(click_item(item));
    EXPECT_EQ(active_tab(a.left_pane).path, home_ + "/two");
    EXPECT_EQ(a.status_message->text, "Session \"Second\" restored.");

    // Right click, then Delete: gone at once.
    ASSERT_TRUE(click_item(item, 1));
    frames(2);
    // The popup is found by its flag, not by a name. Active matters because ImGui keeps closed
    // windows in its list.
    ImGuiWindow* menu = nullptr;
    for (ImGuiWindow* w : ui_.context()->Windows) {
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) menu = w;
    }
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(click_item(in_window(menu->Name, "menu_item/Delete")));
    EXPECT_FALSE(a.config.sessions[1]);
    EXPECT_FALSE(a.config.active_session);

    // "+" sits where the first item was; its dialog saves on Enter with the name typed.
    frames(2);
    ASSERT_TRUE(click_item(in_window("session_bar", "##session_new")));
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::SessionName>());
    frames(3);
    ASSERT_NE(dialog_window("New session"), nullptr);
    // Slot 0 is free again, so the proposed name is "Session 1": nine characters, cleared by nine
    // presses even if the text were not selected.
    for (int i = 0; i < 9; ++i) press(ImGuiKey_Backspace);
    ui_.type_text("Evening");
    frames(2);
    press(ImGuiKey_Enter);
    EXPECT_FALSE(a.modal);
    ASSERT_TRUE(a.config.sessions[0]);
    EXPECT_EQ(a.config.sessions[0]->name, "Evening");
    EXPECT_EQ(a.status_message->text, "Session saved.");
    EXPECT_EQ(stored().sessions[0]->name, "Evening");
}

TEST_F(SessionStrip, TheRenameDialogCancelsOrRenamesAndSaveLayoutIsOffWithoutAnActiveSession) {
    ScopedLanguage english(true);
    App& a = start(base_config());
    // Without an active session the right-hand button does nothing.
    frames(2);
    const ItemQuery save_button = in_window("session_bar", "##session_save_layout");
    forget_file();
    // The click itself succeeds because the button is drawn even when off; only the missing file
    // shows that it did nothing.
    ASSERT_TRUE(click_item(save_button));
    EXPECT_FALSE(file_written());
    save_session(a, 0, "Mine");
    a.config.sessions[0]->saved_at = "old";
    frames(2);
    ASSERT_TRUE(click_item(save_button));
    EXPECT_NE(a.config.sessions[0]->saved_at, "old");
    EXPECT_EQ(a.status_message->text, "Layout saved.");

    start_rename_session(a, 0);
    frames(3);
    ImGuiWindow* window = dialog_window("Rename session");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(click_item(in_dialog("Rename session", "Cancel")));
    EXPECT_FALSE(a.modal);
    EXPECT_EQ(a.config.sessions[0]->name, "Mine");

    start_rename_session(a, 0);
    frames(3);
    // End drops the selection and puts the cursor after "Mine", so the typed text is added instead
    // of replacing the name.
    press(ImGuiKey_End);  // the name comes selected whole
    ui_.type_text(" too");
    frames(2);
    window = dialog_window("Rename session");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(click_item(in_dialog("Rename session", "Rename")));
    EXPECT_FALSE(a.modal);
    EXPECT_EQ(a.config.sessions[0]->name, "Mine too");
}

TEST_F(SessionStrip, RequestsAreCarriedOutInTheirOrder) {
    ScopedLanguage english(true);
    App& a = start(base_config());
    save_session(a, 0, "One");
    save_session(a, 1, "Two");
    SessionStripRequest request;
    // Slot 0 is both restored and deleted, which makes the order visible. Saving "Two" left slot 1
    // active; were slot 0 deleted first, the restore would find it empty and slot 1 would stay
    // active.
    request.restore = 0;
    request.delete_slot = 0;
    request.rename = 1;
    carry_out_session_strip_request(a, request);
    // Restored first (slot 0 active), then the rename dialog, then the deletion clears it.
    EXPECT_FALSE(a.config.sessions[0]);
    EXPECT_FALSE(a.config.active_session);
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::SessionName>());
    EXPECT_EQ(std::get<ModalDialog::SessionName>(a.modal->value).name, "Two");
    EXPECT_FALSE(std::get<ModalDialog::SessionName>(a.modal->value).is_new);
}

}  // namespace
}  // namespace quennel::test
