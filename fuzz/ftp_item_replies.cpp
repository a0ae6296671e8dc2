// The FTP replies about one item (FEAT, MLST, MDTM, SIZE) on hostile text. A time read from MDTM is
// the date its digits name, checked against the C library's calendar, and a date that exists is
// never refused; a SIZE is exactly its decimal digits; an MLST line written from the input's values
// reads back as them; a feature line added to a FEAT reply never takes another feature away.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "core/format.h"
#include "remote/ftp_listing.h"

namespace {

using namespace quennel;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string timestamp_of(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (::gmtime_r(&t, &tm) == nullptr) std::abort();
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

int field(std::string_view digits, std::size_t at, std::size_t n) { return std::stoi(std::string(digits.substr(at, n))); }

// Whether fourteen digits name a second of a day that exists (a leap second 60 allowed), by the C
// library's calendar: timegm moves a day that does not exist into the next month.
bool is_real_time(std::string_view digits) {
    std::tm tm{};
    tm.tm_year = field(digits, 0, 4) - 1900;
    tm.tm_mon = field(digits, 4, 2) - 1;
    tm.tm_mday = field(digits, 6, 2);
    tm.tm_hour = field(digits, 8, 2);
    tm.tm_min = field(digits, 10, 2);
    const int second = field(digits, 12, 2);
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 || second > 60) return false;
    const std::tm asked = tm;
    (void)::timegm(&tm);
    return tm.tm_year == asked.tm_year && tm.tm_mon == asked.tm_mon && tm.tm_mday == asked.tm_mday;
}

void check_mdtm(std::string_view text) {
    const std::optional<FileTime> time = parse_mdtm_reply(text);
    std::string_view digits = trimmed(text);
    if (const std::size_t dot = digits.find('.'); dot != std::string_view::npos) digits = digits.substr(0, dot);
    bool fourteen = digits.size() == 14;
    for (char c : digits) fourteen = fourteen && is_digit(c);
    if (!fourteen) {
        if (time) std::abort();
        return;
    }
    // Years from 1970 on: the range every caller meets, and the one the C calendar covers here.
    const bool real = is_real_time(digits);
    if (time && !real) std::abort();
    if (!time) {
        if (real && field(digits, 0, 4) >= 1970) std::abort();
        return;
    }
    const std::int64_t seconds = unix_seconds_of(*time);
    if (field(digits, 12, 2) == 60) {
        // A leap second: the first second of the next minute.
        std::string before(digits);
        before.replace(12, 2, "59");
        const std::optional<FileTime> earlier = parse_mdtm_reply(before);
        if (!earlier || unix_seconds_of(*earlier) + 1 != seconds) std::abort();
        return;
    }
    if (field(digits, 0, 4) >= 1970 && timestamp_of(seconds) != digits) std::abort();
}

void check_size(std::string_view text) {
    const std::optional<std::uint64_t> size = parse_size_reply(text);
    const std::string_view digits = trimmed(text);
    bool plain = !digits.empty() && digits.size() <= 20;
    for (char c : digits) plain = plain && is_digit(c);
    if (size.has_value() != plain) std::abort();
    if (size && *size != std::strtoull(std::string(digits).c_str(), nullptr, 10)) std::abort();
}

std::uint64_t word_at(const std::uint8_t* data, std::size_t size, std::size_t at) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < 8 && at + i < size; ++i) w |= static_cast<std::uint64_t>(data[at + i]) << (8 * i);
    return w;
}

// An MLST reply written from the input's values, with the input's text as the path, reads back as
// those values.
void check_mlst_round_trip(const std::uint8_t* data, std::size_t size, std::string_view path) {
    if (path.find('\n') != std::string_view::npos || path.find('\r') != std::string_view::npos) return;
    static constexpr const char* types[] = {"file", "dir", "cdir", "pdir", "OS.unix=slink:/x", "File", "DIR"};
    const std::uint64_t w = word_at(data, size, 0);
    const char* type = types[w % 7];
    const std::uint64_t bytes = word_at(data, size, 1);
    // A second from 1970 to 9999.
    const std::int64_t seconds = static_cast<std::int64_t>(word_at(data, size, 2) % 253402300800ULL);
    const std::string reply = "250-Listing\n type=" + std::string(type) + ";size=" + std::to_string(bytes) + ";modify=" + timestamp_of(seconds) +
                              ";unique=x; " + std::string(path) + "\n250 End";
    const std::optional<FtpFacts> facts = parse_mlst_reply(reply);
    if (!facts || facts->size != bytes || !facts->modified || unix_seconds_of(*facts->modified) != seconds) std::abort();
    const FtpEntryType expected = w % 7 == 4 ? FtpEntryType::Link : (w % 7 == 0 || w % 7 == 5) ? FtpEntryType::File : FtpEntryType::Folder;
    if (facts->type != expected) std::abort();
}

void check_features(std::string_view text) {
    const FtpFeatures features = parse_ftp_features(text);
    for (const char* line : {"\n MLST type*;size*;", "\n mdtm", "\n Size"}) {
        const FtpFeatures more = parse_ftp_features(std::string(text) + line);
        if ((features.mlst && !more.mlst) || (features.size && !more.size) || (features.mdtm && !more.mdtm)) std::abort();
    }
    const FtpFeatures all = parse_ftp_features("211-Features:\n MLST type*;\n SIZE\n MDTM\n" + std::string(text));
    if (!all.mlst || !all.size || !all.mdtm) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_features(text);
    if (const std::optional<FtpFacts> facts = parse_mlst_reply(text); facts && facts->modified) {
        // A time read from a modify fact is a real one, given back by MDTM the same.
        const std::int64_t seconds = unix_seconds_of(*facts->modified);
        if (seconds >= 0) {
            const std::optional<FileTime> again = parse_mdtm_reply(timestamp_of(seconds));
            if (!again || unix_seconds_of(*again) != seconds) std::abort();
        }
    }
    check_mdtm(text);
    check_size(text);
    check_mlst_round_trip(data, size, text.substr(0, 64));
    return 0;
}
