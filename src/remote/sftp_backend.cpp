/*
 * Connects to an SFTP server and carries out listings, lookups and changes over the session.
 * sftp_connect opens the SSH channel, starts the session on it and keeps the parameters in the
 * backend, so that session() can later replace a closed session by calling sftp_connect again.
 * Each operation makes an SftpCall on the current session, takes a request id, sends a packet
 * built with that id and turns the reply into a result or an error text. Listings and lookups also
 * ask for the targets of links, while simple changes share status_request.
 */
#include "remote/sftp_backend.h"

#include <cerrno>
#include <deque>
#include <filesystem>
#include <random>

#include "platform/folders.h"
#include "remote/ftp_listing.h"
#include "remote/leftover_temporaries.h"
#include "remote/remote_texts.h"

namespace quennel {

using sftp::PacketBuilder;
using sftp::PacketType;

//-----------------------------------------------------------------------------
// [SECTION] Connecting
//-----------------------------------------------------------------------------

std::optional<PathString> sftp_known_hosts_path() {
    // Failure to create the folder is ignored and the path returned all the same, so having a path
    // does not mean that the folder exists.
    const std::optional<PathString> folder = app_project_dirs();
    if (!folder) return std::nullopt;
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
    return *folder + "/known_hosts";
}

// The steps depend on each other: the host key check needs the known hosts path, the session needs
// the channel's transport, and the clean-up needs a working backend. A stop is reported as
// ECANCELED whether it comes during the session start or during the clean-up.
Result<std::unique_ptr<SftpBackend>> sftp_connect(const ConnectionParams& params, SharedHostKeyPrompt prompt,
                                                  const SftpConnectSettings& settings) {
    const std::optional<PathString> known_hosts = sftp_known_hosts_path();
    if (!known_hosts) return make_error(remote_texts::no_known_hosts_folder.str());
    const SshLogin login{params.host, params.port, params.username, params.password};
    const HostKeyCheck check{params.host, params.port, *known_hosts, std::move(prompt)};
    Result<SshSftpChannel> channel = open_ssh_sftp_channel(login, check, SshConnectSettings{settings.timeout, settings.stop});
    if (!channel.ok()) return make_error(channel.error());
    // The stop still closes the socket while the server is asked for its version.
    const std::unique_ptr<ConnectStop> stop = std::move(channel->stop);
    Result<std::unique_ptr<SftpSession>> session = SftpSession::start(std::move(channel->transport), settings.timeout);
    // A stop closes the socket, which makes the start fail with some connection error; the stop is
    // asked first so that the caller sees a cancel instead.
    if (!session.ok()) return make_error(stop->stopped() ? os_error_text(ECANCELED) : session.error());
    auto backend = std::make_unique<SftpBackend>(std::move(session.value()), std::move(channel->algorithms));
    // session() reopens only when these are set, so a backend built without sftp_connect keeps its
    // first session. The new connection uses the same timeout and stop settings.
    backend->reconnect_params_ = params;
    backend->reconnect_settings_ = settings;
    remove_leftover_temporaries(*backend, params);
    // A stop during the clean-up would otherwise go unnoticed and hand out a backend whose socket
    // is closed.
    if (stop->stopped()) return make_error(os_error_text(ECANCELED));
    return backend;
}

//-----------------------------------------------------------------------------
// [SECTION] The backend
//-----------------------------------------------------------------------------

SftpBackend::SftpBackend(std::unique_ptr<SftpSession> session, SshAlgorithms algorithms)
    : session_(std::move(session)), algorithms_(std::move(algorithms)) {}

SftpBackend::~SftpBackend() = default;

// Returns the current session, first replacing a closed one if the caller allows it. Without
// permission, after an interruption or without stored parameters, the session is returned as it
// is, even closed.
SftpSession& SftpBackend::session(bool reopen_if_closed) {
    // Held through the whole reconnect, so that callers who find the session closed at the same
    // time do not each open a connection: the next one waits and then gets the new session.
    std::lock_guard lock(session_mutex_);
    if (!reopen_if_closed || interrupted_ || !reconnect_params_ || !session_->is_closed()) return *session_;
    // No question is asked here: a server key that is no longer the known one fails the connection.
    Result<std::unique_ptr<SftpBackend>> again = sftp_connect(*reconnect_params_, {}, reconnect_settings_);
    if (!again.ok()) return *session_;  // the call fails on the closed session, with its text
    // Taken only now, so whoever needs just this lock is not held up by the connecting above.
    std::lock_guard swap(swap_mutex_);
    // The old sessions are set aside, not destroyed, because calls still running may hold
    // references that this method returned earlier.
    closed_sessions_.push_back(std::move(session_));
    if (flush_session_) closed_sessions_.push_back(std::move(flush_session_));
    flush_session_refused_ = false;
    // Only the session and its algorithms are taken over. The temporary backend around them is
    // destroyed on return, and this object keeps its identity for its callers.
    session_ = std::move((*again)->session_);
    algorithms_ = std::move((*again)->algorithms_);
    return *session_;
}

namespace {

// For a reply whose packet type does not fit the request, which is an error of the exchange and
// not a status sent by the server.
Error layer_error(std::string_view text) { return make_error(std::string(text)); }

// A request answered by a status: OK, or the failure's text.
Status status_request(SftpCall& call, std::uint32_t id, std::string_view packet) {
    Result<SftpReply> reply = call.request(id, packet);
    if (!reply.ok()) return make_error(reply.error());
    const auto* status = std::get_if<sftp::StatusReply>(&reply->value);
    if (!status) return layer_error(sftp::text_unexpected_packet);
    if (status->code != static_cast<std::uint32_t>(sftp::StatusCode::Ok)) return make_error(sftp::status_error_text(*status));
    return {};
}

}  // namespace

// The kind comes from the file type bits within the permissions. A server that sends no
// permissions gives an entry that is neither folder nor link, and a missing size becomes 0.
RemoteEntry sftp_entry_to_remote_entry(const sftp::NameEntry& entry) {
    RemoteEntry out;
    out.name = entry.filename;
    out.size = entry.attributes.size.value_or(0);
    if (entry.attributes.modification_time) out.modified = file_time_from_unix(static_cast<std::int64_t>(*entry.attributes.modification_time));
    const std::uint32_t type = entry.attributes.permissions.value_or(0) & sftp::mode_type_mask;
    out.is_dir = entry.attributes.permissions && type == sftp::mode_folder;
    out.is_link = entry.attributes.permissions && type == sftp::mode_link;
    return out;
}

namespace {

// Unanswered STAT requests of a listing's links at most.
constexpr std::size_t link_stats_in_flight = 64;

// The target of a link, looked at by STAT (which follows it), put into its entry.
void take_link_target(RemoteEntry& entry, const sftp::FileAttributes& target) {
    entry.link_to_folder = target.permissions && (*target.permissions & sftp::mode_type_mask) == sftp::mode_folder;
    // A folder's size is shown as 0. For another target that reports no size, the link's own size
    // stays.
    entry.size = entry.link_to_folder ? 0 : target.size.value_or(entry.size);
    if (target.modification_time) entry.modified = file_time_from_unix(static_cast<std::int64_t>(*target.modification_time));
}

// Each link of the listing gets its target's kind, size and time; a link whose target cannot be
// looked at (broken, a loop, refused) stays a link to a file with its own data.
void describe_link_targets(SftpCall& call, std::string_view folder, std::vector<RemoteEntry>& entries) {
    std::vector<std::size_t> links;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Unsafe names are left out because they would be joined into a path for the request
        // below; such a link keeps its own data.
        if (entries[i].is_link && is_safe_remote_name(entries[i].name)) links.push_back(i);
    }
    std::deque<std::pair<std::uint32_t, std::size_t>> in_flight;
    std::size_t next = 0;
    bool stopped = false;
    // Requests are sent ahead instead of one at a time, which saves a round trip per link. With
    // 100 links, 64 go out at once; each answer taken then lets one more go, until the last 36 are
    // sent and the queue drains.
    while (!stopped && (next < links.size() || !in_flight.empty())) {
        while (next < links.size() && in_flight.size() < link_stats_in_flight) {
            const std::size_t at = links[next++];
            const std::uint32_t id = call.next_id();
            if (!call.send(id, PacketBuilder(PacketType::Stat, id).string(join_remote_child(folder, entries[at].name)).finish())) {
                stopped = true;
                break;
            }
            in_flight.emplace_back(id, at);
        }
        if (stopped || in_flight.empty()) break;
        // Answers are waited for by id, oldest request first, and each id is paired with its index
        // so that the answer reaches the right entry.
        const auto [id, at] = in_flight.front();
        in_flight.pop_front();
        Result<std::string> payload = call.wait(id);
        // A failed wait ends the look-up but not the listing: the remaining links keep what the
        // listing said about them.
        if (!payload.ok()) break;
        if (Result<sftp::Reply> reply = sftp::decode_reply(*payload); reply.ok()) {
            // A status reply, such as for a broken link, is no AttrsReply and leaves the entry
            // unchanged.
            if (const auto* attrs = std::get_if<sftp::AttrsReply>(&reply.value())) take_link_target(entries[at], attrs->attributes);
        }
        call.recycle(std::move(payload.value()));
    }
    // After an early end some requests are still unanswered; their ids are given up here because
    // nothing will wait for them any more.
    for (const auto& [id, at] : in_flight) call.forget(id);
}

}  // namespace

