// End-to-end harness: a private Xvfb display, the real quennel binary in a private home, xdotool
// input, the in-program PNG screenshot (QUENNEL_SCREENSHOT, refreshed on SIGUSR1) and the table of
// the items of the screenshot's frame written with it (QUENNEL_ITEMS).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/item_lookup.h"
#include "support/temp_dir.h"

namespace quennel::test {

// An Xvfb server on a free display, stopped by its PID when the object goes.
class Xvfb {
public:
    explicit Xvfb(int width = 1600, int height = 1000);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return pid_ > 0 && !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Runs a command with the given extra environment and returns its standard output (trailing
// newline removed) and exit status.
struct CommandResult {
    int status = -1;
    std::string out;
};
CommandResult run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

// Polls the condition every 50 ms until it holds; false if it still does not after the timeout.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The program under test in a private home (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, TMPDIR).
class ProgramRun {
public:
    // prepare runs before the program starts, given the private home (to write settings there).
    ProgramRun(const Xvfb& display, std::vector<std::string> args = {}, std::map<std::string, std::string> env = {},
               const std::function<void(const std::filesystem::path& home)>& prepare = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    pid_t pid() const { return pid_; }
    const TempDir& home() const { return home_; }
    std::filesystem::path config_dir() const;  // where config.json lives
    std::filesystem::path screenshot_path() const { return shot_; }
    std::filesystem::path item_table_path() const { return items_; }

    // The waits for the program's own work (its window, a frame, the items of frames) are bounded
    // by that work, not by the clock: a loaded machine makes them longer, never a failure. A wait
    // for the window or a frame fails when the program ends, or once the timeout has passed and
    // the program has used no processor time for `stalled_after` (it waits on something that does
    // not come); a program that keeps working gets `busy_cap` times the timeout, and at least
    // `busy_floor`, at most (the test's own time limit is longer still).
    static constexpr std::chrono::milliseconds stalled_after = std::chrono::seconds(5);
    static constexpr int busy_cap = 20;
    static constexpr std::chrono::milliseconds busy_floor = std::chrono::minutes(5);

    // The X11 window titled title, waiting for it to appear, then given the keyboard focus unless
    // told not to (no input at all); 0 when it does not appear (see above).
    unsigned long wait_window(const std::string& title = "Quennel Zidov", std::chrono::milliseconds timeout = std::chrono::seconds(30),
                              bool focus = true);
    // Waits for a screenshot newer than the last one taken (the first is written by itself).
    bool wait_screenshot(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Asks for a new screenshot and waits for it.
    bool take_screenshot(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The frames the program drew for screenshots so far (two for each settle()).
    int frames_drawn() const { return frames_drawn_; }
    // Waits until the program has drawn two frames after every input sent so far (the screenshot
    // request reaches it behind the input events), so the input has been taken in.
    bool settle();

    // The window's inner size as xdotool reports it; none when it cannot be read.
    std::optional<std::pair<int, int>> window_size();
    // Resizes the window through the X server, as a window manager does (XResizeWindow).
    void resize_window(int width, int height);
    // What the X server shows of the window, read from the screen (the window must lie on it).
    struct Pixels {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> rgb;  // 0xRRGGBB, rows top-down
    };
    std::optional<Pixels> window_pixels();

    // The items of the frame after every input sent so far (settle(), then the item table written
    // with its screenshot), and the one a query names (see support/item_lookup.h).
    std::vector<RecordedItem> items();
    std::optional<RecordedItem> find_item(const ItemQuery& query);
    // Clicks the middle of the item's visible part; false, and a test failure, when it was not drawn.
    bool click_item(const ItemQuery& query, int button = 1);
    // Reads the items after each settle() until the condition holds of them. False once both the
    // timeout has passed and the program has drawn the frames it takes at one frame per
    // frame_budget_period (a loaded machine draws fewer in the time: the wait goes on), or when the
    // program no longer draws.
    static constexpr std::chrono::milliseconds frame_budget_period{50};
    bool wait_items(const std::function<bool(const std::vector<RecordedItem>&)>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Until the condition holds of what the program does outside its window (files it writes),
    // polled every 50 ms; gives up as the waits for its window do (see above).
    bool wait_done(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The item once a frame draws it; none when wait_items gives up.
    std::optional<RecordedItem> wait_item(const ItemQuery& query, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // xdotool against the program's window.
    void key(const std::string& keys);  // e.g. "ctrl+k", "Return"; a combination waits for the program between steps
    void type(const std::string& text);
    void click(int x, int y, int button = 1);  // window coordinates; the program sees the move first
    void move(int x, int y);
    std::string xdotool(const std::vector<std::string>& args);

    // Asks the window to close as a window manager would (WM_DELETE_WINDOW).
    void close_window();
    // Exit status once the process ended, none after the timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // What the program wrote to its standard error, and its exit status once it is known to have ended.
    std::string stderr_text() const;

private:
    const Xvfb& display_;
    TempDir home_;
    pid_t pid_ = -1;
    unsigned long window_ = 0;
    std::filesystem::path shot_;
    std::filesystem::path items_;
    int notify_fd_ = -1;
    std::optional<std::pair<unsigned long, long long>> last_shot_;  // inode and time of the last screenshot seen
    int frames_drawn_ = 0;

    // Calls poll every few milliseconds until it is true (true), or the wait ends as told above
    // (false).
    bool wait_working(const std::function<bool(std::chrono::milliseconds left)>& poll, std::chrono::milliseconds timeout);
    std::optional<int> exit_status_;
};

// The processor time a process has used so far (all its threads), in clock ticks; none once it is
// gone.
std::optional<long long> process_cpu_ticks(pid_t pid);

// Basic facts about a PNG file, for checking screenshots.
struct PngInfo {
    bool ok = false;
    int width = 0;
    int height = 0;
    int distinct_colours = 0;  // counted over a sample of pixels, capped at 1000
};
PngInfo inspect_png(const std::filesystem::path& path);

// The pixels of a PNG file as ProgramRun::Pixels (alpha dropped); none when it cannot be read.
std::optional<ProgramRun::Pixels> png_pixels(const std::filesystem::path& path);

// The share of pixels that differ between two pictures; 1 when their sizes differ.
double differing_share(const ProgramRun::Pixels& a, const ProgramRun::Pixels& b);

// Keeps a copy of a screenshot as test output under the build folder (tests/e2e-output).
std::filesystem::path keep_test_output(const std::filesystem::path& file, const std::string& name);

}  // namespace quennel::test
