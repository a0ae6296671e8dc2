// Dragging entries out of the real program's pane: to a small XDND drop target beside its window,
// and back onto a folder row of the same pane. A press, moves and a release through xdotool; each
// step waits for what the drop target saw, or for the program to log the drag's end: until then the
// pointer belongs to the drag's own X connection, whatever the window draws meanwhile.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/path_text.h"
#include "settings/config_file.h"
#include "support/e2e.h"
#include "support/xdnd_target.h"

#include <X11/Xlib.h>

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const bool x_threads = XInitThreads() != 0;

// The names as they are listed: "..", the folder "inbox", then the files in natural order.
const std::string spaced_name = "a b#c%d.txt";
const std::string raw_name = std::string("caf\xFF.txt");
constexpr int inbox_row = 1;
constexpr int spaced_row = 2;
constexpr int raw_row = 3;
constexpr int notes_row = 4;

// Where the drop target stands, right of the program's window.
constexpr XdndTargetOptions beside_the_window{.x = 1460, .y = 100, .width = 120, .height = 300};
constexpr int target_x = 1500;
constexpr int target_y = 200;

class DragOutE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_threads);
        ASSERT_TRUE(x_.ok());
        folder_ = data_ / "drag";
        fs::create_directories(folder_ / "inbox");
        write_file(folder_ / spaced_name, "spaced\n");
        write_file(folder_ / raw_name, "raw\n");
        write_file(folder_ / "notes.txt", "notes\n");
        fs::create_directories(runtime_);
        ASSERT_EQ(chmod(runtime_.c_str(), 0700), 0);
        AppConfig config = default_config();
        config.lang = UiLanguage::En;
        config.view_mode = ViewMode::List;
        config.hide_about_on_startup = true;
        config.left_path = folder_.string();
        config.right_path = data_.str();
        const std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", runtime_.string()}};
        run_ = std::make_unique<ProgramRun>(x_, std::vector<std::string>{}, env, [config](const fs::path& home) {
            write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(config));
        });
        ASSERT_NE(run_->wait_window(), 0u) << run_->stderr_text();
        ASSERT_TRUE(run_->wait_screenshot()) << run_->stderr_text();
        target_ = std::make_unique<XdndTarget>(x_.display(), beside_the_window);
        ASSERT_TRUE(target_->wait_ready());
        // Where the left pane's rows are: read before any drag, which holds the program's UI thread.
        const std::vector<RecordedItem> items = run_->items();
        for (int row = 0; row <= notes_row; ++row) {
            const std::optional<RecordedItem> item = find_recorded_item(items, in_window("pane_left", "$$" + std::to_string(row) + "/##row"));
            ASSERT_TRUE(item) << "row " << row;
            rows_.push_back(item->centre());
        }
    }
    int row_x(int row) const { return static_cast<int>(rows_[static_cast<std::size_t>(row)].x); }
    int row_y(int row) const { return static_cast<int>(rows_[static_cast<std::size_t>(row)].y); }

    void TearDown() override {
        if (!run_) return;
        run_->xdotool({"mouseup", "1"});
        run_->close_window();
        EXPECT_EQ(run_->wait_exit(20s), 0) << run_->stderr_text();
    }

    // Presses on a row and lets the program see the press.
    void press_on_row(int row) {
        run_->move(row_x(row), row_y(row));
        ASSERT_TRUE(run_->settle());
        run_->xdotool({"mousedown", "1"});
        ASSERT_TRUE(run_->settle());
    }

    // Moves onto the drop target; the drag is under way once the target hears of it.
    void drag_onto_target() {
        const int positions = target_->record().positions;
        run_->xdotool({"mousemove", std::to_string(target_x), std::to_string(target_y)});
        ASSERT_TRUE(target_->wait_for([&](const XdndRecord& r) { return r.positions > positions; }));
    }

    // Back from the target onto a row of our window, the drag still running.
    void drag_back_onto_row(int row) {
        const int leaves = target_->record().leaves;
        run_->move(row_x(row), row_y(row));
        ASSERT_TRUE(target_->wait_for([&](const XdndRecord& r) { return r.leaves > leaves; }));
    }

    std::vector<std::string> log_lines() const {
        const fs::path log = runtime_ / "quennel" / "quennel_dnd_debug.log";
        std::vector<std::string> lines;
        if (!fs::exists(log)) return lines;
        const std::string text = read_file(log);
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
            lines.push_back(text.substr(start, nl - start));
        }
        return lines;
    }

    // Waits until the program has taken the end of its drag number `count`: it logs each one once the
    // drag's own connection has let the pointer go. Input sent before that still reaches the drag,
    // not the window, however many frames the window draws meanwhile.
    bool wait_drag_taken(std::size_t count) {
        return run_->wait_done([&] { return log_lines().size() >= count; });
    }

    // Waits until the path exists (or is gone).
    bool wait_exists(const fs::path& path, bool exists) {
        return run_->wait_done([&] { return fs::exists(fs::symlink_status(path)) == exists; });
    }

    Xvfb x_;
    TempDir data_;
    fs::path folder_;
    fs::path runtime_ = data_ / "runtime";
    std::unique_ptr<ProgramRun> run_;
    std::unique_ptr<XdndTarget> target_;
    std::vector<ImVec2> rows_;  // the middle of each row of the left pane, by row
};

