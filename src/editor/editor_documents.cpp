// Index of this file:
// [SECTION] Opening
// [SECTION] Saving
// [SECTION] Reloading and the write protection
#include "editor/editor_documents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stop_token>
#include <vector>

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "editor/editor_texts.h"
#include "fs/local_file_system.h"
#include "fs/location.h"
#include "fs/location_text.h"
#include "fs/transfer_engine.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Opening
//-----------------------------------------------------------------------------

namespace {

std::string name_text(std::string_view path) { return utf8_lossy(path_text_plain_name(path)); }

OpenOutcome failure(const TextPair& title, std::string text) {
    OpenOutcome out;
    out.error_title = title.str();
    out.error_text = std::move(text);
    return out;
}

// A working copy of that name in the working-copy folder.
Result<LocalPath> working_copy(const EditorServices& services, std::string_view name) {
    Result<LocalPath> folder = working_copy_folder(services.working_root);
    if (!folder) return make_error(folder.error());
    return working_copy_path(*folder, name);
}

// The file's bytes into the working copy, which they replace once whole (the copy by blocks of the
// transfer engine); a failure names which side it came from by its title; none: copied, or
// canceled.
std::optional<OpenOutcome> copy_into(FileSystem& from, const DocumentFile& file, const LocalPath& copy, const TextPair& cannot_read,
                                     const TaskContext& task) {
    Result<std::unique_ptr<OutputStream>> out = local_file_system().open_write(LocationPath(copy), WriteOptions{.replace = true});
    if (!out) return failure(editor_texts::cannot_write_temporary, out.error());
    ProgressCounter progress;
    CopySide side = CopySide::Source;
    const TransferResult copied = copy_blocks(from, file.path, std::nullopt, **out, progress, task.control(), &side);
    if (copied.outcome == TransferOutcome::Canceled || task.canceled()) return OpenOutcome{};
    if (copied.outcome == TransferOutcome::Failed) {
        return failure(side == CopySide::Source ? cannot_read : editor_texts::cannot_write_temporary, copied.error);
    }
    if (Status placed = (*out)->commit(); !placed) return failure(editor_texts::cannot_write_temporary, placed.error());
    return std::nullopt;
}

// The last step of every opening: the file read, a write-protected file made read-only.
OpenOutcome read_for_editing(LocalPath path, const OpenPlan& plan) {
    EditorLoadResult result = read_text_file_for_editing(path);
    if (const auto* error = std::get_if<EditorLoadResult::IoError>(&result.value)) return failure(editor_texts::cannot_edit, error->message);
    std::optional<std::string> reason;
    if (plan.file.read_only != nullptr) {
        reason = plan.file.read_only->str();
    } else if (std::holds_alternative<EditorLoadResult::Loaded>(result.value) && is_write_protected(path)) {
        reason = editor_texts::read_only_permission.str();
    }
    OpenOutcome out;
    out.loaded = LoadedDocument{std::move(result), plan.file, std::move(path), plan.file_name, plan.location, std::move(reason), plan.goto_line};
    return out;
}

}  // namespace

namespace {

// By LocationKind (a local file is read in place).
struct KindTexts {
    const TextPair* cannot_read;
    const TextPair* read_only;
};
constexpr KindTexts kind_texts[] = {
    {nullptr, nullptr},
    {&editor_texts::cannot_download, nullptr},
    {&editor_texts::cannot_extract, &editor_texts::read_only_archive},
};

}  // namespace

std::optional<DocumentFile> document_file_in(const Tab& tab, Side side, std::string_view path) {
    std::optional<LocationPath> located = location_path_in(tab.location, path);
    if (!located) return std::nullopt;
    if (const LocalPath* local = local_path_of(*located)) return local_document_file(*local, side);
    if (const ArchivePath* inner = archive_path_of(*located); inner != nullptr && inner->is_top()) return std::nullopt;
    // What the user is told differs by kind: a server's file is downloaded, an archive's entry
    // extracted and never written back.
    const KindTexts& texts = kind_texts[static_cast<std::size_t>(location_kind(tab.location))];
    return DocumentFile{std::move(*located), file_system_maker_of(tab.location), texts.cannot_read, texts.read_only, side};
}

