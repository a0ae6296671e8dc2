#include "ops/operation_queue.h"

#include <algorithm>

#include "ops/disk_keys.h"
#include "ops/scheduler.h"

namespace quennel {

namespace {

Operation* find_operation(OperationQueue& queue, std::uint64_t id) {
    for (Operation& op : queue.operations) {
        if (op.id == id) return &op;
    }
    return nullptr;
}

}  // namespace

std::uint64_t enqueue_operation(OperationQueue& queue, OperationKind kind, std::string label,
                                std::vector<std::string> disk_keys, std::optional<JournalRecord> journal_record,
                                Launcher launcher) {
    Operation op;
    op.id = queue.next_operation_id++;
    op.kind = kind;
    op.label = std::move(label);
    sort_dedup_paths(disk_keys);
    op.disk_keys = std::move(disk_keys);
    op.journal_record = std::move(journal_record);
    op.launcher = std::move(launcher);
    const std::uint64_t id = op.id;
    queue.operations.push_back(std::move(op));
    schedule_operations(queue.operations);
    return id;
}

void cancel_operation(OperationQueue& queue, std::uint64_t id) {
    if (Operation* op = find_operation(queue, id)) {
        if (!op->handle) {
            std::erase_if(queue.operations, [id](const Operation& o) { return o.id == id; });
        } else {
            op->handle->commands.send(OpCommand::Cancel{});
        }
    }
    schedule_operations(queue.operations);
}

void toggle_operation_pause(OperationQueue& queue, std::uint64_t id) {
    Operation* op = find_operation(queue, id);
    if (op == nullptr || !op->handle) return;
    if (op->paused) {
        op->handle->commands.send(OpCommand::Resume{});
    } else {
        op->handle->commands.send(OpCommand::Pause{});
    }
    op->paused = !op->paused;
}

void answer_operation_conflict(OperationQueue& queue, std::uint64_t id, OpCommand answer) {
    Operation* op = find_operation(queue, id);
    if (op == nullptr) return;
    if (op->handle) op->handle->commands.send(std::move(answer));
    op->pending_conflict.reset();
}

}  // namespace quennel
