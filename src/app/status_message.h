// The two ways of telling the user something: the status message, one line of the status bar shown
// for 3 seconds after it was set, and the message box, a modal dialog with a title, a text and "OK".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quennel {

struct App;

using StatusClock = std::chrono::steady_clock;

struct StatusMessage {
    std::string text;
    StatusClock::time_point set_at;
};

inline constexpr std::chrono::seconds status_message_lifetime{3};

// Stores the text, stamped now, in place of the previous message.
void set_status_message(App& app, std::string_view text);
void set_status_message_owned(App& app, std::string text);

// The message text while it is shown: less than 3 seconds after it was set (a clock reading earlier
// than the stamp counts as no time elapsed); none afterwards and when there is none.
std::optional<std::string_view> shown_status_message(const App& app, StatusClock::time_point now);

// Opens the message box in place of any open dialog. Callers pass texts already in the interface
// language; the box keeps them as given.
void open_message_box(App& app, std::string_view title, std::string_view text);
void open_message_box_with_text(App& app, std::string_view title, std::string text);

}  // namespace quennel
