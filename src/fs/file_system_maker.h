// The file system that background work over a location reaches it by, made on that work's thread:
// the local one, a connection of the work's own with the remote location's parameters, or the
// reader of an archive over a copy of its index. What a location's work needs to outlive the
// location (the tab may change or close meanwhile) is held by the maker.
//
// It is the one way a job makes a file system, and it binds the job's cancel: a cancel of the task
// it was made for interrupts it (FileSystem::interrupt: a call under way on a stalled server fails
// at once, its connection closed) for as long as it lives. No caller binds the cancel itself.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "archive/archive_index.h"
#include "core/channel.h"
#include "core/result.h"
#include "core/task_service.h"
#include "fs/file_system.h"
#include "fs/location.h"
#include "quennelops/op_messages.h"
#include "remote/connect_remote.h"

namespace quennel {

// The file system that reads the entries of an archive (it keeps the index it is given).
using ArchiveReaderFactory = std::function<std::unique_ptr<FileSystem>(std::shared_ptr<const ArchiveIndex>)>;

// How the work reaches servers and archives; a test gives its own.
struct FileSystemServices {
    // A remote location's file system is a connection of the work's own.
    RemoteConnector connect = connect_remote;
    // None: the file-system layer's ArchiveFileSystem over the index.
    ArchiveReaderFactory archive_reader;
};

// A made file system; the task's cancel interrupts it while any copy of `file_system` lives.
struct ReachedFileSystem {
    std::shared_ptr<FileSystem> file_system;
};

class FileSystemMaker {
public:
    FileSystemMaker() = default;  // makes nothing (false)
    explicit operator bool() const { return static_cast<bool>(make_); }

    // Makes the file system for `task`, bound to its cancel; the error text when it cannot (the
    // server refuses the connection). The cancel also ends the making at once (a connection still
    // being opened).
    Result<ReachedFileSystem> operator()(const FileSystemServices& services, const TaskContext& task) const;

private:
    using Make = std::function<Result<std::shared_ptr<FileSystem>>(const FileSystemServices&, const CancelToken& stop)>;
    explicit FileSystemMaker(Make make) : make_(std::move(make)) {}
    friend FileSystemMaker local_file_system_maker();
    friend FileSystemMaker remote_file_system_maker(ConnectionParams params);
    friend FileSystemMaker archive_file_system_maker(std::shared_ptr<const ArchiveIndex> index);

    Make make_;
};

FileSystemMaker local_file_system_maker();
FileSystemMaker remote_file_system_maker(ConnectionParams params);
FileSystemMaker archive_file_system_maker(std::shared_ptr<const ArchiveIndex> index);

// The maker for the location, as above (an archive's index copied now).
FileSystemMaker file_system_maker_of(const Location& location);

// For an operation: the file system, or none once the failure is reported on `events` (Canceled
// when the task's cancel ended the making; otherwise "Could not connect: ..." against `at`, then
// Finished).
std::optional<ReachedFileSystem> reach_for_operation(const FileSystemMaker& maker, const FileSystemServices& services,
                                                     const Sender<quennelops::OpEvent>& events, const PathString& at, const TaskContext& task);

}  // namespace quennel
