#include "pane/selection.h"

#include <numeric>

#include "core/natural_order.h"
#include "core/path_text.h"
#include "core/unicode_text.h"
#include "pane/shown_entries.h"

namespace quennel {

namespace {

// The entry's path in a reused buffer, for look-ups in the selection.
std::string_view path_in(std::string& buffer, const FileEntry& e) {
    buffer.clear();
    e.append_path(buffer);
    return buffer;
}

}  // namespace

void select_all(Tab& tab) {
    // Only what the quick filter shows: entries the user cannot see are never selected.
    std::string buffer;
    for (const std::size_t i : quick_filter_matches(tab)) {
        const FileEntry& e = tab.entries[i];
        if (!e.is_parent) tab.selection.insert(path_in(buffer, e));
    }
}

void clear_selection(Tab& tab) { tab.selection.clear(); }

bool is_selected(const Tab& tab, std::size_t index) {
    if (index >= tab.entries.size() || tab.selection.empty()) return false;
    const FileEntry& e = tab.entries[index];
    if (e.is_parent) return false;
    thread_local std::string buffer;
    return tab.selection.contains_normalized(path_in(buffer, e));
}

std::vector<PathString> selected_paths(const Tab& tab) {
    std::vector<PathString> out;
    if (tab.selection.empty()) return out;
    std::string buffer;
    for (const FileEntry& e : tab.entries) {
        if (e.is_parent) continue;
        if (tab.selection.contains_normalized(path_in(buffer, e))) out.push_back(buffer);
    }
    return out;
}

std::vector<PathString> selected_or_cursor_paths(const Tab& tab) {
    std::vector<PathString> out = selected_paths(tab);
    if (!out.empty()) return out;
    // The cursor's entry counts only while the quick filter shows it.
    if (tab.cursor < tab.entries.size() && !tab.entries[tab.cursor].is_parent && is_shown(tab, tab.cursor)) {
        out.push_back(tab.entries[tab.cursor].path());
    }
    return out;
}

std::vector<std::size_t> quick_filter_matches(const Tab& tab) {
    std::vector<std::size_t> out;
    if (tab.filter_text.empty()) {
        out.resize(tab.entries.size());
        std::iota(out.begin(), out.end(), std::size_t{0});
        return out;
    }
    const std::string needle = unicode_lower(tab.filter_text);
    for (std::size_t i = 0; i < tab.entries.size(); ++i) {
        const FileEntry& e = tab.entries[i];
        if (e.is_parent || contains_lowered(e.name, needle)) out.push_back(i);
    }
    return out;
}

std::string strip_whitespace_and_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = decode_utf8_at(text, pos);
        if (is_unicode_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
        out.append(text.substr(start, pos - start));
    }
    return out;
}

void move_cursor(Tab& tab, std::int64_t rows) {
    if (tab.entries.empty()) return;
    const auto last = static_cast<std::int64_t>(tab.entries.size() - 1);
    std::int64_t target = static_cast<std::int64_t>(std::min(tab.cursor, tab.entries.size() - 1)) + rows;
    if (target < 0) target = 0;
    if (target > last) target = last;
    tab.cursor = static_cast<std::size_t>(target);
    tab.scroll_to_cursor = true;
}

void set_cursor(Tab& tab, std::size_t row) {
    if (row >= tab.entries.size()) return;
    tab.cursor = row;
    tab.scroll_to_cursor = true;
}

void toggle_selection_at_cursor(Tab& tab) {
    if (tab.cursor < tab.entries.size() && !tab.entries[tab.cursor].is_parent) {
        const PathString p = tab.entries[tab.cursor].path();
        if (!tab.selection.erase(p)) tab.selection.insert(p);
    }
    if (!tab.entries.empty()) move_cursor(tab, 1);
}

bool select_entry_by_path(Tab& tab, std::string_view path) {
    const PathString key = normalize_path(path);
    for (std::size_t i = 0; i < tab.entries.size(); ++i) {
        if (!tab.entries[i].has_path(key)) continue;
        tab.selection.clear();
        if (!tab.entries[i].is_parent) tab.selection.insert(key);
        tab.cursor = i;
        tab.scroll_to_cursor = true;
        return true;
    }
    return false;
}

}  // namespace quennel
