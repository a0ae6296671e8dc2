#include "support/journal_fuse.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace quennel::test {

namespace {

constexpr long fuse_magic = 0x65735546;

bool is_fuse(const std::filesystem::path& path) {
    struct statfs st;
    return ::statfs(path.c_str(), &st) == 0 && st.f_type == fuse_magic;
}

}  // namespace

JournalFuse::JournalFuse(const std::string& hold) {
    std::filesystem::create_directories(dir_ / "storage");
    std::filesystem::create_directories(path());
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
        reason_ = "a FUSE mount needs root and /dev/fuse";
        return;
    }
    std::vector<std::string> arguments = {QUENNEL_JOURNAL_FUSE, (dir_ / "storage").string(), (dir_ / "journal").string(), path().string()};
    if (!hold.empty()) arguments.push_back(hold);
    Result<ChildProcess> started = ChildProcess::start(arguments);
    if (!started) {
        reason_ = "the FUSE file system did not start: " + started.error();
        return;
    }
    server_.emplace(std::move(*started));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!is_fuse(path())) {
        if (!server_->running() || server_->try_wait() || std::chrono::steady_clock::now() > deadline) {
            reason_ = "the FUSE mount was refused";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mounted_ = true;
}

JournalFuse::~JournalFuse() {
    if (!server_) return;
    if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
    server_->signal(SIGTERM);
    if (!server_->wait(std::chrono::steady_clock::now() + std::chrono::seconds(10))) {
        server_->signal(SIGKILL);
        server_->wait();
    }
}

std::vector<std::string> JournalFuse::journal() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "journal");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool JournalFuse::held() const {
    if (!server_) return false;
    std::ifstream in("/proc/" + std::to_string(server_->pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'T';
}

void JournalFuse::resume() {
    if (server_) server_->signal(SIGCONT);
}

std::string JournalFuse::inside(const std::filesystem::path& p) const { return "/" + p.lexically_relative(path()).string(); }

}  // namespace quennel::test
