/*
 * Runs one drag of files out of a window as an XDND source, blocking the caller until it ends, on
 * an X connection of its own. After checking the paths, a session takes the selection that offers
 * the file list, grabs the pointer and feeds X events to handle(). It is Dragging while the button
 * is down, in AwaitStatus if the release came before the target's answer, in AwaitFinished after
 * the drop, and then Done. Targets fetch the list through the selection, so requests are served
 * until the session is Done. Messages go to `target_`, so it must be left before it is replaced.
 */
#include "platform/drag_out.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/path_text.h"
#include "platform/platform_texts.h"

// Xlib last: its macros (Status, None, Bool, True, False) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

namespace quennel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr long our_xdnd_version = 5;
constexpr long oldest_xdnd_version = 3;  // older targets speak a different protocol
// Above this size the files are handed over in INCR pieces (ICCCM).
constexpr std::size_t largest_property_piece = 256 * 1024;

// X errors on the drag's own connection are expected (a target window destroyed mid-drag gives
// BadWindow) and ignored; errors of any other connection go to the handler installed before.
std::atomic<Display*> g_quiet_display{nullptr};
// Xlib has one error handler for the whole process, hence a global.
XErrorHandler g_previous_error_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
    if (display == g_quiet_display.load()) return 0;
    return g_previous_error_handler != nullptr ? g_previous_error_handler(display, error) : 0;
}

// Ignores X errors of one display for its lifetime. The two globals have room for one such object
// at a time.
class QuietErrors {
public:
    explicit QuietErrors(Display* display) : display_(display) {
        g_quiet_display = display;
        g_previous_error_handler = XSetErrorHandler(on_x_error);
    }
    ~QuietErrors() {
        // X errors arrive late, with later replies. The sync brings in those still under way while
        // the quiet handler is installed.
        XSync(display_, False);
        XSetErrorHandler(g_previous_error_handler);
        g_quiet_display = nullptr;
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    Display* display_;
};

struct Atoms {
    Atom aware, proxy, enter, position, status, leave, drop, finished, selection, action_copy, action_private, type_list, uri_list, targets,
        incr;
};

// Interns the names in one round trip. The result is filled by position, so the order of `names`
// must match the order of the members of Atoms.
Atoms intern_atoms(Display* display) {
    const char* names[] = {"XdndAware",         "XdndProxy",    "XdndEnter",     "XdndPosition",  "XdndStatus",
                           "XdndLeave",         "XdndDrop",     "XdndFinished",  "XdndSelection", "XdndActionCopy",
                           "XdndActionPrivate", "XdndTypeList", "text/uri-list", "TARGETS",       "INCR"};
    constexpr int count = sizeof names / sizeof names[0];
    Atom a[count] = {};
    XInternAtoms(display, const_cast<char**>(names), count, False, a);
    return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14]};
}

// The first 32-bit item of a window property of the given type; none when absent (or the window
// is gone).
std::optional<unsigned long> first_item(Display* display, Window window, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual, &format, &count, &after, &data) != Success) {
        return std::nullopt;
    }
    std::optional<unsigned long> out;
    // Xlib hands 32-bit items over as longs.
    if (data != nullptr && actual == type && format == 32 && count >= 1) {
        out = reinterpret_cast<unsigned long*>(data)[0];
    }
    if (data != nullptr) XFree(data);
    return out;
}

// The picture that follows the pointer during the drag, as X11 toolkits show one: a small
// override-redirect window of the drag-and-drop type, shaped to its drawing. It shows one sheet per
// dragged item (at most three, stacked) and, for several items, their count on a badge. It lies
// below and right of the pointer, so it is never the window under the pointer, and it takes no input.
class DragPicture {
public:
    static constexpr int width = 46;
    static constexpr int height = 50;
    static constexpr int offset = 14;  // from the pointer's hot spot

