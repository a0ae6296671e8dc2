// The operations journal of the run and the undo of its entries. Entries are kept oldest first, in
// memory only, each addressed by its id. The builders make the entries of the actions done at once
// on the UI thread (renames and creations) and of queued operations when they finish. An undo is
// done at once for renames and creations, and queues the reverse operation for moves (a move back)
// and deletions to the Recycle Bin (a restore). Nothing is ever overwritten: every step that could
// replace an existing item is checked first and refused.
//
// Index of this file:
// [SECTION] Journal entries
// [SECTION] Building entries
// [SECTION] Detail texts
// [SECTION] Finding entries
// [SECTION] Undo
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/path_text.h"
#include "core/task_service.h"
#include "ops/operation_queue.h"
#include "ops/operation_workers.h"
#include "quennelops/op_messages.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Journal entries
//-----------------------------------------------------------------------------

enum class JournalStatus : std::uint8_t { Ok = 0, NothingToUndo = 1, ErrorsOccurred = 2, Irreversible = 3 };

// What was done, with what its undo needs.
struct JournalKind {
    struct Rename {
        PathString old_path;
        PathString new_path;
    };
    struct BatchRename {
        std::vector<std::pair<PathString, PathString>> renames;
    };
    struct CreateFolder {
        PathString path;
    };
    struct CreateFile {
        PathString path;
    };
    struct Move {
        std::vector<PathString> sources;
        PathString destination;
        // Where the moved items lie now: (path before the move, path after it), as the worker
        // reported them; the undo moves exactly these back.
        std::vector<std::pair<PathString, PathString>> placed = {};
    };
    struct Copy {};
    struct Recycle {
        std::vector<quennelops::RecycledItem> items;
    };
    struct PermanentDelete {};
    using Value = std::variant<Rename, BatchRename, CreateFolder, CreateFile, Move, Copy, Recycle, PermanentDelete>;
    Value value;

    // clang-format off
    template <class T>
        requires std::is_constructible_v<Value, T&&>
    JournalKind(T&& v) : value(std::forward<T>(v)) {}
    // clang-format on
};

struct JournalEntry {
    std::string label;
    std::string detail;
    JournalKind kind;
    std::chrono::steady_clock::time_point moment;
    std::uint64_t id = 0;
    bool undone = false;
    JournalStatus status = JournalStatus::Ok;
};

//-----------------------------------------------------------------------------
// [SECTION] Building entries
//-----------------------------------------------------------------------------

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

// The journal entry of an operation that finished with a journal record, in the interface language.
JournalEntry journal_entry_for(FinishedJournalRecord finished, std::uint64_t id, std::chrono::steady_clock::time_point moment);

// One entry per record, in order, with consecutive ids from `next_id`.
void journal_finished_operations(std::vector<JournalEntry>& journal, std::uint64_t& next_id, std::vector<FinishedJournalRecord> finished,
                                 std::chrono::steady_clock::time_point now);

//-----------------------------------------------------------------------------
// [SECTION] Detail texts
//-----------------------------------------------------------------------------

// The detail texts of journal entries: what an operation worked on, in one line.
// "{source} → {destination}" for one source, "{source} → {destination} (+{k} more)" for more (k the
// number of further sources); full paths, invalid UTF-8 shown as U+FFFD. Without a source, the
// destination alone.
std::string journal_label_items(std::span<const PathString> sources, const PathString& destination);

// The folder that held deleted paths: the common parent of those that have one (a full path),
// "multiple folders" as soon as two parents differ, the empty text when no path has a parent.
std::string journal_label_parent_folder(std::span<const PathString> paths);

//-----------------------------------------------------------------------------
// [SECTION] Finding entries
//-----------------------------------------------------------------------------

// The entry with that id; null when there is none.
JournalEntry* find_journal_entry(std::vector<JournalEntry>& journal, std::uint64_t id);

// The id of the newest entry not undone yet, whatever its status (what Ctrl+Z undoes).
std::optional<std::uint64_t> journal_undo_target(const std::vector<JournalEntry>& journal);

// "{s} s ago", "{m} min ago", "{h} h ago" or "{d} d ago" (rounded down) for the time elapsed.
std::string journal_entry_age(std::chrono::steady_clock::duration elapsed);

//-----------------------------------------------------------------------------
// [SECTION] Undo
//-----------------------------------------------------------------------------

struct UndoOutcome {
    std::string message;       // for the status bar
    bool reload_tabs = false;  // an undo done at once changed the file system
};

// Undoes the entry with that id or refuses, and says so; none for an unknown id or an entry undone
// already. A done undo (or a queued one) marks the entry undone; a refused or failed one leaves it
// as it was.
std::optional<UndoOutcome> undo_journal_entry(std::vector<JournalEntry>& journal, std::uint64_t id, OperationQueue& queue, TaskService& tasks);

// The temporary name of the pair at index i during the undo of a batch rename.
std::string undo_temporary_name(std::size_t index);

}  // namespace quennel
