// Batch rename: the state of the Batch rename dialog and the computation of its preview. From a set
// of rules (find and replace, plain or regular expression; a prefix and a suffix; a change of letter
// case; a running number) every item gets a new name, and every name that cannot be applied is
// marked as a conflict with its reason: a name that is no plain name (empty, ".", "..", holding "/"
// or NUL) or longer than 255 bytes, the same new name for two items, or an existing entry of that
// name. The renames themselves are the
// confirmed dialog's (app/modal_dialog.h, ops/name_actions.h).
//
// Names are handled as text: a component that is not valid UTF-8 is read with each invalid sequence
// as U+FFFD.
//
// Index of this file:
// [SECTION] State
// [SECTION] The preview
// [SECTION] The pieces of a name
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/path_text.h"
#include "settings/app_config.h"

namespace quennel {

class Regex;
class RegexScratch;
struct BatchRenameFolderNames;

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

enum class CaseMode : std::uint8_t { Unchanged = 0, Upper = 1, Lower = 2, Title = 3 };
enum class NumberPosition : std::uint8_t { Before = 0, After = 1 };

// Why a row's new name cannot be applied.
enum class RenameConflict : std::uint8_t {
    None = 0,
    Duplicate,  // another item gets the same new name
    Exists,     // an entry of that name is in the folder
    Empty,
    Dots,     // "." or ".."
    Slash,    // holds "/"
    Nul,      // holds a NUL byte
    TooLong,  // more bytes than a name may have
};

// The longest name, in bytes, a file system takes.
inline constexpr std::size_t longest_name_bytes = 255;

// The reason shown beside a conflicting row (empty for None).
std::string_view rename_conflict_text(RenameConflict reason);

// One row of the preview.
struct RenamePreview {
    PathString path;
    std::string new_name;  // a name, not a path
    bool conflict = false;
    RenameConflict reason = RenameConflict::None;

    bool operator==(const RenamePreview&) const = default;
};

struct BatchRenameState {
    std::vector<PathString> items;  // in the pane's listing order
    std::string find;
    std::string replace;
    std::string prefix;
    std::string suffix;
    std::vector<RenamePreview> preview;  // one row per item, in the same order
    std::int64_t start = 1;
    std::int64_t step = 1;
    std::uint64_t digits = 2;  // the dialog keeps it within 1 to 8
    Side side = Side::Left;
    bool use_regex = false;
    bool case_sensitive = false;
    bool numbering = false;
    NumberPosition position = NumberPosition::After;
    CaseMode case_mode = CaseMode::Unchanged;
    // Whether each item is a folder: read from the file system by the first compute for these
    // items, kept while the dialog is open (the items do not change meanwhile).
    std::vector<bool> item_folders;
    // The names of the items' folder as the last compute read them, read again once the folder
    // changed (its identity or its change time differ).
    std::shared_ptr<BatchRenameFolderNames> folder_names;
};

// The dialog's opening state for the items of a side's tab, its preview computed.
BatchRenameState new_batch_rename_state(std::vector<PathString> items, Side side);

//-----------------------------------------------------------------------------
// [SECTION] The preview
//-----------------------------------------------------------------------------

// Recomputes the preview from the other fields and the file system (whether an item is a folder,
// links followed; whether its new name is taken). Never fails and shows nothing: an unreadable
// item counts as a file and an unreadable new place as free; a regular expression that does not
// compile is used as plain text.
void compute_batch_rename(BatchRenameState& state);

// The (path, new name) pairs of the rows whose name is to change: every row except those whose
// last component is a plain name, valid UTF-8 and the new name byte for byte (a change of letter
// case alone is a change).
std::vector<std::pair<PathString, std::string>> filter_names_to_change(const std::vector<RenamePreview>& preview);

// Whether any row is in conflict (Apply stays disabled).
bool has_conflict(const std::vector<RenamePreview>& preview);

//-----------------------------------------------------------------------------
// [SECTION] The pieces of a name
//-----------------------------------------------------------------------------

// The stem and the extension of a file name: the extension is the text after the last "." when
// that dot is not the first character ("notes." has an empty one); none otherwise, and for
// folders, whose stem is the whole name.
struct NameParts {
    std::string stem;
    std::optional<std::string> extension;
};
NameParts split_name(std::string_view name, bool is_folder);

// Every non-overlapping match of the pattern in the text, left to right, replaced by the
// replacement, in which "$" names a group: "$" and the longest run of letters, digits and "_"
// ($1, $year), or a number or name in braces (${1}); "$$" is "$". A group that does not exist or
// did not take part gives nothing. An empty match right where the previous match ended is skipped.
// The text must be valid UTF-8 (compute_batch_rename hands names over as text).
std::string regex_replace_all(const Regex& regex, RegexScratch& scratch, std::string_view text, std::string_view replacement);

// Every non-overlapping occurrence of find, left to right, replaced. Without case: an occurrence
// starts at a character when the lower-case mappings of the characters from there spell the
// lower-cased find; the matched characters are replaced, the others kept.
std::string plain_replace_all(std::string_view text, std::string_view find, std::string_view replacement, bool case_sensitive);

// The case change of a stem. Title: a letter or number at a word start becomes upper case, any
// other one lower case; anything else is kept and starts a word.
std::string change_case(std::string_view stem, CaseMode mode);

// start + step × index (wrapping), padded with zeros to `digits` characters after the sign.
std::string batch_number(std::int64_t start, std::int64_t step, std::uint64_t index, std::uint64_t digits);

}  // namespace quennel
