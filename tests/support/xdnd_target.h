// A small XDND drop target for the tests: a window on its own X connection, served by a thread of
// its own, that records every XDND message it receives, answers positions, and on a drop fetches
// TARGETS and the text/uri-list (INCR pieces included) from the source, then answers XdndFinished.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quennel::test {

struct XdndTargetOptions {
    int x = 0;
    int y = 0;
    int width = 100;
    int height = 100;
    long version = 5;                       // written as the window's XdndAware; 0: no XdndAware at all
    bool accept = true;                     // the XdndStatus answer
    bool via_proxy = false;                 // the visible window has only an XdndProxy naming a hidden window,
                                            // which takes the messages; the visible window belongs to another
                                            // connection, which must receive nothing
    const char* action = "XdndActionCopy";  // the action of an accepting XdndStatus
    bool framed = false;                    // the window is the child of a plain frame window, as a window
                                            // manager puts it
};

// What the target saw.
struct XdndRecord {
    int enters = 0;
    int positions = 0;
    int leaves = 0;
    int drops = 0;
    long enter_version = 0;
    std::vector<std::string> enter_types;      // the types of XdndEnter
    std::vector<std::string> actions;          // the action of each XdndPosition
    std::vector<unsigned long> window_fields;  // the window field of every XDND message
    int last_x = -1;                           // the last position's root coordinates
    int last_y = -1;
    std::vector<std::string> offered;  // the TARGETS answer of the source
    bool got_data = false;             // the text/uri-list arrived
    bool data_in_pieces = false;       // ... through INCR
    std::string data;
    bool finished_sent = false;
    int stray_messages = 0;  // messages that reached the visible window's own connection
};

class XdndTarget {
public:
    XdndTarget(const std::string& display, XdndTargetOptions options);
    ~XdndTarget();
    XdndTarget(const XdndTarget&) = delete;
    XdndTarget& operator=(const XdndTarget&) = delete;

    // The window is mapped and ready; false after the timeout or when it could not be made.
    bool wait_ready(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The visible window under the pointer.
    unsigned long window() const { return window_; }

    XdndRecord record();
    // Waits until the record satisfies the condition.
    bool wait_for(const std::function<bool(const XdndRecord&)>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void run();

    std::string display_name_;
    XdndTargetOptions options_;
    std::mutex mutex_;
    std::condition_variable changed_;
    XdndRecord record_;
    bool ready_ = false;
    bool failed_ = false;
    bool stop_ = false;
    unsigned long window_ = 0;
    std::thread thread_;
};

}  // namespace quennel::test
