// Recycle Bin test fixtures: a private home for the trash, trash-cli runs and a second file system.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quennel::test {

// HOME and XDG_DATA_HOME point into a temporary folder for the scope of the object, so that the
// home trash is data_home()/Trash; work() is a folder on the same file system for the test's files.
class TrashSandbox {
public:
    TrashSandbox();
    std::filesystem::path home() const { return dir_.path() / "home"; }
    std::filesystem::path data_home() const { return home() / ".local/share"; }
    std::filesystem::path home_trash() const { return data_home() / "Trash"; }
    // The canonical work folder (item paths in the trash have canonical parents).
    std::filesystem::path work() const { return work_; }
    std::filesystem::path operator/(const std::string& name) const { return work_ / name; }

private:
    TempDir dir_;
    std::filesystem::path work_;
    ScopedEnv home_env_;
    ScopedEnv data_env_;
};

// A tmpfs (or another file system without a device: ramfs) mounted on a fresh folder for the scope
// of the object, unmounted at its end. `mounted()` is false when the test does not run as root or
// the mount is refused; `reason()` says why.
class TmpfsMount {
public:
    explicit TmpfsMount(const std::string& type = "tmpfs", const std::string& options = "size=8m,mode=0755");
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    std::filesystem::path path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    TempDir dir_;
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string reason_;
};

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program (no shell) in `cwd` with `input` on its standard input; the environment is the
// test's own.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input = {}, const std::filesystem::path& cwd = {});

// Whether trash-put, trash-list, trash-restore and trash-empty are installed.
bool has_trash_cli();

// Whether anything (a broken link too) exists at the path.
bool entry_exists(const std::filesystem::path& path);

}  // namespace quennel::test
