// Remote tabs against the three real servers (pyftpdlib, OpenSSH, rclone's WebDAV server): what a
// tab does when its server restarts, and how a server's links are listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/remote_tab_requests.h"
#include "pane/listing.h"
#include "pane/pane_fixture.h"
#include "remote/connect_remote.h"
#include "support/protocol_servers.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

struct ServerCase {
    const char* name;
    Protocol protocol;
};

class RemoteTabServers : public AppFixture, public ::testing::WithParamInterface<ServerCase> {
protected:
    void SetUp() override {
        const std::string error = start_protocol_server(GetParam().protocol, served_, dir_ / "config", server_, sshd_, params_);
        ASSERT_TRUE(error.empty()) << error;
    }

    // The server stopped by its process and started again on the same port, serving the same folder.
    void restart_server() {
        if (sshd_) {
            ASSERT_TRUE(sshd_->restart()) << sshd_->error();
            return;
        }
        const std::uint16_t port = server_->port();
        server_.reset();
        if (GetParam().protocol == Protocol::Ftp) {
            server_ = std::make_unique<TestServer>(start_ftp_server(served_, "tester", "secret-pw", port));
        } else {
            server_ = std::make_unique<TestServer>(
                start_webdav_server(served_, dir_ / "config", "dav-user", "dav-pass", std::nullopt, std::nullopt, port));
        }
        ASSERT_TRUE(server_->ok()) << server_->error();
    }

    void give(const fs::path& path) {
        if (sshd_) sshd_->give_to_user(path);
    }

    Tab& left() { return active_tab(app().left_pane); }
    void open_tab() {
        start(base_config(), std::nullopt, 2);
        Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params_);
        ASSERT_TRUE(connection) << connection.error();
        open_remote_tab(app(), Side::Left, params_, std::move(*connection));
        ASSERT_TRUE(frames_until([&] { return !listing_in_progress(left()); }));
    }

    ScopedLanguage english_{true};
    fs::path served_ = dir_ / "served";
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<SshdServer> sshd_;
    ConnectionParams params_;
};

TEST_P(RemoteTabServers, TheFirstRefreshAfterTheServerRestartsConnectsAgain) {
    write_file(served_ / "before.txt", "b");
    give(served_ / "before.txt");
    open_tab();
    ASSERT_FALSE(left().error_text) << *left().error_text;
    ASSERT_EQ(names_of(left()), (std::vector<std::string>{"before.txt"}));

    restart_server();
    write_file(served_ / "after.txt", "a");
    give(served_ / "after.txt");
    press(ImGuiMod_Ctrl | ImGuiKey_R);
    ASSERT_TRUE(frames_until([&] { return !listing_in_progress(left()); }));
    EXPECT_FALSE(left().error_text) << *left().error_text;
    EXPECT_EQ(names_of(left()), (std::vector<std::string>{"after.txt", "before.txt"}));
}

// Links are listed as links by SFTP only.
class RemoteTabLinks : public RemoteTabServers {};

TEST_P(RemoteTabLinks, ALinkToAFolderIsAFolderWithTheLinkMarkAndABrokenLinkHasTheMark) {
    fs::create_directories(served_ / "real");
    write_file(served_ / "real" / "inside.txt", "i");
    write_file(served_ / "plain.txt", "p");
    fs::create_directory_symlink(served_ / "real", served_ / "to_real");
    fs::create_symlink(served_ / "missing_target", served_ / "dangling");
    give(served_ / "real");
    give(served_ / "plain.txt");
    open_tab();
    ASSERT_FALSE(left().error_text) << *left().error_text;
    // Folders first: the link to a folder among them.
    ASSERT_EQ(names_of(left()), (std::vector<std::string>{"real", "to_real", "dangling", "plain.txt"}));
    struct Row {
        bool is_dir;
        bool is_link;
    };
    const Row expected[] = {{true, false}, {true, true}, {false, true}, {false, false}};
    frames(1);
    for (std::size_t i = 0; i < left().entries.size(); ++i) {
        const FileEntry& e = left().entries[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.is_dir, expected[i].is_dir);
        EXPECT_EQ(e.is_link, expected[i].is_link);
        EXPECT_EQ(find_item(in_window("pane_left", "$$" + std::to_string(i) + "/##link")).has_value(), expected[i].is_link);
    }
    // The icon view marks the same rows.
    app().config.view_mode = ViewMode::Icons;
    frames(2);
    for (std::size_t i = 0; i < left().entries.size(); ++i) {
        EXPECT_EQ(find_item(in_window("pane_left", "$$" + std::to_string(i) + "/##link")).has_value(), expected[i].is_link) << i;
    }
    app().config.view_mode = ViewMode::List;
    frames(1);
    // The link to a folder opens as one.
    left().cursor = 1;
    press(ImGuiKey_Enter);
    ASSERT_TRUE(frames_until([&] { return !listing_in_progress(left()); }));
    EXPECT_EQ(names_of(left()), (std::vector<std::string>{"..", "inside.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Sftp, RemoteTabLinks, ::testing::Values(ServerCase{"Sftp", Protocol::Sftp}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Servers, RemoteTabServers,
                         ::testing::Values(ServerCase{"Ftp", Protocol::Ftp}, ServerCase{"Sftp", Protocol::Sftp},
                                           ServerCase{"WebDav", Protocol::WebDav}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quennel::test
