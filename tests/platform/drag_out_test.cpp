// The XDND drag source against a small drop target on a private Xvfb server. A plain window stands
// in for the program's window; the "user" presses, moves and releases through XTest on a connection
// of its own, each step waiting for what the target saw.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/path_text.h"
#include "platform/drag_out.h"
#include "support/e2e.h"
#include "support/xdnd_target.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quennel {
namespace {

using namespace std::chrono_literals;
using test::XdndRecord;
using test::XdndTarget;
using test::XdndTargetOptions;

// Xlib wants this call before any other. As a namespace-scope initializer it runs before the tests
// open a display, and it is needed because the drag and the user's script use Xlib from two
// threads.
const bool x_threads = XInitThreads() != 0;

// Pointer and keyboard through XTest.
class User {
public:
    explicit User(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
    ~User() {
        if (d_ != nullptr) XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }
    // Coordinates are those of the screen, not of a window. XSync returns once the server has
    // handled the request, so the next step of a script cannot overtake this one.
    void move(int x, int y) {
        XTestFakeMotionEvent(d_, DefaultScreen(d_), x, y, CurrentTime);
        XSync(d_, False);
    }
    void button(bool down) {
        XTestFakeButtonEvent(d_, 1, down ? True : False, CurrentTime);
        XSync(d_, False);
    }
    // The server takes key codes, not symbols, so the code is looked up in its current keyboard
    // map. Press and release are both sent, or the key would stay down for later tests on the same
    // server.
    void escape() {
        const KeyCode code = XKeysymToKeycode(d_, XK_Escape);
        XTestFakeKeyEvent(d_, code, True, CurrentTime);
        XTestFakeKeyEvent(d_, code, False, CurrentTime);
        XSync(d_, False);
    }

private:
    Display* d_;
};

// Asks for a position rather than an enter message: by then the target has been both entered and
// told where the pointer is.
bool entered(const XdndRecord& r) { return r.positions >= 1; }
bool left(const XdndRecord& r) { return r.leaves >= 1; }
bool finished(const XdndRecord& r) { return r.finished_sent; }

// Fast limits, so that a fault fails the test instead of stalling it.
DragOutOptions quick_options() {
    DragOutOptions o;
    o.time_limit = 10s;
    o.status_timeout = 2s;
    o.finish_timeout = 5s;
    return o;
}

// One server serves the whole suite, while each test gets its own connections and window. The
// derived parameterized suite shares the static pointer; since suites run one after another, its
// own set-up starts a new server after the previous one was deleted.
class DragOutX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { xvfb_ = new test::Xvfb(800, 600); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(x_threads);
        ASSERT_TRUE(xvfb_->ok());
        app_ = XOpenDisplay(xvfb_->display().c_str());
        ASSERT_NE(app_, nullptr);
        user_ = std::make_unique<User>(xvfb_->display());
        ASSERT_TRUE(user_->ok());
        // Our window at (0, 0), 300 x 300, XDND-aware as the toolkit's window is.
        window_ = XCreateSimpleWindow(app_, DefaultRootWindow(app_), 0, 0, 300, 300, 0, 0, WhitePixel(app_, DefaultScreen(app_)));
        // Selected before the window is mapped: otherwise the MapNotify awaited below would not be
        // delivered and the loop would block forever.
        XSelectInput(app_, window_, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask);
        // Xlib takes format 32 data as an array of longs, even where a long has 64 bits, so a
        // 32-bit variable here would be read past its end.
        unsigned long version = 5;
        XChangeProperty(app_, window_, XInternAtom(app_, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&version), 1);
        XMapWindow(app_, window_);
        XEvent e;
        do {
            // Other structure events may come first. Only a mapped window can receive the press
            // that starts each drag.
            XWindowEvent(app_, window_, StructureNotifyMask, &e);
        } while (e.type != MapNotify);
    }

    void TearDown() override {
        // Tests that cancel leave the button down, and so may one that fails halfway. The server
        // outlives the test, so a button still held would spoil the next press.
        if (user_) user_->button(false);
        user_.reset();
        if (app_ != nullptr) XCloseDisplay(app_);
    }

    // Presses the button over our window and waits until the press reached it: the window's
    // connection now holds the pointer, as the toolkit does when a drag begins.
    void press_on_window() {
        // This point must lie over the window wherever a test has put it. At (0, 0) it plainly
        // does; in the framed test the window starts at (20, 40), so the press lands at (30, 10)
        // inside it.
        user_->move(50, 50);
        user_->button(true);
        XEvent e;
        XWindowEvent(app_, window_, ButtonPressMask, &e);
    }

