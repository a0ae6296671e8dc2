// The quick view of a file of a server's tab (pyftpdlib, rclone's WebDAV server, OpenSSH's sshd) and of an archive's tab (a real ZIP), as F3
// starts it: the task reaches the tab's location through a file system of its own and reads the
// file through it, with the limits of a local file; pictures are decoded from local files only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_fixtures.h"
#include "archive/archive_reader.h"
#include "fs/file_system_maker.h"
#include "fs/location.h"
#include "support/local_paths.h"
#include "support/protocol_servers.h"
#include "support/remote_servers.h"
#include "support/temp_dir.h"
#include "view/quick_view_content.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Held {
    const char* name;
    std::string bytes;
};

// The files each location holds, and what the quick view shows of each.
struct Shown {
    const char* name;
    QuickViewKind kind;
    std::string text;
    std::uint64_t size = 0;  // with Text
};

const std::vector<Held>& held_files() {
    static const std::vector<Held> files = {
        {"notes.txt", "first line\nsecond line\n"},
        {"exact.txt", std::string(2'097'152, 'a')},
        {"over.txt", std::string(2'097'153, 'a')},
        {"latin1.txt", "caf\xE9"},
        // A picture's bytes: the decoders take local files only.
        {"photo.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0')},
    };
    return files;
}

const std::vector<Shown>& shown_files() {
    static const std::vector<Shown> shown = {
        {"notes.txt", QuickViewKind::Text, "first line\nsecond line\n", 23},
        // At most 2 MiB is read, and its first 200,000 characters shown.
        {"exact.txt", QuickViewKind::Text, std::string(200'000, 'a'), 2'097'152},
        {"over.txt", QuickViewKind::Unavailable, ""},
        {"latin1.txt", QuickViewKind::Unavailable, ""},
        {"photo.png", QuickViewKind::Unavailable, ""},
        {"missing.txt", QuickViewKind::Unavailable, ""},
    };
    return shown;
}

// The quick view of a tab path of the location, once its content has come.
QuickView shown_in(TaskService& tasks, const Location& location, const PathString& tab_path) {
    QuickView view = start_quick_view(tasks, RepaintHandle{}, nullptr, FileSystemServices{}, file_system_maker_of(location), tab_path,
                                      location_path_in(location, tab_path), 16384, 1);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!take_quick_view_content(view) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return view;
}

void expect_shown(TaskService& tasks, const Location& location, const PathString& folder) {
    for (const Shown& expected : shown_files()) {
        SCOPED_TRACE(expected.name);
        const QuickView view = shown_in(tasks, location, folder + "/" + expected.name);
        EXPECT_EQ(view.name, expected.name) << "the file's name, never the tab's internal path";
        EXPECT_EQ(view.content.kind, expected.kind);
        EXPECT_TRUE(view.content.text == expected.text) << view.content.text.size() << " bytes of text";
        if (expected.kind == QuickViewKind::Text) {
            EXPECT_EQ(view.size, expected.size);
        }
    }
}

struct ServerCase {
    const char* name;
    Protocol protocol;
};

class QuickViewOnServers : public ::testing::TestWithParam<ServerCase> {
protected:
    TempDir dir_;
    // The known hosts of this test's own.
    ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() / "config").string().c_str()};
    fs::path served_ = dir_.path() / "served";
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<SshdServer> sshd_;
    ConnectionParams params_;
};

TEST_P(QuickViewOnServers, AServersFileIsReadThroughAConnectionOfTheTasksOwn) {
    const std::string error = start_protocol_server(GetParam().protocol, served_, dir_.path() / "rclone", server_, sshd_, params_);
    ASSERT_TRUE(error.empty()) << error;
    params_.root_path = sshd_ ? served_.string() : "/";
    fs::create_directories(served_ / "docs");
    for (const Held& file : held_files()) write_file(served_ / "docs" / file.name, file.bytes);
    if (sshd_) sshd_->give_to_user(served_ / "docs");
    RemoteLocation remote;
    remote.params = params_;
    remote.root = remote_root_path(params_);
    const PathString folder = remote.root + "/docs";
    const Location location = std::move(remote);  // no connection of its own: the task makes one
    TaskService tasks;
    expect_shown(tasks, location, folder);
}

INSTANTIATE_TEST_SUITE_P(Servers, QuickViewOnServers,
                         ::testing::Values(ServerCase{"Ftp", Protocol::Ftp}, ServerCase{"WebDav", Protocol::WebDav},
                                           ServerCase{"Sftp", Protocol::Sftp}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

TEST(QuickViewLocations, AnArchivesEntryIsReadThroughTheArchivesReader) {
    TempDir data;
    const fs::path zip = data.path() / "pack.zip";
    fs::create_directories(data.path() / "tree/docs");
    for (const Held& file : held_files()) write_file(data.path() / "tree/docs" / file.name, file.bytes);
    // Entries too large for a command line: zipfile reads them from the tree.
    run_archive_tool({"/usr/bin/python3", "-c",
                      "import os, sys, zipfile\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                      "    for name in sorted(os.listdir(os.path.join(sys.argv[2], 'docs'))):\n"
                      "        z.write(os.path.join(sys.argv[2], 'docs', name), 'docs/' + name)\n",
                      zip.string(), (data.path() / "tree").string()});
    Result<std::vector<ArchiveEntry>> index = read_archive_index(local(zip.string()), TaskContext::outside_services());
    ASSERT_TRUE(index.ok()) << index.error();
    const Location location = ArchiveIndex{local(zip.string()), "ARCHIVE/7", std::move(*index)};
    TaskService tasks;
    expect_shown(tasks, location, "ARCHIVE/7/docs");
    // The archive itself is no file of its tab.
    EXPECT_EQ(shown_in(tasks, location, "ARCHIVE/7").content.kind, QuickViewKind::Unavailable);
}

TEST(QuickViewLocations, ACancelWhileTheServerStallsEndsTheLoadAtOnce) {
    TestServer server = start_hostile_ftp("stall");  // a read gets 512 KiB, then nothing more
    ASSERT_TRUE(server.ok()) << server.error();
    RemoteLocation remote;
    remote.params = ftp_params(server.port());
    remote.params.root_path = "/";
    remote.root = remote_root_path(remote.params);
    const PathString path = remote.root + "/ok.txt";
    const Location location = std::move(remote);
    TaskService tasks;
    QuickView view = start_quick_view(tasks, RepaintHandle{}, nullptr, FileSystemServices{}, file_system_maker_of(location), path,
                                      location_path_in(location, path), 16384, 1);
    std::this_thread::sleep_for(500ms);  // the read waits on the server
    EXPECT_FALSE(take_quick_view_content(view));
    const auto canceled_at = std::chrono::steady_clock::now();
    cancel_quick_view(tasks, view);
    while (!take_quick_view_content(view) && std::chrono::steady_clock::now() - canceled_at < 20s) std::this_thread::sleep_for(5ms);
    EXPECT_LT(std::chrono::steady_clock::now() - canceled_at, 2s);
    EXPECT_EQ(view.content.kind, QuickViewKind::Unavailable);
}

}  // namespace
}  // namespace quennel::test
