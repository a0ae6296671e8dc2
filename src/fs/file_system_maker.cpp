/*
 * Turns a location into a function run later: a maker captures what it needs, and no connection is
 * opened until operator() runs it with the services and the task. The file system it yields is
 * then tied to the task's cancel and handed out as one shared pointer that keeps both alive.
 * reach_for_operation adds the reporting for work that sends events.
 */
#include "fs/file_system_maker.h"

#include "core/operation_control.h"
#include "fs/archive_file_system.h"
#include "fs/local_file_system.h"
#include "fs/remote_connection_file_system.h"

namespace quennel {

// A default-made maker holds no function, and calling it throws std::bad_function_call: test it
// with operator bool first.
Result<ReachedFileSystem> FileSystemMaker::operator()(const FileSystemServices& services, const TaskContext& task) const {
    Result<std::shared_ptr<FileSystem>> made = make_(services, task.cancel_token());
    if (!made) return make_error(made.error());
    // The binding goes before the file system it interrupts.
    struct Bound {
        // Members are built in the order they are declared, so file_system is already set when
        // `interrupt` takes a reference to what it points to.
        Bound(std::shared_ptr<FileSystem> made, const CancelToken& stop) : file_system(std::move(made)), interrupt(stop, *file_system) {}
        std::shared_ptr<FileSystem> file_system;
        InterruptOnCancel<FileSystem> interrupt;
    };
    auto bound = std::make_shared<Bound>(std::move(*made), task.cancel_token());
    FileSystem* file_system = bound->file_system.get();
    // This pointer shares ownership of the whole Bound while pointing at its file system, so the
    // binding ends with the last copy. The raw pointer is taken beforehand because `bound` is
    // moved from here.
    return ReachedFileSystem{std::shared_ptr<FileSystem>(std::move(bound), file_system)};
}

FileSystemMaker local_file_system_maker() {
    return FileSystemMaker([](const FileSystemServices&, const CancelToken&) -> Result<std::shared_ptr<FileSystem>> {
        // The one local file system holds no state: shared without an owner.
        return std::shared_ptr<FileSystem>(std::shared_ptr<FileSystem>(), &local_file_system());
    });
}

FileSystemMaker remote_file_system_maker(ConnectionParams params) {
    return FileSystemMaker(
        [params = std::move(params)](const FileSystemServices& services, const CancelToken& stop) -> Result<std::shared_ptr<FileSystem>> {
            Result<std::unique_ptr<RemoteFileSystem>> connected = services.connect(params, stop);
            if (!connected) return make_error(connected.error());
            return std::shared_ptr<FileSystem>(std::make_shared<RemoteConnectionFileSystem>(std::move(*connected)));
        });
}

FileSystemMaker archive_file_system_maker(std::shared_ptr<const ArchiveIndex> index) {
    return FileSystemMaker(
        [index = std::move(index)](const FileSystemServices& services, const CancelToken&) -> Result<std::shared_ptr<FileSystem>> {
            if (services.archive_reader) return std::shared_ptr<FileSystem>(services.archive_reader(index));
            // Index and reader share one owner; the index is declared first, so it is destroyed
            // last.
            struct Held {
                std::shared_ptr<const ArchiveIndex> index;
                ArchiveFileSystem file_system;
            };
            // *index is the shared object itself, which keeps its address while Held is moved into
            // place.
            auto held = std::make_shared<Held>(Held{index, ArchiveFileSystem(*index)});
            return std::shared_ptr<FileSystem>(held, &held->file_system);
        });
}

FileSystemMaker file_system_maker_of(const Location& location) {
    if (const auto* remote = std::get_if<RemoteLocation>(&location)) return remote_file_system_maker(remote->params);
    // The copy is made once; the file systems this maker makes later share it.
    if (const auto* archive = std::get_if<ArchiveIndex>(&location))
        return archive_file_system_maker(std::make_shared<const ArchiveIndex>(*archive));
    return local_file_system_maker();
}

std::optional<ReachedFileSystem> reach_for_operation(const FileSystemMaker& maker, const FileSystemServices& services,
                                                     const Sender<quennelops::OpEvent>& events, const PathString& at, const TaskContext& task) {
    Result<ReachedFileSystem> reached = maker(services, task);
    if (reached) return std::move(*reached);
    // The cancel is asked about first: a canceled connection attempt also comes back as an error
    // and would otherwise be reported as a failed connection.
    if (task.canceled()) {
        events.send(quennelops::OpEvent::Canceled{});
    } else {
        events.send(quennelops::OpEvent::Error{at, remote_connect_failure_text(reached.error())});
        events.send(quennelops::OpEvent::Finished{0, 1});
    }
    return std::nullopt;
}

}  // namespace quennel
