// Index of this file:
// [SECTION] The mount table
// [SECTION] Disk keys

#include "platform/mounts.h"

#include <fstream>
#include <sstream>

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The mount table
//-----------------------------------------------------------------------------

namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo (octal).
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A first digit of at most 3 keeps the value within one byte: \040 gives 0*64 + 4*8 + 0 =
        // 32, a space. A backslash without three such digits after it is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
            field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// A run of spaces counts as one separator, so no field is empty. The fields are views into the
// line and last only as long as its text.
std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        std::size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

}  // namespace

// A line that does not have the expected form is skipped, and the others are still returned, in
// the order of the text.
std::vector<MountEntry> parse_mountinfo(std::string_view text) {
    // id parent major:minor root mount_point options [optional…] - fs_type source super_options
    std::vector<MountEntry> mounts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const auto fields = split_spaces(text.substr(pos, end - pos));
        // Moved on before the checks below, since each of their continues would otherwise read the
        // same line for ever.
        pos = end + 1;
        // The number of optional fields varies, so the lone "-" is searched for from field 6 on,
        // and 0 can mean not found. With one optional field the dash is field 7, the type 8 and
        // the source 9, hence at least 7 + 3 = 10 fields.
        std::size_t dash = 0;
        for (std::size_t i = 6; i < fields.size(); ++i) {
            if (fields[i] == "-") {
                dash = i;
                break;
            }
        }
        if (dash == 0 || fields.size() < dash + 3) continue;
        MountEntry m;
        const std::string_view dev = fields[2];
        const std::size_t colon = dev.find(':');
        if (colon == std::string_view::npos) continue;
        // std::stoul throws on text that does not start with a number and on one out of range.
        try {
            m.major = static_cast<std::uint32_t>(std::stoul(std::string(dev.substr(0, colon))));
            m.minor = static_cast<std::uint32_t>(std::stoul(std::string(dev.substr(colon + 1))));
        } catch (...) {
            continue;
        }
        // Unescaped only after the split, so that a space in a folder's name does not break the
        // field in two.
        m.mount_point = unescape(fields[4]);
        m.options = std::string(fields[5]);
        m.fs_type = std::string(fields[dash + 1]);
        m.source = unescape(fields[dash + 2]);
        mounts.push_back(std::move(m));
    }
    return mounts;
}

std::vector<MountEntry> read_mounts() {
    std::ifstream in("/proc/self/mountinfo");
    // An unreadable table gives an empty list, for which mount_point_of answers "/".
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return parse_mountinfo(ss.str());
}

// The longest mount point that holds the path wins, whatever the order of the table; "/" is the
// answer when no longer one matches.
std::string mount_point_of(const std::vector<MountEntry>& mounts, std::string_view path) {
    std::string best = "/";
    for (const MountEntry& m : mounts) {
        const std::string& mp = m.mount_point;
        if (mp.size() <= best.size() || mp.size() > path.size()) continue;
        if (path.compare(0, mp.size(), mp) != 0) continue;
        // The match must end at a component's end: "/mnt/data" holds "/mnt/data/x" but not
        // "/mnt/database", where the next character is "b".
        if (path.size() == mp.size() || path[mp.size()] == '/' || mp == "/") best = mp;
    }
    return best;
}

bool is_pseudo_filesystem(std::string_view t) {
    static const std::string_view pseudo[] = {
        "proc",       "sysfs",      "cgroup", "cgroup2",   "devpts",           "devtmpfs",        "mqueue",      "hugetlbfs",   "debugfs",
        "tracefs",    "securityfs", "pstore", "bpf",       "configfs",         "fusectl",         "autofs",      "binfmt_misc", "efivarfs",
        "rpc_pipefs", "nsfs",       "ramfs",  "selinuxfs", "overlay_internal", "fuse.gvfsd-fuse", "fuse.portal", "rootfs"};
    // Whole names are compared, so a listed "fuse.portal" does not take in other FUSE types.
    for (std::string_view p : pseudo) {
        if (t == p) return true;
    }
    return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Disk keys
//-----------------------------------------------------------------------------

namespace {

// Works on the text alone and follows no symbolic link: "/mnt/./usb/../data/" becomes "/mnt/data".
// A ".." at the root is dropped, and the result has no trailing slash.
PathString lexically_clean(const PathString& path) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == PathString::npos) end = path.size();
        const std::string part = path.substr(pos, end - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    PathString clean;
    for (const std::string& part : parts) clean += "/" + part;
    return clean.empty() ? PathString("/") : clean;
}

}  // namespace

// The key is the mount point itself, so paths under the same one share a key. The path is cleaned
// first, as "/mnt/usb/../data" would otherwise match a mount at "/mnt/usb".
std::optional<std::string> volume_key(const std::vector<MountEntry>& mounts, const PathString& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    return mount_point_of(mounts, lexically_clean(path));
}

std::optional<std::string> volume_key(const PathString& path) {
    // Tested here too, so that a path without a key does not cost a read of the mount table.
    if (path.empty() || path.front() != '/') return std::nullopt;
    return volume_key(read_mounts(), path);
}

}  // namespace quennel
