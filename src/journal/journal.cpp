/*
 * Turns finished file operations into journal entries, words their details and ages, and undoes an
 * entry on request. An entry's status is settled when it is built, and undo_journal_entry goes on
 * only for one that is Ok and not yet undone. Renames and creations are reversed at once by file
 * system calls, while a move or a recycling is handed to the operation queue and runs later. The
 * journal vector belongs to the caller and is kept oldest first, with the entry's id as the handle
 * between finding and undoing.
 */
#include "journal/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/path_text.h"
#include "core/temporary_names.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/location_path.h"
#include "journal/journal_texts.h"
#include "ops/local_operations.h"
#include "platform/local_files.h"

// Index of this file:
// [SECTION] Building entries
// [SECTION] Detail texts
// [SECTION] Finding entries
// [SECTION] Undo

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Building entries
//-----------------------------------------------------------------------------

namespace {

// The last component as display text; empty when the path has no file name.
std::string file_name_text(const PathString& path) { return utf8_lossy(path_file_name(path)); }

// For work already done when its entry is made: dated now, with the status Ok, so it can be undone
// from the start. Queued operations go through journal_entry_for instead, which sets a moment and
// a status of its own.
JournalEntry make_entry(std::uint64_t id, std::string label, std::string detail, JournalKind kind) {
    return JournalEntry{std::move(label), std::move(detail), std::move(kind), std::chrono::steady_clock::now(), id, false, JournalStatus::Ok};
}

std::string count_label(const TextPair& pattern, std::uint64_t done) { return fill(tr(pattern), {std::to_string(done)}); }

}  // namespace

// Entries go on at the end; journal_undo_target reads the vector backwards and relies on this
// order.
void push_journal_entry(std::vector<JournalEntry>& journal, JournalEntry entry) { journal.push_back(std::move(entry)); }

// The detail shows the bare names, but the kind keeps both full paths, which undo_rename needs.
JournalEntry journal_label_rename(std::uint64_t id, const PathString& old_path, const PathString& new_path) {
    return make_entry(id, journal_texts::rename_label.str(), file_name_text(old_path) + " \u2192 " + file_name_text(new_path),
                      JournalKind::Rename{old_path, new_path});
}

JournalEntry journal_label_new_folder(std::uint64_t id, const PathString& path) {
    return make_entry(id, journal_texts::new_folder_label.str(), utf8_lossy(path), JournalKind::CreateFolder{path});
}

JournalEntry journal_label_new_file(std::uint64_t id, const PathString& path) {
    return make_entry(id, journal_texts::new_file_label.str(), utf8_lossy(path), JournalKind::CreateFile{path});
}

// The detail shows the first pair and counts the rest: three renames give a label with 3, the
// first "old → new", then the text for 2 more. The count and the detail are taken before the list
// is moved into the entry. An empty list gives an empty detail.
JournalEntry journal_label_batch_rename(std::uint64_t id, std::vector<std::pair<PathString, PathString>> renames) {
    const std::size_t n = renames.size();
    std::string detail;
    if (!renames.empty()) detail = file_name_text(renames.front().first) + " \u2192 " + file_name_text(renames.front().second);
    if (n > 1) detail += fill(tr(journal_texts::more_items), {std::to_string(n - 1)});
    std::string label = fill(tr(journal_texts::batch_rename_label), {std::to_string(n)});
    return make_entry(id, std::move(label), std::move(detail), JournalKind::BatchRename{std::move(renames)});
}

