/*
 * Builds the names of temporaries that stand beside a file and reads such names back into their
 * parts. Writing and parsing share one set of markers and prefixes, so a change to either side
 * must keep the two in step. A built name is a dot, the file's name cut to fit, a marker, an
 * optional tag and random digits; the parser tries the numbered forms first, then searches for a
 * marker and checks every field after it. Parsing touches no file: it judges the text alone.
 */
#include "core/temporary_names.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <vector>

#include "core/unicode_text.h"

namespace quennel {

namespace {

constexpr std::size_t folder_entry_bytes = 255;
constexpr std::size_t transfer_name_bytes = 200;
constexpr std::size_t transfer_unique_digits = 16;

constexpr std::string_view rename_step_prefix = ".quennel_tmp_";
constexpr std::string_view undo_step_prefix = ".quennel_undo_tmp_";

// These strings are both written and searched for: names already on disk under an old marker are
// no longer recognized once it changes.
std::string_view marker_of(TemporaryKind kind) {
    switch (kind) {
        case TemporaryKind::Transfer: return ".quennel-part-";
        case TemporaryKind::Backup: return ".quennel-backup-";
        default: return ".quennel-tmp-";
    }
}

// Lowercase only, as random_hex_digits writes them; decimal digits pass too, so a copy's number is
// accepted as a unique part.
bool is_hex(std::string_view text, std::size_t least, std::size_t most) {
    return text.size() >= least && text.size() <= most &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_number(std::string_view text, std::size_t most) { return text.size() <= most && is_decimal(text); }

// The whole text must be consumed and the value must fit T, so a 20-digit number above the 64-bit
// maximum fails here although is_number lets it through.
template <class T>
bool read_number(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::optional<TemporaryNameParts> numbered(std::string_view name, std::string_view prefix, TemporaryKind kind) {
    if (!name.starts_with(prefix) || !is_number(name.substr(prefix.size()), 20)) return std::nullopt;
    TemporaryNameParts parts;
    parts.kind = kind;
    parts.unique = name.substr(prefix.size());
    return parts;
}

}  // namespace

bool is_decimal(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string random_hex_digits(std::size_t count) {
    std::vector<unsigned char> bytes((count + 1) / 2);
    // GRND_NONBLOCK makes the call fail rather than wait for the system's entropy; an error (-1)
    // and a short read both take the fallback.
    if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
        static std::atomic<std::uint64_t> counter{0};
        // The counter separates calls that read the same clock value. Shifted by 40, its low eight
        // bits fall in the sixth byte, so even a 12-digit name (six bytes) shows them.
        std::uint64_t v = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ (counter++ << 40);
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(v);
            v = (v >> 8) | (v << 56);
        }
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    // An odd count made one digit too many: 5 asks for 3 bytes, which give 6 digits.
    out.resize(count);
    return out;
}

std::string temporary_name_prefix(TemporaryKind kind, std::string_view name, std::string_view tag, std::size_t unique_digits) {
    std::string middle(marker_of(kind));
    if (!tag.empty()) middle.append(tag).append("-");
    // The leading dot, marker, tag and unique digits are kept whole; only the name gives way. For
    // a Replacement with pid 1234 and 12 digits: 1 + 13 + 5 + 12 = 31, leaving 224 bytes for the
    // name.
    const std::size_t fixed = 1 + middle.size() + unique_digits;
    const std::size_t room = fixed < folder_entry_bytes ? folder_entry_bytes - fixed : 0;
    std::string prefix(".");
    prefix.append(utf8_prefix(name, room)).append(middle);
    return prefix;
}

std::string temporary_name(TemporaryKind kind, std::string_view name, std::string_view tag, std::size_t unique_digits) {
    return temporary_name_prefix(kind, name, tag, unique_digits) + random_hex_digits(unique_digits);
}

std::string temporary_path_beside(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // The folder keeps its slash; a path without one gives an empty folder, so the result is
    // relative too.
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    return std::string(folder) + temporary_name(TemporaryKind::Replacement, path.substr(folder.size()), std::to_string(::getpid()));
}

std::string transfer_temporary_name(std::string_view name) {
    return temporary_name(TemporaryKind::Transfer, utf8_prefix(name, transfer_name_bytes), {}, transfer_unique_digits);
}

std::string numbered_temporary_name(TemporaryKind kind, std::uint64_t number) {
    return std::string(kind == TemporaryKind::UndoStep ? undo_step_prefix : rename_step_prefix) + std::to_string(number);
}

std::optional<TemporaryNameParts> parse_temporary_name(std::string_view name) {
    if (std::optional<TemporaryNameParts> step = numbered(name, rename_step_prefix, TemporaryKind::RenameStep)) return step;
    if (std::optional<TemporaryNameParts> step = numbered(name, undo_step_prefix, TemporaryKind::UndoStep)) return step;
    if (name.size() < 2 || name.front() != '.') return std::nullopt;
    // The last marker: a file whose own name holds one keeps it in the name part.
    std::optional<TemporaryKind> kind;
    std::size_t at = 0;
    for (const TemporaryKind k : {TemporaryKind::Transfer, TemporaryKind::Replacement, TemporaryKind::Backup}) {
        const std::size_t found = name.rfind(marker_of(k));
        // A marker at position 0 has no separate leading dot before it, so it does not count. In
        // ".a.quennel-part-1f.quennel-backup-42-0b" the markers are at 2 and 18: Backup wins and
        // the name is "a.quennel-part-1f".
        if (found != std::string_view::npos && found > 0 && (!kind || found > at)) {
            kind = k;
            at = found;
        }
    }
    if (!kind) return std::nullopt;
    TemporaryNameParts parts;
    parts.kind = *kind;
    parts.name = name.substr(1, at - 1);
    std::string_view rest = name.substr(at + marker_of(*kind).size());
    if (*kind == TemporaryKind::Transfer) {
        if (!is_hex(rest, 1, 20)) return std::nullopt;
        parts.unique = rest;
        return parts;
    }
    // "{pid}-{unique}" or "{pid}-{start}-{scope}-{unique}".
    std::string_view fields[5];
    std::size_t count = 0;
    while (count < 5) {
        const std::size_t dash = rest.find('-');
        fields[count++] = rest.substr(0, dash);
        if (dash == std::string_view::npos) break;
        rest.remove_prefix(dash + 1);
    }
    if (count != 2 && count != 4) return std::nullopt;
    // Nine digits at most always fit a long; zero is refused as no process id.
    if (!is_number(fields[0], 9) || !read_number(fields[0], parts.pid) || parts.pid <= 0) return std::nullopt;
    parts.unique = fields[count - 1];
    if (!is_hex(parts.unique, 1, 20)) return std::nullopt;
    if (count == 4) {
        std::uint64_t start = 0;
        if (!is_number(fields[1], 20) || !read_number(fields[1], start) || !is_hex(fields[2], 16, 16)) return std::nullopt;
        parts.start_time = start;
        parts.scope = fields[2];
    }
    return parts;
}

}  // namespace quennel
