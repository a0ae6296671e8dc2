// Paths as text with "/" separators, for local paths and for the virtual paths of remote and
// archive tabs alike. Paths compare component by component: repeated or trailing separators and
// "." components make no difference, letter case does. Nothing here touches the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quennel {

bool is_absolute_path(std::string_view path);

// The canonical text: one "/" between components, none at the end ("/" stays "/").
std::string normalize_path(std::string_view path);
bool is_normalized_path(std::string_view path);

bool paths_equal(std::string_view a, std::string_view b);

// Whole components: "/a/bc" does not start with "/a/b".
bool path_starts_with(std::string_view path, std::string_view prefix);

// The path without its last component (normalized); none for "/", for "" and for a single
// relative component.
std::optional<std::string> path_parent(std::string_view path);

// The last component when it is a plain name (not "..", not a root); empty otherwise.
std::string_view path_file_name(std::string_view path);

// The text before the last "/" as written, nothing normalized: "/" for an entry of the root,
// `none` when the path has no "/".
std::string_view path_text_parent(std::string_view path, std::string_view none = {});

// The text after the last "/" as written (all of it when there is none).
std::string_view path_text_name(std::string_view path);

// The text after the last "/" once trailing "/" are dropped, when it is a plain name; empty for
// ".", ".." and a root.
std::string_view path_text_plain_name(std::string_view path);

// folder + "/" + name, without doubling a separator.
std::string join_path(std::string_view folder, std::string_view name);

// Calls f(component) for each component, in order (empty and "." components left out).
template <class F>
void for_each_path_component(std::string_view path, F&& f) {
    std::size_t pos = 0;
    while (pos < path.size()) {
        while (pos < path.size() && path[pos] == '/') ++pos;
        std::size_t end = pos;
        while (end < path.size() && path[end] != '/') ++end;
        if (end > pos) {
            const std::string_view part = path.substr(pos, end - pos);
            if (part != ".") f(part);
        }
        pos = end;
    }
}

}  // namespace quennel
