#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <filesystem>

#include "app/app_fixture.h"
#include "app/modal_dialog.h"
#include "app/palette.h"
#include "app/scoped_language.h"
#include "app/shortcut_keys_ui.h"
#include "app/shortcuts.h"
#include "core/text.h"
#include "pane/navigation.h"
#include "pane/selection.h"
#include "settings/config_file.h"
#include "support/listing_wait.h"
#include "ui/key_repeat.h"
#include "ui/widgets.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using A = ShortcutAction;

struct Fired {
    A action;
    int slot;
    bool operator==(const Fired&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Fired& f) { return out << static_cast<int>(f.action) << "/" << f.slot; }

// Presses the keys with the modifiers held in one frame and dispatches the main table in it; also
// reports which of the pressed keys a later reader of the frame still sees.
struct Dispatch {
    std::vector<Fired> fired;
    std::vector<ImGuiKey> still_seen;
};

Dispatch dispatch_keys(HeadlessUi& ui, ImGuiKeyChord mods, std::initializer_list<ImGuiKey> keys) {
    Dispatch result;
    ui.set_mods(mods);
    for (ImGuiKey key : keys) ui.key_down(key);
    ui.frame([&] {
        dispatch_shortcuts(main_shortcut_table(), [&](const ShortcutBinding& b) { result.fired.push_back({b.action, b.slot}); });
        for (ImGuiKey key : keys) {
            if (ImGui::IsKeyPressed(key)) result.still_seen.push_back(key);
        }
    });
    for (ImGuiKey key : keys) ui.key_up(key);
    ui.set_mods(0);
    ui.frame({});
    return result;
}

TEST(ShortcutTable, KeysAndModifiersGiveTheirActionAndAreConsumed) {
    HeadlessUi ui;
    struct Case {
        ImGuiKeyChord mods;
        ImGuiKey key;
        std::vector<Fired> expected;
    };
    const ImGuiKeyChord C = ImGuiMod_Ctrl, S = ImGuiMod_Shift, L = ImGuiMod_Alt;
    const Case cases[] = {
        // Ctrl+Shift+Tab goes back one tab and never also forward; Ctrl+Tab forward; Tab switches
        // panes, with Shift too (Shift that a combination does not name is ignored).
        {C | S, ImGuiKey_Tab, {{A::PreviousTab, 0}}},
        {C, ImGuiKey_Tab, {{A::NextTab, 0}}},
        {0, ImGuiKey_Tab, {{A::SwitchPane, 0}}},
        {S, ImGuiKey_Tab, {{A::SwitchPane, 0}}},
        // Alt+Left is Back, not also the parent folder; Left alone is the parent folder.
        {L, ImGuiKey_LeftArrow, {{A::GoBack, 0}}},
        {0, ImGuiKey_LeftArrow, {{A::GoParent, 0}}},
        {L, ImGuiKey_RightArrow, {{A::GoForward, 0}}},
        {0, ImGuiKey_RightArrow, {{A::EnterUnderCursor, 0}}},
        // Ctrl must be held exactly when the combination names it.
        {C, ImGuiKey_LeftArrow, {}},
        {C, ImGuiKey_F9, {}},
        {0, ImGuiKey_R, {}},
        {C, ImGuiKey_R, {{A::Refresh, 0}}},
        {C | S, ImGuiKey_R, {{A::Refresh, 0}}},
        {S, ImGuiKey_F9, {{A::ToggleSidebar, 0}}},
        {L, ImGuiKey_F10, {{A::ToggleOperations, 0}}},
        {0, ImGuiKey_F1, {{A::ShowHelp, 0}}},
        {C | S, ImGuiKey_3, {{A::SessionKey, 3}}},
        {C | S, ImGuiKey_9, {{A::SessionKey, 9}}},
        {C, ImGuiKey_3, {}},
        {C, ImGuiKey_T, {{A::NewTab, 0}}},
        {C, ImGuiKey_W, {{A::CloseTab, 0}}},
        {C, ImGuiKey_K, {{A::OpenPalette, 0}}},
        {C, ImGuiKey_L, {{A::FocusPathBar, 0}}},
        {C, ImGuiKey_A, {{A::SelectAll, 0}}},
        {C, ImGuiKey_C, {{A::CopyToClipboard, 0}}},
        {C, ImGuiKey_X, {{A::CutToClipboard, 0}}},
        {C, ImGuiKey_H, {{A::ToggleHidden, 0}}},
        {C, ImGuiKey_F, {{A::ShowFilter, 0}}},
        {0, ImGuiKey_Escape, {{A::ClearSelectionAndFilter, 0}}},
        {0, ImGuiKey_Backspace, {{A::FilterBackspaceOrParent, 0}}},
        {0, ImGuiKey_Insert, {{A::ToggleSelection, 0}}},
        {0, ImGuiKey_KeypadEnter, {{A::OpenUnderCursor, 0}}},
        {0, ImGuiKey_End, {{A::CursorEnd, 0}}},
        {0, ImGuiKey_PageDown, {{A::CursorPageDown, 0}}},
        // F5 also with Shift; Ctrl+F5 is not F5.
        {0, ImGuiKey_F5, {{A::CopyToOtherPane, 0}}},
        {S, ImGuiKey_F5, {{A::CopyToOtherPane, 0}}},
        {C, ImGuiKey_F5, {}},
        {0, ImGuiKey_F6, {{A::MoveToOtherPane, 0}}},
        {C, ImGuiKey_V, {{A::PasteClipboard, 0}}},
        {0, ImGuiKey_V, {}},
        // Shift+Delete deletes permanently and is not also Delete; Delete and F8 go to the trash.
        {S, ImGuiKey_Delete, {{A::DeletePermanently, 0}}},
        {0, ImGuiKey_Delete, {{A::Delete, 0}}},
        {0, ImGuiKey_F8, {{A::Delete, 0}}},
        {0, ImGuiKey_F2, {{A::Rename, 0}}},
        {0, ImGuiKey_F7, {{A::NewFolder, 0}}},
        // Alt+F7 searches and is not also F7; Ctrl+M is batch rename, M alone nothing.
        {L, ImGuiKey_F7, {{A::Search, 0}}},
        {C, ImGuiKey_M, {{A::BatchRename, 0}}},
        {0, ImGuiKey_M, {}},
        // Shift+F4 creates a file to edit and is not also F4; F4 edits the selected file.
        {S, ImGuiKey_F4, {{A::NewFileToEdit, 0}}},
        {0, ImGuiKey_F4, {{A::EditSelectedFile, 0}}},
        {C, ImGuiKey_F4, {}},
        {C, ImGuiKey_Z, {{A::Undo, 0}}},
        {C, ImGuiKey_F2, {}},
        // A key of no combination does nothing and stays in the frame.
        {0, ImGuiKey_F11, {}},
    };
    for (const Case& c : cases) {
        const Dispatch d = dispatch_keys(ui, c.mods, {c.key});
        EXPECT_EQ(d.fired, c.expected) << ImGui::GetKeyName(c.key) << " mods " << c.mods;
        // A match is consumed for the rest of the frame; a press that matched nothing is not.
        EXPECT_EQ(d.still_seen.empty(), !c.expected.empty()) << ImGui::GetKeyName(c.key) << " mods " << c.mods;
    }
}

TEST(ShortcutTable, OneActionPerChainAndEverySessionKeyOfTheFrame) {
    HeadlessUi ui;
    // Space and Insert together toggle once; the Insert press is then left alone.
    const Dispatch space_insert = dispatch_keys(ui, 0, {ImGuiKey_Space, ImGuiKey_Insert});
    EXPECT_EQ(space_insert.fired, (std::vector<Fired>{{A::ToggleSelection, 0}}));
    EXPECT_EQ(space_insert.still_seen, (std::vector<ImGuiKey>{ImGuiKey_Insert}));
    // Two session keys of one frame both act, in slot order.
    const Dispatch sessions = dispatch_keys(ui, ImGuiMod_Ctrl | ImGuiMod_Shift, {ImGuiKey_5, ImGuiKey_2});
    EXPECT_EQ(sessions.fired, (std::vector<Fired>{{A::SessionKey, 2}, {A::SessionKey, 5}}));
    // Ctrl+Shift+Tab with Tab's chain: only the first.
    const Dispatch tabs = dispatch_keys(ui, ImGuiMod_Ctrl | ImGuiMod_Shift, {ImGuiKey_Tab});
    EXPECT_EQ(tabs.fired.size(), 1u);
}

// Frames of 500 ms, as a window drawing a large folder makes them. A person's press (held about
// 120 ms) is down in one frame and up by the next, or still down over a few frames the window drew
// before the release came: each is one action. Repeats come from the system's repeat events only,
// and only for the actions that repeat while held.
TEST(ShortcutTable, OnePressIsOneActionHoweverLongTheFramesAndRepeatsComeFromTheSystem) {
    HeadlessUi ui;
    ui.frame_seconds = 0.5f;
    std::vector<Fired> fired;
    const auto frame = [&](int repeats = 0, ImGuiKey key = ImGuiKey_None) {
        for (int i = 0; i < repeats; ++i) note_key_repeat(key);
        ui.frame([&] { dispatch_shortcuts(main_shortcut_table(), [&](const ShortcutBinding& b) { fired.push_back({b.action, b.slot}); }); });
    };
    struct Case {
        ImGuiKeyChord mods;
        ImGuiKey key;
        A action;
        bool repeats;
    };
    const ImGuiKeyChord C = ImGuiMod_Ctrl;
    const Case cases[] = {
        {C, ImGuiKey_T, A::NewTab, false},
        {C, ImGuiKey_W, A::CloseTab, false},
        {C, ImGuiKey_Z, A::Undo, false},
        {0, ImGuiKey_F8, A::Delete, false},
        {0, ImGuiKey_F5, A::CopyToOtherPane, false},
        {0, ImGuiKey_F6, A::MoveToOtherPane, false},
        {0, ImGuiKey_F7, A::NewFolder, false},
        {0, ImGuiKey_Delete, A::Delete, false},
        {0, ImGuiKey_DownArrow, A::CursorDown, true},
        {0, ImGuiKey_Insert, A::ToggleSelection, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ImGui::GetKeyName(c.key));
        for (const int frames_held : {1, 3}) {
            fired.clear();
            ui.set_mods(c.mods);
            ui.key_down(c.key);
            for (int i = 0; i < frames_held; ++i) frame();
            ui.key_up(c.key);
            ui.set_mods(0);
            frame();
            EXPECT_EQ(fired, (std::vector<Fired>{{c.action, 0}})) << "held over " << frames_held << " frame(s)";
        }
        // Held with the system repeating it: two repeat events in a slow frame, one in the next.
        fired.clear();
        ui.set_mods(c.mods);
        ui.key_down(c.key);
        frame();
        frame(2, c.key);
        frame(1, c.key);
        ui.key_up(c.key);
        ui.set_mods(0);
        frame(1, c.key);  // a repeat that comes with the release does nothing
        EXPECT_EQ(fired.size(), c.repeats ? 4u : 1u);
        for (const Fired& f : fired) EXPECT_EQ(f.action, c.action);
    }
}

TEST(ShortcutTable, CombinationsWithShiftOrAltComeBeforeTheSameKeyWithout) {
    const auto table = main_shortcut_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            if (table[i].key != table[j].key) continue;
            const ImGuiKeyChord a = imgui_mods(table[i].mods), b = imgui_mods(table[j].mods);
            // A later binding never names more than an earlier one of the same key (it would be
            // shadowed by it).
            EXPECT_FALSE((b & a) == a && b != a && (a & ImGuiMod_Ctrl) == (b & ImGuiMod_Ctrl)) << ImGui::GetKeyName(imgui_key(table[i].key));
        }
    }
}