    // Creates the window unmapped and outside the screen, at -60, -64; the first move() places and
    // shows it. Override-redirect keeps the window manager from framing or placing it.
    DragPicture(Display* display, Window root, std::size_t count) : d_(display), count_(count) {
        const int screen = DefaultScreen(d_);
        const Colormap colours = DefaultColormap(d_, screen);
        paper_ = colour(colours, 0xF7, 0xF7, 0xF8, WhitePixel(d_, screen));
        ink_ = colour(colours, 0x23, 0x23, 0x2B, BlackPixel(d_, screen));
        badge_ = colour(colours, 0x5B, 0x84, 0xE8, BlackPixel(d_, screen));
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.save_under = True;
        attributes.background_pixel = paper_;
        attributes.border_pixel = ink_;
        window_ = XCreateWindow(d_, root, -width - offset, -height - offset, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWBorderPixel, &attributes);
        const Atom type = XInternAtom(d_, "_NET_WM_WINDOW_TYPE", False);
        const Atom dnd = XInternAtom(d_, "_NET_WM_WINDOW_TYPE_DND", False);
        XChangeProperty(d_, window_, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dnd), 1);
        XSelectInput(d_, window_, ExposureMask);
        gc_ = XCreateGC(d_, window_, 0, nullptr);
        font_ = XLoadQueryFont(d_, "fixed");  // the count is left out when the server has no core font
        int event_base = 0;
        int error_base = 0;
        // Without the shape extension the picture stays a plain rectangle.
        if (XShapeQueryExtension(d_, &event_base, &error_base)) {
            Pixmap mask = XCreatePixmap(d_, window_, width, height, 1);
            GC mask_gc = XCreateGC(d_, mask, 0, nullptr);
            XSetForeground(d_, mask_gc, 0);
            XFillRectangle(d_, mask, mask_gc, 0, 0, width, height);
            XSetForeground(d_, mask_gc, 1);
            // The sheets and badge are painted with 1 into a mask cleared to 0, so the window
            // takes just their outline.
            paint(mask, mask_gc, 1, 1, 1);
            XShapeCombineMask(d_, window_, ShapeBounding, 0, 0, mask, ShapeSet);
            // An empty list of rectangles as input shape lets clicks pass to the window below.
            XShapeCombineRectangles(d_, window_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
            XFreeGC(d_, mask_gc);
            XFreePixmap(d_, mask);
        }
    }
    ~DragPicture() {
        if (font_ != nullptr) XFreeFont(d_, font_);
        XFreeGC(d_, gc_);
        XDestroyWindow(d_, window_);
        XFlush(d_);
    }
    DragPicture(const DragPicture&) = delete;
    DragPicture& operator=(const DragPicture&) = delete;

    Window window() const { return window_; }

    void move(int x, int y) {
        if (hidden_) return;
        // Moved before it is mapped, so it never shows at its starting place. For a pointer at
        // 100, 200 the corner goes to 114, 214.
        XMoveWindow(d_, window_, x + offset, y + offset);
        if (!mapped_) {
            XMapRaised(d_, window_);
            mapped_ = true;
        }
        XFlush(d_);
    }
    // Final: move() does nothing afterwards. The sync returns once the server has taken the window
    // away.
    void hide() {
        hidden_ = true;
        XUnmapWindow(d_, window_);
        XSync(d_, False);
    }
    void draw() { paint(window_, gc_, paper_, ink_, badge_); }

private:
    static constexpr int sheet_width = 26;
    static constexpr int sheet_height = 34;
    static constexpr int fold = 8;
    static constexpr int step = 5;
    static constexpr int badge_side = 20;

    unsigned long colour(Colormap colours, unsigned char r, unsigned char g, unsigned char b, unsigned long fallback) {
        XColor c{};
        // X colours have 16 bits a channel; times 257 repeats the byte, so 0xF7 becomes 0xF7F7 and
        // 0xFF the full 0xFFFF.
        c.red = static_cast<unsigned short>(r * 257);
        c.green = static_cast<unsigned short>(g * 257);
        c.blue = static_cast<unsigned short>(b * 257);
        c.flags = DoRed | DoGreen | DoBlue;
        // The fallback, black or white, is used when the colour map has no room.
        return XAllocColor(d_, colours, &c) ? c.pixel : fallback;
    }

