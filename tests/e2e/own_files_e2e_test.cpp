// The program's own files as the real program meets them: hostile settings files, and the records
// of temporaries left by a run that was killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/own_files.h"
#include "settings/config_file.h"
#include "support/e2e.h"
#include "support/e2e_config.h"
#include "support/e2e_connection.h"
#include "support/stalled_mount.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The peak resident memory of a running process in kilobytes (VmHWM); none once it is gone.
std::optional<long> peak_memory_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return std::nullopt;
}

// Whatever stands at config.json (a FIFO, a link to /dev/zero, a 4 GiB sparse file, a link to a
// character device), the program draws its window within its usual time and memory, and a device
// stays a device: the settings are not saved there. The sparse file, a regular file of the user's,
// is set aside (the link as the link) and the settings saved in its place.
TEST(OwnFilesE2E, HostileSettingsFilesGiveTheDefaultsAndAWindow) {
    TempDir data;
    ASSERT_EQ(::mkfifo((data / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mknod((data / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    { std::ofstream sparse(data / "sparse"); }
    fs::resize_file(data / "sparse", 4ull << 30);
    struct Case {
        std::string name;
        fs::path target;
        bool set_aside;
    };
    const std::vector<Case> cases = {{"a FIFO", data / "fifo", false},
                                     {"/dev/zero", "/dev/zero", false},
                                     {"a 4 GiB sparse file", data / "sparse", true},
                                     {"a device", data / "null", false}};
    Xvfb x;
    ASSERT_TRUE(x.ok());
    for (const auto& [name, target, set_aside] : cases) {
        SCOPED_TRACE(name);
        ProgramRun run(x, {}, {}, [target = target](const fs::path& home) {
            fs::create_directories(home / ".config/Quennel/Quennel/config");
            fs::create_symlink(target, home / ".config/Quennel/Quennel/config/config.json");
        });
        ASSERT_NE(run.wait_window("Quennel Zidov", 30s), 0u) << run.stderr_text();
        ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
        const std::optional<long> peak = peak_memory_kb(run.pid());
        ASSERT_TRUE(peak);
        EXPECT_LT(*peak, 1024 * 1024) << "kB";
        run.close_window();
        EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
        EXPECT_EQ(fs::is_symlink(run.config_dir() / "config.json"), !set_aside);
        EXPECT_EQ(fs::is_symlink(run.config_dir() / "config.json.bad"), set_aside);
    }
    struct stat st {};
    ASSERT_EQ(::lstat((data / "null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
    EXPECT_TRUE(fs::is_fifo(data / "fifo"));
    EXPECT_EQ(fs::file_size(data / "sparse"), 4ull << 30);
}

// A record of a temporary on a disk that does not answer (its FUSE daemon stalled), whose top
// folder another program looks into too (as a trash does): the window comes, the start says the
// disk did not answer, and the program ends when its window is closed.
TEST(OwnFilesE2E, ARecordedTemporaryOnADiskThatDoesNotAnswerHoldsNeitherTheStartNorTheEnd) {
    TempDir data;
    StalledMount stalled(data / "stalled");
    if (!stalled.ok()) GTEST_SKIP() << stalled.reason();
    struct OtherProgram {
        pid_t pid = ::fork();
        void end() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            (void)::waitpid(pid, nullptr, 0);
            pid = -1;
        }
        ~OtherProgram() { end(); }
    } other;
    ASSERT_GE(other.pid, 0);
    if (other.pid == 0) {
        struct stat st {};
        (void)::stat((data / "stalled/.Trash-0").c_str(), &st);
        ::_exit(0);
    }
    const auto waits_for_the_disk = [&] {
        const std::string where = read_file("/proc/" + std::to_string(other.pid) + "/wchan");
        return where.find("fuse") != std::string::npos || where == "request_wait_answer";
    };
    ASSERT_TRUE(wait_until(waits_for_the_disk)) << read_file("/proc/" + std::to_string(other.pid) + "/wchan");
    // A copy's record of an ended run (another boot of this machine) naming a temporary there.
    RunOwner ended = this_run();
    ended.boot = "another-boot";
    const std::string temporary = (data / "stalled/dst").string() + "/.big.quennel-tmp-" + own_temporary_tag(ended) + "-1";
    std::string record = "quennel copy temporary 2\n";
    for (const std::string& field : {temporary, std::string("64"), std::string("12"), std::string("0"), run_owner_text(ended), std::string("0"),
                                     std::string("1"), std::string("1")}) {
        record += field;
        record.push_back('\0');
    }
    Xvfb x;
    ASSERT_TRUE(x.ok());
    fs::create_directories(data / "panes");  // a listing of the stalled mount's folder would wait too
    AppConfig config = english_config_with_panes(data / "panes", data / "panes");
    ProgramRun run(x, {}, {}, [&](const fs::path& home) {
        writing_config(config)(home);
        write_file(home / ".config/Quennel/Quennel/config/copy_temporaries/1-64-12", record);
    });
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    ASSERT_TRUE(run.wait_item(in_window("Temporary files kept##modal_dialog", "OK"), 30s)) << run.stderr_text();
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "disk-not-answering.png");
    run.close_window();
    EXPECT_EQ(run.wait_exit(15s), 0) << run.stderr_text();
    other.end();
    stalled.release();
    EXPECT_TRUE(fs::exists(run.config_dir() / "copy_temporaries/1-64-12"));  // looked at again at a later start
}

// A pane showing a folder that holds a disk that does not answer: its listing stays stuck in the
// system, and the program still ends when its window is closed.
TEST(OwnFilesE2E, AListingStuckOnADiskThatDoesNotAnswerDoesNotHoldTheEnd) {
    TempDir data;
    fs::create_directories(data / "panes");
    StalledMount stalled(data / "panes/stalled");
    if (!stalled.ok()) GTEST_SKIP() << stalled.reason();
    Xvfb x;
    ASSERT_TRUE(x.ok());
    const AppConfig config = english_config_with_panes(data / "panes", data / "panes");
    ProgramRun run(x, {}, {}, writing_config(config));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    run.close_window();
    const std::optional<int> status = run.wait_exit(15s);
    stalled.release();
    EXPECT_EQ(status, 0) << run.stderr_text();
}

// F5 out of a ZIP tab killed in the middle of a large entry leaves its temporary, which the next
// start removes (the record says it is still as the copy left it).
TEST(OwnFilesE2E, AKilledF5OutOfAZipLeavesATemporaryTheNextStartRemoves) {
    TempDir data;
    const fs::path left = data / "left";
    const fs::path right = data / "right";
    fs::create_directories(left);
    fs::create_directories(right);
    const CommandResult made = run_command({"/usr/bin/python3", "-c",
                                            "import zipfile, sys\n"
                                            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                            "    with z.open('big.bin', 'w', force_zip64=True) as f:\n"
                                            "        block = bytes(1 << 20)\n"
                                            "        for _ in range(2048): f.write(block)\n",
                                            (left / "pack.zip").string()});
    ASSERT_EQ(made.status, 0);

    Xvfb x;
    ASSERT_TRUE(x.ok());
    const AppConfig config = english_config_with_panes(left, right);
    ProgramRun first(x, {}, {}, writing_config(config));
    ASSERT_NE(first.wait_window(), 0u) << first.stderr_text();
    ASSERT_TRUE(first.wait_item(in_window("pane_left", "$$1/##row"))) << first.stderr_text();
    first.key("Down");
    first.key("Return");
    ASSERT_TRUE(first.wait_item(in_window("pane_left", "$$1/##row"))) << first.stderr_text();
    first.key("Down");
    first.key("F5");
    const auto temporaries = [&] {
        std::vector<fs::path> found;
        for (const fs::directory_entry& e : fs::directory_iterator(right)) found.push_back(e.path());
        return found;
    };
    const fs::path records = first.config_dir() / "copy_temporaries";
    ASSERT_TRUE(first.wait_done(
        [&] {
            const std::vector<fs::path> found = temporaries();
            return found.size() == 1 && found[0].filename().string().starts_with(".big.bin.quennel-part-") && fs::exists(records) &&
                   !fs::is_empty(records) && fs::file_size(found[0]) > (64u << 20);
        },
        60s))
        << first.stderr_text();
    ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
    (void)first.wait_exit(10s);
    const std::vector<fs::path> left_behind = temporaries();
    ASSERT_EQ(left_behind.size(), 1u);
    ASSERT_LT(fs::file_size(left_behind[0]), 2048ull << 20);

    // The same settings folder, the next start.
    ProgramRun second(x, {}, {{"XDG_CONFIG_HOME", (first.home().path() / ".config").string()}});
    ASSERT_NE(second.wait_window(), 0u) << second.stderr_text();
    EXPECT_TRUE(second.wait_done([&] { return temporaries().empty() && fs::is_empty(records); }, 20s)) << second.stderr_text();
    second.close_window();
    EXPECT_EQ(second.wait_exit(20s), 0) << second.stderr_text();
}

// A download killed while its local temporary grows: the next start removes the temporary, and
// only it.
TEST(OwnFilesE2E, AKilledF5DownloadLeavesATemporaryTheNextStartRemoves) {
    SshdServer server;
    if (!server.ok()) GTEST_SKIP() << server.error();
    {
        std::ofstream big(server.home() / "big.bin");
        big.close();
        fs::resize_file(server.home() / "big.bin", 16ull << 30);
    }
    server.give_to_user(server.home() / "big.bin");

    TempDir data;
    const fs::path down = data / "down";
    fs::create_directories(down);
    write_file(down / "kept.txt", "already here\n");
    const auto in_down = [&] {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(down)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    Xvfb x;
    ASSERT_TRUE(x.ok());
    ProgramRun first(x, {}, {}, writing_config(english_config_with_panes(down, data.path())));
    ASSERT_NE(first.wait_window(), 0u) << first.stderr_text();
    ASSERT_TRUE(first.wait_item(in_window("pane_left", "$$1/##row"))) << first.stderr_text();
    fill_connection_dialog(first, "pane_right", server);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(first.click_item(in_window(connection_dialog, "Connect")));
    ASSERT_TRUE(first.wait_item(in_window("New host key", "Accept"), 30s)) << first.stderr_text();
    accept_host_key_for_new_tab(first, "pane_right");
    ASSERT_FALSE(HasFatalFailure());
    // A server's folder has no ".." row: the file is the first.
    ASSERT_TRUE(first.wait_item(in_window("pane_right", "$$0/##row"), 20s)) << first.stderr_text();
    ASSERT_TRUE(first.click_item(in_window("pane_right", "$$0/##row")));
    first.key("F5");
    const fs::path records = first.config_dir() / "copy_temporaries";
    fs::path temporary;
    ASSERT_TRUE(first.wait_done(
        [&] {
            for (const std::string& name : in_down()) {
                if (name.starts_with(".big.bin.quennel-part-")) temporary = down / name;
            }
            return !temporary.empty() && fs::exists(temporary) && fs::file_size(temporary) > (64u << 20);
        },
        60s))
        << first.stderr_text();
    ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
    (void)first.wait_exit(10s);
    ASSERT_TRUE(fs::exists(temporary));
    ASSERT_LT(fs::file_size(temporary), 16ull << 30);

    // The same settings folder, the next start.
    ProgramRun second(x, {}, {{"XDG_CONFIG_HOME", (first.home().path() / ".config").string()}});
    ASSERT_NE(second.wait_window(), 0u) << second.stderr_text();
    EXPECT_TRUE(second.wait_done([&] { return !fs::exists(temporary) && (!fs::exists(records) || fs::is_empty(records)); }, 20s))
        << second.stderr_text();
    EXPECT_EQ(in_down(), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(fs::file_size(server.home() / "big.bin"), 16ull << 30);
    second.close_window();
    EXPECT_EQ(second.wait_exit(20s), 0) << second.stderr_text();
}

}  // namespace
}  // namespace quennel::test
