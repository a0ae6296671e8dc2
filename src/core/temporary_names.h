// The names of every temporary the program makes beside a file, and the one reader that tells one.
//
// A temporary beside a file is ".{name}{marker}{tag-}{unique}":
//   ".quennel-part-"   a transfer's (a copy-out, a download, an upload on a server, a ZIP being
//                      written): no tag, 16 random hexadecimal digits;
//   ".quennel-tmp-"    a replacement's or a local copy's: the tag is the process id alone, or the
//                      run's "{pid}-{start}-{scope}" (own_temporary_tag); the unique part 12 random
//                      hexadecimal digits, or a copy's number;
//   ".quennel-backup-" an in-place write's copy of the old content: the process id, 12 random digits.
// An item a rename moves out of the way takes a numbered name of its folder: ".quennel_tmp_{n}" (a
// batch rename's, recorded in its plan), ".quennel_undo_tmp_{n}" (an undone batch rename's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quennel {

enum class TemporaryKind : std::uint8_t { Transfer, Replacement, Backup, RenameStep, UndoStep };

// `count` hexadecimal digits from the system's random source (a clock and a counter where it fails).
std::string random_hex_digits(std::size_t count);

// ".{name}{marker}{tag-}" of a temporary beside a file (Transfer, Replacement or Backup): the name
// cut between characters so that the whole name, with `unique_digits` more, stays within a folder
// entry's 255 bytes.
std::string temporary_name_prefix(TemporaryKind kind, std::string_view name, std::string_view tag, std::size_t unique_digits);

// The prefix above and `unique_digits` random digits.
std::string temporary_name(TemporaryKind kind, std::string_view name, std::string_view tag, std::size_t unique_digits = 12);

// The path of a Replacement temporary of this process beside the file at `path` (a path as text):
// ".{name}.quennel-tmp-{pid}-{12 hex digits}" in its folder.
std::string temporary_path_beside(std::string_view path);

// ".{name}.quennel-part-{16 hex digits}", the digits drawn at random; of a long name only its first
// 200 bytes (cut before a UTF-8 continuation byte).
std::string transfer_temporary_name(std::string_view name);

// ".quennel_tmp_{n}" (RenameStep) or ".quennel_undo_tmp_{n}" (UndoStep).
std::string numbered_temporary_name(TemporaryKind kind, std::uint64_t number);

// What a temporary's name says. Views into the name read.
struct TemporaryNameParts {
    TemporaryKind kind = TemporaryKind::Transfer;
    std::string_view name;                    // the file's name it stands beside, as written (maybe cut)
    long pid = 0;                             // Replacement and Backup: the process that made it
    std::optional<std::uint64_t> start_time;  // with `scope`: the name carries its run's whole tag
    std::string_view scope;                   // 16 hexadecimal digits
    std::string_view unique;                  // random digits, a copy's number, a numbered name's number
};

// The parts of a name made above (and of every form earlier versions made); none for any other
// name. Each caller still checks the parts it acts on (the kind, its run, the unique part's form).
std::optional<TemporaryNameParts> parse_temporary_name(std::string_view name);

// Whether the unique part is a number (a copy's), not random digits.
bool is_decimal(std::string_view text);

}  // namespace quennel