std::optional<OpenPlan> plan_editor_open(const Tab& tab, Side side, std::string_view path) {
    std::optional<DocumentFile> file = document_file_in(tab, side, path);
    if (!file) return std::nullopt;
    // Beside the name: the local folder, the server's address of the file, or the archive file.
    std::string location;
    if (const ArchiveIndex* archive = archive_of(tab)) {
        location = utf8_lossy(archive->archive_path.str()) + std::string(tr(editor_texts::archive_location_suffix));
    } else if (remote_of(tab) != nullptr) {
        location = location_path_text(tab.location, path);
    } else {
        location = location_path_text(tab.location, path_parent(path).value_or(std::string()));
    }
    return OpenPlan{std::move(*file), name_text(path), std::move(location), std::nullopt};
}

OpenOutcome run_editor_open(const EditorServices& services, const OpenPlan& plan, const TaskContext& task) {
    if (const LocalPath* local = local_path_of(plan.file.path)) return read_for_editing(*local, plan);

    Result<LocalPath> copy = working_copy(services, plan.file_name);
    if (!copy) return failure(editor_texts::cannot_write_temporary, copy.error());
    // A cancel interrupts the file system made for the task: a call waiting on a stalled server ends.
    Result<DocumentFileSystem> made = plan.file.file_system(services, task);
    if (!made) return failure(editor_texts::cannot_connect, made.error());
    std::optional<DocumentFileSystem> reached(std::move(*made));
    const TextPair& cannot_read = plan.file.cannot_read != nullptr ? *plan.file.cannot_read : editor_texts::cannot_edit;
    if (task.canceled()) return {};
    if (std::optional<OpenOutcome> ended = copy_into(*reached->file_system, plan.file, *copy, cannot_read, task)) return std::move(*ended);
    reached.reset();  // the connection is closed before the copy is read
    return read_for_editing(std::move(*copy), plan);
}

PendingOpen start_editor_open(TaskService& tasks, const RepaintHandle& repaint, const EditorServices& services, OpenPlan plan) {
    PendingOpen pending;
    pending.file_name = plan.file_name;
    pending.location = plan.location;
    pending.task = tasks.start_with_result<OpenOutcome>(
        "editor: open", TaskGroup{}, repaint,
        [services, plan = std::move(plan)](TaskContext& task) { return run_editor_open(services, plan, task); });
    return pending;
}

//-----------------------------------------------------------------------------
// [SECTION] Saving
//-----------------------------------------------------------------------------

