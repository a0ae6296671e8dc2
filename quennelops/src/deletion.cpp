/*
 * Deletes paths, either into the trash or for good, and puts trashed items back. The delete worker
 * takes its job's paths in order: each goes to the bin or, when the job or an earlier answer says
 * so, to remove_permanently, and a refusal by the bin can hold the loop until an answer arrives.
 * What went to the bin is remembered and looked up there once at the end, so that the Recycled
 * event carries what a restore job needs. The restore worker takes such items and brings each back
 * to its original path, then to the spelling it was deleted under. Both workers report through
 * events only: Totals comes first, Finished or Canceled last.
 */
#include "quennelops/deletion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <vector>

#include "core/path_text.h"
#include "platform/local_files.h"
#include "platform/trash.h"
#include "quennelops/operation_task.h"
#include "quennelops/ui_language.h"
#include "worker_texts.h"

// Index of this file:
// [SECTION] The Recycle Bin
// [SECTION] Permanent removal
// [SECTION] The delete worker
// [SECTION] The restore worker

namespace quennelops {

//-----------------------------------------------------------------------------
// [SECTION] The Recycle Bin
//-----------------------------------------------------------------------------

namespace {

// The original path is split in two here, and restore_from_recycle_bin joins it again: "/a/b.txt"
// is kept as "b.txt" displaced from "/a". A field left out here would be missing from the entry
// that a restore hands over.
RecycleBinItem bin_item_of(const quennel::TrashEntry& entry) {
    RecycleBinItem item;
    item.parsing_name = entry.stored_path;
    item.display_name = quennel::path_text_name(entry.original_path);
    item.displaced_from = quennel::path_text_parent(entry.original_path);
    item.deleted_at = entry.deleted_at;
    item.file_type = entry.file_type;
    item.size = entry.size;
    item.inode = entry.inode;
    return item;
}

}  // namespace

quennel::Result<RecycleBinItem> send_to_recycle_bin(const PathString& path) {
    quennel::Result<quennel::TrashEntry> entry = quennel::move_to_trash(path);
    if (!entry) return quennel::make_error(entry.error());
    return bin_item_of(*entry);
}

namespace {

// An error is passed on as it is; an empty bin is a success with an empty list.
quennel::Result<std::vector<RecycleBinItem>> bin_items_of(quennel::Result<std::vector<quennel::TrashEntry>> entries) {
    if (!entries) return quennel::make_error(entries.error());
    std::vector<RecycleBinItem> items;
    items.reserve(entries->size());
    for (const quennel::TrashEntry& entry : *entries) items.push_back(bin_item_of(entry));
    return items;
}

}  // namespace

quennel::Result<std::vector<RecycleBinItem>> list_recycle_bin() { return bin_items_of(quennel::list_trash()); }

quennel::Result<std::vector<RecycleBinItem>> list_recycle_bin_holding(const std::vector<PathString>& parsing_names) {
    return bin_items_of(quennel::list_trash_holding(parsing_names));
}

// Keeps the order of `recycled` and drops items that have no match in the listing. Each sent item
// is compared with the listing until one fits, so 100 sent and 100 listed items cost at most
// 10,000 comparisons.
std::vector<RecycledItem> find_recycled_items(const std::vector<RecycledItem>& recycled, const std::vector<RecycleBinItem>& listed) {
    std::vector<RecycledItem> found;
    for (const RecycledItem& sent : recycled) {
        for (const RecycleBinItem& item : listed) {
            // The stored path alone could by now belong to another item, so the original place,
            // the name and the inode must agree too. Size and deletion time are not compared.
            if (item.parsing_name == sent.bin_item.parsing_name && item.displaced_from == sent.bin_item.displaced_from &&
                item.display_name == sent.bin_item.display_name && item.inode == sent.bin_item.inode) {
                // The path stays as the caller spelled it, while the bin item comes from the
                // listing and not from the earlier send.
                found.push_back(RecycledItem{sent.deleted_path, item});
                break;
            }
        }
    }
    return found;
}

// Returns nothing on success, else the error text. The whole remembered entry is rebuilt, and its
// rejoined original path is also the place to restore to.
std::optional<std::string> restore_from_recycle_bin(const RecycleBinItem& item) {
    quennel::TrashEntry expected;
    expected.stored_path = item.parsing_name;
    expected.original_path = quennel::join_path(item.displaced_from, item.display_name);
    expected.deleted_at = item.deleted_at;
    expected.file_type = item.file_type;
    expected.size = item.size;
    expected.inode = item.inode;
    quennel::Status restored = quennel::restore_trashed_item(expected, expected.original_path);
    if (!restored) return restored.error();
    return std::nullopt;
}

// Built on the first call and kept until the program ends, so a DeleteRun may hold a reference to
// it.
const RecycleBinCalls& system_recycle_bin() {
    static const RecycleBinCalls calls{send_to_recycle_bin, list_recycle_bin_holding};
    return calls;
}

//-----------------------------------------------------------------------------
// [SECTION] Permanent removal
//-----------------------------------------------------------------------------

namespace {

// Bounds the rounds in remove_tree, so that a folder which another process keeps filling ends in
// an error and not in an endless loop.
constexpr int max_attempts = 50;

// Declared ahead because empty_folder and remove_tree call each other.
int remove_tree(int parent_fd, const char* name, dev_t parent_device);

// Whether the folder `name` is the root of a mount (another file system, or a bind mount).
bool is_mount_root(int parent_fd, const char* name, dev_t parent_device) {
    struct statx sx;
    // A folder that cannot be looked at does not count as a mount; remove_tree then goes on to
    // open it and reports what that meets.
    if (::statx(parent_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &sx) != 0) return false;
    // The attribute means something only when the mask says it was filled in. It is what shows a
    // bind mount of the same file system, whose device number equals the parent's.
    if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) return true;
    return makedev(sx.stx_dev_major, sx.stx_dev_minor) != parent_device;
}

// Collects all names before anything is removed, since removing entries while a folder is being
// read leaves open which ones still turn up. With a nonzero `error` the list may be incomplete and
// must not be used.
std::vector<std::string> names_in(int fd, int& error) {
    std::vector<std::string> names;
    error = 0;
    // Opened anew and not duplicated: a duplicate would share its read position with `fd`, and a
    // second round would start where the first one ended.
    quennel::UniqueFd list_fd(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!list_fd.valid()) {
        error = errno;
        return names;
    }
    // The stream owns the descriptor only once this succeeds; until then list_fd closes it.
    DIR* dir = ::fdopendir(list_fd.get());
    if (dir == nullptr) {
        error = errno;
        return names;
    }
    list_fd.release();  // closed with the stream
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    // Taken before closedir, which may change errno.
    error = errno;
    ::closedir(dir);
    return names;
}

// Removes everything inside the open folder `fd` (of device `device`); 0 or the first errno.
int empty_folder(int fd, dev_t device) {
    int error = 0;
    const std::vector<std::string> names = names_in(fd, error);
    if (error != 0) return error;
    for (const std::string& name : names) {
        struct stat st;
        // Links are not followed: a link to a folder counts as a link and is unlinked, and the
        // folder it leads to stays whole.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Something else removed the entry since the listing, which is the result wanted here.
            if (errno == ENOENT) continue;
            return errno;
        }
        if (S_ISDIR(st.st_mode)) {
            // The first failure ends the whole removal; what was removed before it stays removed.
            if (const int e = remove_tree(fd, name.c_str(), device)) return e;
        } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            return errno;
        }
    }
    return 0;
}

