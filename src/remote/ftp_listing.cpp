/*
 * Turns the text of FTP servers into typed entries, features, facts, sizes and times. A listing is
 * cut into lines by parse_ftp_listing, and parse_ftp_list_line picks the Unix or the DOS form by
 * the first character; both walk the line with a Cursor and give none when a required field is
 * missing. The replies about one item have their own parsers further down, which share the digit
 * and time helpers. Nothing here keeps state: the current time is passed in, and times are read as
 * UTC.
 */
#include "remote/ftp_listing.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/path_text.h"

namespace quennel {

namespace {

// A newline is not included, because listings are split at it beforehand.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over one line, with the few token rules the two forms need.
struct Cursor {
    // Not owned: the text must outlive the cursor and the views that word(), digits() and rest()
    // return.
    std::string_view text;
    std::size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    // The NUL at the end lets callers compare the next character without a bounds check.
    char peek() const { return at_end() ? '\0' : text[pos]; }
    // At least one white-space character.
    bool spaces() {
        const std::size_t start = pos;
        while (!at_end() && is_space(text[pos])) ++pos;
        // False when nothing was skipped, which is how the parsers insist on a separator between
        // fields.
        return pos > start;
    }
    // A run of characters that are not white space.
    std::string_view word() {
        const std::size_t start = pos;
        while (!at_end() && !is_space(text[pos])) ++pos;
        return text.substr(start, pos - start);
    }
    // A run of digits, between min and max of them.
    std::optional<std::string_view> digits(std::size_t min, std::size_t max) {
        const std::size_t start = pos;
        while (!at_end() && is_digit(text[pos]) && pos - start < max) ++pos;
        // A failed read puts the position back, so another form can be tried at the same place. A
        // run longer than max is cut, not refused: digits(1, 2) on "123" gives "12", and the
        // caller's next check meets the "3".
        if (pos - start < min) {
            pos = start;
            return std::nullopt;
        }
        return text.substr(start, pos - start);
    }
    bool literal(char c) {
        if (peek() != c) return false;
        ++pos;
        return true;
    }
    // substr throws for a start beyond the end, hence the clamp.
    std::string_view rest() const { return text.substr(std::min(pos, text.size())); }
};

std::uint64_t number_of(std::string_view digits) {
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) continue;  // the commas of a DOS size
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so a number too large becomes the largest value instead of
        // wrapping. With 1844674407370955161 read so far, a 5 still fits exactly, while a 6 gives
        // the maximum.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::numeric_limits<std::uint64_t>::max();
        value = value * 10 + d;
    }
    return value;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "Jan" to "Dec" or the full English name, in any letter case: 1 to 12.
std::optional<unsigned> month_of(std::string_view word) {
    static constexpr std::array<std::string_view, 12> names = {"january", "february", "march",     "april",   "may",      "june",
                                                               "july",    "august",   "september", "october", "november", "december"};
    for (unsigned m = 0; m < 12; ++m) {
        const std::string_view name = names[m];
        // Three letters or the full length, so "Sept" matches nothing. It also keeps the index
        // below inside the name.
        if (word.size() != 3 && word.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i) same = ascii_lower(word[i]) == name[i];
        if (same) return m + 1;
    }
    return std::nullopt;
}

// The month must be 1 to 12, since it indexes the table. 2000 and 2024 are leap years, 1900 is
// not.
unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : days[month - 1];
}

// A time of a day that exists (no 31 April, no 29 February outside leap years): none otherwise.
std::optional<FileTime> utc_time(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute) {
    // The month is tested first because days_in_month may not be called with one out of range.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59) return std::nullopt;
    const std::int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60;
    return file_time_from_unix(seconds);
}

