// Index of this file:
// [SECTION] File entries
// [SECTION] The selection's set of paths
// [SECTION] Tab and pane records
// [SECTION] Opening and closing tabs
#include "pane/tab.h"

#include <atomic>
#include <cstring>
#include <random>

#include "core/bit_mix.h"
#include "core/path_text.h"
#include "core/unicode_text.h"
#include "pane/listing.h"
#include "pane/pane_texts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] File entries
//-----------------------------------------------------------------------------

std::string FileEntry::extension() const { return is_dir ? std::string() : extension_of_name(name); }

// The ".." row has no file name of its own. When raw_name is set it wins over name, so paths are
// built from it.
std::string_view FileEntry::file_name() const {
    if (is_parent) return {};
    if (raw_name) return *raw_name;
    return name;
}

// For ".." the folder already is the whole path, so nothing is appended. The separator is added
// only where it is missing: "/" and "etc" give "/etc", "/home" and "a" give "/home/a", and an
// empty folder gives the bare name.
void FileEntry::append_path(std::string& out) const {
    const std::string_view dir = folder ? std::string_view(*folder) : std::string_view();
    out.append(dir);
    if (is_parent) return;
    if (!dir.empty() && dir.back() != '/') out.push_back('/');
    out.append(file_name());
}

PathString FileEntry::path() const {
    PathString out;
    const std::size_t dir = folder ? folder->size() : 0;
    out.reserve(dir + 1 + file_name().size());
    append_path(out);
    return out;
}

// Gives the same answer as path() == p without building a string, so its separator rule must stay
// in step with append_path.
bool FileEntry::has_path(std::string_view p) const {
    const std::string_view dir = folder ? std::string_view(*folder) : std::string_view();
    if (is_parent) return p == dir;
    const std::string_view fname = file_name();
    const bool slash = !dir.empty() && dir.back() != '/';
    // For "/home" and "a" the size must be 5 + 1 + 1 = 7. Checking it first also keeps the index
    // and the substrings below in range.
    if (p.size() != dir.size() + (slash ? 1 : 0) + fname.size()) return false;
    if (p.substr(0, dir.size()) != dir) return false;
    if (slash && p[dir.size()] != '/') return false;
    return p.substr(p.size() - fname.size()) == fname;
}

FileEntry make_parent_entry(std::string_view parent) {
    FileEntry e;
    e.name = "..";
    // The folder field holds the parent itself rather than a containing folder, which is what
    // append_path and has_path expect when is_parent is set.
    e.folder = std::make_shared<const PathString>(normalize_path(parent));
    e.is_dir = true;
    e.is_parent = true;
    return e;
}

std::string extension_of_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot does not start an extension: ".bashrc" has none, "a.tar.GZ" gives "gz", and
    // "name." gives an empty one.
    if (dot == std::string_view::npos || dot == 0) return {};
    return unicode_lower(name.substr(dot + 1));
}

//-----------------------------------------------------------------------------
// [SECTION] The selection's set of paths
//-----------------------------------------------------------------------------

namespace {

// random_device yields 32-bit values here, so two draws are combined to fill 64 bits.
std::uint64_t fresh_seed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace

// The length goes into the starting value, so strings that differ only in trailing zero bytes do
// not look alike once the tail is padded with zeros.
std::size_t PathSelection::Hash::operator()(std::string_view s) const {
    // Eight bytes at a time, each step keyed by the seed.
    std::uint64_t h = seed ^ (s.size() * 0x9e3779b97f4a7c15ULL);
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        // Copied rather than read through a pointer cast, since the string's bytes need not be
        // aligned for a 64-bit read.
        std::memcpy(&w, s.data() + i, 8);
        h = mix_bits(h ^ w ^ seed);
    }
    // Takes the 0 to 7 bytes left over: a string of 11 bytes has one full step and a tail of 3,
    // and one of 16 leaves the tail at 0.
    std::uint64_t tail = 0;
    std::memcpy(&tail, s.data() + i, s.size() - i);
    return static_cast<std::size_t>(mix_bits(h ^ tail ^ (seed >> 7)));
}

PathSelection::PathSelection() : paths_(0, Hash{fresh_seed()}, Equal{}) {}

// Keys are stored normalized, so different spellings of a path become one entry. The check avoids
// normalizing again when there is no need. A path already present keeps its mark, and the result
// is false.
bool PathSelection::insert(std::string_view path) {
    if (is_normalized_path(path)) return paths_.try_emplace(PathString(path), 0).second;
    return paths_.try_emplace(normalize_path(path), 0).second;
}

