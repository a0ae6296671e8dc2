// The quick view (F3) in the App: what opens it, the content arriving in the background, the window
// and its texture, Escape as the only key while it is open; and the thumbnails of the LargeIcons
// cells and of the hover tooltip.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>

#include "app/app_fixture.h"
#include "app/bars.h"
#include "app/palette.h"
#include "app/quick_view_actions.h"
#include "app/scoped_language.h"
#include "pane/navigation.h"
#include "pane/selection.h"
#include "platform/process.h"
#include "view/fixtures.h"
#include "view/quick_view_window.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the quick view and the thumbnails inside a whole App, on a temporary folder with two texts,
// a subfolder and a 300x200 picture. A test makes the folder first and then starts the App on it,
// because the left pane takes its path from the configuration. The cursor is put on an entry by
// name, and the view is opened by key, by direct call or by palette command. Content and
// thumbnails arrive in the background, so frames must run until they are there before anything is
// checked.
class QuickViewApp : public AppFixture {
protected:
    fs::path make_folder() {
        const fs::path root = dir_ / "data";
        fs::create_directories(root / "docs");
        write_file(root / "notes.txt", "first line\nsecond line\n");
        write_file(root / "other.txt", "other");
        // A plain orange picture made by ImageMagick. The && reads the exit status only when the
        // command could be run at all. EXPECT is used because gtest's ASSERT macros need a
        // function that returns void, and this one returns the folder.
        Result<CommandOutput> made =
            quennel::run_command({"convert", "-size", "300x200", "xc:orange", (root / "photo.png").string()}, {}, no_cancel);
        EXPECT_TRUE(made.ok() && exit_code_of(made->wait_status) == 0);
        return root;
    }
    // The language is fixed to English because tests look items up by their visible labels. The
    // folder must already exist and be filled.
    App& start_on(const fs::path& folder, ViewMode mode = ViewMode::List) {
        AppConfig config = base_config();
        config.lang = UiLanguage::En;
        config.left_path = folder.string();
        config.view_mode = mode;
        return start(config);
    }
    Tab& left() { return active_tab(app().left_pane); }
    // Searches the entries listed so far. A name that is not among them leaves the cursor where it
    // was.
    void cursor_on(const std::string& name) {
        for (std::size_t i = 0; i < left().entries.size(); ++i) {
            if (left().entries[i].name == name) left().cursor = i;
        }
    }
    // Frames until the condition holds (the background work arrives between them).
    bool frames_until(const std::function<bool()>& condition) {
        // At most 1500 rounds of a 2 ms sleep and one frame, so at least 3 seconds before giving
        // up. The condition is tested before the sleep: if it already holds, no frame is drawn.
        for (int i = 0; i < 1500; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(2ms);
            frames(1);
        }
        // The loop ends on a frame whose effect has not been tested yet, so the condition is asked
        // once more.
        return condition();
    }
};

TEST_F(QuickViewApp, F3OpensTheFileUnderTheCursorAndEscapeAloneClosesIt) {
    ScopedLanguage english(true);
    const fs::path root = make_folder();
    start_on(root);
    app().active_side = Side::Left;
    cursor_on("notes.txt");
    press(ImGuiKey_F3);
    ASSERT_TRUE(app().quick_view);
    EXPECT_EQ(app().quick_view->path, (root / "notes.txt").string());
    ASSERT_TRUE(frames_until([&] { return app().quick_view->content.kind != QuickViewKind::Loading; }));
    EXPECT_EQ(app().quick_view->content.kind, QuickViewKind::Text);
    EXPECT_EQ(app().quick_view->content.text, "first line\nsecond line\n");
    // "first line\n" is 11 bytes and "second line\n" is 12, which makes 23.
    EXPECT_EQ(app().quick_view->size, 23u);
    // ImGui items exist only in frames that draw them, so the window has to be drawn before its
    // close button can be found.
    frames(2);
    EXPECT_TRUE(find_item(in_window("notes.txt##quick_view", "##dialog_close")));

    // While it is open no other shortcut acts: F5 queues nothing, Down keeps the cursor, F3 keeps it.
    const std::size_t cursor = left().cursor;
    press(ImGuiKey_F5);
    press(ImGuiKey_DownArrow);
    press(ImGuiKey_F3);
    EXPECT_TRUE(app().operations.operations.empty());
    EXPECT_EQ(left().cursor, cursor);
    EXPECT_EQ(app().quick_view->path, (root / "notes.txt").string());
    press(ImGuiKey_Escape);
    EXPECT_FALSE(app().quick_view);

    // The close button closes it too.
    press(ImGuiKey_F3);
    ASSERT_TRUE(app().quick_view);
    frames(2);
    ASSERT_TRUE(click_item(in_window("notes.txt##quick_view", "##dialog_close")));
    EXPECT_FALSE(app().quick_view);
}