std::int64_t year_of(std::int64_t unix_seconds) {
    // The civil year of a day count (the inverse of days_from_civil, year part only).
    std::int64_t days = unix_seconds >= 0 ? unix_seconds / 86400 : (unix_seconds - 86399) / 86400;
    // Moves day 0 from 1 January 1970 to 1 March of year 0. With years starting in March, the leap
    // day is the last day of its year and the month lengths follow one formula.
    days += 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so negative counts are
    // shifted first to round down.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next civil one. For
    // time 0 the steps give era 4, yoe 369 and month 1: 369 + 1600 + 1 = 1970.
    return yoe + era * 400 + (month <= 2 ? 1 : 0);
}

bool is_permission(char c) {
    switch (c) {
        case '-':
        case 'r':
        case 'w':
        case 'x':
        case 's':
        case 'S':
        case 't':
        case 'T': return true;
        default: return false;
    }
}

// Reads a line in the style of "ls -l": mode, link count, owner, group, size, month, day, then a
// clock time or a year, then the name. `now` supplies the year that the clock form leaves out.
std::optional<FtpListLine> parse_unix_line(std::string_view line, std::int64_t now) {
    // Ten characters of mode and at least one more, so the fixed indexes below stay inside the
    // line.
    if (line.size() < 11) return std::nullopt;
    FtpListLine out;
    switch (line[0]) {
        case '-': out.type = FtpEntryType::File; break;
        case 'd': out.type = FtpEntryType::Folder; break;
        case 'l': out.type = FtpEntryType::Link; break;
        // Headings such as "total 12" end here, as do devices, sockets and other kinds.
        default: return std::nullopt;
    }
    for (std::size_t i = 1; i <= 9; ++i) {
        if (!is_permission(line[i])) return std::nullopt;
    }
    Cursor c{line, 10};
    // A mark of extended attributes or an access list after the permissions.
    if (c.peek() == '+' || c.peek() == '@' || c.peek() == '.') ++c.pos;
    // The link count is required but not kept.
    if (!c.spaces() || !c.digits(1, 20)) return std::nullopt;
    if (!c.spaces() || c.word().empty()) return std::nullopt;  // owner
    if (!c.spaces() || c.word().empty()) return std::nullopt;  // group
    if (!c.spaces()) return std::nullopt;
    // There is no limit on the digits, since number_of stops at the largest value.
    const std::optional<std::string_view> size = c.digits(1, std::numeric_limits<std::size_t>::max());
    if (!size) return std::nullopt;
    if (!c.spaces()) return std::nullopt;
    const std::string_view month_word = c.word();
    if (month_word.empty() || !c.spaces()) return std::nullopt;
    const std::optional<std::string_view> day = c.digits(1, 2);
    if (!day || !c.spaces()) return std::nullopt;
    // "HH:MM" or a year.
    const std::size_t clock_start = c.pos;
    std::optional<std::string_view> hour = c.digits(1, 2), minute;
    std::optional<std::string_view> year;
    if (hour && c.literal(':')) {
        minute = c.digits(1, 2);
        if (!minute) return std::nullopt;
    } else {
        // For "2023" the hour read took "20" and found no colon, so the field is read again from
        // its start as a four-digit year.
        c.pos = clock_start;
        hour.reset();
        year = c.digits(4, 4);
        if (!year) return std::nullopt;
    }
    if (!c.spaces()) return std::nullopt;
    // An empty name is kept, so that it is refused and reported rather than passed over.
    std::string_view name = c.rest();

    out.size = number_of(*size);
    // A month name that is not English leaves the time empty, but the entry is kept.
    if (const std::optional<unsigned> month = month_of(month_word)) {
        const unsigned d = static_cast<unsigned>(number_of(*day));
        if (year) {
            out.modified = utc_time(static_cast<std::int64_t>(number_of(*year)), *month, d, 0, 0);
        } else {
            // Without a year, both hour and minute are set: the parse above returned none
            // otherwise.
            const unsigned h = static_cast<unsigned>(number_of(*hour)), m = static_cast<unsigned>(number_of(*minute));
            // This year is tried first. With `now` at noon on 2 January 2025, "Dec 31 23:10" would
            // lie almost a year ahead and becomes 2024, while "Jan 3 01:00" is 13 hours ahead and
            // stays in 2025.
            std::int64_t y = year_of(now);
            out.modified = utc_time(y, *month, d, h, m);
            // A date without a year is within the last year: never more than a day ahead, and a
            // 29 February of a year that has none is last year's.
            if (!out.modified || unix_seconds_of(*out.modified) > now + 86400) out.modified = utc_time(y - 1, *month, d, h, m);
        }
    }
    if (out.type == FtpEntryType::Link) {
        // The target is cut off for links only; a file with an arrow in its name keeps it.
        const std::size_t arrow = name.find(" -> ");
        if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    out.name = std::string(name);
    return out;
}

// Reads lines such as "01-31-24  09:05PM  <DIR>  docs" or the same with a size like "1,234" in
// place of the mark. The date is month, day, two-digit year.
std::optional<FtpListLine> parse_dos_line(std::string_view line) {
    Cursor c{line, 0};
    const auto mo = c.digits(2, 2);
    if (!mo || !c.literal('-')) return std::nullopt;
    const auto dd = c.digits(2, 2);
    if (!dd || !c.literal('-')) return std::nullopt;
    const auto yy = c.digits(2, 2);
    if (!yy || !c.spaces()) return std::nullopt;
    const auto hh = c.digits(2, 2);
    if (!hh || !c.literal(':')) return std::nullopt;
    const auto mi = c.digits(2, 2);
    if (!mi) return std::nullopt;
    // The result is ignored, as the space before AM or PM is optional.
    c.spaces();
    const char half = c.peek();
    if (half != 'A' && half != 'P') return std::nullopt;
    ++c.pos;
    if (!c.literal('M')) return std::nullopt;
    if (!c.spaces()) return std::nullopt;

    FtpListLine out;
    // Remembered so that the name can start here if this field turns out to be neither a mark nor
    // a size.
    const std::size_t field = c.pos;
    bool dir = false;
    if (c.rest().substr(0, 5) == "<DIR>") {
        dir = true;
        c.pos += 5;
    }
    // Digits count as a size only if white space follows. For "2024.txt" the run stops at the dot,
    // and the whole field becomes the name with size 0.
    const std::size_t size_start = c.pos;
    while (!c.at_end() && (is_digit(c.peek()) || c.peek() == ',')) ++c.pos;
    const std::string_view size = line.substr(size_start, c.pos - size_start);
    if (!c.spaces()) {
        // Nothing that reads as a folder mark or a size: the name starts at the field.
        if (dir) return std::nullopt;
        c.pos = field;
        out.size = 0;
    } else {
        // After a folder mark the run of digits is normally empty, which gives 0.
        out.size = number_of(size);
    }
    const std::string_view name = c.rest();
    out.type = dir ? FtpEntryType::Folder : FtpEntryType::File;
    out.name = std::string(name);

    const std::int64_t two = static_cast<std::int64_t>(number_of(*yy));
    // Two digits cover 1969 to 2068: "69" is 1969 and "68" is 2068.
    const std::int64_t year = two < 69 ? 2000 + two : 1900 + two;
    unsigned hour = static_cast<unsigned>(number_of(*hh));
    // To the 24-hour clock: 12 AM is 0, 12 PM is 12 and 9 PM is 21. An hour outside 1 to 12 leaves
    // the time empty, and the entry is kept.
    if (hour >= 1 && hour <= 12) {
        if (hour == 12) hour = 0;
        if (half == 'P') hour += 12;
        out.modified = utc_time(year, static_cast<unsigned>(number_of(*mo)), static_cast<unsigned>(number_of(*dd)), hour,
                                static_cast<unsigned>(number_of(*mi)));
    }
    return out;
}

}  // namespace