    // Runs the drag while `script` moves the pointer on another thread.
    Result<DragOutResult> drag(const std::vector<PathString>& paths, const std::function<void()>& script,
                               DragOutOptions options = quick_options()) {
        // Done before the thread starts, so a script may count on the button being down. The
        // script then has to end the drag by a release or Escape, or leave it to the time limit.
        press_on_window();
        std::thread user_thread(script);
        auto result = run_drag_out(app_, window_, paths, options);
        // The scripts capture locals of the test by reference, so the thread must be finished
        // before the caller goes on, even when the drag ended early.
        user_thread.join();
        return result;
    }

    // XDND messages that reached our own window.
    int xdnd_messages_to_own_window() {
        // Waits until everything the server has sent so far is in the queue; False keeps those
        // events instead of discarding them. The loop below then empties the queue, so a second
        // call would count only newer messages.
        XSync(app_, False);
        const Atom first = XInternAtom(app_, "XdndEnter", False);
        const Atom position = XInternAtom(app_, "XdndPosition", False);
        const Atom drop = XInternAtom(app_, "XdndDrop", False);
        int count = 0;
        while (XPending(app_) > 0) {
            XEvent e;
            XNextEvent(app_, &e);
            if (e.type == ClientMessage &&
                (e.xclient.message_type == first || e.xclient.message_type == position || e.xclient.message_type == drop)) {
                ++count;
            }
        }
        return count;
    }

    static test::Xvfb* xvfb_;
    Display* app_ = nullptr;
    Window window_ = 0;
    std::unique_ptr<User> user_;
};

test::Xvfb* DragOutX11::xvfb_ = nullptr;

// The length of 13 counts nine plain characters, two bytes of an accented letter, a newline and a
// byte that is not valid UTF-8. Paths are bytes here, and none of these may be lost or replaced.
const std::vector<PathString> awkward_paths = {"/data/a b#c%d.txt", std::string("/data/caf\xC3\xA9\n\xFF", 13), "/data/folder"};
// Escaping goes byte by byte: C3 A9 becomes %C3%A9, the newline %0A and the lone FF %FF, while
// slashes stay. The last line ends in CRLF like the others.
const std::string awkward_uris = "file:///data/a%20b%23c%25d.txt\r\nfile:///data/caf%C3%A9%0A%FF\r\nfile:///data/folder\r\n";

TEST_F(DragOutX11, DropsTheUriListOnAnXdndTargetWithTheCopyAction) {
    // Framed as a window manager does: the frame takes no drops, the window inside does.
    XdndTarget target(xvfb_->display(), {.x = 400, .y = 50, .width = 150, .height = 150, .framed = true});
    ASSERT_TRUE(target.wait_ready());
    auto result = drag(awkward_paths, [&] {
        user_->move(450, 100);
        EXPECT_TRUE(target.wait_for(entered));
        user_->move(470, 120);
        // The release must wait for this exact position. Otherwise the button could go up while
        // the target still knew only (450, 100), and the final coordinates would prove nothing.
        EXPECT_TRUE(target.wait_for([](const XdndRecord& r) { return r.last_x == 470 && r.last_y == 120; }));
        user_->button(false);
    });
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->place, DropPlace::Outside);
    EXPECT_TRUE(result->delivered);
    EXPECT_EQ(result->root_x, 470);
    EXPECT_EQ(result->root_y, 120);

    // The target works on its own, so its record is copied only after it has sent the finish
    // message; an earlier copy could lack the data.
    ASSERT_TRUE(target.wait_for(finished));
    const XdndRecord r = target.record();
    EXPECT_EQ(r.enters, 1);
    EXPECT_EQ(r.enter_version, 5);
    EXPECT_EQ(r.enter_types, std::vector<std::string>{"text/uri-list"});
    ASSERT_FALSE(r.actions.empty());
    for (const std::string& a : r.actions) EXPECT_EQ(a, "XdndActionCopy");
    EXPECT_EQ(r.drops, 1);
    EXPECT_EQ(r.leaves, 0);
    EXPECT_EQ(r.offered, (std::vector<std::string>{"TARGETS", "text/uri-list"}));
    EXPECT_TRUE(r.got_data);
    EXPECT_FALSE(r.data_in_pieces);
    EXPECT_EQ(r.data, awkward_uris);
    // The messages must name the inner window that takes drops, not the frame around it.
    for (unsigned long w : r.window_fields) EXPECT_EQ(w, target.window());
}

