// The Search window in the App: Alt+F7 and the palette open it on the active tab's folder, Search
// runs the worker and the logic pass takes its hits in, a double-click opens a content hit in the
// editor at its line and shows a name-only hit in the active panel, and the window's other requests.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/frame_logic.h"
#include "app/palette.h"
#include "app/search_requests.h"
#include "core/unicode_text.h"
#include "pane/selection.h"
#include "tools/search_state.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SearchWindow : public AppFixture {
protected:
    App& start_english() {
        AppConfig config = base_config();
        config.lang = UiLanguage::En;
        set_ui_language_flag(1);  // the fixture puts the earlier language back
        return start(config, std::nullopt, 2);
    }
    // Frames until the search has ended (its Done taken in).
    bool until_done(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (app().search && app().search->job) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frames();
            std::this_thread::sleep_for(2ms);
        }
        frames();
        return true;
    }
    bool click_field_and_type(const char* id, const std::string& text) {
        if (!click_item(in_window("Rechercher", id))) return false;
        ui_.type_text(text);
        frames();
        return true;
    }
    // A click on the window's empty lower corner: the field that has the keyboard (the first, as
    // the window opened) lets it go, so that a test may set the fields' texts.
    void leave_the_fields() {
        ImGuiWindow* window = ImGui::FindWindowByName("Rechercher");
        ASSERT_NE(window, nullptr);
        click(ImVec2(window->Pos.x + window->Size.x - 12.0f, window->Pos.y + window->Size.y - 12.0f));
        ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    }
    bool double_click(const ItemQuery& query) { return click_item(query) && click_item(query); }
};

// Opened by its shortcut, the window takes the keyboard: Enter right after Alt+F7 starts the search
// and never reaches the pane behind it (which would open the entry under its cursor).
TEST_F(SearchWindow, OpenedByItsShortcutItTakesTheKeyboardAndEnterStartsTheSearch) {
    write_file(fs::path(home_) / "docs/report.txt", "x");
    App& a = start_english();
    a.active_side = Side::Left;
    ASSERT_TRUE(select_entry_by_path(active_tab(a.left_pane), home_ + "/docs"));
    press(ImGuiMod_Alt | ImGuiKey_F7);
    ASSERT_TRUE(a.search);
    press(ImGuiKey_Enter);
    EXPECT_EQ(active_tab(a.left_pane).path, home_);
    // Started (on a fast machine it may already have looked at every file and ended).
    EXPECT_TRUE(a.search->running || a.search->job || a.search->files_looked_at > 0);
    ASSERT_TRUE(until_done());
    bool report = false;
    for (std::size_t i = 0; i < a.search->results.size(); ++i) {
        report = report || fs::path(std::string(a.search->results.at(i).path)).filename() == "report.txt";
    }
    EXPECT_TRUE(report);
}

TEST_F(SearchWindow, AltF7OpensItOnTheActiveFolderAndCtrlKWaits) {
    App& a = start_english();
    press(ImGuiMod_Alt | ImGuiKey_F7);
    ASSERT_TRUE(a.search);
    EXPECT_EQ(a.search->folder_text, home_);
    EXPECT_FALSE(a.modal);  // not the new-folder dialog
    frames();
    ImGuiWindow* window = ImGui::FindWindowByName("Rechercher");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoTitleBar);
    EXPECT_FLOAT_EQ(window->SizeFull.x, 580.0f);
    EXPECT_FLOAT_EQ(window->SizeFull.y, 480.0f);
    // Before the first search the action row holds the button alone.
    EXPECT_TRUE(find_item(in_window("Rechercher", "Search")));
    // Ctrl+K while the window is open is consumed and opens nothing.
    frames();
    press(ImGuiMod_Ctrl | ImGuiKey_K);
    EXPECT_FALSE(a.palette);
    // Reopening clears the fields; the palette's Search does the same.
    leave_the_fields();
    a.search->mask_text = "*.txt";
    a.search->use_regex = true;
    press(ImGuiMod_Alt | ImGuiKey_F7);
    EXPECT_TRUE(a.search->mask_text.empty());
    EXPECT_FALSE(a.search->use_regex);
    a.search->content_text = "x";
    carry_out_palette_action(a, PaletteAction{PaletteAction::Command::Search});
    EXPECT_TRUE(a.search->content_text.empty());
    // The close control drops the window and its state.
    frames();
    ASSERT_TRUE(click_item(in_window("Rechercher", "##dialog_close")));
    EXPECT_FALSE(a.search);
    frames();
    press(ImGuiMod_Ctrl | ImGuiKey_K);
    EXPECT_TRUE(a.palette);
}

