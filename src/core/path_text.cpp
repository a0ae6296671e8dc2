// Index of this file:
// [SECTION] Components and comparison
// [SECTION] Names for display
// [SECTION] Percent-encoding and file URIs

#include "core/path_text.h"

#include <vector>

#include "core/unicode_text.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Components and comparison
//-----------------------------------------------------------------------------

namespace {

// Splits into components (empty and "." left out).
std::vector<std::string_view> components(std::string_view path) {
    // The parts are views into `path`, valid only as long as its bytes are.
    std::vector<std::string_view> parts;
    for_each_path_component(path, [&](std::string_view part) { parts.push_back(part); });
    return parts;
}

}  // namespace

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Keeps ".." as an ordinary component, unlike clean_path: "/a/./b//../" becomes "/a/b/..". A
// relative path of "." components alone becomes empty.
std::string normalize_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    if (is_absolute_path(path)) out.push_back('/');
    bool first = true;
    for_each_path_component(path, [&](std::string_view part) {
        // The root's "/" is already written, so a separator goes only before the second and later
        // components.
        if (!first) out.push_back('/');
        out.append(part);
        first = false;
    });
    return out;
}

// Uses the parts as a stack: "/a/../../b" pushes "a", pops it, drops the second ".." at the root
// and ends as "/b". The relative "a/../../b" keeps that second ".." and ends as "../b".
std::string clean_path(std::string_view path) {
    const bool absolute = is_absolute_path(path);
    std::vector<std::string_view> parts;
    for_each_path_component(path, [&](std::string_view part) {
        if (part != "..") {
            parts.push_back(part);
        } else if (!parts.empty() && parts.back() != "..") {
            // A ".." on top of the stack is one that could not be taken away; popping it would
            // turn "../.." into nothing.
            parts.pop_back();
        } else if (!absolute) {
            parts.push_back(part);  // above the start of a relative path
        }
    });
    std::string out;
    out.reserve(path.size());
    if (absolute) out.push_back('/');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back('/');
        out.append(parts[i]);
    }
    // Only a relative path can get here with nothing written, as an absolute one has its "/". An
    // empty path stays empty.
    if (out.empty() && !path.empty()) out.push_back('.');
    return out;
}

// Checks the form normalize_path() writes without building it; ".." passes, as it does there.
bool is_normalized_path(std::string_view path) {
    if (path == "/") return true;
    // Must come before back() and front(), which need at least one character.
    if (path.empty()) return true;
    if (path.back() == '/') return false;
    std::size_t pos = path.front() == '/' ? 1 : 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(pos, end - pos);
        // An empty part means a doubled separator: the leading "/" was skipped and a trailing one
        // already refused.
        if (part.empty() || part == ".") return false;
        pos = end + 1;
    }
    return true;
}

bool paths_equal(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // The components do not hold the leading "/", so without this "/a" and "a" would compare
    // equal.
    if (is_absolute_path(a) != is_absolute_path(b)) return false;
    const auto ca = components(a);
    const auto cb = components(b);
    return ca == cb;
}

// ".." is compared as text, so "/a/../b" starts with "/a". With no components in the prefix, "/"
// matches every absolute path and "" every relative one.
bool path_starts_with(std::string_view path, std::string_view prefix) {
    if (is_absolute_path(path) != is_absolute_path(prefix)) return false;
    const auto cp = components(path);
    const auto cx = components(prefix);
    // Also keeps the index into `cp` in range below.
    if (cx.size() > cp.size()) return false;
    for (std::size_t i = 0; i < cx.size(); ++i) {
        if (cp[i] != cx[i]) return false;
    }
    return true;
}

// Drops the last component whatever it is, so the parent of "/a/.." is "/a"; clean the path first
// where ".." should count.
std::optional<std::string> path_parent(std::string_view path) {
    const auto parts = components(path);
    const bool absolute = is_absolute_path(path);
    if (parts.empty()) return std::nullopt;
    if (!absolute && parts.size() == 1) return std::nullopt;
    std::string out = absolute ? "/" : "";
    // Written as i + 1 to stop before the last component; for "/a" nothing is added and "/"
    // remains.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i > 0) out.push_back('/');
        out.append(parts[i]);
    }
    return out;
}

std::string_view path_file_name(std::string_view path) {
    std::string_view last;
    // The last call wins, and "." components are not passed on, so "/a/b/." gives "b". The result
    // is a view into `path`.
    for_each_path_component(path, [&](std::string_view part) { last = part; });
    if (last == "..") return {};
    return last;
}

std::string_view path_text_parent(std::string_view path, std::string_view none) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return none;
    // For "/a" the slash is at 0 and is itself the parent, so one character is kept; "a/b" gives
    // "a", and "a/b/" gives "a/b".
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string_view path_text_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view path_text_plain_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // The loop above leaves one character, so "/" still ends in its slash here and gives an empty
    // name, while "a/b//" gives "b".
    const std::string_view name = path_text_name(path);
    if (name == "." || name == "..") return {};
    return name;
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    // An empty folder adds no separator, which would make a relative name absolute.
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Names for display
//-----------------------------------------------------------------------------

std::string path_display_name(std::string_view path) {
    const std::string_view name = path_file_name(path);
    // "/a/.." has no plain last name, so the whole path is shown.
    return utf8_lossy(name.empty() ? path : name);
}

//-----------------------------------------------------------------------------
// [SECTION] Percent-encoding and file URIs
//-----------------------------------------------------------------------------

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text, std::string_view also_kept) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // A plain char may be negative, and its shifted value would then index before the table.
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c) || also_kept.find(ch) != std::string_view::npos) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High half first: a space, 0x20, becomes "%20".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be inside the text; a "%" too near the end is copied below.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_digit_value(text[i + 1]);
            const int low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                // Steps over the digits, so a decoded "%" is not decoded again: "%2541" gives
                // "%41".
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string file_uri(std::string_view absolute_path) { return "file://" + percent_encode(absolute_path, "/"); }

std::string uri_list(const std::vector<std::string>& absolute_paths) {
    std::string out;
    for (const std::string& path : absolute_paths) {
        out += file_uri(path);
        out += "\r\n";
    }
    return out;
}

}  // namespace quennel
