// The lines of an FTP LIST answer, in the Unix form of "ls -l" and in the DOS form, read into
// remote entries. The server's lines are hostile until checked: a line that fits neither form is
// skipped, and the names are checked by the caller (is_safe_remote_name).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/remote_file_system.h"

namespace quennel {

enum class FtpEntryType : std::uint8_t { File, Folder, Link };

struct FtpListLine {
    std::string name;  // for a link, the part before " -> "
    std::uint64_t size = 0;
    std::optional<FileTime> modified;
    FtpEntryType type = FtpEntryType::File;
};

// One line (without its line end) in the Unix form
//   "-rw-r--r-- 1 owner group 1234 Jan 02 12:34 name" (or a year in place of the time)
// or the DOS form
//   "01-02-24  12:34PM       <DIR>          name" (or a size in place of <DIR>).
// Times are read as UTC; a Unix date without a year is in the year that puts it at most a day after
// `now` (seconds since 1970). None when the line fits neither form (a "total" line, for one).
std::optional<FtpListLine> parse_ftp_list_line(std::string_view line, std::int64_t now);

// The whole data of a LIST answer: lines cut at each LF, one CR before it dropped, empty lines and
// lines of neither form skipped, "." and ".." left out; the rest as remote entries in the order of
// the lines (a link is never a folder). Names keep the server's bytes, valid UTF-8 or not, so that a
// name sent back reaches the same file; the panels show invalid bytes as U+FFFD.
std::vector<RemoteEntry> parse_ftp_listing(std::string_view data, std::int64_t now);

// The commands that look at one item among those a FEAT reply's text names (one feature a line,
// each line after the first starting with a space; any letter case).
struct FtpFeatures {
    bool mlst = false;
    bool size = false;
    bool mdtm = false;
};
FtpFeatures parse_ftp_features(std::string_view feat_text);

// The facts of a 250 reply to MLST (RFC 3659): its second line " fact=value;...; pathname", read
// for type (file, dir, cdir, pdir, or a Unix link), size and modify ("YYYYMMDDHHMMSS", UTC). None
// when the line or its type fact is missing.
struct FtpFacts {
    FtpEntryType type = FtpEntryType::File;
    std::uint64_t size = 0;
    std::optional<FileTime> modified;
};
std::optional<FtpFacts> parse_mlst_reply(std::string_view reply_text);
// The text of a 213 reply to MDTM ("YYYYMMDDHHMMSS", a fraction ignored) or SIZE (decimal digits).
std::optional<FileTime> parse_mdtm_reply(std::string_view reply_text);
std::optional<std::uint64_t> parse_size_reply(std::string_view reply_text);

// The name of one item looked at by itself: the path's last component, "/" for the root.
std::string remote_item_name(std::string_view path);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (month 1 to 12; the day may
// lie outside the month, it simply adds up).
std::int64_t days_from_civil(std::int64_t year, unsigned month, std::int64_t day);

}  // namespace quennel
