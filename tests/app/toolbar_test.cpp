/*
 * Drives the toolbar with simulated mouse input and checks the outcome in the live app state and
 * in the config file read back from disk. The fixture reaches an item in two ways: by a position
 * worked out from the toolbar's right edge, and by its ImGui ID. The first test holds these
 * against each other through the hovered ID, and the others click by ID. Each test calls start()
 * first, because the helpers need a running app and a drawn toolbar.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>

#include "app/app_fixture.h"
#include "app/app_texts.h"
#include "app/bars_panel.h"
#include "core/text.h"
#include "quennelops/ui_language.h"
#include "settings/config_file.h"
#include "support/listing_wait.h"
#include "ui/appearance.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

class Toolbar : public AppFixture {
protected:
    // Parses the file afresh on each call, so a check sees what is on disk and not the app's
    // memory. The file must exist and parse, as the result is dereferenced at once.
    AppConfig stored() const { return *parse_config_text(read_file(config_file())); }

    // The centres of the right-aligned group's items, from the right edge: help, theme, language,
    // sidebar, large icons, icons, list, hidden files, verify, search box.
    std::vector<ImVec2> item_centres() {
        // FindWindowByName searches the current context, so the fixture's own must be selected
        // first.
        ImGui::SetCurrentContext(ui_.context());
        ImGuiWindow* toolbar = ImGui::FindWindowByName("toolbar");
        EXPECT_NE(toolbar, nullptr);
        const float mid_y = toolbar->Pos.y + toolbar->Size.y * 0.5f;
        float right = toolbar->Pos.x + toolbar->Size.x - 10.0f;
        const float side = toolbar_button_side();
        std::vector<ImVec2> centres;
        // Here `right` is the right edge of the next item. With the toolbar ending at x = 1000 and
        // a width of 30, it starts at 990: the first centre is 975, `right` drops to 958 and the
        // second centre is 943.
        const auto add = [&](float width) {
            centres.push_back(ImVec2(right - width * 0.5f, mid_y));
            right -= width + 2.0f;
        };
        add(side);
        add(side);
        // This width follows the label, so the language in use shifts everything further left.
        add(language_button_size(app().config.lang == UiLanguage::Fr ? "FR" : "EN").x);
        for (int i = 0; i < 6; ++i) add(side);
        add(command_search_box_size(tr(app_texts::search_or_command)).x);
        return centres;
    }
    // The order indexes both the centres above and the ID table below, so all three must change
    // together.
    enum Item { Help, Theme, Language, Sidebar, LargeIcons, Icons, List, Hidden, Verify, Search };
    void click_tool(Item item) {
        // ImGui hashes the text before "##" too, so this button's ID changes with the language and
        // has to be built at click time.
        const std::string language = std::string(app().config.lang == UiLanguage::Fr ? "FR" : "EN") + "##toolbar_language";
        const char* const ids[] = {"##toolbar_help",  "##toolbar_theme", language.c_str(),   "##toolbar_sidebar", "##toolbar_large_icons",
                                   "##toolbar_icons", "##toolbar_list",  "##toolbar_hidden", "##toolbar_verify",  "##command_palette_button"};
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(click_item(in_window("toolbar", ids[item])));
    }
};

TEST_F(Toolbar, ItemsSitWhereTheGroupPlacesThemFromTheRightEdge) {
    App& a = start(base_config(), std::nullopt, 2);
    ImGuiWindow* toolbar = ImGui::FindWindowByName("toolbar");
    ASSERT_NE(toolbar, nullptr);
    const std::vector<ImVec2> centres = item_centres();
    const ImGuiID ids[] = {toolbar->GetID("##toolbar_help"),    toolbar->GetID("##toolbar_theme"),  toolbar->GetID("FR##toolbar_language"),
                           toolbar->GetID("##toolbar_sidebar"), toolbar->GetID("##toolbar_verify"), toolbar->GetID("##command_palette_button")};
    // The four items left out are still covered in part: a wrong width among them would move
    // Verify and Search off their centres.
    const int items[] = {Help, Theme, Language, Sidebar, Verify, Search};
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        ui_.mouse_move(centres[items[i]].x, centres[items[i]].y);
        frames(2);
        EXPECT_EQ(ImGui::GetHoveredID(), ids[i]) << "item " << items[i];
    }
    (void)a;
}

TEST_F(Toolbar, ThemeAndLanguageSwitchApplyAndSave) {
    App& a = start(base_config(), std::nullopt, 2);
    click_tool(Theme);
    EXPECT_EQ(a.config.theme, Theme::Zidov);
    EXPECT_EQ(stored().theme, Theme::Zidov);
    // Config and file are checked straight after the click, the visuals only once more frames have
    // run.
    frames();
    EXPECT_FALSE(visuals_dark());
    click_tool(Theme);
    EXPECT_EQ(stored().theme, Theme::Dark);

    ASSERT_EQ(a.config.lang, UiLanguage::Fr);
    click_tool(Language);
    EXPECT_EQ(a.config.lang, UiLanguage::En);
    EXPECT_TRUE(ui_is_english());
    EXPECT_TRUE(quennelops::ui_is_english());
    EXPECT_EQ(stored().lang, UiLanguage::En);
    // The button must be drawn with its new label before it can be found under the "EN" ID.
    frames();
    click_tool(Language);  // the button now reads "EN" and is as wide as that
    EXPECT_EQ(a.config.lang, UiLanguage::Fr);
    EXPECT_FALSE(ui_is_english());
    EXPECT_FALSE(quennelops::ui_is_english());
}

TEST_F(Toolbar, ViewModesHiddenFilesVerifyAndSidebar) {
    write_file(dir_ / "home/.hidden", "h");
    App& a = start(base_config(), std::nullopt, 2);
    click_tool(LargeIcons);
    EXPECT_EQ(stored().view_mode, ViewMode::LargeIcons);
    click_tool(Icons);
    EXPECT_EQ(stored().view_mode, ViewMode::Icons);
    click_tool(List);
    EXPECT_EQ(stored().view_mode, ViewMode::List);
    // The mode already lit is saved again all the same.
    fs::remove(config_file());
    // With the file deleted beforehand, its return proves that this click wrote it.
    click_tool(List);
    EXPECT_TRUE(fs::exists(config_file()));

    // An added tab shows that the hidden files switch reaches more than the tabs start() made.
    a.left_pane.tabs.push_back(new_tab(home_, false));
    test::finish_listings(a.left_pane);
    click_tool(Hidden);
    finish_listings();
    EXPECT_TRUE(stored().show_hidden);
    for (const Tab& tab : a.left_pane.tabs) {
        EXPECT_TRUE(std::any_of(tab.entries.begin(), tab.entries.end(), [](const FileEntry& e) { return e.name == ".hidden"; }));
    }
    click_tool(Verify);
    EXPECT_TRUE(stored().verify_after_copy);

    // The sidebar switch is not a setting.
    fs::remove(config_file());
    // Kept for comparison, so the check does not depend on the starting state.
    const bool sidebar = a.sidebar_visible;
    click_tool(Sidebar);
    EXPECT_NE(a.sidebar_visible, sidebar);
    EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(Toolbar, HelpReplacesTheOpenDialogAndTheSearchBoxStartsThePaletteOver) {
    App& a = start(base_config(), std::nullopt, 2);
    open_message_box(a, "Title", "Text");
    click_tool(Help);
    ASSERT_TRUE(a.modal);
    EXPECT_TRUE(a.modal->is<ModalDialog::Help>());
    a.modal.reset();

    click_tool(Search);
    ASSERT_TRUE(a.palette);
    frames(2);
    // Typing and moving down give the palette a state for the second click to clear.
    ui_.type_text("zo");
    frames(2);
    ui_.key_down(ImGuiKey_DownArrow);
    frames();
    ui_.key_up(ImGuiKey_DownArrow);
    frames();
    EXPECT_EQ(a.palette->query, "zo");
    // Clicking while the palette is open must not close it: it stays, with an empty query and the
    // first row highlighted.
    click_tool(Search);
    ASSERT_TRUE(a.palette);
    EXPECT_TRUE(a.palette->query.empty());
    EXPECT_EQ(a.palette->highlighted, 0u);
}

}  // namespace
}  // namespace quennel::test
