// What the panels, the queue and the tools need of a location, whatever it is: list a folder, look
// at one item, read a file, write a file safely (whole, or streamed through a temporary name), make
// a folder, rename, remove an item or a whole tree. LocalFileSystem,
// RemoteConnectionFileSystem and ArchiveFileSystem implement it; each takes only paths of its own
// kind (a LocationPath of another kind is refused with fs_texts::wrong_kind_of_path).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/format.h"
#include "core/result.h"
#include "core/task_service.h"
#include "fs/location_path.h"
#include "platform/local_files.h"

namespace quennel {

enum class ItemType : std::uint8_t { File, Folder, Link, Other };

// One item of a listing as the file system gives it; the name is only valid during the call.
struct ListedItem {
    std::string_view name;   // the bytes of the name in its folder (a plain name)
    std::uint64_t size = 0;  // 0 for a folder
    std::optional<FileTime> modified;
    ItemType type = ItemType::File;
    bool is_hidden = false;       // a local name starting with "."
    bool link_to_folder = false;  // a link whose target is a folder (a listing never walks into it)
};

// The items of a listing that a file system holds whole once it has read them (a local folder):
// each can be read by its position, in any order and from several threads at once, during the
// call that hands them over. A name is valid during that call.
class ListedItems {
public:
    virtual ~ListedItems() = default;
    virtual std::size_t size() const = 0;
    virtual ListedItem at(std::size_t index) const = 0;
};

// Receives a listing item by item, so that a listing goes straight into its final records.
class ListingSink {
public:
    virtual ~ListingSink() = default;
    // How many items are about to come at most (a hint, given before the first item).
    virtual void reserve(std::size_t /*count*/) {}
    virtual void item(const ListedItem& item) = 0;
    // A listing held whole comes in one call, in the file system's order (positions 0, 1, ...), in
    // place of one item() call per item, which is what the sink gets unless it reads them itself.
    virtual void items(const ListedItems& all) {
        for (std::size_t i = 0; i < all.size(); ++i) item(all.at(i));
    }
    // A name the folder holds that is left out because it is no plain name (a server's "../x" or
    // "a/b"), for a report.
    virtual void refused(std::string_view /*name*/) {}
};

struct ListOptions {
    // Leave out names starting with "." (the local listing does not even read their data). Remote
    // and archive listings give every name.
    bool skip_hidden = false;
    // The task the listing runs in (always given): a local folder of many items has their data read
    // by helpers of that task.
    const TaskContext& task;
};

// One item looked at by itself (a link as the link).
struct ItemInfo {
    std::uint64_t size = 0;
    std::optional<FileTime> modified;
    ItemType type = ItemType::File;
};

// A file open for reading, from its start.
class InputStream {
public:
    virtual ~InputStream() = default;
    // Up to buffer.size() next bytes; 0 at the end.
    virtual Result<std::size_t> read(std::span<char> buffer) = 0;
};

// A file being written under a temporary name in its target's folder; commit() puts it in place.
// Not committed, the temporary is removed: by discard(), or when the stream is destroyed where that
// needs no network (a local file). A remote stream's destructor makes no network call: its owner
// discards it, or removes what a canceled transfer left over another connection (temporary_path()).
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual Status write(std::string_view bytes) = 0;
    // Puts the data under the target's name: never over an existing item, unless the stream was
    // opened with `replace` (the user answered Replace).
    virtual Status commit() = 0;
    // Points the stream at another target before commit() (a name taken meanwhile, answered by
    // Rename or Replace); false when the stream cannot move.
    virtual bool retarget(const LocationPath& /*target*/, bool /*replace*/) { return false; }
    // Removes what was written under the temporary, on the stream's own connection.
    virtual Status discard() { return {}; }
    // The temporary's path, for a removal over another connection once this one was interrupted.
    virtual std::optional<LocationPath> temporary_path() const { return std::nullopt; }
};

struct WriteOptions {
    bool replace = false;
    // The file's modification time once committed, where the file system keeps one (local files).
    std::optional<FileTime> modified = std::nullopt;
    // The permission bits the new file gets at most, the umask applying too (a confined folder
    // only); none: 0666 less the umask.
    std::optional<std::uint32_t> permissions = std::nullopt;
};

