// The path of an item of any location: a local path, a path on a server, or a path inside an
// archive, and the plain names they are made of. The kind travels with the path, and no
// alternative converts into another.
//
// Index of this file:
// [SECTION] Plain names
// [SECTION] Remote paths
// [SECTION] Archive paths
// [SECTION] Paths of any location
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/local_files.h"
#include "quennelops/conflict_question.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Plain names
//-----------------------------------------------------------------------------

// What a name must be to stand for one entry of a folder (the one rule, quennelops/conflict_question.h).
using quennelops::is_plain_name;

//-----------------------------------------------------------------------------
// [SECTION] Remote paths
//-----------------------------------------------------------------------------

// A path on a remote server, as the connection's protocol names a file: absolute ("/srv/data/a"),
// or relative to the folder the server logs the user into ("data/a", from a connection whose root
// folder was typed without a leading "/"; WebDAV takes it from the server's root). It is a type of
// its own, with no conversion to or from LocalPath, so a server path never reaches a local
// file-system call and a local path is never sent to a server.
class RemotePath {
public:
    // None for an empty text and for one that holds a NUL byte (it is kept as given).
    static std::optional<RemotePath> from_text(std::string_view text);

    const std::string& str() const { return text_; }

    // The parent folder; none for "/" and for a single relative name.
    std::optional<RemotePath> parent() const;
    // This folder joined with a name (one plain component, checked by the caller).
    RemotePath join(std::string_view name) const;

    bool operator==(const RemotePath& other) const = default;

private:
    explicit RemotePath(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

//-----------------------------------------------------------------------------
// [SECTION] Archive paths
//-----------------------------------------------------------------------------

// A path inside an archive: its components joined with "/", no leading or trailing "/", empty for
// the archive's top level; each component a plain name (never "", "." or ".."). It is a type of its
// own, with no conversion to or from LocalPath, so an entry's name inside an archive never reaches a
// local file-system call.
class ArchivePath {
public:
    // The top level of the archive.
    ArchivePath() = default;
    // None unless every "/"-separated component is a plain name (no NUL byte); empty text is the top
    // level.
    static std::optional<ArchivePath> from_text(std::string_view text);

    const std::string& str() const { return text_; }
    bool is_top() const { return text_.empty(); }

    // The last component; empty at the top level.
    std::string_view name() const;
    // The parent folder; none at the top level.
    std::optional<ArchivePath> parent() const;
    // This folder joined with a name (one plain component, checked by the caller).
    ArchivePath join(std::string_view name) const;

    bool operator==(const ArchivePath& other) const = default;

private:
    explicit ArchivePath(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

//-----------------------------------------------------------------------------
// [SECTION] Paths of any location
//-----------------------------------------------------------------------------

using LocationPath = std::variant<LocalPath, RemotePath, ArchivePath>;

inline const LocalPath* local_path_of(const LocationPath& path) { return std::get_if<LocalPath>(&path); }
inline const RemotePath* remote_path_of(const LocationPath& path) { return std::get_if<RemotePath>(&path); }
inline const ArchivePath* archive_path_of(const LocationPath& path) { return std::get_if<ArchivePath>(&path); }

// The path's text, whatever its kind, for records and messages (a file-system call takes the path).
inline const PathString& path_text(const LocationPath& path) {
    return std::visit([](const auto& typed) -> const PathString& { return typed.str(); }, path);
}

// The texts of local paths, for records and messages (a file-system call takes the paths).
std::vector<PathString> path_texts(const std::vector<LocalPath>& paths);
// The local paths of texts, in order; none when one of them is not an absolute path.
std::optional<std::vector<LocalPath>> local_paths_of(const std::vector<PathString>& texts);

}  // namespace quennel