// Days since 1 January 1970 in the Gregorian calendar, negative before it. Years are counted from
// March, so January and February go to the year before. 1 March 2000 gives era 5 and doe 0, so 5 *
// 146097 - 719468 = 11017. The month must be 1 to 12; the day is simply added, so its range is the
// caller's to check.
std::int64_t days_from_civil(std::int64_t year, unsigned month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t mp = month > 2 ? month - 3 : month + 9;
    // Days before the month in a year from March: 0 for March, 31 for April, 61 for May.
    const std::int64_t doy = (153 * mp + 2) / 5;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (day - 1);
}

std::optional<FtpListLine> parse_ftp_list_line(std::string_view line, std::int64_t now) {
    if (line.empty()) return std::nullopt;
    // The DOS form opens with its date, and no Unix type letter is a digit, so one character
    // decides.
    if (is_digit(line[0])) return parse_dos_line(line);
    return parse_unix_line(line, now);
}

// Entries keep the order of the listing. Lines in neither form are skipped without an error, so
// one odd line does not lose the others.
std::vector<RemoteEntry> parse_ftp_listing(std::string_view data, std::int64_t now) {
    std::vector<RemoteEntry> entries;
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find('\n', pos);
        // The last line may lack its newline.
        if (end == std::string_view::npos) end = data.size();
        std::string_view line = data.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::optional<FtpListLine> parsed = parse_ftp_list_line(line, now);
        // The folder itself and its parent are not entries. An empty name does pass, for the
        // caller to refuse.
        if (!parsed || parsed->name == "." || parsed->name == "..") continue;
        RemoteEntry& entry =
            entries.emplace_back(RemoteEntry{std::move(parsed->name), parsed->size, parsed->modified, parsed->type == FtpEntryType::Folder});
        entry.is_link = parsed->type == FtpEntryType::Link;
    }
    return entries;
}

