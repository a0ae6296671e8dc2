// Scripted stand-ins for what the editor's background work reaches outside the disk: a server whose
// files live in memory (each connection a RemoteFileSystem over it, with scripted failures) and an
// archive whose entries are given bytes.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "editor/editor_documents.h"
#include "fs/file_system.h"
#include "remote/remote_file_system.h"
#include "support/temp_dir.h"

namespace quennel::test {

// A test fills the server's files and errors, then gives connector_to's result to the editor's
// services. Each connect call makes a new connection over the same shared server, so what one
// connection writes the next can read. Readers work on a copy of the content taken at opening, and
// writers collect their bytes and store them only in finish(). The archive side is simpler: a
// factory hands out read-only file systems over a fixed map of entries.
struct ScriptedServer {
    std::mutex mutex;
    std::map<std::string, std::string> files;  // remote path -> content
    std::optional<std::string> connect_error;
    std::optional<std::string> download_error;  // a read of a file
    std::optional<std::string> upload_error;    // the end of a write
    // Counts attempts, including those refused with connect_error.
    std::atomic<int> connections{0};
    // Counts finished writes, including those that end in upload_error.
    std::atomic<int> uploads{0};
    std::string last_host;  // of the last connection asked for
    // When set, a read waits until its connection is interrupted (a stalled server).
    std::atomic<bool> hold_downloads{false};
    std::atomic<int> held_reads{0};  // reads that have waited so far
};

// Each call takes the server's lock; writes go to the name given and are renamed as the file-system
// layer asks (never over a name).
class ScriptedConnection final : public RemoteFileSystem {
public:
    explicit ScriptedConnection(std::shared_ptr<ScriptedServer> server) : server_(std::move(server)) {}

