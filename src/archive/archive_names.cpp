// Index of this file:
// [SECTION] Formats and file names
// [SECTION] Stored names
// [SECTION] Targets inside a destination
// [SECTION] DOS dates and times
#include "archive/archive_names.h"

#include <chrono>
#include <vector>

#include "core/path_text.h"
#include "core/unicode_text.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Formats and file names
//-----------------------------------------------------------------------------

ArchiveFormat archive_format_of(std::string_view path) {
    const std::string_view name = path_file_name(path);
    const std::size_t dot = name.rfind('.');
    // A leading dot alone makes no extension, so ".zip" is Other, while "a.tar.zip" is Zip. A name
    // ending in its dot has an empty extension and falls through to Other.
    if (name.empty() || dot == std::string_view::npos || dot == 0) return ArchiveFormat::Other;
    const std::string extension = ascii_lower(name.substr(dot + 1));
    if (extension == "zip") return ArchiveFormat::Zip;
    if (extension == "7z") return ArchiveFormat::SevenZip;
    return ArchiveFormat::Other;
}

std::string_view file_stem(std::string_view name) {
    // "a.tar.gz" gives "a.tar" and ".profile" stays whole. The result is a view into name and must
    // not outlive its text.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

//-----------------------------------------------------------------------------
// [SECTION] Stored names
//-----------------------------------------------------------------------------

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string listed_name(std::string_view stored) {
    std::string name;
    name.reserve(stored.size());
    std::size_t pos = 0;
    while (pos < stored.size()) {
        std::size_t end = pos;
        while (end < stored.size() && !is_separator(stored[end])) ++end;
        const std::string_view part = stored.substr(pos, end - pos);
        // ".." is kept here: this name is for listing, and the target rules below decide where an
        // entry may be written. For example, "a//.\b/" becomes "a/b".
        if (!part.empty() && part != ".") {
            if (!name.empty()) name.push_back('/');
            name += part;
        }
        pos = end + 1;
    }
    return name;
}

// Needs the name as stored, since listed_name drops a trailing separator.
bool stored_name_is_folder(std::string_view stored) { return !stored.empty() && is_separator(stored.back()); }

std::string cp437_to_utf8(std::string_view bytes) {
    // The upper half of code page 437.
    static constexpr char16_t upper[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
        0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
        0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
        0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
        0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
        0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
    };
    std::string out;
    // Two bytes each is a first guess: the box-drawing characters take three in UTF-8, and the
    // string then grows.
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up is negative; the cast keeps the table index
        // within 0 to 127. Byte 0x82 reads upper[2], U+00E9.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            append_utf8(out, upper[byte - 0x80]);
        }
    }
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Targets inside a destination
//-----------------------------------------------------------------------------

namespace {

// The components are views into the name that was split, so that text must outlive them.
struct SplitName {
    bool prefix = false;                       // a drive, UNC or device prefix
    bool root = false;                         // a separator right after the prefix, or at the start
    std::vector<std::string_view> components;  // empty components left out
};

// "." and ".." stay in the list, because the callers treat them differently.
std::vector<std::string_view> components_of(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = pos;
        while (end < text.size() && !is_separator(text[end])) ++end;
        if (end > pos) parts.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// No separator is needed after the colon, so "C:a.txt" counts as having a drive too.
bool is_drive(std::string_view text) {
    return text.size() >= 2 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) && text[1] == ':';
}

// Skips one component and the separators after it.
std::string_view skip_component(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && !is_separator(text[pos])) ++pos;
    // The result begins at the separator that ended the component; split_windows_name strips it
    // before the next part, or reads the one left at the end as the root.
    return text.substr(pos);
}

// Takes the name apart by Windows rules on any platform. "C:\a\b" gives a prefix, a root and a, b;
// "C:a" a prefix without a root; "/a" a root alone; "\\srv\share\f" a prefix, a root and f.
SplitName split_windows_name(std::string_view name) {
    SplitName split;
    std::string_view rest = name;
    if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
        split.prefix = true;
        rest.remove_prefix(2);
        // The mark must be a whole component; "\\.data\x" is read as server and share instead.
        if (!rest.empty() && (rest[0] == '?' || rest[0] == '.') && (rest.size() == 1 || is_separator(rest[1]))) {
            // \\?\ and \\.\ forms: a drive, "UNC\server\share" or a device name follows.
            const bool verbatim = rest[0] == '?';
            rest.remove_prefix(rest.size() == 1 ? 1 : 2);
            std::string_view next = rest.substr(0, rest.size() - skip_component(rest).size());
            // Three components go here, the UNC word, the server and the share:
            // "\\?\UNC\srv\share\f" leaves "\f".
            if (verbatim && ascii_lower(next) == "unc") {
                rest = skip_component(rest);
                while (!rest.empty() && is_separator(rest[0])) rest.remove_prefix(1);
                rest = skip_component(rest);
                while (!rest.empty() && is_separator(rest[0])) rest.remove_prefix(1);
                rest = skip_component(rest);
            } else if (is_drive(next) && next.size() == 2) {
                rest.remove_prefix(2);
            } else {
                rest = skip_component(rest);
            }
        } else {
            // \\server\share
            rest = skip_component(rest);
            while (!rest.empty() && is_separator(rest[0])) rest.remove_prefix(1);
            rest = skip_component(rest);
        }
    } else if (is_drive(rest)) {
        split.prefix = true;
        rest.remove_prefix(2);
    }
    // The separator after the prefix has not been stripped, so the start of rest now tells whether
    // the name is rooted.
    split.root = !rest.empty() && is_separator(rest[0]);
    split.components = components_of(rest);
    return split;
}

