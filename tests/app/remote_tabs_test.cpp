// Remote tabs in the panels against real servers (pyftpdlib, rclone's and nginx's WebDAV): listing by a
// task, navigation with the keys of local tabs, refresh, and the new folder, rename and delete
// dialogs carried out on the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/modal_dialog.h"
#include "app/remote_tab_requests.h"
#include "pane/listing.h"
#include "pane/pane_fixture.h"
#include "pane/selection.h"
#include "remote/connect_remote.h"
#include "remote/ftp_backend.h"
#include "support/remote_servers.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

struct ServerCase {
    const char* name;
    Protocol protocol;
    bool nginx = false;  // WebDAV by nginx, which refuses a folder's URL without its final "/"
};

class RemoteTabs : public AppFixture, public ::testing::WithParamInterface<ServerCase> {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "runtime");
        fs::permissions(dir_ / "runtime", fs::perms::owner_all);
        fs::create_directories(home_dir / "sub");
        fs::create_directories(dir_ / "rclone");
        write_file(home_dir / "a.txt", "alpha");
        write_file(home_dir / "sub" / "inner.txt", "in");
        if (GetParam().protocol == Protocol::Ftp) {
            server = std::make_unique<TestServer>(start_ftp_server(home_dir));
            if (server->ok()) params = ftp_params(server->port());
        } else if (GetParam().nginx) {
            server = std::make_unique<TestServer>(start_nginx_webdav_server(home_dir, dir_ / "nginx", "dav-user", "dav-pass"));
            if (server->ok()) params = webdav_params(server->port(), "dav-user", "dav-pass", false);
        } else {
            server = std::make_unique<TestServer>(start_webdav_server(home_dir, dir_ / "rclone", "dav-user", "dav-pass"));
            if (server->ok()) params = webdav_params(server->port(), "dav-user", "dav-pass", false);
        }
        ASSERT_TRUE(server->ok()) << server->error();
    }

    Tab& left() { return active_tab(app().left_pane); }
    void settle() {
        ASSERT_TRUE(frames_until([&] {
            const auto& ops = app().operations.operations;
            const bool queue_done = std::all_of(ops.begin(), ops.end(), [](const Operation& op) { return op.finished; });
            return queue_done && !listing_in_progress(left()) && app().name_changes.pending.empty();
        }));
    }
    void put_cursor_on(const std::string& name) {
        for (std::size_t i = 0; i < left().entries.size(); ++i) {
            if (left().entries[i].name == name) {
                left().selection.clear();
                left().cursor = i;
                return;
            }
        }
        ADD_FAILURE() << "no entry " << name;
    }
    std::string under_cursor() { return left().cursor < left().entries.size() ? left().entries[left().cursor].name : std::string(); }

    ScopedLanguage english_{true};
    fs::path home_dir = dir_ / "served";
    std::unique_ptr<TestServer> server;
    ConnectionParams params;
    // The private temporary folder (the opened copies') inside the test's own.
    ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", (dir_ / "runtime").c_str()};
};