// Returns 0 or an errno. Each level works by a single name in its open parent, so depth is not
// limited by the length of a path, but each level keeps one descriptor open: a/b/c holds three
// while c is emptied.
int remove_tree(int parent_fd, const char* name, dev_t parent_device) {
    // Asked before anything inside is touched: removing the mount point would fail as well, but
    // only after the mounted contents were gone.
    if (is_mount_root(parent_fd, name, parent_device)) return EBUSY;
    // O_NOFOLLOW makes the open fail if the name has become a link since it was looked at, so the
    // removal cannot wander into another tree.
    const quennel::UniqueFd folder(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return errno;
    const int fd = folder.get();
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    // A write-protected folder of the user keeps its entries only until the user deletes it.
    const uid_t user = ::geteuid();
    // Adds the owner's bits and keeps the others: 0555 becomes 0755. The result is not looked at,
    // since a folder that stays protected shows in the removals that follow.
    if (user != 0 && st.st_uid == user && (st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    int result = 0;
    for (int attempt = 1;; ++attempt) {
        // Entries may appear between the emptying and the removal of the folder. Then the folder
        // is listed and emptied again; any other error ends the loop at once, and the last attempt
        // returns the "not empty" error.
        if ((result = empty_folder(fd, st.st_dev)) != 0) break;
        if (::unlinkat(parent_fd, name, AT_REMOVEDIR) == 0) break;
        result = errno;
        if ((result != ENOTEMPTY && result != EEXIST) || attempt == max_attempts) break;
        result = 0;
        ::sched_yield();
    }
    return result;
}

}  // namespace

// Returns nothing on success, else the error text. Unlike an entry that vanishes inside a folder,
// a given path that is not there is an error.
std::optional<std::string> remove_permanently(const PathString& path_in) {
    // Trailing separators go first: "a/b//" becomes "a/b", and "link/" names the link itself.
    // "///" shrinks to "/", which is refused below.
    std::string path = path_in;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return os_error_text(ENOENT);
    if (path == "/") return os_error_text(EBUSY);
    const std::size_t slash = path.rfind('/');
    // "x" gives "." and "x", "/x" gives "/" and "x", "/a/b" gives "/a" and "b".
    const std::string parent = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return os_error_text(EINVAL);
    // O_PATH is enough for a folder that only anchors the calls below, and it needs no read
    // permission on the parent.
    const quennel::UniqueFd parent_folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent_folder.valid()) return os_error_text(errno);
    const int parent_fd = parent_folder.get();
    int error = 0;
    struct stat parent_st;
    struct stat st;
    // The parent's device is needed so that remove_tree can recognise a mount at the given path
    // itself.
    if (::fstat(parent_fd, &parent_st) != 0 || ::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        error = remove_tree(parent_fd, name.c_str(), parent_st.st_dev);
    } else if (::unlinkat(parent_fd, name.c_str(), 0) != 0) {
        error = errno;
    }
    if (error != 0) return os_error_text(error);
    return std::nullopt;
}

//-----------------------------------------------------------------------------
// [SECTION] The delete worker
//-----------------------------------------------------------------------------

namespace {

// One run over a job's paths. The two flags hold answers that apply to all later paths, and
// recycled_ gathers what an undo will need.
class DeleteRun {
public:
    DeleteRun(DeleteJob job, const quennel::TaskContext& task)
        : job_(std::move(job)), answers_(std::move(job_.answers), task), bin_(job_.bin ? *job_.bin : system_recycle_bin()) {}

    void run() {
        const std::uint64_t total = job_.paths.size();
        send(OpEvent::Totals{total, 0});
        for (const quennel::LocalPath& item : job_.paths) {
            const PathString& path = item.str();
            // Asked between paths only: a folder whose permanent removal has begun is finished
            // first.
            if (answers_.control().stop_here()) return cancel();
            if (job_.permanent || delete_rest_permanently_) {
                remove(path);
                continue;
            }
            quennel::Result<RecycleBinItem> sent = bin_.send(path);
            if (sent) {
                recycled_.push_back(RecycledItem{path, std::move(*sent)});
                progress(path);
                continue;
            }
            // Passed over without an event or a count, so the final numbers may not add up to the
            // total: 5 paths with 2 skipped end as 3 done and 0 errors.
            if (skip_all_failures_) continue;
            send(OpEvent::RecycleFailed{path, sent.error()});
            if (!answer_failure(path)) return cancel();
        }
        report_recycled();
        send(OpEvent::Finished{done_, errors_});
    }

    // The last word of a worker that met an unexpected failure.
    void abort_with(const std::string& what) {
        // The failure counts as one error and belongs to no path. What already lies in the bin is
        // still reported, so that it can be undone.
        ++errors_;
        send(OpEvent::Error{PathString(), std::string(quennelops::tr(texts::internal_error)) + what});
        report_recycled();
        send(OpEvent::Finished{done_, errors_});
    }

private:
    void send(OpEvent event) { job_.events.send(std::move(event)); }

    void progress(const PathString& path) {
        ++done_;
        send(OpEvent::Progress{path, done_, job_.paths.size(), 0, 0});
    }

    // A failure here is counted and reported without a question, and the run goes on with the next
    // path.
    void remove(const PathString& path) {
        if (std::optional<std::string> error = remove_permanently(path)) {
            ++errors_;
            send(OpEvent::Error{path, std::move(*error)});
            return;
        }
        progress(path);
    }

    // Waits for the answer to a refused path; false when the operation is to end as canceled.
    bool answer_failure(const PathString& path) {
        for (;;) {
            // No answer means that none will come, and the run ends as canceled.
            std::optional<OpAnswer> command = answers_.next();
            if (!command) return false;
            const auto* answer = command->get_if<OpAnswer::RecycleChoice>();
            if (answer == nullptr) continue;  // conflict answers wait with the question
            switch (answer->choice) {
                // Falls through so that the path asked about is removed too, not only those after
                // it.
                case static_cast<std::uint8_t>(RecycleChoice::DeletePermanentlyAll): delete_rest_permanently_ = true; [[fallthrough]];
                case static_cast<std::uint8_t>(RecycleChoice::DeletePermanently): remove(path); return true;
                case static_cast<std::uint8_t>(RecycleChoice::SkipAll): skip_all_failures_ = true; return true;
                case static_cast<std::uint8_t>(RecycleChoice::Skip): return true;
                // Any other choice ends the operation.
                default: return false;
            }
        }
    }

    // Where the recycled paths lie, so that the deletion can be undone; also before Canceled, since
    // the paths recycled until then stay in the Recycle Bin.
    void report_recycled() {
        if (recycled_.empty()) return;
        std::vector<PathString> names;
        for (const RecycledItem& item : recycled_) names.push_back(item.bin_item.parsing_name);
        // One listing serves all recycled paths. If it fails, no Recycled event is sent, and the
        // run still comes to its end.
        quennel::Result<std::vector<RecycleBinItem>> listed = bin_.list(names);
        if (listed) send(OpEvent::Recycled{find_recycled_items(recycled_, *listed)});
        // Cleared so that a second call does not report the same items again.
        recycled_.clear();
    }

    void cancel() {
        report_recycled();
        send(OpEvent::Canceled{});
    }

    // Must stay declared before answers_ and bin_: members are initialized in this order, and both
    // take their values from job_.
    DeleteJob job_;
    OperationAnswers answers_;
    const RecycleBinCalls& bin_;
    std::uint64_t done_ = 0;
    std::uint64_t errors_ = 0;
    bool skip_all_failures_ = false;
    bool delete_rest_permanently_ = false;
    std::vector<RecycledItem> recycled_;
};

}  // namespace

void delete_worker(DeleteJob job, const quennel::TaskContext& task) {
    DeleteRun run(std::move(job), task);
    run_to_an_end(run);
}

//-----------------------------------------------------------------------------
// [SECTION] The restore worker
//-----------------------------------------------------------------------------

namespace {

// The path without repeated or trailing separators, for comparing two spellings.
PathString normalized(const PathString& path) {
    // "/a//b/" becomes "/a/b", and "//" becomes "/". Only the text is compared: "." parts and
    // links are not resolved.
    PathString out;
    for (const char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Does not follow links, so a dangling link counts as there. Any failure to look counts as absent.
bool exists(const PathString& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Asks no questions: answers_ serves only to notice a stop between items.
class RestoreRun {
public:
    RestoreRun(RestoreJob job, const quennel::TaskContext& task) : job_(std::move(job)), answers_(std::move(job_.answers), task) {}

    void run() {
        const std::uint64_t total = job_.items.size();
        send(OpEvent::Totals{total, 0});
        for (const RecycledItem& item : job_.items) {
            if (answers_.control().stop_here()) {
                // Items restored so far stay restored.
                send(OpEvent::Canceled{});
                return;
            }
            const PathString target = quennel::join_path(item.bin_item.displaced_from, item.bin_item.display_name);
            if (std::optional<std::string> error = restore_from_recycle_bin(item.bin_item)) {
                ++errors_;
                send(OpEvent::Error{item.deleted_path, std::move(*error)});
                continue;
            }
            // Back under another spelling than the deleted path: move it to the deleted path when
            // that is free (never over anything there); a failure leaves it where it came back.
            if (normalized(target) != normalized(item.deleted_path) && exists(target) && !exists(item.deleted_path)) {
                // Say "/link/a.txt" was deleted and "/data/a.txt" came back. If "/link" still
                // leads to "/data", the deleted path exists again and nothing moves; if "/link" is
                // now a folder without that name, the file moves there. Something that takes the
                // name after the check is not overwritten.
                quennel::rename_no_replace(target.c_str(), item.deleted_path.c_str());
            }
            // Counts as done even when the move to the deleted spelling failed, since the item is
            // out of the bin.
            ++done_;
            send(OpEvent::Progress{item.deleted_path, done_, total, 0, 0});
        }
        send(OpEvent::Finished{done_, errors_});
    }

    void abort_with(const std::string& what) {
        ++errors_;
        send(OpEvent::Error{PathString(), std::string(quennelops::tr(texts::internal_error)) + what});
        send(OpEvent::Finished{done_, errors_});
    }

private:
    void send(OpEvent event) { job_.events.send(std::move(event)); }

    RestoreJob job_;
    OperationAnswers answers_;
    std::uint64_t done_ = 0;
    std::uint64_t errors_ = 0;
};

}  // namespace

void restore_worker(RestoreJob job, const quennel::TaskContext& task) {
    RestoreRun run(std::move(job), task);
    run_to_an_end(run);
}

}  // namespace quennelops
