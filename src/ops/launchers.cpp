#include "ops/launchers.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "quennelops/copy_move_worker.h"
#include "quennelops/delete_worker.h"
#include "quennelops/restore_worker.h"
#include "quennelops/ui_language.h"

namespace quennel {

namespace {

template <class Body, class Job>
void start_detached(Body body, Job job) {
    try {
        std::thread(body, std::move(job)).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace

Launcher launch_copy_move_job(std::vector<LocalPath> sources, LocalPath destination, bool is_move, bool verify) {
    return Launcher([sources = std::move(sources), destination = std::move(destination), is_move, verify]() mutable {
        return quennelops::spawn_copy_move(is_move, std::move(sources), std::move(destination), verify);
    });
}

Launcher launch_move_back_job(std::vector<LocalPath> sources, LocalPath destination) {
    return launch_copy_move_job(std::move(sources), std::move(destination), true, false);
}

Launcher launch_move_to_targets_job(std::vector<LocalPath> sources, std::vector<LocalPath> targets) {
    return Launcher([sources = std::move(sources), targets = std::move(targets)]() mutable {
        return quennelops::spawn_move_to_targets(std::move(sources), std::move(targets));
    });
}

Launcher launch_delete_job(std::vector<LocalPath> paths, bool permanent) {
    return Launcher([paths = std::move(paths), permanent]() mutable {
        auto events = make_channel<OpEvent>();
        auto commands = make_channel<OpCommand>();
        std::string label(permanent ? quennelops::tr("Suppression definitive", "Permanent deletion")
                                    : quennelops::tr("Mise a la corbeille", "Moving to Recycle Bin"));
        start_detached(quennelops::delete_worker,
                       quennelops::DeleteJob{std::move(events.sender), std::move(commands.receiver), std::move(paths), permanent, nullptr});
        return OperationHandle{std::move(events.receiver), std::move(commands.sender), std::move(label)};
    });
}

Launcher launch_restore_job(std::vector<RecycledItem> items) {
    return Launcher([items = std::move(items)]() mutable {
        auto events = make_channel<OpEvent>();
        auto commands = make_channel<OpCommand>();
        start_detached(quennelops::restore_worker,
                       quennelops::RestoreJob{std::move(events.sender), std::move(commands.receiver), std::move(items)});
        std::string label(quennelops::tr("Restauration depuis la Corbeille", "Restoring from Recycle Bin"));
        return OperationHandle{std::move(events.receiver), std::move(commands.sender), std::move(label)};
    });
}

}  // namespace quennel
