/*
 * Checks how paths turn into the disk keys that operations are queued by. volume_key is tried on a
 * written-out mount table and on the machine's own mounts, followed by volume_keys,
 * operation_disks and the in-place sort_dedup_paths.
 */
#include <gtest/gtest.h>

#include "ops/operation_queue.h"

namespace quennel {
namespace {

TEST(DiskKeys, VolumeKeyIsTheMountPointOfTheCleanedPath) {
    const auto mounts = parse_mountinfo(
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "23 22 0:45 / /mnt/usb rw - vfat /dev/sdb1 rw\n"
        "24 22 0:46 / /mnt/usb/inner rw - ext4 /dev/sdc1 rw\n"
        "25 22 0:47 / /home rw - btrfs /dev/sda2 rw\n");
    struct Case {
        PathString path;
        std::optional<std::string> key;
    };
    // The deepest mount point matching whole path components wins, so /mnt/usb/innerx falls back
    // to /mnt/usb. Dot segments are resolved before the match.
    const std::vector<Case> cases = {
        {"/home/anna/file.txt", "/home"},
        {"/home", "/home"},
        {"/homework/x", "/"},
        {"/mnt/usb/inner/a", "/mnt/usb/inner"},
        {"/mnt/usb/innerx", "/mnt/usb"},
        {"/mnt/usb/inner/../a", "/mnt/usb"},
        {"//mnt//usb/./b", "/mnt/usb"},
        {"/etc/../home/x", "/home"},
        {"/", "/"},
        {"relative/path", std::nullopt},
        {"\\ARCHIVE1\\dir", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(volume_key(mounts, c.path), c.key) << c.path;
    EXPECT_EQ(volume_key(PathString("/")), std::optional<std::string>("/"));
}

TEST(DiskKeys, KeysOfPathsAndTheirSortedSet) {
    // Uses the machine's mounts, so it expects /a and /b to lie on the root volume. Repeated keys
    // survive here; operation_disks gives one.
    EXPECT_EQ(volume_keys({"/a", "relative", "/b"}), (std::vector<std::string>{"/", "/"}));
    EXPECT_EQ(operation_disks("x", "/a"), (std::vector<std::string>{"/"}));
    EXPECT_TRUE(operation_disks("x", "y").empty());
    struct Case {
        std::vector<std::string> in, out;
    };
    const std::vector<Case> cases = {
        {{"/mnt/d", "/", "/mnt/d"}, {"/", "/mnt/d"}},
        {{"/b", "/a", "/a/b", "/a"}, {"/a", "/a/b", "/b"}},
        {{"/x"}, {"/x"}},
        {{}, {}},
    };
    // Copied because the cases are const and the sort edits its argument.
    for (Case c : cases) {
        sort_dedup_paths(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

}  // namespace
}  // namespace quennel