namespace {

SaveOutcome save_failure(std::string error) {
    SaveOutcome out;
    out.kind = SaveOutcome::Kind::Failed;
    out.error = std::move(error);
    return out;
}

SaveOutcome save_canceled() {
    SaveOutcome out;
    out.kind = SaveOutcome::Kind::Canceled;
    return out;
}

// The send-back of a save: the file system that reaches the document and the file open for writing
// through it.
struct SendBack {
    std::optional<DocumentFileSystem> reached;
    std::unique_ptr<OutputStream> out;
    std::optional<std::string> error;  // no file system: the reason, reported after the local write
};

// The output stream, or the location's refusal.
Result<SendBack> open_send_back(const EditorServices& services, const DocumentFile& file, const TaskContext& task) {
    SendBack back;
    Result<DocumentFileSystem> made = file.file_system(services, task);
    if (!made) {
        back.error = made.error();
        return back;
    }
    back.reached = std::move(*made);
    // The save means to replace the file: the temporary is put over it.
    Result<std::unique_ptr<OutputStream>> out = back.reached->file_system->open_write(file.path, WriteOptions{.replace = true});
    if (!out) return make_error(out.error());
    back.out = std::move(*out);
    return back;
}

// The bytes through the open stream and the commit; the error text when that fails.
std::optional<std::string> finish_send_back(SendBack& back, std::string_view bytes, const TaskContext& task) {
    if (back.error) return back.error;
    Status written = back.out->write(bytes);
    if (written) written = back.out->commit();
    if (!written && !task.canceled()) (void)back.out->discard();  // an uncommitted temporary is removed
    back.out.reset();
    if (written) return std::nullopt;
    return written.error();
}

bool file_is_missing(const LocalPath& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

SaveOutcome run_editor_save(const EditorServices& services, const SaveJob& job, const TaskContext& task) {
    Result<FileStamp> before = read_file_stamp(job.path);
    if (!before && file_is_missing(job.path)) {
        if (!job.recreate) {
            SaveOutcome out;
            out.kind = SaveOutcome::Kind::Missing;
            return out;
        }
    } else if (!before) {
        return save_failure(before.error());
    }
    const bool unchanged = !before || (before->size == job.expected_size && job.expected_modified && *job.expected_modified == before->modified);
    if (!unchanged && !job.overwrite) {
        SaveOutcome out;
        out.kind = SaveOutcome::Kind::Conflict;
        out.on_disk = *before;
        return out;
    }
    std::optional<SendBack> back;
    if (job.send_back) {
        Result<SendBack> opened = open_send_back(services, *job.send_back, task);
        if (!opened) return task.canceled() ? save_canceled() : save_failure(opened.error());
        back = std::move(*opened);
    }
    if (Status written = write_file_atomically(job.path, job.bytes); !written) return save_failure(written.error());
    SaveOutcome out;
    out.bytes_written = job.bytes.size();
    if (Result<FileStamp> after = read_file_stamp(job.path)) out.saved = *after;
    if (back) {
        out.sent_back = true;
        out.send_back_error = finish_send_back(*back, job.bytes, task);
        if (out.send_back_error && task.canceled()) return save_canceled();
    }
    return out;
}

SaveOutcome run_editor_save_as(const LocalPath& target, std::string_view bytes) {
    if (Status written = write_file_atomically(target, bytes); !written) return save_failure(written.error());
    SaveOutcome out;
    out.bytes_written = bytes.size();
    if (Result<FileStamp> after = read_file_stamp(target)) out.saved = *after;
    return out;
}

ResultTask<SaveOutcome> start_editor_save(TaskService& tasks, const RepaintHandle& repaint, const EditorServices& services, SaveJob job) {
    return tasks.start_with_result<SaveOutcome>("editor: save", TaskGroup{}, repaint, [services, job = std::move(job)](TaskContext& task) {
        return run_editor_save(services, job, task);
    });
}

ResultTask<SaveOutcome> start_editor_save_as(TaskService& tasks, const RepaintHandle& repaint, LocalPath target, std::string bytes) {
    return tasks.start_with_result<SaveOutcome>(
        "editor: save as", TaskGroup{}, repaint,
        [target = std::move(target), bytes = std::move(bytes)](TaskContext&) { return run_editor_save_as(target, bytes); });
}

//-----------------------------------------------------------------------------
// [SECTION] Reloading and the write protection
//-----------------------------------------------------------------------------

ResultTask<ReloadOutcome> start_editor_reload(TaskService& tasks, const RepaintHandle& repaint, LocalPath path) {
    return tasks.start_with_result<ReloadOutcome>("editor: reload", TaskGroup{}, repaint, [path = std::move(path)](TaskContext&) {
        return ReloadOutcome(read_text_file_for_editing(path));
    });
}

ResultTask<UnlockOutcome> start_editor_unlock(TaskService& tasks, const RepaintHandle& repaint, LocalPath path) {
    return tasks.start_with_result<UnlockOutcome>("editor: write permission", TaskGroup{}, repaint, [path = std::move(path)](TaskContext&) {
        return UnlockOutcome(remove_write_protection(path).ok() && !is_write_protected(path));
    });
}

}  // namespace quennel