//-----------------------------------------------------------------------------
// One item: FEAT, MLST, SIZE and MDTM
//-----------------------------------------------------------------------------

namespace {

// The first word of a line, in upper case.
std::string upper_word(std::string_view line) {
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    std::string word;
    for (char c : line) {
        // The newline needs its own test because is_space leaves it out.
        if (is_space(c) || c == '\n') break;
        word.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return word;
}

// Exactly the digits of "YYYYMMDDHHMMSS", a fraction after a "." ignored.
std::optional<FileTime> ftp_timestamp(std::string_view text) {
    if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) text = text.substr(0, dot);
    if (text.size() != 14) return std::nullopt;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
    }
    // Safe to convert without further checks: the text is known to be 14 digits by now.
    const auto part = [&](std::size_t at, std::size_t n) { return static_cast<unsigned>(number_of(text.substr(at, n))); };
    const unsigned second = part(12, 2);
    // 60 is let through for a leap second. As the seconds are added to the finished minute,
    // 23:59:60 becomes 00:00:00 of the next day.
    if (second > 60) return std::nullopt;
    std::optional<FileTime> minute = utc_time(static_cast<std::int64_t>(part(0, 4)), part(4, 2), part(6, 2), part(8, 2), part(10, 2));
    if (!minute) return std::nullopt;
    return file_time_from_unix(unix_seconds_of(*minute) + second);
}

std::string lower_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

}  // namespace

// The name to show for a path. Where the path yields none, "/" stands in, so the result is not
// empty.
std::string remote_item_name(std::string_view path) {
    const std::string_view name = path_text_plain_name(path);
    return name.empty() ? std::string("/") : std::string(name);
}

// Features not found stay at their defaults, and what follows the first word of a line is ignored:
// " MLST type*;size*;" sets mlst.
FtpFeatures parse_ftp_features(std::string_view feat_text) {
    FtpFeatures features;
    std::size_t pos = feat_text.find('\n');  // the first line is the heading
    while (pos != std::string_view::npos && pos < feat_text.size()) {
        // `pos` rests on the newline before the line being read, and becomes npos after the last
        // one, which ends the loop.
        const std::size_t end = feat_text.find('\n', pos + 1);
        const std::string_view line = feat_text.substr(pos + 1, end == std::string_view::npos ? std::string_view::npos : end - pos - 1);
        pos = end;
        if (line.empty() || line.front() != ' ') continue;  // feature lines start with a space
        const std::string word = upper_word(line);
        if (word == "MLST") features.mlst = true;
        if (word == "SIZE") features.size = true;
        if (word == "MDTM") features.mdtm = true;
    }
    return features;
}

