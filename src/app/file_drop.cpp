/*
 * Works in two steps: a hit test turns the drop point into a side and a folder, then the dropped
 * paths are queued as a copy into that folder. The hit test uses the rectangles of the last frame,
 * so it checks each row against the tab's present entries.
 */
#include "app/file_drop.h"

#include "app/app.h"
#include "app/copy_move_request.h"
#include "app/status_message.h"
#include "core/path_text.h"
#include "ops/copy_move_request.h"
#include "ops/other_pane_request.h"

namespace quennel {

namespace {

bool holds(const RowRect& rect, float x, float y) { return x >= rect.min_x && x <= rect.max_x && y >= rect.min_y && y <= rect.max_y; }

constexpr TextPair drop_unavailable{"Deposer des fichiers dans un emplacement distant n'est pas disponible dans cette version.",
                                    "Dropping files into a remote location is not available in this build."};

}  // namespace

std::optional<FileDropPlace> file_drop_place(const App& app, const PaneHitAreas& left, const PaneHitAreas& right, float x, float y) {
    // The edges count as inside, so a point on an edge shared by both panes goes to the left one.
    for (const Side side : {Side::Left, Side::Right}) {
        const PaneHitAreas& areas = side == Side::Left ? left : right;
        if (!holds(areas.pane, x, y)) continue;
        const Tab& tab = active_tab(pane_of(app, side));
        for (const auto& [position, rect] : areas.rows) {
            // The rows were drawn earlier: a position past the end of a listing that has since
            // shrunk is skipped.
            if (position >= tab.entries.size() || !holds(rect, x, y)) continue;
            const FileEntry& entry = tab.entries[position];
            if (entry.is_dir || entry.is_parent) return FileDropPlace{side, entry.path()};
            // A file cannot receive the drop, so the tab's own folder takes it.
            break;
        }
        return FileDropPlace{side, tab.path};
    }
    return std::nullopt;
}

void drop_files_onto_panes(App& app, std::vector<PathString> paths, std::optional<FileDropPlace> place) {
    std::erase_if(paths, [](const PathString& path) { return !is_absolute_path(path); });
    if (paths.empty()) return;
    if (!place) return;
    // Set before the location is checked, so a refused drop activates the pane too.
    app.active_side = place->side;
    const Tab& tab = active_tab(pane_of(app, place->side));
    switch (location_kind(tab)) {
        case LocationKind::Archive: open_message_box(app, action_not_allowed_title.get(), ops_texts::into_archive_refusal.get()); return;
        case LocationKind::Remote: open_message_box(app, action_not_allowed_title.get(), drop_unavailable.get()); return;
        case LocationKind::Local: break;
    }
    enqueue_copy_move(app, false, std::move(paths), std::move(place->folder));
}

}  // namespace quennel