// The visit moves only the record's variant; the placed and recycled items stay in `finished`,
// where the branches below still read them and then move them into the entry.
JournalEntry journal_entry_for(FinishedJournalRecord finished, std::uint64_t id, std::chrono::steady_clock::time_point moment) {
    const std::uint64_t n = finished.done;
    return std::visit(
        [&](auto&& record) -> JournalEntry {
            using Record = std::decay_t<decltype(record)>;
            // A copy keeps no paths in its kind and is marked NothingToUndo whether it succeeded
            // or not, so undo_journal_entry refuses it with that reason.
            if constexpr (std::is_same_v<Record, JournalRecord::Copy>) {
                return JournalEntry{count_label(journal_texts::copy_label, n),
                                    journal_label_items(record.sources, record.destination),
                                    JournalKind::Copy{},
                                    moment,
                                    id,
                                    false,
                                    JournalStatus::NothingToUndo};
            } else if constexpr (std::is_same_v<Record, JournalRecord::Move>) {
                std::string detail = journal_label_items(record.sources, record.destination);
                // A move that put nothing anywhere (every item skipped) leaves nothing to move back.
                const JournalStatus status = !finished.success               ? JournalStatus::ErrorsOccurred
                                             : finished.placed_items.empty() ? JournalStatus::NothingToUndo
                                                                             : JournalStatus::Ok;
                // The status has to be worked out before this line, since placed_items is moved
                // away here and would then look empty. A failure outranks the rest: a move that
                // placed some items but did not succeed is ErrorsOccurred.
                return JournalEntry{count_label(journal_texts::move_label, n),
                                    std::move(detail),
                                    JournalKind::Move{record.sources, record.destination, std::move(finished.placed_items)},
                                    moment,
                                    id,
                                    false,
                                    status};
            } else if (record.permanent) {
                // Irreversible whatever the outcome, so no paths are kept; they serve only for the
                // detail text.
                return JournalEntry{count_label(journal_texts::permanent_deletion_label, n),
                                    journal_label_parent_folder(record.paths),
                                    JournalKind::PermanentDelete{},
                                    moment,
                                    id,
                                    false,
                                    JournalStatus::Irreversible};
            } else {
                // Nothing can be restored unless the Recycle Bin reported the items it holds.
                const bool undoable = finished.success && !finished.recycled_items.empty();
                // As with a move, `undoable` is read before the items are moved out. A successful
                // run that reported no recycled items is also marked ErrorsOccurred.
                return JournalEntry{count_label(journal_texts::recycle_label, n),
                                    journal_label_parent_folder(record.paths),
                                    JournalKind::Recycle{std::move(finished.recycled_items)},
                                    moment,
                                    id,
                                    false,
                                    undoable ? JournalStatus::Ok : JournalStatus::ErrorsOccurred};
            }
        },
        std::move(finished.record.value));
}

