/*
 * Splits each path into a folder part and a name below the top folder, opens that folder as a
 * descriptor and makes its system call on the bare name relative to it. place_of() does the
 * splitting by text alone; folder_fd() or SafeDestination then does the opening, so a folder
 * renamed in between cannot redirect the call. open_write() hands out a ConfinedOutput with its
 * own folder descriptor, which takes write() calls, perhaps a retarget(), then commit(). The
 * streams share one disk-full flag with the file system, and cannot_go_on() reads it. The kept
 * folder descriptor is shared between threads under the mutex.
 */
#include "fs/confined_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "archive/archive_texts.h"
#include "core/temporary_names.h"
#include "core/text.h"
#include "fs/fs_texts.h"
#include "fs/local_file_system.h"
#include "quennelops/copy_temporaries.h"

namespace quennel {

namespace {

// Either part may be empty, as in the Place of the top folder: "" and "a" give "a", "a" and ""
// give "a", and two empty parts give "". The result thus never gains a leading or trailing slash.
std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (name.empty()) return folder;
    return folder + "/" + name;
}

// An exhausted quota counts as a full disk, since later files of the same user would meet it too.
bool is_full(int error) { return error == ENOSPC || error == EDQUOT; }

// The data goes to a temporary in the target's folder, held open by its descriptor and recorded
// while it exists as a local copy's is (quennelops/copy_temporaries.h); commit() renames it onto
// the target's name in that same folder.
class ConfinedOutput final : public OutputStream {
public:
    // Takes over both descriptors; the temporary must already exist in `folder`, because the
    // destructor unlinks it there unless commit() succeeded.
    ConfinedOutput(const SafeDestination& destination, std::string relative, UniqueFd folder, PathString folder_path, UniqueFd file,
                   std::string temporary, std::string name, const WriteOptions& options, std::shared_ptr<std::atomic<bool>> disk_full)
        : destination_(destination),
          relative_(std::move(relative)),
          folder_(std::move(folder)),
          folder_path_(std::move(folder_path)),
          file_(std::move(file)),
          temporary_(std::move(temporary)),
          name_(std::move(name)),
          replace_(options.replace),
          modified_(options.modified),
          disk_full_(std::move(disk_full)) {
        // The record needs the identity of the file just made, so it is taken from the descriptor.
        // When fstat() fails there is no record, and the later steps test for that.
        struct stat made {};
        if (::fstat(file_.get(), &made) == 0) record_ = quennelops::CopyTemporaryRecord::create(join_path(folder_path_, temporary_), made);
    }
    // Covers a stream given up halfway as well as a failed commit(). The unlink goes through the
    // folder's descriptor, so it finds the temporary even if the folder was renamed meanwhile.
    ~ConfinedOutput() override {
        file_.reset();
        if (!committed_) ::unlinkat(folder_.get(), temporary_.c_str(), 0);
    }

    Status write(std::string_view bytes) override {
        if (const int error = write_all(file_.get(), bytes); error != 0) return failure(error);
        if (record_) record_->touch(file_.get());
        return {};
    }
    Status commit() override {
        // A commit() repeated after a failure, for instance once retarget() gave another name, may
        // find the descriptor closed; these steps are then skipped.
        if (file_.valid()) {
            // Set after the last write, which would move the time again, and before the rename, so
            // that the target appears with its final time.
            if (modified_) set_modified_time(file_.get(), *modified_);
            if (record_) record_->settle(file_.get());
        }
        // Only into the folder still at its path below the destination: one that another program
        // renamed away meanwhile is no longer where the user chose.
        if (!in_place()) return make_error(fs_texts::made_folder_replaced.str());
        // Source and target are names in the one held folder, so the data is not copied. On
        // failure committed_ stays false: the caller can retarget and try again, or let the
        // destructor remove the temporary.
        if (place_by_rename(file_, folder_.get(), temporary_.c_str(), name_.c_str(), replace_) != 0) return failure(errno);
        committed_ = true;
        record_.reset();
        return {};
    }
    // Only to another name in the same folder (a Rename answer).
    bool retarget(const LocationPath& target, bool replace) override {
        // Only the name and the replace choice change, since the temporary lies in the held folder
        // and is renamed there. A false answer leaves the stream as it was.
        const LocalPath* local = local_path_of(target);
        if (local == nullptr) return false;
        const std::optional<LocalPath> parent = local->parent();
        if (!parent || parent->str() != folder_path_) return false;
        name_ = std::string(path_file_name(local->str()));
        replace_ = replace;
        return true;
    }

private:
    // A descriptor follows its folder through a rename, so holding it proves nothing about the
    // path. The path is opened afresh and compared by device and inode: if "a" became "b" and a
    // new "a" was made, the inodes differ and the answer is false. A folder that cannot be opened
    // also gives false.
    bool in_place() const {
        const Result<UniqueFd> there = destination_.open_folders(relative_);
        struct stat now {
        }, held{};
        return there && ::fstat(there->get(), &now) == 0 && ::fstat(folder_.get(), &held) == 0 && now.st_dev == held.st_dev &&
               now.st_ino == held.st_ino;
    }

