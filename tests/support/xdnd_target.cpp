/*
 * Runs an X11 drop target on a background thread and keeps a record of the drag traffic it sees.
 * The thread opens the display, builds the windows, reports ready or failed, then loops over
 * events until the destructor sets the stop flag. A drop starts a chain driven by events: the
 * TARGETS answer triggers the text/uri-list request, and that answer, whole or in INCR pieces,
 * leads to XdndFinished. The record and the flags are shared with the test's thread under one
 * mutex, and a condition variable wakes waiters as the record grows.
 */
#include "support/xdnd_target.h"

#include <poll.h>

#include <mutex>
#include <set>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quennel::test {

namespace {

// intern() fills this by position, so the members must keep the order of its names array.
struct Atoms {
    Atom aware, proxy, enter, position, status, leave, drop, finished, selection, action_copy, type_list, uri_list, targets, incr,
        targets_property, data_property;
};

Atoms intern(Display* d) {
    const char* names[] = {"XdndAware",        "XdndProxy",     "XdndEnter",    "XdndPosition",  "XdndStatus",
                           "XdndLeave",        "XdndDrop",      "XdndFinished", "XdndSelection", "XdndActionCopy",
                           "XdndTypeList",     "text/uri-list", "TARGETS",      "INCR",          "QUENNEL_TEST_TARGETS",
                           "QUENNEL_TEST_DATA"};
    constexpr int n = sizeof names / sizeof names[0];
    Atom a[n] = {};
    XInternAtoms(d, const_cast<char**>(names), n, False, a);
    return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]};
}

std::string atom_name(Display* d, Atom atom) {
    // None is no atom the server can name; asking for it would raise BadAtom.
    if (atom == None) return "None";
    char* name = XGetAtomName(d, atom);
    if (name == nullptr) return "?";
    std::string out = name;
    XFree(name);
    return out;
}

// Reads and deletes a whole property.
struct Property {
    Atom type = None;
    int format = 0;
    std::string bytes;                 // format 8
    // Xlib hands out format 32 items as longs, 8 bytes each on 64-bit Linux, hence the wide
    // element type.
    std::vector<unsigned long> items;  // format 32
};