TEST_P(RemoteTabs, BrowseCreateRenameAndDeleteWithTheKeysOfLocalTabs) {
    start(base_config(), std::nullopt, 2);
    Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params, no_cancel);
    ASSERT_TRUE(connection) << connection.error();
    open_remote_tab(app(), Side::Left, params, std::move(*connection));
    ASSERT_EQ(app().left_pane.active, 1u);
    settle();
    EXPECT_EQ(names_of(left()), (std::vector<std::string>{"sub", "a.txt"}));  // the root has no ".."
    EXPECT_FALSE(left().error_text) << *left().error_text;
    EXPECT_EQ(left().path_text.find(params.password), std::string::npos);
    EXPECT_NE(left().path_text.find(params.username + "@127.0.0.1"), std::string::npos) << left().path_text;
    // Both servers take the password in clear, and the status bar says so.
    const std::optional<std::string_view> notice = shown_status_message(app(), StatusClock::now());
    ASSERT_TRUE(notice);
    EXPECT_EQ(*notice, GetParam().protocol == Protocol::Ftp ? "The password travels in clear (FTP)." : "The password travels in clear (HTTP).");

    // Enter goes in, Backspace comes back up with the cursor on the folder left.
    put_cursor_on("sub");
    press(ImGuiKey_Enter);
    settle();
    EXPECT_EQ(names_of(left()), (std::vector<std::string>{"..", "inner.txt"}));
    press(ImGuiKey_Backspace);
    settle();
    EXPECT_EQ(under_cursor(), "sub");

    // A change made on the server by someone else shows after Ctrl+R.
    Result<std::unique_ptr<RemoteFileSystem>> other = connect_remote(params, no_cancel);
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE((*other)->make_dir("/from elsewhere").ok());
    press(ImGuiMod_Ctrl | ImGuiKey_R);
    settle();
    EXPECT_EQ(names_of(left()), (std::vector<std::string>{"from elsewhere", "sub", "a.txt"}));

    // F7: the folder is made on the server and selected once listed again.
    press(ImGuiKey_F7);
    ASSERT_TRUE(app().modal && app().modal->is<ModalDialog::NewFolder>());
    frames(2);
    press(ImGuiMod_Ctrl | ImGuiKey_A);
    ui_.type_text("made");
    frames(1);
    press(ImGuiKey_Enter);
    settle();
    EXPECT_FALSE(app().modal);
    EXPECT_TRUE(fs::is_directory(home_dir / "made"));
    EXPECT_EQ(selected_or_cursor_paths(left()), (std::vector<PathString>{left().path + "/made"}));

    // F2 renames on the server; onto a taken name it is refused with the server's error.
    frames(1);
    put_cursor_on("a.txt");
    press(ImGuiKey_F2);
    ASSERT_TRUE(app().modal && app().modal->is<ModalDialog::Rename>());
    frames(2);
    press(ImGuiMod_Ctrl | ImGuiKey_A);
    ui_.type_text("b.txt");
    frames(1);
    press(ImGuiKey_Enter);
    settle();
    EXPECT_TRUE(fs::exists(home_dir / "b.txt"));
    EXPECT_FALSE(fs::exists(home_dir / "a.txt"));
    EXPECT_EQ(selected_or_cursor_paths(left()), (std::vector<PathString>{left().path + "/b.txt"}));
    apply_dialog_outcome(app(), DialogOutcome::Rename{left().entries[left().cursor].path(), "made", Side::Left});
    settle();
    ASSERT_TRUE(app().modal && app().modal->is<ModalDialog::Message>());
    EXPECT_EQ(std::get<ModalDialog::Message>(app().modal->value).title, "Cannot rename");
    EXPECT_TRUE(fs::exists(home_dir / "b.txt"));
    app().modal.reset();
    frames(1);

    // Delete always asks for a permanent deletion; a folder goes with everything in it.
    put_cursor_on("sub");
    press(ImGuiKey_Delete);
    ASSERT_TRUE(app().modal && app().modal->is<ModalDialog::ConfirmDelete>());
    EXPECT_TRUE(std::get<ModalDialog::ConfirmDelete>(app().modal->value).permanent);
    std::vector<PathString> paths = std::get<ModalDialog::ConfirmDelete>(app().modal->value).paths;
    app().modal.reset();
    apply_dialog_outcome(app(), DialogOutcome::Delete{std::move(paths), Side::Left, true});
    settle();
    EXPECT_FALSE(app().modal);
    EXPECT_FALSE(fs::exists(home_dir / "sub"));
    EXPECT_EQ(names_of(left()), (std::vector<std::string>{"from elsewhere", "made", "b.txt"}));
}

TEST_P(RemoteTabs, AFolderIsMadeRenamedAndRemovedWithEverythingInIt) {
    start(base_config(), std::nullopt, 2);
    Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params, no_cancel);
    ASSERT_TRUE(connection) << connection.error();
    open_remote_tab(app(), Side::Left, params, std::move(*connection));
    settle();
    apply_dialog_outcome(app(), DialogOutcome::CreateFolder{"new dir", Side::Left});
    settle();
    ASSERT_FALSE(app().modal) << std::get<ModalDialog::Message>(app().modal->value).text;
    ASSERT_TRUE(fs::is_directory(home_dir / "new dir"));
    put_cursor_on("new dir");
    apply_dialog_outcome(app(), DialogOutcome::Rename{left().entries[left().cursor].path(), "odd", Side::Left});
    settle();
    ASSERT_FALSE(app().modal) << std::get<ModalDialog::Message>(app().modal->value).text;
    ASSERT_TRUE(fs::is_directory(home_dir / "odd"));
    EXPECT_FALSE(fs::exists(home_dir / "new dir"));
    // A tree: its files go, then its folders, the deepest first.
    fs::create_directories(home_dir / "odd" / "deeper" / "deepest");
    write_file(home_dir / "odd" / "one.txt", "1");
    write_file(home_dir / "odd" / "deeper" / "two.txt", "2");
    press(ImGuiMod_Ctrl | ImGuiKey_R);
    settle();
    put_cursor_on("odd");
    apply_dialog_outcome(app(), DialogOutcome::Delete{{left().entries[left().cursor].path()}, Side::Left, true});
    settle();
    ASSERT_EQ(app().operations.operations.size(), 1u);
    const Operation& deletion = app().operations.operations.front();
    EXPECT_TRUE(deletion.errors.empty()) << deletion.errors.front().first << " : " << deletion.errors.front().second;
    EXPECT_FALSE(fs::exists(home_dir / "odd"));
}

