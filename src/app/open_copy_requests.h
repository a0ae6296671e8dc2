// Opening a file of a remote or archive tab: its copy is made in "quennel_open" of the private
// temporary folder by a queued transfer (fs/open_copy.h) that shows its progress and can be paused
// or canceled in the operations views and never waits for a name change, then handed to its
// default application.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "platform/local_files.h"
#include "settings/app_config.h"

namespace quennel {

struct App;
struct Tab;

// A copy on its way: the operation that makes it and where it is made.
struct OpeningCopy {
    std::uint64_t operation = 0;
    Receiver<LocalPath> copy;
    std::string failure_title;  // the message box's title when the copy fails
};

// The App's copies on their way (App::opening_copies).
struct OpeningCopies {
    std::vector<OpeningCopy> waiting;
};

// The file at the tab path of a remote or archive tab, copied, then opened.
void open_copy_of_file(App& app, const Tab& tab, std::string_view path);

// The copies whose operation finished: handed to the opener, or their failure told in the message
// box ("Cannot download", "Cannot extract", or "Cannot write temporary file" for the folder); a
// canceled one is only dropped.
void take_opened_copies(App& app);

}  // namespace quennel
