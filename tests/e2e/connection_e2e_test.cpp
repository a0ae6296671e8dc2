// The real program under Xvfb against a real sshd: Ctrl+N, the server's data typed into the
// "Network connection" window, Connect, the new key accepted in "New host key", and the server's
// folder in a new tab of the right pane, saved among the favorites; then F5 on a local file puts
// it on the server.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "settings/config_file.h"
#include "support/e2e.h"
#include "support/e2e_connection.h"
#include "support/sshd_server.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ConnectionE2E, ConnectToSshdAcceptTheKeyAndSeeTheRemoteTab) {
    SshdServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    write_file(server.home() / "on-the-server.txt", "hello");
    server.give_to_user(server.home() / "on-the-server.txt");

    Xvfb x(1600, 1000);
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {}, {}, [&](const fs::path& home) {
        AppConfig c = default_config();
        c.lang = UiLanguage::En;
        c.hide_about_on_startup = true;
        write_file(home / "outbox/to-send.txt", "sent from the left pane\n");
        c.left_path = (home / "outbox").string();
        c.right_path = home.string();
        write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(c));
    });
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();

    // The right pane is active: the dialog is aimed at it.
    fill_connection_dialog(run, "pane_right", server);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "connection-dialog.png");
    ASSERT_TRUE(run.click_item(in_window(connection_dialog, "Connect")));

    // The key is new: the question comes while the window goes on drawing.
    ASSERT_TRUE(run.wait_item(in_window("New host key", "Accept"), 30s)) << run.stderr_text();
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "connection-new-host-key.png");
    // The accepting button is armed only a moment after the window appeared. The dialog closes on
    // the new tab of the right pane, which lists the server's folder.
    accept_host_key_for_new_tab(run, "pane_right");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(run.wait_item(in_window("pane_right", "$$0/##row"), 20s)) << run.stderr_text();
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "connection-remote-tab.png");

    // The connection is saved, without its password in clear, and the key is remembered.
    const std::optional<AppConfig> saved = parse_config_text(read_file(run.config_dir() / "config.json"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->remote_favorites.size(), 1u);
    EXPECT_EQ(saved->remote_favorites[0].label, server.user() + "@127.0.0.1");
    EXPECT_EQ(saved->remote_favorites[0].port, server.port());
    ASSERT_TRUE(saved->remote_favorites[0].password_protected);
    EXPECT_EQ(read_file(run.config_dir() / "config.json").find(server.password()), std::string::npos);
    EXPECT_NE(read_file(run.config_dir() / "known_hosts").find("[127.0.0.1]:" + std::to_string(server.port())), std::string::npos);
    EXPECT_TRUE(run.find_item(in_window("sidebar", "$$0/##remote_favorite")));

    // F5 on the left pane's file sends it to the server's folder shown by the right pane.
    ASSERT_TRUE(run.click_item(in_window("pane_left", "$$1/##row")));
    run.key("F5");
    ASSERT_TRUE(run.wait_done([&] { return fs::exists(server.home() / "to-send.txt"); }, 30s)) << run.stderr_text();
    ASSERT_TRUE(run.wait_done([&] { return read_file(server.home() / "to-send.txt") == "sent from the left pane\n"; }, 30s));
    ASSERT_TRUE(run.wait_item(in_window("pane_right", "$$1/##row"), 20s)) << "the right pane lists the sent file";
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "connection-after-upload.png");

    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

// The socket inodes of the process's TCP connections to 127.0.0.1 at this port (from /proc).
std::set<std::string> connections_to(pid_t pid, std::uint16_t port) {
    std::set<std::string> own;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (!ec && target.starts_with("socket:[")) own.insert(target.substr(8, target.size() - 9));
    }
    std::set<std::string> found;
    std::ifstream tcp("/proc/" + std::to_string(pid) + "/net/tcp");
    std::string line;
    char remote[64];
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> peer >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        std::snprintf(remote, sizeof remote, "0100007F:%04X", static_cast<unsigned>(port));
        if (peer == remote && own.contains(inode)) found.insert(inode);
    }
    return found;
}