// The mapped override-redirect window of the drag-and-drop type on the root window, if any: its
// rectangle on the screen.
struct PictureRect {
    int x, y, width, height;
};
// Opens a connection of its own because the test's connection is busy inside run_drag_out on
// another thread. Looking only at direct children of the root is enough for a window with screen
// coordinates of its own.
std::optional<PictureRect> drag_picture(const std::string& display_name) {
    Display* d = XOpenDisplay(display_name.c_str());
    if (d == nullptr) return std::nullopt;
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom dnd = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DND", False);
    std::optional<PictureRect> found;
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || !a.override_redirect) continue;
            Atom actual = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // Reads a single item, which is enough for a window that lists one type. Format 32
            // data comes back as longs, hence the cast. A property that is absent or of another
            // type gives no items and does not match.
            if (XGetWindowProperty(d, children[i], type, 0, 1, False, XA_ATOM, &actual, &format, &items, &after, &data) == Success &&
                data != nullptr && items == 1 && reinterpret_cast<unsigned long*>(data)[0] == dnd) {
                found = PictureRect{a.x, a.y, a.width, a.height};
            }
            // Outside the match, because Xlib may allocate a buffer even for a property with no
            // items.
            if (data != nullptr) XFree(data);
        }
        if (children != nullptr) XFree(children);
    }
    XCloseDisplay(d);
    return found;
}

// Polls every 5 ms for up to five seconds, with a fresh look at the screen each time. The
// condition is also called when there is no picture, so it must test the optional before using it.
bool wait_picture(const std::string& display, const std::function<bool(const std::optional<PictureRect>&)>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready(drag_picture(display))) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST_F(DragOutX11, APictureOfTheItemsFollowsThePointerAndLeavesWithTheDrag) {
    XdndTarget target(xvfb_->display(), {.x = 400, .y = 50, .width = 150, .height = 150});
    ASSERT_TRUE(target.wait_ready());
    // The bounds are strict: for a pointer at (200, 200) the picture's corner may lie from 201 to
    // 239 on both axes. At 200 the picture would be under the pointer and could hide the target
    // from the drag.
    const auto below_right_of = [](int x, int y) {
        return [x, y](const std::optional<PictureRect>& p) { return p && p->x > x && p->y > y && p->x < x + 40 && p->y < y + 40; };
    };
    auto result = drag(awkward_paths, [&] {
        user_->move(200, 200);
        EXPECT_TRUE(wait_picture(xvfb_->display(), below_right_of(200, 200)));
        user_->move(450, 100);
        EXPECT_TRUE(target.wait_for(entered));
        EXPECT_TRUE(wait_picture(xvfb_->display(), below_right_of(450, 100)));
        // Just where the pointer goes next: the target still gets the position, not the picture.
        user_->move(470, 120);
        EXPECT_TRUE(target.wait_for([](const XdndRecord& r) { return r.last_x == 470 && r.last_y == 120; }));
        user_->button(false);
    });
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->delivered);
    ASSERT_TRUE(target.wait_for(finished));
    // Looked at once, without polling: the picture has to be gone by the time the drag is over.
    EXPECT_FALSE(drag_picture(xvfb_->display()).has_value());
    EXPECT_EQ(target.record().stray_messages, 0);

    // A canceled drag takes its picture away too.
    result = drag({"/data/x"}, [&] {
        user_->move(200, 200);
        EXPECT_TRUE(wait_picture(xvfb_->display(), below_right_of(200, 200)));
        // Escape ends the drag while the button is still held; TearDown releases it.
        user_->escape();
    });
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->place, DropPlace::Nothing);
    EXPECT_FALSE(drag_picture(xvfb_->display()).has_value());
}

TEST_F(DragOutX11, HandsALargeListOverInPieces) {
    std::vector<PathString> many;
    for (int i = 0; i < 4000; ++i) many.push_back("/data/a rather long folder name/file number " + std::to_string(i) + ".txt");
    const std::string expected = uri_list(many);
    // A core X request cannot exceed 262,140 bytes, so a longer list does not fit in one. Each
    // path makes a line of 70 to 73 bytes once its six spaces have become %20, about 290,000 bytes
    // for the 4000 paths.
    ASSERT_GT(expected.size(), 256u * 1024u);
    XdndTarget target(xvfb_->display(), {.x = 400, .y = 50, .width = 150, .height = 150});
    ASSERT_TRUE(target.wait_ready());
    auto result = drag(many, [&] {
        user_->move(450, 100);
        EXPECT_TRUE(target.wait_for(entered));
        user_->button(false);
    });
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->delivered);
    ASSERT_TRUE(target.wait_for(finished));
    const XdndRecord r = target.record();
    EXPECT_TRUE(r.data_in_pieces);
    EXPECT_EQ(r.data.size(), expected.size());
    // A plain comparison, so that a mismatch does not print two strings of nearly 300 KB; the size
    // check above gives the first hint.
    EXPECT_TRUE(r.data == expected);
}

