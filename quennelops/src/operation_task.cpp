#include "quennelops/operation_task.h"

#include <chrono>

namespace quennelops {

ControlFeed::ControlFeed(quennel::Receiver<OpCommand> commands, const quennel::TaskContext& task)
    : control_(task.control()), helper_(task) {
    auto forward = quennel::make_channel<OpCommand>();
    answers_ = std::move(forward.receiver);
    // What was queued before the worker began counts from its first control point.
    while (std::optional<OpCommand> queued = commands.try_recv()) take(std::move(*queued), forward.sender);
    if (commands.disconnected()) control_.cancel();
    auto held = std::make_shared<quennel::Receiver<OpCommand>>(std::move(commands));
    auto feed = [this, held, sender = std::move(forward.sender)]() mutable { run(std::move(*held), std::move(sender)); };
    if (!helper_.start(feed) && !system_helper_.start(feed)) control_.cancel();
}

ControlFeed::~ControlFeed() {
    done_ = true;
    helper_.join();
    system_helper_.join();
}

void ControlFeed::run(quennel::Receiver<OpCommand> commands, quennel::Sender<OpCommand> answers) {
    // The end of the worker is seen within one wait.
    constexpr std::chrono::milliseconds wait{20};
    while (!done_) {
        std::optional<OpCommand> command = commands.recv_timeout(wait);
        if (!command) {
            if (!commands.disconnected()) continue;
            control_.cancel();
            return;  // the answers' channel closes with `answers`
        }
        take(std::move(*command), answers);
    }
}

void ControlFeed::take(OpCommand command, const quennel::Sender<OpCommand>& answers) {
    if (command.is<OpCommand::Pause>()) {
        control_.pause();
    } else if (command.is<OpCommand::Resume>()) {
        control_.resume();
    } else {
        if (command.is<OpCommand::Cancel>()) control_.cancel();
        answers.send(std::move(command));
    }
}

void report_not_started(const quennel::Sender<OpEvent>& events, const quennel::Error& error) {
    events.send(OpEvent::Error{PathString(), error.message});
    events.send(OpEvent::Finished{0, 1});
}

}  // namespace quennelops