TEST_F(SearchWindow, SearchShowsHitsAndADoubleClickOpensOne) {
    write_file(fs::path(home_) / "docs/report.txt", "one\nthe needle\n");
    write_file(fs::path(home_) / "docs/other.md", "needle\n");
    write_file(fs::path(home_) / "notes.txt", "nothing\n");
    App& a = start_english();
    press(ImGuiMod_Alt | ImGuiKey_F7);
    frames();
    ASSERT_TRUE(click_field_and_type("##search_mask", "  *.txt "));
    ASSERT_TRUE(click_item(in_window("Rechercher", "Search")));
    ASSERT_TRUE(a.search->running);
    // The logic pass asks for the next frame while the search runs.
    ui_.repaint_after_requests.clear();
    frames();
    if (a.search->running) {
        EXPECT_NE(std::find(ui_.repaint_after_requests.begin(), ui_.repaint_after_requests.end(), search_repaint_interval),
                  ui_.repaint_after_requests.end());
    }
    ASSERT_TRUE(until_done());
    EXPECT_EQ(a.search->results.size(), 2u);
    EXPECT_EQ(a.search->files_scanned, 2u);

    // Content: the hits come with their lines; a double-click opens the file in the editor at its
    // line, even while the active tab is an archive's (the hit is a local path).
    a.search->mask_text.clear();
    a.search->content_text = "needle";
    a.search->case_sensitive = true;
    ASSERT_TRUE(click_item(in_window("Rechercher", "Search")));
    ASSERT_TRUE(until_done());
    ASSERT_EQ(a.search->results.size(), 2u);
    std::optional<std::size_t> report;
    for (std::size_t i = 0; i < a.search->results.size(); ++i) {
        if (fs::path(std::string(a.search->results.at(i).path)).filename() == "report.txt") report = i;
    }
    ASSERT_TRUE(report);
    ASSERT_EQ(a.search->results.at(*report).line, std::optional<std::uint32_t>(2));
    const PathString report_path = PathString(a.search->results.at(*report).path);
    Tab archive_tab = new_tab(home_, false);
    enter_archive(
        archive_tab,
        ArchiveIndex{*LocalPath::from_text(home_ + "/pack.zip"), next_archive_virtual_root(), {ArchiveEntry{"x.txt", 5, std::nullopt, false}}},
        false);
    a.right_pane.tabs.push_back(std::move(archive_tab));
    a.right_pane.active = a.right_pane.tabs.size() - 1;
    a.active_side = Side::Right;
    ASSERT_TRUE(double_click("##search_results/$$" + std::to_string(*report) + "/hit"));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(a.editor.state && !a.editor.opening) && std::chrono::steady_clock::now() < deadline) {
        frames();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(a.editor.state && a.editor.state->mode.is_editing());
    EXPECT_TRUE(paths_equal(a.editor.state->path.str(), report_path));
    EXPECT_EQ(a.editor.state->edit.cursor, 4u);  // the start of "the needle"
    EXPECT_EQ(a.editor.state->buffer.substr(a.editor.state->edit.cursor, 10), "the needle");
    a.editor.state.reset();
    a.right_pane.tabs.pop_back();
    a.right_pane.active = 0;
    // A name-only hit shows the file in the active panel.
    a.search->content_text.clear();
    a.search->mask_text = "report.txt";
    ASSERT_TRUE(click_item(in_window("Rechercher", "Search")));
    ASSERT_TRUE(until_done());
    ASSERT_EQ(a.search->results.size(), 1u);
    ASSERT_FALSE(a.search->results.at(0).line);
    ASSERT_TRUE(double_click("##search_results/$$0/hit"));
    finish_listings();
    const Tab& right = active_tab(a.right_pane);
    EXPECT_TRUE(paths_equal(right.path, *path_parent(report_path)));
    EXPECT_EQ(selected_paths(right), std::vector<PathString>{report_path});
    // A single click does nothing.
    a.right_pane.tabs[a.right_pane.active].selection.clear();
    frames(20);
    ASSERT_TRUE(click_item("##search_results/$$0/hit"));
    EXPECT_TRUE(selected_paths(active_tab(a.right_pane)).empty());
}

