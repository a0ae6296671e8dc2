// The changes a remote tab asks of its server (a new folder, a rename, a deletion) and the fetch of
// one of its files for opening, each run as a task of the service with a connection of its own
// (connect_remote, from a copy of the tab's parameters), so that the window never waits on the
// server and the tab's own connection stays with its listings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "remote/remote_file_system.h"

namespace quennel {

struct RemoteChange {
    struct MakeFolder {
        std::string path;
    };
    // Never over an existing item.
    struct Rename {
        std::string from;
        std::string to;
    };
    // Each item with everything in it (remove_tree), in order; the first failure ends it.
    struct Remove {
        std::vector<std::pair<std::string, bool>> items;  // remote path, is a folder
    };
    // The remote file downloaded to the local path, replacing a file there.
    struct Fetch {
        std::string remote;
        LocalPath local;
    };
    std::variant<MakeFolder, Rename, Remove, Fetch> what;
};

// How a change gets its connection: connect_remote, or a test's own.
using RemoteConnector = std::function<Result<std::unique_ptr<RemoteFileSystem>>(const ConnectionParams&)>;

// What came of a change: done, or the connect's failure, or the server's (texts unchanged).
struct RemoteChangeOutcome {
    enum class Stage : std::uint8_t { Done, ConnectFailed, Failed };
    Stage stage = Stage::Done;
    std::string error;

    RemoteChangeOutcome() = default;
    RemoteChangeOutcome(Stage s, std::string e) : stage(s), error(std::move(e)) {}
    // A task that got no thread.
    explicit RemoteChangeOutcome(const Error& e) : stage(Stage::Failed), error(e.message) {}
    bool done() const { return stage == Stage::Done; }
};

// "The password travels in clear (FTP)." for FTP, "(HTTP)" for WebDAV over plain HTTP; none when
// the connection is encrypted (or carries no password).
std::optional<std::string> password_in_clear_notice(const ConnectionParams& params);

// "Could not connect: {e}".
std::string remote_connect_failure_text(std::string_view error);

// Runs the change on a connection of its own; the outcome comes on the receiver, followed by a
// repaint.
Receiver<RemoteChangeOutcome> start_remote_change(TaskService& tasks, ConnectionParams params, RemoteChange change,
                                                  const RepaintHandle& repaint, RemoteConnector connect = {});

// The change through an open connection, on the calling thread (the task's body): nothing, or the
// server's failure.
Status run_remote_change(RemoteFileSystem& connection, const RemoteChange& change);

}  // namespace quennel
