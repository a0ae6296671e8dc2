/*
 * Decides whether a local copy or move would put an item into or onto itself, and words the
 * operation's label. Paths are compared by what the file system says they are, not by their text,
 * so links and differently spelled paths are recognised. The check reads the disk but changes
 * nothing, and it stops at the first source that has to be refused.
 */
#include "ops/local_copy_move.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "ops/ops_texts.h"

namespace quennel {

namespace {

// An inode number is unique only within its device, so both fields must match.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

// With follow_links a link yields the identity of its target, otherwise its own. None means that
// the path could not be read.
std::optional<Identity> identity_of(const PathString& path, bool follow_links) {
    struct stat st;
    const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

// The destination folder and every folder above it, by identity.
std::vector<Identity> folder_chain(const PathString& destination) {
    std::vector<Identity> chain;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(destination.c_str(), nullptr), &std::free);
    // realpath fails for a destination that does not exist; the empty chain then matches no
    // source.
    if (!resolved) return chain;
    std::optional<std::string> folder = std::string(resolved.get());
    // For /data/a/b this collects the identities of /data/a/b, /data/a, /data and the root. A
    // source folder found among them would contain its own destination.
    while (folder) {
        if (auto id = identity_of(*folder, true)) chain.push_back(*id);
        folder = path_parent(*folder);
    }
    return chain;
}

std::string refusal_text(const TextPair& reason, const PathString& path) { return fill(reason.get(), {utf8_lossy(path)}); }

}  // namespace

std::optional<std::string> copy_move_into_itself(const std::vector<LocalPath>& source_paths, const LocalPath& destination_path, bool is_move) {
    const PathString& destination = destination_path.str();
    // Built at the first source that is a folder and reused for later ones, so an operation on
    // plain files never resolves the destination.
    std::optional<std::vector<Identity>> chain;
    for (const LocalPath& source_path : source_paths) {
        const PathString& source = source_path.str();
        // A copy follows a link given as a source (a broken one stays a link); a move takes the link.
        struct stat st;
        const bool follow = !is_move && ::stat(source.c_str(), &st) == 0;
        // When follow is true, st still holds the link target's data from the stat above.
        // Otherwise lstat describes the item itself, so a moved link to a folder does not count as
        // a folder.
        if (!follow && ::lstat(source.c_str(), &st) != 0) continue;
        const Identity item{st.st_dev, st.st_ino};
        const bool is_dir = S_ISDIR(st.st_mode);
        if (is_dir) {
            if (!chain) chain = folder_chain(destination);
            for (const Identity& folder : *chain) {
                if (folder == item) {
                    return refusal_text(ops_texts::folder_into_itself_refusal, source);
                }
            }
        }
        const std::string_view name = path_file_name(source);
        if (name.empty() || (!is_dir && !is_move)) continue;
        // Catches what the chain cannot: /data/a put into /data has the target /data/a, the source
        // itself, yet the chain holds just /data and the root. A target that does not exist gives
        // none, which equals no identity.
        if (identity_of(join_path(destination, name), follow) == item) {
            return refusal_text(ops_texts::item_onto_itself_refusal, source);
        }
    }
    return std::nullopt;
}

std::string copy_move_label(bool is_move, std::string_view destination) {
    const std::string folder = utf8_lossy(destination);
    if (is_move) return fill(tr(ops_texts::move_label), {folder});
    return fill(tr(ops_texts::copy_label), {folder});
}

}  // namespace quennel