TEST_F(SearchWindow, AFolderThatCannotBeSearchedKeepsEverythingAsItWas) {
    App& a = start_english();
    press(ImGuiMod_Alt | ImGuiKey_F7);
    frames();
    leave_the_fields();
    a.search->results.push(SearchHit{"/earlier", std::nullopt, std::nullopt});
    a.search->files_scanned = 5;
    for (const std::string& folder : {std::string("  /no/such/folder  "), (fs::path(home_) / "file.txt").string(), std::string("relative")}) {
        write_file(fs::path(home_) / "file.txt", "x");
        a.search->folder_text = folder;
        ASSERT_TRUE(click_item(in_window("Rechercher", "Search")));
        // A path is looked at by the search's task, not by the frame: the answer comes later.
        ASSERT_TRUE(until_done());
        ASSERT_TRUE(a.modal) << folder;
        const auto& box = std::get<ModalDialog::Message>(a.modal->value);
        EXPECT_EQ(box.title, "Search");
        EXPECT_EQ(box.text, "\"" + std::string(trim_unicode_space(folder)) + "\" is not an accessible folder.");
        EXPECT_EQ(a.search->results.size(), 1u);
        EXPECT_EQ(a.search->files_scanned, 5u);
        EXPECT_FALSE(a.search->running);
        EXPECT_FALSE(a.search->job);
        // The message box is above the Search window that raised it and has the focus, also once
        // the Search window was clicked.
        frames(2);
        const auto box_above_search = [] {
            int box_place = -1, search_place = -1;
            const ImVector<ImGuiWindow*>& windows = ImGui::GetCurrentContext()->Windows;
            for (int i = 0; i < windows.Size; ++i) {
                const std::string_view name = windows[i]->Name;
                if (name.find("##modal_dialog") != std::string_view::npos) box_place = i;
                if (name == "Rechercher") search_place = i;
            }
            return search_place >= 0 && box_place > search_place;
        };
        EXPECT_TRUE(box_above_search());
        const ImGuiWindow* focused = ImGui::GetCurrentContext()->NavWindow;
        ASSERT_NE(focused, nullptr);
        EXPECT_NE(std::string_view(focused->Name).find("##modal_dialog"), std::string_view::npos) << focused->Name;
        ASSERT_TRUE(click_item(in_window("Rechercher", "##search_mask")));
        frames(2);
        EXPECT_TRUE(box_above_search());
        a.modal.reset();
        frames();
    }
    // Surrounding spaces around a folder are trimmed.
    a.search->folder_text = "  " + home_ + "\t";
    ASSERT_TRUE(click_item(in_window("Rechercher", "Search")));
    ASSERT_TRUE(until_done());
    EXPECT_FALSE(a.modal);
    EXPECT_EQ(a.search->root, home_);
    for (std::size_t i = 0; i < a.search->results.size(); ++i) EXPECT_NE(a.search->results.at(i).path, "/earlier");
}

TEST_F(SearchWindow, CancelStopsAtOnceAndANewSearchDropsTheOldOnesLateHits) {
    for (int i = 0; i < 3000; ++i) write_file(fs::path(home_) / ("d" + std::to_string(i % 10)) / ("f" + std::to_string(i)), "x\n");
    App& a = start_english();
    press(ImGuiMod_Alt | ImGuiKey_F7);
    frames();
    a.search->content_text = "x";
    SearchWindowRequests start_request;
    start_request.start = true;
    carry_out_search_requests(a, std::move(start_request));
    ASSERT_TRUE(a.search->running);
    SearchWindowRequests cancel_request;
    cancel_request.cancel = true;
    carry_out_search_requests(a, std::move(cancel_request));
    EXPECT_FALSE(a.search->running);
    EXPECT_TRUE(a.search->job);  // until its Done comes
    frames();
    EXPECT_TRUE(find_item(in_window("Rechercher", "Search")));
    // Search again before the old Done: the old job is dropped; only the new one's hits come in.
    a.search->content_text = "no such text";
    SearchWindowRequests again;
    again.start = true;
    carry_out_search_requests(a, std::move(again));
    ASSERT_TRUE(until_done(20s));
    EXPECT_EQ(a.search->results.size(), 0u);
    EXPECT_EQ(a.search->files_scanned, 3000u);
    // Closing while a search runs tells it to stop.
    SearchWindowRequests third;
    third.start = true;
    carry_out_search_requests(a, std::move(third));
    SearchWindowRequests close;
    close.close = true;
    close.start = true;  // dropped with the close
    carry_out_search_requests(a, std::move(close));
    EXPECT_FALSE(a.search);
}

