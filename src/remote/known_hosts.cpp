/*
 * Looks up, adds and replaces the host keys kept in a known_hosts file. A host and port first
 * become a lookup text, which is compared with the items of each line's host list, plain or
 * hashed. Reading collects the entries that name the host; writing drops the host's items from the
 * old text, appends one new line and saves the whole file again. The text functions work in memory
 * alone, and read_known_host_entries and remember_known_host put the file access around them. Both
 * reach the file through read_whole_file, which tells a missing file from a failed read.
 */
#include "remote/known_hosts.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/unicode_text.h"
#include "platform/local_files.h"
#include "platform/own_files.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Names
//-----------------------------------------------------------------------------

namespace {

constexpr std::string_view hashed_prefix = "|1|";

// In a hashed item the salt is the key and the lookup text the message. None when the library
// fails, which callers must not take for a digest.
std::optional<std::string> hmac_sha1(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.data(), key.size(), reinterpret_cast<const unsigned char*>(message.data()),
                   message.size(), digest, sizeof digest, &length)) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// The fields of a line cut at every single space.
std::vector<std::string_view> fields_of(std::string_view line) {
    // Two spaces in a row give an empty field between them, and an empty line gives one empty
    // field, so the result has at least one element. The views point into the line.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        if (space == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, space - start));
        start = space + 1;
    }
}

// Calls `each(line, number)` for every line of the text, cut at line feeds; a last line without a
// line end counts, an empty text has no line.
template <class Each>
void for_each_line(std::string_view text, Each&& each) {
    std::size_t number = 0;
    std::size_t start = 0;
    // Text that ends with a line feed stops here, so "a\n" is one line and not two. A CR before
    // the line feed stays in the line that is passed on.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        each(text.substr(start, stop - start), ++number);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

// True at the first item that matches. An empty list is still one empty item, compared like the
// others.
bool list_names_host(std::string_view host_list, std::string_view lookup_text) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = host_list.find(',', start);
        const std::string_view item = host_list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (known_hosts_item_names(item, lookup_text)) return true;
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

}  // namespace

std::string known_hosts_lookup_text(std::string_view host, std::uint16_t port) {
    // The default port is left out: port 22 gives "example.org", port 2222 gives
    // "[example.org]:2222". Entries for two ports of one host are therefore separate.
    if (port == 22) return std::string(host);
    std::string text;
    text.append("[").append(host).append("]:").append(std::to_string(port));
    return text;
}

// A plain item must equal the lookup text byte for byte. A hashed one, "|1|salt|hash", cannot be
// turned back into a name, so the lookup text is hashed with the item's own salt and the results
// are compared. An item that does not decode names no host.
bool known_hosts_item_names(std::string_view item, std::string_view lookup_text) {
    if (item == lookup_text) return true;
    if (!item.starts_with(hashed_prefix)) return false;
    const std::string_view rest = item.substr(hashed_prefix.size());
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return false;
    const std::optional<std::string> salt = ssh_base64_decode(rest.substr(0, bar));
    const std::optional<std::string> hash = ssh_base64_decode(rest.substr(bar + 1));
    if (!salt || !hash || hash->empty()) return false;
    const std::optional<std::string> expected = hmac_sha1(*salt, lookup_text);
    return expected && *expected == *hash;
}

// Builds the form that known_hosts_item_names takes apart, so the same lookup text matches it
// again. The salt is stored beside the hash because the comparison needs it.
std::string known_hosts_hashed_item(std::string_view lookup_text, std::string_view salt) {
    const std::optional<std::string> hash = hmac_sha1(salt, lookup_text);
    return std::string(hashed_prefix) + ssh_base64_encode(salt) + "|" + ssh_base64_encode(hash.value_or(""));
}

//-----------------------------------------------------------------------------
// [SECTION] Reading
//-----------------------------------------------------------------------------

Result<std::vector<KnownHostEntry>> known_host_entries(std::string_view file_text, std::string_view lookup_text) {
    std::vector<KnownHostEntry> entries;
    std::optional<Error> failure;
    for_each_line(file_text, [&](std::string_view line, std::size_t number) {
        // The callback cannot stop the loop, so after the first failure the remaining lines are
        // passed over and that failure is the one returned.
        if (failure) return;
        // Comes before the host is looked at, so one badly encoded line fails the lookup for
        // whichever host is asked.
        if (!is_valid_utf8(line)) {
            failure = make_error("known_hosts line " + std::to_string(number) + " is not UTF-8");
            return;
        }
        if (line.starts_with('#')) return;
        std::vector<std::string_view> fields = fields_of(line);
        bool revoked = false;
        if (!fields.empty() && fields[0].starts_with('@')) {
            // Certificate authorities give no trust here; revoked keys are refused.
            if (fields[0] != "@revoked") return;
            revoked = true;
            // With the marker gone, a revoked line has the same positions as a plain one: host
            // list, key type, key.
            fields.erase(fields.begin());
        }
        if (fields.size() < 3) return;
        // The host is checked before the key is decoded, so a damaged key on another host's line
        // does no harm to this lookup.
        if (!list_names_host(fields[0], lookup_text)) return;
        const std::optional<std::string> blob = ssh_base64_decode(fields[2]);
        Result<SshPublicKey> key = blob ? ssh_key_from_blob(*blob) : Result<SshPublicKey>(make_error("invalid base64"));
        // A damaged key on a line that names the host is an error; skipping it would make the host
        // look as if it had no such entry.
        if (!key.ok()) {
            failure = make_error("known_hosts line " + std::to_string(number) + ": " + key.error());
            return;
        }
        entries.push_back(KnownHostEntry{number, std::move(key.value()), revoked});
    });
    if (failure) return std::move(*failure);
    return entries;
}

