/*
 * Undoes a journal entry either at once or through the operation queue. undo_journal_entry looks
 * the entry up, refuses unsuitable ones and picks the route by kind: moves and recycled items
 * become queued jobs, while renames and creations are reversed directly with file system calls.
 * The direct helpers return a reason when they refuse or fail and none when done; the caller turns
 * that into the message and marks the entry. The queued helpers mark the entry themselves once the
 * job is in the queue.
 */
#include "journal/undo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/location_path.h"
#include "journal/journal.h"
#include "ops/disk_keys.h"
#include "ops/launchers.h"
#include "ops/operation_queue.h"
#include "platform/local_files.h"

namespace quennel {

namespace {

// Whether anything is at the path; a link counts as itself, even when broken.
bool exists(const PathString& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// "« {path} »".
std::string quoted(const PathString& path) { return "\u00AB " + utf8_lossy(path) + " \u00BB"; }

// The path fills the only "{}", already quoted, so the patterns carry no quotation marks of their
// own.
std::string with_path(std::string_view french, std::string_view english, const PathString& path) {
    return fill(tr(french, english), {quoted(path)});
}

std::string no_longer_exists(const PathString& path) {
    return with_path("{} n'existe plus : annulation impossible", "{} no longer exists: undo not possible", path);
}

std::string cannot_undo(std::string_view reason) { return fill(tr("Annulation impossible : {}", "Cannot undo: {}"), {reason}); }

std::string status_refusal(JournalStatus status) {
    std::string_view reason;
    switch (status) {
        case JournalStatus::NothingToUndo: reason = tr("rien a defaire", "nothing to undo"); break;
        case JournalStatus::ErrorsOccurred: reason = tr("des erreurs sont survenues", "errors occurred"); break;
        // Irreversible needs no translation, as the word is the same in French and English.
        default: reason = "irreversible"; break;
    }
    return cannot_undo(reason) + ".";
}

// "{path} : {error}" of a failed rename.
std::string failed_step(const PathString& path, int error) { return utf8_lossy(path) + " : " + os_error_text(error); }

// The reasons a synchronous undo gives; none when it was done.
using Reason = std::optional<std::string>;

// Checking both paths first gives a precise message. The rename itself must still refuse to
// replace, because another program can create the old path between the check and the call.
Reason undo_rename(const JournalKind::Rename& kind) {
    if (!exists(kind.new_path)) return no_longer_exists(kind.new_path);
    if (exists(kind.old_path)) {
        return with_path("{} existe deja : annulation refusee pour ne pas l'ecraser", "{} already exists: undo refused to avoid overwriting it",
                         kind.old_path);
    }
    if (rename_no_replace(kind.new_path.c_str(), kind.old_path.c_str()) != 0) return os_error_text(errno);
    return std::nullopt;
}

Reason undo_batch_rename(const JournalKind::BatchRename& kind) {
    // All pairs are checked before the first rename, so a refusal from this loop leaves the disk
    // untouched.
    for (const auto& [old_path, new_path] : kind.renames) {
        if (!exists(new_path)) return no_longer_exists(new_path);
        if (!exists(old_path) || paths_equal(old_path, new_path)) continue;
        // Taken by another item of the batch, which moves away first.
        bool freed = false;
        // An occupied old path is fine when it is the new path of some pair. After a swap, with
        // pairs (a, b) and (b, a), a exists but is itself about to move away.
        for (const auto& pair : kind.renames) freed = freed || paths_equal(old_path, pair.second);
        if (!freed) return with_path("{} existe deja : annulation refusee", "{} already exists: undo refused", old_path);
    }
    // Two passes let swaps and chains be undone without collisions. For (a, b) and (b, a), b and a
    // first go to temporary names 0 and 1, then 0 becomes a and 1 becomes b. Renaming b straight
    // to a would hit the item still there.
    std::vector<PathString> temporary;
    for (std::size_t i = 0; i < kind.renames.size(); ++i) {
        const PathString& new_path = kind.renames[i].second;
        const std::optional<std::string> folder = path_parent(new_path);
        // The temporary name lies in the item's own folder, so this step stays within one
        // directory; the index keeps the names of a batch apart.
        PathString temp = join_path(folder ? *folder : std::string(), undo_temporary_name(i));
        if (rename_no_replace(new_path.c_str(), temp.c_str()) != 0) return failed_step(new_path, errno);
        temporary.push_back(std::move(temp));
    }
    for (std::size_t i = 0; i < kind.renames.size(); ++i) {
        const PathString& old_path = kind.renames[i].first;
        // temporary[i] belongs to renames[i], because the first pass added exactly one name per
        // pair, in order.
        if (rename_no_replace(temporary[i].c_str(), old_path.c_str()) != 0) return failed_step(old_path, errno);
    }
    return std::nullopt;
}

Reason undo_create_folder(const JournalKind::CreateFolder& kind) {
    struct stat st;
    if (::lstat(kind.path.c_str(), &st) != 0) return no_longer_exists(kind.path);
    // lstat does not follow links, so a link to a folder put in its place is refused too.
    if (!S_ISDIR(st.st_mode)) return with_path("{} n'est plus un dossier : annulation refusee", "{} is no longer a folder: undo refused", kind.path);
    // rmdir removes only an empty directory, so items added since can't be deleted with it, even
    // when they appear just before the call.
    if (::rmdir(kind.path.c_str()) != 0) {
        return with_path("{} n'est plus vide (des elements y ont ete ajoutes depuis) : annulation refusee",
                         "{} is no longer empty (items were added since): undo refused", kind.path);
    }
    return std::nullopt;
}

Reason undo_create_file(const JournalKind::CreateFile& kind) {
    struct stat st;
    if (::lstat(kind.path.c_str(), &st) != 0) return no_longer_exists(kind.path);
    // Only a regular file of zero bytes still looks as it was created; anything else may hold
    // somebody's work and is kept.
    if (!S_ISREG(st.st_mode) || st.st_size != 0) {
        return with_path("{} a ete modifie depuis sa creation : annulation refusee", "{} was modified since it was created: undo refused", kind.path);
    }
    if (::unlink(kind.path.c_str()) != 0) return os_error_text(errno);
    return std::nullopt;
}

// The move back: each item from where it lies now to the path it had before the move.
UndoOutcome undo_move(JournalEntry& entry, const JournalKind::Move& kind, OperationQueue& queue, TaskService& tasks) {
    // current and back run in parallel: index i in both is the same item, and the job pairs its
    // sources and targets that way.
    std::vector<PathString> current;
    std::vector<PathString> back;
    for (const auto& [before, after] : kind.placed) {
        // Any unsuitable item refuses the whole undo before anything is queued, so a move is never
        // sent back in part for this reason.
        if (path_file_name(before).empty()) return UndoOutcome{cannot_undo(tr("chemin sans nom de fichier", "path without a file name"))};
        if (!exists(after)) {
            return UndoOutcome{cannot_undo(with_path("{} n'existe plus a destination : annulation refusee",
                                                     "{} no longer exists at destination: undo refused", after))};
        }
        current.push_back(after);
        back.push_back(before);
    }
    // Also catches an entry without placed items, where back is empty. The first item's parent
    // only serves the label; every item has its own target.
    const std::optional<std::string> origin = back.empty() ? std::nullopt : path_parent(back.front());
    if (!origin) return UndoOutcome{std::string(tr("Annulation impossible : chemin d'origine inconnu.", "Cannot undo: origin path unknown."))};

    std::vector<std::string> keys = volume_keys(current);
    std::vector<PathString> folders;
    for (const PathString& path : back) {
        if (std::optional<std::string> folder = path_parent(path)) folders.push_back(std::move(*folder));
    }
    // The keys cover both ends of the move. The old parent folders are asked, since the moved
    // items no longer lie at the old paths.
    for (std::string& key : volume_keys(folders)) keys.push_back(std::move(key));
    sort_dedup_paths(keys);
    std::string label = fill(tr("Annuler le deplacement vers {}", "Undo the move to {}"), {utf8_lossy(*origin)});
    std::optional<std::vector<LocalPath>> sources = local_paths_of(current);
    std::optional<std::vector<LocalPath>> targets = local_paths_of(back);
    if (!sources || !targets) return UndoOutcome{std::string(tr("Annulation impossible : chemin d'origine inconnu.", "Cannot undo: origin path unknown."))};
    enqueue_operation(queue, OperationKind::Move, std::move(label), std::move(keys), std::nullopt,
                      launch_move_to_targets_job(tasks, std::move(*sources), std::move(*targets)));
    // Marked when queued, not when finished, so a second request for this entry does nothing while
    // the job waits or runs.
    entry.undone = true;
    return UndoOutcome{std::string(tr("Deplacement annule.", "Move undone."))};
}

UndoOutcome undo_recycle(JournalEntry& entry, const JournalKind::Recycle& kind, OperationQueue& queue, TaskService& tasks) {
    std::string label = fill(tr("Restaurer {} element(s) depuis la Corbeille", "Restore {} item(s) from the Recycle Bin"),
                             {std::to_string(kind.items.size())});
    enqueue_operation(queue, OperationKind::Restore, std::move(label), {}, std::nullopt, launch_restore_job(tasks, kind.items));
    entry.undone = true;
    return UndoOutcome{std::string(tr("Restauration depuis la Corbeille lancee.", "Restore from the Recycle Bin started."))};
}

}  // namespace

std::string undo_temporary_name(std::size_t index) { return ".quennel_undo_tmp_" + std::to_string(index); }

std::optional<UndoOutcome> undo_journal_entry(std::vector<JournalEntry>& journal, std::uint64_t id, OperationQueue& queue,
                                              TaskService& tasks) {
    JournalEntry* entry = find_journal_entry(journal, id);
    if (entry == nullptr || entry->undone) return std::nullopt;
    if (entry->status != JournalStatus::Ok) return UndoOutcome{status_refusal(entry->status)};

    // These two return directly and leave reload_tabs false: nothing on disk has changed yet when
    // they come back.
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
    // The reason becomes the tail of the message, and the entry stays open for another try once
    // the obstacle is gone.
    if (reason) return UndoOutcome{cannot_undo(*reason)};
    entry->undone = true;
    // The true sets reload_tabs, because the file system has already changed.
    return UndoOutcome{std::string(tr("Operation annulee.", "Operation undone.")), true};
}

}  // namespace quennel
