// Index of this file:
// [SECTION] Browsing
// [SECTION] Extracting
// [SECTION] The logic pass's step
#include "app/archive_requests.h"

#include "app/app.h"
#include "app/app_texts.h"
#include "archive/archive_names.h"
#include "archive/archive_reader.h"
#include "archive/archive_texts.h"
#include "archive/extract_items.h"
#include "archive/zip_writer.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/location_path.h"
#include "ops/archive_operations.h"
#include "ops/ops_texts.h"
#include "ops/other_pane_request.h"
#include "pane/selection.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Browsing
//-----------------------------------------------------------------------------

bool open_archive_for_browsing(App& app, Side side, std::string_view path) {
    Pane& pane = pane_of(app, side);
    const Tab& tab = active_tab(pane);
    // False means that no opening was begun, so the caller can treat the path another way; only
    // local tabs and known archive formats get further.
    if (!is_local(tab)) return false;
    if (archive_format_of(path) == ArchiveFormat::Other) return false;
    std::optional<LocalPath> archive = LocalPath::from_text(path);
    if (!archive) return false;
    // Numbers the virtual root: 7 gives ARCHIVE/7 and the next opening ARCHIVE/8, so two openings
    // of one archive get different roots.
    const std::uint64_t number = app.next_archive_id++;
    // Both panes share one opening. A new request cancels the earlier task, and replacing the
    // record below drops its receiver, so a late result cannot enter a tab.
    if (app.archives.opening) app.tasks.cancel(app.archives.opening->task);
    // The lambda captures its own copy of the path, because the original is moved into the opening
    // record while the task may be running.
    ResultTask<Result<std::vector<ArchiveEntry>>> task = app.tasks.start_with_result<Result<std::vector<ArchiveEntry>>>(
        "archive index", TaskGroup{}, app.repaint, [archive = *archive](TaskContext& context) { return read_archive_index(archive, context); });
    // Side, tab index and folder are kept so that take_archive_results can tell whether the tab is
    // still where it was.
    app.archives.opening = ArchiveOpening{side,
                                          pane.active,
                                          tab.path,
                                          std::move(*archive),
                                          "ARCHIVE/" + std::to_string(number),
                                          task.id,
                                          std::move(task.receiver),
                                          MonotonicClock::now()};
    set_status_message(app, tr(archive_texts::opening_archive));
    return true;
}

// Gives the start time only while the tab that asked is the one shown on that side and still in
// the same folder. Asked from tab 1 and now showing tab 0, it gives nothing, though the opening
// goes on.
std::optional<MonotonicClock::time_point> archive_opening_since(const App& app, Side side) {
    if (!app.archives.opening || app.archives.opening->side != side) return std::nullopt;
    const ArchiveOpening& opening = *app.archives.opening;
    const Pane& pane = side == Side::Left ? app.left_pane : app.right_pane;
    if (opening.tab_index != pane.active || opening.tab_index >= pane.tabs.size()) return std::nullopt;
    const Tab& tab = pane.tabs[opening.tab_index];
    if (!is_local(tab) || !paths_equal(tab.path, opening.folder)) return std::nullopt;
    return opening.started;
}

//-----------------------------------------------------------------------------
// [SECTION] Extracting
//-----------------------------------------------------------------------------

void queue_archive_extraction(App& app, LocalPath archive, LocalPath destination) {
    queue_extract_archive(app.operations, app.tasks, std::move(archive), std::move(destination));
}

void extract_archive_here(App& app, std::string_view path) {
    std::optional<LocalPath> archive = LocalPath::from_text(path);
    if (!archive || !archive->parent()) return;
    queue_extract_here(app.operations, app.tasks, std::move(*archive));
}

void extract_archive_to(App& app, Side side, std::string_view path) {
    std::optional<LocalPath> archive = LocalPath::from_text(path);
    if (!archive) return;
    FileDialogRequest request;
    request.kind = FileDialogKind::PickFolder;
    request.title = tr(archive_texts::extract_to_title);
    request.start_folder = local_folder_of(active_tab(pane_of(app, side)));
    // The answer is collected later by take_archive_results, so the archive is stored with the
    // receiver of its answer; several such requests can wait at once.
    app.archives.extract_to.push_back({std::move(*archive), app.archives.dialogs.ask(app.tasks, request, app.repaint)});
}

