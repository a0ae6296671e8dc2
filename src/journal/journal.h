// The operations journal of the run: entries kept oldest first, in memory only, each addressed by
// its id. The builders make the entries of the actions done at once on the UI thread (renames and
// creations) and of queued operations when they finish.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "journal/journal_entry.h"
#include "ops/operation_intake.h"

namespace quennel {

// Appends the entry at the end; no limit, no deduplication.
void push_journal_entry(std::vector<JournalEntry>& journal, JournalEntry entry);

// "Rename" / "Renommage", detail "{old name} → {new name}".
JournalEntry journal_label_rename(std::uint64_t id, const PathString& old_path, const PathString& new_path);
// "New folder" / "Nouveau dossier", detail the full path.
JournalEntry journal_label_new_folder(std::uint64_t id, const PathString& path);
// "New file" / "Nouveau fichier", detail the full path.
JournalEntry journal_label_new_file(std::uint64_t id, const PathString& path);
// "Batch rename · {n} file(s)" with the first pair's names as detail ("(+{k} more)" beyond one).
// The pairs are (old path, new path), at least one.
JournalEntry journal_label_batch_rename(std::uint64_t id, std::vector<std::pair<PathString, PathString>> renames);

// The entry with that id; null when there is none.
JournalEntry* find_journal_entry(std::vector<JournalEntry>& journal, std::uint64_t id);

// The id of the newest entry not undone yet, whatever its status (what Ctrl+Z undoes).
std::optional<std::uint64_t> journal_undo_target(const std::vector<JournalEntry>& journal);

// "{s} s ago", "{m} min ago", "{h} h ago" or "{d} d ago" (rounded down) for the time elapsed.
std::string journal_entry_age(std::chrono::steady_clock::duration elapsed);

// The journal entry of an operation that finished with a journal record, in the interface language.
JournalEntry journal_entry_for(FinishedJournalRecord finished, std::uint64_t id, std::chrono::steady_clock::time_point moment);

// One entry per record, in order, with consecutive ids from `next_id`.
void journal_finished_operations(std::vector<JournalEntry>& journal, std::uint64_t& next_id, std::vector<FinishedJournalRecord> finished,
                                 std::chrono::steady_clock::time_point now);

}  // namespace quennel
