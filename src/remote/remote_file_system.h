// The interface of an open connection to an FTP, SFTP or WebDAV server, and the transfer contract
// that every protocol's download and upload follow. Paths are absolute server paths formed by the
// caller; the implementations send them unchanged. Every call waits on the network: none is ever
// made on the UI thread.
//
// Index of this file:
// [SECTION] Connection records
// [SECTION] Transfers
// [SECTION] The connection interface
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.h"
#include "core/result.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "settings/app_config.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Connection records
//-----------------------------------------------------------------------------

// Everything a connection needs; a plain record copied freely. The password is never written into
// any text the program shows or logs.
struct ConnectionParams {
    std::string host;
    std::string username;
    std::string password;
    std::string root_path;  // the remote folder the connection opens on, as typed
    std::uint16_t port = 0;
    bool insecure_http = false;  // WebDAV over plain HTTP
    Protocol protocol = Protocol::Sftp;
};

// One item of a remote listing: a plain name (no folder part), never "." or "..".
struct RemoteEntry {
    std::string name;  // the name paths are made of
    std::uint64_t size = 0;
    std::optional<FileTime> modified;
    bool is_dir = false;  // a link is never a folder here
    // The name a server gives for display when it differs from `name` (a WebDAV displayname);
    // shown, never used to make a path.
    std::string display_name{};
    // A symbolic link (SFTP): its size and time are its target's when the target exists.
    bool is_link = false;
    bool link_to_folder = false;  // the link's target is a folder: opening the link enters it
};

//-----------------------------------------------------------------------------
// [SECTION] Transfers
//-----------------------------------------------------------------------------

// A transfer's bytes are counted in a ProgressCounter; it runs for a task (TaskContext): the task's
// control is asked between its pieces (stop_here: a cancel, a pause waits), its helpers are the
// task's.

// A source read by a library's send loop or a copy loop: every read first asks the control point and
// counts what it gives.
class TransferReader {
public:
    // A source of bytes: up to `size` bytes into `buffer`; 0 at its end; an error text on failure.
    class Source {
    public:
        virtual ~Source() = default;
        virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
    };

    TransferReader(ProgressCounter& progress, OperationControl& control, std::unique_ptr<Source> inner);

    // Bytes read (0 at the end of the data), or an error; a cancel sets canceled(), and the read
    // fails with "Operation canceled.".
    Result<std::size_t> read(char* buffer, std::size_t size);

    bool canceled() const { return canceled_.load(); }

private:
    ProgressCounter& progress_;
    OperationControl& control_;
    std::atomic<bool> canceled_ = false;
    std::unique_ptr<Source> inner_;
};

// Reads the reader to its end.
Result<std::string> read_all_cancellable(TransferReader& reader);

// A local file open for reading, as a transfer source.
Result<std::unique_ptr<TransferReader::Source>> open_local_source(const LocalPath& path);

//-----------------------------------------------------------------------------
// [SECTION] The connection interface
//-----------------------------------------------------------------------------

// A remote file open for reading, from its start.
class RemoteReader {
public:
    virtual ~RemoteReader() = default;
    // Up to `size` next bytes; 0 at the end; the protocol's text on failure.
    virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
};

// A remote file open for writing at exactly its path (created, or emptied when it exists). The data
// is whole on the server once finish() succeeds; destroyed before that, the transfer is abandoned and
// what the server keeps of it is the caller's to remove.
class RemoteWriter {
public:
    virtual ~RemoteWriter() = default;
    virtual Status write(std::string_view bytes) = 0;
    virtual Status finish() = 0;
    // Ends the transfer short before a removal of what the server keeps, waiting until the server
    // has let go of the file where dropping the writer would not (the default: nothing to wait for).
    virtual void end_short() {}
};

// How an upload makes its file on the server.
enum class UploadCreate : std::uint8_t {
    // At the path, emptying a file there (a backend that renames over a name writes a temporary of
    // its own first).
    Replacing,
    // A new file at exactly the path, never over anything (a caller's temporary).
    New,
};

// A local file a download fills, made by its caller: its descriptor and path, and what to call
// after each write (the caller's record of the file follows it).
struct LocalDownloadFile {
    int fd = -1;
    const LocalPath* path = nullptr;
    std::function<void()> grew;
};

// One open connection, owned by one holder at a time (a remote tab, a job, or the connection worker
// until it hands it over); moved between threads, never used by two at once. Destroying it closes
// the connection. Errors are the protocol layer's texts, returned unchanged; a failed list_dir gives
// no entries.
class RemoteFileSystem {
public:
    virtual ~RemoteFileSystem() = default;