// Stamps the entry with the current epoch so that drop_unmarked keeps it. The path is looked up as
// given, so the caller has to normalize it.
bool PathSelection::mark(std::string_view normalized) {
    auto it = paths_.find(normalized);
    if (it == paths_.end()) return false;
    it->second = epoch_;
    return true;
}

void PathSelection::drop_unmarked() {
    // Removes entries whose stamp is not the current epoch, so everything that should stay has to
    // be marked under this epoch first.
    std::erase_if(paths_, [&](const auto& kv) { return kv.second != epoch_; });
}

bool PathSelection::erase(std::string_view path) {
    auto it = is_normalized_path(path) ? paths_.find(path) : paths_.find(normalize_path(path));
    if (it == paths_.end()) return false;
    paths_.erase(it);
    return true;
}

bool PathSelection::contains(std::string_view path) const {
    if (is_normalized_path(path)) return paths_.find(path) != paths_.end();
    return paths_.find(normalize_path(path)) != paths_.end();
}

// Skips the normalization check; a path in another spelling can miss its entry.
bool PathSelection::contains_normalized(std::string_view path) const { return paths_.find(path) != paths_.end(); }

//-----------------------------------------------------------------------------
// [SECTION] Tab and pane records
//-----------------------------------------------------------------------------

std::uint64_t new_tab_id() {
    // The increment is atomic, so threads creating tabs at once get different ids. The first id is
    // 1.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

bool is_local(const Tab& tab) { return std::holds_alternative<LocalFolder>(tab.location); }
RemoteLocation* remote_of(Tab& tab) { return std::get_if<RemoteLocation>(&tab.location); }
const RemoteLocation* remote_of(const Tab& tab) { return std::get_if<RemoteLocation>(&tab.location); }
ArchiveIndex* archive_of(Tab& tab) { return std::get_if<ArchiveIndex>(&tab.location); }
const ArchiveIndex* archive_of(const Tab& tab) { return std::get_if<ArchiveIndex>(&tab.location); }

std::optional<LocalPath> local_folder_of(const Tab& tab) { return local_path_in(tab, tab.path); }

std::optional<LocalPath> local_path_in(const Tab& tab, std::string_view path) {
    // A path inside a remote location or an archive can look like a local one, so the tab's kind
    // decides before the text is read.
    if (!is_local(tab)) return std::nullopt;
    return LocalPath::from_text(path);
}

// at() throws std::out_of_range for a pane without tabs or an active index past the end, so
// close_tab keeps that index in range.
Tab& active_tab(Pane& pane) { return pane.tabs.at(pane.active); }
const Tab& active_tab(const Pane& pane) { return pane.tabs.at(pane.active); }

//-----------------------------------------------------------------------------
// [SECTION] Opening and closing tabs
//-----------------------------------------------------------------------------

Tab new_tab(PathString path, bool show_hidden) {
    Tab tab;
    tab.path = clean_path(path);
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
    // The root is copied before the next line moves the location away.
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
    // Tested before the tab count, so a pinned tab gives its message even when it is the only one,
    // while an unpinned last tab stays open without a message.
    if (pane.tabs[index].pinned) {
        result.status_message = pane_texts::pinned_tab_not_closed.str();
        return result;
    }
    if (pane.tabs.size() < 2) return result;
    pane.tabs.erase(pane.tabs.begin() + static_cast<std::ptrdiff_t>(index));
    // The active index keeps its number (closing a tab in front of the active one makes the next
    // tab active), unless it is now past the last tab.
    if (pane.active >= pane.tabs.size()) pane.active = pane.tabs.size() - 1;
    result.closed = true;
    return result;
}

std::string tab_title(const Tab& tab) {
    if (const RemoteLocation* remote = remote_of(tab)) {
        std::string title(protocol_label(remote->params.protocol));
        title += ' ';
        title += single_line_text(path_file_name(tab.path));
        return title;
    }
    if (const ArchiveIndex* archive = archive_of(tab)) {
        // At the root of the archive the title is the archive file's own name; deeper down it is
        // the current folder's name.
        if (paths_equal(tab.path, archive->virtual_root)) return single_line_text(path_file_name(archive->archive_path.str()));
        return single_line_text(path_file_name(tab.path));
    }
    const std::string_view name = path_file_name(tab.path);
    // A path such as "/" has no last component, so the whole path serves as the title.
    if (name.empty()) return single_line_text(tab.path);
    return single_line_text(name);
}

// Resets what belonged to the previous location, including both histories, so Back does not lead
// out of the archive. The path is taken before the archive is moved into the tab, and the listing
// is loaded once location, path and filter are all in place.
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