    // The sheets from the back one to the front one, then the badge; a 1-bit mask is painted with
    // every colour 1.
    void paint(Drawable target, GC gc, unsigned long paper, unsigned long ink, unsigned long badge) {
        // The third sheet starts at 11, 11 and ends at 37, 45, which still fits the window of 46
        // by 50; a larger `step` or more sheets need a larger window.
        const int sheets = static_cast<int>(std::min<std::size_t>(count_, 3));
        for (int i = sheets - 1; i >= 0; --i) {
            const int x = 1 + i * step;
            const int y = 1 + i * step;
            XPoint outline[] = {{static_cast<short>(x), static_cast<short>(y)},
                                {static_cast<short>(x + sheet_width - fold), static_cast<short>(y)},
                                {static_cast<short>(x + sheet_width), static_cast<short>(y + fold)},
                                {static_cast<short>(x + sheet_width), static_cast<short>(y + sheet_height)},
                                {static_cast<short>(x), static_cast<short>(y + sheet_height)},
                                {static_cast<short>(x), static_cast<short>(y)}};
            // Filled before it is outlined, so each sheet hides the part of the one behind it.
            XSetForeground(d_, gc, paper);
            XFillPolygon(d_, target, gc, outline, 6, Nonconvex, CoordModeOrigin);
            XSetForeground(d_, gc, ink);
            XDrawLines(d_, target, gc, outline, 6, CoordModeOrigin);
            XDrawLine(d_, target, gc, x + sheet_width - fold, y, x + sheet_width - fold, y + fold);
            XDrawLine(d_, target, gc, x + sheet_width - fold, y + fold, x + sheet_width, y + fold);
        }
        if (count_ < 2) return;
        // The badge sits in the lower right corner, at 25, 29, one pixel from the edges.
        const int bx = width - badge_side - 1;
        const int by = height - badge_side - 1;
        XSetForeground(d_, gc, badge);
        XFillArc(d_, target, gc, bx, by, badge_side, badge_side, 0, 360 * 64);
        // The mask needs no text: the badge's disc has already set those bits.
        if (font_ == nullptr || target != window_) return;
        const std::string text = count_ > 99 ? "99+" : std::to_string(count_);
        const int text_width = XTextWidth(font_, text.data(), static_cast<int>(text.size()));
        XSetForeground(d_, gc, paper);
        XSetFont(d_, gc, font_->fid);
        // Centres the text: one 12 pixels wide starts 4 pixels into the badge. The y given to X is
        // the baseline, hence ascent less descent.
        XDrawString(d_, target, gc, bx + (badge_side - text_width) / 2, by + (badge_side + font_->ascent - font_->descent) / 2, text.data(),
                    static_cast<int>(text.size()));
    }

    Display* d_;
    std::size_t count_;
    Window window_ = None;
    GC gc_ = nullptr;
    XFontStruct* font_ = nullptr;
    unsigned long paper_ = 0;
    unsigned long ink_ = 0;
    unsigned long badge_ = 0;
    bool mapped_ = false;
    bool hidden_ = false;
};

// The window under the pointer that the drag talks to.
struct Endpoint {
    Window window = None;   // the window that takes drops (or our own window)
    Window send_to = None;  // where its messages go: the window itself or its XdndProxy
    long version = 0;       // the protocol version spoken with it
    bool own = false;       // our own window: handled here, no message is sent

    bool is_xdnd() const { return window != None && !own; }
    // Compares all four fields, so a window whose proxy or version changes counts as a new target
    // and is entered again.
    bool operator==(const Endpoint&) const = default;
};

// An INCR hand-over of the file list to one requestor.
struct Transfer {
    Window requestor = None;
    Atom property = None;
    // Bytes of the list already written.
    std::size_t offset = 0;
};

// The state of one drag. It has no destructor of its own: the source window, the cursors and the
// selection go when the connection is closed, so it must not be used on a connection that lives
// on.
class DragSession {
public:
    DragSession(Display* display, Window own, Window root, std::string uris, std::size_t count, const DragOutOptions& options)
        : d_(display),
          own_(own),
          root_(root),
          uris_(std::move(uris)),
          options_(options),
          atoms_(intern_atoms(display)),
          picture_(display, root, count) {
        // Counted in units of 4 bytes, and 0 when the server lacks big requests. With 65535 units
        // a piece is 262140 - 1024 = 261116 bytes; the 1024 leave room for the request's own
        // fields.
        long units = XExtendedMaxRequestSize(d_);
        if (units == 0) units = XMaxRequestSize(d_);
        piece_ = std::min<std::size_t>(static_cast<std::size_t>(units) * 4 - 1024, largest_property_piece);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        // Never mapped: it owns the selection, names the drag's source in messages, and receives
        // the targets' answers.
        source_ = XCreateWindow(d_, root_, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWOverrideRedirect, &attributes);
        // server_time() waits for a PropertyNotify of this window and would block for good without
        // this.
        XSelectInput(d_, source_, PropertyChangeMask);
        accept_cursor_ = XCreateFontCursor(d_, XC_plus);
        refuse_cursor_ = XCreateFontCursor(d_, XC_X_cursor);
    }