// Names and lines holding control characters show them as their pictures, as the panes do: each
// hit's path stays on its one line and its excerpt below it.
TEST_F(SearchWindow, ControlCharactersOfNamesAndLinesShowAsPictures) {
    struct Case {
        std::string name, line, shown_name, shown_excerpt;
    };
    const Case cases[] = {
        {"two\nlines.txt", "needle", "two\xE2\x90\x8Alines.txt", "needle"},
        {"tab\there.txt",
         "needle\x01"
         "end",
         "tab\xE2\x90\x89here.txt",
         "needle\xE2\x90\x81"
         "end"},
        {"bell\x07\r.txt", "a needle\x7f", "bell\xE2\x90\x87\xE2\x90\x8D.txt", "a needle\xE2\x90\xA1"},
    };
    for (const Case& c : cases) write_file(fs::path(home_) / c.name, c.line + "\n");
    App& a = start_english();
    press(ImGuiMod_Alt | ImGuiKey_F7);
    frames();
    a.search->content_text = "needle";
    ASSERT_TRUE(click_item(in_window("Rechercher", "Search")));
    ASSERT_TRUE(until_done());
    ASSERT_EQ(a.search->results.size(), std::size(cases));
    frames();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown_name);
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < a.search->results.size(); ++i) {
            if (fs::path(std::string(a.search->results.at(i).path)).filename() == c.name) index = i;
        }
        ASSERT_TRUE(index);
        const std::string block = "##search_results/$$" + std::to_string(*index) + "/";
        const std::optional<RecordedItem> path = find_item(block + "##hit_path");
        const std::optional<RecordedItem> excerpt = find_item(block + "##hit_excerpt");
        const std::optional<RecordedItem> hit = find_item(block + "hit");
        ASSERT_TRUE(path && excerpt && hit);
        EXPECT_EQ(path->label, (fs::path(home_) / c.shown_name).string());
        EXPECT_EQ(excerpt->label, c.shown_excerpt);
        // One line each, the excerpt under the path, both inside the hit's block.
        const float line = path->max.y - path->min.y;
        EXPECT_LT(line, (hit->max.y - hit->min.y) / 2.0f + 0.5f);
        EXPECT_GE(excerpt->min.y, path->max.y - 0.5f);
        EXPECT_LE(excerpt->max.y, hit->max.y + 0.5f);
    }
}

TEST_F(SearchWindow, AMillionHitsDrawOnlyTheRowsInView) {
    App& a = start_english();
    press(ImGuiMod_Alt | ImGuiKey_F7);
    for (std::uint32_t i = 0; i < 1'000'000; ++i) {
        if (i % 3 == 0) {
            a.search->results.push(SearchHit{"/data/file" + std::to_string(i / 30) + ".txt", std::nullopt, std::nullopt});
        } else {
            a.search->results.push(SearchHit{"/data/file" + std::to_string(i / 30) + ".txt", i, "excerpt " + std::to_string(i)});
        }
    }
    a.search->files_scanned = 34'000;
    frames(2);
    const auto started = std::chrono::steady_clock::now();
    frames();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    std::size_t blocks = 0;
    for (const RecordedItem& item : ui_.items())
        blocks += item.label == "hit" || item.window.find("search_results") != std::string::npos ? 1 : 0;
    EXPECT_GT(blocks, 3u);
    EXPECT_LT(blocks, 200u);
    // Scrolled to the end, the last hit is drawn.
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (std::string_view(w->Name).find("##search_results") != std::string_view::npos) list = w;
    }
    ASSERT_NE(list, nullptr);
    ImGui::SetScrollY(list, list->ScrollMax.y);
    frames(2);
    EXPECT_TRUE(find_item("##search_results/$$999999/hit"));
}

}  // namespace
}  // namespace quennel::test
