/*
 * Turns a set of source paths and a destination folder into a plan, and starts no work itself.
 * Both planners pass their paths as text to plan_between, which looks up a route by the kinds of
 * the two locations, turns away unsupported pairs and only then converts the text to typed paths.
 * A source or folder that does not convert refuses the whole plan, whereas the two selection
 * functions just leave out the single entry.
 */
#include "ops/other_pane_request.h"

#include <algorithm>

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "fs/location_path.h"
#include "ops/operation_queue.h"
#include "pane/listing.h"
#include "pane/selection.h"

namespace quennel {

namespace {

// Compares with paths_equal, not as plain text. The scan is linear and runs once per listed entry,
// so 500 entries against 20 selected paths take up to 10,000 comparisons.
bool among(const std::vector<PathString>& paths, std::string_view path) {
    for (const PathString& p : paths) {
        if (paths_equal(p, path)) return true;
    }
    return false;
}

}  // namespace

std::vector<ArchiveSelectionEntry> selected_archive_entries(const std::vector<FileEntry>& listing, const std::vector<PathString>& selected,
                                                            std::string_view virtual_root) {
    std::vector<ArchiveSelectionEntry> result;
    for (const FileEntry& entry : listing) {
        // The parent row leads out of the folder, so it is left out even if its path is among the
        // selected ones.
        if (entry.is_parent) continue;
        const PathString path = entry.path();
        if (!among(selected, path)) continue;
        // The entry's path starts from the archive's virtual root; the part below that root is
        // what names it inside the archive.
        std::optional<ArchivePath> inner = ArchivePath::from_text(archive_relative_path(virtual_root, path));
        if (!inner) continue;
        result.push_back(ArchiveSelectionEntry{std::move(*inner), entry.name, entry.is_dir});
    }
    return result;
}

std::vector<RemoteSelectionEntry> selected_remote_entries(const std::vector<FileEntry>& listing, const std::vector<PathString>& selected,
                                                          const RemoteLocation& remote) {
    std::vector<RemoteSelectionEntry> result;
    for (const FileEntry& entry : listing) {
        if (entry.is_parent) continue;
        const PathString path = entry.path();
        if (!among(selected, path)) continue;
        std::optional<RemotePath> remote_path = remote_path_in(remote, path);
        if (!remote_path) continue;
        // The size comes from the listing, so it is as old as the listing and no request to the
        // server is made here.
        result.push_back(RemoteSelectionEntry{std::move(*remote_path), entry.name, entry.size, entry.is_dir});
    }
    return result;
}

namespace {

// What a copy or move of items of one kind into a folder of another kind does.
enum class Route : std::uint8_t { BothNonLocal, IntoArchive, LocalCopyMove, Upload, Download, Extract };

// By the kind of the sources (row) and of the destination (column), in LocationKind's order.
constexpr Route routes[3][3] = {
    /* Local   */ {Route::LocalCopyMove, Route::Upload, Route::IntoArchive},
    /* Remote  */ {Route::Download, Route::BothNonLocal, Route::BothNonLocal},
    /* Archive */ {Route::Extract, Route::BothNonLocal, Route::BothNonLocal},
};

// The plan for the sources of a location of kind `from` (the source tab's, or paths of the local
// file system without one) into a folder of the destination tab. Only a copy or move between local
// folders can be a move.
OtherPanePlan plan_between(LocationKind from, const Tab* source, const std::vector<PathString>& sources, const Tab& destination,
                           const PathString& folder, bool is_move) {
    // The enum values serve directly as indices, so LocationKind must keep the order Local,
    // Remote, Archive. For example, a remote source (row 1) and a local destination (column 0)
    // give Download.
    const Route route = routes[static_cast<std::size_t>(from)][static_cast<std::size_t>(location_kind(destination.location))];
    if (route == Route::BothNonLocal) return {OtherPanePlan::Refused{ops_texts::both_non_local_refusal.str()}};
    if (route == Route::IntoArchive) return {OtherPanePlan::Refused{ops_texts::into_archive_refusal.str()}};
    // Tested after the two refusals above, so a move from a remote tab into an archive gets the
    // text about two non-local places, not this one.
    if (is_move && route != Route::LocalCopyMove) return {OtherPanePlan::Refused{ops_texts::move_across_refusal.str()}};

    const OtherPanePlan not_local{OtherPanePlan::Refused{not_a_local_folder_text()}};
    if (route == Route::LocalCopyMove || route == Route::Upload) {
        // All or nothing: one source that makes no local path refuses the request, so no partial
        // copy is queued.
        std::optional<std::vector<LocalPath>> local_sources = local_paths_of(sources);
        if (!local_sources) return not_local;
        if (route == Route::LocalCopyMove) {
            std::optional<LocalPath> target = local_path_in(destination, folder);
            if (!target) return not_local;
            return {OtherPanePlan::LocalCopyMove{is_move, std::move(*local_sources), std::move(*target)}};
        }
        // The Upload route exists only in the Remote column, so the destination holds a
        // RemoteLocation and std::get cannot throw.
        const RemoteLocation& remote = std::get<RemoteLocation>(destination.location);
        std::optional<RemotePath> remote_folder = remote_path_in(remote, folder);
        if (!remote_folder) return {OtherPanePlan::Refused{not_in_this_location_text()}};
        return {OtherPanePlan::Upload{fill(tr(ops_texts::upload_label), {remote_location_label(remote.params)}), remote.params,
                                      std::move(*local_sources), std::move(*remote_folder)}};
    }
    // Only Download and Extract get this far, and both write into a local folder.
    std::optional<LocalPath> target = local_path_in(destination, folder);
    if (!target) return not_local;
    if (route == Route::Download) {
        // `source` is null only for local paths given without a tab, and the Local row has neither
        // Download nor Extract, so it can be dereferenced here and below.
        const RemoteLocation& remote = std::get<RemoteLocation>(source->location);
        return {OtherPanePlan::Download{fill(tr(ops_texts::download_label), {remote_location_label(remote.params)}), remote.params,
                                        selected_remote_entries(source->entries, sources, remote), std::move(*target)}};
    }
    const ArchiveIndex& archive = std::get<ArchiveIndex>(source->location);
    // The keys cover both the archive that is read and the folder that is written. The plan itself
    // carries no entries; selected_archive_entries gives those.
    std::vector<std::string> keys = operation_disks(archive.archive_path.str(), folder);
    sort_dedup_paths(keys);
    return {OtherPanePlan::Extract{fill(tr(ops_texts::extract_label), {utf8_lossy(folder)}), std::move(keys), archive.archive_path,
                                   std::move(*target)}};
}

}  // namespace

OtherPanePlan plan_copy_move_to_other_pane(const Tab& source, const Tab& destination, bool is_move) {
    std::vector<PathString> sources = selected_or_cursor_paths(source);
    if (sources.empty()) return {OtherPanePlan::Nothing{}};
    // Tested before the route, so two tabs on the same remote folder get this refusal and not the
    // one about two non-local places.
    if (paths_equal(destination.path, source.path)) return {OtherPanePlan::Refused{ops_texts::same_folder_refusal.str()}};
    return plan_between(location_kind(source.location), &source, sources, destination, destination.path, is_move);
}

OtherPanePlan plan_copy_move_of_local_paths(const std::vector<PathString>& sources, const Tab& destination, const PathString& folder,
                                            bool is_move) {
    if (sources.empty()) return {OtherPanePlan::Nothing{}};
    // No source tab is needed: the routes of the Local row read only the paths and the
    // destination.
    return plan_between(LocationKind::Local, nullptr, sources, destination, folder, is_move);
}

}  // namespace quennel
