// The connection attempt's task with the real backends: the events it sends for a refused FTP
// connection and for an SFTP server whose key is new (accepted, refused, or the dialog gone), and
// the attempt's task in the service.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <variant>

#include "remote/connection_worker.h"
#include "support/sshd_server.h"

namespace quennel::test {
namespace {

using namespace std::chrono_literals;

// A loopback port nothing listens on (bound, then closed).
std::uint16_t closed_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    close(fd);
    return ntohs(address.sin_port);
}

std::optional<ConnectEvent> next_event(ConnectionAttempt& attempt) { return attempt.events.recv_timeout(30s); }

class RemoteConnectionWorker : public ::testing::Test {
protected:
    TempDir config_;
    ScopedEnv config_env_{"XDG_CONFIG_HOME", config_.str().c_str()};
    TaskService tasks_;
};

TEST_F(RemoteConnectionWorker, ARefusedFtpConnectionSendsOneFailureWithTheBackendsText) {
    ConnectionParams params;
    params.host = "127.0.0.1";
    params.port = closed_port();
    params.protocol = Protocol::Ftp;
    ConnectionAttempt attempt = start_connection_attempt(tasks_, params, {});
    ASSERT_NE(attempt.task, 0u);
    std::optional<ConnectEvent> event = next_event(attempt);
    ASSERT_TRUE(event);
    const auto* failed = std::get_if<ConnectEvent::Failed>(&event->value);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->text.starts_with("Connection error: ")) << failed->text;
    EXPECT_FALSE(attempt.events.recv_timeout(10s));  // and then the channel closes
    EXPECT_TRUE(attempt.events.disconnected());
}

TEST_F(RemoteConnectionWorker, AnAttemptThatGetsNoThreadFailsWithTheReason) {
    TaskService starved([](std::function<void()>) -> Result<std::thread> { return make_error(thread_start_error("no threads left")); });
    ConnectionParams params;
    params.host = "127.0.0.1";
    params.port = closed_port();
    ConnectionAttempt attempt = start_connection_attempt(starved, params, {});
    std::optional<ConnectEvent> event = attempt.events.try_recv();
    ASSERT_TRUE(event);
    const auto* failed = std::get_if<ConnectEvent::Failed>(&event->value);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text, thread_start_error("no threads left"));
    EXPECT_TRUE(attempt.events.disconnected());
}

class RemoteConnectionWorkerSftp : public RemoteConnectionWorker {
protected:
    void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }
    SshdServer server_;
};

TEST_F(RemoteConnectionWorkerSftp, ANewKeyIsAskedFirstThenTheAnswerDecides) {
    struct Case {
        HostKeyAnswer answer;
        bool connected;
    };
    for (const Case c : {Case{HostKeyAnswer::Refuse, false}, Case{HostKeyAnswer::Accept, true}}) {
        ConnectionAttempt attempt = start_connection_attempt(tasks_, server_.params(), {});
        std::optional<ConnectEvent> question = next_event(attempt);
        ASSERT_TRUE(question);
        const auto* host_key = std::get_if<ConnectEvent::HostKey>(&question->value);
        ASSERT_NE(host_key, nullptr);
        ASSERT_TRUE(std::holds_alternative<HostKeyQuestion::NewKey>(host_key->question.value));
        ASSERT_TRUE(attempt.answers.send(c.answer));
        std::optional<ConnectEvent> result = next_event(attempt);
        ASSERT_TRUE(result);
        if (c.connected) {
            auto* connected = std::get_if<ConnectEvent::Connected>(&result->value);
            ASSERT_NE(connected, nullptr);
            EXPECT_EQ(connected->params.host, "127.0.0.1");
            EXPECT_TRUE(connected->backend->list_dir(connected->params.root_path).ok());
        } else {
            const auto* failed = std::get_if<ConnectEvent::Failed>(&result->value);
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->text, "Unknown server key");
        }
    }
    // The key is remembered: no question the next time.
    ConnectionAttempt again = start_connection_attempt(tasks_, server_.params(), {});
    std::optional<ConnectEvent> result = next_event(again);
    ASSERT_TRUE(result);
    EXPECT_TRUE(std::holds_alternative<ConnectEvent::Connected>(result->value));
}

TEST_F(RemoteConnectionWorkerSftp, ADialogThatGoesWhileTheQuestionWaitsRefusesTheKey) {
    ConnectionAttempt attempt = start_connection_attempt(tasks_, server_.params(), {});
    std::optional<ConnectEvent> question = next_event(attempt);
    ASSERT_TRUE(question);
    ASSERT_TRUE(std::holds_alternative<ConnectEvent::HostKey>(question->value));
    // The dialog closes: both of its ends go; the attempt ends by itself, with nothing remembered.
    attempt.events.reset();
    attempt.answers.reset();
    tasks_.shutdown();  // joins the attempt's task: it did not stay waiting
    EXPECT_EQ(tasks_.live_threads(), 0u);
    EXPECT_FALSE(std::filesystem::exists(config_ / "Quennel/Quennel/config/known_hosts") &&
                 read_file(config_ / "Quennel/Quennel/config/known_hosts").find("127.0.0.1") != std::string::npos);
}

// The server's every process stopped (SIGSTOP): the TCP connection opens but nothing answers.
// Canceling the attempt's task ends its connect within 2 s, with one failure.
TEST_F(RemoteConnectionWorkerSftp, CancelingTheAttemptEndsItsConnectToAStoppedServerAtOnce) {
    ASSERT_TRUE(stop_process(server_.pid()));
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server_.pid()};
    ConnectionAttempt attempt = start_connection_attempt(tasks_, server_.params(), {});
    ASSERT_NE(attempt.task, 0u);
    ASSERT_TRUE(tasks_.cancel(attempt.task));
    const auto canceled = std::chrono::steady_clock::now();
    std::optional<ConnectEvent> event = next_event(attempt);
    ASSERT_TRUE(event);
    EXPECT_LE(std::chrono::steady_clock::now() - canceled, 2s) << "the connect ran on after the cancel";
    EXPECT_TRUE(std::holds_alternative<ConnectEvent::Failed>(event->value));
    EXPECT_FALSE(attempt.events.recv_timeout(10s));
    EXPECT_TRUE(attempt.events.disconnected());
}

}  // namespace
}  // namespace quennel::test
