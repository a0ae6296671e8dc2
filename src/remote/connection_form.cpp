/*
 * Carries the connection dialog's data between its three shapes: the form as typed, the parameters
 * of an attempt and the saved favorite. A favorite fills a form, the form is checked into
 * parameters, and a form becomes a favorite that replaces its earlier entry. Host and port go
 * through the same two readers in both directions out of the form, so an attempt and its favorite
 * agree on them. Passwords are sealed and opened with a key file, and a refused key file becomes a
 * notice in the form.
 */
#include "remote/connection_form.h"

#include <algorithm>

#include "core/text.h"
#include "core/unicode_text.h"
#include "remote/remote_texts.h"

namespace quennel {

ConnectionForm default_connection_form(Side target_side) {
    ConnectionForm form;
    form.target_side = target_side;
    return form;
}

std::uint16_t default_port(Protocol protocol) {
    switch (protocol) {
        case Protocol::Ftp: return 21;
        case Protocol::Sftp: return 22;
        default: return 443;
    }
}

void port_follows_protocol(ConnectionForm& form, bool protocol_changed) {
    constexpr std::uint16_t http_port = 80;
    const bool webdav = form.protocol == Protocol::WebDav;
    if (protocol_changed) {
        // A protocol change overwrites even a port typed by hand: going from SFTP on 2222 to FTP
        // gives 21.
        form.port_text = std::to_string(webdav && form.insecure_http ? http_port : default_port(form.protocol));
        return;
    }
    if (!webdav) return;
    const std::uint16_t other_default = form.insecure_http ? default_port(Protocol::WebDav) : http_port;
    if (read_port_text(form.port_text) == other_default)
        form.port_text = std::to_string(form.insecure_http ? http_port : default_port(Protocol::WebDav));
}

std::optional<std::uint16_t> read_port_text(std::string_view text) {
    std::string_view digits = trim_unicode_space(text);
    // One sign at most: "+22" reads as 22, while "++22" fails at the second "+" in the loop.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested after each digit, so the value never passes 655359 before it is refused and a
        // long run of digits cannot wrap around to a valid port.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::string> checked_host(std::string_view host) {
    const std::string_view trimmed = trim_unicode_space(host);
    if (trimmed.empty() || !is_valid_utf8(trimmed)) return std::nullopt;
    std::size_t pos = 0;
    while (pos < trimmed.size()) {
        const char32_t c = decode_utf8_at(trimmed, pos);
        // The loop has no step of its own: decode_utf8_at moves pos past each character. Whole
        // code points are compared, so the control characters from 0x80 to 0x9f are caught without
        // refusing other non-ASCII letters.
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == '/' || c == '\\' || is_unicode_space(c)) return std::nullopt;
    }
    return std::string(trimmed);
}

ConnectionForm connection_form_from_favorite(Side target_side, const RemoteFavorite& favorite, const std::optional<PathString>& key_path) {
    ConnectionForm form = default_connection_form(target_side);
    form.protocol = favorite.protocol;
    form.host = favorite.host;
    form.username = favorite.username;
    form.root_path = favorite.root_path;
    form.insecure_http = favorite.insecure_http;
    form.port_text = std::to_string(favorite.port);
    if (favorite.password_protected && !favorite.password_protected->empty()) {
        if (std::optional<std::string> password = unprotect_password(*favorite.password_protected, key_path)) {
            form.password = std::move(*password);
        } else if (key_path) {
            // Asked only after opening the password failed with a key path at hand. When the key
            // file is not refused, the failure has another cause and the field just stays empty,
            // without a notice.
            if (const std::optional<PasswordKeyRefusal> refusal = password_key_refusal(*key_path)) {
                form.saved_password_notice = password_key_refusal_text(*refusal, *key_path);
            }
        }
    }
    return form;
}

// Unlike password_in_clear_notice, it does not look at whether a password is filled in: the dialog
// shows it while the form is still being typed.
std::optional<std::string> clear_text_notice(const ConnectionForm& form) {
    if (form.protocol == Protocol::Ftp) return fill(tr(remote_texts::password_in_clear), {"FTP"});
    if (form.protocol == Protocol::WebDav && form.insecure_http) return fill(tr(remote_texts::password_in_clear), {"HTTP"});
    return std::nullopt;
}

std::string password_key_refusal_text(PasswordKeyRefusal refusal, std::string_view key_path) {
    const std::string path = single_line_text(key_path);
    // The path as a shell word of the command: quoted unless it is made of plain characters only.
    const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '_' || c == '-';
    });
    std::string word = plain ? path : "'";
    if (!plain) {
        // A quote cannot be escaped inside single quotes, so each one ends the quoted part, adds
        // an escaped quote and opens a new part: it's becomes 'it'\''s'.
        for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        word += '\'';
    }
    switch (refusal) {
        case PasswordKeyRefusal::ReadableByOthers: return fill(tr(remote_texts::key_readable_by_others), {path, word});
        case PasswordKeyRefusal::OpenToOthers: return fill(tr(remote_texts::key_open_to_others), {path, word});
        case PasswordKeyRefusal::NotPrivateFile: break;
    }
    // This text takes the path alone, without the shell word.
    return fill(tr(remote_texts::key_not_private_file), {path});
}

Result<ConnectionParams> connection_params_of_form(const ConnectionForm& form) {
    // Tested apart from checked_host, which gives none for an empty host and for an invalid one
    // alike and so could not tell the two errors apart.
    if (trim_unicode_space(form.host).empty()) return make_error(std::string(tr(remote_texts::host_required)));
    std::optional<std::string> host = checked_host(form.host);
    if (!host) return make_error(std::string(tr(remote_texts::invalid_host)));
    const std::optional<std::uint16_t> port = read_port_text(form.port_text);
    if (!port) return make_error(std::string(tr(remote_texts::invalid_port)));
    ConnectionParams params;
    params.host = std::move(*host);
    params.username = form.username;
    params.password = form.password;
    const std::string_view folder = trim_unicode_space(form.root_path);
    params.root_path = folder.empty() ? std::string("/") : std::string(folder);
    params.port = *port;
    params.insecure_http = form.insecure_http;
    params.protocol = form.protocol;
    return params;
}

RemoteFavorite favorite_of_form(const ConnectionForm& form, const std::optional<PathString>& key_path) {
    RemoteFavorite favorite;
    // The fallbacks here and for the port let a form that would not pass connection_params_of_form
    // still give a favorite.
    favorite.host = checked_host(form.host).value_or(form.host);
    favorite.label = form.username + "@" + favorite.host;
    favorite.protocol = form.protocol;
    favorite.port = read_port_text(form.port_text).value_or(default_port(form.protocol));
    favorite.username = form.username;
    favorite.root_path = form.root_path;
    favorite.insecure_http = form.insecure_http;
    if (form.save_password && !form.password.empty()) favorite.password_protected = protect_password(form.password, key_path);
    return favorite;
}

void upsert_remote_favorite(std::vector<RemoteFavorite>& favorites, RemoteFavorite favorite) {
    const auto same = std::find_if(favorites.begin(), favorites.end(), [&](const RemoteFavorite& f) {
        return f.host == favorite.host && f.port == favorite.port && f.username == favorite.username && f.protocol == favorite.protocol;
    });
    if (same != favorites.end()) {
        *same = std::move(favorite);
    } else {
        favorites.push_back(std::move(favorite));
    }
}

}  // namespace quennel