    Result<DragOutResult> run(Display* app_display);

private:
    enum class Phase { Dragging, AwaitStatus, AwaitFinished, Done };

    Time server_time();
    bool take_pointer();
    void release_pointer();
    Endpoint endpoint_at(int x, int y);
    void consider(Window window, Endpoint& best);
    void send(Atom type, long l1, long l2, long l3, long l4);
    // Answers may name the target window or its proxy. Late ones from a target already left match
    // neither and are ignored.
    bool from_target(long window) const {
        return target_.is_xdnd() && (static_cast<Window>(window) == target_.window || static_cast<Window>(window) == target_.send_to);
    }
    void send_position(int x, int y, Time time);
    void move_to(int x, int y, Time time);
    void release_at(int x, int y, Time time);
    void drop_or_leave();
    void cancel();
    void update_cursor();
    void handle(XEvent& event);
    void on_client_message(const XClientMessageEvent& message);
    void serve(const XSelectionRequestEvent& request);
    void on_property(const XPropertyEvent& event);
    bool next_event(XEvent& event, Clock::time_point deadline);
    void set_end_position(int x, int y);

    Display* d_;
    Window own_;
    Window root_;
    std::string uris_;
    DragOutOptions options_;
    Atoms atoms_;
    DragPicture picture_;
    std::size_t piece_ = largest_property_piece;
    Window source_ = None;
    Cursor accept_cursor_ = None;
    Cursor refuse_cursor_ = None;
    Cursor cursor_ = None;
    bool grabbed_ = false;

    Phase phase_ = Phase::Dragging;
    Clock::time_point phase_deadline_{};
    Endpoint target_;
    bool waiting_status_ = false;  // a position was sent and its XdndStatus has not come yet
    bool accepted_ = false;        // the target's last answer
    struct Position {
        int x;
        int y;
        Time time;
    };
    std::optional<Position> pending_;  // the latest position, held back while waiting_status_
    int last_x_ = 0;
    int last_y_ = 0;
    Time last_time_ = CurrentTime;
    Time drop_time_ = CurrentTime;
    std::vector<Transfer> transfers_;
    DragOutResult result_;
};

// A timestamp of the server, from the PropertyNotify of a change of our own window's property (the
// type list, which XDND targets may read).
Time DragSession::server_time() {
    const Atom types[] = {atoms_.uri_list};
    // Writing the same value again still yields a PropertyNotify, so the wait below ends.
    XChangeProperty(d_, source_, atoms_.type_list, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(types), 1);
    XEvent event;
    XWindowEvent(d_, source_, PropertyChangeMask, &event);
    return event.xproperty.time;
}

