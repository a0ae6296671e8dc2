/*
 * Starts an X server and the program under test as child processes, then drives and observes the
 * program through signals, synthetic input and files in its private home. Input goes out through
 * xdotool or Xlib, and settle() then has fresh screenshots drawn, so that the item table read next
 * reflects that input. Waits for the window, for a screenshot and for outside work share one loop,
 * which weighs the clock against the processor time the program uses. The window id, the stamp of
 * the last screenshot, the frame count and the exit status are kept between calls, so wait_window
 * has to succeed before anything that needs the window. Picture helpers at the end turn PNG files
 * and screen contents into comparable pixels.
 */
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

extern char** environ;

namespace quennel::test {

namespace {

using namespace std::chrono_literals;

// The result points into the strings of args, so args must outlive it and stay unchanged until
// exec. The closing null pointer is how exec finds the end of the list.
std::vector<char*> c_argv(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (std::string& a : args) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

// Called in the child between fork and exec, so the test process keeps its own environment. The
// last argument of 1 lets a value replace an inherited one.
void apply_env(const std::map<std::string, std::string>& env) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
}

// A screenshot is a new file renamed over the last one: its inode differs from the one it
// replaced whatever the clock's granularity, and its time tells it from an older file.
std::optional<std::pair<unsigned long, long long>> stamp_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns become 2000000005.
    return std::pair<unsigned long, long long>(static_cast<unsigned long>(st.st_ino),
                                               static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec);
}

}  // namespace

// The server picks a free display itself and writes its number to the pipe handed over with
// -displayfd. When anything fails, display_ stays empty and ok() is false.
Xvfb::Xvfb(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    // From here to exec the code runs in the child. The pipe's write end has to stay open across
    // exec, since the server is given its descriptor number as an argument.
    if (pid_ == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                         "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
                                         "-nolisten", "tcp",        "-noreset"};
        auto argv = c_argv(args);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // With the parent's copy of the write end closed, a server that dies early shows up as end of
    // file in the loop below, rather than as a wait for the full 20 seconds.
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Waiting in slices of 200 ms brings the loop back to its deadline check even when the
        // server writes nothing.
        if (poll(&p, 1, 200) > 0) {
            char c;
            const ssize_t n = read(fds[0], &c, 1);
            if (n <= 0) break;
            // The newline marks the number as complete: the bytes '9', '9', newline give the
            // display ":99".
            if (c == '\n') break;
            number.push_back(c);
        }
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

// The server gets about 5 seconds (50 rounds of 100 ms) to end after SIGTERM, then is killed. Both
// ways go through waitpid, so no zombie is left behind.
Xvfb::~Xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(100ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last check after the deadline catches a condition that came true during the final sleep.
    // It also means that a timeout of zero still tests the condition once.
    return condition();
}

// Blocks until the command closes its output and ends; there is no timeout. Its standard error is
// discarded. The status is 127 when the command cannot be executed, and -1 when a signal ended it
// or no pipe could be made.
CommandResult run_command(const std::vector<std::string>& argv_in, const std::map<std::string, std::string>& env) {
    CommandResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    // c_argv needs strings it can take mutable pointers into, so the constant input is copied
    // first.
    std::vector<std::string> args = argv_in;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 2);
        apply_env(env);
        auto argv = c_argv(args);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The read loop ends only when every write end is closed, so a copy left open here would make
    // it wait forever.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Reaped only after the output has been read to its end: a command that writes more than the
    // pipe holds would block, and waiting for it first would never finish.
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!result.out.empty() && (result.out.back() == '\n' || result.out.back() == '\r')) result.out.pop_back();
    return result;
}