// The caller owns the id counter and must keep it between calls, as entries are found by id. With
// next_id at 7, three records get 7, 8 and 9 and leave it at 10; all three share the moment `now`.
void journal_finished_operations(std::vector<JournalEntry>& journal, std::uint64_t& next_id, std::vector<FinishedJournalRecord> finished,
                                 std::chrono::steady_clock::time_point now) {
    for (FinishedJournalRecord& record : finished) {
        const std::uint64_t id = next_id++;
        journal.push_back(journal_entry_for(std::move(record), id, now));
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Detail texts
//-----------------------------------------------------------------------------

std::string journal_label_items(std::span<const PathString> sources, const PathString& destination) {
    // With no sources the destination stands alone, without an arrow; this also keeps front()
    // below from being called on an empty span.
    if (sources.empty()) return utf8_lossy(destination);
    std::string text = utf8_lossy(sources.front()) + " \u2192 " + utf8_lossy(destination);
    if (sources.size() > 1) {
        const std::string more = std::to_string(sources.size() - 1);
        text += fill(tr(journal_texts::more_items), {more});
    }
    return text;
}

// The first parent found is the reference for the others. "/a/x" and "/a/y" give "/a"; adding
// "/b/z" gives the text for several folders. Paths without a parent are passed over, and if none
// has one the result is empty.
std::string journal_label_parent_folder(std::span<const PathString> paths) {
    std::optional<std::string> common;
    for (const PathString& path : paths) {
        const std::optional<std::string> parent = path_parent(path);
        if (!parent) continue;
        if (!common) {
            common = *parent;
        } else if (!paths_equal(*common, *parent)) {
            return journal_texts::several_folders.str();
        }
    }
    return common ? utf8_lossy(*common) : std::string();
}

//-----------------------------------------------------------------------------
// [SECTION] Finding entries
//-----------------------------------------------------------------------------

JournalEntry* find_journal_entry(std::vector<JournalEntry>& journal, std::uint64_t id) {
    // The pointer returned leads into the vector itself, so it must not be kept across an
    // insertion, which can move the entries. An unknown id gives null.
    for (JournalEntry& entry : journal) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

// The newest entry not yet undone is chosen without a look at its status. A copy can therefore be
// the target, and undo_journal_entry then answers with the refusal instead of reaching past it to
// an older entry.
std::optional<std::uint64_t> journal_undo_target(const std::vector<JournalEntry>& journal) {
    for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
        if (!it->undone) return it->id;
    }
    return std::nullopt;
}

// Units are cut down, not rounded: 59 s stays in seconds, 3599 s gives 59 minutes, 90000 s gives 1
// day. A negative duration counts as 0 seconds.
std::string journal_entry_age(std::chrono::steady_clock::duration elapsed) {
    const long long s = elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (s < 60) return fill(tr(journal_texts::seconds_ago), {std::to_string(s)});
    if (s < 3600) return fill(tr(journal_texts::minutes_ago), {std::to_string(s / 60)});
    if (s < 86400) return fill(tr(journal_texts::hours_ago), {std::to_string(s / 3600)});
    return fill(tr(journal_texts::days_ago), {std::to_string(s / 86400)});
}

//-----------------------------------------------------------------------------
// [SECTION] Undo
//-----------------------------------------------------------------------------

namespace {

// Whether anything is at the path; a link counts as itself, even when broken.
bool exists(const PathString& path) {
    // lstat looks at the link itself, where stat would follow it and report a broken one as
    // missing.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// "« {path} »".
std::string quoted(const PathString& path) { return "\u00AB " + utf8_lossy(path) + " \u00BB"; }

std::string with_path(const TextPair& pattern, const PathString& path) { return fill(tr(pattern), {quoted(path)}); }

std::string no_longer_exists(const PathString& path) { return with_path(journal_texts::no_longer_exists, path); }

std::string cannot_undo(std::string_view reason) { return fill(tr(journal_texts::cannot_undo), {reason}); }

// For entries whose status is not Ok. Irreversible takes the default branch, which
// undo_journal_entry also uses for kinds that have no undo.
std::string status_refusal(JournalStatus status) {
    std::string_view reason;
    switch (status) {
        case JournalStatus::NothingToUndo: reason = tr(journal_texts::nothing_to_undo); break;
        case JournalStatus::ErrorsOccurred: reason = tr(journal_texts::errors_occurred); break;
        default: reason = "irreversible"; break;
    }
    return cannot_undo(reason) + ".";
}

// "{path} : {error}" of a failed rename.
std::string failed_step(const PathString& path, int error) { return utf8_lossy(path) + " : " + os_error_text(error); }

// The reasons a synchronous undo gives; none when it was done.
using Reason = std::optional<std::string>;

// The two checks come first so that the refusal can name the path concerned; a rename that fails
// after them gives only the system's error text.
Reason undo_rename(const JournalKind::Rename& kind) {
    if (!exists(kind.new_path)) return no_longer_exists(kind.new_path);
    if (exists(kind.old_path)) {
        return with_path(journal_texts::exists_not_overwritten, kind.old_path);
    }
    if (rename_no_replace(kind.new_path.c_str(), kind.old_path.c_str()) != 0) return os_error_text(errno);
    return std::nullopt;
}

// Works in three steps: check every pair before touching anything, move all items to temporary
// names, then give them their old names. The detour is what lets a swap be undone: for a → b and b
// → a, renaming b straight back to a would meet the other item still lying there.
Reason undo_batch_rename(const JournalKind::BatchRename& kind) {
    for (const auto& [old_path, new_path] : kind.renames) {
        if (!exists(new_path)) return no_longer_exists(new_path);
        if (!exists(old_path) || paths_equal(old_path, new_path)) continue;
        // Taken by another item of the batch, which moves away first.
        bool freed = false;
        // After a → b and b → c, the old path b exists, but only because the first item now has
        // that name. It will be vacated in the first round of renames, so it is no conflict. An
        // old path held by something outside the batch stops the undo here.
        for (const auto& pair : kind.renames) freed = freed || paths_equal(old_path, pair.second);
        if (!freed) return with_path(journal_texts::already_exists, old_path);
    }
    std::vector<PathString> temporary;
    for (std::size_t i = 0; i < kind.renames.size(); ++i) {
        const PathString& new_path = kind.renames[i].second;
        const std::optional<std::string> folder = path_parent(new_path);
        // The temporary name lies in the item's own folder, so this step never crosses to another
        // file system. The index keeps the names within one batch apart.
        PathString temp = join_path(folder ? *folder : std::string(), undo_temporary_name(i));
        if (rename_no_replace(new_path.c_str(), temp.c_str()) != 0) return failed_step(new_path, errno);
        temporary.push_back(std::move(temp));
    }
    // Starts only once every item has left its new path. temporary[i] belongs to renames[i], so
    // both loops must keep the same order.
    for (std::size_t i = 0; i < kind.renames.size(); ++i) {
        const PathString& old_path = kind.renames[i].first;
        if (rename_no_replace(temporary[i].c_str(), old_path.c_str()) != 0) return failed_step(old_path, errno);
    }
    return std::nullopt;
}

Reason undo_create_folder(const JournalKind::CreateFolder& kind) {
    struct stat st;
    if (::lstat(kind.path.c_str(), &st) != 0) return no_longer_exists(kind.path);
    // Since lstat does not follow links, a link to a folder now at this path is refused as well.
    if (!S_ISDIR(st.st_mode)) return with_path(journal_texts::no_longer_a_folder, kind.path);
    // rmdir removes only an empty folder, so whatever was put inside since its creation stops the
    // undo and is kept.
    if (::rmdir(kind.path.c_str()) != 0) {
        return with_path(journal_texts::no_longer_empty, kind.path);
    }
    return std::nullopt;
}

Reason undo_create_file(const JournalKind::CreateFile& kind) {
    struct stat st;
    if (::lstat(kind.path.c_str(), &st) != 0) return no_longer_exists(kind.path);
    // Only a regular file that is still empty is deleted; a single byte written since its creation
    // is enough to refuse.
    if (!S_ISREG(st.st_mode) || st.st_size != 0) {
        return with_path(journal_texts::modified_since_created, kind.path);
    }
    if (::unlink(kind.path.c_str()) != 0) return os_error_text(errno);
    return std::nullopt;
}

// The move back: each item from where it lies now to the path it had before the move.
UndoOutcome undo_move(JournalEntry& entry, const JournalKind::Move& kind, OperationQueue& queue, TaskService& tasks) {
    // Parallel lists: current[i] goes back to back[i]. They come from the items really placed, not
    // from the chosen sources, so skipped ones are left alone. One missing item refuses the whole
    // undo before anything is queued.
    std::vector<PathString> current;
    std::vector<PathString> back;
    for (const auto& [before, after] : kind.placed) {
        if (path_file_name(before).empty()) return UndoOutcome{cannot_undo(tr(journal_texts::path_without_name))};
        if (!exists(after)) {
            return UndoOutcome{cannot_undo(with_path(journal_texts::gone_from_destination, after))};
        }
        current.push_back(after);
        back.push_back(before);
    }
    // The first item's former folder stands for the origin of the whole move. An empty list has
    // none and ends here.
    const std::optional<std::string> origin = back.empty() ? std::nullopt : path_parent(back.front());
    if (!origin) return UndoOutcome{journal_texts::origin_unknown.str()};

    std::optional<std::vector<LocalPath>> sources = local_paths_of(current);
    std::optional<std::vector<LocalPath>> targets = local_paths_of(back);
    if (!sources || !targets) return UndoOutcome{journal_texts::origin_unknown.str()};
    const std::uint64_t id = queue_move_back(queue, tasks, std::move(*sources), std::move(*targets), *origin);
    // Both ends of the move are noted under the queued operation's id: for "/a/x" moved to "/b/x",
    // first "/b/x", then "/a/x". `current` may be given up now, because the queue received lists
    // of its own.
    std::vector<PathString> changed = std::move(current);
    changed.insert(changed.end(), back.begin(), back.end());
    note_changed_paths(queue, id, std::move(changed));
    // Set when the move back is queued, not when it ends, so a second request for this entry
    // cannot queue it again.
    entry.undone = true;
    return UndoOutcome{journal_texts::move_undone.str()};
}

// The recycled items reported when the operation finished are what the queue restores; their
// deleted paths are noted as changed. As with a move, the entry counts as undone once the work is
// queued.
UndoOutcome undo_recycle(JournalEntry& entry, const JournalKind::Recycle& kind, OperationQueue& queue, TaskService& tasks) {
    const std::uint64_t id = queue_restore(queue, tasks, kind.items);
    std::vector<PathString> changed;
    for (const RecycledItem& item : kind.items) changed.push_back(item.deleted_path);
    note_changed_paths(queue, id, std::move(changed));
    entry.undone = true;
    return UndoOutcome{journal_texts::restore_started.str()};
}

}  // namespace

std::string undo_temporary_name(std::size_t index) { return numbered_temporary_name(TemporaryKind::UndoStep, index); }

// No outcome at all means an unknown id or an entry already undone; an entry that cannot be undone
// gives an outcome with the reason. The status is checked before the kind, so the undo functions
// see only entries that are Ok.
std::optional<UndoOutcome> undo_journal_entry(std::vector<JournalEntry>& journal, std::uint64_t id, OperationQueue& queue, TaskService& tasks) {
    JournalEntry* entry = find_journal_entry(journal, id);
    if (entry == nullptr || entry->undone) return std::nullopt;
    if (entry->status != JournalStatus::Ok) return UndoOutcome{status_refusal(entry->status)};

    // Moves and recyclings are taken out before the visit because they need the queue, and they
    // mark the entry undone themselves.
    if (const auto* move = std::get_if<JournalKind::Move>(&entry->kind.value)) return undo_move(*entry, *move, queue, tasks);
    if (const auto* recycle = std::get_if<JournalKind::Recycle>(&entry->kind.value)) return undo_recycle(*entry, *recycle, queue, tasks);

    const Reason reason = std::visit(
        [](const auto& kind) -> Reason {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, JournalKind::Rename>) return undo_rename(kind);
            if constexpr (std::is_same_v<Kind, JournalKind::BatchRename>) return undo_batch_rename(kind);
            if constexpr (std::is_same_v<Kind, JournalKind::CreateFolder>) return undo_create_folder(kind);
            if constexpr (std::is_same_v<Kind, JournalKind::CreateFile>) return undo_create_file(kind);
            // Copies and permanent deletions never have the status Ok.
            return status_refusal(JournalStatus::Irreversible);
        },
        entry->kind.value);
    // A refused or failed undo leaves the entry not undone, so it stays the target and can be
    // tried again once the obstacle is gone.
    if (reason) return UndoOutcome{cannot_undo(*reason)};
    entry->undone = true;
    // The flag is set only here, where the undo is already complete; the outcomes of queued undos
    // leave it out.
    return UndoOutcome{journal_texts::operation_undone.str(), true};
}

}  // namespace quennel