// Each refusal leaves quick_view empty, so the cases follow one another with nothing to close. The
// selection is cleared before the cursor cases: with two files still selected, the refusal would
// say nothing about the folder under the cursor.
TEST_F(QuickViewApp, NothingForSeveralFilesNothingSelectedOrAFolder) {
    const fs::path root = make_folder();
    start_on(root);
    left().selection.insert((root / "notes.txt").string());
    left().selection.insert((root / "other.txt").string());
    open_quick_view(app());
    EXPECT_FALSE(app().quick_view);
    left().selection.clear();
    cursor_on("docs");
    open_quick_view(app());
    EXPECT_FALSE(app().quick_view);
    cursor_on("..");
    open_quick_view(app());
    EXPECT_FALSE(app().quick_view);
    // The palette's command does what F3 does.
    cursor_on("other.txt");
    carry_out_palette_action(app(), PaletteAction{PaletteAction::Command::QuickView});
    ASSERT_TRUE(app().quick_view);
    EXPECT_EQ(app().quick_view->name, "other.txt");
    // The legend names F3 first.
    ASSERT_FALSE(function_key_cells().empty());
    EXPECT_EQ(function_key_cells().front().key, "F3");
}

// Follows the pixels from the loaded content into a texture, and the texture to its end. The
// created and destroyed counts are compared with their values just before each step, so textures
// made earlier for other purposes do not matter.
TEST_F(QuickViewApp, APictureBecomesOneTextureThatGoesWithTheWindow) {
    const fs::path root = make_folder();
    start_on(root);
    cursor_on("photo.png");
    open_quick_view(app());
    ASSERT_TRUE(app().quick_view);
    ASSERT_TRUE(frames_until([&] { return app().quick_view->content.kind != QuickViewKind::Loading; }));
    ASSERT_EQ(app().quick_view->content.kind, QuickViewKind::Picture);
    frames(2);
    EXPECT_FALSE(app().quick_view->content.picture);  // its pixels went into the texture
    PictureTextures& pictures = *callbacks_->resources().pictures;
    // The texture is looked up by the key together with the serial of this opening, which can be
    // read only while quick_view is set.
    const std::optional<Texture> texture = pictures.find(quick_view_texture_key, app().quick_view->serial);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 300);
    const int created = textures_.created;
    frames(2);
    EXPECT_EQ(textures_.created, created);  // made once
    const int destroyed = textures_.destroyed;
    press(ImGuiKey_Escape);
    frames(1);
    EXPECT_EQ(textures_.destroyed, destroyed + 1);
    // quick_view is empty by now, so the serial cannot be read from it and is given directly.
    EXPECT_FALSE(pictures.find(quick_view_texture_key, 1));
}

TEST_F(QuickViewApp, EditHandsATextToTheEditorInPlaceOfTheQuickViewAndAPictureOffersNoEdit) {
    // ImGui hashes the whole label, the part before "##" included, so "Edit##quick_view_edit" is
    // found only while the interface is in English.
    ScopedLanguage english(true);
    const fs::path root = make_folder();
    start_on(root);
    app().active_side = Side::Left;
    cursor_on("photo.png");
    open_quick_view(app());
    ASSERT_TRUE(frames_until([&] { return app().quick_view->content.kind != QuickViewKind::Loading; }));
    frames(2);
    // The absence means something only because the frames above drew the window with the picture
    // loaded; in a window not yet drawn no button would be found either.
    EXPECT_FALSE(find_item(in_window("photo.png##quick_view", "Edit##quick_view_edit")));

    cursor_on("notes.txt");
    // The picture's view is still open here: opening another file takes its place without an
    // Escape between.
    open_quick_view(app());
    // Waits for Text itself. "No longer Loading" would also be true of the picture's content, if
    // that were still there.
    ASSERT_TRUE(frames_until([&] { return app().quick_view->content.kind == QuickViewKind::Text; }));
    frames(2);
    ASSERT_TRUE(click_item(in_window("notes.txt##quick_view", "Edit##quick_view_edit")));
    EXPECT_FALSE(app().quick_view);
    // The click closes the quick view at once, but the editor gets its text later: both a state
    // and the end of the opening are needed before the buffer is read.
    ASSERT_TRUE(frames_until([&] { return app().editor.state && !app().editor.opening; }));
    ASSERT_TRUE(app().editor.state->mode.is_editing());
    EXPECT_EQ(app().editor.state->file_name, "notes.txt");
    EXPECT_EQ(app().editor.state->buffer, "first line\nsecond line\n");
    frames(1);
    EXPECT_TRUE(ui_.find_window("notes.txt##quennel_editor"));
}

TEST_F(QuickViewApp, LargeIconCellsShowThumbnailsOnceTheyArrive) {
    const fs::path root = make_folder();
    start_on(root, ViewMode::LargeIcons);
    // Both halves are needed: Ready says the background work is over, and the found item says that
    // a frame has drawn the result in its cell.
    ASSERT_TRUE(frames_until([&] {
        return thumbnail_status(app().thumbnails, (root / "photo.png").string(), 112, listed_version(root / "photo.png")) ==
                   ThumbnailStatus::Ready &&
               find_item(in_window("icon_grid_left", "##thumbnail")).has_value();
    }));
    // Text files are never asked for; in Icons mode nothing is asked at all.
    EXPECT_FALSE(thumbnail_status(app().thumbnails, (root / "notes.txt").string(), 112));
    // The one entry is that of photo.png; neither the folder nor the two texts added any.
    EXPECT_EQ(app().thumbnails.entries.size(), 1u);
}

}  // namespace
}  // namespace quennel::test
