// A FUSE file system over a folder, for the tests of what reaches the storage and in which order:
// every call is passed on to the folder, and those that change it or flush it are written to a
// journal, one line each, before the call is answered:
//   create P, mkdir P, write P (the first write of each opening), fsync P, fdatasync P, fsyncdir P,
//   rename P Q, link P Q, symlink P, unlink P, rmdir P
// with P and Q the paths inside the file system ("/a/b"). Runs in the foreground on one thread
// until it is unmounted or receives SIGTERM. Options: "no-noreplace" refuses RENAME_NOREPLACE, as
// FUSE-2 daemons do; "no-links", hard links too, as exFAT's does; a HOLD ("write PREFIX" or "fsync
// PREFIX") stops the daemon (SIGSTOP) once, before it answers the second write of an opening of a
// file whose name starts with PREFIX (that write done: part of the data is in the file), or the first
// fsync of such a file (before it is done): the caller waits in that call until SIGCONT.
//   journal_fuse FOLDER JOURNAL MOUNT_POINT [no-noreplace|no-links] [HOLD]
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string folder;
int journal = -1;
bool no_noreplace = false;
bool no_links = false;
std::string hold_call;  // "write" or "fsync", empty once held
std::string hold_prefix;

// Stops the daemon when the call on the path is the one to hold.
void hold_at(std::string_view call, const char* path) {
    const std::string_view name = std::string_view(path).substr(std::string_view(path).rfind('/') + 1);
    if (call != hold_call || !name.starts_with(hold_prefix)) return;
    hold_call.clear();
    ::raise(SIGSTOP);
}

std::string real(const char* path) { return folder + path; }

void note(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(journal, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::perror("journal");
}

int result(int rc) { return rc < 0 ? -errno : rc; }

struct OpenFile {
    int fd = -1;
    bool written = false;
    int writes = 0;
};

OpenFile* file_of(fuse_file_info* fi) { return reinterpret_cast<OpenFile*>(fi->fh); }

int keep_open(int fd, fuse_file_info* fi) {
    if (fd < 0) return -errno;
    fi->fh = reinterpret_cast<std::uint64_t>(new OpenFile{fd, false});
    return 0;
}

void* on_init(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 1;      // the folder's own inode numbers
    config->hard_remove = 1;  // an open file that is removed goes at once, not under a hidden name
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

int on_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (fi != nullptr) return result(::fstat(file_of(fi)->fd, st));
    return result(::lstat(real(path).c_str(), st));
}

int on_readlink(const char* path, char* buffer, size_t size) {
    const ssize_t n = ::readlink(real(path).c_str(), buffer, size - 1);
    if (n < 0) return -errno;
    buffer[n] = '\0';
    return 0;
}

int on_mkdir(const char* path, mode_t mode) {
    note(std::string("mkdir ") + path);
    return result(::mkdir(real(path).c_str(), mode));
}

int on_unlink(const char* path) {
    note(std::string("unlink ") + path);
    return result(::unlink(real(path).c_str()));
}

int on_rmdir(const char* path) {
    note(std::string("rmdir ") + path);
    return result(::rmdir(real(path).c_str()));
}

int on_symlink(const char* target, const char* path) {
    note(std::string("symlink ") + path);
    return result(::symlink(target, real(path).c_str()));
}

int on_rename(const char* from, const char* to, unsigned int flags) {
    if (no_noreplace && flags != 0) return -EINVAL;
    note(std::string("rename ") + from + " " + to);
    return result(::renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags));
}

int on_link(const char* from, const char* to) {
    if (no_links) return -EPERM;
    note(std::string("link ") + from + " " + to);
    return result(::link(real(from).c_str(), real(to).c_str()));
}

int on_chmod(const char* path, mode_t mode, fuse_file_info* fi) {
    if (fi != nullptr) return result(::fchmod(file_of(fi)->fd, mode));
    return result(::chmod(real(path).c_str(), mode));
}

int on_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    if (fi != nullptr) return result(::fchown(file_of(fi)->fd, uid, gid));
    return result(::lchown(real(path).c_str(), uid, gid));
}

int on_truncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi != nullptr) return result(::ftruncate(file_of(fi)->fd, size));
    return result(::truncate(real(path).c_str(), size));
}

