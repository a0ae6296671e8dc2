#include "quennelops/operation_task.h"

namespace quennelops {

bool check_operation_control(quennel::Receiver<OpCommand>& commands, const std::function<void()>& before_pause) {
    for (;;) {
        std::optional<OpCommand> command = commands.try_recv();
        if (!command) return commands.disconnected();
        if (command->is<OpCommand::Cancel>()) return true;
        if (!command->is<OpCommand::Pause>()) continue;
        if (before_pause) before_pause();
        for (;;) {
            std::optional<OpCommand> next = commands.recv();
            if (!next || next->is<OpCommand::Cancel>()) return true;
            if (next->is<OpCommand::Resume>()) break;
        }
    }
}

void report_not_started(const quennel::Sender<OpEvent>& events, const quennel::Error& error) {
    events.send(OpEvent::Error{PathString(), error.message});
    events.send(OpEvent::Finished{0, 1});
}

}  // namespace quennelops
