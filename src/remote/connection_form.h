// The connection dialog's form and its rules: a fresh form and one filled from a saved connection,
// the checks of Connect (host, port, remote folder) that give the attempt's parameters, and the
// saved connection a successful attempt leaves behind (one per host, port, user and protocol).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/path_text.h"
#include "core/result.h"
#include "remote/connection_worker.h"
#include "remote/remote_file_system.h"
#include "remote/saved_password.h"
#include "settings/app_config.h"

namespace quennel {

// The dialog's state; the dialog is open while the App holds one. The host-key question of a
// running attempt is held by the App beside it (App::host_key_question), with a copy of
// `answer_sender`.
struct ConnectionForm {
    std::optional<Receiver<ConnectEvent>> event_receiver;  // while an attempt runs
    std::optional<Sender<HostKeyAnswer>> answer_sender;    // while an attempt runs
    TaskId attempt_task = 0;                               // while an attempt runs: canceled when it is abandoned
    std::string host;
    std::string port_text = "22";
    std::string username;
    std::string password;
    std::string root_path = "/";
    std::optional<std::string> error_text;
    // Why the saved password was not filled in (its key file refused); kept while the form lives.
    std::optional<std::string> saved_password_notice;
    Side target_side = Side::Left;
    bool insecure_http = false;
    bool save_as_favorite = true;
    bool save_password = true;
    bool connecting = false;
    Protocol protocol = Protocol::Sftp;
};

ConnectionForm default_connection_form(Side target_side);

// What the user asked of the dialog in a frame (connection_window.h), carried out after drawing.
struct ConnectionDialogRequests {
    bool close = false;                          // the title row's close control
    bool cancel = false;                         // "Cancel"
    bool connect = false;                        // "Connect"
    std::optional<std::size_t> use_favorite;     // a saved connection clicked: the form is filled from it
    std::optional<std::size_t> remove_favorite;  // its "x": removed from the settings at once
};

// 21, 22, or 443 for WebDAV (and every other protocol value).
std::uint16_t default_port(Protocol protocol);

// The form's port after its protocol or its http:// box changed: the protocol's default, 80 for
// WebDAV over http://, when the protocol changed; a WebDAV port that holds the other scheme's
// default (443 or 80) follows the box; any other port stays.
void port_follows_protocol(ConnectionForm& form, bool protocol_changed);

// The port text, white space around it removed, as an unsigned 16-bit decimal number with an
// optional leading "+"; none for anything else.
std::optional<std::uint16_t> read_port_text(std::string_view text);

// The host with white space around it removed; none when what is left is empty, not UTF-8, or holds white
// space, "/", "\" or a control character.
std::optional<std::string> checked_host(std::string_view host);

// The form filled from a saved connection; its password read back with the key file, left empty
// on any failure, with `saved_password_notice` saying why when the key file is refused.
ConnectionForm connection_form_from_favorite(Side target_side, const RemoteFavorite& favorite,
                                             const std::optional<PathString>& key_path = password_key_path());

// The notice the dialog shows before Connect when the chosen protocol sends the password in clear:
// FTP, and WebDAV over insecure http.
std::optional<std::string> clear_text_notice(const ConnectionForm& form);

// The text of a refused key file, with its path and the command that mends it.
std::string password_key_refusal_text(PasswordKeyRefusal refusal, std::string_view key_path);

// Connect's checks, in order: "Host is required.", "Invalid host.", "Invalid port." (texts of the
// interface language); the attempt's parameters otherwise: the checked host, user name and
// password as typed, the remote folder trimmed ("/" when empty), the port, the protocol and the
// insecure-http flag.
Result<ConnectionParams> connection_params_of_form(const ConnectionForm& form);

// What a successful attempt saves when the form asks for it: the label "{user}@{host}", the
// checked host (so one server is one favorite however it was typed), the port (the protocol's
// default when its text does not read), the other fields as typed, and the password sealed with
// the key file when the form asks for it and it is not empty (none when sealing fails).
RemoteFavorite favorite_of_form(const ConnectionForm& form, const std::optional<PathString>& key_path = password_key_path());

// Puts the favorite in place of the first one with the same host, port, user name and protocol, or
// at the end.
void upsert_remote_favorite(std::vector<RemoteFavorite>& favorites, RemoteFavorite favorite);

}  // namespace quennel
