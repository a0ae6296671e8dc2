// Names and times inside archives: which format a file is by its extension, how a stored name
// becomes the name an index lists, the rules that keep an entry's target inside its destination,
// and the DOS date and time of ZIP entries.
//
// Index of this file:
// [SECTION] Formats and file names
// [SECTION] Stored names
// [SECTION] Targets inside a destination
// [SECTION] DOS dates and times
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/format.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Formats and file names
//-----------------------------------------------------------------------------

enum class ArchiveFormat : std::uint8_t { Zip, SevenZip, Other };

// By the lower-cased extension of the path's last component: "zip", "7z", anything else. The
// extension is the text after the last "." of a plain name, that "." not being its first character.
ArchiveFormat archive_format_of(std::string_view path);

// The file name without the text from its last "." on; the whole name when it has no "." or only a
// leading one.
std::string_view file_stem(std::string_view name);

//-----------------------------------------------------------------------------
// [SECTION] Stored names
//-----------------------------------------------------------------------------

// The name an index lists for a stored name: its components ("/" and "\\" both separate) joined
// with "/", empty and "." components dropped ("./a.txt" is "a.txt"; a name of nothing else is empty
// and left out of the index).
std::string listed_name(std::string_view stored);

// A ZIP entry is a folder when its stored name ends with "/" or "\".
bool stored_name_is_folder(std::string_view stored);

// A stored name in code page 437 (ZIP names without the UTF-8 flag) as UTF-8.
std::string cp437_to_utf8(std::string_view bytes);

//-----------------------------------------------------------------------------
// [SECTION] Targets inside a destination
//-----------------------------------------------------------------------------
// Each rule reads a name in which "/" and "\\" both separate components and gives the relative path
// of its target below the destination, components joined with "/" (empty: the destination itself),
// or nothing when the name would lead outside it. A name holding a NUL byte is always refused. A
// control character of a component is written as a listing shows it (single_line_text), never raw.

// Whole ZIP archives: a drive, UNC or device prefix and a root are dropped, "." components dropped,
// ".." removes the component before it (refused when there is none).
std::optional<std::string> zip_extraction_target(std::string_view stored);

// Whole 7z archives: only plain names and "." are taken; a prefix, a root or ".." anywhere refuses.
std::optional<std::string> sevenz_extraction_target(std::string_view name);

// Entries copied out of a tab: the part of the target below the destination; a prefix, a root or a
// ".." component refuses, "." components are dropped. An empty result is refused too.
std::optional<std::string> copy_out_target(std::string_view relative);

// The permission bits a file written from an entry gets at most (the umask applies too): those of the
// stored mode, never setuid, setgid or sticky; 0666 where no mode is stored (0) and for a link, whose
// target is written as a file's content.
std::uint32_t written_permissions(std::uint32_t stored_mode);

//-----------------------------------------------------------------------------
// [SECTION] DOS dates and times
//-----------------------------------------------------------------------------

struct DosDateTime {
    std::uint16_t date = 0;  // day bits 0-4, month bits 5-8, year - 1980 bits 9-15
    std::uint16_t time = 0;  // seconds / 2 bits 0-4, minutes bits 5-10, hours bits 11-15
};

// The fields read as UTC; none when a field is out of its range (month 0, hour 24, ...).
std::optional<FileTime> file_time_of_dos(DosDateTime dos);

// The UTC date and time of Unix seconds, held to what a DOS date can say (1980-01-01 00:00:00 to
// 2107-12-31 23:59:58), seconds rounded down to even.
DosDateTime dos_of_unix_seconds(std::int64_t seconds);

}  // namespace quennel