TEST_P(RemoteTabs, EnterOnAFileFetchesItThenHandsTheCopyToItsApplication) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    bytes += "\r\n\n\r";
    write_file(home_dir / "every byte.bin", bytes);
    const fs::path opener = dir_ / "opener";
    const fs::path opened = dir_ / "opened";
    write_file(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + ".part' && mv '" + opened.string() + ".part' '" +
                           opened.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    start(base_config(), std::nullopt, 2);
    app().opener = SystemOpener(opener.string());
    Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params, no_cancel);
    ASSERT_TRUE(connection) << connection.error();
    open_remote_tab(app(), Side::Left, params, std::move(*connection));
    settle();
    put_cursor_on("every byte.bin");
    press(ImGuiKey_Enter);
    ASSERT_TRUE(frames_until([&] { return fs::exists(opened); }));
    EXPECT_FALSE(app().modal);
    const std::string copy = read_file(opened);
    EXPECT_EQ(fs::path(copy).parent_path(), dir_ / "runtime" / "quennel" / "quennel_open");
    EXPECT_EQ(fs::path(copy).filename(), "every byte.bin");
    EXPECT_EQ(read_file(copy), bytes);
    // Opened again, the copy replaces the first one, with no question.
    write_file(home_dir / "every byte.bin", "changed since");
    fs::remove(opened);
    press(ImGuiKey_Enter);
    ASSERT_TRUE(frames_until([&] { return fs::exists(opened); }));
    EXPECT_FALSE(app().modal);
    EXPECT_EQ(read_file(opened), copy);
    EXPECT_EQ(read_file(copy), "changed since");
}

TEST_P(RemoteTabs, AFolderTheServerRefusesIsHeadedAccessDenied) {
    start(base_config(), std::nullopt, 2);
    Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params, no_cancel);
    ASSERT_TRUE(connection) << connection.error();
    open_remote_tab(app(), Side::Left, params, std::move(*connection));
    settle();
    // The folder goes from the server after the listing: entering it is refused, the connection stays.
    fs::remove_all(home_dir / "sub");
    put_cursor_on("sub");
    press(ImGuiKey_Enter);
    settle();
    ASSERT_TRUE(left().error_text);
    frames(1);
    EXPECT_TRUE(find_item(in_window("pane_left", "Access denied"))) << *left().error_text;
    EXPECT_FALSE(find_item(in_window("pane_left", "Connection failed")));
}

TEST_P(RemoteTabs, AConnectionThatCannotBeMadeForAChangeSaysSo) {
    start(base_config(), std::nullopt, 2);
    Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params, no_cancel);
    ASSERT_TRUE(connection) << connection.error();
    open_remote_tab(app(), Side::Left, params, std::move(*connection));
    settle();
    // The change's own connection is refused: the message names no password.
    remote_of(left())->params.password = "wrong-password";
    apply_dialog_outcome(app(), DialogOutcome::CreateFolder{"never", Side::Left});
    settle();
    ASSERT_TRUE(app().modal && app().modal->is<ModalDialog::Message>());
    const std::string& text = std::get<ModalDialog::Message>(app().modal->value).text;
    EXPECT_EQ(text.rfind("Could not connect: ", 0), 0u) << text;
    EXPECT_EQ(text.find("wrong-password"), std::string::npos);
    EXPECT_FALSE(fs::exists(home_dir / "never"));
}

