// The host-key question windows in the App's drawing pass: a scripted question, the answer on the
// attempt's channel, and, with a real sshd, the answer reaching the waiting SSH connection.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <future>

#include "app/app_fixture.h"
#include "core/text.h"
#include "quennelops/ui_language.h"
#include "remote/host_key_window.h"
#include "remote/sftp_backend.h"
#include "support/sshd_server.h"

namespace quennel::test {
namespace {

// Sample text for the windows; no test compares the fingerprint itself. ask() copies the question,
// so these can be shared.
const HostKeyQuestion new_key{HostKeyQuestion::NewKey{"ssh-ed25519", "SHA256:AbCdEfGhIjKlMnOpQrStUvWxYz0123456789+/abcde"}};
const HostKeyQuestion changed_key{HostKeyQuestion::ChangedKey{"ssh-ed25519", "?", "SHA256:AbCdEfGhIjKlMnOpQrStUvWxYz0123456789+/abcde"}};

// Frames enough for the accepting button to be armed (1/60 s each).
constexpr int arming_frames = static_cast<int>(host_key_accept_delay_seconds * 60.0f) + 2;

// Stands in for a connection attempt: the app state holds the sending end of the answer channel,
// and the test keeps the receiving end to see what a click sent.
class RemoteHostKeyWindow : public AppFixture {
protected:
    void SetUp() override {
        start(base_config());
        // Both flags are set together, one for the app and one for quennelops. With 1 the windows
        // have the English titles that the tests look up by name.
        set_ui_language_flag(1);
        quennelops::set_ui_language_flag(1);
    }
    // Puts a question to the window, as the connection intake does.
    void ask(const HostKeyQuestion& question, std::string host = "nas.example") {
        auto channel = make_channel<HostKeyAnswer>();
        // Keeps the receiver alive as a member. Without it the channel would count as abandoned
        // and the window's answer would be lost.
        answers_ = std::move(channel.receiver);
        app().host_key_question = HostKeyQuestionState{std::move(host), question, std::move(channel.sender)};
        // Lets the window be drawn before a test looks for it or clicks in it.
        frames(2);
    }
    bool pending() const { return callbacks_->app()->host_key_question && callbacks_->app()->host_key_question->pending_question.has_value(); }
    ImGuiWindow* window(const char* name) const {
        // ImGui looks windows up in its current context, which is global, so it is set first.
        // Windows that are no longer drawn can still be found by name; Active tells whether this
        // one was drawn.
        ImGui::SetCurrentContext(ui_.context());
        ImGuiWindow* found = ImGui::FindWindowByName(name);
        return found && found->Active ? found : nullptr;
    }

