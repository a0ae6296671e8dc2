// Index of this file:
// [SECTION] The control connection
// [SECTION] Simple commands
// [SECTION] Listing
// [SECTION] One item
// [SECTION] Transfers
#include "remote/ftp_backend.h"

#include <cstring>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "remote/ftp_listing.h"
#include "remote/leftover_temporaries.h"
#include "remote/remote_texts.h"

namespace quennel {

namespace {

// One step of a download: the stop check runs between steps of at most this many bytes.
constexpr std::size_t transfer_chunk = 8192;
// An upload's step between two cancel checks: large sends reach the server in few large pieces, so it
// reads the data in few calls.
constexpr std::size_t upload_chunk = 64 * 1024;
// Size of one read from the control connection, not a limit on a reply: longer replies are put
// together in replies_ over several reads.
constexpr std::size_t reply_buffer = 8192;

std::string connection_error(std::string_view detail) { return fill(remote_texts::ftp_connection_error, {detail}); }

std::int64_t unix_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] The control connection
//-----------------------------------------------------------------------------

FtpBackend::~FtpBackend() = default;  // the socket closes; no QUIT is sent

// Connects and logs in while `stop` can cut it short through interrupt(). The cancel is looked at
// before the result of open(), so a canceled attempt reports ECANCELED rather than the socket
// error the shutdown caused, and a connection that was opened just in time is dropped.
Result<std::unique_ptr<FtpBackend>> ftp_connect(const ConnectionParams& params, const FtpOptions& options, const CancelToken& stop) {
    std::unique_ptr<FtpBackend> backend(new FtpBackend(params, options));
    // Declared after `backend` so that it is destroyed first and no cancel can reach a backend
    // already gone.
    const InterruptOnCancel interrupt(stop, *backend);
    const Status opened = backend->open();
    if (stop.stop_requested()) return make_error(os_error_text(ECANCELED));
    if (!opened) return make_error(opened.error());
    return backend;
}

// A transfer's data socket, known to interrupt() until the watch goes (before the socket closes).
class DataSocketWatch {
public:
    // The descriptor is stored and the flag tested under one lock, so an interrupt() on another
    // thread either finds the socket here or has already set interrupted_ for this test.
    DataSocketWatch(FtpBackend& backend, const TcpConnection& data) : backend_(backend) {
        std::lock_guard lock(backend_.sockets_mutex_);
        backend_.data_socket_ = data.native_handle();
        // An interrupt that came before the watch closes the socket now.
        if (backend_.interrupted_) ::shutdown(backend_.data_socket_, SHUT_RDWR);
    }
    ~DataSocketWatch() { release(); }
    DataSocketWatch(const DataSocketWatch&) = delete;
    DataSocketWatch& operator=(const DataSocketWatch&) = delete;
    // Must come before the socket closes: the system may give the same number to another file at
    // once, and interrupt() would then shut down the wrong one. Calling it twice does no harm, so
    // the destructor may follow an explicit release.
    void release() {
        std::lock_guard lock(backend_.sockets_mutex_);
        backend_.data_socket_ = -1;
    }

private:
    FtpBackend& backend_;
};

// Takes -1 to forget the socket, which open() does before it closes the old connection.
void FtpBackend::watch_control_socket(int fd) {
    std::lock_guard lock(sockets_mutex_);
    control_socket_ = fd;
    // An interrupt that came before the socket existed ends it now.
    if (fd >= 0 && interrupted_) ::shutdown(fd, SHUT_RDWR);
}

// Called from another thread to wake one blocked in a send or receive. The sockets are shut down
// but not closed, since the thread using them still owns the descriptors. The flag is set before
// the lock is taken, so a socket registered later sees it; nothing here clears it, which makes an
// interrupt final for this backend.
void FtpBackend::interrupt() {
    interrupted_ = true;
    std::lock_guard lock(sockets_mutex_);
    if (data_socket_ >= 0) ::shutdown(data_socket_, SHUT_RDWR);
    if (control_socket_ >= 0) ::shutdown(control_socket_, SHUT_RDWR);
}

// Makes the control connection from scratch, for the first connect and again from settle(). It
// drops what is left of the old connection, tries the resolved addresses in turn until one
// accepts, then reads the greeting, logs in and sets binary mode.
Status FtpBackend::open() {
    // A connection closed by a cancel is never opened again: the server may be the one that stalled.
    if (interrupted_) return make_error(connection_error(std::strerror(ECANCELED)));
    watch_control_socket(-1);
    control_.close();
    // Bytes left from the old connection would otherwise be read as the new server's greeting.
    replies_.clear();
    pending_ = Pending::Nothing;
    Result<std::vector<SocketAddress>> addresses = resolve_tcp(params_.host, params_.port);
    if (!addresses) return make_error(connection_error(addresses.error()));
    std::string last_error;
    for (const SocketAddress& address : *addresses) {
        Result<TcpConnection> connected = TcpConnection::connect(address, options_.timeout, [this](int fd) { watch_control_socket(fd); });
        if (connected) {
            control_ = std::move(*connected);
            // Kept because open_data connects to this same address and chooses between EPSV and
            // PASV by its family.
            peer_ = address;
            break;
        }
        last_error = connected.error();
    }
    if (!control_.valid()) return make_error(connection_error(last_error));

    Result<FtpReply> greeting = read_reply();
    if (!greeting) return make_error(greeting.error());
    if (!ftp_reply_is(*greeting, {220})) return make_error(ftp_invalid_response_text(*greeting));
    welcome_ = greeting->text;

    Result<FtpReply> user = command("USER", params_.username, {230, 331});
    if (!user) return make_error(user.error());
    // 331 asks for the password; 230 right after USER means the server logs this user in without
    // one, and PASS is skipped.
    if (user->code == 331) {
        if (Result<FtpReply> pass = command("PASS", params_.password, {230}); !pass) return make_error(pass.error());
    }
    // Binary transfers: a file comes and goes byte for byte, whatever the server's default type.
    if (Result<FtpReply> type = command("TYPE", "I", {200}); !type) return make_error(type.error());
    // The cleanup works through this backend, whose operations may call settle() and so come back
    // into open(). The flag stops that inner open() from starting a second cleanup.
    if (!removing_leftovers_) {
        removing_leftovers_ = true;
        remove_leftover_temporaries(*this, params_);
        removing_leftovers_ = false;
    }
    return {};
}

// Brings the control connection back in step before a new command; the public operations call it
// first. FinalReply means one reply of a stopped transfer is still due: it is read and thrown away
// whatever its code, or the next command would take it for its own. Unknown means the position in
// the reply stream is lost, and only a new connection helps. A failed read turns the first case
// into the second, because read_reply sets Unknown.
Status FtpBackend::settle() {
    if (pending_ == Pending::FinalReply) {
        if (read_reply()) {
            pending_ = Pending::Nothing;
            return {};
        }
    }
    if (pending_ == Pending::Nothing) return {};
    return open();
}

// Returns the next whole reply, first from bytes already buffered, then from the socket. Any
// failure leaves pending_ at Unknown, since a reply may have been cut in the middle, and the next
// settle() reconnects.
Result<FtpReply> FtpBackend::read_reply() {
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole reply, not one per read: with a timeout of 10 s and a first part
    // after 7 s, the next wait is at most 3 s. A server that trickles bytes cannot stretch it.
    const Clock::time_point deadline = Clock::now() + options_.timeout;
    char buffer[reply_buffer];
    for (;;) {
        if (std::optional<FtpReply> reply = replies_.next()) return std::move(*reply);
        if (replies_.invalid()) {
            pending_ = Pending::Unknown;
            return make_error(std::string(remote_texts::ftp_invalid_syntax));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The time left can be negative once the deadline has passed; it is raised to zero.
        Result<std::size_t> n = control_.receive(buffer, sizeof buffer, std::max(left, std::chrono::milliseconds(0)));
        if (!n) {
            pending_ = Pending::Unknown;
            return make_error(connection_error(n.error()));
        }
        // Zero bytes mean the server closed the connection, which is an error here because a reply
        // was still expected.
        if (*n == 0) {
            pending_ = Pending::Unknown;
            return make_error(connection_error(remote_texts::ftp_closed));
        }
        replies_.feed(std::string_view(buffer, *n));
    }
}

Status FtpBackend::send_line(std::string_view line) {
    if (Status sent = control_.send_all(line, options_.timeout); !sent) {
        // Part of the line may have gone out, so what the server will answer is no longer known.
        pending_ = Pending::Unknown;
        return make_error(connection_error(sent.error()));
    }
    return {};
}

// For callers that judge the code themselves, as look_up does with 550. An argument that
// ftp_command_line refuses fails before anything is sent and leaves pending_ as it was.
Result<FtpReply> FtpBackend::command_any_reply(std::string_view verb, std::optional<std::string_view> argument) {
    Result<std::string> line = ftp_command_line(verb, argument);
    if (!line) return make_error(line.error());
    if (Status sent = send_line(*line); !sent) return make_error(sent.error());
    return read_reply();
}

// A reply with a code outside `accepted` becomes an error, but it has been read in full, so the
// connection stays in step and needs no reconnect.
Result<FtpReply> FtpBackend::command(std::string_view verb, std::optional<std::string_view> argument, std::initializer_list<int> accepted) {
    Result<FtpReply> reply = command_any_reply(verb, argument);
    if (!reply) return reply;
    if (!ftp_reply_is(*reply, accepted)) return make_error(ftp_invalid_response_text(*reply));
    return reply;
}

// Starts a transfer: asks for a passive port, connects to it, sends the command and waits for the
// preliminary reply. On success the caller owns the data socket and owes the control connection
// one final reply, taken by finish_data or left to settle() through Pending::FinalReply. On a
// refusal such as 550 no final reply follows, so pending_ stays as it is.
Result<TcpConnection> FtpBackend::open_data(std::string_view verb, std::string_view argument, std::initializer_list<int> accepted) {
    // The command is checked before anything is sent.
    Result<std::string> line = ftp_command_line(verb, argument);
    if (!line) return make_error(line.error());

    std::uint16_t port = 0;
    // EPSV names only a port and so works for IPv6; the address in a PASV reply has room for IPv4
    // only.
    if (peer_.family() == AF_INET6) {
        Result<FtpReply> epsv = command("EPSV", std::nullopt, {229});
        if (!epsv) return make_error(epsv.error());
        Result<std::uint16_t> parsed = parse_epsv_reply(epsv->text);
        if (!parsed) return make_error(parsed.error());
        port = *parsed;
    } else {
        Result<FtpReply> pasv = command("PASV", std::nullopt, {227});
        if (!pasv) return make_error(pasv.error());
        Result<PassiveAddress> parsed = parse_pasv_reply(pasv->text);
        if (!parsed) return make_error(parsed.error());
        port = parsed->port;  // the host it names is not used
    }
    // Always the server the control connection goes to: a reply naming another host cannot send
    // the client anywhere else.
    Result<TcpConnection> data = TcpConnection::connect(peer_.with_port(port), options_.timeout);
    if (!data) return make_error(connection_error(data.error()));

    // Sent only once the data connection stands: if that connect fails, the server has no transfer
    // under way and no reply is owed.
    if (Status sent = send_line(*line); !sent) return make_error(sent.error());
    Result<FtpReply> reply = read_reply();
    if (!reply) return make_error(reply.error());
    if (!ftp_reply_is(*reply, accepted)) return make_error(ftp_invalid_response_text(*reply));
    return data;
}

// Reads the reply that ends a transfer. The data connection has to be closed first on an upload,
// as its end is what tells the server that the file is complete.
Status FtpBackend::finish_data(std::initializer_list<int> accepted) {
    Result<FtpReply> reply = read_reply();
    if (!reply) return make_error(reply.error());
    if (!ftp_reply_is(*reply, accepted)) return make_error(ftp_invalid_response_text(*reply));
    return {};
}

// Hands over the names the last listing dropped and leaves the list empty, so a second call
// returns nothing.
std::vector<std::string> FtpBackend::take_refused_names() { return std::exchange(refused_, {}); }

//-----------------------------------------------------------------------------
// [SECTION] Simple commands
//-----------------------------------------------------------------------------

Status FtpBackend::make_dir(std::string_view remote_path) {
    // If this has to reconnect, the command simply goes out on the new connection.
    if (Status settled = settle(); !settled) return settled;
    // 257 is the standard answer to MKD; a plain 200 is taken as success too.
    if (Result<FtpReply> r = command("MKD", remote_path, {257, 200}); !r) return make_error(r.error());
    return {};
}

Status FtpBackend::remove_file(std::string_view remote_path) {
    if (Status settled = settle(); !settled) return settled;
    if (Result<FtpReply> r = command("DELE", remote_path, {250, 200}); !r) return make_error(r.error());
    return {};
}

Status FtpBackend::remove_dir(std::string_view remote_path) {
    if (Status settled = settle(); !settled) return settled;
    if (Result<FtpReply> r = command("RMD", remote_path, {250, 200}); !r) return make_error(r.error());
    return {};
}

Status FtpBackend::rename(std::string_view from_remote_path, std::string_view to_remote_path) {
    // Both lines are checked first, so that no RNFR is left waiting for its RNTO.
    if (Result<std::string> to = ftp_command_line("RNTO", to_remote_path); !to) return make_error(to.error());
    if (Status settled = settle(); !settled) return settled;
    // RNTO replaces an existing item on most servers: a name already taken is refused first, looked
    // at by one MLST where the server has it (a folder's listing grows with every file put in it).
    if (to_remote_path != from_remote_path) {
        Result<std::optional<RemoteEntry>> there = look_up(to_remote_path);
        if (there && there->has_value()) return make_error(fill(tr(remote_texts::already_exists), {utf8_lossy(to_remote_path)}));
        // A look-up that failed tells nothing about the target, so the rename still goes ahead. It
        // may have left a reply due or the connection broken, hence the second settle() before
        // RNFR.
        if (!there) {
            if (Status settled_again = settle(); !settled_again) return settled_again;
        }
    }
    refused_.clear();
    // 350 means the server now waits for RNTO, which has to be the very next command.
    if (Result<FtpReply> r = command("RNFR", from_remote_path, {350}); !r) return make_error(r.error());
    if (Result<FtpReply> r = command("RNTO", to_remote_path, {250, 200}); !r) return make_error(r.error());
    return {};
}

//-----------------------------------------------------------------------------
// [SECTION] Listing
//-----------------------------------------------------------------------------

Result<std::vector<RemoteEntry>> FtpBackend::list_dir(std::string_view remote_path) {
    // Cleared before anything can fail, so names from an earlier listing are not taken for this
    // one's.
    refused_.clear();
    if (Status settled = settle(); !settled) return make_error(settled.error());
    Result<TcpConnection> data = open_data("LIST", remote_path, {150, 125});
    if (!data) return make_error(data.error());
    // Declared after `data`, so on an early return the watch goes before the socket closes.
    DataSocketWatch watch(*this, *data);

    std::string text;
    std::optional<std::string> read_error;
    for (;;) {
        const std::size_t used = text.size();
        // Tested before each read, so a listing that reaches the limit exactly is refused too: its
        // end has not been seen yet. The rest is not read; the data connection is closed and the
        // final reply left to settle(). The message gives the limit in MiB: 16777216 >> 20 is 16.
        if (used >= options_.max_listing_bytes) {
            watch.release();
            data->close();
            pending_ = Pending::FinalReply;
            return make_error(fill(tr(remote_texts::listing_too_large), {std::to_string(options_.max_listing_bytes >> 20)}));
        }
        // Makes room for the next read straight in the string, never past the limit. With a limit
        // of 100 KiB the first step is 64 KiB and, once that is full, the second 36 KiB. After the
        // read the string is cut back to what arrived.
        text.resize(used + std::min<std::size_t>(64 * 1024, options_.max_listing_bytes - used));
        Result<std::size_t> n = data->receive(text.data() + used, text.size() - used, options_.timeout);
        if (!n) {
            text.resize(used);
            read_error = connection_error(n.error());
            break;
        }
        text.resize(used + *n);
        if (*n == 0) break;
    }
    watch.release();
    data->close();
    // The final reply is read also after a read error.
    if (Status finished = finish_data({226, 250}); !finished) return make_error(finished.error());
    if (read_error) return make_error(*read_error);

    SafeListing safe = keep_safe_entries(parse_ftp_listing(text, unix_now()));
    refused_ = std::move(safe.dropped);
    return std::move(safe.entries);
}

//-----------------------------------------------------------------------------
// [SECTION] One item
//-----------------------------------------------------------------------------

Result<RemoteEntry> FtpBackend::stat(std::string_view remote_path) {
    // Checks the path before settle(), so one that cannot be sent fails without a reconnect, also
    // when the server turns out to have no MLST.
    if (Result<std::string> line = ftp_command_line("MLST", remote_path); !line) return make_error(line.error());
    if (Status settled = settle(); !settled) return make_error(settled.error());
    Result<std::optional<RemoteEntry>> found = look_up(remote_path);
    if (!found) return make_error(found.error());
    if (!*found) return make_error(std::string(tr(remote_texts::item_not_found)));
    return std::move(**found);
}

// Finds one item by the cheapest means the server has: MLST, then SIZE with MDTM, then the
// parent's listing. An error means the question could not be answered; an empty optional means the
// item is not there. The caller calls settle() first.
Result<std::optional<RemoteEntry>> FtpBackend::look_up(std::string_view remote_path) {
    // Asked once and kept, also over a reconnect. A refused FEAT is stored as no features, which
    // leads to the listing; a broken connection stores nothing, and the next look-up asks again.
    if (!features_) {
        Result<FtpReply> feat = command_any_reply("FEAT", std::nullopt);
        if (!feat) return make_error(feat.error());
        features_ = feat->code == 211 ? parse_ftp_features(feat->text) : FtpFeatures{};
    }
    RemoteEntry entry;
    entry.name = remote_item_name(remote_path);
    if (features_->mlst) {
        Result<FtpReply> mlst = command_any_reply("MLST", remote_path);
        if (!mlst) return make_error(mlst.error());
        if (mlst->code == 550) return std::optional<RemoteEntry>();
        if (mlst->code != 250) return make_error(ftp_invalid_response_text(*mlst));
        const std::optional<FtpFacts> facts = parse_mlst_reply(mlst->text);
        if (!facts) return make_error(ftp_invalid_response_text(*mlst));
        entry.is_dir = facts->type == FtpEntryType::Folder;
        entry.is_link = facts->type == FtpEntryType::Link;
        // Any size the server gives for a folder is dropped, so folders show 0.
        entry.size = entry.is_dir ? 0 : facts->size;
        entry.modified = facts->modified;
        return std::optional<RemoteEntry>(std::move(entry));
    }
    // Only 213 with a readable number settles it. A refusal of SIZE does not prove the item
    // missing, so the code goes on to the listing.
    if (features_->size) {
        Result<FtpReply> size = command_any_reply("SIZE", remote_path);
        if (!size) return make_error(size.error());
        const std::optional<std::uint64_t> bytes = size->code == 213 ? parse_size_reply(size->text) : std::nullopt;
        // A folder has no size: its parent's listing tells a folder from a missing item.
        if (bytes) {
            entry.size = *bytes;
            if (features_->mdtm) {
                Result<FtpReply> mdtm = command_any_reply("MDTM", remote_path);
                if (!mdtm) return make_error(mdtm.error());
                // A refused MDTM is no failure: the item is returned without a date.
                if (mdtm->code == 213) entry.modified = parse_mdtm_reply(mdtm->text);
            }
            return std::optional<RemoteEntry>(std::move(entry));
        }
    }
    return look_up_by_listing(remote_path);
}

// Lists the parent folder and looks for an entry with exactly this name, at the cost of fetching
// the whole listing.
Result<std::optional<RemoteEntry>> FtpBackend::look_up_by_listing(std::string_view remote_path) {
    const std::optional<std::string> parent = path_parent(remote_path);
    if (!parent) {
        // The root has no parent to list, so it is answered as a folder without asking the server;
        // another path without a parent counts as missing.
        if (remote_item_name(remote_path) == "/") return std::optional<RemoteEntry>(RemoteEntry{"/", 0, std::nullopt, true});
        return std::optional<RemoteEntry>();
    }
    const std::string name = remote_item_name(remote_path);
    Result<std::vector<RemoteEntry>> listed = list_dir(*parent);
    // These names come from a listing the caller did not ask for, so take_refused_names must not
    // return them.
    refused_.clear();
    if (!listed) return make_error(listed.error());
    for (RemoteEntry& entry : *listed) {
        if (entry.name == name) return std::optional<RemoteEntry>(std::move(entry));
    }
    return std::optional<RemoteEntry>();
}

//-----------------------------------------------------------------------------
// [SECTION] Transfers
//-----------------------------------------------------------------------------

TransferResult FtpBackend::download(std::string_view remote_path, const LocalPath& local_path, ProgressCounter& progress,
                                    const TaskContext& task) {
    // The local file is made (or emptied) before the server is asked.
    UniqueFd file(::open(local_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) return TransferResult::failed(os_error_text(errno));
    TransferResult result = download_into(remote_path, LocalDownloadFile{file.get(), &local_path, {}}, progress, task);
    // The system may report a failed write only on close, so a completed transfer counts as such
    // only if close succeeds too. After a failure or cancel the first outcome stands and UniqueFd
    // closes the file.
    if (result.outcome == TransferOutcome::Completed && file.close() != 0) return TransferResult::failed(os_error_text(errno));
    return result;
}

// Writes to a descriptor the caller opened and still owns, from its current position. `grew` is
// optional and is called after each piece is in the file.
TransferResult FtpBackend::download_into(std::string_view remote_path, const LocalDownloadFile& file, ProgressCounter& progress,
                                         const TaskContext& task) {
    if (Status settled = settle(); !settled) return TransferResult::failed(settled.error());
    Result<TcpConnection> data = open_data("RETR", remote_path, {150, 125});
    if (!data) return TransferResult::failed(data.error());
    DataSocketWatch watch(*this, *data);
    data->set_receive_low_mark(static_cast<int>(transfer_chunk));  // whole steps, fewer wake-ups

    bool canceled = false;
    std::optional<std::string> failure;
    char buffer[transfer_chunk];
    for (;;) {
        // Checked before each receive, so a stop takes effect between pieces of at most 8192
        // bytes.
        if (task.control().stop_here()) {
            canceled = true;
            break;
        }
        Result<std::size_t> n = data->receive(buffer, sizeof buffer, options_.timeout);
        if (!n) {
            failure = connection_error(n.error());
            break;
        }
        // The end of the data looks the same for a whole file and for a connection closed early.
        // Only the 226 or 250 read by finish_data below tells that the file is complete.
        if (*n == 0) break;
        // Counts bytes as received, before they are written, so after a failed write the progress
        // can be ahead of the file.
        progress.add(*n);
        if (const int error = write_all(file.fd, std::string_view(buffer, *n)); error != 0) {
            failure = connection_error(error == EIO ? std::string(remote_texts::ftp_write_whole_buffer) : os_error_text(error));
            break;
        }
        if (file.grew) file.grew();
    }
    watch.release();
    data->close();
    // Not read here, so that a cancel returns at once instead of waiting for the server.
    if (canceled || failure) {
        // The server's final reply for the stopped transfer is read before the next command.
        pending_ = Pending::FinalReply;
        if (canceled) return TransferResult::canceled();
        return TransferResult::failed(*failure);
    }
    if (Status finished = finish_data({226, 250}); !finished) return TransferResult::failed(finished.error());
    return TransferResult::completed();
}

// Sends a local file with STOR. The source is opened first, so an unreadable file fails before the
// server hears of it. The reader does the cancel checks inside read(), so a cancel arrives as an
// error, and each failure once the transfer is being set up asks reader.canceled() before it is
// reported as one. The UploadCreate argument has no effect here.
TransferResult FtpBackend::upload_file(const LocalPath& local_path, std::string_view remote_path, ProgressCounter& progress,
                                       const TaskContext& task, UploadCreate) {
    Result<std::unique_ptr<TransferReader::Source>> source = open_local_source(local_path);
    if (!source) return TransferResult::failed(source.error());
    TransferReader reader(progress, task.control(), std::move(*source));
    if (Status settled = settle(); !settled) return TransferResult::failed(settled.error());
    Result<TcpConnection> data = open_data("STOR", remote_path, {125, 150});
    if (!data) return reader.canceled() ? TransferResult::canceled() : TransferResult::failed(data.error());
    DataSocketWatch watch(*this, *data);

    std::optional<std::string> failure;
    // Kept on the heap rather than the stack for its 64 KiB, and left unfilled because read()
    // writes it before it is sent.
    const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(upload_chunk);
    for (;;) {
        Result<std::size_t> n = reader.read(buffer.get(), upload_chunk);
        if (!n) {
            failure = connection_error(n.error());
            break;
        }
        if (*n == 0) break;
        if (Status sent = data->send_all(std::string_view(buffer.get(), *n), options_.timeout); !sent) {
            failure = connection_error(sent.error());
            break;
        }
    }
    watch.release();
    // In FTP's stream mode the closed data connection marks the end of the file, so this has to
    // come before the final reply is awaited.
    data->close();
    if (failure) {
        pending_ = Pending::FinalReply;
        if (reader.canceled()) return TransferResult::canceled();
        return TransferResult::failed(*failure);
    }
    if (Status finished = finish_data({226, 250}); !finished) {
        return reader.canceled() ? TransferResult::canceled() : TransferResult::failed(finished.error());
    }
    return TransferResult::completed();
}

//-----------------------------------------------------------------------------
// [SECTION] Streams
//-----------------------------------------------------------------------------

// One RETR or STOR whose data connection is read or written as the caller goes. Dropped before
// its end, the data connection is closed and the server's final reply is read before the next
// command (nothing is sent from here).
class FtpDataStream final : public RemoteReader, public RemoteWriter {
public:
    // The backend must outlive the stream. pending_ stays Nothing while the stream is open, so
    // settle() would not notice it: the caller has to finish or drop the stream before giving the
    // backend another command.
    FtpDataStream(FtpBackend& backend, TcpConnection data) : backend_(backend), data_(std::move(data)), watch_(backend, data_) {}
    ~FtpDataStream() override {
        if (ended_) return;
        watch_.release();
        data_.close();
        backend_.pending_ = FtpBackend::Pending::FinalReply;
    }

    // Returns 0 only after the server confirmed the transfer; a file cut short therefore ends in
    // an error, not in a quiet end of data. After a failed receive ended_ stays false, and the
    // destructor leaves the final reply to settle().
    Result<std::size_t> read(char* buffer, std::size_t size) override {
        if (ended_) return std::size_t{0};
        Result<std::size_t> n = data_.receive(buffer, size, backend_.options_.timeout);
        if (!n) return make_error(connection_error(n.error()));
        if (*n > 0) return n;
        if (Status finished = end(); !finished) return make_error(finished.error());
        return std::size_t{0};
    }
    Status write(std::string_view bytes) override {
        if (ended_) return make_error(connection_error(remote_texts::ftp_closed));
        if (Status sent = data_.send_all(bytes, backend_.options_.timeout); !sent) return make_error(connection_error(sent.error()));
        return {};
    }
    // The upload counts as done only when this returns success; a second call is refused.
    Status finish() override {
        if (ended_) return make_error(connection_error(remote_texts::ftp_closed));
        return end();
    }

private:
    // The data connection closed, then the transfer's final reply.
    Status end() {
        // Set before the reply is read: if that fails, pending_ is Unknown, and the destructor
        // must not overwrite it with FinalReply.
        ended_ = true;
        watch_.release();
        data_.close();
        return backend_.finish_data({226, 250});
    }

    FtpBackend& backend_;
    TcpConnection data_;
    // Declared after data_, as it is built from that member and has to be destroyed before the
    // socket closes.
    DataSocketWatch watch_;
    bool ended_ = false;
};

// Returns once the server has accepted RETR; the content is fetched by the stream's read() calls.
// The socket moves into the stream, which registers it for interrupt().
Result<std::unique_ptr<RemoteReader>> FtpBackend::open_read(std::string_view remote_path) {
    if (Status settled = settle(); !settled) return make_error(settled.error());
    Result<TcpConnection> data = open_data("RETR", remote_path, {150, 125});
    if (!data) return make_error(data.error());
    return std::unique_ptr<RemoteReader>(std::make_unique<FtpDataStream>(*this, std::move(*data)));
}

// Uses the same stream class through its writer side. As in upload_file, the UploadCreate argument
// is ignored and STOR is sent either way.
Result<std::unique_ptr<RemoteWriter>> FtpBackend::open_write(std::string_view remote_path, UploadCreate) {
    if (Status settled = settle(); !settled) return make_error(settled.error());
    Result<TcpConnection> data = open_data("STOR", remote_path, {125, 150});
    if (!data) return make_error(data.error());
    return std::unique_ptr<RemoteWriter>(std::make_unique<FtpDataStream>(*this, std::move(*data)));
}

}  // namespace quennel