bool DragSession::take_pointer() {
    const unsigned int mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // Another client may still hold the pointer, so the grab is tried every 5 ms for half a
    // second. The time is checked after a try, so at least one is made.
    const auto give_up = Clock::now() + milliseconds(500);
    for (;;) {
        // Grabbed on the root without owner events: motion and release come to this connection
        // wherever the pointer is.
        if (XGrabPointer(d_, root_, False, mask, GrabModeAsync, GrabModeAsync, None, refuse_cursor_, CurrentTime) == GrabSuccess) {
            break;
        }
        if (Clock::now() >= give_up) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    grabbed_ = true;
    cursor_ = refuse_cursor_;
    // Without the keyboard only Escape is lost: the release still ends the drag.
    XGrabKeyboard(d_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    return true;
}

// May be called again at no cost: the release, a cancel and the end of run() all come here.
void DragSession::release_pointer() {
    if (!grabbed_) return;
    XUngrabKeyboard(d_, CurrentTime);
    XUngrabPointer(d_, CurrentTime);
    XFlush(d_);
    grabbed_ = false;
}

// Descends from the root through the windows under the point to the deepest one that takes XDND
// drops (directly or through its proxy); our own window ends the search.
Endpoint DragSession::endpoint_at(int x, int y) {
    Endpoint best;
    consider(root_, best);
    Window window = root_;
    // The limit bounds the round trips to the server, as windows may be restacked or moved between
    // two steps.
    for (int depth = 0; depth < 64; ++depth) {
        Window child = None;
        int child_x = 0;
        int child_y = 0;
        // The point is given in root coordinates at each level, so nothing has to be added up on
        // the way down.
        if (!XTranslateCoordinates(d_, root_, window, x, y, &child_x, &child_y, &child) || child == None) break;
        if (child == picture_.window()) break;
        window = child;
        // Returned at once, so a window around ours that takes drops does not win over it.
        if (window == own_) {
            Endpoint own;
            own.window = own_;
            own.own = true;
            return own;
        }
        // A window that takes no drops leaves `best` as it was: over a plain child of a window
        // that does, the outer one stays the target.
        consider(window, best);
    }
    return best;
}

void DragSession::consider(Window window, Endpoint& best) {
    Window send_to = window;
    // A proxy counts only when it names itself as its own proxy.
    if (auto proxy = first_item(d_, window, atoms_.proxy, XA_WINDOW)) {
        // The property may outlive the proxy window it names; a proxy that is gone has no property
        // to confirm it, and the window is then addressed directly.
        const auto self = first_item(d_, static_cast<Window>(*proxy), atoms_.proxy, XA_WINDOW);
        if (self && *self == *proxy) send_to = static_cast<Window>(*proxy);
    }
    const auto version = first_item(d_, send_to, atoms_.aware, XA_ATOM);
    if (!version || static_cast<long>(*version) < oldest_xdnd_version) return;
    best.window = window;
    best.send_to = send_to;
    // Both sides speak the lower version: a target of version 4 gets 4, one of version 6 gets 5.
    // One of version 2 was turned away above.
    best.version = std::min(static_cast<long>(*version), our_xdnd_version);
    best.own = false;
}

void DragSession::send(Atom type, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = d_;
    // Names the target itself even when the message goes to its proxy, which can thus tell for
    // which window it is meant.
    event.xclient.window = target_.window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(source_);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    // With no event mask the server delivers the message to the client that created the window.
    XSendEvent(d_, target_.send_to, False, NoEventMask, &event);
    XFlush(d_);
}

void DragSession::send_position(int x, int y, Time time) {
    // x in the upper 16 bits, y in the lower: 300, 200 gives 300 * 65536 + 200 = 19661000. The
    // masks keep a negative y from spilling into the half of x.
    const long point = (static_cast<long>(x & 0xFFFF) << 16) | static_cast<long>(y & 0xFFFF);
    send(atoms_.position, 0, point, static_cast<long>(time), static_cast<long>(atoms_.action_copy));
    waiting_status_ = true;
}

// The pointer moved: leave the old target and enter the new one when it changed, then tell the
// target where the pointer is (one position at a time: the next waits for the answer).
void DragSession::move_to(int x, int y, Time time) {
    last_x_ = x;
    last_y_ = y;
    last_time_ = time;
    picture_.move(x, y);
    const Endpoint now = endpoint_at(x, y);
    if (!(now == target_)) {
        // Sent while `target_` is still the old one, since send() addresses it.
        if (target_.is_xdnd()) send(atoms_.leave, 0, 0, 0, 0);
        target_ = now;
        // The old target's answer is no longer awaited; without this the new target would never
        // get its first position.
        waiting_status_ = false;
        accepted_ = false;
        pending_.reset();
        if (target_.is_xdnd()) {
            // The version goes into the top byte: 5 gives 0x05000000. The lowest bit stays 0,
            // which says that the types listed in the message are complete and XdndTypeList need
            // not be read.
            send(atoms_.enter, target_.version << 24, static_cast<long>(atoms_.uri_list), 0, 0);
        }
    }
    if (target_.is_xdnd()) {
        if (waiting_status_) {
            // Replaces a position already held back: if three come before the first is answered,
            // the second is never sent.
            pending_ = Position{x, y, time};
        } else {
            send_position(x, y, time);
        }
    }
    update_cursor();
}

void DragSession::set_end_position(int x, int y) {
    result_.root_x = x;
    result_.root_y = y;
    Window child = None;
    int wx = 0;
    int wy = 0;
    // Relative to our window, so the values may be negative or beyond its size when the drag ended
    // outside it.
    if (XTranslateCoordinates(d_, root_, own_, x, y, &wx, &wy, &child)) {
        result_.window_x = wx;
        result_.window_y = wy;
    }
}

void DragSession::release_at(int x, int y, Time time) {
    // The release may lie at a point no motion event told of; the target must be the one under
    // that point.
    if (x != last_x_ || y != last_y_) move_to(x, y, time);
    picture_.hide();
    release_pointer();
    set_end_position(x, y);
    if (target_.own) {
        result_.place = DropPlace::OwnWindow;
        phase_ = Phase::Done;
        return;
    }
    // Says where the button was released, not that files were taken: `delivered` is set when the
    // target reports that it has finished.
    result_.place = DropPlace::Outside;
    if (!target_.is_xdnd()) {
        phase_ = Phase::Done;
        return;
    }
    drop_time_ = time;
    // An answer to an earlier position does not count here: the target must first answer the
    // latest one.
    if (waiting_status_) {
        phase_ = Phase::AwaitStatus;
        phase_deadline_ = Clock::now() + options_.status_timeout;
        return;
    }
    drop_or_leave();
}

void DragSession::drop_or_leave() {
    if (accepted_) {
        // The time of the release, which the target uses when it asks for the selection.
        send(atoms_.drop, 0, static_cast<long>(drop_time_), 0, 0);
        phase_ = Phase::AwaitFinished;
        phase_deadline_ = Clock::now() + options_.finish_timeout;
    } else {
        send(atoms_.leave, 0, 0, 0, 0);
        phase_ = Phase::Done;
    }
}

// Also called when a deadline passes. In AwaitFinished nothing is sent, as the drop was already
// made; the result then stays Outside and `delivered` is left as it was.
void DragSession::cancel() {
    if (phase_ == Phase::Dragging) {
        if (target_.is_xdnd()) send(atoms_.leave, 0, 0, 0, 0);
        picture_.hide();
        release_pointer();
        set_end_position(last_x_, last_y_);
        result_.place = DropPlace::Nothing;
    } else if (phase_ == Phase::AwaitStatus) {
        send(atoms_.leave, 0, 0, 0, 0);  // no answer in time: the drop is not made
    }
    phase_ = Phase::Done;
}

void DragSession::update_cursor() {
    if (!grabbed_) return;
    // Our own window shows the accepting cursor without being asked; another target must have
    // accepted first.
    const Cursor wanted = (target_.own || (target_.is_xdnd() && accepted_)) ? accept_cursor_ : refuse_cursor_;
    if (wanted == cursor_) return;
    XChangeActivePointerGrab(d_, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, wanted, CurrentTime);
    XFlush(d_);
    cursor_ = wanted;
}

void DragSession::on_client_message(const XClientMessageEvent& message) {
    if (message.format != 32) return;
    if (message.message_type == atoms_.status) {
        // An answer nobody waits for is dropped, so it cannot change `accepted_` or start a second
        // drop.
        if (!from_target(message.data.l[0]) || !waiting_status_) return;
        waiting_status_ = false;
        // Only the copy action is offered: a target that wants to move or link the files is refused.
        const auto action = static_cast<Atom>(message.data.l[4]);
        accepted_ = (message.data.l[1] & 1) != 0 && (action == atoms_.action_copy || action == atoms_.action_private || action == None);
        // A held back position goes out first, even after the release. It sets `waiting_status_`
        // again, so the drop is decided by the answer to the last position.
        if (pending_) {
            const Position p = *pending_;
            pending_.reset();
            send_position(p.x, p.y, p.time);
        } else if (phase_ == Phase::AwaitStatus) {
            drop_or_leave();
        }
        update_cursor();
    } else if (message.message_type == atoms_.finished) {
        if (phase_ != Phase::AwaitFinished || !from_target(message.data.l[0])) return;
        // The success bit came with version 5; from an older target the message alone counts as
        // success.
        result_.delivered = target_.version < 5 || (message.data.l[1] & 1) != 0;
        phase_ = Phase::Done;
    }
}

// Hands the file list (or the list of what is offered) to a requestor of XdndSelection.
void DragSession::serve(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d_;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // None means refused, and stays so for another selection, another owner or a type not offered.
    reply.xselection.property = None;
    // Old requestors give no property; ICCCM then has the target atom used as its name.
    const Atom property = request.property != None ? request.property : request.target;
    if (request.selection == atoms_.selection && request.owner == source_) {
        if (request.target == atoms_.targets) {
            const Atom offered[] = {atoms_.targets, atoms_.uri_list};
            XChangeProperty(d_, request.requestor, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(offered), 2);
            reply.xselection.property = property;
        } else if (request.target == atoms_.uri_list) {
            if (uris_.size() <= piece_) {
                XChangeProperty(d_, request.requestor, property, atoms_.uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uris_.data()), static_cast<int>(uris_.size()));
            } else {
                // Needed to hear of the requestor deleting a piece, which is what on_property()
                // waits for.
                XSelectInput(d_, request.requestor, PropertyChangeMask);
                // A long, as Xlib takes 32-bit items in that form. The value tells the requestor
                // how much to expect.
                const long size = static_cast<long>(uris_.size());
                XChangeProperty(d_, request.requestor, property, atoms_.incr, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&size),
                                1);
                transfers_.push_back(Transfer{request.requestor, property, 0});
            }
            reply.xselection.property = property;
        }
    }
    // Sent after the property is written, so the requestor finds the data when the reply arrives.
    XSendEvent(d_, request.requestor, False, NoEventMask, &reply);
    XFlush(d_);
}

