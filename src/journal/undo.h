// Undoing one journal entry: at once for renames and creations, by queuing the reverse operation
// for moves (a move back) and deletions to the Recycle Bin (a restore). Nothing is ever overwritten:
// every step that could replace an existing item is checked first and refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/task_service.h"
#include "journal/journal_entry.h"
#include "ops/operation.h"

namespace quennel {

struct UndoOutcome {
    std::string message;       // for the status bar
    bool reload_tabs = false;  // an undo done at once changed the file system
};

// Undoes the entry with that id or refuses, and says so; none for an unknown id or an entry undone
// already. A done undo (or a queued one) marks the entry undone; a refused or failed one leaves it
// as it was.
std::optional<UndoOutcome> undo_journal_entry(std::vector<JournalEntry>& journal, std::uint64_t id, OperationQueue& queue,
                                              TaskService& tasks);

// The temporary name of the pair at index i during the undo of a batch rename.
std::string undo_temporary_name(std::size_t index);

}  // namespace quennel