// The App with a text field drawn after the main window, focused while `focus_field` is set.
class WithTextField final : public FrameHandler {
public:
    explicit WithTextField(FrameHandler& inner) : inner_(inner) {}
    void on_start(WindowHost& host) override { inner_.on_start(host); }
    void on_frame(WindowHost& host) override {
        inner_.on_frame(host);
        if (!show_field) return;
        ImGui::Begin("test_field");
        if (ImGui::GetActiveID() != ImGui::GetID("##field")) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##field", &text);
        ImGui::End();
    }
    bool show_field = true;
    std::string text;

private:
    FrameHandler& inner_;
};

using Shortcuts = AppFixture;

TEST_F(Shortcuts, NothingFiresWhileATextFieldHasTheFocusOrADialogOrThePaletteIsOpen) {
    fs::create_directories(home_ + "/sub");
    App& a = start(base_config());
    WithTextField field(*frames_);
    ui_.run(field, 3);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    const bool sidebar = a.sidebar_visible;
    const bool hidden = a.config.show_hidden;
    const PathString folder = active_tab(a.left_pane).path;
    ui_.press(ImGuiKey_F9, field);
    ui_.press(ImGuiMod_Ctrl | ImGuiKey_H, field);
    ui_.press(ImGuiKey_Backspace, field);
    ui_.press(ImGuiKey_LeftArrow, field);
    ui_.type_text("abc");
    ui_.run(field, 2);
    EXPECT_EQ(a.sidebar_visible, sidebar);
    EXPECT_EQ(a.config.show_hidden, hidden);
    EXPECT_EQ(active_tab(a.left_pane).path, folder);
    EXPECT_TRUE(active_tab(a.left_pane).filter_text.empty());
    EXPECT_EQ(field.text, "abc");

    // Without the field the same key acts.
    field.show_field = false;
    ui_.run(field, 2);
    ui_.press(ImGuiKey_F9, field);
    EXPECT_NE(a.sidebar_visible, sidebar);

    // A dialog or the palette turns the table off.
    a.modal = ModalDialog(ModalDialog::Help{});
    ui_.press(ImGuiKey_F9, field);
    EXPECT_NE(a.sidebar_visible, sidebar);
    a.modal.reset();
    open_command_palette(a);
    frames(2);
    ui_.press(ImGuiKey_F10, field);
    EXPECT_FALSE(a.operations_visible);
}

