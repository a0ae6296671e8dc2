/*
 * Checks the mount table parser and the search for a path's mount point, first on a fixed sample
 * and then on the running system's own table.
 */
#include <gtest/gtest.h>

#include "platform/mounts.h"

namespace quennel {
namespace {

// The six lines give five mounts, since "garbage line" is dropped; that puts btrfs at index 4.
// \040 is the octal escape for a space in a mount point.
const char* const sample =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
    "24 22 0:45 / /mnt/My\\040Disk rw - vfat /dev/sdb1 rw,uid=0\n"
    "25 22 0:46 / /mnt/My rw - tmpfs tmpfs rw\n"
    "garbage line\n"
    "26 22 0:47 / /home rw master:3 propagate_from:2 - btrfs /dev/sda2 rw\n";

TEST(Mounts, ParsesFieldsAndUnescapes) {
    const auto mounts = parse_mountinfo(sample);
    ASSERT_EQ(mounts.size(), 5u);
    EXPECT_EQ(mounts[0].mount_point, "/");
    EXPECT_EQ(mounts[0].fs_type, "ext4");
    EXPECT_EQ(mounts[0].source, "/dev/sda1");
    EXPECT_EQ(mounts[0].major, 8u);
    EXPECT_EQ(mounts[2].mount_point, "/mnt/My Disk");
    EXPECT_EQ(mounts[4].fs_type, "btrfs");  // optional fields before "-" are skipped
    EXPECT_TRUE(is_pseudo_filesystem(mounts[1].fs_type));
    EXPECT_FALSE(is_pseudo_filesystem(mounts[0].fs_type));
}

TEST(Mounts, MountPointIsTheLongestWholeComponentPrefix) {
    const auto mounts = parse_mountinfo(sample);
    // "/mnt/Myx" starts with the text "/mnt/My" but has no slash after it, so it belongs to "/".
    // "/mnt/My Disk/a" must likewise not end up under "/mnt/My".
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"},
        {"/etc/passwd", "/"},
        {"/proc/self", "/proc"},
        {"/procfoo", "/"},
        {"/mnt/My Disk/a", "/mnt/My Disk"},
        {"/mnt/My", "/mnt/My"},
        {"/mnt/My/x", "/mnt/My"},
        {"/mnt/Myx", "/"},
        {"/home", "/home"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(mount_point_of(mounts, path), expected) << path;
}

TEST(Mounts, ReadsTheLiveTable) {
    const auto mounts = read_mounts();
    ASSERT_FALSE(mounts.empty());
    EXPECT_EQ(mount_point_of(mounts, "/proc/self/status"), "/proc");
}

}  // namespace
}  // namespace quennel