namespace {

// At most this much of the file is read: anything larger is refused.
constexpr std::size_t max_known_hosts_size = 64u << 20;

// The whole file (read_own_file: nothing but a regular file is ever opened); none with errno set
// when there is none or it cannot be opened; an error when it is not a regular file within the
// bound, or a read fails.
std::optional<Result<std::string>> read_whole_file(const PathString& path) {
    // The result has three cases: the text, an error inside the optional, or none with the reason
    // in errno. The caller decides whether none is acceptable.
    OwnFile file = read_own_file(path, max_known_hosts_size);
    if (file.state == OwnFileState::Read) return Result<std::string>(std::move(file.text));
    if (file.state == OwnFileState::Unreadable && (file.error == EINVAL || file.error == EISDIR || file.error == EFBIG || file.error == EIO)) {
        return Result<std::string>(make_error(os_error_text(file.error)));
    }
    // Set last, right before returning. A caller that needs the reason has to read errno before
    // making another call that may change it.
    errno = file.state == OwnFileState::Missing ? ENOENT : file.error;
    return std::nullopt;
}

}  // namespace

Result<std::vector<KnownHostEntry>> read_known_host_entries(const PathString& path, std::string_view lookup_text) {
    std::optional<Result<std::string>> text = read_whole_file(path);
    // No file, or one that cannot be opened, counts as no entries here; remember_known_host is
    // stricter, because it rewrites the file.
    if (!text) return std::vector<KnownHostEntry>{};
    if (!text->ok()) return make_error(text->error());
    return known_host_entries(text->value(), lookup_text);
}

//-----------------------------------------------------------------------------
// [SECTION] Writing
//-----------------------------------------------------------------------------

std::string known_hosts_without_host(std::string_view file_text, std::string_view lookup_text) {
    std::string out;
    // The output is at most one byte longer than the input, when the last line had no line feed
    // and gains one.
    out.reserve(file_text.size() + 1);
    for_each_line(file_text, [&](std::string_view line, std::size_t) {
        // Lines are written back with a bare LF, so a file with CR LF line ends is converted,
        // including lines of other hosts.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Comments and marked lines are copied before any host is compared, so an "@revoked" line
        // for this host survives the rewrite.
        if (line.empty() || line.starts_with('#') || line.starts_with('@')) {
            out.append(line).push_back('\n');
            return;
        }
        const std::size_t space = line.find(' ');
        const std::string_view host_list = line.substr(0, space);
        // Keeps its leading space, so it can be appended straight after the shortened list:
        // removing "a" from "a,b type key" gives "b type key".
        const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space);
        std::vector<std::string_view> kept;
        bool removed = false;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = host_list.find(',', start);
            const std::string_view item = host_list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            if (known_hosts_item_names(item, lookup_text)) {
                removed = true;
            } else {
                kept.push_back(item);
            }
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        if (!removed) {
            out.append(line).push_back('\n');
            return;
        }
        // Only the items of the host go; the entry stays for the other names of its list.
        if (kept.empty()) return;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (i > 0) out.push_back(',');
            out.append(kept[i]);
        }
        out.append(rest).push_back('\n');
    });
    return out;
}

std::string known_hosts_line(std::string_view lookup_text, const SshPublicKey& key) {
    return std::string(lookup_text) + " " + ssh_public_key_text(key) + "\n";
}

// Earlier unmarked entries of the host go whatever their key type, so afterwards the new line is
// the only unmarked one that names it.
std::string known_hosts_with_key(std::string_view file_text, std::string_view lookup_text, const SshPublicKey& key) {
    std::string text = known_hosts_without_host(file_text, lookup_text);
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    text += known_hosts_line(lookup_text, key);
    return text;
}

Status remember_known_host(const PathString& path, std::string_view lookup_text, const SshPublicKey& key) {
    std::optional<Result<std::string>> old = read_whole_file(path);
    std::string old_text;
    if (old) {
        if (!old->ok()) return make_error(old->error());
        old_text = std::move(old->value());
    } else if (errno != ENOENT) {
        // A file that is there but cannot be read would lose its entries if rewritten.
        return make_error(os_error_text(errno));
    }
    // Checked before anything is written: known_host_entries refuses such text, and the file on
    // disk stays as it was.
    if (!is_valid_utf8(old_text)) return make_error("known_hosts is not UTF-8");
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent path, and there is no folder to create.
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    // The result of saving is what the caller gets, so a folder that could not be created above
    // shows up here as a failed save.
    return save_own_file(path, known_hosts_with_key(old_text, lookup_text, key), 0600);
}

}  // namespace quennel