TEST_F(Shortcuts, TabsCycleWrapAndPinnedTabsAreNotClosed) {
    ScopedLanguage english(true);
    App& a = start(base_config());
    press(ImGuiMod_Ctrl | ImGuiKey_Tab);
    press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Tab);
    EXPECT_EQ(a.left_pane.active, 0u);  // a single tab stays
    press(ImGuiMod_Ctrl | ImGuiKey_T);
    press(ImGuiMod_Ctrl | ImGuiKey_T);
    ASSERT_EQ(a.left_pane.tabs.size(), 3u);
    EXPECT_EQ(a.left_pane.active, 2u);
    press(ImGuiMod_Ctrl | ImGuiKey_Tab);
    EXPECT_EQ(a.left_pane.active, 0u);
    press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Tab);
    EXPECT_EQ(a.left_pane.active, 2u);
    a.left_pane.tabs[2].pinned = true;
    press(ImGuiMod_Ctrl | ImGuiKey_W);
    EXPECT_EQ(a.left_pane.tabs.size(), 3u);
    ASSERT_TRUE(a.status_message);
    EXPECT_EQ(a.status_message->text, "Tab pinned: cannot close it (click its pin to unpin it).");
    a.left_pane.tabs[2].pinned = false;
    press(ImGuiMod_Ctrl | ImGuiKey_W);
    EXPECT_EQ(a.left_pane.tabs.size(), 2u);
    // Tab switches the pane; the right pane's keys then act there.
    press(ImGuiKey_Tab);
    EXPECT_EQ(a.active_side, Side::Right);
    press(ImGuiMod_Ctrl | ImGuiKey_T);
    EXPECT_EQ(a.right_pane.tabs.size(), 2u);
    EXPECT_EQ(a.left_pane.tabs.size(), 2u);
}

