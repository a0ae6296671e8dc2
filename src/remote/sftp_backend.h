// The SFTP implementation of RemoteFileSystem: one SSH connection with one SFTP session, opened by
// sftp_connect and closed when the backend goes. Every operation waits on the calling thread until
// the server has answered (each request within 10 seconds); the calling thread is never the UI
// thread. Paths are sent as given.
//
// Index of this file:
// [SECTION] Connecting
// [SECTION] The backend
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_text.h"
#include "core/result.h"
#include "remote/remote_file_system.h"
#include "remote/sftp_packets.h"
#include "remote/sftp_session.h"
#include "remote/ssh_connection.h"
#include "remote/ssh_host_key.h"

namespace quennel {

class SftpBackend;

//-----------------------------------------------------------------------------
// [SECTION] Connecting
//-----------------------------------------------------------------------------

struct SftpConnectSettings {
    std::chrono::milliseconds timeout{10000};  // each wait of the connection and of every SFTP request
    // Ends the opening at once, whatever step it waits on (ConnectStop); the connection's own
    // reopening after the server closed it too. The job's token, or no_cancel written out.
    CancelToken stop;
};

// The known-hosts file: "known_hosts" in the configuration folder, which is created when missing;
// none when there is no configuration folder (then no key can be checked and no connection opens).
std::optional<PathString> sftp_known_hosts_path();

// Opens an SFTP connection with the host, port, user name and password of the parameters (as they
// are: nothing trimmed). A server key that is new or changed is put to `prompt`; without one it is
// refused ("Unknown server key"). The error is the failing step's text, unchanged. Once connected,
// the server's recorded leftover temporaries are removed (leftover_temporaries.h).
Result<std::unique_ptr<SftpBackend>> sftp_connect(const ConnectionParams& params, SharedHostKeyPrompt prompt,
                                                  const SftpConnectSettings& settings);

//-----------------------------------------------------------------------------
// [SECTION] The backend
//-----------------------------------------------------------------------------

class SftpBackend final : public RemoteFileSystem {
public:
    SftpBackend(std::unique_ptr<SftpSession> session, SshAlgorithms algorithms);
    ~SftpBackend() override;

    // The folder's entries in the order the server sent them (the entries of its last answer first),
    // "." and ".." left out; names are as the server gave them. Each link's target is looked at
    // (one STAT per link, pipelined).
    Result<std::vector<RemoteEntry>> list_dir(std::string_view remote_path) override;
    // LSTAT, and STAT of a link's target.
    Result<RemoteEntry> stat(std::string_view remote_path) override;
    Status make_dir(std::string_view remote_path) override;
    Status remove_file(std::string_view remote_path) override;
    Status remove_dir(std::string_view remote_path) override;
    // The protocol's plain rename: whether an existing target is replaced is the server's choice.
    Status rename(std::string_view from_remote_path, std::string_view to_remote_path) override;
    // Into a temporary file beside the local path, renamed over it only once complete: a failed or
    // canceled download leaves an existing file as it was and no partial file behind.
    TransferResult download(std::string_view remote_path, const LocalPath& local_path, ProgressCounter& progress,
                            const TaskContext& task) override;
    TransferResult download_into(std::string_view remote_path, const LocalDownloadFile& file, ProgressCounter& progress,
                                 const TaskContext& task) override;
    // Where the server offers posix-rename@openssh.com, into a temporary name beside the remote path,
    // renamed over it once complete and flushed; otherwise into the path itself. Either way a failed
    // or canceled upload removes what it wrote.
    TransferResult upload_file(const LocalPath& local_path, std::string_view remote_path, ProgressCounter& progress, const TaskContext& task,
                               UploadCreate create) override;
    // Streams over the session, which they hold until they go (READ requests as the bytes are
    // asked for, a few ahead; WRITE requests as bytes are given, the file flushed by finish()).
    Result<std::unique_ptr<RemoteReader>> open_read(std::string_view remote_path) override;
    Result<std::unique_ptr<RemoteWriter>> open_write(std::string_view remote_path, UploadCreate create) override;

    // Calls from several threads take turns on the session; a file's requests, its fsync among
    // them, hold it until the file is done, so files overlap only over connections of their own.
    std::size_t upload_files_at_once() const override { return 4; }
    // Shuts the connection's socket down: what a call waits on fails at once (its flush session,
    // a channel of the same connection, with it).
    // A session closed so is never opened again.
    void interrupt() override {
        interrupted_ = true;
        std::lock_guard swap(swap_mutex_);
        session_->interrupt();
    }

    const SftpServerFeatures& features() const { return session_->features(); }
    const SshAlgorithms& algorithms() const { return algorithms_; }
    std::uint64_t open_handles() const { return session_->open_handles(); }

private:
    // The second SFTP session of the connection, through which a large upload's file is flushed
    // while it is written: opened by the first upload that asks, kept for the later ones, none when
    // the server refused it. Only used while a call holds the first session.
    SftpSession* flush_session(SftpCall& call);

    std::unique_ptr<SftpSession> session_;
    SshAlgorithms algorithms_;
    std::unique_ptr<SftpSession> flush_session_;
    bool flush_session_refused_ = false;

    // The session of the next call. A connection the server closed (it restarted, or let an idle
    // connection go) is opened again for a listing, with the parameters it was opened with (none: it
    // stays closed); every other call fails on it. The closed session is kept until the backend
    // goes, for a call another thread may still be making on it.
    friend Result<std::unique_ptr<SftpBackend>> sftp_connect(const ConnectionParams&, SharedHostKeyPrompt, const SftpConnectSettings&);
    SftpSession& session(bool reopen_if_closed = false);
    std::optional<ConnectionParams> reconnect_params_;
    SftpConnectSettings reconnect_settings_;
    std::mutex session_mutex_;
    // Held only while session_ is replaced, so that interrupt() never waits on a reconnect.
    std::mutex swap_mutex_;
    std::atomic<bool> interrupted_ = false;
    std::vector<std::unique_ptr<SftpSession>> closed_sessions_;
};

// One directory entry of a listing as a RemoteEntry: the name unchanged, the size (0 when absent),
// the modification time (none when absent), a folder only when the permissions say so (a link
// never is: it is marked as a link).
RemoteEntry sftp_entry_to_remote_entry(const sftp::NameEntry& entry);

}  // namespace quennel
