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
#include "fs/archive_file_system.h"
#include "fs/location.h"
#include "remote/remote_location.h"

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

// The stream's bytes into the file (created or truncated, never through a link); an error names
// which side failed by its title.
struct CopyFailure {
    const TextPair* title;
    std::string text;
};
std::optional<CopyFailure> copy_stream_to_file(InputStream& stream, const LocalPath& target, const TaskContext& task) {
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return CopyFailure{&editor_texts::cannot_write_temporary, os_error_text(errno)};
    std::vector<char> buffer(1 << 20);
    for (;;) {
        if (task.canceled()) return CopyFailure{nullptr, {}};
        Result<std::size_t> n = stream.read(buffer);
        if (!n) return CopyFailure{&editor_texts::cannot_extract, n.error()};
        if (*n == 0) break;
        if (const int code = write_all(fd.get(), std::string_view(buffer.data(), *n)); code != 0) {
            return CopyFailure{&editor_texts::cannot_write_temporary, os_error_text(code)};
        }
    }
    if (fd.close() != 0) return CopyFailure{&editor_texts::cannot_write_temporary, os_error_text(errno)};
    return std::nullopt;
}

// The last step of every opening: the file read, a write-protected file made read-only.
OpenOutcome read_for_editing(LocalPath path, const OpenPlan& plan, EditOrigin origin, std::optional<std::string> reason) {
    EditorLoadResult result = read_text_file_for_editing(path);
    if (const auto* error = std::get_if<EditorLoadResult::IoError>(&result.value)) return failure(editor_texts::cannot_edit, error->message);
    if (!reason && std::holds_alternative<EditorLoadResult::Loaded>(result.value) && is_write_protected(path)) {
        reason = editor_texts::read_only_permission.str();
    }
    OpenOutcome out;
    out.loaded = LoadedDocument{std::move(result), std::move(origin), std::move(path), plan.file_name, plan.location, std::move(reason),
                                plan.goto_line};
    return out;
}

}  // namespace

std::optional<OpenPlan> plan_editor_open(const Tab& tab, Side side, std::string_view path) {
    if (const RemoteLocation* remote = remote_of(tab)) {
        const std::optional<RemotePath> remote_path = remote_path_in(*remote, path);
        if (!remote_path) return std::nullopt;
        return OpenPlan{OpenPlan::Remote{EditOrigin::Remote{remote->params, remote_path->str(), side}}, name_text(path),
                        remote_display_url(*remote, path), std::nullopt};
    }
    if (const ArchiveIndex* archive = archive_of(tab)) {
        std::optional<ArchivePath> inner = archive_path_in(*archive, path);
        if (!inner || inner->is_top()) return std::nullopt;
        std::string location = utf8_lossy(archive->archive_path.str()) + std::string(tr(editor_texts::archive_location_suffix));
        return OpenPlan{OpenPlan::Archive{std::make_shared<const ArchiveIndex>(*archive), std::move(*inner)}, name_text(path),
                        std::move(location), std::nullopt};
    }
    std::optional<LocalPath> local = local_path_in(tab, path);
    if (!local) return std::nullopt;
    const std::optional<std::string> parent = path_parent(local->str());
    std::string location = parent ? utf8_lossy(*parent) : std::string();
    return OpenPlan{OpenPlan::Local{std::move(*local)}, name_text(path), std::move(location), std::nullopt};
}