    // Raises the shared flag before building the message, so that one file's full disk is seen by
    // the whole run.
    Status failure(int error) {
        if (is_full(error)) {
            disk_full_->store(true);
            return make_error(archive_texts::disk_full.str());
        }
        return make_error(os_error_text(error));
    }

    // Refers to the file system's own member, so commit() must run while that file system still
    // exists.
    const SafeDestination& destination_;
    std::string relative_;  // the folder below the destination
    UniqueFd folder_;
    PathString folder_path_;
    UniqueFd file_;
    std::string temporary_;
    std::string name_;
    bool replace_ = false;
    std::optional<FileTime> modified_;
    // Shared ownership: the flag stays valid whichever of the stream and the file system goes
    // first.
    std::shared_ptr<std::atomic<bool>> disk_full_;
    bool committed_ = false;
    std::shared_ptr<quennelops::CopyTemporaryRecord> record_;  // dropped after the temporary
};

}  // namespace

Result<std::unique_ptr<ConfinedFileSystem>> ConfinedFileSystem::open(const LocalPath& folder, std::size_t files_at_once) {
    Result<SafeDestination> destination = SafeDestination::open(folder);
    if (!destination) return make_error(destination.error());
    // The constructor is private, so make_unique cannot reach it. A count of 0 becomes 1.
    return std::unique_ptr<ConfinedFileSystem>(new ConfinedFileSystem(std::move(*destination), std::max<std::size_t>(files_at_once, 1)));
}

