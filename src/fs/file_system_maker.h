// The file system that background work over a location reaches it by, made on that work's thread:
// the local one, a connection of the work's own with the remote location's parameters, or the
// reader of an archive over a copy of its index. What a location's work needs to outlive the
// location (the tab may change or close meanwhile) is held by the maker.
#pragma once

#include <functional>
#include <memory>

#include "archive/archive_index.h"
#include "core/result.h"
#include "fs/file_system.h"
#include "fs/location.h"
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

// FileSystem::interrupt makes a call under way fail at once (a stalled server: its connection is
// closed).
struct ReachedFileSystem {
    std::shared_ptr<FileSystem> file_system;
};

// Makes the file system; the error text when it cannot (the server refuses the connection). `stop`,
// the work's cancel, ends the making at once (a connection still being opened).
using FileSystemMaker = std::function<Result<ReachedFileSystem>(const FileSystemServices&, const CancelToken& stop)>;

FileSystemMaker local_file_system_maker();
FileSystemMaker remote_file_system_maker(ConnectionParams params);
FileSystemMaker archive_file_system_maker(std::shared_ptr<const ArchiveIndex> index);

// The maker for the location, as above (an archive's index copied now).
FileSystemMaker file_system_maker_of(const Location& location);

}  // namespace quennel
