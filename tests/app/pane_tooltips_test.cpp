// The panes' tooltips in headless frames: the hover preview's size settling in the frame after its
// picture arrives.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <thread>

#include "app/app_fixture.h"
#include "support/listing_wait.h"
#include "view/fixtures.h"
#include "view/thumbnail_ui.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

class PaneTooltips : public AppFixture {
protected:
    fs::path make_folder() {
        const fs::path root = dir_ / "data";
        fs::create_directories(root);
        for (int i = 0; i < 60; ++i) {
            char file[32];
            std::snprintf(file, sizeof file, "f%02d.txt", i);
            write_file(root / file, "text of the file");
        }
        return root;
    }

    App& start_on(const fs::path& folder) {
        AppConfig config = base_config();
        config.left_path = folder.string();
        config.right_path = folder.string();
        config.view_mode = ViewMode::List;
        config.lang = UiLanguage::En;
        set_ui_language_flag(1);
        return start(config, std::nullopt, 2);
    }

    static bool tooltip_shown() {
        ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        return tooltip != nullptr && tooltip->Active;
    }
};

// The pointer rests on a row and its tooltip shows; a message box opens over that point: the row's
// tooltip goes.
TEST_F(PaneTooltips, NoneIsDrawnWhileADialogIsUnderThePointer) {
    App& a = start_on(make_folder());
    open_message_box(a, "Action not allowed", "Reason");
    frames(3);
    const ImGuiWindow* box = dialog_window("Action not allowed");
    ASSERT_NE(box, nullptr);
    const ImRect covered = box->Rect();
    // A point of a row under the box.
    std::optional<ImVec2> rest;
    for (int i = 1; i < 60 && !rest; ++i) {
        const std::optional<RecordedItem> row = find_item(in_window("pane_left", "$$" + std::to_string(i) + "/##row"));
        if (!row) continue;
        ImRect both(row->min, row->max);
        both.ClipWithFull(ImRect(row->clip_min, row->clip_max));
        both.ClipWithFull(covered);
        if (both.GetWidth() > 4.0f && both.GetHeight() > 4.0f) rest = both.GetCenter();
    }
    ASSERT_TRUE(rest) << "no row lies under the message box";
    a.modal.reset();
    frames(3);
    ui_.mouse_move(rest->x, rest->y);
    bool shown = false;
    for (int i = 0; i < 150 && !shown; ++i) {
        frames(1);
        shown = tooltip_shown();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(shown) << "the row's tooltip with no dialog";

    // A box never shown before: its first frame measures it, hidden; from the next one on, it shows
    // and no tooltip does.
    open_message_box(a, "Cannot start", "Reason");
    frames(1);
    for (int i = 1; i < 20; ++i) {
        frames(1);
        EXPECT_FALSE(tooltip_shown()) << "frame " << i << " after the box opened";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// While a dialog is up, the pointer resting on an item of the main window away from the dialog
// (a row, a toolbar button) brings no tooltip, which would lie over the dialog's buttons; once the
// dialog is gone, the same rest brings it.
TEST_F(PaneTooltips, TheMainWindowDrawsNoneWhileADialogIsUp) {
    App& a = start_on(make_folder());
    open_message_box(a, "Action not allowed", "Reason");
    frames(3);
    const ImGuiWindow* box = dialog_window("Action not allowed");
    ASSERT_NE(box, nullptr);
    const ImRect covered = box->Rect();
    std::optional<RecordedItem> row;
    for (int i = 1; i < 60 && !row; ++i) {
        row = find_item(in_window("pane_left", "$$" + std::to_string(i) + "/##row"));
        if (row && ImRect(row->min, row->max).Overlaps(covered)) row.reset();
    }
    ASSERT_TRUE(row) << "no row lies beside the message box";
    const std::optional<RecordedItem> help = find_item(in_window("toolbar", "##toolbar_help"));
    ASSERT_TRUE(help);
    const auto rest_shows_tooltip = [&](const RecordedItem& item) {
        ui_.mouse_move(item.centre().x, item.centre().y);
        bool shown = false;
        for (int i = 0; i < 150 && !shown; ++i) {
            frames(1);
            shown = tooltip_shown();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ui_.mouse_move(1.0f, 1.0f);
        frames(3);
        return shown;
    };
    for (const RecordedItem& item : {*row, *help}) {
        SCOPED_TRACE(item.label);
        ASSERT_TRUE(a.modal);
        EXPECT_FALSE(rest_shows_tooltip(item)) << "a tooltip over the dialog";
    }
    a.modal.reset();
    frames(3);
    for (const RecordedItem& item : {*row, *help}) {
        SCOPED_TRACE(item.label);
        EXPECT_TRUE(rest_shows_tooltip(item)) << "no tooltip without the dialog";
    }
}

TEST_F(PaneTooltips, HoverPictureAsksForTheFrameThatFitsIt) {
    const fs::path root = dir_ / "pictures";
    fs::create_directories(root);
    make_picture(dir_, "pictures/photo.png", {"-size", "400x300", "xc:red"});
    start_on(root);
    const std::optional<RecordedItem> photo = find_item(in_window("pane_left", "$$1/##row"));
    ASSERT_TRUE(photo);
    ui_.mouse_move(photo->centre().x, photo->centre().y);
    PictureTextures& pictures = *callbacks_->resources().pictures;
    const std::string key = thumbnail_texture_key((root / "photo.png").string(), hover_thumbnail_size, listed_version(root / "photo.png"));
    // Frames until the one that draws the picture for the first time.
    bool drawn = false;
    std::size_t asked_before = 0;
    int repaints_before = 0;
    for (int i = 0; i < 2000 && !drawn; ++i) {
        asked_before = ui_.cross_thread_repaints().size();
        repaints_before = ui_.repaint_requests;
        frames(1);
        drawn = pictures.find(key).has_value();
        if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(drawn);
    ASSERT_TRUE(tooltip_shown());
    // That frame asked for the next one at once: the tooltip is measured in it.
    const std::vector<std::chrono::milliseconds> asked = ui_.cross_thread_repaints();
    bool asked_now = ui_.repaint_requests > repaints_before;
    for (std::size_t i = asked_before; i < asked.size(); ++i) asked_now = asked_now || asked[i] <= std::chrono::milliseconds(16);
    EXPECT_TRUE(asked_now);
    frames(1);
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    // The picture (300 x 225) and the name, separator and size lines all fit.
    EXPECT_GE(tooltip->Size.y, 225.0f + 2.0f * ImGui::GetTextLineHeight());
    EXPECT_GE(tooltip->Size.y, tooltip->ContentSize.y);
}

}  // namespace
}  // namespace quennel::test
