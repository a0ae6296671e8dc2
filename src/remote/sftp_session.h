// The SFTP session over one byte stream (the SSH channel of the "sftp" subsystem): the version
// exchange, the server's extensions and limits, requests matched to their replies by id with a time
// limit per request, and the pipelined reading and writing of one file's bytes. One caller at a
// time: each operation holds the session through an SftpCall for its whole length, so calls from
// several threads take turns.
//
// Index of this file:
// [SECTION] The byte stream
// [SECTION] The session
// [SECTION] One operation's hold on the session
// [SECTION] Pipelined file transfers
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "remote/sftp_packets.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The byte stream
//-----------------------------------------------------------------------------

class SftpTransport {
public:
    virtual ~SftpTransport() = default;
    // All the bytes, or an error; after a failed write the stream is not used again.
    virtual Status write(std::string_view bytes) = 0;
    // Up to `size` bytes, waiting at most `timeout` for the first: 0 when none came in time; an error
    // once the stream has ended.
    virtual Result<std::size_t> read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) = 0;
    // A second stream of the same connection to the server's SFTP service (another SSH channel),
    // used by the same thread as this one; none when the connection cannot carry one.
    virtual std::unique_ptr<SftpTransport> open_sibling() { return nullptr; }
    // From another thread while a call waits: closes the connection under it (its socket shut
    // down), so that it fails at once.
    virtual void interrupt() {}
};

//-----------------------------------------------------------------------------
// [SECTION] The session
//-----------------------------------------------------------------------------

// What the server announced in its version reply (with the extension versions this client reads)
// and, through OpenSSH's limits extension, its limits.
struct SftpServerFeatures {
    bool posix_rename = false;  // posix-rename@openssh.com 1
    bool hardlink = false;      // hardlink@openssh.com 1
    bool fsync = false;         // fsync@openssh.com 1
    bool statvfs = false;       // statvfs@openssh.com 2
    bool expand_path = false;   // expand-path@openssh.com 1
    bool limits = false;        // limits@openssh.com 1
    sftp::ServerLimits server_limits;
};

inline constexpr std::chrono::milliseconds sftp_response_timeout{10000};
// The largest reply accepted; a longer one ends the session as a protocol error.
inline constexpr std::uint32_t sftp_max_reply_length = 8u << 20;

class SftpSession {
public:
    // Sends the version-3 hello, reads the server's version and extensions and, where offered, its
    // limits. The errors are the layer's texts ("Timeout", "session closed", ...).
    static Result<std::unique_ptr<SftpSession>> start(std::unique_ptr<SftpTransport> transport,
                                                      std::chrono::milliseconds response_timeout = sftp_response_timeout);

    const SftpServerFeatures& features() const { return features_; }
    // From another thread: the transport's interrupt().
    void interrupt() { transport_->interrupt(); }
    // Handles open on the session (files and folders), counted as the server answers.
    std::uint64_t open_handles() const { return open_handles_.load(std::memory_order_relaxed); }
    std::chrono::milliseconds response_timeout() const { return response_timeout_; }
    // The stream has ended (the server closed it, or a protocol error ended the session).
    bool is_closed();

    // The largest packet a request may be, its length field included: 256 KiB, or the server's
    // limit when smaller.
    std::uint64_t packet_limit() const;

private:
    friend class SftpCall;
    SftpSession(std::unique_ptr<SftpTransport> transport, std::chrono::milliseconds response_timeout);

    using Clock = std::chrono::steady_clock;
    enum class Forgotten : std::uint8_t { Ignore, CloseHandle };

    // One packet's payload, or none when the deadline passes first; an error once the stream ends.
    Result<std::optional<std::string>> read_packet(Clock::time_point deadline);
    void take_in_forgotten(std::uint32_t id, std::string_view payload);
    void handle_closed();
    void prune_forgotten(Clock::time_point now);
    void close();

    std::mutex mutex_;
    std::unique_ptr<SftpTransport> transport_;
    std::chrono::milliseconds response_timeout_;
    SftpServerFeatures features_;
    std::atomic<std::uint64_t> open_handles_{0};
    std::uint32_t next_id_ = 1;
    bool closed_ = false;
    // Requests sent and not yet answered, with the time their wait ends.
    std::map<std::uint32_t, Clock::time_point> waiting_;
    // Replies that came while another one was awaited.
    std::map<std::uint32_t, std::string> arrived_;
    // Requests whose replies nobody awaits, dropped when they come or when their time is up.
    std::map<std::uint32_t, std::pair<Forgotten, Clock::time_point>> forgotten_;
    // The packet being read: its length field, then its payload, which grows by what arrives (a
    // declared length is the server's word: nothing is set aside for it before its bytes come).
    char header_[4] = {};
    std::size_t header_filled_ = 0;
    std::string body_;
    std::size_t body_length_ = 0;
    std::unique_ptr<char[]> chunk_;  // what one read of the payload takes in, then appended
    std::string spare_;              // a payload buffer given back, reused for the next packet
    // Requests queued and not yet written to the stream, in order.
    std::string outgoing_;
};

//-----------------------------------------------------------------------------
// [SECTION] One operation's hold on the session
//-----------------------------------------------------------------------------

// A decoded reply with the payload its data and extension bytes point into.
struct SftpReply {
    std::unique_ptr<std::string> payload;
    sftp::Reply value;
};

class SftpCall {
public:
    explicit SftpCall(SftpSession& session);
    ~SftpCall();  // nothing is written: queued requests go with the session's next send or wait
    SftpCall(const SftpCall&) = delete;
    SftpCall& operator=(const SftpCall&) = delete;

