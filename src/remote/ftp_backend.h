// The FTP implementation of RemoteFileSystem: one plain TCP control connection, passive-mode data
// connections, binary transfers. Every command carries the absolute path it is given (no change of
// folder). Nothing is encrypted: the password travels in clear.
//
// Safety against a hostile server: a name or path with CR or LF is never sent; the data connection
// always goes to the control connection's peer, whatever host a PASV reply names; every wait (the
// connect, each reply, each read or write of a data connection) has a time limit; a reply, or a
// listing, beyond its size limit is refused; after a transfer that stopped early its final reply is
// read before the next command (or the connection is made again), so no later command reads a stale
// reply; listed names that are not plain names are dropped and reported.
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

#include "remote/ftp_connection.h"
#include "remote/ftp_listing.h"
#include "remote/ftp_reply.h"
#include "remote/remote_file_system.h"

namespace quennel {

struct FtpOptions {
    // Each wait: the connect, a reply, a read or write of a data connection.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // Largest listing answer read.
    std::size_t max_listing_bytes = std::size_t{64} << 20;
};

class FtpBackend final : public RemoteFileSystem {
public:
    ~FtpBackend() override;

    Result<std::vector<RemoteEntry>> list_dir(std::string_view remote_path) override;
    // MLST where the server's FEAT names it, else SIZE (with MDTM) for a file; the parent's listing
    // for a folder then, and for a server with none of them. FEAT is asked once, at the first call.
    Result<RemoteEntry> stat(std::string_view remote_path) override;
    Status make_dir(std::string_view remote_path) override;
    Status remove_file(std::string_view remote_path) override;
    Status remove_dir(std::string_view remote_path) override;
    Status rename(std::string_view from_remote_path, std::string_view to_remote_path) override;
    TransferResult download(std::string_view remote_path, const LocalPath& local_path, ProgressCounter& progress,
                            const TaskContext& task) override;
    TransferResult download_into(std::string_view remote_path, const LocalDownloadFile& file, ProgressCounter& progress,
                                 const TaskContext& task) override;
    TransferResult upload_file(const LocalPath& local_path, std::string_view remote_path, ProgressCounter& progress, const TaskContext& task,
                               UploadCreate create) override;
    // Streams over one data connection each (RETR read as the bytes are asked for, STOR written as
    // they are given); the connection takes no other command while one is open.
    Result<std::unique_ptr<RemoteReader>> open_read(std::string_view remote_path) override;
    Result<std::unique_ptr<RemoteWriter>> open_write(std::string_view remote_path, UploadCreate create) override;
    std::vector<std::string> take_refused_names() override;
    // Shuts the control and the running transfer's data sockets down: the running call fails at
    // once; the next call connects again.
    void interrupt() override;

    // The text of the server's greeting.
    const std::string& welcome() const { return welcome_; }

private:
    friend Result<std::unique_ptr<FtpBackend>> ftp_connect(const ConnectionParams& params, const FtpOptions& options, const CancelToken& stop);
    FtpBackend(ConnectionParams params, FtpOptions options) : params_(std::move(params)), options_(options) {}

    // Opens the control connection, reads the greeting, logs in and asks for binary transfers; then
    // removes the server's recorded leftover temporaries (leftover_temporaries.h).
    Status open();
    // The control socket interrupt() shuts down (-1: none), from the start of its connect.
    void watch_control_socket(int fd);
    // Before a command: the final reply a stopped transfer left, read now, or a new connection.
    Status settle();
    Result<FtpReply> read_reply();
    Status send_line(std::string_view line);
    // The item at the path, none when nothing has its name (the connection settled): as stat()
    // looks, then the entry of the parent folder's listing that has the path's name.
    Result<std::optional<RemoteEntry>> look_up(std::string_view remote_path);
    Result<std::optional<RemoteEntry>> look_up_by_listing(std::string_view remote_path);
    // Sends the command and reads its reply, whatever its code.
    Result<FtpReply> command_any_reply(std::string_view verb, std::optional<std::string_view> argument);
    // Sends the command and reads its reply, which must be one of `accepted`.
    Result<FtpReply> command(std::string_view verb, std::optional<std::string_view> argument, std::initializer_list<int> accepted);
    // PASV (EPSV over IPv6), the data connection to the control peer, then the command and its
    // preliminary reply.
    Result<TcpConnection> open_data(std::string_view verb, std::string_view argument, std::initializer_list<int> accepted);
    // Reads the final reply of a data command.
    Status finish_data(std::initializer_list<int> accepted);

    ConnectionParams params_;  // kept to connect again after a stopped transfer
    FtpOptions options_;
    TcpConnection control_;
    FtpReplyReader replies_;
    SocketAddress peer_;
    std::string welcome_;
    // What the control connection may still hold: nothing, the final reply of a transfer that
    // stopped early (read before the next command), or an unknown state after a failed read (the
    // connection is made again).
    enum class Pending : std::uint8_t { Nothing, FinalReply, Unknown };
    Pending pending_ = Pending::Nothing;
    std::vector<std::string> refused_;
    std::optional<FtpFeatures> features_;  // once FEAT was asked
    // The sockets interrupt() shuts down, changed under the lock by the connection's own thread.
    std::mutex sockets_mutex_;
    std::atomic<bool> interrupted_ = false;  // set by interrupt(): open() refuses from then on
    bool removing_leftovers_ = false;        // a reopen on the way does not start another removal
    int control_socket_ = -1;
    int data_socket_ = -1;
    // Registers the data connection of a transfer for interrupt() while it lives.
    friend class DataSocketWatch;
    friend class FtpDataStream;
};

// Connects, reads the 220 greeting, logs in ("USER", then "PASS" after 331) and sends "TYPE I".
// The client's error text on failure; `stop` ends it at once at any step (os_error_text(ECANCELED)).
Result<std::unique_ptr<FtpBackend>> ftp_connect(const ConnectionParams& params, const FtpOptions& options, const CancelToken& stop);

}  // namespace quennel
