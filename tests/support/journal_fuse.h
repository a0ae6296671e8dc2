// A FUSE file system over a temporary folder that journals what reaches its storage
// (tests/support/tools/journal_fuse.cpp), mounted for the scope of the object.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace quennel::test {

class JournalFuse {
public:
    // With `hold` ("write PREFIX": the second write of an opening of a file whose name starts with
    // PREFIX, that write done; "fsync PREFIX": the first fsync of one, before it is done), the daemon
    // stops itself once in that call (held() then says so) until resume().
    explicit JournalFuse(const std::string& hold = {});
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

    // Whether the daemon stopped itself in a held write; resume() lets it go on.
    bool held() const;
    void resume();

private:
    TempDir dir_;
    std::optional<ChildProcess> server_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace quennel::test
