// One connection attempt of the connection dialog, run as a task: it opens the connection through
// connect_remote_asking under the task's control and reports on the attempt's event channel, ending with
// exactly one `Connected` or `Failed`. For SFTP a new or changed server key is put to the user on
// the way: the prompt sends a `HostKey` event and waits on the attempt's answer channel. The dialog
// abandons an attempt by canceling its task, which ends the connecting at once, and dropping its
// channel ends: a question still to come or waiting is refused, and a late result is dropped (a
// dropped connection closes at once).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "core/channel.h"
#include "core/result.h"
#include "core/task_service.h"
#include "remote/remote_file_system.h"
#include "remote/ssh_host_key.h"

namespace quennel {

struct ConnectEvent {
    struct HostKey {
        HostKeyQuestion question;
    };
    struct Connected {
        ConnectionParams params;
        std::unique_ptr<RemoteFileSystem> backend;  // owned by whoever takes the event
    };
    struct Failed {
        std::string text;  // the backend's text, unchanged
    };
    std::variant<HostKey, Connected, Failed> value;
};

// How an attempt connects: connect_remote_asking, whose `stop` is the task's cancel. Tests put their own
// here.
using PromptedConnector =
    std::function<Result<std::unique_ptr<RemoteFileSystem>>(const ConnectionParams&, const CancelToken& stop, SharedHostKeyPrompt)>;

// The worker's input, moved into its task.
struct ConnectWorkerInput {
    Sender<ConnectEvent> events;
    ConnectionParams params;
    SharedHostKeyPrompt prompt;
    PromptedConnector connect;  // empty: connect_remote_asking
    RepaintHandle repaint;      // asked for a frame after each event sent
};

// Connects until `stop` and sends the one result; a send that finds the dialog gone drops it.
void connect_worker(ConnectWorkerInput input, const CancelToken& stop);

// The dialog's ends of a running attempt; TaskService::cancel(task) ends its connecting.
struct ConnectionAttempt {
    Receiver<ConnectEvent> events;
    Sender<HostKeyAnswer> answers;
    TaskId task = 0;
};

// Makes the two channels and the prompt, and starts the worker as a task of the group
// "connection attempts". A task that gets no thread sends `Failed` with the reason.
ConnectionAttempt start_connection_attempt(TaskService& tasks, ConnectionParams params, RepaintHandle repaint, PromptedConnector connect = {});

}  // namespace quennel
