// The journal panel: the entries of the operations journal, newest first, each with its kind's
// icon, label, detail, age and, on the right, an Undo (Restore) button or a badge saying why it
// cannot be undone. It only reads the journal; the undo it asks for is carried out by its owner.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "journal/journal.h"
#include "ui/appearance.h"

namespace quennel {

// The line icon of each kind, by the kind's index.
std::string_view journal_kind_icon(const JournalKind& kind);

// The panel's content for one frame. undo_target: the entry Ctrl+Z would undo; a click on an
// entry's button sets undo_request to its id; the header's close control sets close_request.
void show_journal_panel_frame(const ThemePalette& palette, bool& close_request, const std::vector<JournalEntry>& journal,
                              std::optional<std::uint64_t> undo_target, std::optional<std::uint64_t>& undo_request);

void show_journal_header(const ThemePalette& palette, bool& close_request);
void show_journal_list(const std::vector<JournalEntry>& journal, const ThemePalette& palette, std::optional<std::uint64_t> undo_target,
                       std::optional<std::uint64_t>& undo_request);
void show_journal_entry_row(const JournalEntry& entry, const ThemePalette& palette, bool is_target, std::optional<std::uint64_t>& undo_request);

}  // namespace quennel