// The names and paths of a place, by the kind of its paths. The child of a folder, the name as given
// (a name its own listing gave):
LocationPath location_child(const LocationPath& folder, std::string_view name);
// A name from any place as the folder's kind takes it: on a server as UTF-8, elsewhere as given.
std::string location_name(const LocationPath& folder, std::string_view name);
// Whether the folder can hold the name as one item of its own: on a server a safe remote name,
// elsewhere a plain name without "\\" (which a ZIP reads as a separator).
bool location_takes_name(const LocationPath& folder, std::string_view name);
// A path of the same kind as `like` from its text (a name the conflict question changed).
std::optional<LocationPath> location_like(const LocationPath& like, std::string_view text);
// Whether the order of a folder's listing means nothing (a local folder's), so that a walk puts the
// names in byte order.
bool location_lists_in_any_order(const LocationPath& folder);

// Each item a tree removal could not remove or refused to touch, with its message.
using TreeFailure = std::function<void(const LocationPath& path, std::string message)>;

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Hands every item of the folder to the sink, in the order the file system gives them; items
    // that vanish or cannot be read meanwhile are left out, names that are not plain names too.
    // Nothing is sorted. The error of opening the folder, in the interface language.
    virtual Status list_dir(const LocationPath& folder, const ListOptions& options, ListingSink& sink) = 0;
    virtual Result<ItemInfo> stat(const LocationPath& path) = 0;
    // Opens a regular file for reading (never a FIFO, socket or device).
    virtual Result<std::unique_ptr<InputStream>> open_read(const LocationPath& path) = 0;
    // Makes `content` the whole content of the file: written to a temporary name beside the target,
    // then renamed over it, so the old file stays as it was when anything fails.
    virtual Status write_file(const LocationPath& path, std::string_view content) = 0;
    // Creates a new empty file; fails when anything has the name.
    virtual Status create_file(const LocationPath& path) = 0;
    // Creates one folder (not missing parents).
    virtual Status make_dir(const LocationPath& path) = 0;
    // Renames an item; never over an existing item (a change of letter case that the file system
    // takes for the item itself proceeds).
    virtual Status rename(const LocationPath& from, const LocationPath& to) = 0;
    // Removes a file, a link (not what it points to) or an empty folder.
    virtual Status remove(const LocationPath& path) = 0;
    // The removal and the rename of an item the caller knows to be a folder (a listing's), named
    // as a folder from the first request; by default as any item.
    virtual Status remove_folder(const LocationPath& path) { return remove(path); }
    virtual Status rename_folder(const LocationPath& from, const LocationPath& to) { return rename(from, to); }
    // Removes the temporary a write left (OutputStream::temporary_path), over a file system other
    // than the interrupted one; a server that still holds it is asked again for a while.
    virtual Status remove_temporary(const LocationPath& temporary) { return remove(temporary); }
    // Opens the file for writing through a temporary name beside it (OutputStream).
    virtual Result<std::unique_ptr<OutputStream>> open_write(const LocationPath& path, const WriteOptions& options) = 0;
    // Removes a file, a link or a folder with everything in it, going on after a failure: every
    // name a listing refuses and every item that cannot be removed goes to `failed`; a folder is
    // removed only once it is empty; a link is removed as itself, never entered. The task's control
    // is asked before each item (stop_here): once canceled, nothing more is touched; its listings
    // run in the task. True when everything is gone. The default walks with stat, list_dir and
    // remove.
    virtual bool remove_tree(const LocationPath& path, const TreeFailure& failed, const TaskContext& task);

    // For the transfer engine: the data of `source` put under the temporary of `out` (opened for the
    // target, nothing written yet) by this file system's own way between the two sides, as a
    // connection downloads into a local temporary or uploads a local file by itself. The engine asks
    // the destination's file system, then the source's; none from both ("not supported"): it copies
    // the blocks itself.
    virtual std::optional<TransferResult> copy(const LocationPath& /*source*/, OutputStream& /*out*/, ProgressCounter& /*progress*/,
                                               const TaskContext& /*task*/) {
        return std::nullopt;
    }
    // Called from another thread while a call runs: makes it fail at once (a remote connection is
    // closed). Local and archive calls end by themselves.
    virtual void interrupt() {}
    // How many files a transfer may write here at once, each beyond the first through a file system
    // of its own (a connection of its own).
    virtual std::size_t files_at_once() const { return 1; }
    // After a failed call: no later file of the run may begin (a full disk; an archive whose data
    // disagreed with the size it states).
    virtual bool cannot_go_on() const { return false; }
};

}  // namespace quennel
