/*
 * Runs one change on a server as a background task and words two messages about connections.
 * start_remote_change moves the parameters, the change and the connector into the task, which
 * connects, hands the open connection to run_remote_change and turns the result into an outcome
 * for the receiver. A failed connect and a failed change end in different stages, each with its
 * error text as it came.
 */
#include "remote/remote_changes.h"

#include "core/text.h"
#include "remote/connect_remote.h"
#include "remote/remote_texts.h"

namespace quennel {

// Goes by the effective protocol; the plain HTTP flag counts for WebDAV only.
std::optional<std::string> password_in_clear_notice(const ConnectionParams& params) {
    if (params.password.empty()) return std::nullopt;
    const Protocol protocol = effective_protocol(params.protocol);
    if (protocol == Protocol::Ftp) return fill(tr(remote_texts::password_in_clear), {"FTP"});
    if (protocol == Protocol::WebDav && params.insecure_http) return fill(tr(remote_texts::password_in_clear), {"HTTP"});
    return std::nullopt;
}

std::string remote_connect_failure_text(std::string_view error) { return fill(tr(remote_texts::could_not_connect), {error}); }

// Picks the branch by the variant's type at compile time. The last branch takes whatever the
// others do not, which is Fetch today, so a new kind of change needs a branch of its own before
// it.
Status run_remote_change(RemoteFileSystem& connection, const RemoteChange& change) {
    return std::visit(
        [&](const auto& c) -> Status {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, RemoteChange::MakeFolder>) {
                return connection.make_dir(c.path);
            } else if constexpr (std::is_same_v<C, RemoteChange::Rename>) {
                return connection.rename(c.from, c.to);
            } else if constexpr (std::is_same_v<C, RemoteChange::Remove>) {
                for (const auto& [path, is_folder] : c.items) {
                    // Items removed before the failing one stay removed; nothing is rolled back.
                    if (Status removed = connection.remove_tree(path, is_folder); !removed) return removed;
                }
                return {};
            } else {
                // Under a control of its own, which nothing cancels.
                const TaskContext never;
                // download wants a counter; nothing reads this one.
                ProgressCounter moved;
                const TransferResult got = connection.download(c.remote, c.local, moved, never);
                if (got.outcome == TransferOutcome::Completed) return {};
                return make_error(got.error);
            }
        },
        change.what);
}

Receiver<RemoteChangeOutcome> start_remote_change(TaskService& tasks, ConnectionParams params, RemoteChange change,
                                                  const RepaintHandle& repaint, RemoteConnector connect) {
    // An empty std::function would throw when called, so the default is put in before the task
    // takes it.
    if (!connect) connect = connect_remote;
    ResultTask<RemoteChangeOutcome> task = tasks.start_with_result<RemoteChangeOutcome>(
        "remote change", TaskGroup{}, repaint,
        [params = std::move(params), change = std::move(change), connect = std::move(connect)](TaskContext&) {
            Result<std::unique_ptr<RemoteFileSystem>> connection = connect(params);
            if (!connection) return RemoteChangeOutcome(RemoteChangeOutcome::Stage::ConnectFailed, connection.error());
            Status done = run_remote_change(**connection, change);
            if (!done) return RemoteChangeOutcome(RemoteChangeOutcome::Stage::Failed, done.error());
            return RemoteChangeOutcome();
        });
    // A member is not moved implicitly on return, hence the explicit move.
    return std::move(task.receiver);
}

}  // namespace quennel