TEST_F(DragOutX11, TalksToTheProxyOfTheWindowUnderThePointer) {
    XdndTarget target(xvfb_->display(), {.x = 400, .y = 50, .width = 150, .height = 150, .via_proxy = true});
    ASSERT_TRUE(target.wait_ready());
    auto result = drag({"/data/x"}, [&] {
        user_->move(450, 100);
        EXPECT_TRUE(target.wait_for(entered));
        user_->button(false);
    });
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->delivered);
    ASSERT_TRUE(target.wait_for(finished));
    const XdndRecord r = target.record();
    EXPECT_EQ(r.data, "file:///data/x\r\n");
    // The messages went to the proxy and name the window under the pointer.
    ASSERT_FALSE(r.window_fields.empty());
    for (unsigned long w : r.window_fields) EXPECT_EQ(w, target.window());
    EXPECT_EQ(r.stray_messages, 0);
}

TEST_F(DragOutX11, EscapeCancelsWithNothingDropped) {
    XdndTarget target(xvfb_->display(), {.x = 400, .y = 50, .width = 150, .height = 150});
    ASSERT_TRUE(target.wait_ready());
    auto result = drag({"/data/x"}, [&] {
        user_->move(450, 100);
        EXPECT_TRUE(target.wait_for(entered));
        user_->escape();
    });
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->place, DropPlace::Nothing);
    EXPECT_FALSE(result->delivered);
    // The leave message may reach the target after run_drag_out has returned. Waiting for it first
    // gives the absence of a drop below its meaning.
    ASSERT_TRUE(target.wait_for(left));
    const XdndRecord r = target.record();
    EXPECT_EQ(r.drops, 0);
    EXPECT_FALSE(r.got_data);
}

TEST_F(DragOutX11, TimeLimitCancelsADragThatNeverEnds) {
    XdndTarget target(xvfb_->display(), {.x = 400, .y = 50, .width = 150, .height = 150});
    ASSERT_TRUE(target.wait_ready());
    DragOutOptions options = quick_options();
    // Covers the whole drag, so the target must be entered within these 300 ms. The script then
    // returns with the button still down, and nothing but the limit can end the drag.
    options.time_limit = 300ms;
    auto result = drag(
        {"/data/x"},
        [&] {
            user_->move(450, 100);
            EXPECT_TRUE(target.wait_for(entered));
        },
        options);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->place, DropPlace::Nothing);
    ASSERT_TRUE(target.wait_for(left));
    EXPECT_EQ(target.record().drops, 0);
}

