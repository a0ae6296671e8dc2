// Index of this file:
// [SECTION] Moving between folders
// [SECTION] The path bar
#include "pane/navigation.h"

#include <sys/stat.h>

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "pane/listing.h"
#include "pane/pane_texts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Moving between folders
//-----------------------------------------------------------------------------

namespace {

// Compares whole components: "/a/../b" matches, "/a..b" does not.
bool has_parent_component(std::string_view path) {
    bool found = false;
    for_each_path_component(path, [&](std::string_view part) { found = found || part == ".."; });
    return found;
}

// The tab now shows another folder: load it and show its path in the path bar.
void enter(Tab& tab, bool show_hidden) {
    load_location(tab, show_hidden);
    tab.path_text = display_path_text(tab);
    tab.scroll_to_cursor = true;
}

}  // namespace

void navigate_to(Tab& tab, std::string_view typed_target, bool show_hidden) {
    // Going up through ".." is refused inside a connection or an archive, cleaned or not.
    const PathString* root = location_root(tab.location);
    // Tests the text as typed, so a target with ".." is refused even if it would end inside the
    // root. Without a root, neither this check nor the one below applies.
    if (root && has_parent_component(typed_target)) return;
    const PathString target = clean_path(typed_target);
    // Returns before the history is touched, so reloading a folder adds no Back step and keeps the
    // filter.
    if (paths_equal(target, tab.path)) {
        load_location(tab, show_hidden);
        return;
    }
    if (root && !path_starts_with(target, *root)) return;
    // Opening B from A puts A on the Back list and drops the Forward steps, which no longer follow
    // from B.
    tab.back_history.push_back(tab.path);
    tab.forward_history.clear();
    tab.path = target;
    tab.filter_text.clear();
    tab.filter_active = false;
    tab.cursor = 0;
    tab.selection.clear();
    enter(tab, show_hidden);
}

// With Back holding A, B and the tab on C, this shows B, leaves A in Back and adds C to Forward.
// The stored path is used as it is, without navigate_to, which would clear Forward.
void go_back(Tab& tab, bool show_hidden) {
    if (tab.back_history.empty()) return;
    PathString target = std::move(tab.back_history.back());
    tab.back_history.pop_back();
    tab.forward_history.push_back(std::move(tab.path));
    tab.path = std::move(target);
    tab.cursor = 0;
    tab.selection.clear();
    enter(tab, show_hidden);
}

void go_forward(Tab& tab, bool show_hidden) {
    if (tab.forward_history.empty()) return;
    PathString target = std::move(tab.forward_history.back());
    tab.forward_history.pop_back();
    // The current path goes to Back before it is overwritten, so go_back can return to it.
    tab.back_history.push_back(std::move(tab.path));
    tab.path = std::move(target);
    tab.cursor = 0;
    tab.selection.clear();
    enter(tab, show_hidden);
}

void go_parent(Tab& tab, bool show_hidden) {
    if (const ArchiveIndex* archive = archive_of(tab); archive && paths_equal(tab.path, archive->virtual_root)) {
        // Worked out before the location is replaced, since the archive index is reached through
        // the tab's location.
        std::optional<LocalPath> holder = archive->archive_path.parent();
        tab.location = LocalFolder{};
        // Steps recorded inside the archive are virtual paths, which a local tab cannot list.
        tab.back_history.clear();
        tab.forward_history.clear();
        if (holder) tab.path = holder->str();
        tab.filter_text.clear();
        tab.filter_active = false;
        tab.cursor = 0;
        tab.selection.clear();
        enter(tab, show_hidden);
        return;
    }
    // In a tab with a root, navigate_to refuses a parent outside that root, so going up stops
    // there.
    if (auto parent = path_parent(tab.path)) navigate_to(tab, *parent, show_hidden);
}

//-----------------------------------------------------------------------------
// [SECTION] The path bar
//-----------------------------------------------------------------------------

namespace {

bool is_local_folder(std::string_view text) {
    const std::optional<LocalPath> path = LocalPath::from_text(text);
    if (!path) return false;
    // stat follows links, so a link to a folder passes. When stat fails for whatever reason, the
    // path counts as no folder.
    struct stat st {};
    return ::stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string path_bar_count_text(std::size_t items) { return fill(tr(pane_texts::item_count), {std::to_string(items)}); }

std::optional<PathBarMessage> submit_path_text(Tab& tab, bool show_hidden) {
    // An unedited field stands for the folder itself, whose bytes its text may not show.
    const bool unedited = is_local(tab) && tab.path_text == display_path_text(tab);
    // Held as a separate string because navigate_to replaces tab.path while it still works from
    // the target it was given.
    const std::string typed = unedited ? tab.path : clean_path(trim_ascii(tab.path_text));
    if (is_local_folder(typed)) {
        navigate_to(tab, typed, show_hidden);
        return std::nullopt;
    }
    // Puts the field back to the current folder; the rejected text survives only in the message.
    tab.path_text = display_path_text(tab);
    return PathBarMessage{pane_texts::path_not_found_title.str(), fill(tr(pane_texts::not_an_accessible_folder), {single_line_text(typed)})};
}

}  // namespace quennel
