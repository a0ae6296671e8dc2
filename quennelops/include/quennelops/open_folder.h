// A folder held open for the *at calls of the copies into or out of it, so that the system does not
// walk the folder's whole path again for every file; shared by the staged files that still need it.
#pragma once

#include <memory>
#include <string_view>

#include "core/path_text.h"
#include "platform/local_files.h"

namespace quennelops {

using quennel::PathString;

class OpenFolder {
public:
    // The folder at `path` as a path lookup reaches it, or null (errno set). Only a handle for
    // lookups is opened: the folder needs no read permission.
    static std::shared_ptr<const OpenFolder> open(const PathString& path);
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    int fd() const { return fd_.get(); }
    const PathString& path() const { return path_; }

    // The name of `path` inside this folder, or null when this folder is not `path`'s parent.
    const char* name_of(const PathString& path) const;

private:
    OpenFolder(int fd, PathString path) : fd_(fd), path_(std::move(path)) {}
    quennel::UniqueFd fd_;
    PathString path_;
};

}  // namespace quennelops
