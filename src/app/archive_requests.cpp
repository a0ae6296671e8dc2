// Index of this file:
// [SECTION] Browsing and opening entries
// [SECTION] The logic pass's step
#include "app/archive_requests.h"

#include <sys/stat.h>

#include <cerrno>

#include "app/app.h"
#include "app/app_texts.h"
#include "archive/archive_names.h"
#include "archive/archive_reader.h"
#include "archive/archive_texts.h"
#include "core/path_text.h"
#include "core/text.h"
#include "fs/location_path.h"
#include "platform/folders.h"

namespace quennel {

OpenedEntryCopy::OpenedEntryCopy(const Error& failure) : title(archive_texts::cannot_extract.str()), error(failure.message) {}

//-----------------------------------------------------------------------------
// [SECTION] Browsing and opening entries
//-----------------------------------------------------------------------------

bool open_archive_for_browsing(App& app, Side side, std::string_view path) {
    Pane& pane = pane_of(app, side);
    const Tab& tab = active_tab(pane);
    if (!is_local(tab)) return false;
    if (archive_format_of(path) == ArchiveFormat::Other) return false;
    std::optional<LocalPath> archive = LocalPath::from_text(path);
    if (!archive) return false;
    const std::uint64_t number = app.next_archive_id++;
    if (app.archives.opening) app.tasks.cancel(app.archives.opening->task);
    ResultTask<Result<std::vector<ArchiveEntry>>> task = app.tasks.start_with_result<Result<std::vector<ArchiveEntry>>>(
        "archive index", TaskGroup{}, app.repaint, [archive = *archive](TaskContext& context) { return read_archive_index(archive, context); });
    app.archives.opening = ArchiveOpening{side, pane.active, tab.path, std::move(*archive), "ARCHIVE/" + std::to_string(number), task.id,
                                          std::move(task.receiver)};
    set_status_message(app, tr(archive_texts::opening_archive));
    return true;
}

namespace {

OpenedEntryCopy copy_entry_out(const LocalPath& archive, const std::string& inner, const std::string& file_name) {
    OpenedEntryCopy copy;
    Result<std::string> bytes = read_archive_entry(archive, inner);
    if (!bytes) {
        copy.title = archive_texts::cannot_extract.str();
        copy.error = bytes.error();
        return copy;
    }
    copy.title = archive_texts::cannot_write_temporary.str();
    Result<PathString> temp = private_temp_dir();
    if (!temp) {
        copy.error = temp.error();
        return copy;
    }
    const PathString folder = join_path(*temp, "quennel_open");
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        copy.error = os_error_text(errno);
        return copy;
    }
    std::optional<LocalPath> target = LocalPath::from_text(join_path(folder, file_name));
    if (!target) {
        copy.error = os_error_text(EINVAL);
        return copy;
    }
    if (Status written = write_file_replacing(target->str(), *bytes); !written) {
        copy.error = written.error();
        return copy;
    }
    copy.file = std::move(*target);
    return copy;
}

}  // namespace

void open_archive_entry_file(App& app, Side side, std::string_view path) {
    const Tab& tab = active_tab(pane_of(app, side));
    const ArchiveIndex* index = archive_of(tab);
    if (index == nullptr) return;
    const std::string inner = archive_relative_path(index->virtual_root, path);
    const std::string name(path_file_name(inner));
    if (inner.empty() || !is_plain_name(name)) return;
    ResultTask<OpenedEntryCopy> task = app.tasks.start_with_result<OpenedEntryCopy>(
        "archive entry copy", TaskGroup{}, app.repaint,
        [archive = index->archive_path, inner, name](TaskContext&) { return copy_entry_out(archive, inner, name); });
    app.archives.entry_copies.push_back(std::move(task.receiver));
    set_status_message(app, tr(archive_texts::opening_entry));
}

//-----------------------------------------------------------------------------
// [SECTION] The logic pass's step
//-----------------------------------------------------------------------------

void take_archive_results(App& app) {
    if (ArchiveOpening* opening = app.archives.opening ? &*app.archives.opening : nullptr) {
        std::optional<Result<std::vector<ArchiveEntry>>> result = opening->receiver.try_recv();
        if (result || opening->receiver.disconnected()) {
            ArchiveOpening done = std::move(*opening);
            app.archives.opening.reset();
            Pane& pane = pane_of(app, done.side);
            const bool still_there = done.tab_index < pane.tabs.size() && is_local(pane.tabs[done.tab_index]) &&
                                     paths_equal(pane.tabs[done.tab_index].path, done.folder);
            if (result && still_there) {
                if (!result->ok()) {
                    open_message_box(app, tr(archive_texts::cannot_open_archive), result->error());
                } else {
                    ArchiveIndex index{std::move(done.archive), std::move(done.virtual_root), std::move(result->value())};
                    enter_archive(pane.tabs[done.tab_index], std::move(index), app.config.show_hidden);
                    pane.tabs[done.tab_index].scroll_to_cursor = true;
                }
            }
        }
    }
    for (auto it = app.archives.entry_copies.begin(); it != app.archives.entry_copies.end();) {
        std::optional<OpenedEntryCopy> copy = it->try_recv();
        if (!copy && !it->disconnected()) {
            ++it;
            continue;
        }
        it = app.archives.entry_copies.erase(it);
        if (!copy) continue;
        if (!copy->file) {
            open_message_box(app, copy->title, copy->error);
        } else if (Status started = app.opener.open(app.tasks, *copy->file, app.repaint); !started) {
            open_message_box(app, tr(app_texts::cannot_open), started.error());
        }
    }
}

}  // namespace quennel