// The App in frames of 500 ms: one press of Ctrl+T opens one tab, of Ctrl+W closes one, of Ctrl+Z
// undoes one operation, even when the window draws another frame before the release comes.
TEST_F(Shortcuts, OnePressActsOnceInSlowFrames) {
    ScopedLanguage english(true);
    const fs::path work = dir_ / "work";
    fs::create_directories(work);
    AppConfig config = base_config();
    config.left_path = work.string();
    App& a = start(config, std::nullopt, 2);
    a.active_side = Side::Left;
    for (const char* name : {"one", "two", "three"}) apply_confirmed_dialog(a, DialogOutcome::CreateFile{name, Side::Left, false});
    finish_name_changes(a);
    ASSERT_EQ(a.journal.size(), 3u);
    ui_.frame_seconds = 0.5f;
    const auto hold = [&](ImGuiKeyChord chord) {
        const ImGuiKey key = static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_);
        ui_.set_mods(chord & ImGuiMod_Mask_);
        ui_.key_down(key);
        frames(2);
        ui_.key_up(key);
        ui_.set_mods(0);
        frames(1);
    };
    hold(ImGuiMod_Ctrl | ImGuiKey_T);
    EXPECT_EQ(a.left_pane.tabs.size(), 2u);
    hold(ImGuiMod_Ctrl | ImGuiKey_T);
    EXPECT_EQ(a.left_pane.tabs.size(), 3u);
    hold(ImGuiMod_Ctrl | ImGuiKey_W);
    EXPECT_EQ(a.left_pane.tabs.size(), 2u);
    hold(ImGuiMod_Ctrl | ImGuiKey_Z);
    frames(2);
    EXPECT_TRUE(a.journal[2].undone);
    EXPECT_FALSE(a.journal[1].undone);
    EXPECT_FALSE(a.journal[0].undone);
    EXPECT_FALSE(fs::exists(work / "three"));
    EXPECT_TRUE(fs::exists(work / "two"));
}