// The requestor of an INCR hand-over deleted the last piece: write the next one, and a piece of
// length zero after the last.
void DragSession::on_property(const XPropertyEvent& event) {
    // Our own writes cause a PropertyNotify too, with another state; answering them would
    // overwrite a piece not read yet.
    if (event.state != PropertyDelete) return;
    const auto it = std::find_if(transfers_.begin(), transfers_.end(),
                                 [&](const Transfer& t) { return t.requestor == event.window && t.property == event.atom; });
    if (it == transfers_.end()) return;
    // 600000 bytes in pieces of 262144 go out as 262144, 262144, 75712 and then 0; the deletion of
    // the INCR announcement starts the first.
    const std::size_t n = std::min(piece_, uris_.size() - it->offset);
    XChangeProperty(d_, it->requestor, it->property, atoms_.uri_list, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(uris_.data() + it->offset), static_cast<int>(n));
    XFlush(d_);
    it->offset += n;
    // Erased only once the empty piece is written, as that is what tells the requestor the list is
    // complete.
    if (n == 0) transfers_.erase(it);
}

void DragSession::handle(XEvent& event) {
    switch (event.type) {
        case MotionNotify:
            if (phase_ == Phase::Dragging) {
                // Only the latest position matters.
                while (XCheckTypedEvent(d_, MotionNotify, &event)) {
                }
                move_to(event.xmotion.x_root, event.xmotion.y_root, event.xmotion.time);
            }
            break;
        case ButtonRelease:
            // Other buttons may be pressed and released during the drag without ending it.
            if (phase_ == Phase::Dragging && event.xbutton.button == options_.button) {
                release_at(event.xbutton.x_root, event.xbutton.y_root, event.xbutton.time);
            }
            break;
        case KeyPress:
            if (phase_ == Phase::Dragging && XLookupKeysym(&event.xkey, 0) == XK_Escape) cancel();
            break;
        case ClientMessage: on_client_message(event.xclient); break;
        case SelectionRequest: serve(event.xselectionrequest); break;
        case PropertyNotify: on_property(event.xproperty); break;
        case Expose:
            // The count tells how many Expose events of the series follow; drawing at the last one
            // is enough.
            if (event.xexpose.window == picture_.window() && event.xexpose.count == 0) picture_.draw();
            break;
        default: break;
    }
}

