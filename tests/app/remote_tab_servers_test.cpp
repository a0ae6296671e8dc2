// Remote tabs against the three real servers (pyftpdlib, OpenSSH, rclone's WebDAV server): what a
// tab does when its server restarts, and how a server's links are listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/connection_requests.h"
#include "app/remote_tab_requests.h"
#include "pane/listing.h"
#include "pane/pane_fixture.h"
#include "platform/folders.h"
#include "remote/connect_remote.h"
#include "remote/leftover_temporaries.h"
#include "support/protocol_servers.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// Checks remote tabs of the App against a live server for each protocol, which the test parameter
// chooses. SetUp starts the server on a folder that the test also reaches directly on the disk,
// and fills params_, from which the connections are made. A test puts files there, hands them over
// with give, opens a tab and compares the pane's names with the disk. A restart keeps the port, so
// params_ stays valid. Listings run in the background, and their results are read only once
// listing_in_progress is false.
struct ServerCase {
    const char* name;
    Protocol protocol;
};

class RemoteTabServers : public AppFixture, public ::testing::WithParamInterface<ServerCase> {
protected:
    // The start reports a failure as a text that is not empty. A failed ASSERT in SetUp makes
    // gtest skip the test's body, so no test runs without its server.
    void SetUp() override {
        const std::string error = start_protocol_server(GetParam().protocol, served_, dir_ / "config", server_, sshd_, params_);
        ASSERT_TRUE(error.empty()) << error;
    }

    // The server stopped by its process and started again on the same port, serving the same folder.
    void restart_server() {
        // The SSH server restarts itself. The return keeps this case away from server_ and from
        // the branches below, which start only FTP and WebDAV servers.
        if (sshd_) {
            ASSERT_TRUE(sshd_->restart()) << sshd_->error();
            return;
        }
        // Read before the reset, which destroys the object that knows the port.
        const std::uint16_t port = server_->port();
        // The old server must be gone before the new one starts. With the assignment alone, the
        // new server would be started first, while the old one still held the port.
        server_.reset();
        if (GetParam().protocol == Protocol::Ftp) {
            // The account has to be the one in params_, because the tab connects again with those
            // parameters.
            server_ = std::make_unique<TestServer>(start_ftp_server(served_, "tester", "secret-pw", port));
        } else {
            server_ = std::make_unique<TestServer>(
                start_webdav_server(served_, dir_ / "config", "dav-user", "dav-pass", std::nullopt, std::nullopt, port));
        }
        ASSERT_TRUE(server_->ok()) << server_->error();
    }

    // Does nothing for FTP and WebDAV, so tests call it whatever the protocol. It comes after the
    // file is written, since it works on a path that exists.
    void give(const fs::path& path) {
        if (sshd_) sshd_->give_to_user(path);
    }

    Tab& left() { return active_tab(app().left_pane); }
    // Connects on the test's own thread, hands the connection over to the tab and draws frames
    // until the first listing ends. An ended listing may still have failed: the caller checks
    // error_text.
    void open_tab() {
        start(base_config(), std::nullopt, 2);
        Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params_, no_cancel);
        ASSERT_TRUE(connection) << connection.error();
        // The tab takes ownership of the connection and also gets the parameters, which it needs
        // to connect again when this connection is lost.
        open_remote_tab(app(), Side::Left, params_, std::move(*connection));
        ASSERT_TRUE(frames_until([&] { return !listing_in_progress(left()); }));
    }

    ScopedLanguage english_{true};
    // dir_ is inherited, so it is ready when this initializer runs.
    fs::path served_ = dir_ / "served";
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<SshdServer> sshd_;
    ConnectionParams params_;
};

