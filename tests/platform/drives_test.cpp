/*
 * Builds drive lists from a fixed mount table and made-up space probes, so that filtering, labels,
 * order and space figures can be checked without the machine's own mounts. The table goes through
 * parse_mountinfo, then build_drive_list asks the probe about mounts by way of a TaskService and
 * waits a limited time for answers. A probe that blocks on one mount checks that limit and that a
 * late answer still turns up in a later list. The remaining tests use real folders: label links in
 * a temporary folder, and the live list of the machine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/drives.h"
#include "support/temp_dir.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Six of the thirteen rows become drives. The kernel, memory and squashfs mounts drop out, and so
// does the file mounted on /etc/hosts. The network rows stand among the local ones, so the
// expected list also shows the reordering.
const char* const table =
    "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /proc rw - proc proc rw\n"
    "24 22 0:22 / /sys rw - sysfs sysfs rw\n"
    "25 22 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
    "26 22 0:24 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "27 22 0:50 / /mnt/share rw - nfs4 server:/export rw\n"
    "28 22 8:2 / /home rw - ext4 /dev/sda2 rw\n"
    "29 22 8:1 /etc/hosts /etc/hosts rw - ext4 /dev/sda1 rw\n"
    "30 22 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
    "31 22 8:17 / /run/media/ann/USB rw - vfat /dev/sdb1 rw\n"
    "32 22 0:25 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "33 22 0:51 / /mnt/smb rw - cifs //nas/photos rw\n"
    "34 22 8:3 / /mnt/blank rw - ext4 /dev/sda3 rw\n";

// The leading true sets these answers apart from the false one given for /etc/hosts, which is no
// folder. Free and available differ in the first test, so that it shows which of the two a drive
// reports.
SpaceInfo folder_space(std::uint64_t total, std::uint64_t free, std::uint64_t available) { return SpaceInfo{true, total, free, available}; }

TEST(Drives, ListFromTheMountTable) {
    SpaceProbe probe([](const std::string& mp) -> std::optional<SpaceInfo> {
        if (mp == "/etc/hosts") return SpaceInfo{false, 0, 0, 0};  // a file bind-mounted over another
        if (mp == "/mnt/share") return folder_space(1000, 600, 500);
        return folder_space(100, 40, 30);
    });
    TaskService tasks;
    // Labels are keyed by device, not by mount point. /dev/sda1 has none, so the root drive is
    // expected to show its mount point "/".
    const std::map<std::string, std::string> labels = {{"/dev/sda2", " Home Disk "}, {"/dev/sdb1", "USB"}, {"/dev/sda3", "  "}};
    const auto drives = build_drive_list(parse_mountinfo(table), labels, probe, tasks, 1s);
    struct Expected {
        const char* root;
        const char* label;
        std::uint64_t free;
        bool network;
    };
    // Compared by index, so the order counts: /mnt/share comes before /home in the table but after
    // every local drive here. Local drives report the free figure (40 of 40 free and 30
    // available), network ones the available figure (30 for /mnt/smb, 500 rather than 600 for
    // /mnt/share).
    const Expected expected[] = {
        {"/", "/", 40, false},
        {"/home", " Home Disk ", 40, false},  // spaces around other characters are kept
        {"/run/media/ann/USB", "USB", 40, false},
        {"/mnt/blank", "/mnt/blank", 40, false},      // a blank label gives the mount point
        {"/mnt/share", "server:/export", 500, true},  // network last, with the space the user may use
        {"/mnt/smb", "//nas/photos", 30, true},
    };
    ASSERT_EQ(drives.size(), std::size(expected));
    for (std::size_t i = 0; i < drives.size(); ++i) {
        EXPECT_EQ(drives[i].root, expected[i].root);
        EXPECT_EQ(drives[i].label, expected[i].label) << drives[i].root;
        EXPECT_EQ(drives[i].free_bytes, expected[i].free) << drives[i].root;
        EXPECT_EQ(drives[i].is_network, expected[i].network);
    }
    EXPECT_EQ(drives[4].total_bytes, 1000u);
}

// A probe for /mnt/share that never answers until released; released at the latest when the test
// ends, whatever assertion failed.
struct HungProbe {
    std::mutex mutex;
    std::condition_variable released;
    // Guarded by mutex and never set back to false, so once open() has run, later probes of
    // /mnt/share answer at once.
    bool release = false;

    ~HungProbe() { open(); }
    void open() {
        {
            // The flag changes under the lock, so a waiter that has just found it false cannot
            // miss the notification before it sleeps.
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    }
    std::optional<SpaceInfo> operator()(const std::string& mp) {
        if (mp == "/mnt/share") {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
        }
        return folder_space(100, 50, 50);
    }
};

// The pointer leads into the given vector and dangles once that vector is assigned anew, which is
// why the test looks the drive up again after each rebuild.
const DriveInfo* drive_at(const std::vector<DriveInfo>& drives, std::string_view root) {
    for (const DriveInfo& d : drives) {
        if (d.root == root) return &d;
    }
    return nullptr;
}

TEST(Drives, HungMountCostsOneWaitOnce) {
    // The mutex makes HungProbe uncopyable, so the lambda holds a shared pointer, which also keeps
    // the state alive as long as a copy of the lambda exists.
    auto hung = std::make_shared<HungProbe>();
    SpaceProbe probe([hung](const std::string& mp) { return (*hung)(mp); });
    TaskService tasks;
    const auto mounts = parse_mountinfo(table);
    auto start = std::chrono::steady_clock::now();
    auto drives = build_drive_list(mounts, {}, probe, tasks, 200ms);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound proves that the hung mount was waited for, with 10 ms of slack under the 200
    // ms limit.
    EXPECT_GE(elapsed, 190ms);
    EXPECT_LT(elapsed, 2s);
    ASSERT_NE(drive_at(drives, "/mnt/share"), nullptr);
    EXPECT_EQ(drive_at(drives, "/mnt/share")->total_bytes, 0u);  // unknown
    EXPECT_EQ(drive_at(drives, "/")->total_bytes, 100u);

    start = std::chrono::steady_clock::now();
    drives = build_drive_list(mounts, {}, probe, tasks, 200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 150ms);  // not waited for again
    EXPECT_EQ(drive_at(drives, "/mnt/share")->total_bytes, 0u);

    hung->open();
    // The blocked probe finishes at some point after open(), so the list is rebuilt up to 100
    // times, 10 ms apart, until the total is known.
    for (int i = 0; i < 100 && drive_at(drives, "/mnt/share")->total_bytes == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        drives = build_drive_list(mounts, {}, probe, tasks, 200ms);
    }
    EXPECT_EQ(drive_at(drives, "/mnt/share")->total_bytes, 100u);  // answered at last
}

TEST(Drives, LabelsFromUdevLinks) {
    test::TempDir dir;
    test::write_file(dir / "devices" / "sda1", "");
    fs::create_directory(dir / "by-label");
    // The name on disk holds a literal backslash followed by x20, udev's escape for a space, which
    // the label must show decoded. The relative target counts from the by-label folder.
    fs::create_symlink("../devices/sda1", dir / "by-label" / "My\\x20Disk");
    const auto labels = read_volume_labels((dir / "by-label").string());
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels.begin()->first, fs::canonical(dir / "devices" / "sda1").string());
    EXPECT_EQ(labels.begin()->second, "My Disk");
}

// Runs on whatever mounts the machine has, so it checks only the root drive and the absence of
// kernel folders.
TEST(Drives, LiveListHasTheRootFolder) {
    TaskService tasks;
    const auto drives = list_drives(tasks);
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0].root, "/");
    EXPECT_GT(drives[0].total_bytes, 0u);
    for (const DriveInfo& d : drives) {
        EXPECT_FALSE(d.root.starts_with("/proc")) << d.root;
        EXPECT_FALSE(d.root.starts_with("/sys")) << d.root;
    }
}

}  // namespace
}  // namespace quennel