// The next event of the drag's connection; false when the deadline passes first.
bool DragSession::next_event(XEvent& event, Clock::time_point deadline) {
    for (;;) {
        // Asked before poll: events Xlib has already read into its queue no longer show on the
        // socket.
        if (XPending(d_) > 0) {
            XNextEvent(d_, &event);
            return true;
        }
        const auto now = Clock::now();
        if (now >= deadline) return false;
        // The cast rounds down, so 1 is added; otherwise the last fraction of a millisecond would
        // be spent in polls that return at once.
        const auto wait = std::chrono::duration_cast<milliseconds>(deadline - now).count() + 1;
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(wait, 1000)));
    }
}

Result<DragOutResult> DragSession::run(Display* app_display) {
    const Time start = server_time();
    XSetSelectionOwner(d_, atoms_.selection, source_, start);
    // Setting the owner gives no answer of its own, so the server is asked whether it took effect.
    if (XGetSelectionOwner(d_, atoms_.selection) != source_) {
        return make_error(platform_texts::drag_cannot_offer.str());
    }

    // The toolkit holds the pointer since the button went down: hand it over to this connection.
    XUngrabPointer(app_display, CurrentTime);
    // The two connections are served independently: the sync makes sure the toolkit's release is
    // done before the grab is tried.
    XSync(app_display, False);
    if (!take_pointer()) {
        return make_error(platform_texts::drag_cannot_take_pointer.str());
    }

    Window root = None;
    Window child = None;
    int x = 0;
    int y = 0;
    int wx = 0;
    int wy = 0;
    unsigned int buttons = 0;
    XQueryPointer(d_, root_, &root, &child, &x, &y, &wx, &wy, &buttons);
    move_to(x, y, start);
    // Button 1 gives Button1Mask and button 3 that mask shifted by 2, which is Button3Mask. A
    // button outside 1 to 5 gives 0, and the test below then takes it as released.
    const unsigned int held = options_.button >= 1 && options_.button <= 5 ? (Button1Mask << (options_.button - 1)) : 0;
    // Released before the pointer was ours: that release is the drop.
    if ((buttons & held) == 0) release_at(x, y, start);

    const auto drag_deadline = Clock::now() + options_.time_limit;
    while (phase_ != Phase::Done) {
        XEvent event;
        // The time limit covers the dragging as a whole, not the pause between events; after the
        // release the wait for the target has its own deadline.
        const auto deadline = phase_ == Phase::Dragging ? drag_deadline : phase_deadline_;
        if (!next_event(event, deadline)) {
            cancel();
            break;
        }
        handle(event);
    }
    release_pointer();
    return result_;
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

}  // namespace

