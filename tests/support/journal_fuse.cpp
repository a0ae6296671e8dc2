/*
 * Runs a FUSE file system as a child process that keeps a journal of file operations, and checks
 * such a journal for files replaced before their data or folder was flushed. The constructor
 * starts the daemon and waits for the mount, or leaves the cause in reason_; the destructor
 * detaches the mount and then stops the daemon. The storage, the journal and the mount point share
 * one directory, dir_. replacement_faults needs no mount: it replays journal lines over a set of
 * names.
 */
#include "support/journal_fuse.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace quennel::test {

namespace {

constexpr long fuse_magic = 0x65735546;

// Before the mount, statfs reports the file system that holds the plain directory, so this turns
// true when the mount covers it. A failing statfs counts as not mounted.
bool is_fuse(const std::filesystem::path& path) {
    struct statfs st;
    return ::statfs(path.c_str(), &st) == 0 && st.f_type == fuse_magic;
}

}  // namespace

JournalFuse::JournalFuse(Daemon daemon, const std::string& hold) {
    std::filesystem::create_directories(dir_ / "storage");
    // The mount point has to exist before the daemon can mount on it.
    std::filesystem::create_directories(path());
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
        reason_ = "a FUSE mount needs root and /dev/fuse";
        return;
    }
    std::vector<std::string> argv{QUENNEL_JOURNAL_FUSE, (dir_ / "storage").string(), (dir_ / "journal").string(), path().string()};
    if (daemon == Daemon::NoRenameFlags) argv.push_back("no-noreplace");
    if (daemon == Daemon::NoRenameFlagsNorLinks) argv.push_back("no-links");
    if (!hold.empty()) argv.push_back(hold);
    Result<ChildProcess> started = ChildProcess::start(argv);
    if (!started) {
        reason_ = "the FUSE file system did not start: " + started.error();
        return;
    }
    server_.emplace(std::move(*started));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!is_fuse(path())) {
        // A daemon that has ended cannot mount any more, so the wait stops without using up its
        // ten seconds. server_ stays set, and the destructor still cleans up.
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
    // MNT_DETACH takes the mount out of the tree even while files in it are open. It goes before
    // the signals, so that no mount is left behind without a daemon to serve it.
    if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
    server_->signal(SIGTERM);
    if (!server_->wait(std::chrono::steady_clock::now() + std::chrono::seconds(10), no_cancel)) {
        // SIGKILL also ends a stopped daemon, which does not act on SIGTERM until it is continued.
        // The wait after it needs no deadline.
        server_->signal(SIGKILL);
        server_->wait(std::nullopt, no_cancel);
    }
}

// A journal that does not exist or cannot be opened gives an empty list.
std::vector<std::string> JournalFuse::journal() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "journal");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// For a p of path()/a/b this gives "/a/b". The work is on the text of the paths alone, so p has to
// lie below path().
std::string JournalFuse::inside(const std::filesystem::path& p) const {
    // Appended rather than "/" + …: GCC 12 at -O3 warns falsely (-Wrestrict) on that operator.
    std::string inside = "/";
    inside += p.lexically_relative(path()).string();
    return inside;
}

// Walks the mount itself, so these are the names as the daemon shows them; the root is not among
// them.
std::set<std::string> JournalFuse::names() const {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path())) out.insert(inside(entry.path()));
    return out;
}

// Appends, so the line lands after what the journal holds so far. replacement_faults passes over a
// line whose first word it does not know.
void JournalFuse::mark(const std::string& line) const {
    std::ofstream out(dir_ / "journal", std::ios::app);
    out << line << '\n';
}

namespace {

// "/a/b" gives "/a"; for "/a" the slash is at 0 and the plain substr would be empty, hence the
// special case.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The names of `from` and below it become those of `to` and below it.
void move_names(std::set<std::string>& names, const std::string& from, const std::string& to) {
    // Collected first and inserted after the loop: with a move from "/a" to "/a/b" the new names
    // would fall into the range being walked.
    std::vector<std::string> moved;
    for (auto it = names.lower_bound(from); it != names.end() && it->starts_with(from);) {
        // Moving "/a" takes "/a" and "/a/x" but not "/a-b", which sorts between them; the loop
        // therefore steps over such names instead of stopping.
        if (it->size() == from.size() || (*it)[from.size()] == '/') {
            moved.push_back(to + it->substr(from.size()));
            it = names.erase(it);
        } else {
            ++it;
        }
    }
    names.insert(moved.begin(), moved.end());
}

}  // namespace

