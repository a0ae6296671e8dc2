// Saved passwords of the remote favorites: AES-256-GCM under a random 32-byte key kept in a file of
// the user's data folder (away from the settings file), the sealed bytes stored as standard base64.
// The key file is made once, with mode 0600, O_EXCL and O_NOFOLLOW; a key file that is not a plain
// file of this user closed to everyone else, or not exactly 32 bytes long, is refused (and
// password_key_refusal tells why). Any failure reads back as no password.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/path_text.h"

namespace quennel {

inline constexpr std::size_t password_key_bytes = 32;

// "$XDG_DATA_HOME (or ~/.local/share)/Quennel/Quennel/data/password_key"; none without a home.
std::optional<PathString> password_key_path();

// Why an existing key file is refused.
enum class PasswordKeyRefusal : std::uint8_t {
    ReadableByOthers,  // the group or others may read it
    OpenToOthers,      // the group or others may write or run it (but not read it)
    NotPrivateFile,    // a link, not a plain file, another user's, or not 32 bytes long
};

// The reason the key file at the path is refused; none when it is taken, missing or unreadable.
std::optional<PasswordKeyRefusal> password_key_refusal(const PathString& key_path);

// The bytes of a saved password's text, read as the favorites store it: tab, line feed, form feed,
// carriage return, space and "=" are dropped wherever they stand, the rest is decoded as standard
// base64 in groups of four (a last group of one character gives one byte of its six bits and two
// zero bits). None for another character, or when no byte results.
std::optional<std::string> read_saved_password_base64(std::string_view text);

// The password sealed with the key (made when the file is missing) and encoded as padded base64
// without line breaks; none when the key cannot be had or the encryption fails.
std::optional<std::string> protect_password(std::string_view password, const std::optional<PathString>& key_path);

// The password of a saved text; none when the text does not read, the key file is missing or
// refused, the bytes were sealed under another key or changed, or the result is not UTF-8. The key
// file is never made here.
std::optional<std::string> unprotect_password(std::string_view saved, const std::optional<PathString>& key_path);

}  // namespace quennel
