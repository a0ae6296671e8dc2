// Scripted stand-ins for what the editor's background work reaches outside the disk: a server whose
// files live in memory (each connection a RemoteFileSystem over it, with scripted failures) and an
// archive whose entries are given bytes.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "editor/editor_documents.h"
#include "fs/file_system.h"
#include "remote/remote_file_system.h"
#include "support/temp_dir.h"

namespace quennel::test {

struct ScriptedServer {
    std::mutex mutex;
    std::map<std::string, std::string> files;  // remote path -> content
    std::optional<std::string> connect_error;
    std::optional<std::string> download_error;
    std::optional<std::string> upload_error;
    std::atomic<int> connections{0};
    std::atomic<int> uploads{0};
    // When set, a download waits until the transfer is canceled.
    std::atomic<bool> hold_downloads{false};
};

class ScriptedConnection final : public RemoteFileSystem {
public:
    explicit ScriptedConnection(std::shared_ptr<ScriptedServer> server) : server_(std::move(server)) {}

    Result<std::vector<RemoteEntry>> list_dir(std::string_view) override { return std::vector<RemoteEntry>{}; }
    Status make_dir(std::string_view) override { return {}; }
    Status remove_file(std::string_view) override { return {}; }
    Status remove_dir(std::string_view) override { return {}; }
    Status rename(std::string_view, std::string_view) override { return {}; }

    TransferResult download(std::string_view remote_path, const LocalPath& local_path, const TransferProgress&,
                            const TransferCancel& cancel) override {
        while (server_->hold_downloads) {
            if (is_transfer_canceled(cancel)) return TransferResult::canceled();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::lock_guard lock(server_->mutex);
        if (server_->download_error) return TransferResult::failed(*server_->download_error);
        const auto it = server_->files.find(std::string(remote_path));
        if (it == server_->files.end()) return TransferResult::failed("no such file: " + std::string(remote_path));
        write_file(local_path.str(), it->second);
        return TransferResult::completed();
    }

    TransferResult upload(const LocalPath& local_path, std::string_view remote_path, const TransferProgress&, const TransferCancel&) override {
        std::lock_guard lock(server_->mutex);
        ++server_->uploads;
        if (server_->upload_error) return TransferResult::failed(*server_->upload_error);
        server_->files[std::string(remote_path)] = read_file(local_path.str());
        return TransferResult::completed();
    }

private:
    std::shared_ptr<ScriptedServer> server_;
};

inline RemoteConnector connector_to(std::shared_ptr<ScriptedServer> server) {
    return [server](const ConnectionParams&) -> Result<std::unique_ptr<RemoteFileSystem>> {
        ++server->connections;
        if (server->connect_error) return make_error(*server->connect_error);
        return std::unique_ptr<RemoteFileSystem>(std::make_unique<ScriptedConnection>(server));
    };
}

// An archive's file system whose entries have the given bytes; a missing entry fails as `error`.
class FakeArchiveFiles final : public FileSystem {
public:
    explicit FakeArchiveFiles(std::map<std::string, std::string> entries, std::string error = "damaged entry")
        : entries_(std::move(entries)), error_(std::move(error)) {}

    Status list_dir(const LocationPath&, const ListOptions&, ListingSink&) override { return make_error("not in this fake"); }
    Result<ItemInfo> stat(const LocationPath&) override { return make_error("not in this fake"); }
    Result<std::unique_ptr<InputStream>> open_read(const LocationPath& path) override {
        const ArchivePath* inner = archive_path_of(path);
        if (inner == nullptr) return make_error("not an archive path");
        const auto it = entries_.find(inner->str());
        if (it == entries_.end()) return make_error(error_);
        return std::unique_ptr<InputStream>(std::make_unique<Bytes>(it->second));
    }
    Status write_file(const LocationPath&, std::string_view) override { return make_error("read-only"); }
    Status create_file(const LocationPath&) override { return make_error("read-only"); }
    Status make_dir(const LocationPath&) override { return make_error("read-only"); }
    Status rename(const LocationPath&, const LocationPath&) override { return make_error("read-only"); }
    Status remove(const LocationPath&) override { return make_error("read-only"); }
    Result<std::unique_ptr<OutputStream>> open_write(const LocationPath&, const WriteOptions&) override { return make_error("read-only"); }

private:
    class Bytes final : public InputStream {
    public:
        explicit Bytes(std::string data) : data_(std::move(data)) {}
        Result<std::size_t> read(std::span<char> buffer) override {
            const std::size_t n = std::min(buffer.size(), data_.size() - at_);
            std::copy_n(data_.data() + at_, n, buffer.data());
            at_ += n;
            return n;
        }

    private:
        std::string data_;
        std::size_t at_ = 0;
    };
    std::map<std::string, std::string> entries_;
    std::string error_;
};

inline ArchiveReaderFactory archive_reader_of(std::map<std::string, std::string> entries) {
    return [entries](std::shared_ptr<const ArchiveIndex>) -> std::unique_ptr<FileSystem> { return std::make_unique<FakeArchiveFiles>(entries); };
}

}  // namespace quennel::test