class RemoteTabsHostile : public AppFixture {
protected:
    // A tab on the scripted server, whose replies are waited for `timeout` at most.
    void open_on(const std::string& mode, std::chrono::seconds timeout = std::chrono::seconds(1)) {
        server = std::make_unique<TestServer>(start_hostile_ftp(mode));
        ASSERT_TRUE(server->ok()) << server->error();
        start(base_config(), std::nullopt, 2);
        Result<std::unique_ptr<FtpBackend>> connection = ftp_connect(ftp_params(server->port()), FtpOptions{.timeout = timeout}, no_cancel);
        ASSERT_TRUE(connection) << connection.error();
        open_remote_tab(app(), Side::Left, ftp_params(server->port()), std::move(*connection));
    }
    Tab& left() { return active_tab(app().left_pane); }
    // An item of the left pane drawn in the last frame.
    bool drawn(const std::string& path) { return find_item(in_window("pane_left", path)).has_value(); }

    ScopedLanguage english_{true};
    std::unique_ptr<TestServer> server;
};

TEST_F(RemoteTabsHostile, AServerThatStopsAnsweringLeavesTheWindowDrawingThenFailsInThePane) {
    open_on("silent_list");
    // The window goes on drawing while the listing waits on the server.
    frames_->settle = false;
    const auto before = std::chrono::steady_clock::now();
    frames(20);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));
    EXPECT_TRUE(listing_in_progress(left()));
    ASSERT_TRUE(frames_until([&] { return !listing_in_progress(left()); }));
    ASSERT_TRUE(left().error_text);
    EXPECT_EQ(left().error_text->rfind("Connection error: ", 0), 0u) << *left().error_text;
    EXPECT_TRUE(left().entries.empty());
    // The heading says what failed: the connection, not the folder's access.
    frames(1);
    EXPECT_TRUE(drawn("Connection failed"));
    EXPECT_FALSE(drawn("Access denied"));
    EXPECT_TRUE(drawn(*left().error_text));
}

TEST_F(RemoteTabsHostile, AStalledRelistingShowsTheLoadingStateThenTheConnectionFailure) {
    open_on("silent_relist", std::chrono::seconds(4));
    ASSERT_TRUE(frames_until([&] { return !listing_in_progress(left()); }));
    ASSERT_EQ(names_of(left()), (std::vector<std::string>{"ok.txt"}));
    frames(1);
    ASSERT_TRUE(drawn("$$0/##row"));
    // Refresh: the server never answers this listing. A quick one would keep the rows; this one
    // gives way to the loading state while the window goes on drawing.
    frames_->settle = false;
    press(ImGuiMod_Ctrl | ImGuiKey_R);
    ASSERT_TRUE(listing_in_progress(left()));
    EXPECT_TRUE(drawn("$$0/##row"));
    EXPECT_FALSE(drawn("##loading"));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(frames_until([&] { return drawn("##loading"); }));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    EXPECT_TRUE(listing_in_progress(left()));
    EXPECT_FALSE(drawn("$$0/##row"));
    // The time-out ends it with the connection's failure.
    ASSERT_TRUE(frames_until([&] { return !listing_in_progress(left()); }));
    frames(1);
    ASSERT_TRUE(left().error_text);
    EXPECT_FALSE(drawn("##loading"));
    EXPECT_TRUE(drawn("Connection failed"));
    EXPECT_FALSE(drawn("Access denied"));
}

TEST_F(RemoteTabsHostile, NamesThatLeaveTheFolderAreNeverListed) {
    open_on("names");
    ASSERT_TRUE(frames_until([&] { return !listing_in_progress(left()); }));
    EXPECT_FALSE(left().error_text);
    EXPECT_EQ(names_of(left()), (std::vector<std::string>{"ok.txt"}));
    // How many names were left out is told in the status bar, with the first ("." and ".." are no
    // entries of a listing).
    const std::optional<std::string_view> told = shown_status_message(app(), StatusClock::now());
    ASSERT_TRUE(told);
    EXPECT_EQ(*told, "4 names refused in the folder /, the first: \"../x\"");
}

