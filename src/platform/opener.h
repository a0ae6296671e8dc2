// Handing a file or folder to its default application through the desktop's opener (xdg-open),
// started with posix_spawn and an argument vector (never a shell), and reaped by a task of its own
// so that the UI never waits for it.
#pragma once

#include <string>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "core/task_service.h"
#include "platform/local_files.h"

namespace quennel {

// An opener that ran and reported a failure.
struct OpenerFailure {
    PathString path;
    std::string error;  // in the interface language of the moment it ended
};

class SystemOpener {
public:
    // program: the opener's name (searched in PATH) or path.
    explicit SystemOpener(std::string program = "xdg-open");

    // Starts the opener with the path as its only argument. A start that fails is returned at
    // once; a failure the opener itself reports (its exit status) arrives later through
    // take_failures, with a repaint request. The task that waits for the opener ends when it does,
    // or when canceled (the opener is then left running, unreaped).
    Status open(TaskService& tasks, const LocalPath& path, const RepaintHandle& repaint);
    // The same for a web address ("https://" and the rest); any other text is refused at once.
    Status open_address(TaskService& tasks, std::string_view address, const RepaintHandle& repaint);

    // The failures reported since the last call, in the order they ended.
    std::vector<OpenerFailure> take_failures();

    const std::string& program() const { return program_; }

private:
    Status start(TaskService& tasks, std::string argument, const RepaintHandle& repaint);

    std::string program_;
    Sender<OpenerFailure> sender_;
    Receiver<OpenerFailure> receiver_;
};

// The text of an opener's exit status (xdg-open's codes 1 to 4, another code, a signal).
std::string opener_exit_text(int wait_status);

}  // namespace quennel
