// Shared pieces of the panel tests: paths, entries, a scripted remote connection, the language.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/path_text.h"
#include "core/text.h"
#include "pane/tab.h"
#include "support/temp_dir.h"

namespace quennel::test {

inline LocalPath lp(std::string_view text) {
    auto p = LocalPath::from_text(text);
    EXPECT_TRUE(p.has_value()) << text;
    return p ? *p : *LocalPath::from_text("/");
}

// An entry of the folder `folder`.
inline FileEntry entry(std::string_view folder, std::string name, bool is_dir = false, std::uint64_t size = 0,
                       std::optional<FileTime> modified = std::nullopt) {
    FileEntry e;
    e.folder = std::make_shared<const PathString>(normalize_path(folder));
    e.name = std::move(name);
    e.is_dir = is_dir;
    e.size = size;
    e.modified = modified;
    return e;
}

inline std::vector<std::string> names_of(const std::vector<FileEntry>& entries) {
    std::vector<std::string> out;
    for (const FileEntry& e : entries) out.push_back(e.name);
    return out;
}
inline std::vector<std::string> names_of(const Tab& tab) { return names_of(tab.entries); }

// Sets the interface language for the scope of the object.
class ScopedLanguage {
public:
    explicit ScopedLanguage(bool english) : old_(UiLanguageFlag.load()) { set_ui_language_flag(english ? 1 : 0); }
    ~ScopedLanguage() { set_ui_language_flag(old_); }

private:
    std::uint8_t old_;
};

// A remote connection answering from a table of folders; every call is counted.
class FakeRemote : public RemoteFileSystem {
public:
    std::map<std::string, std::vector<RemoteEntry>> folders;
    std::map<std::string, std::string> failures;
    std::vector<std::string> listed;

    Result<std::vector<RemoteEntry>> list_dir(std::string_view remote_path) override {
        listed.emplace_back(remote_path);
        if (auto f = failures.find(std::string(remote_path)); f != failures.end()) return make_error(f->second);
        auto it = folders.find(std::string(remote_path));
        if (it == folders.end()) return make_error("No such file");
        return it->second;
    }
    Status make_dir(std::string_view) override { return {}; }
    Status rename(std::string_view, std::string_view) override { return {}; }
    Status remove_file(std::string_view) override { return make_error("not in this fake"); }
    Status remove_dir(std::string_view) override { return make_error("not in this fake"); }
    TransferResult download(std::string_view, const LocalPath&, ProgressCounter&, const TaskContext&) override {
        return TransferResult::failed("not in this fake");
    }
    TransferResult upload_file(const LocalPath&, std::string_view, ProgressCounter&, const TaskContext&, UploadCreate) override {
        return TransferResult::failed("not in this fake");
    }
};

// Where a GatedRemote's listings wait until the test opens it; shared, so that it outlives the
// connection (which a listing task may hold). Opened when the last holder lets it go at the latest.
struct ListingGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;
    std::thread::id listing_thread;

    void open_now() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool wait_entered(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered >= count; });
    }
};

// Opens the gate when it goes, so that a failed test never leaves a task waiting.
struct GateOpener {
    std::shared_ptr<ListingGate> gate;
    ~GateOpener() { gate->open_now(); }
};

// A connection whose listings wait at its gate; the gate records the thread that lists.
class GatedRemote : public FakeRemote {
public:
    std::shared_ptr<ListingGate> gate = std::make_shared<ListingGate>();

    Result<std::vector<RemoteEntry>> list_dir(std::string_view remote_path) override {
        {
            std::unique_lock lock(gate->mutex);
            gate->listing_thread = std::this_thread::get_id();
            ++gate->entered;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
        }
        return FakeRemote::list_dir(remote_path);
    }
};

inline RemoteLocation remote_location(std::unique_ptr<FakeRemote> fake, std::string root_path = "/home/ann", std::string host = "example",
                                      std::uint16_t port = 22) {
    RemoteLocation r;
    r.params.host = std::move(host);
    r.params.port = port;
    r.params.username = "ann";
    r.params.root_path = std::move(root_path);
    r.params.protocol = Protocol::Sftp;
    r.root = remote_root_path(r.params);
    r.connection = std::move(fake);
    return r;
}

// Runs f in a child process that has dropped root's rights (uid and gid 65534) and returns its text:
// root reads every folder, so unreadable folders are only unreadable to such a child.
std::string run_as_ordinary_user(const std::function<std::string()>& f);

}  // namespace quennel::test