TEST_F(Shortcuts, TypedTextFiltersAndBackspaceEmptiesTheFilterBeforeGoingUp) {
    fs::create_directories(home_ + "/projects");
    write_file(dir_ / "home/alpha.txt", "a");
    write_file(dir_ / "home/report.txt", "r");
    App& a = start(base_config());
    Tab& tab = active_tab(a.left_pane);
    ASSERT_TRUE(tab.entries.front().is_parent);

    // White space and the Space key's own character are left out; the cursor goes to the first
    // entry the filter shows other than "..".
    ui_.type_text("r e");
    frames();
    EXPECT_EQ(tab.filter_text, "re");
    EXPECT_TRUE(tab.filter_active);
    ASSERT_LT(tab.cursor, tab.entries.size());
    EXPECT_EQ(tab.entries[tab.cursor].name, "report.txt");
    ui_.type_text("   ");
    frames();
    EXPECT_EQ(tab.filter_text, "re");

    press(ImGuiKey_Backspace);
    EXPECT_EQ(tab.filter_text, "r");
    press(ImGuiKey_Backspace);
    EXPECT_TRUE(tab.filter_text.empty());
    EXPECT_FALSE(tab.filter_active);
    const PathString folder = tab.path;
    press(ImGuiKey_Backspace);
    EXPECT_NE(active_tab(a.left_pane).path, folder);  // the parent folder

    // A multi-byte character goes whole.
    Tab& back = active_tab(a.left_pane);
    back.filter_text = "caf\xC3\xA9";
    back.filter_active = true;
    press(ImGuiKey_Backspace);
    EXPECT_EQ(active_tab(a.left_pane).filter_text, "caf");
}