// existing holds the names present before the first line. With "/f" in it, "create /t", "rename /t
// /f" gives two faults: data not flushed, and folder "/" not flushed. With "fsync /t" between them
// and "fsyncdir /" at the end there is none.
std::vector<std::string> replacement_faults(const std::vector<std::string>& journal, std::set<std::string> existing) {
    std::vector<std::string> faults;
    std::set<std::string> unflushed;                  // files written since their last flush
    std::set<std::string> written;                    // files made or written by the run
    std::map<std::string, std::string> folder_owed;   // folder -> the rename that replaced a name in it
    std::map<std::string, std::string> renamed_into;  // folder -> the last rename into it, not flushed since
    for (const std::string& line : journal) {
        const std::size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "create" || verb == "mkdir" || verb == "symlink") {
            existing.insert(rest);
            written.insert(rest);
            // A new file counts as not flushed even before its first write; folders and symlinks
            // are not tracked for data.
            if (verb == "create") unflushed.insert(rest);
        } else if (verb == "write") {
            unflushed.insert(rest);
            written.insert(rest);
        } else if (verb == "fsync" || verb == "fdatasync") {
            unflushed.erase(rest);
        } else if (verb == "fsyncdir") {
            folder_owed.erase(rest);
            renamed_into.erase(rest);
        } else if (verb == "unlink" || verb == "rmdir") {
            existing.erase(rest);
            unflushed.erase(rest);
            written.erase(rest);
        } else if (verb == "rename" || verb == "link") {
            // The names are split at the first space, so the old name must not contain one.
            const std::size_t split = rest.find(' ');
            const std::string from = rest.substr(0, split);
            const std::string to = rest.substr(split + 1);
            const bool replaces = existing.count(to) > 0;
            if (replaces && unflushed.count(from) > 0) faults.push_back(line + ": replaces " + to + " with data not flushed");
            // The folder owes a flush if the replacing file was made or written in this journal;
            // moving an older file over another is not counted.
            if (replaces && written.count(from) > 0) folder_owed[folder_of(to)] = line;
            renamed_into[folder_of(to)] = line;
            if (verb == "rename") {
                if (replaces) {
                    // The replaced file's marks go first, or a flushed file moved over an
                    // unflushed one would inherit its mark.
                    existing.erase(to);
                    unflushed.erase(to);
                    written.erase(to);
                }
                move_names(existing, from, to);
                move_names(unflushed, from, to);
                move_names(written, from, to);
            } else {
                // A link keeps the old name, so the new one gets a copy of its marks instead of
                // taking them over.
                existing.insert(to);
                if (unflushed.count(from) > 0) unflushed.insert(to);
                if (written.count(from) > 0) written.insert(to);
            }
        } else if (verb == "removed") {
            // This line changes none of the sets. It checks that the named file is flushed and
            // that its folder had no rename or link since its last fsyncdir.
            if (unflushed.count(rest) > 0) faults.push_back(line + ": before its copy was flushed");
            if (renamed_into.count(folder_of(rest)) > 0)
                faults.push_back(line + ": before its folder was flushed after " + renamed_into[folder_of(rest)]);
        }
    }
    // What is left here was not followed by a flush of its folder before the journal ended.
    for (const auto& [folder, rename] : folder_owed) faults.push_back(rename + ": " + folder + " not flushed after it");
    return faults;
}

bool JournalFuse::held() const {
    if (!server_) return false;
    std::ifstream in("/proc/" + std::to_string(server_->pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The state letter follows the program name in parentheses, and that name may itself contain
    // ")", so the last one is sought. In "42 (a) b) T 1" the letter two places after it is T, a
    // stopped process. An unreadable file gives empty text and false.
    const std::size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'T';
}

// SIGCONT continues a daemon that held() reports as stopped; without a daemon nothing happens.
void JournalFuse::resume() {
    if (server_) server_->signal(SIGCONT);
}

}  // namespace quennel::test