// after.txt is written only once the new server runs, so its name in the list proves that a single
// refresh reached that server and did not just keep the earlier rows.
TEST_P(RemoteTabServers, TheFirstRefreshAfterTheServerRestartsConnectsAgain) {
    write_file(served_ / "before.txt", "b");
    give(served_ / "before.txt");
    open_tab();
    // gtest evaluates the streamed text only when the check fails, which is exactly when
    // error_text holds a value to dereference.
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

// A temporary that a canceled upload could not remove is recorded for its server; the tab's own
// connection (the dialog's Connect) removes it and its record before the first listing, and so
// does the Refresh that connects again after the server restarted.
TEST_P(RemoteTabServers, ARecordedLeftoverGoesWhenTheTabConnectsAndWhenARefreshConnectsAgain) {
    // SFTP paths are those of the machine's file system, so the folder has its full path there;
    // FTP and WebDAV show the served folder as their root, "/".
    const std::string folder = sshd_ ? served_.string() : "/";
    // Rebuilds what a canceled upload leaves behind: the partial file on the server and the record
    // that names it for these connection parameters.
    const auto leave = [&](const std::string& name) {
        write_file(served_ / name, "partial");
        give(served_ / name);
        ASSERT_TRUE(record_leftover_temporary(params_, join_remote_child(folder, name)));
    };
    // Reads the records from the disk, not from the App. A missing file counts as no records, so
    // the checks hold whether the last removal empties the file or deletes it.
    const auto recorded = [] {
        const std::optional<PathString> config = app_project_dirs();
        std::error_code ec;
        return config && fs::exists(*config + "/leftover-temporaries", ec)
                   ? parse_leftover_temporaries(read_file(*config + "/leftover-temporaries"))
                   : std::vector<LeftoverTemporary>{};
    };
    // No record names this file, so its survival shows that only recorded leftovers are removed.
    write_file(served_ / "kept.txt", "k");
    give(served_ / "kept.txt");
    leave(".big.bin.quennel-part-1a2b3c");
    // Without this check, the empty list expected later could also mean that nothing was ever
    // recorded.
    ASSERT_EQ(recorded().size(), 1u);

    start(base_config(), std::nullopt, 2);
    open_connection_dialog_for(app(), Side::Left);
    ASSERT_TRUE(app().connection_form);
    ConnectionForm& form = *app().connection_form;
    form.protocol = params_.protocol;
    form.host = params_.host;
    form.port_text = std::to_string(params_.port);
    form.username = params_.username;
    form.password = params_.password;
    form.insecure_http = params_.insecure_http;
    form.root_path = folder;
    form.save_as_favorite = false;
    submit_connection_form(app());
    ASSERT_TRUE(frames_until([&] { return !app().connection_form; }));
    // Checked before the wait below: a local tab whose listing is over would satisfy that wait
    // too.
    ASSERT_TRUE(remote_of(left()));
    ASSERT_TRUE(frames_until([&] { return !listing_in_progress(left()); }));
    EXPECT_FALSE(fs::exists(served_ / ".big.bin.quennel-part-1a2b3c"));
    EXPECT_EQ(names_of(left()), (std::vector<std::string>{"kept.txt"}));
    EXPECT_TRUE(recorded().empty());

    restart_server();
    // Left after the restart and under another name, so only the connection made by the coming
    // refresh can remove it.
    leave(".other.bin.quennel-part-4d5e6f");
    press(ImGuiMod_Ctrl | ImGuiKey_R);
    ASSERT_TRUE(frames_until([&] { return !listing_in_progress(left()); }));
    EXPECT_FALSE(left().error_text) << *left().error_text;
    EXPECT_FALSE(fs::exists(served_ / ".other.bin.quennel-part-4d5e6f"));
    EXPECT_EQ(names_of(left()), (std::vector<std::string>{"kept.txt"}));
    EXPECT_TRUE(recorded().empty());
}

// Links are listed as links by SFTP only.
class RemoteTabLinks : public RemoteTabServers {};

TEST_P(RemoteTabLinks, ALinkToAFolderIsAFolderWithTheLinkMarkAndABrokenLinkHasTheMark) {
    fs::create_directories(served_ / "real");
    write_file(served_ / "real" / "inside.txt", "i");
    write_file(served_ / "plain.txt", "p");
    fs::create_directory_symlink(served_ / "real", served_ / "to_real");
    // The target is never created; a symbolic link can be made without one.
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
    // In the order of the names asserted above, which also fixes their count at four and keeps
    // expected[i] in range. Row 1, to_real, is both folder and link; row 2, dangling, is only a
    // link, as it leads to no folder.
    const Row expected[] = {{true, false}, {true, true}, {false, true}, {false, false}};
    frames(1);
    for (std::size_t i = 0; i < left().entries.size(); ++i) {
        const FileEntry& e = left().entries[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.is_dir, expected[i].is_dir);
        EXPECT_EQ(e.is_link, expected[i].is_link);
        // The row's index is part of the item's path: "$$1/##link" is the mark in the row of
        // to_real. Rows without a link must have no such item.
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
    // ".." appears because the tab is now below the folder it was opened on, whose own listing had
    // none.
    EXPECT_EQ(names_of(left()), (std::vector<std::string>{"..", "inside.txt"}));
}

// Tests belong to the class named in their TEST_P, so this runs the link test alone, for SFTP, and
// does not repeat those of the base class. The lambda makes the parameter's name the end of the
// test's name, here "/Sftp".
INSTANTIATE_TEST_SUITE_P(Sftp, RemoteTabLinks, ::testing::Values(ServerCase{"Sftp", Protocol::Sftp}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

// Two tests with three servers give six runs. gtest needs these names to be unique and accepts
// only letters, digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(Servers, RemoteTabServers,
                         ::testing::Values(ServerCase{"Ftp", Protocol::Ftp}, ServerCase{"Sftp", Protocol::Sftp},
                                           ServerCase{"WebDav", Protocol::WebDav}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quennel::test