// Connect to a server whose every process is stopped (SIGSTOP), then the window's close control
// while it connects: the window closes, the connect ends at once (its connection closed within
// 2 s), and once the server runs again no question and no tab come from it.
TEST(ConnectionE2E, ClosingTheWindowEndsTheConnectToAStoppedServerAndOpensNoTab) {
    SshdServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    Xvfb x(1600, 1000);
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {}, {}, [&](const fs::path& home) {
        AppConfig c = default_config();
        c.lang = UiLanguage::En;
        c.hide_about_on_startup = true;
        c.left_path = home.string();
        c.right_path = home.string();
        write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(c));
    });
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    fill_connection_dialog(run, "pane_right", server);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(stop_process(server.pid()));
    ASSERT_TRUE(run.click_item(in_window(connection_dialog, "Connect")));
    ASSERT_TRUE(run.wait_done([&] { return !connections_to(run.pid(), server.port()).empty(); })) << "the connect reached the server";
    ASSERT_TRUE(run.click_item(in_window(connection_dialog, "##dialog_close")));
    const auto canceled = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_until([&] { return connections_to(run.pid(), server.port()).empty(); }, 10s));
    EXPECT_LE(std::chrono::steady_clock::now() - canceled, 2s) << "the connect ran on after the window closed";
    ASSERT_TRUE(run.wait_items([](const std::vector<RecordedItem>& items) { return !find_recorded_window(items, connection_dialog); }));

    ::kill(server.pid(), SIGCONT);
    for (const pid_t p : descendant_processes(server.pid())) ::kill(p, SIGCONT);
    // A connect that ran on would now get the server's key and put it to the user.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(run.settle());
    const std::vector<RecordedItem> items = run.items();
    EXPECT_FALSE(find_recorded_window(items, "New host key"));
    EXPECT_FALSE(find_recorded_window(items, connection_dialog));
    EXPECT_TRUE(matching_items(items, in_window("pane_right", "$$1/tab/$$1")).empty()) << "a tab opened";
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

// F7 on a server tab while every process of the server is stopped (SIGSTOP): the new folder's work
// reaches the server and waits on it; closing the tab ends it (its connection closed within 2 s),
// and once the server runs again no folder is made and no message comes.
TEST(ConnectionE2E, ClosingAServerTabEndsItsNewFolderOnAStoppedServer) {
    SshdServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    write_file(server.home() / "on-the-server.txt", "hello");
    server.give_to_user(server.home() / "on-the-server.txt");
    Xvfb x(1600, 1000);
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {}, {}, [&](const fs::path& home) {
        AppConfig c = default_config();
        c.lang = UiLanguage::En;
        c.hide_about_on_startup = true;
        c.left_path = home.string();
        c.right_path = home.string();
        write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(c));
    });
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    fill_connection_dialog(run, "pane_right", server);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(run.click_item(in_window(connection_dialog, "Connect")));
    ASSERT_TRUE(run.wait_item(in_window("New host key", "Accept"), 30s)) << run.stderr_text();
    accept_host_key_for_new_tab(run, "pane_right");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(run.wait_item(in_window("pane_right", "$$0/##row"), 20s)) << run.stderr_text();
    ASSERT_TRUE(run.click_item(in_window("pane_right", "$$0/##row")));
    const std::set<std::string> tab_connections = connections_to(run.pid(), server.port());

    ASSERT_TRUE(stop_process(server.pid()));
    for (const pid_t p : descendant_processes(server.pid())) ASSERT_TRUE(stop_process(p));
    run.key("F7");
    ASSERT_TRUE(run.wait_item(in_window("New folder##modal_dialog", "##entry_name"))) << run.stderr_text();
    run.type("made late");
    run.key("Return");
    std::set<std::string> own;
    ASSERT_TRUE(run.wait_done([&] {
        own.clear();
        for (const std::string& inode : connections_to(run.pid(), server.port())) {
            if (!tab_connections.contains(inode)) own.insert(inode);
        }
        return !own.empty();
    })) << "the new folder's work reached the server";
    run.key("ctrl+w");
    const auto canceled = std::chrono::steady_clock::now();
    const auto still_open = [&] {
        const std::set<std::string> now = connections_to(run.pid(), server.port());
        return std::any_of(own.begin(), own.end(), [&](const std::string& inode) { return now.contains(inode); });
    };
    EXPECT_TRUE(wait_until([&] { return !still_open(); }, 10s));
    EXPECT_LE(std::chrono::steady_clock::now() - canceled, 2s) << "the new folder's work ran on after its tab closed";
    ASSERT_TRUE(run.wait_items(
        [](const std::vector<RecordedItem>& items) { return matching_items(items, in_window("pane_right", "$$1/tab/$$1")).empty(); }));

    ::kill(server.pid(), SIGCONT);
    for (const pid_t p : descendant_processes(server.pid())) ::kill(p, SIGCONT);
    // Work that ran on would now make the folder, or tell its failure in a message box.
    EXPECT_FALSE(wait_until([&] { return fs::exists(server.home() / "made late"); }, 5s)) << "the folder was made after its tab closed";
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(run.settle());
    std::set<std::string> dialogs;
    for (const RecordedItem& item : run.items()) {
        if (item.window.find("##modal_dialog") != std::string::npos) dialogs.insert(item.window);
    }
    EXPECT_TRUE(dialogs.empty()) << "a message came after the tab closed: " << *dialogs.begin();
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

}  // namespace
}  // namespace quennel::test
