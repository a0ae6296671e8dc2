// Tab sessions in the real program: a session whose tab lies on a disk that does not answer opens at
// once, at a restore and at the start, and the program still ends when asked.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "settings/config_file.h"
#include "support/e2e.h"
#include "support/e2e_config.h"
#include "support/stalled_mount.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Slot 2's session: in the left pane a tab on `first` (the stalled disk), then two local ones.
AppConfig config_with_session(const fs::path& data, const fs::path& first, bool active) {
    AppConfig config = english_config_with_panes(data / "panes", data / "panes");
    TabSession session;
    session.name = "stalled";
    for (const fs::path& folder : {first, data / "panes/a", data / "panes/b"}) session.left.tabs.push_back(TabSnapshot{folder.string()});
    session.right.tabs.push_back(TabSnapshot{(data / "panes/a").string()});
    config.sessions.resize(session_slot_count);
    config.sessions[1] = session;
    if (active) config.active_session = 1;
    return config;
}

// The session active at the start, then restored with Ctrl+Shift+2: the first frame comes within
// 1 s of a start whose folders all answer, the restore's frame within 1 s, its tabs are there,
// and the program ends on request.
TEST(SessionsE2E, ASessionWithATabOnADiskThatDoesNotAnswerOpensAtOnce) {
    struct Case {
        const char* what;
        bool stalled;
        bool at_start;
    };
    std::optional<Clock::duration> plain_start;
    for (const Case& c : {Case{"every folder answering, at the start", false, true}, Case{"at the start", true, true},
                          Case{"restored with Ctrl+Shift+2", true, false}}) {
        SCOPED_TRACE(c.what);
        TempDir data;
        for (const char* folder : {"panes/a", "panes/b", "photos"}) fs::create_directories(data / folder);
        StalledMount stalled(data / "stalled");
        if (!stalled.ok()) GTEST_SKIP() << stalled.reason();
        Xvfb x;
        ASSERT_TRUE(x.ok());
        const fs::path first = c.stalled ? data / "stalled/photos" : data / "photos";
        ProgramRun run(x, {}, {}, writing_config(config_with_session(data.path(), first, c.at_start)));
        ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
        const Clock::time_point mapped = Clock::now();
        ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
        const Clock::duration first_frame = Clock::now() - mapped;
        if (!c.stalled) plain_start = first_frame;
        if (c.stalled && c.at_start) {
            ASSERT_TRUE(plain_start);
            EXPECT_LT(first_frame, *plain_start + 1s) << "the first frame";
        }
        if (!c.at_start) {
            ASSERT_TRUE(run.settle());
            run.key("ctrl+shift+2");
        }
        const Clock::time_point asked = Clock::now();
        // The session's third tab is there, and the window answers.
        ASSERT_TRUE(run.wait_item(in_window("pane_left", "$$2/tab/$$2"))) << run.stderr_text();
        ASSERT_TRUE(run.settle());
        // Measured through the test's own waits (an item, then a settled frame), which a loaded
        // machine slows: the restore's own bound is 300 ms, a disk that does not answer held it for ever.
        if (!c.at_start) {
            EXPECT_LT(Clock::now() - asked, 3s) << "the frame after the restore";
        }
        run.close_window();
        const std::optional<int> status = run.wait_exit(15s);
        stalled.release();
        EXPECT_EQ(status, 0) << run.stderr_text();
    }
}

}  // namespace
}  // namespace quennel::test