// Releases over a window that takes no drop from us. A first target B, passed on the way, tells
// when the drag is under way and when it has left B.
struct RefusedCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters and
    // digits only.
    const char* name;
    XdndTargetOptions window;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedCase; without it a failure would show the raw bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class DragOutRefused : public DragOutX11, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(DragOutRefused, EndsOutsideWithNothingDelivered) {
    XdndTarget on_the_way(xvfb_->display(), {.x = 400, .y = 50, .width = 150, .height = 150});
    XdndTarget window(xvfb_->display(), GetParam().window);
    ASSERT_TRUE(on_the_way.wait_ready());
    ASSERT_TRUE(window.wait_ready());
    // Twenty pixels inside the window under test: (420, 320) for the cases at (400, 300). For the
    // one at (200, 200) it is (220, 220), which also lies within our own 300 x 300 window
    // underneath.
    const int x = GetParam().window.x + 20;
    const int y = GetParam().window.y + 20;
    auto result = drag({"/data/x"}, [&] {
        user_->move(450, 100);
        EXPECT_TRUE(on_the_way.wait_for(entered));
        user_->move(x, y);
        EXPECT_TRUE(on_the_way.wait_for(left));
        // A window below version 3 is sent nothing, so there is no message to wait for; leaving
        // the first target is then the only sign that the move was handled.
        if (GetParam().window.version >= 3) {
            EXPECT_TRUE(window.wait_for(entered));
        }
        user_->button(false);
    });
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->place, DropPlace::Outside);
    EXPECT_FALSE(result->delivered);
    // The place of the release is reported even though nobody took the drop.
    EXPECT_EQ(result->root_x, x);
    EXPECT_EQ(result->root_y, y);
    const XdndRecord r = window.record();
    EXPECT_EQ(r.drops, 0);
    EXPECT_FALSE(r.got_data);
    if (GetParam().window.version >= 3) {
        EXPECT_TRUE(window.wait_for(left));  // a refusing target is left at the release
    } else {
        // Not even an enter message may reach a window that is unaware of XDND or speaks too old a
        // version.
        EXPECT_EQ(r.enters + r.positions + r.leaves, 0);
    }
    EXPECT_EQ(on_the_way.record().drops, 0);
    // Matters most where the other window covers ours: the drag must not fall through to the
    // window below.
    EXPECT_EQ(xdnd_messages_to_own_window(), 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, DragOutRefused,
                         ::testing::Values(RefusedCase{"NotXdndAware", {.x = 400, .y = 300, .width = 150, .height = 150, .version = 0}},
                                           RefusedCase{"TooOldXdndVersion", {.x = 400, .y = 300, .width = 150, .height = 150, .version = 2}},
                                           RefusedCase{"TargetRefuses", {.x = 400, .y = 300, .width = 150, .height = 150, .accept = false}},
                                           // Only the copy action is offered: a target that would move the files gets nothing.
                                           RefusedCase{"TargetWantsToMove",
                                                       {.x = 400, .y = 300, .width = 150, .height = 150, .action = "XdndActionMove"}},
                                           // Another application's window lying over ours: the release is not over our window.
                                           RefusedCase{"OtherWindowOverOurs", {.x = 200, .y = 200, .width = 150, .height = 150, .version = 0}}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(DragOutX11, ReleaseOverOurOwnWindowGivesThePositionAndSendsItNothing) {
    XdndTarget on_the_way(xvfb_->display(), {.x = 400, .y = 50, .width = 150, .height = 150});
    ASSERT_TRUE(on_the_way.wait_ready());
    // Our window inside a frame at (20, 30), 10 pixels below the frame's top.
    const Window frame = XCreateSimpleWindow(app_, DefaultRootWindow(app_), 20, 30, 300, 310, 0, 0, 0);
    XMapWindow(app_, frame);
    // The server unmaps and maps again a mapped window that it moves to a new parent, so no
    // further map call is needed.
    XReparentWindow(app_, window_, frame, 0, 10);
    // The user's events come over another connection, and the server keeps no order between
    // connections. Without this the press could arrive before the window is in its frame.
    XSync(app_, False);
    auto result = drag({"/data/x"}, [&] {
        user_->move(450, 100);
        EXPECT_TRUE(on_the_way.wait_for(entered));
        user_->move(120, 230);
        EXPECT_TRUE(on_the_way.wait_for(left));
        user_->button(false);
    });
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->place, DropPlace::OwnWindow);
    EXPECT_FALSE(result->delivered);
    EXPECT_EQ(result->root_x, 120);
    EXPECT_EQ(result->root_y, 230);
    // The window's corner is at (20, 30 + 10) = (20, 40) on the screen, so (120, 230) becomes
    // (100, 190). Taking the frame's corner instead would give 200 for y.
    EXPECT_EQ(result->window_x, 100);
    EXPECT_EQ(result->window_y, 190);
    EXPECT_EQ(on_the_way.record().drops, 0);
    EXPECT_EQ(xdnd_messages_to_own_window(), 0);
}

TEST(DragOut, RefusesAMissingWindowAndRelativePaths) {
    auto none = run_drag_out(nullptr, 0, {"/data/x"});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "unsupported window handle");

    test::Xvfb xvfb(200, 200);
    ASSERT_TRUE(xvfb.ok());
    Display* d = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(d, nullptr);
    // The display is good but the window id is not. Xlib's default handler ends the process on a
    // bad window, so getting an error value back also shows that the call deals with that case
    // itself.
    auto gone = run_drag_out(d, 0x7FFFFF, {"/data/x"});
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "unsupported window handle");
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XSync(d, False);
    // The window is real and the display open, so the path alone is at fault. No button is held
    // here: the call has to refuse before it waits for any pointer event.
    auto relative = run_drag_out(d, w, {"data/x"});
    ASSERT_FALSE(relative.ok());
    // Only the offending path is looked for, which leaves the wording of the message free to
    // change.
    EXPECT_NE(relative.error().find("data/x"), std::string::npos);
    XCloseDisplay(d);
}

}  // namespace
}  // namespace quennel
