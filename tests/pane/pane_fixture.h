// Shared pieces of the panel tests: paths, entries, a scripted remote connection, the language.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include "core/path_text.h"
#include "core/text.h"
#include "core/task_service.h"
#include "pane/listing.h"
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
    e.extension = is_dir ? std::string() : extension_of_name(name);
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
    TransferResult download(std::string_view, const LocalPath&, const TransferProgress&, const TransferCancel&) override {
        return TransferResult::failed("not in this fake");
    }
    TransferResult upload(const LocalPath&, std::string_view, const TransferProgress&, const TransferCancel&) override {
        return TransferResult::failed("not in this fake");
    }
};

inline RemoteLocation remote_location(std::unique_ptr<FakeRemote> fake, std::string root_path = "/home/ann",
                                      std::string host = "example", std::uint16_t port = 22) {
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

// Runs the tab's remote listings until none is on its way: what load_location or a navigation
// asked for has then been listed by a task and taken in.
inline void finish_remote_listings(Tab& tab) {
    TaskService tasks;
    auto arrived = std::make_shared<std::counting_semaphore<>>(0);
    const RepaintHandle repaint([arrived](std::chrono::milliseconds) { arrived->release(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (run_remote_listing(tab, tasks, repaint)) {
        // A listing started elsewhere may have no repaint to wait for: looked at again now and then.
        arrived->try_acquire_for(std::chrono::milliseconds(20));
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "a remote listing never ended";
            return;
        }
    }
}

inline Tab listed_remote_tab(RemoteLocation remote, bool show_hidden = false) {
    Tab tab = new_remote_tab(std::move(remote), show_hidden);
    finish_remote_listings(tab);
    return tab;
}

// Runs f in a child process that has dropped root's rights (uid and gid 65534) and returns its text:
// root reads every folder, so unreadable folders are only unreadable to such a child.
std::string run_as_ordinary_user(const std::function<std::string()>& f);

}  // namespace quennel::test