Property take_property(Display* d, Window w, Atom property) {
    Property out;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units: 0x1FFFFFFF of them is 2147483644 bytes, so one call takes
    // the whole value. True deletes the property once it is read to its end, and in an INCR
    // transfer that deletion asks the source for the next piece. A property that does not exist
    // still gives Success, with type None and format 0, so both containers stay empty.
    if (XGetWindowProperty(d, w, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &out.type, &out.format, &count, &after, &data) != Success) {
        return out;
    }
    if (data != nullptr) {
        if (out.format == 8) out.bytes.assign(reinterpret_cast<char*>(data), count);
        if (out.format == 32) {
            const auto* items = reinterpret_cast<unsigned long*>(data);
            out.items.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

void set_window_property(Display* d, Window w, Atom property, Atom type, unsigned long value) {
    XChangeProperty(d, w, property, type, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
}

void send_message(Display* d, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // With an empty event mask the server delivers to the client that created the window, whatever
    // that client has selected.
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
}

// A target answers sources that may be gone already (a late XdndStatus to a source that ended
// its drag): the errors of the targets' connections are ignored, every other goes to the handler
// that was there before.
std::mutex g_targets_mutex;
std::set<Display*> g_target_displays;
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* d, XErrorEvent* error) {
    {
        // The lock ends before the previous handler is called, so that handler never runs with the
        // mutex held.
        std::lock_guard lock(g_targets_mutex);
        if (g_target_displays.count(d) != 0) return 0;
    }
    return g_previous_handler != nullptr ? g_previous_handler(d, error) : 0;
}

void quiet_errors_of(Display* d) {
    static std::once_flag installed;
    // Installed once per process: a second call would get on_x_error back as the previous handler,
    // and an error of any other connection would then recurse without end.
    std::call_once(installed, [] { g_previous_handler = XSetErrorHandler(on_x_error); });
    std::lock_guard lock(g_targets_mutex);
    g_target_displays.insert(d);
}

void close_target_display(Display* d) {
    // Closing syncs with the server and may still deliver errors to on_x_error, which takes the
    // mutex: so it happens before the lock, and while the display is still listed as one to
    // ignore.
    XCloseDisplay(d);
    std::lock_guard lock(g_targets_mutex);
    g_target_displays.erase(d);
}

}  // namespace

XdndTarget::XdndTarget(const std::string& display, XdndTargetOptions options) : display_name_(display), options_(options) {
    thread_ = std::thread([this] { run(); });
}

XdndTarget::~XdndTarget() {
    {
        std::lock_guard lock(mutex_);
        // No wake-up is sent: the idle event loop looks at this flag about every 20 ms.
        stop_ = true;
    }
    thread_.join();
}

bool XdndTarget::wait_ready(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // A failed setup ends the wait early; the result is then false, as after a timeout.
    changed_.wait_for(lock, timeout, [&] { return ready_ || failed_; });
    return ready_;
}

XdndRecord XdndTarget::record() {
    std::lock_guard lock(mutex_);
    return record_;
}

bool XdndTarget::wait_for(const std::function<bool(const XdndRecord&)>& condition, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition runs with mutex_ held, so it must not call record() or wait_for() on this
    // target: the mutex is not recursive.
    return changed_.wait_for(lock, timeout, [&] { return condition(record_); });
}

void XdndTarget::run() {
    Display* d = XOpenDisplay(display_name_.c_str());
    Display* visible_d = options_.via_proxy ? XOpenDisplay(display_name_.c_str()) : d;
    if (d == nullptr || visible_d == nullptr) {
        std::lock_guard lock(mutex_);
        failed_ = true;
        changed_.notify_all();
        if (d != nullptr) XCloseDisplay(d);
        if (visible_d != nullptr && visible_d != d) XCloseDisplay(visible_d);
        return;
    }
    quiet_errors_of(d);
    quiet_errors_of(visible_d);
    const Atoms atoms = intern(d);
    const Window root = DefaultRootWindow(d);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(visible_d, DefaultScreen(visible_d));
    Window parent = root;
    if (options_.framed) {
        parent = XCreateWindow(visible_d, root, options_.x, options_.y, static_cast<unsigned>(options_.width),
                               static_cast<unsigned>(options_.height), 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
        XMapWindow(visible_d, parent);
    }
    // Child coordinates count from the parent: with x = 50 the frame stands at 50 and the window
    // at 0 inside it, the same place on the screen.
    const int x = options_.framed ? 0 : options_.x;
    const int y = options_.framed ? 0 : options_.y;
    const Window visible = XCreateWindow(visible_d, parent, x, y, static_cast<unsigned>(options_.width), static_cast<unsigned>(options_.height),
                                         0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
    XSelectInput(visible_d, visible, StructureNotifyMask);
    Window receiver = visible;
    if (options_.via_proxy) {
        receiver = XCreateWindow(d, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, nullptr);
        // The proxy window names itself too, which lets a source tell a live proxy from a stale
        // window id.
        set_window_property(d, receiver, atoms.proxy, XA_WINDOW, receiver);
        if (options_.version > 0) set_window_property(d, receiver, atoms.aware, XA_ATOM, static_cast<unsigned long>(options_.version));
        // Requests of two connections have no order between them: the receiver and its properties
        // must be on the server before the visible window points to it.
        XSync(d, False);
        set_window_property(visible_d, visible, atoms.proxy, XA_WINDOW, receiver);
    } else if (options_.version > 0) {
        set_window_property(d, visible, atoms.aware, XA_ATOM, static_cast<unsigned long>(options_.version));
    }
    // XSelectInput replaces this connection's earlier mask for the window. Without
    // StructureNotifyMask repeated here, MapNotify would never come and the wait below would not
    // end. PropertyChangeMask brings the INCR pieces.
    XSelectInput(d, receiver, PropertyChangeMask | (receiver == visible ? StructureNotifyMask : 0));
    XMapWindow(visible_d, visible);
    XEvent event;
    XWindowEvent(visible_d, visible, StructureNotifyMask, &event);
    while (event.type != MapNotify) XWindowEvent(visible_d, visible, StructureNotifyMask, &event);
    XSync(visible_d, False);
    XSync(d, False);
    {
        std::lock_guard lock(mutex_);
        window_ = visible;
        ready_ = true;
        changed_.notify_all();
    }

    Window source = None;
    Time drop_time = CurrentTime;
    bool in_pieces = false;
    std::string pieces;
    // Writes record_, so the caller must hold mutex_. The message names the visible window, also
    // when the hidden one received the drop.
    const auto finish = [&](bool accepted) {
        send_message(d, source, atoms.finished, static_cast<long>(visible), accepted ? 1 : 0,
                     accepted ? static_cast<long>(atoms.action_copy) : 0, 0, 0);
        record_.finished_sent = true;
    };

    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) break;
        }
        // XPending comes before poll because Xlib may already have read events into its own queue,
        // where the socket no longer shows them.
        if (XPending(d) == 0 && (visible_d == d || XPending(visible_d) == 0)) {
            pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {ConnectionNumber(visible_d), POLLIN, 0}};
            poll(fds, visible_d == d ? 1 : 2, 20);
            continue;
        }
        // Only with a proxy: client messages that arrive here went to the visible window instead
        // of the hidden one.
        while (visible_d != d && XPending(visible_d) > 0) {
            XNextEvent(visible_d, &event);
            if (event.type == ClientMessage) {
                std::lock_guard lock(mutex_);
                ++record_.stray_messages;
                changed_.notify_all();
            }
        }
        if (XPending(d) == 0) continue;
        XNextEvent(d, &event);
        // Held for the whole event, so a waiter never sees a record that is half updated.
        std::lock_guard lock(mutex_);
        if (event.type == ClientMessage && event.xclient.format == 32) {
            const XClientMessageEvent& m = event.xclient;
            const bool xdnd = m.message_type == atoms.enter || m.message_type == atoms.position || m.message_type == atoms.leave ||
                              m.message_type == atoms.drop;
            if (xdnd) record_.window_fields.push_back(m.window);
            if (m.message_type == atoms.enter) {
                ++record_.enters;
                source = static_cast<Window>(m.data.l[0]);
                // The version is the top byte of the 32-bit field: 0x05000000 gives 5.
                record_.enter_version = (m.data.l[1] >> 24) & 0xFF;
                record_.enter_types.clear();
                for (int i = 2; i <= 4; ++i) {
                    if (m.data.l[i] != 0) record_.enter_types.push_back(atom_name(d, static_cast<Atom>(m.data.l[i])));
                }
            } else if (m.message_type == atoms.position) {
                ++record_.positions;
                source = static_cast<Window>(m.data.l[0]);
                // Both coordinates share one field, x in the upper 16 bits: 0x012C0064 gives x =
                // 300, y = 100.
                record_.last_x = static_cast<int>((m.data.l[2] >> 16) & 0xFFFF);
                record_.last_y = static_cast<int>(m.data.l[2] & 0xFFFF);
                record_.actions.push_back(atom_name(d, static_cast<Atom>(m.data.l[4])));
                // Bit 0 accepts the drop and bit 1 asks for further positions, so 3 accepts and 2
                // refuses; the empty rectangle leaves no area where the source may stay silent.
                send_message(d, source, atoms.status, static_cast<long>(m.window), options_.accept ? 3 : 2, 0, 0,
                             options_.accept ? static_cast<long>(XInternAtom(d, options_.action, False)) : 0);
            } else if (m.message_type == atoms.leave) {
                ++record_.leaves;
            } else if (m.message_type == atoms.drop) {
                ++record_.drops;
                source = static_cast<Window>(m.data.l[0]);
                drop_time = static_cast<Time>(m.data.l[2]);
                // The later steps of the drop run from the SelectionNotify answers; drop_time is
                // kept because the second request uses the same timestamp.
                XConvertSelection(d, atoms.selection, atoms.targets, atoms.targets_property, receiver, drop_time);
                XFlush(d);
            }
        } else if (event.type == SelectionNotify) {
            const XSelectionEvent& s = event.xselection;
            if (s.target == atoms.targets) {
                if (s.property != None) {
                    for (unsigned long a : take_property(d, receiver, s.property).items) {
                        record_.offered.push_back(atom_name(d, static_cast<Atom>(a)));
                    }
                }
                // Asked for even when TARGETS was refused; offered then just gains nothing.
                XConvertSelection(d, atoms.selection, atoms.uri_list, atoms.data_property, receiver, drop_time);
                XFlush(d);
            } else if (s.target == atoms.uri_list) {
                if (s.property == None) {
                    // The source refused the conversion: XdndFinished reports failure and got_data
                    // is left as it was.
                    finish(false);
                } else {
                    Property p = take_property(d, receiver, s.property);
                    XFlush(d);
                    if (p.type == atoms.incr) {
                        in_pieces = true;  // the deletion above asked for the first piece
                        pieces.clear();
                    } else {
                        record_.got_data = true;
                        record_.data = p.bytes;
                        finish(true);
                    }
                }
            }
        } else if (event.type == PropertyNotify && in_pieces && event.xproperty.atom == atoms.data_property &&
                   event.xproperty.state == PropertyNewValue) {
            // Only new values get here: the PropertyDelete events caused by our own reads are
            // skipped. The INCR announcement is not taken for a piece either, as its event comes
            // before SelectionNotify sets in_pieces.
            Property p = take_property(d, receiver, atoms.data_property);
            XFlush(d);
            // An empty piece ends the transfer: "ab", "cd" and "" give "abcd".
            if (p.bytes.empty()) {
                in_pieces = false;
                record_.got_data = true;
                record_.data_in_pieces = true;
                record_.data = pieces;
                finish(true);
            } else {
                pieces += p.bytes;
            }
        }
        changed_.notify_all();
    }
    // Without a proxy both pointers are the same connection, which must be closed once.
    if (visible_d != d) close_target_display(visible_d);
    close_target_display(d);
}

}  // namespace quennel::test