    virtual Result<std::vector<RemoteEntry>> list_dir(std::string_view remote_path) = 0;
    // One item (a link as the link), its name the path's last component. The default lists the
    // parent folder; "/" is a folder. remote_texts::item_not_found when nothing has the name.
    virtual Result<RemoteEntry> stat(std::string_view remote_path);
    // Streaming access to one file. The defaults go through a file of the private temporary folder:
    // the whole file is downloaded before the first read, or uploaded by finish(). A writer makes
    // its file as `create` says.
    virtual Result<std::unique_ptr<RemoteReader>> open_read(std::string_view remote_path);
    virtual Result<std::unique_ptr<RemoteWriter>> open_write(std::string_view remote_path, UploadCreate create);
    virtual Status make_dir(std::string_view remote_path) = 0;
    virtual Status remove_file(std::string_view remote_path) = 0;
    // An empty folder.
    virtual Status remove_dir(std::string_view remote_path) = 0;
    virtual Status rename(std::string_view from_remote_path, std::string_view to_remote_path) = 0;
    // The rename of an item the caller knows to be a folder.
    virtual Status rename_dir(std::string_view from_remote_path, std::string_view to_remote_path) {
        return rename(from_remote_path, to_remote_path);
    }
    // The remote file into the local path, written in place when nothing has that name (the caller
    // gives a free temporary name); `progress` counts the bytes, the task's control is asked per chunk.
    virtual TransferResult download(std::string_view remote_path, const LocalPath& local_path, ProgressCounter& progress,
                                    const TaskContext& task) = 0;
    // The remote file into a local file its caller made empty (and recorded): written from its start
    // through `file.fd`, `file.grew` called after each write, the descriptor left open and the file
    // left in place whatever the outcome (the caller commits or removes it). By default through
    // download() at `file.path`.
    virtual TransferResult download_into(std::string_view remote_path, const LocalDownloadFile& file, ProgressCounter& progress,
                                         const TaskContext& task);
    // The local file to exactly `remote_path`, made as `create` says; a failed or canceled upload
    // may leave part of it there (the transfer jobs send to a free temporary name, created New, and
    // rename it once whole).
    TransferResult upload(const LocalPath& local_path, std::string_view remote_path, ProgressCounter& progress, const TaskContext& task,
                          UploadCreate create = UploadCreate::Replacing) {
        return upload_file(local_path, remote_path, progress, task, create);
    }
    virtual TransferResult upload_file(const LocalPath& local_path, std::string_view remote_path, ProgressCounter& progress,
                                       const TaskContext& task, UploadCreate create) = 0;
    // Called from another thread while a call runs (a canceled job whose server has stalled): makes
    // the running call fail at once, by closing its connection; a later call may connect again or
    // fail. The default does nothing (the call ends at its own time limit).
    virtual void interrupt() {}

    // The names the last list_dir left out because they are not plain names (is_safe_remote_name),
    // for a report; emptied by the call.
    virtual std::vector<std::string> take_refused_names() { return {}; }

    // How many files an upload job sends at once, each beyond the first over a connection of its
    // own opened with the same parameters. Above 1 this connection also takes calls from two
    // threads at once (the job makes folders on it while it uploads a file).
    virtual std::size_t upload_files_at_once() const { return 1; }
};

// The path of a temporary name beside a remote file, in its folder (transfer_temporary_name).
std::string remote_temporary_beside(std::string_view remote_path);

// Removes a transfer's temporary. A server may still hold it open for a moment after a stopped
// transfer (a WebDAV server finishing the request): removed again until it is gone, for at most
// about a second. A connection that fails to tell whether it is gone gives its error.
Status remove_remote_temporary(RemoteFileSystem& connection, const std::string& temporary);

// Puts a whole temporary under its target's name by a rename that never replaces. With `replace`
// (the user answered Replace), a target the server does not rename over is removed first, only now
// that the new data is whole.
Status commit_remote_temporary(RemoteFileSystem& connection, const std::string& temporary, const std::string& target, bool replace);

// The protocol that serves a connection: every value other than Ftp and Sftp is WebDAV.
Protocol effective_protocol(Protocol protocol);

// The child path of a remote folder: one "/" between them unless the folder ends with one.
std::string join_remote_child(std::string_view folder, std::string_view name);

// A server's name that is safe as one path component: not empty, not "." or "..", without "/",
// NUL, CR or LF.
bool is_safe_remote_name(std::string_view name);

// The listing's entries with safe names, and the unsafe names that were dropped.
struct SafeListing {
    std::vector<RemoteEntry> entries;
    std::vector<std::string> dropped;
};
SafeListing keep_safe_entries(std::vector<RemoteEntry> entries);

}  // namespace quennel
