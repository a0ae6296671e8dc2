// The WebDAV implementation of RemoteFileSystem, over HTTP/1.1 with libcurl: each operation is one
// request (PROPFIND of depth 1 or 0, MKCOL, DELETE, MOVE without overwriting, GET, PUT); a folder's
// URL ends with "/", as a collection's does.
//
// Safety: https certificates are always verified against the system's trust store, with no way to
// turn that off; the credentials go as a Basic authorization header, never into a URL, and are not
// sent on to another host, port or scheme after a redirect; a redirect from https to http is refused;
// a multistatus answer beyond its size limit is refused; every wait has a time limit (no byte moving
// for that long, or no connection made). Over plain http the password travels in clear.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "remote/remote_file_system.h"

namespace quennel {

struct WebDavOptions {
    // A connect, and any span in which no byte of a request or its answer moves.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // Largest multistatus answer read.
    std::size_t max_multistatus_bytes = std::size_t{64} << 20;
};

// "HTTP {code} {reason}", the reason from the table of standard codes ("<unknown status code>" for
// any other).
std::string http_status_text(long code);

class WebDavBackend final : public RemoteFileSystem {
public:
    ~WebDavBackend() override;
    WebDavBackend(const WebDavBackend&) = delete;
    WebDavBackend& operator=(const WebDavBackend&) = delete;

    // A listing that had to open a new connection (the first, or one after the server let the last
    // go: a restart) removes the server's recorded leftover temporaries (leftover_temporaries.h).
    Result<std::vector<RemoteEntry>> list_dir(std::string_view remote_path) override;
    // PROPFIND of depth 0; an answer 404 is no item.
    Result<RemoteEntry> stat(std::string_view remote_path) override;
    Status make_dir(std::string_view remote_path) override;
    Status remove_file(std::string_view remote_path) override;
    Status remove_dir(std::string_view remote_path) override;
    Status rename(std::string_view from_remote_path, std::string_view to_remote_path) override;
    Status rename_dir(std::string_view from_remote_path, std::string_view to_remote_path) override;
    TransferResult download(std::string_view remote_path, const LocalPath& local_path, ProgressCounter& progress,
                            const TaskContext& task) override;
    TransferResult download_into(std::string_view remote_path, const LocalDownloadFile& file, ProgressCounter& progress,
                                 const TaskContext& task) override;
    TransferResult upload_file(const LocalPath& local_path, std::string_view remote_path, ProgressCounter& progress, const TaskContext& task,
                               UploadCreate create) override;
    // GET requests of byte ranges as the bytes are asked for (a server that ignores ranges: the
    // whole file through the private temporary folder, as the default).
    Result<std::unique_ptr<RemoteReader>> open_read(std::string_view remote_path) override;
    // One PUT whose body is sent as it is written (RemoteWriter), nothing kept on the local disk.
    Result<std::unique_ptr<RemoteWriter>> open_write(std::string_view remote_path, UploadCreate create) override;
    std::vector<std::string> take_refused_names() override;
    // Makes the request under way (or, when none is, the next one) fail within about a second.
    void interrupt() override;

    // "{scheme}://{host}:{port}", the port always written.
    const std::string& base_url() const { return base_url_; }

    struct Request;

private:
    friend Result<std::unique_ptr<WebDavBackend>> webdav_connect(const ConnectionParams& params, const WebDavOptions& options,
                                                                 const CancelToken& stop);
    WebDavBackend(const ConnectionParams& params, const WebDavOptions& options);

    friend class WebDavRangeReader;
    friend class WebDavWriteStream;
    // A GET of the file into the request's file sink.
    TransferResult get_file(std::string_view remote_path, Request& r, ProgressCounter& progress, const TaskContext& task);
    // The multi handle of the write stream under way (none: null), woken by interrupt().
    void watch_stream(void* multi);
    // One request without a body to `url`; its HTTP status in `status` (0 without an answer).
    Status simple(std::string_view method, std::string url, std::vector<std::string> headers, long* status = nullptr);
    // The multistatus answer of a PROPFIND of the server path, as UTF-8; the HTTP status in `status`.
    Result<std::string> propfind(std::string_view path, std::string_view depth, long* status);

    ConnectionParams params_;       // the server, for its recorded leftovers
    bool connected_again_ = false;  // the last PROPFIND opened a new connection
    bool removing_leftovers_ = false;
    std::string base_url_;
    std::string host_;
    std::string username_;
    std::string password_;
    bool https_ = true;
    WebDavOptions options_;
    void* curl_ = nullptr;  // the easy handle, kept for its connections
    // The write streams' easy and multi handles, kept for their connection; lent to one stream at a time.
    void* write_curl_ = nullptr;
    void* write_multi_ = nullptr;
    bool write_handles_lent_ = false;
    std::vector<std::string> refused_;
    std::atomic<bool> interrupted_ = false;
    std::mutex stream_mutex_;
    void* stream_multi_ = nullptr;
};

// Makes the client and lists `root_path` (the connection check, which removes the server's recorded
// leftover temporaries); the client's error text, or "HTTP {code} {reason}", when that fails. `stop` ends it within about a second, whatever the
// server does (os_error_text(ECANCELED)).
Result<std::unique_ptr<WebDavBackend>> webdav_connect(const ConnectionParams& params, const WebDavOptions& options, const CancelToken& stop);

// The URL of a remote path: the base URL, then the path's "/"-separated segments each
// percent-encoded over its bytes (all but A-Z a-z 0-9 - . _ ~). A path that does not start with "/"
// is taken from the server's root, so that it can never run into the port.
std::string webdav_url_for_path(const WebDavBackend& backend, std::string_view remote_path);
std::string webdav_url_for_path(std::string_view base_url, std::string_view remote_path);

}  // namespace quennel