std::string joined(const std::vector<std::string_view>& parts) {
    std::string out;
    for (const std::string_view part : parts) {
        if (!out.empty()) out.push_back('/');
        out += single_line_text(part);
    }
    return out;
}

// System calls take a C string, which would end at the NUL, so the name checked and the name
// opened would differ.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Plain names and "." only: the names are kept, "." dropped; anything else refuses.
std::optional<std::string> strictly_inside(std::string_view name) {
    if (has_nul(name)) return std::nullopt;
    const SplitName split = split_windows_name(name);
    if (split.prefix || split.root) return std::nullopt;
    std::vector<std::string_view> kept;
    for (const std::string_view part : split.components) {
        // Refused even where the path would come back inside, as in "a/../b".
        if (part == "..") return std::nullopt;
        if (part != ".") kept.push_back(part);
    }
    return joined(kept);
}

}  // namespace

// kept works as a stack: "/a/../b" gives "b" and "C:\x\y" gives "x/y", but "a/../../b" is refused
// at its second "..", when the stack is empty.
std::optional<std::string> zip_extraction_target(std::string_view stored) {
    if (has_nul(stored)) return std::nullopt;
    const SplitName split = split_windows_name(stored);
    std::vector<std::string_view> kept;
    for (const std::string_view part : split.components) {
        if (part == ".") continue;
        if (part == "..") {
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    return joined(kept);
}

std::optional<std::string> sevenz_extraction_target(std::string_view name) { return strictly_inside(name); }

std::optional<std::string> copy_out_target(std::string_view relative) {
    std::optional<std::string> target = strictly_inside(relative);
    // strictly_inside accepts "." as the destination itself; here that counts as a refusal, so a
    // returned target names something below it.
    if (!target || target->empty()) return std::nullopt;
    return target;
}

std::uint32_t written_permissions(std::uint32_t stored_mode) {
    constexpr std::uint32_t type_bits = 0170000;
    constexpr std::uint32_t link_type = 0120000;
    // The whole type field is compared, since a link's 0120000 shares a bit with a regular file's
    // 0100000. So 0104755 gives 0755, and 0120777 gives 0666.
    if (stored_mode == 0 || (stored_mode & type_bits) == link_type) return 0666;
    return stored_mode & 0777;
}

//-----------------------------------------------------------------------------
// [SECTION] DOS dates and times
//-----------------------------------------------------------------------------

namespace {

// Days since 1970-01-01; a day past the month's end counts on into the next month.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // The month must be 1 to 12, as the conversion is unspecified otherwise; file_time_of_dos
    // checks it first. February 30, 2023 becomes March 2.
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(year)}, std::chrono::month{month}, std::chrono::day{day}};
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

}  // namespace

std::optional<FileTime> file_time_of_dos(DosDateTime dos) {
    // Date 0x5821 unpacks to day 1, month 1 and 44 years past 1980: 2024-01-01.
    const unsigned day = dos.date & 0x1F;
    const unsigned month = (dos.date >> 5) & 0x0F;
    const std::int64_t year = 1980 + (dos.date >> 9);
    const unsigned seconds = 2 * (dos.time & 0x1F);
    const unsigned minutes = (dos.time >> 5) & 0x3F;
    const unsigned hours = dos.time >> 11;
    // The packed fields can hold more than a clock shows: a seconds field of 30 doubles to 60 and
    // is refused. An all-zero date fails on day 0.
    if (day < 1 || month < 1 || month > 12 || hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    const std::int64_t days = days_from_civil(year, month, day);
    return file_time_from_unix(days * 86400 + hours * 3600 + minutes * 60 + seconds);
}

DosDateTime dos_of_unix_seconds(std::int64_t seconds) {
    constexpr std::int64_t first = 315532800;  // 1980-01-01 00:00:00
    const std::int64_t last = days_from_civil(2107, 12, 31) * 86400 + 23 * 3600 + 59 * 60 + 58;
    // Clamping first keeps the value positive, so the division and remainder below need no care
    // for negatives, and keeps year - 1980 within 0 to 127, the seven bits it has.
    if (seconds < first) seconds = first;
    if (seconds > last) seconds = last;
    const std::int64_t days = seconds / 86400;
    const std::int64_t in_day = seconds % 86400;
    const std::chrono::year_month_day civil{std::chrono::sys_days{std::chrono::days{days}}};
    DosDateTime dos;
    dos.date = static_cast<std::uint16_t>(((static_cast<int>(civil.year()) - 1980) << 9) | (static_cast<unsigned>(civil.month()) << 5) |
                                          static_cast<unsigned>(civil.day()));
    // Halving drops an odd second: 12:34:57 stores 28 and reads back as 12:34:56.
    dos.time = static_cast<std::uint16_t>(((in_day / 3600) << 11) | (((in_day / 60) % 60) << 5) | ((in_day % 60) / 2));
    return dos;
}

}  // namespace quennel
