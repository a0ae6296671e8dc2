/*
 * Runs one connection attempt off the dialog's thread and hands back what happens over channels.
 * start_connection_attempt builds the event and answer channels, gives the dialog one end of each
 * and packs the others into a shared input; connect_worker then consumes that input, connects and
 * sends the result. Each successful send is followed by a repaint request, so that the dialog
 * wakes to read it.
 */
#include "remote/connection_worker.h"

#include <utility>

#include "remote/connect_remote.h"

namespace quennel {

void connect_worker(ConnectWorkerInput input, const CancelToken& stop) {
    const PromptedConnector connect = input.connect ? std::move(input.connect) : PromptedConnector(connect_remote_asking);
    Result<std::unique_ptr<RemoteFileSystem>> opened = connect(input.params, stop, std::move(input.prompt));
    // The prompt holds a sender of its own, so the event channel has no sender left only once both
    // the prompt and input.events are gone.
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
    // Built before events.sender is moved into the input below, because the lambda needs its own
    // copy. A failed send returns false: with the dialog gone nobody could answer.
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
    task.body = [input](TaskContext& context) { connect_worker(std::move(*input), context.cancel_token()); };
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
