// The maker of a job's file system against real servers: what it makes for a task is interrupted by
// that task's cancel, with nothing placed at the call's site, while every process of the server is
// stopped (SIGSTOP).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/scoped_language.h"
#include "fs/file_system_maker.h"
#include "remote/remote_file_system.h"
#include "support/protocol_servers.h"
#include "support/remote_servers.h"
#include "support/sshd_server.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ServerCase {
    const char* name;
    Protocol protocol;
};

class MakerOnServers : public ::testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override {
        const std::string error = start_protocol_server(GetParam().protocol, served_, dir_.path() / "rclone", server_, sshd_, params_);
        ASSERT_TRUE(error.empty()) << error;
    }

    // Every process of the server stopped (each waited for), or resumed; the listener first.
    void signal_server(int signal) const {
        const pid_t pid = sshd_ ? sshd_->pid() : server_->pid();
        if (signal != SIGSTOP) {
            ::kill(pid, signal);
            for (const pid_t p : descendant_processes(pid)) ::kill(p, signal);
            return;
        }
        EXPECT_TRUE(stop_process(pid)) << "the server did not stop";
        for (const pid_t p : descendant_processes(pid)) EXPECT_TRUE(stop_process(p) || ::kill(p, 0) != 0) << "session " << p << " did not stop";
    }

    LocationPath remote(const std::string& name) const {
        return LocationPath(*RemotePath::from_text(join_remote_child(sshd_ ? served_.string() : "/", name)));
    }

    ScopedLanguage english_{true};
    TempDir dir_;
    ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() / "config").string().c_str()};
    fs::path served_ = dir_.path() / "served";
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<SshdServer> sshd_;
    ConnectionParams params_;
};

// Each call waits on the stopped server until the task is canceled; it then fails within 2 s.
TEST_P(MakerOnServers, ACancelOfTheTaskInterruptsTheCallUnderWayOnAStoppedServer) {
    struct Case {
        const char* name;
        const char* path;
        std::function<bool(FileSystem&, const LocationPath&)> call;  // true when it succeeded
    };
    const std::vector<Case> cases{
        {"make_dir", "made", [](FileSystem& files, const LocationPath& path) { return files.make_dir(path).ok(); }},
        {"stat", "there.txt", [](FileSystem& files, const LocationPath& path) { return static_cast<bool>(files.stat(path)); }},
    };
    write_file(served_ / "there.txt", "here");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TaskContext task = TaskContext::outside_services();
        Result<ReachedFileSystem> reached = remote_file_system_maker(params_)(FileSystemServices{}, task);
        ASSERT_TRUE(reached) << reached.error();
        signal_server(SIGSTOP);
        std::promise<bool> outcome;
        std::future<bool> succeeded = outcome.get_future();
        std::jthread call([&] { outcome.set_value(c.call(*reached->file_system, remote(c.path))); });
        std::this_thread::sleep_for(300ms);  // the request waits on the server
        const auto canceled = std::chrono::steady_clock::now();
        task.control().cancel();
        const bool ended = succeeded.wait_for(10s) == std::future_status::ready;
        const auto waited = std::chrono::steady_clock::now() - canceled;
        signal_server(SIGCONT);  // a call the cancel did not reach ends too
        call.join();
        EXPECT_TRUE(ended) << "the call ran on after the cancel";
        EXPECT_LE(waited, 2s);
        EXPECT_FALSE(succeeded.get());
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, MakerOnServers,
                         ::testing::Values(ServerCase{"Ftp", Protocol::Ftp}, ServerCase{"WebDav", Protocol::WebDav},
                                           ServerCase{"Sftp", Protocol::Sftp}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quennel::test
