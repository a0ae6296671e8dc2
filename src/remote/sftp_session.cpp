/*
 * Runs SFTP requests over one byte stream and matches the answers, which may come in any order, to
 * the requests by id. An SftpCall holds the session's mutex while it lives; under it requests are
 * collected in outgoing_, written by flush() and noted in waiting_, and answers read while waiting
 * for another id are parked in arrived_. Requests nobody waits for any more go to forgotten_, so
 * that their answers are still recognized. The file writer and reader build on this by keeping
 * several requests in flight. A failed read or write closes the session for good, because the
 * packet borders in the stream are then lost.
 */
#include "remote/sftp_session.h"

#include <algorithm>

#include "remote/remote_texts.h"

namespace quennel {

using sftp::PacketBuilder;
using sftp::PacketType;

//-----------------------------------------------------------------------------
// [SECTION] The session
//-----------------------------------------------------------------------------

namespace {

// The most of a payload one read takes in.
constexpr std::size_t read_chunk_size = 64 * 1024;

// Each byte is made unsigned before it is widened, otherwise a byte from 0x80 up could set all the
// bits above it.
std::uint32_t read_be32(const char* p) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 8) | static_cast<std::uint32_t>(static_cast<unsigned char>(p[3]));
}

void append_be32(std::string& out, std::uint32_t value) {
    const char b[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(b, 4);
}

void append_be64(std::string& out, std::uint64_t value) {
    append_be32(out, static_cast<std::uint32_t>(value >> 32));
    append_be32(out, static_cast<std::uint32_t>(value));
}

// Rounds up and never goes below zero. With 0.4 ms left the wait is 1 ms; rounded down it would be
// 0, and read_packet would spin until the deadline. A deadline already past gives 0, which makes
// the read a mere look at what is there.
std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

Error text_error(std::string_view text) { return make_error(std::string(text)); }

}  // namespace

SftpSession::SftpSession(std::unique_ptr<SftpTransport> transport, std::chrono::milliseconds response_timeout)
    : transport_(std::move(transport)), response_timeout_(response_timeout) {}

// Sends INIT, reads VERSION and then asks for the limits if the server offers them. Any failure on
// the way gives no session, a refused limits request included. `call` is declared after `session`,
// so on an error its lock is released before the session is destroyed.
Result<std::unique_ptr<SftpSession>> SftpSession::start(std::unique_ptr<SftpTransport> transport, std::chrono::milliseconds response_timeout) {
    std::unique_ptr<SftpSession> session(new SftpSession(std::move(transport), response_timeout));
    SftpCall call(*session);
    const std::string hello = PacketBuilder(PacketType::Init).u32(sftp::protocol_version).finish();
    if (Status sent = session->transport_->write(hello); !sent.ok()) return make_error(sent.error());
    // VERSION carries no request id, so it cannot go through SftpCall::wait, which finds answers
    // by id; it is read directly as the next packet.
    Result<std::optional<std::string>> packet = session->read_packet(Clock::now() + response_timeout);
    if (!packet.ok()) return make_error(packet.error());
    if (!packet->has_value()) return text_error(sftp::text_timeout);
    Result<sftp::VersionReply> version = sftp::decode_version(**packet);
    if (!version.ok()) return make_error(version.error());

    SftpServerFeatures& features = session->features_;
    for (const auto& [name, data] : version->extensions) {
        // An extension counts only with the version data known here; the same name with other data
        // is treated as not offered.
        if (name == sftp::ext_posix_rename && data == "1") features.posix_rename = true;
        if (name == sftp::ext_hardlink && data == "1") features.hardlink = true;
        if (name == sftp::ext_fsync && data == "1") features.fsync = true;
        if (name == sftp::ext_statvfs && data == "2") features.statvfs = true;
        if (name == sftp::ext_expand_path && data == "1") features.expand_path = true;
        if (name == sftp::ext_limits && data == "1") features.limits = true;
    }
    if (features.limits) {
        const std::uint32_t id = call.next_id();
        // Goes through the normal request path, which works already as server_limits is still
        // empty and so restricts nothing.
        Result<SftpReply> reply = call.request(id, PacketBuilder(PacketType::Extended, id).string(sftp::ext_limits).finish());
        if (!reply.ok()) return make_error(reply.error());
        if (const auto* extended = std::get_if<sftp::ExtendedReply>(&reply->value)) {
            Result<sftp::ServerLimits> limits = sftp::decode_limits(extended->data);
            if (!limits.ok()) return make_error(limits.error());
            features.server_limits = *limits;
        } else if (const auto* status = std::get_if<sftp::StatusReply>(&reply->value)) {
            return make_error(sftp::status_error_text(*status));
        } else {
            return text_error(sftp::text_unexpected_packet);
        }
    }
    return session;
}