// The order matters: the folders exist before prepare writes into them, and prepare and the file
// watch are both done before the fork, so the program finds its settings and its first screenshot
// cannot slip past the watch.
ProgramRun::ProgramRun(const Xvfb& display, std::vector<std::string> args, std::map<std::string, std::string> env,
                       const std::function<void(const std::filesystem::path& home)>& prepare)
    : display_(display) {
    const auto home = home_.path();
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(home / ".local/share");
    std::filesystem::create_directories(home / "tmp");
    if (prepare) prepare(home);
    shot_ = home / "screenshot.png";
    items_ = home / "items.jsonl";
    // Screenshots are noticed as they are renamed into place.
    notify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The folder is watched rather than the screenshot itself, because each rename puts a new
    // inode in place and a watch on the old file would not follow it.
    if (notify_fd_ >= 0) inotify_add_watch(notify_fd_, home.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    std::map<std::string, std::string> full = {
        {"DISPLAY", display.display()},
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"TMPDIR", (home / "tmp").string()},
        {"QUENNEL_SCREENSHOT", shot_.string()},
        {"QUENNEL_ITEMS", items_.string()},
        {"LIBGL_ALWAYS_SOFTWARE", "1"},
    };
    // The caller's values are applied last, so a test can override any default above, even HOME or
    // DISPLAY.
    for (auto& [k, v] : env) full[k] = v;
    std::vector<std::string> argv = {QUENNEL_BINARY};
    for (auto& a : args) argv.push_back(a);
    pid_ = fork();
    if (pid_ == 0) {
        // Both output streams go to files in the home, where stderr_text() can read them while the
        // program runs and after it has ended.
        const int out = open((home / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open((home / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Status 126 tells a failed change of folder from 127, a program that could not be
        // executed.
        if (chdir(home.c_str()) != 0) _exit(126);
        apply_env(full);
        auto cargv = c_argv(argv);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
}

ProgramRun::~ProgramRun() {
    // Once wait_exit has reaped the process, its PID may belong to another one, so a known exit
    // status rules out the kill.
    if (pid_ > 0 && !exit_status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (notify_fd_ >= 0) close(notify_fd_);
}

std::filesystem::path ProgramRun::config_dir() const { return home_.path() / ".config/Quennel/Quennel/config"; }

// Only the output comes back, so a failed xdotool call looks like one that printed nothing.
std::string ProgramRun::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, {{"DISPLAY", display_.display()}}).out;
}

std::optional<long long> process_cpu_ticks(pid_t pid) {
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold spaces: the fields are counted after its closing parenthesis
    // (state is the third field, utime and stime the 14th and 15th).
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    long long utime = 0, stime = 0;
    char state = 0;
    // After the state, ten fields (the 4th to the 13th) are skipped to reach utime and stime. All
    // three conversions must succeed, or the text counts as unreadable.
    if (std::sscanf(text.c_str() + close + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %lld %lld", &state, &utime, &stime) != 3) {
        return std::nullopt;
    }
    // A process that has ended but is not yet reaped still has a stat file, so its state has to be
    // checked to report it as gone.
    if (state == 'Z' || state == 'X') return std::nullopt;
    return utime + stime;
}

// The loop has no sleep of its own: poll is expected to use up the slice it is given, or the loop
// would spin. Poll runs before the exit check, so a result left by a program that has just ended
// still counts.
bool ProgramRun::wait_working(const std::function<bool(std::chrono::milliseconds left)>& poll, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::optional<long long> ticks = process_cpu_ticks(pid_);
    auto worked_at = start;  // when the program's processor time last grew
    // A timeout of 30 s gives a limit of 600 s (20 times as long). A timeout of 10 s would give
    // 200 s, so the floor of 300 s applies.
    const auto busy_limit = std::max<std::chrono::milliseconds>(timeout * busy_cap, busy_floor);
    for (;;) {
        if (poll(100ms)) return true;
        if (wait_exit(0ms) || pid_ <= 0) return false;
        const auto now = Clock::now();
        if (const std::optional<long long> t = process_cpu_ticks(pid_); t != ticks) {
            ticks = t;
            worked_at = now;
        }
        // The timeout alone does not end the wait. With a timeout of 30 s and the last processor
        // use seen at 28 s, it goes on until 33 s, and any further work moves that on, up to
        // busy_limit.
        if (now - start >= timeout && (now - worked_at >= stalled_after || now - start >= busy_limit)) return false;
    }
}

// xdotool takes the name as a regular expression, so the anchors demand the whole title and
// special characters in it keep their pattern meaning. If several windows match, the first one
// listed is taken. On failure 0 is returned, while window_ keeps its earlier value.
unsigned long ProgramRun::wait_window(const std::string& title, std::chrono::milliseconds timeout, bool focus) {
    const bool found = wait_working(
        [&](std::chrono::milliseconds left) {
            const std::string out = xdotool({"search", "--name", "^" + title + "$"});
            if (out.empty()) {
                std::this_thread::sleep_for(left);
                return false;
            }
            window_ = std::strtoul(out.substr(0, out.find('\n')).c_str(), nullptr, 10);
            return true;
        },
        timeout);
    if (!found) return 0;
    if (focus) xdotool({"windowfocus", "--sync", std::to_string(window_)});
    return window_;
}

bool ProgramRun::wait_screenshot(std::chrono::milliseconds timeout) {
    return wait_working(
        [&](std::chrono::milliseconds left) {
            // The stamp is compared before any waiting, so a screenshot renamed into place before
            // this call is found at once.
            if (const auto stamp = stamp_of(shot_); stamp && stamp != last_shot_) {
                last_shot_ = stamp;
                ++frames_drawn_;
                return true;
            }
            // The next file event in the home folder (checked again now and then without one).
            pollfd p{notify_fd_, POLLIN, 0};
            if (notify_fd_ < 0 || ::poll(&p, 1, static_cast<int>(left.count())) > 0) {
                char events[4096];
                // The events serve only to wake the loop; the stamp decides whether a screenshot
                // is new. They are read until none is left, because unread ones would make the
                // next poll return at once.
                while (notify_fd_ >= 0 && read(notify_fd_, events, sizeof events) > 0) {
                }
            }
            if (notify_fd_ < 0) std::this_thread::sleep_for(10ms);
            return false;
        },
        timeout);
}

bool ProgramRun::take_screenshot(std::chrono::milliseconds timeout) {
    // A PID of -1 passed to kill would signal every process the user may signal, so a failed fork
    // must stop here.
    if (pid_ <= 0) return false;
    // A first screenshot is written by itself; it is not mistaken for the new one.
    last_shot_ = stamp_of(shot_);
    kill(pid_, SIGUSR1);
    return wait_screenshot(timeout);
}

std::optional<std::pair<int, int>> ProgramRun::window_size() {
    if (window_ == 0) return std::nullopt;
    const std::string out = xdotool({"getwindowgeometry", std::to_string(window_)});
    const std::size_t at = out.find("Geometry: ");
    if (at == std::string::npos) return std::nullopt;
    int width = 0, height = 0;
    // The offset of 10 is the length of "Geometry: ", so "Geometry: 800x600" gives 800 and 600.
    if (std::sscanf(out.c_str() + at + 10, "%dx%d", &width, &height) != 2) return std::nullopt;
    return std::pair{width, height};
}

void ProgramRun::resize_window(int width, int height) {
    Display* dpy = XOpenDisplay(display_.display().c_str());
    if (dpy == nullptr) return;
    if (window_ != 0) XResizeWindow(dpy, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // XSync returns once the server has processed the request. The program may not have redrawn
    // yet, so a settle() is needed before its items are read.
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

std::optional<ProgramRun::Pixels> ProgramRun::window_pixels() {
    Display* dpy = XOpenDisplay(display_.display().c_str());
    if (dpy == nullptr) return std::nullopt;
    std::optional<Pixels> pixels;
    XWindowAttributes attributes{};
    // Asking for the image of an unmapped window is an X error, which by default ends the whole
    // test process, so the window must be viewable first.
    if (window_ != 0 && XGetWindowAttributes(dpy, window_, &attributes) != 0 && attributes.map_state == IsViewable) {
        if (XImage* image = XGetImage(dpy, window_, 0, 0, static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height),
                                      AllPlanes, ZPixmap)) {
            pixels.emplace();
            pixels->width = attributes.width;
            pixels->height = attributes.height;
            pixels->rgb.reserve(static_cast<std::size_t>(attributes.width) * attributes.height);
            for (int y = 0; y < attributes.height; ++y) {
                // The mask keeps the low 24 bits, the colour of the 24-bit screen set up by Xvfb,
                // in the same 0xRRGGBB form png_pixels builds.
                for (int x = 0; x < attributes.width; ++x) pixels->rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
            }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(dpy);
    return pixels;
}

// The second request is sent only after the first frame has arrived. A full settle adds two to
// frames_drawn_, which wait_items counts against its budget.
bool ProgramRun::settle() { return take_screenshot() && take_screenshot(); }

std::vector<RecordedItem> ProgramRun::items() {
    if (!settle()) {
        ADD_FAILURE() << "no screenshot: the item table is not fresh";
        return {};
    }
    return parse_item_table(read_file(items_));
}

std::optional<RecordedItem> ProgramRun::find_item(const ItemQuery& query) { return find_recorded_item(items(), query); }

bool ProgramRun::wait_items(const std::function<bool(const std::vector<RecordedItem>&)>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A timeout of 10 s at 50 ms per frame asks for 200 frames, which is 100 rounds of settle(),
    // counted from the frames already drawn.
    const int budget = frames_drawn_ + static_cast<int>(timeout / frame_budget_period);
    for (;;) {
        if (!settle()) {
            ADD_FAILURE() << "no screenshot: the program no longer draws";
            return false;
        }
        // Tested before the exit and the limits, so the condition is judged at least once if
        // settle() succeeds, even with a timeout of zero.
        if (condition(parse_item_table(read_file(items_)))) return true;
        if (wait_exit(0ms)) return false;
        if (std::chrono::steady_clock::now() >= deadline && frames_drawn_ >= budget) return false;
    }
}

bool ProgramRun::wait_done(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    // Each slice of 100 ms goes to wait_until, which tests the condition every 50 ms. Between
    // slices wait_working checks whether the program still lives and works.
    return wait_working([&](std::chrono::milliseconds left) { return wait_until(condition, left); }, timeout);
}

std::optional<RecordedItem> ProgramRun::wait_item(const ItemQuery& query, std::chrono::milliseconds timeout) {
    std::optional<RecordedItem> found;
    wait_items(
        [&](const std::vector<RecordedItem>& items) {
            // An empty match just means waiting for another frame. The item is then taken from the
            // same table that ended the wait, so it belongs to that frame.
            if (matching_items(items, query).empty()) return false;
            found = find_recorded_item(items, query);
            return true;
        },
        timeout);
    return found;
}

bool ProgramRun::click_item(const ItemQuery& query, int button) {
    const std::optional<RecordedItem> item = find_item(query);
    if (!item) {
        ADD_FAILURE() << "the program drew no item " << describe(query);
        return false;
    }
    const ImVec2 at = item->centre();
    // The centre is cut to whole pixels (10.7 becomes 10) and is relative to the window, as move()
    // expects.
    click(static_cast<int>(at.x), static_cast<int>(at.y), button);
    return true;
}

void ProgramRun::key(const std::string& keys) {
    // A combination is pressed as a person does, in separate steps: modifiers down, the key, modifiers
    // up, each taken in by the program before the next. Sent at once, a loaded machine may hand the
    // release of a modifier to the program in the same batch as the key itself.
    std::vector<std::string> parts;
    // Splits at each plus sign: "ctrl+shift+k" gives "ctrl", "shift" and "k".
    for (std::size_t start = 0;;) {
        const std::size_t plus = keys.find('+', start);
        parts.push_back(keys.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    // A single key has no modifiers to hold, and text with a space is a sequence of keys; xdotool
    // handles both in one call.
    if (parts.size() == 1 || keys.find(' ') != std::string::npos) {
        xdotool({"key", "--delay", "30", keys});
        return;
    }
    const std::vector<std::string> modifiers(parts.begin(), parts.end() - 1);
    for (const std::string& m : modifiers) xdotool({"keydown", m});
    settle();
    xdotool({"key", parts.back()});
    settle();
    // Modifiers are released in the reverse of the order they were pressed, so the first one down
    // is the last one up.
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) xdotool({"keyup", *m});
}
void ProgramRun::type(const std::string& text) { xdotool({"type", "--delay", "30", text}); }
void ProgramRun::move(int x, int y) { xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y)}); }
void ProgramRun::click(int x, int y, int button) {
    // The program takes in the pointer's move (its hover) before the press.
    move(x, y);
    settle();
    // Nothing waits after the press. items() settles before it reads, so a following query sees
    // the click's effect.
    xdotool({"click", std::to_string(button)});
}

// Only sends the request: the program may take its time or stay open, and wait_exit() tells
// whether it ended.
void ProgramRun::close_window() {
    Display* dpy = XOpenDisplay(display_.display().c_str());
    if (dpy == nullptr || window_ == 0) {
        if (dpy) XCloseDisplay(dpy);
        return;
    }
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window_;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, which is the program itself.
    XSendEvent(dpy, window_, False, NoEventMask, &ev);
    XFlush(dpy);
    XCloseDisplay(dpy);
}

std::optional<int> ProgramRun::wait_exit(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so the status is kept and later calls return it without
    // another waitpid.
    if (exit_status_) return exit_status_;
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Death by a signal is reported as shells do it: SIGKILL, number 9, gives 137.
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exit_status_;
        }
        // The deadline is checked after waitpid, so a timeout of zero is a single look without
        // sleeping, which the other waits use as their test for an ended program.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(50ms);
    }
}

namespace {

// Each thread of a running process: its name, state, the kernel function it waits in, and the
// kernel's stack of it where that can be read.
std::string threads_text(pid_t pid) {
    std::string text;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    // With the error code given, a task folder that cannot be opened yields no threads instead of
    // an exception.
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        const auto line = [&](const char* name) {
            std::string value = read_file(task.path() / name);
            while (!value.empty() && value.back() == '\n') value.pop_back();
            return value;
        };
        const std::string stat = line("stat");
        const std::size_t close = stat.rfind(')');
        // The state letter stands two characters after the name's closing parenthesis: in "12 (ab)
        // S" the parenthesis is at 6 and the S at 8. A shorter or empty text gives '?'.
        const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
        text += "\n  " + task.path().filename().string() + " " + line("comm") + " " + state + " " + line("wchan");
        std::string stack = line("stack");
        // Each newline grows to five characters, and the search resumes behind them; otherwise it
        // would find the same newline again without end.
        for (std::size_t at = 0; (at = stack.find('\n', at)) != std::string::npos; at += 5) stack.replace(at, 1, "\n    ");
        if (!stack.empty()) text += "\n    " + stack;
    }
    return text;
}

}  // namespace

std::string ProgramRun::stderr_text() const {
    std::string text = read_file(home_.path() / "stderr.txt");
    if (exit_status_) {
        text += "\n(the program ended with status " + std::to_string(*exit_status_) + ")";
    } else if (pid_ > 0 && ::kill(pid_, 0) == 0) {
        text += "\n(the program still runs; its threads:" + threads_text(pid_) + ")";
    }
    return text;
}

PngInfo inspect_png(const std::filesystem::path& path) {
    PngInfo info;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &info.width, &info.height, &channels, 4);
    if (data == nullptr) return info;
    info.ok = true;
    std::set<std::uint32_t> colours;
    const long total = static_cast<long>(info.width) * info.height;
    // About 20000 pixels are sampled: 1600 by 1000 is 1600000 pixels, so every 80th is read.
    // Pictures of fewer than 40000 pixels are read in full.
    const long step = std::max(1L, total / 20000);
    for (long i = 0; i < total && colours.size() < 1000; i += step) {
        std::uint32_t c;
        // All four bytes, alpha included, form one value. Their order does not matter, as the
        // values are only told apart.
        std::memcpy(&c, data + i * 4, 4);
        colours.insert(c);
    }
    info.distinct_colours = static_cast<int>(colours.size());
    stbi_image_free(data);
    return info;
}

std::optional<ProgramRun::Pixels> png_pixels(const std::filesystem::path& path) {
    int width = 0, height = 0, channels = 0;
    // Asking for four channels gives four bytes per pixel whatever the file holds, which the step
    // of i * 4 below relies on.
    unsigned char* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (data == nullptr) return std::nullopt;
    ProgramRun::Pixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.rgb.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.rgb.size(); ++i) {
        const unsigned char* p = data + i * 4;
        // The bytes 0x12, 0x34, 0x56 become 0x123456, so the result can be compared directly with
        // window_pixels().
        pixels.rgb[i] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
    stbi_image_free(data);
    return pixels;
}

double differing_share(const ProgramRun::Pixels& a, const ProgramRun::Pixels& b) {
    // Two empty pictures also count as wholly different, so a pair of captures without pixels is
    // not taken for a match.
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 1.0;
    std::size_t differing = 0;
    // Any difference in a pixel counts in full, however slight: 25 changed pixels out of 100 give
    // 0.25.
    for (std::size_t i = 0; i < a.rgb.size(); ++i) differing += a.rgb[i] != b.rgb[i] ? 1 : 0;
    return static_cast<double>(differing) / static_cast<double>(a.rgb.size());
}

std::filesystem::path keep_test_output(const std::filesystem::path& file, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(QUENNEL_TEST_BINARY_DIR) / "e2e-output";
    std::filesystem::create_directories(dir);
    const auto target = dir / name;
    std::error_code ec;
    // An earlier copy of the same name is replaced. A failed copy does not throw, and the target
    // path is returned either way.
    std::filesystem::copy_file(file, target, std::filesystem::copy_options::overwrite_existing, ec);
    return target;
}

}  // namespace quennel::test