    SftpSession& session() { return session_; }
    const SftpServerFeatures& features() const { return session_.features_; }

    std::uint32_t next_id() { return session_.next_id_++; }

    // Sends a finished packet for request `id` and registers it. "session closed" when the stream
    // has ended, "Limit exceeded: packet exceeds server limit" when it is longer than the server
    // takes (nothing is sent then).
    Status send(std::uint32_t id, std::string_view packet);
    // Registers request `id` and adds its packet (`head` then `body`) to the queued ones, which go to
    // the stream together, in one write, with the next send or flush or before any wait. The errors
    // of send; a failed write of the queue ends the session.
    Status queue(std::uint32_t id, std::string_view head, std::string_view body = {});
    Status flush();
    // The payload of the reply to `id`: "Timeout" when it has not come within the time limit after
    // sending (counted from the start of this wait when that is later: time the caller spent away,
    // paused or on its disk, is not the server's), the lost connection's text when the stream ended first.
    Result<std::string> wait(std::uint32_t id);
    // send, wait and decode in one.
    Result<SftpReply> request(std::uint32_t id, std::string_view packet);
    // The reply to `id` is not awaited: it is dropped when it comes; for a CLOSE answered with OK,
    // the session's open-handle count is lowered first.
    void forget(std::uint32_t id, bool closes_handle = false);
    // Takes in, without waiting, the replies that have already arrived.
    void take_in_arrived();
    // The payload of the reply to `id` when it has already arrived; none (and `id` still awaited)
    // otherwise. Never waits.
    std::optional<std::string> take_if_arrived(std::uint32_t id);
    // A payload buffer back for reuse.
    void recycle(std::string&& payload);

    // The handle-count bookkeeping of opened handles.
    void handle_opened() { session_.open_handles_.fetch_add(1, std::memory_order_relaxed); }
    void handle_closed() { session_.handle_closed(); }
    // True when the server's limit of open handles is reached.
    bool handle_limit_reached();
    // A second stream of the session's connection (SftpTransport::open_sibling), opened while this
    // call holds the session.
    std::unique_ptr<SftpTransport> open_sibling_transport();

private:
    SftpSession& session_;
    std::unique_lock<std::mutex> lock_;
};

//-----------------------------------------------------------------------------
// [SECTION] Pipelined file transfers
//-----------------------------------------------------------------------------

inline constexpr std::size_t sftp_requests_in_flight = 16;
inline constexpr std::uint64_t sftp_write_limit = 32768;  // bytes of a WRITE packet, length field included

// Opens a remote file: the open-handle limit checked first ("Limit exceeded: handle limit reached"),
// then SSH_FXP_OPEN with the flags and no attributes; the handle, or the layer's text.
Result<std::string> sftp_open_file(SftpCall& call, std::string_view path, std::uint32_t flags);
// Sends SSH_FXP_CLOSE without awaiting its answer.
void sftp_close_handle(SftpCall& call, std::string_view handle);
// The same, queued to go with the session's next request (a destructor writes nothing to the network).
void sftp_close_handle_later(SftpCall& call, std::string_view handle);

// An answer that is to be an OK status (a WRITE's, an fsync's): OK, or the failure's text in a
// WRITE's form; its buffer given back to the call.
Status check_write_answer(SftpCall& call, Result<std::string> payload);

// Writes a file's bytes at consecutive offsets from 0, in WRITE requests of at most the write limit
// (and the packet and write limits of the server) less their 25 bytes of fields and the handle, with
// at most 16 unanswered; every answer must be OK. The requests that may go at once are written to
// the stream together: when sixteen are unanswered, the oldest answer is awaited and those that came
// with it are taken too, and the places they free are filled in one write.
class SftpFileWriter {
public:
    SftpFileWriter(SftpCall& call, std::string handle);
    ~SftpFileWriter();  // answers still awaited are forgotten

    // Hands the bytes to the server (their answers may still be awaited).
    Status write(std::string_view bytes);
    // Every answer awaited and checked.
    Status finish();

    // The data bytes of one WRITE request.
    std::size_t piece_size() const { return piece_size_; }

private:
    Status wait_oldest();

    SftpCall& call_;
    std::string handle_;
    std::uint64_t offset_ = 0;
    std::size_t piece_size_ = 0;
    std::deque<std::uint32_t> in_flight_;
    std::string packet_;
};

// Reads a file's bytes from offset 0: one READ asking for the packet limit less 13 bytes (or the
// server's largest read) first, then READs of the size its answer brought, at consecutive offsets,
// with up to 16 unanswered ahead of the bytes handed on. A short answer is handed on, the READs
// beyond it are dropped and reading goes on behind it.
class SftpFileReader {
public:
    SftpFileReader(SftpCall& call, std::string handle);
    ~SftpFileReader();  // READs still unanswered are forgotten

    // The next bytes of the file, valid until the next call; empty at the end of the file.
    Result<std::string_view> read();

private:
    struct Pending {
        std::uint32_t id;
        std::uint64_t offset;
        std::uint32_t length;
    };
    Status send_read(std::uint64_t offset, std::uint32_t length);
    void drop_pending();

    SftpCall& call_;
    std::string handle_;
    std::uint64_t next_offset_ = 0;
    std::uint32_t first_length_ = 0;
    std::uint32_t request_length_ = 0;  // 0 until the first answer came
    bool at_end_ = false;
    std::deque<Pending> in_flight_;
    std::string current_;  // the payload of the last answer handed on
    std::string packet_;
};

}  // namespace quennel