// A server's limit can lower the 262144 bytes but not raise them: 32768 gives 32768, while 1000000
// still gives 262144.
std::uint64_t SftpSession::packet_limit() const {
    std::uint64_t limit = 262144;
    if (features_.server_limits.max_packet_length) limit = std::min(limit, *features_.server_limits.max_packet_length);
    return limit;
}

// Takes the mutex an SftpCall holds, so it waits for a running call to end. Code under the lock
// reads closed_ itself.
bool SftpSession::is_closed() {
    std::lock_guard lock(mutex_);
    return closed_;
}

// Expects the mutex to be held. The half-read packet is dropped, but arrived_ is kept: an answer
// that came in full before the failure can still be fetched by wait().
void SftpSession::close() {
    closed_ = true;
    header_filled_ = 0;
    body_.clear();
    body_length_ = 0;
}

// Gives the next packet's payload, none at the deadline, or an error, after which the session is
// closed. A packet half read at the deadline is kept in header_, header_filled_ and body_, and the
// next call goes on from there, so a timeout does not lose the packet borders.
Result<std::optional<std::string>> SftpSession::read_packet(Clock::time_point deadline) {
    for (;;) {
        if (closed_) return text_error(sftp::text_session_closed);
        const std::chrono::milliseconds wait = time_left(deadline);
        const bool in_header = header_filled_ < 4;
        // Made at the first body and kept for later ones; left uninitialized because only the
        // bytes a read has filled are used.
        if (!in_header && !chunk_) chunk_ = std::make_unique_for_overwrite<char[]>(read_chunk_size);
        // Asks for no more than the rest of the header or of this body, so bytes of the following
        // packet stay in the transport.
        Result<std::size_t> n = in_header ? transport_->read(header_ + header_filled_, 4 - header_filled_, wait)
                                          : transport_->read(chunk_.get(), std::min(read_chunk_size, body_length_ - body_.size()), wait);
        if (!n.ok()) {
            close();
            return make_error(n.error());
        }
        if (*n == 0) {
            // A read without bytes ends the call only once the deadline is over. While bytes keep
            // coming the loop goes on even past it, which lets take_in_arrived drain the stream
            // with a deadline of now.
            if (Clock::now() >= deadline) return std::optional<std::string>();
            continue;
        }
        if (in_header) {
            header_filled_ += *n;
            if (header_filled_ < 4) continue;
            const std::uint32_t length = read_be32(header_);
            // Without a believable length the start of the next packet cannot be found, so the
            // session ends here.
            if (length == 0 || length > sftp_max_reply_length) {
                close();
                return make_error(std::string(sftp::text_bad_packet) + "packet length " + std::to_string(length));
            }
            // Reuses the memory of a recycled payload. Both strings are cleared because a
            // moved-from string has no promised content. The announced length is not reserved: the
            // body grows with the bytes that really come.
            body_ = std::move(spare_);
            spare_.clear();
            body_.clear();
            body_length_ = length;
            continue;
        }
        body_.append(chunk_.get(), std::min(*n, body_length_ - body_.size()));
        if (body_.size() < body_length_) continue;
        // The next call starts with a header again; body_ is emptied when that header is complete.
        header_filled_ = 0;
        body_length_ = 0;
        return std::optional<std::string>(std::move(body_));
    }
}

