#include "pane/tab.h"

#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "pane/load_location.h"

namespace quennel {

bool is_local(const Tab& tab) { return std::holds_alternative<LocalFolder>(tab.location); }
RemoteLocation* remote_of(Tab& tab) { return std::get_if<RemoteLocation>(&tab.location); }
const RemoteLocation* remote_of(const Tab& tab) { return std::get_if<RemoteLocation>(&tab.location); }
ArchiveIndex* archive_of(Tab& tab) { return std::get_if<ArchiveIndex>(&tab.location); }
const ArchiveIndex* archive_of(const Tab& tab) { return std::get_if<ArchiveIndex>(&tab.location); }

std::optional<LocalPath> local_folder_of(const Tab& tab) { return local_path_in(tab, tab.path); }

std::optional<LocalPath> local_path_in(const Tab& tab, std::string_view path) {
    if (!is_local(tab)) return std::nullopt;
    return LocalPath::from_text(path);
}

Tab& active_tab(Pane& pane) { return pane.tabs.at(pane.active); }
const Tab& active_tab(const Pane& pane) { return pane.tabs.at(pane.active); }

Tab new_tab(PathString path, bool show_hidden) {
    Tab tab;
    tab.path = std::move(path);
    load_location(tab, show_hidden);
    return tab;
}

Pane new_pane_with_tab(PathString path, bool show_hidden) {
    Pane pane;
    pane.tabs.push_back(new_tab(std::move(path), show_hidden));
    pane.active = 0;
    return pane;
}

Tab new_remote_tab(RemoteLocation remote, bool show_hidden) {
    Tab tab;
    tab.path = remote.root;
    tab.location = std::move(remote);
    load_location(tab, show_hidden);
    return tab;
}

void duplicate_active_tab(Pane& pane, bool show_hidden) {
    PathString path = active_tab(pane).path;
    pane.tabs.push_back(new_tab(std::move(path), show_hidden));
    pane.active = pane.tabs.size() - 1;
}

CloseTabResult close_tab(Pane& pane, std::size_t index) {
    CloseTabResult result;
    if (index >= pane.tabs.size()) return result;
    if (pane.tabs[index].pinned) {
        result.status_message = std::string(tr(
            "Onglet epingle : impossible de le fermer (cliquez sur son epingle pour le detacher).",
            "Tab pinned: cannot close it (click its pin to unpin it)."));
        return result;
    }
    if (pane.tabs.size() < 2) return result;
    pane.tabs.erase(pane.tabs.begin() + static_cast<std::ptrdiff_t>(index));
    // A tab closed in front of the active one shifts it down: the same tab stays active.
    if (index < pane.active) --pane.active;
    if (pane.active >= pane.tabs.size()) pane.active = pane.tabs.size() - 1;
    result.closed = true;
    return result;
}

std::string tab_title(const Tab& tab) {
    if (const RemoteLocation* remote = remote_of(tab)) {
        std::string title(protocol_label(remote->params.protocol));
        title += ' ';
        title += utf8_lossy(path_file_name(tab.path));
        return title;
    }
    if (const ArchiveIndex* archive = archive_of(tab)) {
        if (paths_equal(tab.path, archive->virtual_root)) return utf8_lossy(path_file_name(archive->archive_path.str()));
        return utf8_lossy(path_file_name(tab.path));
    }
    const std::string_view name = path_file_name(tab.path);
    if (name.empty()) return utf8_lossy(tab.path);
    return utf8_lossy(name);
}

void enter_archive(Tab& tab, ArchiveIndex archive, bool show_hidden) {
    tab.path = archive.virtual_root;
    tab.location = std::move(archive);
    tab.back_history.clear();
    tab.forward_history.clear();
    tab.cursor = 0;
    tab.filter_text.clear();
    tab.filter_active = false;
    tab.selection.clear();
    load_location(tab, show_hidden);
    tab.path_text = display_path_text(tab);
}

}  // namespace quennel
