// Remote deletions (remote_transfers.h).
#include "remote/remote_transfers.h"

#include "quennelops/operation_task.h"
#include "remote/connect_remote.h"

namespace quennel {

using quennelops::OpEvent;

namespace {

// A job that carries no connector goes through connect_remote; one that does has it called
// instead, with the same parameters.
Result<std::unique_ptr<RemoteFileSystem>> open_connection(const RemoteConnector& connect, const ConnectionParams& params) {
    return connect ? connect(params) : connect_remote(params);
}

}  // namespace

void remote_delete_worker(RemoteDeleteJob job) {
    Result<std::unique_ptr<RemoteFileSystem>> connection = open_connection(job.connect, job.params);
    if (!connection) {
        // The failure concerns no single item, so its path is empty. Finished{0, 1} counts it as
        // the one error, and no Totals is sent before it.
        job.events.send(OpEvent::Error{PathString(), remote_connect_failure_text(connection.error())});
        job.events.send(OpEvent::Finished{0, 1});
        return;
    }
    const std::uint64_t count = job.items.size();
    job.events.send(OpEvent::Totals{count, 0});
    std::uint64_t done = 0;
    // Counts reported names, while done counts whole items, so the two need not add up to count:
    // one folder can report three names and add 3 here.
    std::uint64_t errors = 0;
    const TaskContext task;
    quennelops::ControlFeed feed(std::move(job.commands), task);
    const auto stop = [&] { return task.control().stop_here(); };
    for (const RemoteDeleteItem& item : job.items) {
        if (stop()) {
            job.events.send(OpEvent::Canceled{});
            return;
        }
        const bool removed = remove_remote_tree(
            **connection, item.remote_path, item.is_dir,
            [&](const std::string& path, std::string message) {
                job.events.send(OpEvent::Error{path, std::move(message)});
                ++errors;
            },
            stop);
        // The removal is handed the same stop and can end early, so a cancel is looked for before
        // its result is used. Canceled then takes the place of Finished.
        if (task.control().canceled()) {
            job.events.send(OpEvent::Canceled{});
            return;
        }
        if (removed) {
            ++done;
            job.events.send(OpEvent::Progress{item.remote_path, done, count, 0, 0});
        }
    }
    job.events.send(OpEvent::Finished{done, errors});
}

}  // namespace quennel