Result<DragOutResult> run_drag_out(_XDisplay* display, unsigned long window, const std::vector<PathString>& paths,
                                   const DragOutOptions& options) {
    if (display == nullptr || window == 0) return make_error("unsupported window handle");
    if (paths.empty()) return make_error(platform_texts::drag_no_files.str());
    std::vector<PathString> absolute;
    absolute.reserve(paths.size());
    for (const PathString& path : paths) {
        if (!is_absolute_path(path)) {
            return make_error(fill(tr(platform_texts::drag_not_absolute), {path}));
        }
        absolute.push_back(normalize_path(path));
    }

    // A separate connection to the same display keeps the drag's events and grabs apart from those
    // of the toolkit.
    std::unique_ptr<Display, DisplayCloser> own_connection(XOpenDisplay(DisplayString(display)));
    if (!own_connection) {
        return make_error(fill(tr(platform_texts::drag_cannot_open_display), {DisplayString(display)}));
    }
    Display* d = own_connection.get();
    // Installed before the window is looked up, as a bad handle causes an X error. Declared after
    // the connection and before the session, it outlives the session's clean-up and goes before
    // the connection closes.
    QuietErrors quiet(d);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, static_cast<Window>(window), &attributes)) return make_error("unsupported window handle");

    // The root comes from the window's attributes, so the drag runs on the screen that holds the
    // window.
    DragSession session(d, static_cast<Window>(window), attributes.root, uri_list(absolute), absolute.size(), options);
    return session.run(display);
}

}  // namespace quennel