// Opens the folder, reads until the server reports the end, closes the handle, and only then
// builds the entries and looks at the links. An error in any of the steps up to the close gives no
// listing, not a partial one.
Result<std::vector<RemoteEntry>> SftpBackend::list_dir(std::string_view remote_path) {
    SftpCall call(session(true));
    // Checked before Opendir, so that no handle is asked for beyond the limit.
    if (call.handle_limit_reached()) return make_error(std::string(sftp::text_limit_exceeded) + std::string(sftp::text_listing_handle_limit));

    std::uint32_t id = call.next_id();
    Result<SftpReply> opened = call.request(id, PacketBuilder(PacketType::Opendir, id).string(remote_path).finish());
    if (!opened.ok()) return make_error(opened.error());
    const auto* handle_reply = std::get_if<sftp::HandleReply>(&opened->value);
    if (!handle_reply) {
        if (const auto* status = std::get_if<sftp::StatusReply>(&opened->value)) return make_error(sftp::status_error_text(*status));
        return layer_error(sftp::text_unexpected_packet);
    }
    call.handle_opened();
    const std::string handle = handle_reply->handle;

    // Each answer's entries go ahead of those of the answers before it.
    std::vector<std::vector<sftp::NameEntry>> answers;
    std::optional<Error> failure;
    for (;;) {
        id = call.next_id();
        Result<SftpReply> read = call.request(id, PacketBuilder(PacketType::Readdir, id).string(handle).finish());
        if (!read.ok()) {
            failure = make_error(read.error());
            break;
        }
        if (auto* names = std::get_if<sftp::NameReply>(&read->value)) {
            answers.push_back(std::move(names->entries));
            continue;
        }
        if (const auto* status = std::get_if<sftp::StatusReply>(&read->value)) {
            // Eof is the normal end of a listing, so it alone sets no failure; every other status
            // does.
            if (status->code != static_cast<std::uint32_t>(sftp::StatusCode::Eof)) failure = make_error(sftp::status_error_text(*status));
        } else {
            failure = layer_error(sftp::text_unexpected_packet);
        }
        break;
    }
    if (failure) {
        // The handle is given back all the same; the failure is the result.
        sftp_close_handle(call, handle);
        return std::move(*failure);
    }

    id = call.next_id();
    Result<SftpReply> closed = call.request(id, PacketBuilder(PacketType::Close, id).string(handle).finish());
    if (!closed.ok()) return make_error(closed.error());
    const auto* close_status = std::get_if<sftp::StatusReply>(&closed->value);
    if (!close_status) return layer_error(sftp::text_unexpected_packet);
    if (close_status->code != static_cast<std::uint32_t>(sftp::StatusCode::Ok)) return make_error(sftp::status_error_text(*close_status));
    // Counted as closed only after the server has confirmed it with OK.
    call.handle_closed();

    std::vector<RemoteEntry> entries;
    std::size_t total = 0;
    for (const auto& answer : answers) total += answer.size();
    entries.reserve(total);
    // Answers are walked from last to first, but the order within each is kept: [a, b], [c], [d,
    // e] becomes d, e, c, a, b.
    for (auto answer = answers.rbegin(); answer != answers.rend(); ++answer) {
        for (const sftp::NameEntry& entry : *answer) {
            if (entry.filename == "." || entry.filename == "..") continue;
            entries.push_back(sftp_entry_to_remote_entry(entry));
        }
    }
    describe_link_targets(call, remote_path, entries);
    return entries;
}

