/*
 * Decides in queue order which waiting operations may start, then starts them, so that none starts
 * on a disk key already taken.
 */
#include "ops/scheduler.h"

#include <set>

namespace quennel {

void schedule_operations(std::vector<Operation>& operations) {
    std::set<std::string> taken;
    for (const Operation& op : operations) {
        if (op.is_running()) taken.insert(op.disk_keys.begin(), op.disk_keys.end());
    }
    // Every decision is made before any launcher runs.
    std::vector<std::pair<std::size_t, std::optional<std::string>>> decisions;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const Operation& op = operations[i];
        if (!op.is_waiting()) continue;
        std::optional<std::string> busy;
        for (const std::string& key : op.disk_keys) {
            if (taken.count(key)) {
                busy = key;
                break;
            }
        }
        // An operation told to wait claims none of its keys: if the first waits for C and also
        // needs D, a later one needing D alone may start before it.
        if (!busy) taken.insert(op.disk_keys.begin(), op.disk_keys.end());
        decisions.emplace_back(i, std::move(busy));
    }
    for (auto& [index, busy] : decisions) {
        Operation& op = operations[index];
        op.waiting_for = std::move(busy);
        if (op.waiting_for) continue;
        // Taken out before the call, so a started entry keeps no launcher.
        Launcher launcher = std::move(*op.launcher);
        op.launcher.reset();
        op.handle = launcher();
        op.started_at = OperationClock::now();
    }
}

}  // namespace quennel