TEST_F(DragOutE2E, TheSelectionReachesAnotherApplicationAsFileUris) {
    // Two files selected: a click, then a Ctrl+click.
    run_->click(row_x(spaced_row), row_y(spaced_row));
    ASSERT_TRUE(run_->settle());
    run_->xdotool({"keydown", "ctrl"});
    run_->click(row_x(raw_row), row_y(raw_row));
    run_->xdotool({"keyup", "ctrl"});
    ASSERT_TRUE(run_->settle());

    press_on_row(raw_row);
    drag_onto_target();
    run_->xdotool({"mouseup", "1"});
    ASSERT_TRUE(target_->wait_for([](const XdndRecord& r) { return r.finished_sent; }));

    const XdndRecord r = target_->record();
    EXPECT_EQ(r.drops, 1);
    EXPECT_EQ(r.enter_types, std::vector<std::string>{"text/uri-list"});
    for (const std::string& action : r.actions) EXPECT_EQ(action, "XdndActionCopy");
    EXPECT_EQ(r.data, uri_list({(folder_ / spaced_name).string(), (folder_ / raw_name).string()}));
    EXPECT_NE(r.data.find("a%20b%23c%25d.txt\r\n"), std::string::npos) << r.data;
    EXPECT_NE(r.data.find("caf%FF.txt\r\n"), std::string::npos) << r.data;

    // The program draws again, the selection kept; nothing moved; one log line without destination.
    ASSERT_TRUE(wait_drag_taken(1));
    ASSERT_TRUE(run_->settle());
    ASSERT_TRUE(run_->take_screenshot());
    keep_test_output(run_->screenshot_path(), "drag-out-to-application.png");
    EXPECT_TRUE(fs::exists(folder_ / spaced_name));
    EXPECT_TRUE(fs::exists(folder_ / raw_name));
    EXPECT_TRUE(fs::is_empty(folder_ / "inbox"));
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("cursor_phys=(1500, 200)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("(\"" + (folder_ / "inbox").string() + "\", [["), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("dest_dir=None"), std::string::npos) << lines[0];
}

TEST_F(DragOutE2E, OnlyAReleaseOnAFolderRowOfThePaneMovesTheFiles) {
    // Escape over the folder row: canceled, nothing moves.
    press_on_row(spaced_row);
    drag_onto_target();
    drag_back_onto_row(inbox_row);
    run_->key("Escape");
    ASSERT_TRUE(run_->settle());
    run_->xdotool({"mouseup", "1"});
    ASSERT_TRUE(wait_drag_taken(1));
    ASSERT_TRUE(run_->settle());
    EXPECT_TRUE(fs::exists(folder_ / spaced_name));

    // Released over a file row: nothing moves.
    press_on_row(spaced_row);
    drag_onto_target();
    drag_back_onto_row(raw_row);
    run_->xdotool({"mouseup", "1"});
    ASSERT_TRUE(wait_drag_taken(2));
    ASSERT_TRUE(run_->settle());
    EXPECT_TRUE(fs::exists(folder_ / spaced_name));
    EXPECT_TRUE(fs::exists(folder_ / raw_name));

    // Released over the folder row: the dragged file moves into that folder.
    press_on_row(notes_row);
    drag_onto_target();
    drag_back_onto_row(inbox_row);
    run_->xdotool({"mouseup", "1"});
    ASSERT_TRUE(wait_exists(folder_ / "inbox" / "notes.txt", true)) << run_->stderr_text();
    EXPECT_TRUE(wait_exists(folder_ / "notes.txt", false));
    ASSERT_TRUE(run_->settle());
    ASSERT_TRUE(run_->take_screenshot());
    keep_test_output(run_->screenshot_path(), "drag-out-moved-into-folder.png");

    EXPECT_TRUE(fs::exists(folder_ / spaced_name));
    EXPECT_EQ(target_->record().drops, 0);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("dest_dir=None"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("dest_dir=None"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("dest_dir=Some(\"" + (folder_ / "inbox").string() + "\")"), std::string::npos) << lines[2];
}

}  // namespace
}  // namespace quennel::test