TEST_F(Shortcuts, CursorSelectionEscapeAndFilterKeys) {
    for (const char* name : {"a", "b", "c"}) write_file(dir_ / "home" / name, "x");
    App& a = start(base_config());
    Tab& tab = active_tab(a.left_pane);
    const std::size_t last = tab.entries.size() - 1;
    press(ImGuiKey_End);
    EXPECT_EQ(tab.cursor, last);
    press(ImGuiKey_Home);
    EXPECT_EQ(tab.cursor, 0u);
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(tab.cursor, 1u);
    press(ImGuiKey_Space);  // toggles and moves down
    EXPECT_EQ(tab.selection.size(), 1u);
    EXPECT_EQ(tab.cursor, 2u);
    press(ImGuiMod_Ctrl | ImGuiKey_A);
    EXPECT_EQ(tab.selection.size(), 3u);
    press(ImGuiMod_Ctrl | ImGuiKey_F);
    EXPECT_TRUE(tab.filter_active);
    tab.filter_text = "b";
    press(ImGuiKey_Escape);
    EXPECT_TRUE(tab.selection.empty());
    EXPECT_TRUE(tab.filter_text.empty());
    EXPECT_FALSE(tab.filter_active);
    press(ImGuiKey_PageDown);
    EXPECT_EQ(tab.cursor, last);
    press(ImGuiMod_Ctrl | ImGuiKey_L);  // the pane's path bar takes the request and the keyboard
    EXPECT_FALSE(a.focus_path_bar.has_value());
    EXPECT_TRUE(text_field_has_focus());
}

TEST_F(Shortcuts, EnterAndRightOpenTheFolderUnderTheCursorAndAltLeftComesBack) {
    fs::create_directories(home_ + "/projects");
    App& a = start(base_config());
    Tab& tab = active_tab(a.left_pane);
    ASSERT_TRUE(select_entry_by_path(tab, home_ + "/projects"));
    press(ImGuiKey_Enter);
    EXPECT_EQ(tab.path, home_ + "/projects");
    press(ImGuiMod_Alt | ImGuiKey_LeftArrow);
    EXPECT_EQ(tab.path, home_);
    press(ImGuiMod_Alt | ImGuiKey_RightArrow);
    EXPECT_EQ(tab.path, home_ + "/projects");
    press(ImGuiKey_LeftArrow);
    EXPECT_EQ(tab.path, home_);
    ASSERT_TRUE(select_entry_by_path(tab, home_ + "/projects"));
    press(ImGuiKey_RightArrow);
    EXPECT_EQ(tab.path, home_ + "/projects");
    tab.cursor = 0;  // ".."
    press(ImGuiKey_Enter);
    EXPECT_EQ(tab.path, home_);
}

TEST_F(Shortcuts, InternalClipboardTakesTheSelectionOrTheCursorButNeverDotDot) {
    ScopedLanguage english(true);
    write_file(dir_ / "home/a.txt", "a");
    write_file(dir_ / "home/b.txt", "b");
    App& a = start(base_config());
    Tab& tab = active_tab(a.left_pane);
    tab.cursor = 0;  // ".."
    press(ImGuiMod_Ctrl | ImGuiKey_C);
    EXPECT_FALSE(a.clipboard);
    EXPECT_FALSE(a.status_message);
    select_all(tab);
    press(ImGuiMod_Ctrl | ImGuiKey_X);
    ASSERT_TRUE(a.clipboard);
    EXPECT_EQ(a.clipboard->size(), 2u);
    EXPECT_TRUE(a.clipboard_cut);
    EXPECT_EQ(a.status_message->text, "Cut to clipboard");
    clear_selection(tab);
    tab.cursor = 1;
    press(ImGuiMod_Ctrl | ImGuiKey_C);
    EXPECT_EQ(*a.clipboard, (std::vector<PathString>{tab.entries[1].path()}));
    EXPECT_FALSE(a.clipboard_cut);
    EXPECT_EQ(a.status_message->text, "Copied to clipboard");
}