    Result<std::vector<RemoteEntry>> list_dir(std::string_view) override { return std::vector<RemoteEntry>{}; }
    // The name is what follows the last slash: /srv/doc.txt gives doc.txt. Without a slash, rfind
    // returns npos, which plus one is 0, so the whole text is the name. The time is left unset, so
    // callers learn only the size.
    Result<RemoteEntry> stat(std::string_view remote_path) override {
        std::lock_guard lock(server_->mutex);
        const auto it = server_->files.find(std::string(remote_path));
        if (it == server_->files.end()) return make_error("no such file: " + std::string(remote_path));
        return RemoteEntry{
            .name = std::string(remote_path.substr(remote_path.rfind('/') + 1)), .size = it->second.size(), .modified = std::nullopt};
    }
    Result<std::unique_ptr<RemoteReader>> open_read(std::string_view remote_path) override {
        // Counted once, before the wait, so a test can poll this number to know that a read has
        // arrived and is being held.
        if (server_->hold_downloads) ++server_->held_reads;
        // The wait comes before the lock is taken; holding the lock here would block every other
        // connection's calls too. It ends when the hold is lifted or this connection is
        // interrupted.
        while (server_->hold_downloads) {
            if (interrupted_) return make_error("connection closed");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::lock_guard lock(server_->mutex);
        if (server_->download_error) return make_error(*server_->download_error);
        const auto it = server_->files.find(std::string(remote_path));
        if (it == server_->files.end()) return make_error("no such file: " + std::string(remote_path));
        // The reader gets its own copy of the content, so a later write, rename or removal does
        // not disturb a read under way.
        return std::unique_ptr<RemoteReader>(std::make_unique<Reader>(it->second));
    }
    // Opening touches nothing on the server and ignores the creation mode; the file appears only
    // when the writer finishes.
    Result<std::unique_ptr<RemoteWriter>> open_write(std::string_view remote_path, UploadCreate) override {
        return std::unique_ptr<RemoteWriter>(std::make_unique<Writer>(server_, std::string(remote_path)));
    }
    Status make_dir(std::string_view) override { return {}; }
    Status remove_file(std::string_view remote_path) override {
        std::lock_guard lock(server_->mutex);
        if (server_->files.erase(std::string(remote_path)) == 0) return make_error("no such file");
        return {};
    }
    Status remove_dir(std::string_view) override { return {}; }
    Status rename(std::string_view from, std::string_view to) override {
        std::lock_guard lock(server_->mutex);
        const auto it = server_->files.find(std::string(from));
        if (it == server_->files.end()) return make_error("no such file");
        // Fails if the target exists, so a caller that replaces a file through a rename must first
        // remove or move the old one.
        if (server_->files.contains(std::string(to))) return make_error("file exists");
        // Inserting into a std::map leaves iterators valid, so the found entry can still be moved
        // from after the new name is added.
        server_->files[std::string(to)] = std::move(it->second);
        server_->files.erase(std::string(from));
        return {};
    }
    // Called from another thread while a read may be waiting, hence the atomic flag. It is never
    // cleared and concerns only this connection.
    void interrupt() override { interrupted_ = true; }

    // Whole-file transfers fail on purpose, here and in upload_file, so that an editor path using
    // them shows up as an error in the test.
    TransferResult download(std::string_view, const LocalPath&, ProgressCounter&, const TaskContext&) override {
        return TransferResult::failed("the editor reads through the file-system layer");
    }
    TransferResult upload_file(const LocalPath&, std::string_view, ProgressCounter&, const TaskContext&, UploadCreate) override {
        return TransferResult::failed("the editor writes through the file-system layer");
    }

private:
    class Reader final : public RemoteReader {
    public:
        explicit Reader(std::string data) : data_(std::move(data)) {}
        Result<std::size_t> read(char* buffer, std::size_t size) override {
            // The position never passes the end, so the subtraction cannot wrap. With 12 bytes of
            // content and a buffer of 5, the reads return 5, 5, 2 and then 0, which marks the end.
            const std::size_t n = std::min(size, data_.size() - at_);
            std::copy_n(data_.data() + at_, n, buffer);
            at_ += n;
            return n;
        }

    private:
        std::string data_;
        std::size_t at_ = 0;
    };
    class Writer final : public RemoteWriter {
    public:
        Writer(std::shared_ptr<ScriptedServer> server, std::string path) : server_(std::move(server)), path_(std::move(path)) {}
        Status write(std::string_view bytes) override {
            data_ += bytes;
            return {};
        }
        Status finish() override {
            std::lock_guard lock(server_->mutex);
            ++server_->uploads;
            // Checked before the content is stored, so a refused upload leaves the file of that
            // name as it was.
            if (server_->upload_error) return make_error(*server_->upload_error);
            server_->files[path_] = data_;
            return {};
        }

    private:
        std::shared_ptr<ScriptedServer> server_;
        std::string path_;
        std::string data_;
    };
    std::shared_ptr<ScriptedServer> server_;
    std::atomic<bool> interrupted_{false};
};

// The returned connector shares ownership of the server, so it can be called repeatedly, one new
// connection each time. The cancel token is not looked at.
inline RemoteConnector connector_to(std::shared_ptr<ScriptedServer> server) {
    return [server](const ConnectionParams& params, const CancelToken&) -> Result<std::unique_ptr<RemoteFileSystem>> {
        ++server->connections;
        {
            std::lock_guard lock(server->mutex);
            server->last_host = params.host;
        }
        // Comes after the count and the host are noted, so a test can see a refused attempt as
        // well.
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
    // Entries are looked up by their path inside the archive, such as docs/read.me, without the
    // tab's root. The index is not consulted, so an entry it lacks can be served and one it lists
    // can fail.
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
            // Returns what is left, at most the buffer's size, and 0 once all bytes have been
            // read.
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

// The lambda keeps its own copy of the entries and copies them again into each file system, so the
// factory can be used for several openings.
inline ArchiveReaderFactory archive_reader_of(std::map<std::string, std::string> entries) {
    return [entries](std::shared_ptr<const ArchiveIndex>) -> std::unique_ptr<FileSystem> { return std::make_unique<FakeArchiveFiles>(entries); };
}

}  // namespace quennel::test
