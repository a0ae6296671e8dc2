// Paths as text with "/" separators, for local paths and for the virtual paths of remote and
// archive tabs alike. Paths compare component by component: repeated or trailing separators and
// "." components make no difference, letter case does. Nothing here touches the file system.
//
// Index of this file:
// [SECTION] The path type
// [SECTION] Components and comparison
// [SECTION] Names for display
// [SECTION] Percent-encoding and file URIs
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The path type
//-----------------------------------------------------------------------------

// Paths are the platform's path type: bytes, normally UTF-8.
using PathString = std::string;

//-----------------------------------------------------------------------------
// [SECTION] Components and comparison
//-----------------------------------------------------------------------------

bool is_absolute_path(std::string_view path);

// The canonical text: one "/" between components, none at the end ("/" stays "/").
std::string normalize_path(std::string_view path);
bool is_normalized_path(std::string_view path);

// The path cleaned lexically, as every path the user gives is before it is stored, shown, watched
// or saved: the normalized text (normalize_path) in which each ".." also takes away the component
// before it ("/.." is "/"; a relative path keeps the ".." it cannot take away; a relative path with
// nothing left is "."). Only the text is looked at: a link in the path is not followed, so
// "a/link/.." is "a".
std::string clean_path(std::string_view path);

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

//-----------------------------------------------------------------------------
// [SECTION] Names for display
//-----------------------------------------------------------------------------

// The last component when it is a plain name, else the whole path; invalid UTF-8 shown as U+FFFD.
std::string path_display_name(std::string_view path);

//-----------------------------------------------------------------------------
// [SECTION] Percent-encoding and file URIs
//-----------------------------------------------------------------------------

// Percent-encoding of bytes (RFC 3986, section 2.1), as file URIs and trash info files write paths;
// file:// URIs of local paths and the text/uri-list that carries them (RFC 8089, RFC 2483).

// The text with every byte other than an unreserved character (A-Z a-z 0-9 - . _ ~) or one of
// `also_kept` written as "%XX" with upper-case hexadecimal digits. The bytes are taken as they are:
// spaces, "%", control characters and bytes that are not UTF-8 are all encoded.
std::string percent_encode(std::string_view text, std::string_view also_kept);

// The reverse: each "%" followed by two hexadecimal digits (either case) becomes that byte; any other
// "%" stands for itself.
std::string percent_decode(std::string_view text);

// "file://" followed by the absolute path, every byte other than an unreserved character
// (A-Z a-z 0-9 - . _ ~) or "/" written as "%XX" with upper-case hex digits. The path's bytes are
// taken as they are: spaces, "#", "%", newlines and bytes that are not UTF-8 are all encoded.
std::string file_uri(std::string_view absolute_path);

// One URI per path, each line ended by CR LF.
std::string uri_list(const std::vector<std::string>& absolute_paths);

}  // namespace quennel