int on_utimens(const char* path, const struct timespec times[2], fuse_file_info* fi) {
    if (fi != nullptr) return result(::futimens(file_of(fi)->fd, times));
    return result(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int on_open(const char* path, fuse_file_info* fi) { return keep_open(::open(real(path).c_str(), fi->flags & ~O_NOFOLLOW), fi); }

int on_create(const char* path, mode_t mode, fuse_file_info* fi) {
    note(std::string("create ") + path);
    return keep_open(::open(real(path).c_str(), fi->flags, mode), fi);
}

int on_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    return result(static_cast<int>(::pread(file_of(fi)->fd, buffer, size, offset)));
}

int on_write(const char* path, const char* data, size_t size, off_t offset, fuse_file_info* fi) {
    OpenFile* file = file_of(fi);
    if (!file->written) note(std::string("write ") + path);
    file->written = true;
    const int rc = result(static_cast<int>(::pwrite(file->fd, data, size, offset)));
    if (++file->writes == 2) hold_at("write", path);
    return rc;
}

int on_statfs(const char*, struct statvfs* st) { return result(::statvfs(folder.c_str(), st)); }

int on_release(const char*, fuse_file_info* fi) {
    OpenFile* file = file_of(fi);
    ::close(file->fd);
    delete file;
    return 0;
}

int on_fsync(const char* path, int datasync, fuse_file_info* fi) {
    note(std::string(datasync ? "fdatasync " : "fsync ") + path);
    hold_at("fsync", path);
    return result(datasync ? ::fdatasync(file_of(fi)->fd) : ::fsync(file_of(fi)->fd));
}

int on_opendir(const char* path, fuse_file_info* fi) { return keep_open(::open(real(path).c_str(), O_RDONLY | O_DIRECTORY), fi); }

int on_readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags) {
    DIR* dir = ::fdopendir(::dup(file_of(fi)->fd));
    if (dir == nullptr) return -errno;
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    ::closedir(dir);
    return 0;
}

int on_releasedir(const char* path, fuse_file_info* fi) { return on_release(path, fi); }

int on_fsyncdir(const char* path, int, fuse_file_info* fi) {
    note(std::string("fsyncdir ") + path);
    return result(::fsync(file_of(fi)->fd));
}

int on_fallocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* fi) {
    return result(::fallocate(file_of(fi)->fd, mode, offset, length));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: journal_fuse FOLDER JOURNAL MOUNT_POINT [no-noreplace|no-links] [HOLD]\n");
        return 2;
    }
    folder = argv[1];
    for (int i = 4; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "no-noreplace" || option == "no-links") {
            no_noreplace = true;
            no_links = option == "no-links";
            continue;
        }
        const std::size_t space = option.find(' ');
        if (space == std::string_view::npos) return 2;
        hold_call = option.substr(0, space);
        hold_prefix = option.substr(space + 1);
    }
    journal = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (journal < 0) {
        std::perror(argv[2]);
        return 1;
    }
    fuse_operations ops{};
    ops.init = on_init;
    ops.getattr = on_getattr;
    ops.readlink = on_readlink;
    ops.mkdir = on_mkdir;
    ops.unlink = on_unlink;
    ops.rmdir = on_rmdir;
    ops.symlink = on_symlink;
    ops.rename = on_rename;
    ops.link = on_link;
    ops.chmod = on_chmod;
    ops.chown = on_chown;
    ops.truncate = on_truncate;
    ops.utimens = on_utimens;
    ops.open = on_open;
    ops.create = on_create;
    ops.read = on_read;
    ops.write = on_write;
    ops.statfs = on_statfs;
    ops.release = on_release;
    ops.fsync = on_fsync;
    ops.opendir = on_opendir;
    ops.readdir = on_readdir;
    ops.releasedir = on_releasedir;
    ops.fsyncdir = on_fsyncdir;
    ops.fallocate = on_fallocate;
    std::vector<char*> args = {argv[0],
                               argv[3],
                               const_cast<char*>("-f"),
                               const_cast<char*>("-s"),
                               const_cast<char*>("-o"),
                               const_cast<char*>("fsname=quennel-journal,subtype=journal")};
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
