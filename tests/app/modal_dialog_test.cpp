/*
 * Exercises the single slot that holds the open dialog, a.modal, and the windows drawn from it,
 * then checks the help and licence tables as plain data. The dialog tests put a dialog in the
 * slot, run frames so that its window exists, click items by window title and label, and look at
 * the slot and the windows again. Titles are in French unless a test sets the language flag, so a
 * lookup by title also checks the language. The licence tests compare the table with lists and
 * texts found through paths set by the build.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "app/about_help_window.h"
#include "app/app.h"
#include "app/app_fixture.h"
#include "app/app_texts.h"
#include "app/modal_dialog.h"
#include "core/text.h"
#include "quennelops/ui_language.h"
#include "settings/config_file.h"
#include "ui/widgets.h"

namespace quennel::test {
namespace {

using DialogSlot = AppFixture;

// The slot holds one dialog at a time, so assigning or opening another drops the current one
// without queueing it. Shortcuts must stay off through the replacement, since the slot is never
// empty in between.
TEST_F(DialogSlot, OpeningADialogReplacesTheOpenOneAndTurnsShortcutsOff) {
    App& a = start(base_config());
    EXPECT_FALSE(a.modal);
    EXPECT_TRUE(shortcuts_enabled(a));

    a.modal = ModalDialog(ModalDialog::Help{});
    frames();
    EXPECT_FALSE(shortcuts_enabled(a));
    open_message_box(a, "Cannot create folder", "Permission denied");
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::Message>());
    // The message box is drawn in the same frame as the opening, the help window no longer.
    frames();
    EXPECT_NE(dialog_window("Cannot create folder"), nullptr);
    EXPECT_EQ(dialog_window("Aide - Raccourcis clavier"), nullptr);
    EXPECT_FALSE(shortcuts_enabled(a));

    // A second message box replaces the first one, whose text is lost.
    open_message_box_with_text(a, "Action not allowed", std::string("Second"));
    EXPECT_EQ(std::get<ModalDialog::Message>(a.modal->value).text, "Second");
}

TEST_F(DialogSlot, FrameResultIsHandledAfterTheWindowAboutBeforeClose) {
    App& a = start(base_config());
    struct Case {
        bool close, about;
        bool open_after;
        bool about_after;
    };
    // The third and fourth fields are the expected state afterwards. About wins over close: with
    // both requested the slot ends with About, whereas closing last would leave it empty. With
    // neither, the help dialog stays.
    for (const Case c :
         {Case{false, false, true, false}, Case{true, false, false, false}, Case{false, true, true, true}, Case{true, true, true, true}}) {
        a.modal = ModalDialog(ModalDialog::Help{});
        DialogFrameResult result;
        result.close_request = c.close;
        result.about_request = c.about;
        // Called directly, without drawing, so that both requests can be combined in one frame
        // result.
        finish_dialog_frame(a, std::move(result));
        EXPECT_EQ(a.modal.has_value(), c.open_after) << c.close << c.about;
        if (a.modal) {
            EXPECT_EQ(a.modal->is<ModalDialog::About>(), c.about_after) << c.close << c.about;
        }
    }
}

TEST_F(DialogSlot, MessageBoxShowsItsTitleAndOkOrTheCloseControlClosesIt) {
    App& a = start(base_config());
    for (const bool use_ok : {true, false}) {
        // The two texts test both ends of the width: an empty one must not let the content shrink
        // below 360, and the long one must wrap at about 520 instead of widening the box. Each
        // pass also closes the box in its own way.
        open_message_box(a, "Action not allowed",
                         use_ok ? ""
                                : "A reason long enough to need more than one line of text in the box, "
                                  "since it goes on and on about why the action was refused.");
        frames(2);
        ImGuiWindow* window = dialog_window("Action not allowed");
        ASSERT_NE(window, nullptr);
        EXPECT_GE(window->ContentSize.x, 360.0f);
        EXPECT_LE(window->ContentSize.x, 521.0f);
        ASSERT_TRUE(click_item(in_dialog("Action not allowed", use_ok ? "OK" : "##dialog_close")));
        EXPECT_FALSE(a.modal) << (use_ok ? "OK" : "close control");
        frames();
        EXPECT_EQ(dialog_window("Action not allowed"), nullptr);
    }
    // A click beside the buttons closes nothing.
    open_message_box(a, "Action not allowed", "Reason");
    frames(2);
    ImGuiWindow* window = dialog_window("Action not allowed");
    ASSERT_NE(window, nullptr);
    click(ImVec2(window->Pos.x + window->Size.x * 0.5f, window->Pos.y + window->Size.y * 0.5f));
    EXPECT_TRUE(a.modal);
}

// A message of many lines (one failure per item of a large batch) scrolls inside the box; the box
// stays within the window and "OK" in view, where a click on it closes the box.
TEST_F(DialogSlot, ALongMessageScrollsInsideTheBoxWithOkInView) {
    App& a = start(base_config());
    std::string text;
    // 2000 lines are far taller than the window, so a box that grew with its text would push OK
    // out of view.
    for (int i = 0; i < 2000; ++i) text += "/mnt/disk/photos/.quennel_tmp_" + std::to_string(i) + " : Item not found\n";
    open_message_box_with_text(a, "Batch rename", std::move(text));
    frames(3);
    ImGuiWindow* window = dialog_window("Batch rename");
    ASSERT_NE(window, nullptr);
    const ImVec2 screen = ImGui::GetMainViewport()->Size;
    EXPECT_LE(window->Size.y, screen.y);
    const std::optional<RecordedItem> ok = find_item(in_dialog("Batch rename", "OK"));
    ASSERT_TRUE(ok);
    // The position alone proves little: an item can lie within the screen and still be cut off by
    // the region that holds it. The clip rectangle must therefore contain the whole button as
    // well.
    EXPECT_GE(ok->min.y, 0.0f);
    EXPECT_LE(ok->max.y, screen.y);
    EXPECT_GE(ok->clip_max.y, ok->max.y);  // drawn whole, not scrolled away
    EXPECT_LE(ok->clip_min.y, ok->min.y);
    ASSERT_TRUE(click_item(in_dialog("Batch rename", "OK")));
    EXPECT_FALSE(a.modal);
}

TEST_F(DialogSlot, EmptyTitleStillMakesAWindow) {
    App& a = start(base_config());
    // ImGui refuses a window with an empty name, so the dialog's name needs something besides the
    // title the user sees.
    open_message_box(a, "", "");
    frames(2);
    EXPECT_NE(dialog_window(""), nullptr);
    EXPECT_TRUE(a.modal);
}

TEST_F(DialogSlot, HelpAboutButtonOpensAboutFromTheNextFrame) {
    App& a = start(base_config());
    a.modal = ModalDialog(ModalDialog::Help{});
    frames(2);
    ImGuiWindow* help = dialog_window("Aide - Raccourcis clavier");
    ASSERT_NE(help, nullptr);
    EXPECT_GE(help->ContentSize.x, 420.0f);
    const std::optional<RecordedItem> about = find_item(in_dialog("Aide - Raccourcis clavier", "\u00C0 propos"));
    ASSERT_TRUE(about);
    // The mouse is driven step by step to stop on the very frame of the release, when an ImGui
    // button reports its click. Any further frame would already draw About and hide the order
    // checked here.
    ui_.mouse_move(about->centre().x, about->centre().y);
    frames();
    ui_.mouse_button(0, true);
    frames();
    ui_.mouse_button(0, false);
    frames();
    // The click's frame puts About in the slot after the help window was drawn.
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::About>());
    EXPECT_EQ(dialog_window("\u00C0 propos de Quennel"), nullptr);
    frames();
    EXPECT_NE(dialog_window("\u00C0 propos de Quennel"), nullptr);

    // The help window's Close closes it.
    a.modal = ModalDialog(ModalDialog::Help{});
    frames(2);
    help = dialog_window("Aide - Raccourcis clavier");
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(click_item(in_dialog("Aide - Raccourcis clavier", "Fermer")));
    EXPECT_FALSE(a.modal);
}

TEST_F(DialogSlot, LanguageSwitchChangesTheTextsAtTheNextFrame) {
    App& a = start(base_config());
    a.modal = ModalDialog(ModalDialog::About{});
    frames(2);
    EXPECT_NE(dialog_window("\u00C0 propos de Quennel"), nullptr);
    // The application and quennelops have separate language flags, each with its own setter, so a
    // complete switch sets both. The open dialog is not rebuilt: its title is chosen again on each
    // frame.
    set_ui_language_flag(1);
    quennelops::set_ui_language_flag(1);
    frames();
    EXPECT_NE(dialog_window("About Quennel"), nullptr);
    EXPECT_EQ(dialog_window("\u00C0 propos de Quennel"), nullptr);

    a.modal = ModalDialog(ModalDialog::Help{});
    frames();
    EXPECT_NE(dialog_window("Help - Keyboard shortcuts"), nullptr);
    set_ui_language_flag(0);
    frames();
    EXPECT_NE(dialog_window("Aide - Raccourcis clavier"), nullptr);
}

TEST_F(DialogSlot, MessageTextsKeepTheLanguageTheyWereBuiltIn) {
    App& a = start(base_config());
    // tr picks the language when it is called, and the box stores the resulting string. A later
    // switch cannot translate it, unlike the Help and About titles.
    open_message_box(a, tr("Action interdite", "Action not allowed"), "x");
    set_ui_language_flag(1);
    frames(2);
    EXPECT_NE(dialog_window("Action interdite"), nullptr);
}

TEST_F(DialogSlot, AboutCheckBoxSavesAtOnceAndBothClosesKeepIt) {
    AppConfig config = base_config();
    // With this setting off, About opens by itself at the start, so the test does not have to put
    // it in the slot.
    config.hide_about_on_startup = false;
    App& a = start(config, std::nullopt, 2);
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::About>());
    ImGuiWindow* about = dialog_window("\u00C0 propos de Quennel");
    ASSERT_NE(about, nullptr);
    EXPECT_FLOAT_EQ(about->Size.x, 540.0f);
    // ImGui takes the identity of an item from the part after ###, so the check box is found
    // whatever its visible label says.
    ASSERT_TRUE(click_item(in_dialog("\u00C0 propos de Quennel", "###hide_about")));
    EXPECT_TRUE(a.config.hide_about_on_startup);
    // The file is read back while the dialog is still open: the choice must be saved by the click,
    // not by closing.
    EXPECT_TRUE(parse_config_text(read_file(config_file()))->hide_about_on_startup);
    EXPECT_TRUE(a.modal);

    // Close, then the title row's close control: the box keeps its value.
    ASSERT_TRUE(click_item(in_dialog("\u00C0 propos de Quennel", "Fermer")));
    EXPECT_FALSE(a.modal);
    a.modal = ModalDialog(ModalDialog::About{});
    frames(2);
    about = dialog_window("\u00C0 propos de Quennel");
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(click_item(in_dialog("\u00C0 propos de Quennel", "##dialog_close")));
    EXPECT_FALSE(a.modal);
    EXPECT_TRUE(a.config.hide_about_on_startup);
}

// The publisher's site and the other product's card: the logo made once from the built-in picture and
// drawn at 300 x 66 points on its card, the links handed to the opener as web addresses.
TEST_F(DialogSlot, AboutShowsTheOtherProductsCardAndOpensTheSites) {
    namespace fs = std::filesystem;
    AppConfig config = base_config();
    config.hide_about_on_startup = false;
    App& a = start(config, std::nullopt, 2);
    const fs::path calls = fs::path(dir_.str()) / "calls";
    const fs::path script = fs::path(dir_.str()) / "opener";
    // A small script stands in for the system's opener and appends its first argument to the calls
    // file, one per line. The test can then compare the exact address without starting a browser.
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + calls.string() + "\"\n");
    ::chmod(script.c_str(), 0755);
    a.opener = SystemOpener(script.string());

    const std::string title = "\u00C0 propos de Quennel";
    ASSERT_TRUE(callbacks_->resources().about_logo);
    // A copy, kept to compare its id after the window is reopened. The picture's 600 x 132 pixels
    // are twice the 300 x 66 points it is drawn at.
    const Texture logo = *callbacks_->resources().about_logo;
    EXPECT_EQ(logo.width, 600);
    EXPECT_EQ(logo.height, 132);
    ImGuiWindow* about = dialog_window(title);
    ASSERT_NE(about, nullptr);
    ImGuiWindow* card = nullptr;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        // ImGui builds a child window's name from its parent's name and its own label, so the
        // label is searched for inside the name. The root window check keeps out a card that
        // belongs to another window.
        if (window->RootWindow == about && std::string_view(window->Name).find("##other_product_card") != std::string_view::npos) card = window;
    }
    ASSERT_NE(card, nullptr);
    // The logo's 66 points plus a margin of 10 above and below give 86.
    EXPECT_FLOAT_EQ(card->Size.y, 66.0f + 2.0f * 10.0f);
    // Centred in the card's inner width (12 points of margin each side).
    EXPECT_FLOAT_EQ(card->ContentSize.x, std::floor((card->Size.x - 2.0f * 12.0f - 300.0f) * 0.5f) + 300.0f);
    EXPECT_FLOAT_EQ(card->ContentSize.y, 66.0f);

    for (const auto& [id, address] : {std::pair{"##other_product_site", app_texts::other_product_site_address},
                                      std::pair{"##publisher_site", app_texts::publisher_site_address}}) {
        // Removed before each click, so that the file holds this click's address alone and the
        // wait below cannot be satisfied by an earlier one.
        fs::remove(calls);
        ASSERT_TRUE(click_item(in_dialog(title, id))) << id;
        // The script runs on its own time, so the file is polled. Waiting for the line break, not
        // just for some content, avoids comparing a half-written address; after 10 s the
        // comparison fails instead of the test hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (read_file(calls.string()).find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(read_file(calls.string()), std::string(address) + "\n");
        EXPECT_TRUE(a.modal && a.modal->is<ModalDialog::About>());
    }

    // A licence opens its text from the licence folder.
    fs::remove(calls);
    ASSERT_TRUE(click_item(in_dialog(title, "##licence_freetype")));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_file(calls.string()).find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(licence_folder());
    EXPECT_EQ(read_file(calls.string()), licence_folder()->join("freetype.txt").str() + "\n");
    EXPECT_TRUE(a.modal && a.modal->is<ModalDialog::About>());

    // Opened again in the same run, the window reuses the logo.
    a.modal.reset();
    // One frame without a dialog makes the window really go away, so what follows is a reopening
    // and not a continued display.
    frames();
    a.modal = ModalDialog(ModalDialog::About{});
    frames(2);
    ASSERT_NE(dialog_window(title), nullptr);
    // The same id shows that the texture was kept; making it again on each opening would be wasted
    // work.
    EXPECT_EQ(callbacks_->resources().about_logo->id, logo.id);
}

TEST(HelpTable, ThirtyFiveRowsInBothLanguages) {
    const auto rows = shortcut_help_rows();
    // The row numbers below are fixed positions in the table, 34 being the last. Adding, removing
    // or moving a row means updating them along with the count.
    ASSERT_EQ(rows.size(), 35u);
    EXPECT_EQ(rows[3].keys.fr, "Ctrl+Tab / Ctrl+Maj+Tab");
    EXPECT_EQ(rows[3].keys.en, "Ctrl+Tab / Ctrl+Shift+Tab");
    EXPECT_EQ(rows[3].description.fr, "Onglet suivant / precedent");
    EXPECT_EQ(rows[29].keys.fr, "Echap");
    EXPECT_EQ(rows[29].description.fr, "Effacer la selection / le filtre");
    // The middle sign is U+2212, the true minus, not the hyphen of the keyboard. The comparison is
    // by bytes, so the two are not interchangeable.
    EXPECT_EQ(rows[34].keys.en, "Ctrl +/\u2212/0");
    for (const ShortcutHelpRow& row : rows) {
        EXPECT_FALSE(row.keys.fr.empty());
        EXPECT_FALSE(row.keys.en.empty());
        EXPECT_FALSE(row.description.fr.empty());
        EXPECT_FALSE(row.description.en.empty());
    }
}

// The words of a licence list row as the English interface would show them: no French there.
bool reads_as_french(std::string_view text) {
    // Plain substrings, matched with their case. The spaces around the short words matter: a bare
    // "ou" would also be found in "source". "Biblioth" is a stem that covers the word's different
    // endings.
    for (const std::string_view word : {" ou ", "Police", "Licence ", "Libre", "Ic\u00F4nes", "domaine", "Biblioth", " avec "}) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

// Splits at line breaks, drops empty lines and accepts a last line without a break: "a\n\nb" gives
// "a" and "b". Empty lines must go, because an empty library name would later be reported as
// having no row.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The list against the build: every shared library the executable needs has its row, every row
// that covers libraries covers one it links, and every row's licence text was copied by the build.
TEST(AboutLicences, EveryLibraryTheProgramLinksHasItsRowAndItsText) {
    const std::vector<std::string> linked = lines_of(read_file(QUENNEL_LINKED_LIBRARIES));
    ASSERT_FALSE(linked.empty()) << QUENNEL_LINKED_LIBRARIES << " is written when the program is linked";
    std::vector<std::string> linked_stems;
    // Cut at ".so", so that "libfoo.so.6" is compared as "libfoo" and a new library version needs
    // no change to the table. A name without ".so" is kept whole.
    for (const std::string& library : linked) linked_stems.push_back(library.substr(0, library.find(".so")));
    const std::vector<std::string> texts = lines_of(read_file(QUENNEL_LICENCE_FILES));
    std::set<std::string> covered;
    for (const AboutComponent& row : about_shipped_components()) {
        // A row that names no libraries has nothing to be linked, so it starts out as satisfied.
        // For the others a single linked library is enough.
        bool any_linked = row.libraries.empty();
        std::size_t start = 0;
        const std::string libraries(row.libraries);
        // Splits the row's names at spaces. For the last name end is the length of the text, so
        // start moves past it and the loop stops.
        while (start < libraries.size()) {
            std::size_t end = libraries.find(' ', start);
            if (end == std::string::npos) end = libraries.size();
            const std::string stem = libraries.substr(start, end - start);
            // Recorded whether or not it is linked: the loop after the rows uses this set for the
            // opposite check, from linked library to row.
            covered.insert(stem);
            if (std::find(linked_stems.begin(), linked_stems.end(), stem) != linked_stems.end()) any_linked = true;
            start = end + 1;
        }
        EXPECT_TRUE(any_linked) << row.component.en << ": none of its libraries is linked";
        EXPECT_NE(std::find(texts.begin(), texts.end(), row.licence_file), texts.end()) << row.licence_file << " is not in cmake/licenses.cmake";
        const std::string text = read_file(std::string(QUENNEL_LICENCE_DIR) + "/" + std::string(row.licence_file) + ".txt");
        // Finding the name in the list does not prove that the copied file has any content, so a
        // text of 100 bytes or less fails as well.
        EXPECT_GT(text.size(), 100u) << row.licence_file;
    }
    for (const std::string& stem : linked_stems) EXPECT_TRUE(covered.contains(stem)) << stem << " is linked but has no row";
    // Each row's file was found in the list above. With equal counts, and no file shared by two
    // rows, the list then holds no text that lacks a row.
    EXPECT_EQ(texts.size(), about_shipped_components().size());
}

TEST(AboutLicences, TheProgramComesFirstUnderTheGplItsLinkAsksForAndEachRowSpeaksBothLanguages) {
    const auto rows = about_shipped_components();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].component.en, "Quennel");
    // Poppler is under the GPL (version 2 or 3): the program that links it is under a GPL that
    // allows either.
    EXPECT_EQ(rows[0].licence.en, "GPL-2.0-or-later");
    const auto poppler = std::find_if(rows.begin(), rows.end(), [](const AboutComponent& r) { return r.component.en == "Poppler"; });
    ASSERT_NE(poppler, rows.end());
    // Only the start is compared, so the wording after the version, such as the alternative of
    // version 3, may vary.
    EXPECT_TRUE(poppler->licence.en.starts_with("GPL-2.0"));
    for (const AboutComponent& row : rows) {
        EXPECT_FALSE(row.component.fr.empty());
        EXPECT_FALSE(row.licence.fr.empty()) << row.component.en;
        EXPECT_FALSE(row.licence.en.empty()) << row.component.en;
        // The French words are searched for in the English fields only, which catches a text
        // entered in one language for both.
        EXPECT_FALSE(reads_as_french(row.component.en)) << row.component.en;
        EXPECT_FALSE(reads_as_french(row.licence.en)) << row.component.en << ": " << row.licence.en;
    }
    // Found by its licence file, which is not translated, rather than by a displayed name.
    const auto fonts = std::find_if(rows.begin(), rows.end(), [](const AboutComponent& r) { return r.licence_file == "symbola-font"; });
    ASSERT_NE(fonts, rows.end());
    EXPECT_EQ(fonts->licence.fr, "Libre pour tout usage");
    EXPECT_EQ(fonts->licence.en, "Free for any use");
}

}  // namespace
}  // namespace quennel::test
