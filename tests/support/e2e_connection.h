// The "Network connection" window as a person goes through it in the real program: the server's
// data typed in, and the new host key accepted once its button is armed.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "remote/host_key_window.h"
#include "support/e2e.h"
#include "support/sshd_server.h"

namespace quennel::test {

inline constexpr const char* connection_dialog = "Network connection";

// Opens the window from the pane's toolbar and types the server's data into it (Connect not
// pressed yet).
inline void fill_connection_dialog(ProgramRun& run, const std::string& pane, const SshdServer& server) {
    const auto fill = [&](const std::string& field, const std::string& text) {
        ASSERT_TRUE(run.click_item(in_window(connection_dialog, field)));
        run.key("ctrl+a");
        run.key("BackSpace");
        run.type(text);
    };
    ASSERT_TRUE(run.click_item(in_window(pane, "globe/##toolbar_button")));
    ASSERT_TRUE(run.wait_item(in_window(connection_dialog, "##host"))) << run.stderr_text();
    fill("##host", "127.0.0.1");
    fill("##port", std::to_string(server.port()));
    fill("##username", server.user());
    fill("##password", server.password());
    fill("##remote_folder", server.home().string());
}

// Once the "New host key" question is shown: accepts the key when its button is armed, and waits
// for the window to close on the pane's new tab.
inline void accept_host_key_for_new_tab(ProgramRun& run, const std::string& pane) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(host_key_accept_delay_seconds * 1000.0f) + 300));
    ASSERT_TRUE(run.click_item(in_window("New host key", "Accept")));
    ASSERT_TRUE(run.wait_items(
        [&](const std::vector<RecordedItem>& items) {
            return !find_recorded_window(items, connection_dialog) && !matching_items(items, in_window(pane, "$$1/tab/$$1")).empty();
        },
        std::chrono::seconds(30)))
        << run.stderr_text();
}

}  // namespace quennel::test