TEST_F(Shortcuts, PanelFlagsHelpPaletteAndHiddenFiles) {
    write_file(dir_ / "home/.secret", "s");
    App& a = start(base_config());
    const bool sidebar = a.sidebar_visible;
    press(ImGuiKey_F9);
    EXPECT_NE(a.sidebar_visible, sidebar);
    press(ImGuiKey_F10);
    EXPECT_TRUE(a.operations_visible);
    press(ImGuiKey_F10);
    EXPECT_FALSE(a.operations_visible);

    // Ctrl+H: every tab of both panes listed again with the new value, and saved.
    press(ImGuiMod_Ctrl | ImGuiKey_T);
    const auto has_secret = [](const Tab& tab) {
        return std::any_of(tab.entries.begin(), tab.entries.end(), [](const FileEntry& e) { return e.name == ".secret"; });
    };
    EXPECT_FALSE(has_secret(a.left_pane.tabs[0]));
    press(ImGuiMod_Ctrl | ImGuiKey_H);
    EXPECT_TRUE(a.config.show_hidden);
    for (const Tab& tab : a.left_pane.tabs) EXPECT_TRUE(has_secret(tab));
    EXPECT_TRUE(has_secret(a.right_pane.tabs[0]));
    EXPECT_TRUE(parse_config_text(read_file(config_file()))->show_hidden);

    press(ImGuiMod_Ctrl | ImGuiKey_K);
    EXPECT_TRUE(a.palette);
    a.palette.reset();
    frames(2);  // the palette's field had the keyboard focus until it went
    press(ImGuiKey_F1);
    ASSERT_TRUE(a.modal);
    EXPECT_TRUE(a.modal->is<ModalDialog::Help>());
}

TEST_F(Shortcuts, SessionKeySavesAnEmptySlotThenRestoresIt) {
    ScopedLanguage english(true);
    fs::create_directories(home_ + "/work");
    App& a = start(base_config());
    navigate_to(active_tab(a.right_pane), home_ + "/work", false);
    test::finish_listing(active_tab(a.right_pane));
    press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_3);
    ASSERT_TRUE(a.config.sessions[2]);
    EXPECT_EQ(a.config.sessions[2]->name, "Session 3");
    EXPECT_EQ(a.config.active_session, std::optional<std::uint64_t>(2));
    EXPECT_EQ(a.status_message->text, "Session saved.");

    navigate_to(active_tab(a.right_pane), home_, false);
    test::finish_listing(active_tab(a.right_pane));
    press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_3);
    EXPECT_EQ(active_tab(a.right_pane).path, home_ + "/work");
    EXPECT_EQ(a.status_message->text, "Session \"Session 3\" restored.");
}

}  // namespace
}  // namespace quennel::test

namespace quennel::test {
namespace {

TEST_F(Shortcuts, AComboWhoseModifierIsReleasedFirstInOneBatchStillCounts) {
    // X delivers Ctrl down, K down, Ctrl up, K up at once when the machine is busy.
    App& a = start(base_config());
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_LeftCtrl, true);
    io.AddKeyEvent(ImGuiKey_K, true);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    io.AddKeyEvent(ImGuiKey_LeftCtrl, false);
    io.AddKeyEvent(ImGuiKey_K, false);
    frames(4);
    EXPECT_TRUE(a.palette.has_value());
}

}  // namespace
}  // namespace quennel::test