// Lstat describes the item itself, so a link is recognised as one; a second request then follows
// it to add the target's kind, size and time.
Result<RemoteEntry> SftpBackend::stat(std::string_view remote_path) {
    SftpCall call(session());
    std::uint32_t id = call.next_id();
    Result<SftpReply> reply = call.request(id, PacketBuilder(PacketType::Lstat, id).string(remote_path).finish());
    if (!reply.ok()) return make_error(reply.error());
    if (const auto* status = std::get_if<sftp::StatusReply>(&reply->value)) {
        // A missing item gets the program's own translated text, where other statuses use the text
        // made from the server's reply.
        if (status->code == static_cast<std::uint32_t>(sftp::StatusCode::NoSuchFile))
            return make_error(std::string(tr(remote_texts::item_not_found)));
        return make_error(sftp::status_error_text(*status));
    }
    const auto* attrs = std::get_if<sftp::AttrsReply>(&reply->value);
    if (!attrs) return layer_error(sftp::text_unexpected_packet);
    RemoteEntry entry = sftp_entry_to_remote_entry(sftp::NameEntry{remote_item_name(remote_path), {}, attrs->attributes});
    if (entry.is_link) {
        id = call.next_id();
        Result<SftpReply> target = call.request(id, PacketBuilder(PacketType::Stat, id).string(remote_path).finish());
        if (!target.ok()) return make_error(target.error());
        // When the target cannot be looked at, the server answers with a status and the link's own
        // data is returned. Only a request that fails altogether, above, makes the whole lookup
        // fail.
        if (const auto* target_attrs = std::get_if<sftp::AttrsReply>(&target->value)) take_link_target(entry, target_attrs->attributes);
    }
    return entry;
}