// For " type=file;size=1024;modify=20240131120000; /a.txt" this gives a file of 1024 bytes with
// its time. The path is not compared with the one asked for.
std::optional<FtpFacts> parse_mlst_reply(std::string_view reply_text) {
    // The facts line: the reply's second line, "{space}fact=value;...{space}pathname".
    const std::size_t first_end = reply_text.find('\n');
    if (first_end == std::string_view::npos) return std::nullopt;
    std::string_view line = reply_text.substr(first_end + 1);
    if (const std::size_t end = line.find('\n'); end != std::string_view::npos) line = line.substr(0, end);
    if (line.empty() || line.front() != ' ') return std::nullopt;
    line.remove_prefix(1);
    FtpFacts facts;
    bool typed = false;
    // The space after the last semicolon ends the facts, so a ";" or "=" in the path is not looked
    // at.
    while (!line.empty() && line.front() != ' ') {
        const std::size_t semicolon = line.find(';');
        if (semicolon == std::string_view::npos) return std::nullopt;
        const std::string_view fact = line.substr(0, semicolon);
        // Removed before the fact is examined, so skipping a fact without "=" still moves the loop
        // on.
        line.remove_prefix(semicolon + 1);
        const std::size_t equals = fact.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string name = lower_text(fact.substr(0, equals));
        // Split at the first "=", so "type=OS.unix=slink:/x" keeps "OS.unix=slink:/x" as its
        // value, which the link test below needs.
        const std::string_view value = fact.substr(equals + 1);
        if (name == "type") {
            const std::string type = lower_text(value);
            typed = true;
            if (type == "dir" || type == "cdir" || type == "pdir") {
                facts.type = FtpEntryType::Folder;
            } else if (type.starts_with("os.unix=slink") || type.starts_with("os.unix=symlink")) {
                facts.type = FtpEntryType::Link;
            } else {
                // An unfamiliar type counts as a file.
                facts.type = FtpEntryType::File;
            }
        } else if (name == "size" && !value.empty() && value.size() <= 20 &&
                   std::all_of(value.begin(), value.end(), [](char c) { return is_digit(c); })) {
            // The largest 64-bit number has 20 digits. A size that is longer or has other
            // characters is left unset, without refusing the reply.
            facts.size = number_of(value);
        } else if (name == "modify") {
            facts.modified = ftp_timestamp(value);
        }
    }
    // Without a type a folder can't be told from a file, so the reply counts as unusable.
    if (!typed) return std::nullopt;
    return facts;
}

std::optional<FileTime> parse_mdtm_reply(std::string_view reply_text) {
    while (!reply_text.empty() && is_space(reply_text.back())) reply_text.remove_suffix(1);
    while (!reply_text.empty() && is_space(reply_text.front())) reply_text.remove_prefix(1);
    // Expects the bare timestamp, without the reply code; any other text gives none.
    return ftp_timestamp(reply_text);
}

std::optional<std::uint64_t> parse_size_reply(std::string_view reply_text) {
    while (!reply_text.empty() && is_space(reply_text.back())) reply_text.remove_suffix(1);
    while (!reply_text.empty() && is_space(reply_text.front())) reply_text.remove_prefix(1);
    // An empty text must not read as size 0. Twenty digits can still exceed 64 bits, and number_of
    // then gives the largest value.
    if (reply_text.empty() || reply_text.size() > 20) return std::nullopt;
    for (char c : reply_text) {
        if (!is_digit(c)) return std::nullopt;
    }
    return number_of(reply_text);
}

}  // namespace quennel