OpenOutcome run_editor_open(const EditorServices& services, const OpenPlan& plan, const TransferCancel& cancel, const TaskContext& task) {
    if (const auto* local = std::get_if<OpenPlan::Local>(&plan.source)) {
        return read_for_editing(local->path, plan, EditOrigin{EditOrigin::Local{}}, std::nullopt);
    }

    if (const auto* remote = std::get_if<OpenPlan::Remote>(&plan.source)) {
        Result<LocalPath> copy = working_copy(services, plan.file_name);
        if (!copy) return failure(editor_texts::cannot_write_temporary, copy.error());
        Result<std::unique_ptr<RemoteFileSystem>> connection = services.connect(remote->origin.connection);
        if (!connection) return failure(editor_texts::cannot_connect, connection.error());
        if (task.canceled() || is_transfer_canceled(cancel)) return {};
        TransferResult downloaded = (*connection)->download(remote->origin.remote_path, *copy, new_transfer_progress(), cancel);
        connection->reset();
        if (downloaded.outcome == TransferOutcome::Canceled) return {};
        if (downloaded.outcome == TransferOutcome::Failed) return failure(editor_texts::cannot_download, downloaded.error);
        return read_for_editing(std::move(*copy), plan, EditOrigin{remote->origin}, std::nullopt);
    }

    const auto& archive = std::get<OpenPlan::Archive>(plan.source);
    std::unique_ptr<FileSystem> reader =
        services.archive_reader ? services.archive_reader(archive.index) : std::make_unique<ArchiveFileSystem>(*archive.index);
    Result<std::unique_ptr<InputStream>> stream = reader->open_read(LocationPath(archive.inner));
    if (!stream) return failure(editor_texts::cannot_extract, stream.error());
    Result<LocalPath> copy = working_copy(services, plan.file_name);
    if (!copy) return failure(editor_texts::cannot_write_temporary, copy.error());
    if (std::optional<CopyFailure> failed = copy_stream_to_file(**stream, *copy, task)) {
        if (failed->title == nullptr) return {};
        return failure(*failed->title, std::move(failed->text));
    }
    return read_for_editing(std::move(*copy), plan, EditOrigin{EditOrigin::Archive{}}, editor_texts::read_only_archive.str());
}

PendingOpen start_editor_open(TaskService& tasks, const RepaintHandle& repaint, const EditorServices& services, OpenPlan plan) {
    PendingOpen pending;
    pending.file_name = plan.file_name;
    pending.location = plan.location;
    StandaloneCancel transfer = standalone_transfer_cancel();
    TransferCancel cancel = transfer.cancel;
    pending.transfer = std::move(transfer);
    pending.task = tasks.start_with_result<OpenOutcome>(
        "editor: open", TaskGroup{}, repaint,
        [services, plan = std::move(plan), cancel = std::move(cancel)](TaskContext& task) { return run_editor_open(services, plan, cancel, task); });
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

// Sends the working copy back; the error text when that fails. A shutdown of the program cancels
// the upload.
std::optional<std::string> send_back(const EditorServices& services, const LocalPath& path, const EditOrigin::Remote& remote,
                                     const TaskContext& task) {
    Result<std::unique_ptr<RemoteFileSystem>> connection = services.connect(remote.connection);
    if (!connection) return connection.error();
    StandaloneCancel cancel = standalone_transfer_cancel();
    const std::stop_callback stop(task.cancel_token(), [&] { cancel.sender.send(quennelops::OpCommand(quennelops::OpCommand::Cancel{})); });
    const TransferResult uploaded = (*connection)->upload(path, remote.remote_path, new_transfer_progress(), cancel.cancel);
    if (uploaded.outcome == TransferOutcome::Completed) return std::nullopt;
    if (uploaded.outcome == TransferOutcome::Canceled) return std::string(transfer_canceled_text);
    return uploaded.error;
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
    if (Status written = write_file_atomically(job.path, job.bytes); !written) return save_failure(written.error());
    SaveOutcome out;
    out.bytes_written = job.bytes.size();
    if (Result<FileStamp> after = read_file_stamp(job.path)) out.saved = *after;
    if (job.send_back) {
        out.sent_back = true;
        out.send_back_error = send_back(services, job.path, *job.send_back, task);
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
    return tasks.start_with_result<SaveOutcome>(
        "editor: save", TaskGroup{}, repaint,
        [services, job = std::move(job)](TaskContext& task) { return run_editor_save(services, job, task); });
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
