// A FUSE file system over a temporary folder that journals what reaches its storage
// (tests/support/tools/journal_fuse.cpp), mounted for the scope of the object.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace quennel::test {

class JournalFuse {
public:
    // A FUSE-2 daemon refuses RENAME_NOREPLACE (LazyFS, ntfs-3g); exFAT's hard links too.
    enum class Daemon { Current, NoRenameFlags, NoRenameFlagsNorLinks };
    // With `hold` ("write PREFIX": the second write of an opening of a file whose name starts with
    // PREFIX, that write done; "fsync PREFIX": the first fsync of one, before it is done), the daemon
    // stops itself once in that call (held() then says so) until resume().
    explicit JournalFuse(Daemon daemon = Daemon::Current, const std::string& hold = {});
    explicit JournalFuse(const std::string& hold) : JournalFuse(Daemon::Current, hold) {}
    ~JournalFuse();  // unmounts and stops the file system by its process id
    JournalFuse(const JournalFuse&) = delete;
    JournalFuse& operator=(const JournalFuse&) = delete;

    // False when this system cannot mount it (no /dev/fuse, not root); `reason()` says why.
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    std::filesystem::path path() const { return dir_ / "mnt"; }
    std::filesystem::path operator/(const std::string& name) const { return path() / name; }
    // The folder the file system passes its calls on to: what is written there is not journaled.
    std::filesystem::path storage() const { return dir_ / "storage"; }

    // The journal so far, one line per call ("fsync /a/b", "rename /a /b", ...), paths inside the
    // file system; inside(p) is the path of p as the journal writes it.
    std::vector<std::string> journal() const;
    std::string inside(const std::filesystem::path& path) const;
    // Every path inside the file system as the journal writes it, folders too.
    std::set<std::string> names() const;
    // A line of the test's own added to the journal (a source removed on another disk: "removed
    // /copy/path", the copy's path).
    void mark(const std::string& line) const;

    // Whether the daemon stopped itself in a held write; resume() lets it go on.
    bool held() const;
    void resume();

private:
    TempDir dir_;
    std::optional<ChildProcess> server_;
    bool mounted_ = false;
    std::string reason_;
};

// What the journal shows against the rule that every replacement waits for the disk, one line per
// fault: a rename that replaces an existing name with a file written since its last flush; a
// folder not flushed after a rename of a file written meanwhile replaced a name in it; a source
// removed ("removed P", see mark) before its copy P and the rename into its folder were flushed.
// `existing`: the names there before the journal's first line (names()), taken as flushed.
std::vector<std::string> replacement_faults(const std::vector<std::string>& journal, std::set<std::string> existing);

}  // namespace quennel::test