// Takes an answer that belongs to no waiting request. An id that is not in forgotten_ either, such
// as that of a request that timed out, is dropped without effect.
void SftpSession::take_in_forgotten(std::uint32_t id, std::string_view payload) {
    const auto it = forgotten_.find(id);
    if (it == forgotten_.end()) return;
    // A handle is counted as given back only when the server confirms its CLOSE with status 0;
    // after any other answer it stays counted as open.
    if (it->second.first == Forgotten::CloseHandle) {
        Result<sftp::Reply> reply = sftp::decode_reply(payload);
        if (reply.ok()) {
            if (const auto* status = std::get_if<sftp::StatusReply>(&reply.value()); status && status->code == 0) handle_closed();
        }
    }
    forgotten_.erase(it);
}

// Lowers the count by one but not below zero, where a plain decrement would wrap to a huge number.
// A failed exchange reloads `count`, so the zero test is made again on the fresh value.
void SftpSession::handle_closed() {
    std::uint64_t count = open_handles_.load(std::memory_order_relaxed);
    while (count > 0 && !open_handles_.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
    }
}

// Drops entries whose answer is overdue. erase() gives the iterator behind the removed entry, so
// the loop must not advance again in that case.
void SftpSession::prune_forgotten(Clock::time_point now) {
    for (auto it = forgotten_.begin(); it != forgotten_.end();) {
        it = it->second.second < now ? forgotten_.erase(it) : std::next(it);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] One operation's hold on the session
//-----------------------------------------------------------------------------

SftpCall::SftpCall(SftpSession& session) : session_(session), lock_(session.mutex_) {}

SftpCall::~SftpCall() = default;

Status SftpCall::send(std::uint32_t id, std::string_view packet) {
    if (Status queued = queue(id, packet); !queued.ok()) return queued;
    return flush();
}

// Appends one packet, given in two parts so that file data need not first be copied behind its
// header. A refused packet leaves outgoing_ as it was. Nothing is written until flush(), which
// send() and wait() call.
Status SftpCall::queue(std::uint32_t id, std::string_view head, std::string_view body) {
    if (session_.closed_) return text_error(sftp::text_session_closed);
    const std::optional<std::uint64_t>& limit = session_.features_.server_limits.max_packet_length;
    // The server's own limit is compared with the whole packet, its length field included.
    if (limit && head.size() + body.size() > *limit) {
        return make_error(std::string(sftp::text_limit_exceeded) + std::string(sftp::text_packet_over_limit));
    }
    session_.outgoing_.append(head);
    session_.outgoing_.append(body);
    // Noted before the packet is written, so that its answer is known as awaited whoever reads it.
    session_.waiting_[id] = SftpSession::Clock::now() + session_.response_timeout_;
    return {};
}

// Writes all queued packets in one go. outgoing_ is emptied on failure too, since those packets
// cannot be sent again over a closed session.
Status SftpCall::flush() {
    if (session_.outgoing_.empty()) return {};
    if (session_.closed_) {
        session_.outgoing_.clear();
        return text_error(sftp::text_session_closed);
    }
    Status written = session_.transport_->write(session_.outgoing_);
    session_.outgoing_.clear();
    // A request cut short leaves the stream in the middle of a packet: nothing can follow it.
    if (!written.ok()) session_.close();
    return written;
}

// Gives the payload of the answer to `id`, reading and sorting the answers to other requests on
// the way. However it ends, `id` is no longer in waiting_ afterwards, so each request can be
// waited for once.
Result<std::string> SftpCall::wait(std::uint32_t id) {
    // The request may still be queued; waiting for an answer before it is sent would end in a
    // timeout.
    if (Status flushed = flush(); !flushed.ok()) {
        session_.waiting_.erase(id);
        return make_error(flushed.error());
    }
    if (auto waiting = session_.waiting_.find(id); waiting != session_.waiting_.end()) {
        // A request that stood in the pipeline gets a full timeout from here. With 10 seconds, one
        // queued at second 0 and waited for at second 7 may take until second 17.
        waiting->second = std::max(waiting->second, SftpSession::Clock::now() + session_.response_timeout_);
    }
    for (;;) {
        // Looked at before the closed check, so an answer already received is handed out even when
        // the connection has failed since.
        if (auto arrived = session_.arrived_.find(id); arrived != session_.arrived_.end()) {
            std::string payload = std::move(arrived->second);
            session_.arrived_.erase(arrived);
            session_.waiting_.erase(id);
            return payload;
        }
        const auto waiting = session_.waiting_.find(id);
        if (waiting == session_.waiting_.end() || session_.closed_) {
            session_.waiting_.erase(id);
            return make_error(std::string(tr(remote_texts::connection_lost)));
        }
        // The deadline is that of this request; packets for other ids do not extend it.
        Result<std::optional<std::string>> packet = session_.read_packet(waiting->second);
        if (!packet.ok()) {
            session_.waiting_.erase(id);
            return make_error(std::string(tr(remote_texts::connection_lost)));
        }
        if (!packet->has_value()) {
            // The request is given up; a late answer is dropped when it comes.
            session_.waiting_.erase(id);
            return text_error(sftp::text_timeout);
        }
        std::string payload = std::move(**packet);
        const std::optional<std::uint32_t> answered = sftp::reply_id(payload);
        if (!answered) continue;  // a packet that answers no request
        if (*answered == id) {
            session_.waiting_.erase(id);
            return payload;
        }
        // Kept for its own wait() or take_if_arrived(). An id not in waiting_ was forgotten or
        // given up, and its payload is only good for reuse.
        if (session_.waiting_.contains(*answered)) {
            session_.arrived_[*answered] = std::move(payload);
        } else {
            session_.take_in_forgotten(*answered, payload);
            recycle(std::move(payload));
        }
    }
}

// Sends one request and waits for its answer. An error here means no readable answer; a status
// reply with an error code is returned as a reply, for the caller to judge.
Result<SftpReply> SftpCall::request(std::uint32_t id, std::string_view packet) {
    if (Status sent = send(id, packet); !sent.ok()) return make_error(sent.error());
    Result<std::string> payload = wait(id);
    if (!payload.ok()) return make_error(payload.error());
    // The decoded reply may point into its payload: the payload gets a place that does not move.
    auto owned = std::make_unique<std::string>(std::move(payload.value()));
    Result<sftp::Reply> reply = sftp::decode_reply(*owned);
    if (!reply.ok()) return make_error(reply.error());
    return SftpReply{std::move(owned), std::move(reply.value())};
}

// For a request whose answer nobody will fetch. It may have been answered already, be on its way
// or still be queued: each case ends in take_in_forgotten. With `closes_handle` a good answer
// lowers the count of open handles.
void SftpCall::forget(std::uint32_t id, bool closes_handle) {
    session_.waiting_.erase(id);
    const auto now = SftpSession::Clock::now();
    // Has to be entered before the look into arrived_ below, as take_in_forgotten acts only on ids
    // it finds here.
    session_.forgotten_[id] = {closes_handle ? SftpSession::Forgotten::CloseHandle : SftpSession::Forgotten::Ignore,
                               now + session_.response_timeout_};
    if (auto arrived = session_.arrived_.find(id); arrived != session_.arrived_.end()) {
        session_.take_in_forgotten(id, arrived->second);
        session_.arrived_.erase(arrived);
    }
    // Answered entries go by themselves; this clears those never answered. Entries still within
    // their time stay, so the map may hold more than 256.
    if (session_.forgotten_.size() > 256) session_.prune_forgotten(now);
}

// Sorts in whatever the server has sent so far, without waiting. A read error is not reported
// here, but it closes the session, so the next request fails.
void SftpCall::take_in_arrived() {
    while (!session_.closed_) {
        Result<std::optional<std::string>> packet = session_.read_packet(SftpSession::Clock::now());
        if (!packet.ok() || !packet->has_value()) return;
        std::string payload = std::move(**packet);
        const std::optional<std::uint32_t> answered = sftp::reply_id(payload);
        if (!answered) continue;
        if (session_.waiting_.contains(*answered)) {
            session_.arrived_[*answered] = std::move(payload);
        } else {
            session_.take_in_forgotten(*answered, payload);
            recycle(std::move(payload));
        }
    }
}

// Like wait(), but gives none instead of waiting. It does not flush, so a request that is only
// queued cannot have an answer yet.
std::optional<std::string> SftpCall::take_if_arrived(std::uint32_t id) {
    auto arrived = session_.arrived_.find(id);
    if (arrived == session_.arrived_.end()) {
        take_in_arrived();
        arrived = session_.arrived_.find(id);
        if (arrived == session_.arrived_.end()) return std::nullopt;
    }
    std::string payload = std::move(arrived->second);
    session_.arrived_.erase(arrived);
    session_.waiting_.erase(id);
    return payload;
}

// Keeps the larger of the two buffers for the next packet body. When the spare one is at least as
// large, `payload` is left untouched, so callers that go on using the string clear it themselves.
void SftpCall::recycle(std::string&& payload) {
    if (payload.capacity() > session_.spare_.capacity()) session_.spare_ = std::move(payload);
}

bool SftpCall::handle_limit_reached() {
    const std::optional<std::uint64_t>& limit = session_.features_.server_limits.max_open_handles;
    if (!limit) return false;
    take_in_arrived();  // answers to earlier CLOSEs give their handles back
    return session_.open_handles() >= *limit;
}

std::unique_ptr<SftpTransport> SftpCall::open_sibling_transport() {
    if (session_.closed_) return nullptr;
    return session_.transport_->open_sibling();
}

//-----------------------------------------------------------------------------
// [SECTION] Pipelined file transfers
//-----------------------------------------------------------------------------

Result<std::string> sftp_open_file(SftpCall& call, std::string_view path, std::uint32_t flags) {
    // Checked here so that a server's handle limit gives a clear text instead of whatever the
    // server would answer.
    if (call.handle_limit_reached()) return make_error(std::string(sftp::text_limit_exceeded) + std::string(sftp::text_file_handle_limit));
    const std::uint32_t id = call.next_id();
    Result<SftpReply> reply = call.request(id, PacketBuilder(PacketType::Open, id).string(path).u32(flags).no_attributes().finish());
    if (!reply.ok()) return make_error(reply.error());
    if (auto* handle = std::get_if<sftp::HandleReply>(&reply->value)) {
        // Counted only once the server has given a handle; the answer to its CLOSE takes it off
        // again.
        call.handle_opened();
        return std::move(handle->handle);
    }
    if (const auto* status = std::get_if<sftp::StatusReply>(&reply->value)) return make_error(sftp::status_error_text(*status));
    return text_error(sftp::text_unexpected_packet);
}

// Does not wait for the answer, which saves a round trip per file. The handle stays counted as
// open until some later read of the stream takes the answer in.
void sftp_close_handle(SftpCall& call, std::string_view handle) {
    const std::uint32_t id = call.next_id();
    if (call.send(id, PacketBuilder(PacketType::Close, id).string(handle).finish()).ok()) call.forget(id, true);
}

// Only queues the CLOSE, so it travels with the next packets written. outgoing_ belongs to the
// session, so this may happen in a later call.
void sftp_close_handle_later(SftpCall& call, std::string_view handle) {
    const std::uint32_t id = call.next_id();
    if (call.queue(id, PacketBuilder(PacketType::Close, id).string(handle).finish()).ok()) call.forget(id, true);
}

namespace {

// The text of a WRITE or READ answered with something other than what it asked for.
Error transfer_reply_error(const sftp::Reply& reply) {
    // Gives the server's message alone, without the status text that status_error_text puts in
    // front.
    if (const auto* status = std::get_if<sftp::StatusReply>(&reply)) return make_error(status->message);
    return text_error(sftp::text_unexpected_response);
}

}  // namespace

Status check_write_answer(SftpCall& call, Result<std::string> payload) {
    if (!payload.ok()) return make_error(payload.error());
    Result<sftp::Reply> reply = sftp::decode_reply(*payload);
    // The payload can go back before the reply is judged, as a status reply owns copies of its
    // texts and the other kinds are not read below.
    call.recycle(std::move(payload.value()));
    if (!reply.ok()) return make_error(reply.error());
    if (const auto* status = std::get_if<sftp::StatusReply>(&reply.value()); status && status->code == 0) return {};
    return transfer_reply_error(reply.value());
}

// Works out how many file bytes fit into one WRITE. With a 4-byte handle the overhead is 29, so a
// packet limit of 1000, if it is the smallest limit, leaves pieces of 971 bytes.
SftpFileWriter::SftpFileWriter(SftpCall& call, std::string handle) : call_(call), handle_(std::move(handle)) {
    // The 25 bytes are the length field (4), type (1), id (4), handle length (4), offset (8) and
    // data length (4).
    const std::uint64_t overhead = 25 + handle_.size();
    std::uint64_t piece = 0;
    const std::uint64_t packet_limit = call_.session().packet_limit();
    // The comparisons keep the unsigned subtraction from wrapping. When no data fits, the piece
    // stays 0 and write() refuses.
    if (sftp_write_limit > overhead && packet_limit > overhead) piece = std::min(sftp_write_limit, packet_limit) - overhead;
    if (const auto& max_write = call_.features().server_limits.max_write_length) piece = std::min(piece, *max_write);
    piece_size_ = static_cast<std::size_t>(piece);
}

// After an error or a cancel, answers may still be on their way; forgetting them keeps them from
// piling up in arrived_.
SftpFileWriter::~SftpFileWriter() {
    for (std::uint32_t id : in_flight_) call_.forget(id);
}

// Taken off the list before the wait, because wait() is done with the id even when it fails and
// the destructor must not forget it again.
Status SftpFileWriter::wait_oldest() {
    const std::uint32_t id = in_flight_.front();
    in_flight_.pop_front();
    return check_write_answer(call_, call_.wait(id));
}

// Cuts the bytes into WRITE requests at rising offsets and returns once they are sent, not once
// they are answered. A refused piece may therefore show up only in a later write() or in finish().
Status SftpFileWriter::write(std::string_view bytes) {
    // Without this check a piece size of 0 would make the loop below run forever, as no bytes
    // would be taken off.
    if (!bytes.empty() && piece_size_ == 0)
        return make_error(std::string(sftp::text_limit_exceeded) + std::string(sftp::text_packet_over_limit));
    while (!bytes.empty()) {
        if (in_flight_.size() >= sftp_requests_in_flight) {
            // The queued requests go before the wait; the answers that came with the oldest free
            // their places too, so that the next requests go together.
            if (Status answered = wait_oldest(); !answered.ok()) return answered;
            // Only answers at the front are taken, in order. If A, B, C, D are in flight and all
            // but C are answered, A is waited for, B is taken, C ends the loop, and D stays in
            // arrived_.
            while (!in_flight_.empty()) {
                std::optional<std::string> came = call_.take_if_arrived(in_flight_.front());
                if (!came) break;
                in_flight_.pop_front();
                if (Status answered = check_write_answer(call_, std::move(*came)); !answered.ok()) return answered;
            }
        }
        const std::string_view piece = bytes.substr(0, piece_size_);
        const std::uint32_t id = call_.next_id();
        packet_.clear();
        // Counts everything behind the length field, the piece included though it is passed
        // separately: a 4-byte handle and 100 bytes of data give 125, for 129 bytes on the wire.
        append_be32(packet_, static_cast<std::uint32_t>(21 + handle_.size() + piece.size()));
        packet_.push_back(static_cast<char>(PacketType::Write));
        append_be32(packet_, id);
        append_be32(packet_, static_cast<std::uint32_t>(handle_.size()));
        packet_.append(handle_);
        append_be64(packet_, offset_);
        append_be32(packet_, static_cast<std::uint32_t>(piece.size()));
        if (Status queued = call_.queue(id, packet_, piece); !queued.ok()) return queued;
        in_flight_.push_back(id);
        offset_ += piece.size();
        bytes.remove_prefix(piece.size());
    }
    return call_.flush();
}

// Must succeed before the file counts as written: only here are the last answers checked. After an
// error the remaining requests are left to the destructor.
Status SftpFileWriter::finish() {
    while (!in_flight_.empty()) {
        if (Status answered = wait_oldest(); !answered.ok()) return answered;
    }
    return {};
}

SftpFileReader::SftpFileReader(SftpCall& call, std::string handle) : call_(call), handle_(std::move(handle)) {
    // A DATA reply spends 13 bytes around its data (length field 4, type 1, id 4, data length 4).
    // Without server limits the first request thus asks for 262144 - 13 = 262131 bytes.
    std::uint64_t first = call_.session().packet_limit() - 13;
    if (const auto& max_read = call_.features().server_limits.max_read_length) first = std::min(first, *max_read);
    first_length_ = static_cast<std::uint32_t>(std::max<std::uint64_t>(first, 1));
}

SftpFileReader::~SftpFileReader() {
    drop_pending();
    call_.recycle(std::move(current_));
}

// Adds a READ to the pipeline with its offset and length, which read() needs to recognize a short
// answer. The caller moves next_offset_ on.
Status SftpFileReader::send_read(std::uint64_t offset, std::uint32_t length) {
    const std::uint32_t id = call_.next_id();
    packet_.clear();
    append_be32(packet_, static_cast<std::uint32_t>(21 + handle_.size()));
    packet_.push_back(static_cast<char>(PacketType::Read));
    append_be32(packet_, id);
    append_be32(packet_, static_cast<std::uint32_t>(handle_.size()));
    packet_.append(handle_);
    append_be64(packet_, offset);
    append_be32(packet_, length);
    if (Status sent = call_.send(id, packet_); !sent.ok()) return sent;
    in_flight_.push_back(Pending{id, offset, length});
    return {};
}

// The server still answers these requests; forgotten, their answers are dropped as they come.
void SftpFileReader::drop_pending() {
    for (const Pending& pending : in_flight_) call_.forget(pending.id);
    in_flight_.clear();
}

// Gives the file's next bytes, empty at the end. The view points into current_ and holds only
// until the next read(). The first request goes out alone; the size of its answer then becomes the
// length of the later ones, several of which are kept in flight.
Result<std::string_view> SftpFileReader::read() {
    call_.recycle(std::move(current_));
    // recycle() may have left the string as it was or moved it away; either way it is empty from
    // here on.
    current_.clear();
    if (at_end_) return std::string_view();
    if (in_flight_.empty()) {
        const std::uint32_t length = request_length_ == 0 ? first_length_ : request_length_;
        if (Status sent = send_read(next_offset_, length); !sent.ok()) return make_error(sent.error());
        next_offset_ += length;
    }
    const Pending asked = in_flight_.front();
    in_flight_.pop_front();
    Result<std::string> payload = call_.wait(asked.id);
    if (!payload.ok()) return make_error(payload.error());
    Result<sftp::Reply> reply = sftp::decode_reply(*payload);
    if (!reply.ok()) return make_error(reply.error());
    const auto* data = std::get_if<sftp::DataReply>(&reply.value());
    if (!data) {
        // Status 1 is Eof. The requests already sent beyond the end are of no more use, and
        // at_end_ makes further calls return empty without asking the server.
        if (const auto* status = std::get_if<sftp::StatusReply>(&reply.value()); status && status->code == 1) {
            at_end_ = true;
            drop_pending();
            return std::string_view();
        }
        return transfer_reply_error(reply.value());
    }
    const std::size_t n = data->data.size();
    if (n > asked.length) return text_error(sftp::text_unexpected_response);
    // An empty answer is taken as the end too, otherwise the same offset would be asked for again
    // and again.
    if (n == 0) {
        at_end_ = true;
        drop_pending();
        return std::string_view();
    }
    // Kept as an offset, not as a pointer: moving a short string copies its bytes into the new
    // object, so the decoded view would point at the old place.
    const std::size_t at = static_cast<std::size_t>(data->data.data() - payload->data());
    // A server that answers 262131 bytes with 65536 is asked for 65536 at a time from then on, so
    // that full answers do not look short.
    if (request_length_ == 0) request_length_ = static_cast<std::uint32_t>(n);
    if (n < asked.length) {
        // The requests beyond a short answer ask for the wrong bytes: read on right behind it.
        drop_pending();
        // In a file of 100000 bytes read 65536 at a time, the second answer has 34464 bytes.
        // Reading goes on at 65536 + 34464 = 100000, where the server reports the end.
        next_offset_ = asked.offset + n;
    }
    // Fills the pipeline before the data is handed out, so the server can already work on the next
    // pieces while the caller uses this one.
    while (in_flight_.size() < sftp_requests_in_flight) {
        if (Status sent = send_read(next_offset_, request_length_); !sent.ok()) return make_error(sent.error());
        next_offset_ += request_length_;
    }
    current_ = std::move(payload.value());
    return std::string_view(current_).substr(at, n);
}

}  // namespace quennel
