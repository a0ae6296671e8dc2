// Where the keys go, with real key events: the window a key opens takes what is typed next, and no
// key acts on the panes while a question waits or a tool window has the keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/modal_dialog.h"
#include "app/scoped_language.h"
#include "pane/selection.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

class KeyboardFocus : public AppFixture {
protected:
    // work/ holds a folder and two files; other/ a file of the same name as one of them.
    App& start_in_work() {
        fs::create_directories(work_ / "sub");
        write_file(work_ / "notes.txt", "n");
        write_file(work_ / "memo.txt", "m");
        write_file(other_ / "notes.txt", "other");
        AppConfig config = base_config();
        config.left_path = work_.string();
        config.right_path = other_.string();
        App& a = start(config, std::nullopt, 2);
        a.active_side = Side::Left;
        return a;
    }
    Tab& left() { return active_tab(app().left_pane); }
    // The cursor on the folder, where Enter in the pane would open it.
    void cursor_on_folder() { ASSERT_TRUE(select_entry_by_path(left(), (work_ / "sub").string())); }

    ScopedLanguage english_{true};
    fs::path work_ = fs::path(dir_.str()) / "work";
    fs::path other_ = fs::path(dir_.str()) / "other";
};

TEST_F(KeyboardFocus, TheWindowAKeyOpensTakesWhatIsTypedNext) {
    App& a = start_in_work();
    // Ctrl+M: the batch rename's first field.
    left().selection.insert((work_ / "notes.txt").string());
    left().selection.insert((work_ / "memo.txt").string());
    press(ImGuiMod_Ctrl | ImGuiKey_M);
    ui_.type_text("abc");
    frames(2);
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::BatchRename>());
    EXPECT_EQ(std::get<ModalDialog::BatchRename>(a.modal->value).state.find, "abc");
    EXPECT_TRUE(left().filter_text.empty());
    a.modal.reset();
    frames(2);

    // Alt+F7: the name mask, the folder left as it was.
    press(ImGuiMod_Alt | ImGuiKey_F7);
    ui_.type_text("file_0001");
    frames(2);
    ASSERT_TRUE(a.search);
    EXPECT_EQ(a.search->mask_text, "file_0001");
    EXPECT_EQ(a.search->folder_text, work_.string());
}

TEST_F(KeyboardFocus, EnterWhileTheConflictQuestionWaitsLeavesThePane) {
    App& a = start_in_work();
    ASSERT_TRUE(select_entry_by_path(left(), (work_ / "notes.txt").string()));
    press(ImGuiKey_F5);
    ASSERT_EQ(a.operations.operations.size(), 1u);
    const Operation& op = a.operations.operations.front();
    ASSERT_TRUE(frames_until([&] { return op.pending_conflict.has_value(); }));
    cursor_on_folder();
    press(ImGuiKey_Enter);
    ui_.type_text("x");
    frames(2);
    EXPECT_EQ(left().path, work_.string());
    EXPECT_TRUE(left().filter_text.empty());
    EXPECT_TRUE(op.pending_conflict);
}

TEST_F(KeyboardFocus, AltF7ThenEnterSearchesWhenTheWindowIsAlreadyOpen) {
    App& a = start_in_work();
    press(ImGuiMod_Alt | ImGuiKey_F7);
    ASSERT_TRUE(a.search);
    // Back to the pane: a click in it, the cursor on the folder.
    const std::optional<RecordedItem> pane = ui_.find_window("pane_left");
    ASSERT_TRUE(pane);
    click(ImVec2(pane->min.x + 40.0f, pane->max.y - 20.0f));
    cursor_on_folder();
    press(ImGuiMod_Alt | ImGuiKey_F7);
    press(ImGuiKey_Enter);
    frames(2);
    EXPECT_EQ(left().path, work_.string()) << "Enter went to the pane";
    ASSERT_TRUE(a.search);
    EXPECT_TRUE(a.search->running || a.search->job || a.search->files_looked_at > 0) << "no search started";
    // While the window keeps the keyboard, the panes' keys do nothing.
    press(ImGuiKey_DownArrow);
    press(ImGuiKey_F7);
    EXPECT_FALSE(a.modal);
}

}  // namespace
}  // namespace quennel::test
