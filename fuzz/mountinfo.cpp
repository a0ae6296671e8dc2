// The mount-table reader on hostile text: every entry it gives has its device numbers and fields,
// the mount point chosen for a path is a whole-component prefix of it, and a line written as the
// kernel escapes it (space, tab, newline and backslash in octal) gives back its mount point and
// source byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/mounts.h"

namespace {

std::string kernel_escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char code[5];
            std::snprintf(code, sizeof code, "\\%03o", static_cast<unsigned char>(c));
            out += code;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void check_mount_point_of(const std::vector<quennel::MountEntry>& mounts, std::string_view path) {
    const std::string best = quennel::mount_point_of(mounts, path);
    if (best == "/") return;
    if (best.size() > path.size() || path.compare(0, best.size(), best) != 0) std::abort();
    if (path.size() != best.size() && path[best.size()] != '/') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto mounts = quennel::parse_mountinfo(text);
    if (mounts.size() > text.size()) std::abort();
    for (const quennel::MountEntry& m : mounts) {
        if (m.fs_type.empty()) std::abort();
        check_mount_point_of(mounts, m.mount_point);
        check_mount_point_of(mounts, m.mount_point + "/x");
    }
    check_mount_point_of(mounts, text.substr(0, std::min<std::size_t>(text.size(), 64)));

    // The input as a mount point and a source, in a line the kernel would write.
    const std::string_view point = text.substr(0, text.size() / 2);
    const std::string_view source = text.substr(text.size() / 2);
    if (point.find('\0') != std::string_view::npos || source.find('\0') != std::string_view::npos) return 0;
    if (point.empty() || source.empty()) return 0;
    const std::string line = "36 25 8:1 / " + kernel_escape(point) + " rw,relatime shared:1 - ext4 " + kernel_escape(source) + " rw\n";
    const auto one = quennel::parse_mountinfo(line);
    if (one.size() != 1 || one[0].mount_point != point || one[0].source != source || one[0].fs_type != "ext4" || one[0].major != 8 ||
        one[0].minor != 1) {
        std::abort();
    }
    return 0;
}