    Receiver<HostKeyAnswer> answers_;
};

TEST_F(RemoteHostKeyWindow, ANewKeyIsShownAndRejectRefusesAtOnce) {
    ask(new_key);
    ImGuiWindow* shown = window("New host key");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->Flags & ImGuiWindowFlags_NoTitleBar);
    EXPECT_GE(shown->ContentSize.x, 360.0f);
    ASSERT_TRUE(find_item(in_window("New host key", "Accept")));
    ASSERT_TRUE(click_item(in_window("New host key", "Reject")));
    // Refusing needs no waiting time, unlike accepting: the click comes right after the window
    // appeared.
    EXPECT_EQ(answers_.try_recv(), HostKeyAnswer::Refuse);
    EXPECT_FALSE(pending());
    // The window goes inactive only once a frame has passed without drawing it.
    frames(1);
    EXPECT_EQ(window("New host key"), nullptr);
}

TEST_F(RemoteHostKeyWindow, AcceptCountsOnlyAsADeliberateClickAndTheCloseControlDoesNothing) {
    ask(new_key);
    // At once after the window appeared: nothing (a double click meant for something else).
    ASSERT_TRUE(click_item(in_window("New host key", "Accept")));
    EXPECT_TRUE(pending());
    ASSERT_TRUE(click_item(in_window("New host key", "##dialog_close")));
    EXPECT_TRUE(pending());
    // Neither click may have sent anything, not even a refusal.
    EXPECT_FALSE(answers_.try_recv());
}

TEST_F(RemoteHostKeyWindow, TheSecondClickOfADoubleClickNeverAccepts) {
    ask(new_key);  // shown at frame 0; the frames are 1/60 s apart
    frames(20);
    // Pressed at 23/60 s, before the button is armed; the second press at 32/60 s is armed but
    // completes a double click.
    ASSERT_TRUE(click_item(in_window("New host key", "Accept")));
    frames(6);
    // The two presses are 9 frames or 0.15 s apart, inside ImGui's default double-click time of
    // 0.3 s.
    ASSERT_TRUE(click_item(in_window("New host key", "Accept")));
    EXPECT_TRUE(pending());
    // Half a second of pause makes the next press a single click again, and by now the button is
    // armed.
    frames(30);
    ASSERT_TRUE(click_item(in_window("New host key", "Accept")));
    EXPECT_EQ(answers_.try_recv(), HostKeyAnswer::Accept);
    EXPECT_FALSE(pending());
}

TEST_F(RemoteHostKeyWindow, AChangedKeyIsFramedInRedAndEnterAborts) {
    ask(changed_key);
    ImGuiWindow* shown = window("The host key has changed");
    ASSERT_NE(shown, nullptr);
    EXPECT_FLOAT_EQ(shown->WindowBorderSize, 1.0f);
    EXPECT_GE(shown->ContentSize.x, 400.0f);
    EXPECT_EQ(window("New host key"), nullptr);
    // Waits past the arming time first, so Enter is shown to refuse even when the accepting button
    // would already take a click.
    frames(arming_frames);
    press(ImGuiKey_Enter);
    EXPECT_EQ(answers_.try_recv(), HostKeyAnswer::Refuse);
    EXPECT_FALSE(pending());
}

TEST_F(RemoteHostKeyWindow, ReplaceTheKeyAcceptsAndAbortRefuses) {
    ask(changed_key);
    ASSERT_TRUE(click_item(in_window("The host key has changed", "Replace the key")));
    EXPECT_TRUE(pending());  // not armed yet
    // Arms the button, and also leaves enough time that the next press does not form a double
    // click with the first.
    frames(arming_frames + 20);
    ASSERT_TRUE(click_item(in_window("The host key has changed", "Replace the key")));
    EXPECT_EQ(answers_.try_recv(), HostKeyAnswer::Accept);

    frames(2);
    // A second question after an answered one gets a new channel, and Abort works on it without
    // waiting.
    ask(changed_key);
    ASSERT_TRUE(click_item(in_window("The host key has changed", "Abort")));
    EXPECT_EQ(answers_.try_recv(), HostKeyAnswer::Refuse);
}

// The language changes while a question is open. The title is also the name by which ImGui knows
// the window, so the old name must vanish and the new one appear with its buttons translated.
TEST_F(RemoteHostKeyWindow, TheWindowsFollowTheLanguage) {
    ask(changed_key);
    set_ui_language_flag(0);
    quennelops::set_ui_language_flag(0);
    frames(2);
    EXPECT_EQ(window("The host key has changed"), nullptr);
    EXPECT_NE(window("La cle hote a change"), nullptr);
    EXPECT_TRUE(find_item(in_window("La cle hote a change", "Interrompre")));
    EXPECT_TRUE(find_item(in_window("La cle hote a change", "Remplacer la cle")));
}

TEST_F(RemoteHostKeyWindow, ASendThatFindsTheAttemptGoneIsIgnored) {
    ask(new_key);
    answers_.reset();  // the attempt ended meanwhile
    // The send fails because the receiver is gone, yet the question must still close rather than
    // stay on screen.
    ASSERT_TRUE(click_item(in_window("New host key", "Reject")));
    EXPECT_FALSE(pending());
}

// The whole road with a real server: the connection waits in its check while the window asks.
class RemoteHostKeyConnection : public RemoteHostKeyWindow {
protected:
    void SetUp() override {
        // The app has to be running before a question can be shown, so the base comes first.
        RemoteHostKeyWindow::SetUp();
        ASSERT_TRUE(server_.ok()) << server_.error();
    }
    // Connects on a thread of its own; the question comes to the test's channel.
    std::future<Result<std::unique_ptr<SftpBackend>>> connect_in_background() {
        // Two channels in opposite directions: questions go from the connection to the test,
        // answers from the window to the connection.
        auto questions = make_channel<HostKeyQuestion>();
        auto answers = make_channel<HostKeyAnswer>();
        questions_ = std::move(questions.receiver);
        answer_sender_ = std::move(answers.sender);
        SharedHostKeyPrompt prompt = channel_host_key_prompt(
            [sender = std::move(questions.sender)](HostKeyQuestion q) { return sender.send(std::move(q)); }, std::move(answers.receiver));
        // std::launch::async forces a separate thread. A deferred call would start only at get(),
        // after the test had already waited for a question nobody asked. The future also waits for
        // the attempt to end when it is destroyed.
        return std::async(std::launch::async,
                          [params = server_.params(), prompt] { return sftp_connect(params, prompt, SftpConnectSettings{.stop = no_cancel}); });
    }
    // The question, once it came, handed to the window.
    void show_question() {
        // The limit makes a connection that never asks fail the test instead of hanging it.
        std::optional<HostKeyQuestion> question = questions_.recv_timeout(std::chrono::seconds(20));
        ASSERT_TRUE(question);
        // Moves the sender into the app state, so each connect_in_background() serves one
        // question.
        app().host_key_question = HostKeyQuestionState{"127.0.0.1", std::move(*question), std::move(answer_sender_)};
        // Runs past the arming time, so a test's first click on the accepting button counts.
        frames(arming_frames + 20);
    }
    std::string known_hosts() const {
        const std::filesystem::path file = dir_ / "cfg/Quennel/Quennel/config/known_hosts";
        return std::filesystem::exists(file) ? read_file(file) : std::string("<none>");
    }

