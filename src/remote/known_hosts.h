// The program's known-hosts file, in OpenSSH's format: one entry per line, "{hosts} {type} {base64
// key} [comment]", the hosts a comma list of names ("host" on port 22, "[host]:port" otherwise) or
// hashed names ("|1|{base64 salt}|{base64 HMAC-SHA1 of the name}"); "#" starts a comment line;
// "@revoked" in front of an entry marks a key that is refused. Nothing is cached: each check reads
// the file anew, and a change rewrites it whole through a temporary file.
//
// Index of this file:
// [SECTION] Names
// [SECTION] Reading
// [SECTION] Writing
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_text.h"
#include "core/result.h"
#include "remote/ssh_host_key.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Names
//-----------------------------------------------------------------------------

// The name a host is stored under: the host on port 22, "[host]:port" otherwise.
std::string known_hosts_lookup_text(std::string_view host, std::uint16_t port);

// Whether one item of a host list names the host: equal to the lookup text (byte for byte), or a
// hashed item whose hash is the HMAC-SHA1 of the lookup text keyed with its salt. Wildcards and
// negations name nothing.
bool known_hosts_item_names(std::string_view item, std::string_view lookup_text);

// A hashed item for the lookup text with the given salt (20 bytes in OpenSSH's files).
std::string known_hosts_hashed_item(std::string_view lookup_text, std::string_view salt);

//-----------------------------------------------------------------------------
// [SECTION] Reading
//-----------------------------------------------------------------------------

struct KnownHostEntry {
    std::size_t line = 0;  // 1 for the file's first line
    SshPublicKey key;
    bool revoked = false;  // an "@revoked" line

    bool operator==(const KnownHostEntry&) const = default;
};

// The entries of the file's text that name the host, in file order. Lines are cut at line feeds and
// fields at single spaces (two spaces make an empty field); a line starting with "#", a line of
// fewer than three fields and an "@cert-authority" line are skipped; the key type of an entry is the
// one inside its key. Fails when the text is not UTF-8 or an entry of the host has a key that
// cannot be decoded.
Result<std::vector<KnownHostEntry>> known_host_entries(std::string_view file_text, std::string_view lookup_text);

// The same for a file: a file that does not exist or cannot be opened has no entries; a read error
// fails.
Result<std::vector<KnownHostEntry>> read_known_host_entries(const PathString& path, std::string_view lookup_text);

//-----------------------------------------------------------------------------
// [SECTION] Writing
//-----------------------------------------------------------------------------

// The file's text without the host: each line's host list loses the items that name the host (plain
// or hashed), and a line left with none is dropped; comment lines, marker lines and every other line
// stay. Lines are cut at line feeds, a carriage return before a line feed is dropped, and every kept
// line ends with a line feed.
std::string known_hosts_without_host(std::string_view file_text, std::string_view lookup_text);

// The entry written for an accepted key: "{lookup text} {type} {base64}\n".
std::string known_hosts_line(std::string_view lookup_text, const SshPublicKey& key);

// The whole new text: the old text without the host, then the entry; a text that would not end with
// a line feed before the entry gets one first (an empty one gets none: no empty first line).
std::string known_hosts_with_key(std::string_view file_text, std::string_view lookup_text, const SshPublicKey& key);

// Remembers the key for the host: the file is read, rewritten whole with known_hosts_with_key
// through a temporary file beside it and renamed over it (its folder created when missing). A file
// that exists but cannot be read, or is not UTF-8, is left as it is and the write fails.
Status remember_known_host(const PathString& path, std::string_view lookup_text, const SshPublicKey& key);

}  // namespace quennel
