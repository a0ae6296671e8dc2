/*
 * Turns a drop on a folder into a queued move by preparing its label, disk keys, journal record
 * and launcher.
 */
#include "app/dropped_move.h"

#include "app/app.h"
#include "core/text.h"
#include "ops/disk_keys.h"
#include "ops/launchers.h"
#include "ops/operation_queue.h"

namespace quennel {

void queue_dropped_move(App& app, std::vector<PathString> sources, PathString destination) {
    std::string label = fill(tr("Deplacer vers {}", "Move to {}"), {destination});
    // The keys and the record are made first, from copies, because the launcher then takes the
    // sources and the destination by move. Swapping the steps would journal empty paths.
    std::vector<std::string> disk_keys = volume_keys(sources);
    if (auto key = volume_key(destination)) disk_keys.push_back(std::move(*key));
    JournalRecord record = JournalRecord::Move{sources, destination};
    Launcher launcher = launch_copy_move_job(std::move(sources), std::move(destination), true,
                                                 app.config.verify_after_copy);
    enqueue_operation(app.operations, OperationKind::Move, std::move(label), std::move(disk_keys), std::move(record),
                      std::move(launcher));
}

}  // namespace quennel