TEST_F(RemoteTabsHostile, AnOpeningStalledOnTheServerHoldsNoNameChangeAndItsCancelEndsIt) {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str());
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    // The server sends 512 KiB of a file, then nothing more.
    open_on("stall", std::chrono::seconds(30));
    write_file(dir_ / "opener", "#!/bin/sh\nprintf '%s' \"$1\" > '" + (dir_ / "opened").string() + "'\n");
    fs::permissions(dir_ / "opener", fs::perms::owner_all);
    app().opener = SystemOpener((dir_ / "opener").string());
    ASSERT_TRUE(frames_until([&] { return !listing_in_progress(left()); }));
    ASSERT_EQ(names_of(left()), (std::vector<std::string>{"ok.txt"}));
    left().cursor = 0;
    press(ImGuiKey_Enter);
    ASSERT_EQ(app().operations.operations.size(), 1u);
    const std::uint64_t id = app().operations.operations.front().id;
    ASSERT_TRUE(frames_until([&] { return app().operations.operations.front().done_bytes > 0; }));

    // F7 in the other pane's local folder is done meanwhile.
    const fs::path beside = fs::path(active_tab(app().right_pane).path) / "made meanwhile";
    app().active_side = Side::Right;
    press(ImGuiKey_F7);
    ASSERT_TRUE(app().modal && app().modal->is<ModalDialog::NewFolder>());
    frames(2);
    press(ImGuiMod_Ctrl | ImGuiKey_A);
    ui_.type_text("made meanwhile");
    frames(1);
    const auto asked = std::chrono::steady_clock::now();
    press(ImGuiKey_Enter);
    ASSERT_TRUE(frames_until([&] { return fs::is_directory(beside); }));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_FALSE(app().operations.operations.front().finished);

    // The opening's Cancel in the list ends it at once; nothing is opened, no copy is left.
    frames(1);
    ASSERT_TRUE(click_item(in_window("ops_bar", "$$" + std::to_string(id) + "/Cancel##cancel")));
    const auto canceled = std::chrono::steady_clock::now();
    ASSERT_TRUE(frames_until([&] { return app().operations.operations.front().finished; }));
    EXPECT_LT(std::chrono::steady_clock::now() - canceled, std::chrono::seconds(2));
    EXPECT_TRUE(app().operations.operations.front().canceled);
    frames(3);
    EXPECT_FALSE(app().modal);
    EXPECT_FALSE(fs::exists(dir_ / "opened"));
    const fs::path copies = dir_ / "runtime" / "quennel" / "quennel_open";
    ASSERT_TRUE(fs::is_directory(copies));
    EXPECT_TRUE(fs::is_empty(copies));
}

TEST_F(RemoteTabsHostile, NewFolderRenameAndDeleteGoThroughTheFileSystemAndTellWhatTheServerRefused) {
    open_on("names_in_folder");
    ASSERT_TRUE(frames_until([&] { return !listing_in_progress(left()); }));
    ASSERT_EQ(names_of(left()), (std::vector<std::string>{"d"}));
    const auto settled = [&] {
        const auto& ops = app().operations.operations;
        return std::all_of(ops.begin(), ops.end(), [](const Operation& op) { return op.finished; }) && app().name_changes.pending.empty() &&
               !listing_in_progress(left());
    };
    const auto message = [&]() -> std::string {
        if (!app().modal || !app().modal->is<ModalDialog::Message>()) return "(no message)";
        const ModalDialog::Message& shown = std::get<ModalDialog::Message>(app().modal->value);
        return shown.title + ": " + shown.text;
    };

    // The server refuses MKD and RNFR: each failure is the server's own answer, in its dialog.
    apply_dialog_outcome(app(), DialogOutcome::CreateFolder{"made", Side::Left});
    ASSERT_TRUE(frames_until(settled));
    EXPECT_EQ(message(), "Cannot create folder: Invalid response: [502] not here");
    app().modal.reset();
    apply_dialog_outcome(app(), DialogOutcome::Rename{left().entries[0].path(), "e", Side::Left});
    ASSERT_TRUE(frames_until(settled));
    EXPECT_EQ(message(), "Cannot rename: Invalid response: [502] not here");
    app().modal.reset();

    // Deleting the folder: every name its listing refuses is an error of the operation, and so is
    // the folder kept; nothing is written to the journal.
    const std::size_t journal_size = app().journal.size();
    apply_dialog_outcome(app(), DialogOutcome::Delete{{left().entries[0].path()}, Side::Left, true});
    ASSERT_TRUE(frames_until(settled));
    ASSERT_EQ(app().operations.operations.size(), 1u);
    const Operation& deletion = app().operations.operations.front();
    std::vector<std::string> errors;
    for (const auto& [path, text] : deletion.errors) errors.push_back(text);
    for (const char* refused : {"\"../x\"", "\"a/b\"", "Folder not removed"}) {
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) { return e.find(refused) != std::string::npos; }))
            << refused;
    }
    EXPECT_EQ(app().journal.size(), journal_size);
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteTabs,
                         ::testing::Values(ServerCase{"Ftp", Protocol::Ftp}, ServerCase{"WebDav", Protocol::WebDav},
                                           ServerCase{"NginxWebDav", Protocol::WebDav, true}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quennel::test