// With the top "/home/u/out", the path "/home/u/out/a/b.txt" has start 12 and gives folder "a" and
// name "b.txt". The top itself gives two empty parts, which callers must handle.
Result<ConfinedFileSystem::Place> ConfinedFileSystem::place_of(const LocationPath& path) const {
    const LocalPath* local = local_path_of(path);
    if (local == nullptr) return make_error(fs_texts::wrong_kind_of_path.str());
    const PathString& top = destination_.folder().str();
    const std::string_view text = local->str();
    if (text == top) return Place{};
    // A top that already ends in a slash, such as "/", has no separator after it to skip.
    const std::size_t start = top.ends_with('/') ? top.size() : top.size() + 1;
    // The prefix alone is not enough: "/home/u/outer/x" begins with "/home/u/out" too, but its
    // next character is "e" instead of a slash.
    if (text.size() <= start || text.compare(0, top.size(), top) != 0 || (start > top.size() && text[top.size()] != '/')) {
        return make_error(archive_texts::unsafe_entry_path.str());
    }
    const std::string_view rest = text.substr(start);
    // Checks each component up to the last one. "a//b" and "a/" fail on an empty part, "a/../b" on
    // "..", so no later step has to normalize a path.
    for (std::size_t at = 0;;) {
        const std::size_t slash = rest.find('/', at);
        const std::string_view part = rest.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        if (part.empty() || part == "." || part == "..") return make_error(archive_texts::unsafe_entry_path.str());
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    const std::size_t last = rest.rfind('/');
    if (last == std::string_view::npos) return Place{std::string(), std::string(rest)};
    return Place{std::string(rest.substr(0, last)), std::string(rest.substr(last + 1))};
}

Result<UniqueFd> ConfinedFileSystem::folder_fd(const std::string& folder, bool create) {
    // Held through the duplication as well; otherwise another thread could replace and close the
    // kept descriptor before it is copied.
    std::lock_guard lock(mutex_);
    // The validity test matters at the start, when last_folder_ is "" and would match a request
    // for the top folder with nothing open. A failed open returns before the kept pair changes.
    if (!last_folder_fd_.valid() || last_folder_ != folder) {
        Result<UniqueFd> opened = create ? destination_.make_folders(folder) : destination_.open_folders(folder);
        if (!opened) return opened;
        last_folder_fd_ = std::move(*opened);
        last_folder_ = folder;
    }
    // Each caller owns a duplicate, which stays open when the next request replaces the kept
    // folder.
    UniqueFd copy(::fcntl(last_folder_fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy.valid()) return make_error(os_error_text(errno));
    return copy;
}

Status ConfinedFileSystem::list_dir(const LocationPath& folder, const ListOptions& options, ListingSink& sink) {
    Result<Place> place = place_of(folder);
    if (!place) return make_error(place.error());
    // Opened anew instead of through folder_fd(): duplicates share one read position, so a second
    // listing would start where the first ended.
    Result<UniqueFd> fd = destination_.open_folders(joined(place->folder, place->name));
    if (!fd) return make_error(fd.error());
    DIR* dir = ::fdopendir(fd->get());
    if (dir == nullptr) return make_error(os_error_text(errno));
    // Once fdopendir() succeeds the descriptor belongs to `dir`, and closedir() closes it.
    // Releasing it only here lets the UniqueFd close it when fdopendir() fails.
    const int dir_fd = fd->release();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (options.skip_hidden && name.starts_with('.')) continue;
        const Result<ItemInfo> info = local_item_info_at(dir_fd, entry->d_name);
        // An item that vanished between readdir() and this look is left out, and the listing goes
        // on.
        if (!info) continue;
        ListedItem item;
        item.name = name;
        item.size = info->size;
        item.modified = info->modified;
        item.type = info->type;
        item.is_hidden = name.starts_with('.');
        sink.item(item);
    }
    ::closedir(dir);
    return {};
}

Result<ItemInfo> ConfinedFileSystem::stat(const LocationPath& path) {
    Result<Place> place = place_of(path);
    if (!place) return make_error(place.error());
    Result<UniqueFd> fd = folder_fd(place->folder, false);
    if (!fd) return make_error(fd.error());
    // The top folder has no name of its own, so it is looked at as "." within its own descriptor.
    return local_item_info_at(fd->get(), place->name.empty() ? "." : place->name.c_str());
}

Result<std::unique_ptr<InputStream>> ConfinedFileSystem::open_read(const LocationPath& path) {
    Result<Place> place = place_of(path);
    if (!place) return make_error(place.error());
    Result<UniqueFd> folder = folder_fd(place->folder, false);
    if (!folder) return make_error(folder.error());
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOFOLLOW makes a
    // link as the last component fail with ELOOP.
    UniqueFd fd(::openat(folder->get(), place->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return make_error(errno == ELOOP ? archive_texts::link_in_the_way.str() : os_error_text(errno));
    struct stat st {};
    // The type is asked of the open descriptor, not of the name, so it describes the very file
    // that will be read.
    if (::fstat(fd.get(), &st) != 0) return make_error(os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return make_error(archive_texts::not_regular_file.str());
    return local_input_stream(std::move(fd));
}

Status ConfinedFileSystem::write_file(const LocationPath& path, std::string_view content) {
    Result<std::unique_ptr<OutputStream>> out = open_write(path, WriteOptions{.replace = true});
    if (!out) return make_error(out.error());
    // Returning early destroys the stream, which removes the temporary; the old file has not been
    // touched by then.
    if (Status written = (*out)->write(content); !written) return written;
    return (*out)->commit();
}

Status ConfinedFileSystem::create_file(const LocationPath& path) {
    Result<Place> place = place_of(path);
    if (!place) return make_error(place.error());
    if (place->name.empty()) return make_error(os_error_text(EEXIST));
    Result<UniqueFd> folder = folder_fd(place->folder, false);
    if (!folder) return make_error(folder.error());
    // O_EXCL makes the test for an existing name and the creation one step.
    UniqueFd fd(::openat(folder->get(), place->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) return make_error(os_error_text(errno));
    if (fd.close() != 0) return make_error(os_error_text(errno));
    return {};
}

Status ConfinedFileSystem::make_dir(const LocationPath& path) {
    Result<Place> place = place_of(path);
    if (!place) return make_error(place.error());
    if (place->name.empty()) return make_error(os_error_text(EEXIST));
    // Missing parents are made here, unlike in create_file(), where they are an error.
    Result<UniqueFd> folder = folder_fd(place->folder, true);
    if (!folder) return make_error(folder.error());
    mode_t permissions = 0777;
    if (!folder_permissions_.empty()) {
        const auto found = folder_permissions_.find(place->folder.empty() ? place->name : place->folder + "/" + place->name);
        // The owner's bits are always added: a recorded 0555 becomes 0755. The map's keys are
        // relative paths such as "a/b", without a leading slash.
        if (found != folder_permissions_.end()) permissions = static_cast<mode_t>((found->second & 0777) | 0700);
    }
    if (::mkdirat(folder->get(), place->name.c_str(), permissions) != 0) return make_error(os_error_text(errno));
    return {};
}

Status ConfinedFileSystem::rename(const LocationPath& from, const LocationPath& to) {
    Result<Place> a = place_of(from);
    if (!a) return make_error(a.error());
    Result<Place> b = place_of(to);
    if (!b) return make_error(b.error());
    if (a->name.empty() || b->name.empty()) return make_error(os_error_text(EBUSY));
    Result<UniqueFd> a_folder = folder_fd(a->folder, false);
    if (!a_folder) return make_error(a_folder.error());
    // This call may replace the kept folder; `a_folder` stays usable because it is a duplicate.
    Result<UniqueFd> b_folder = folder_fd(b->folder, false);
    if (!b_folder) return make_error(b_folder.error());
    if (rename_no_replace_at(a_folder->get(), a->name.c_str(), b_folder->get(), b->name.c_str()) != 0) {
        return make_error(os_error_text(errno));
    }
    return {};
}

Status ConfinedFileSystem::remove(const LocationPath& path) {
    Result<Place> place = place_of(path);
    if (!place) return make_error(place.error());
    if (place->name.empty()) return make_error(os_error_text(EBUSY));
    Result<UniqueFd> folder = folder_fd(place->folder, false);
    if (!folder) return make_error(folder.error());
    // A link is removed as itself. A folder makes this first call fail with EISDIR on Linux, or
    // EPERM as POSIX has it, and only then is it removed as a folder, which succeeds only when it
    // is empty.
    if (::unlinkat(folder->get(), place->name.c_str(), 0) == 0) return {};
    if (errno != EISDIR && errno != EPERM) return make_error(os_error_text(errno));
    if (::unlinkat(folder->get(), place->name.c_str(), AT_REMOVEDIR) != 0) return make_error(os_error_text(errno));
    return {};
}

Result<std::unique_ptr<OutputStream>> ConfinedFileSystem::open_write(const LocationPath& path, const WriteOptions& options) {
    Result<Place> place = place_of(path);
    if (!place) return make_error(place.error());
    if (place->name.empty()) return make_error(os_error_text(EISDIR));
    Result<UniqueFd> folder = folder_fd(place->folder, true);
    if (!folder) return make_error(folder.error());
    // O_EXCL never reuses an existing file, so a taken temporary name leads to another try, up to
    // 16 in all. Any other error ends the loop at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temporary = transfer_temporary_name(place->name);
        const mode_t permissions = static_cast<mode_t>(options.permissions.value_or(0666) & 0777);
        UniqueFd fd(::openat(folder->get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
        if (fd.valid()) {
            PathString folder_path = path_below(destination_.folder(), place->folder).str();
            return std::unique_ptr<OutputStream>(std::make_unique<ConfinedOutput>(destination_, place->folder, std::move(*folder),
                                                                                  std::move(folder_path), std::move(fd), std::move(temporary),
                                                                                  std::move(place->name), options, disk_full_));
        }
        if (errno != EEXIST) {
            // Kept in a local because later calls may change errno.
            const int error = errno;
            if (is_full(error)) disk_full_->store(true);
            return make_error(is_full(error) ? archive_texts::disk_full.str() : os_error_text(error));
        }
    }
    return make_error(os_error_text(EEXIST));
}

}  // namespace quennel