void queue_copy_out_of_archive(App& app, const Tab& source, LocalPath destination) {
    const ArchiveIndex* index = archive_of(source);
    if (index == nullptr) return;
    std::vector<SelectedArchiveItem> selected;
    // Without a selection the entry under the cursor counts. The virtual root is passed along so
    // that tab paths can be turned into paths inside the archive.
    for (ArchiveSelectionEntry& entry : selected_archive_entries(source.entries, selected_or_cursor_paths(source), index->virtual_root)) {
        selected.push_back({entry.inner_path.str(), std::move(entry.name), entry.is_dir});
    }
    if (selected.empty()) return;
    std::vector<ExtractItem> items = copy_out_items(*index, selected);
    queue_extract_selection(app.operations, app.tasks, index->archive_path, std::move(destination), std::move(items));
}

void start_create_zip(App& app) {
    const Tab& tab = active_tab(active_pane(app));
    std::optional<LocalPath> folder = local_folder_of(tab);
    if (!folder) return;
    std::vector<LocalPath> sources;
    for (const PathString& path : selected_or_cursor_paths(tab)) {
        // Paths without a local form are skipped, and only when none is left does the message
        // below appear.
        if (std::optional<LocalPath> source = local_path_in(tab, path)) sources.push_back(std::move(*source));
    }
    if (sources.empty()) {
        open_message_box(app, tr(archive_texts::create_zip_title), tr(app_texts::select_items_to_compress));
        return;
    }
    FileDialogRequest request;
    request.kind = FileDialogKind::SaveFile;
    request.title = tr(archive_texts::create_zip_title);
    request.start_folder = std::move(folder);
    request.proposed_name = proposed_zip_name(sources);
    // The sources are fixed now; changing the selection while the dialog is open has no effect on
    // the zip.
    app.archives.create_zip.push_back({std::move(sources), app.archives.dialogs.ask(app.tasks, request, app.repaint)});
}

void queue_create_zip(App& app, std::vector<LocalPath> sources, LocalPath destination) {
    queue_compress_zip(app.operations, app.tasks, std::move(sources), std::move(destination));
}

//-----------------------------------------------------------------------------
// [SECTION] The logic pass's step
//-----------------------------------------------------------------------------

void take_archive_results(App& app) {
    // The pointer is null when nothing is opening. It refers into the optional, so after the reset
    // below only the moved-out copy may be used.
    if (ArchiveOpening* opening = app.archives.opening ? &*app.archives.opening : nullptr) {
        std::optional<Result<std::vector<ArchiveEntry>>> result = opening->receiver.try_recv();
        // A receiver that disconnected without a result means the task ended without one; the
        // record still has to go, or the status message would stay.
        if (result || opening->receiver.disconnected()) {
            ArchiveOpening done = std::move(*opening);
            app.archives.opening.reset();
            end_status_message(app, tr(archive_texts::opening_archive));
            Pane& pane = pane_of(app, done.side);
            // The index is checked before the tab is read, as tabs may have been closed meanwhile.
            // The tab need not be the active one, so an archive can open in a tab behind another.
            const bool still_there = done.tab_index < pane.tabs.size() && is_local(pane.tabs[done.tab_index]) &&
                                     paths_equal(pane.tabs[done.tab_index].path, done.folder);
            // If the tab has closed or moved on, the result is dropped, errors included.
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
    for (auto it = app.archives.extract_to.begin(); it != app.archives.extract_to.end();) {
        std::optional<FileDialogAnswer> answer = it->answer.try_recv();
        if (!answer && !it->answer.disconnected()) {
            ++it;
            continue;
        }
        // Moved out before erase destroys the element; erase also gives the next position, so the
        // loop does not advance on this path.
        LocalPath archive = std::move(it->archive);
        it = app.archives.extract_to.erase(it);
        if (!answer) continue;
        // An error shows a message, a chosen folder queues the extraction, and an answer without a
        // folder ends the request quietly.
        if (!answer->ok()) {
            open_message_box(app, tr(archive_texts::dialog_failed_title), answer->error());
        } else if (answer->value()) {
            queue_archive_extraction(app, std::move(archive), std::move(*answer->value()));
        }
    }
    // Same steps as for the extraction dialogs above, with the list of sources carried along in
    // place of one archive.
    for (auto it = app.archives.create_zip.begin(); it != app.archives.create_zip.end();) {
        std::optional<FileDialogAnswer> answer = it->answer.try_recv();
        if (!answer && !it->answer.disconnected()) {
            ++it;
            continue;
        }
        std::vector<LocalPath> sources = std::move(it->sources);
        it = app.archives.create_zip.erase(it);
        if (!answer) continue;
        if (!answer->ok()) {
            open_message_box(app, tr(archive_texts::dialog_failed_title), answer->error());
        } else if (answer->value()) {
            queue_create_zip(app, std::move(sources), std::move(*answer->value()));
        }
    }
}

}  // namespace quennel
