#include "remote/connection_worker.h"

#include <utility>

#include "remote/ftp_backend.h"
#include "remote/sftp_backend.h"
#include "remote/webdav_backend.h"

namespace quennel {

Result<std::unique_ptr<RemoteFileSystem>> connect_with_prompt(const ConnectionParams& params, SharedHostKeyPrompt prompt) {
    switch (effective_protocol(params.protocol)) {
        case Protocol::Ftp: {
            prompt.reset();
            Result<std::unique_ptr<FtpBackend>> ftp = ftp_connect(params);
            if (!ftp) return make_error(ftp.error());
            return std::unique_ptr<RemoteFileSystem>(std::move(*ftp));
        }
        case Protocol::Sftp: {
            Result<std::unique_ptr<SftpBackend>> sftp = sftp_connect(params, std::move(prompt));
            if (!sftp) return make_error(sftp.error());
            return std::unique_ptr<RemoteFileSystem>(std::move(*sftp));
        }
        default: {
            prompt.reset();
            Result<std::unique_ptr<WebDavBackend>> webdav = webdav_connect(params);
            if (!webdav) return make_error(webdav.error());
            return std::unique_ptr<RemoteFileSystem>(std::move(*webdav));
        }
    }
}

void connect_worker(ConnectWorkerInput input) {
    const PromptedConnector connect = input.connect ? std::move(input.connect) : PromptedConnector(connect_with_prompt);
    Result<std::unique_ptr<RemoteFileSystem>> opened = connect(input.params, std::move(input.prompt));
    input.prompt.reset();
    ConnectEvent event;
    if (opened) {
        event.value = ConnectEvent::Connected{std::move(input.params), std::move(*opened)};
    } else {
        event.value = ConnectEvent::Failed{opened.error()};
    }
    // A dialog that is gone drops the event, and with it a new connection.
    if (input.events.send(std::move(event))) input.repaint.now();
    input.events.reset();
}

ConnectionAttempt start_connection_attempt(TaskService& tasks, ConnectionParams params, RepaintHandle repaint, PromptedConnector connect) {
    Channel<ConnectEvent> events = make_channel<ConnectEvent>();
    Channel<HostKeyAnswer> answers = make_channel<HostKeyAnswer>();
    SharedHostKeyPrompt prompt = channel_host_key_prompt(
        [sender = events.sender, repaint](HostKeyQuestion question) {
            if (!sender.send(ConnectEvent{ConnectEvent::HostKey{std::move(question)}})) return false;
            repaint.now();
            return true;
        },
        std::move(answers.receiver));

    // The body and the not-started handler share the input; whichever runs takes it.
    auto input = std::make_shared<ConnectWorkerInput>(
        ConnectWorkerInput{std::move(events.sender), std::move(params), std::move(prompt), std::move(connect), repaint});
    TaskStart task;
    task.name = "connection attempt";
    task.group = tasks.group("connection attempts", 0);
    task.body = [input](TaskContext&) { connect_worker(std::move(*input)); };
    task.not_started = [input](const Error& error) {
        input->prompt.reset();
        if (input->events.send(ConnectEvent{ConnectEvent::Failed{error.message}})) input->repaint.now();
        input->events.reset();
    };
    ConnectionAttempt attempt;
    attempt.events = std::move(events.receiver);
    attempt.answers = std::move(answers.sender);
    attempt.task = tasks.start(std::move(task));
    // A service that is shut down drops the task: nothing will be sent.
    if (attempt.task == 0) input.reset();
    return attempt;
}

}  // namespace quennel
