// The real program under Xvfb against a real sshd: Ctrl+N, the server's data typed into the
// "Network connection" window, Connect, the new key accepted in "New host key", and the server's
// folder in a new tab of the right pane, saved among the favorites; then F5 on a local file puts
// it on the server.
#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
}  // namespace quennel::test