    SshdServer server_;
    // Both ends are replaced by each connect_in_background().
    Receiver<HostKeyQuestion> questions_;
    Sender<HostKeyAnswer> answer_sender_;
};

TEST_F(RemoteHostKeyConnection, AcceptingANewKeyLetsTheConnectionGoOnAndRemembersTheKey) {
    auto connecting = connect_in_background();
    show_question();
    ASSERT_NE(window("New host key"), nullptr);
    ASSERT_TRUE(click_item(in_window("New host key", "Accept")));
    // Blocks until the connection thread has taken the answer and finished.
    Result<std::unique_ptr<SftpBackend>> backend = connecting.get();
    ASSERT_TRUE(backend.ok()) << backend.error();
    // A host on a port other than the standard one is stored as "[host]:port", followed by the key
    // type.
    EXPECT_NE(known_hosts().find("[127.0.0.1]:" + std::to_string(server_.port()) + " ssh-ed25519 "), std::string::npos);
}

TEST_F(RemoteHostKeyConnection, AbortingAChangedKeyFailsTheConnectionAndLeavesTheFile) {
    auto first = connect_in_background();
    show_question();
    ASSERT_TRUE(click_item(in_window("New host key", "Accept")));
    // The backend is a temporary here and is destroyed with this statement, so the first
    // connection is gone before the server restarts.
    ASSERT_TRUE(first.get().ok());
    ASSERT_TRUE(server_.restart_with_new_host_keys());
    // Taken after the first key was stored, to show later that aborting left the file byte for
    // byte the same.
    const std::string remembered = known_hosts();

    auto second = connect_in_background();
    show_question();
    ASSERT_NE(window("The host key has changed"), nullptr);
    ASSERT_TRUE(click_item(in_window("The host key has changed", "Abort")));
    Result<std::unique_ptr<SftpBackend>> refused = second.get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Unknown server key");
    EXPECT_EQ(known_hosts(), remembered);
}

TEST_F(RemoteHostKeyConnection, ClosingTheQuestionRefusesTheKey) {
    auto connecting = connect_in_background();
    show_question();
    // Destroys the sender without an answer. The waiting thread must take that as a refusal, or
    // get() below would never return.
    app().host_key_question.reset();  // the connection window was closed
    Result<std::unique_ptr<SftpBackend>> refused = connecting.get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Unknown server key");
    // A refused key leaves no trace: the file was not even created.
    EXPECT_EQ(known_hosts(), "<none>");
}

}  // namespace
}  // namespace quennel::test