// Sends no attributes, which leaves the new folder's permissions to the server. Missing parents
// are not created here.
Status SftpBackend::make_dir(std::string_view remote_path) {
    SftpCall call(session());
    const std::uint32_t id = call.next_id();
    return status_request(call, id, PacketBuilder(PacketType::Mkdir, id).string(remote_path).no_attributes().finish());
}

Status SftpBackend::remove_file(std::string_view remote_path) {
    SftpCall call(session());
    const std::uint32_t id = call.next_id();
    return status_request(call, id, PacketBuilder(PacketType::Remove, id).string(remote_path).finish());
}

// One request for the folder alone: its contents are not removed here, so a caller has to empty it
// first.
Status SftpBackend::remove_dir(std::string_view remote_path) {
    SftpCall call(session());
    const std::uint32_t id = call.next_id();
    return status_request(call, id, PacketBuilder(PacketType::Rmdir, id).string(remote_path).finish());
}

// A plain Rename request. Nothing is done beforehand about an item already at the new path, so the
// outcome then rests with the server's status.
Status SftpBackend::rename(std::string_view from_remote_path, std::string_view to_remote_path) {
    SftpCall call(session());
    const std::uint32_t id = call.next_id();
    return status_request(call, id, PacketBuilder(PacketType::Rename, id).string(from_remote_path).string(to_remote_path).finish());
}

}  // namespace quennel
