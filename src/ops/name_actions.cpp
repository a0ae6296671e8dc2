#include "ops/name_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/path_text.h"
#include "core/text.h"
#include "core/utf8.h"
#include "platform/os_error.h"
#include "platform/rename_no_replace.h"
#include "platform/unique_fd.h"

namespace quennel {

namespace {

PathString folder_of(const PathString& path) {
    std::optional<std::string> parent = path_parent(path);
    return parent ? std::move(*parent) : PathString(".");
}

// A change of letter case on a file system that ignores case: the new name finds the entry itself.
bool same_entry(const PathString& a, const PathString& b) {
    struct stat sa, sb;
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Status rename_in_place(const PathString& from, const PathString& to) {
    if (rename_no_replace(from.c_str(), to.c_str()) == 0) return {};
    const int error = errno;
    if (error == EEXIST && same_entry(from, to) && ::rename(from.c_str(), to.c_str()) == 0) return {};
    return make_error(os_error_text(error));
}

}  // namespace

std::optional<std::string> entry_name_refusal(std::string_view name) {
    if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos) {
        return std::nullopt;
    }
    return fill(tr("Nom invalide \u00AB {} \u00BB : un nom ne peut pas etre vide, contenir \u00AB / \u00BB ni etre \u00AB . \u00BB ou \u00AB .. \u00BB.",
                   "Invalid name \u00AB {} \u00BB: a name cannot be empty, contain \"/\" or be \".\" or \"..\"."),
                {utf8_lossy(name)});
}

Result<PathString> create_folder_in(const PathString& folder, std::string_view name) {
    if (std::optional<std::string> refusal = entry_name_refusal(name)) return make_error(std::move(*refusal));
    PathString target = join_path(folder, name);
    if (::mkdir(target.c_str(), 0777) != 0) return make_error(os_error_text(errno));
    return target;
}

Result<PathString> create_file_in(const PathString& folder, std::string_view name) {
    if (std::optional<std::string> refusal = entry_name_refusal(name)) return make_error(std::move(*refusal));
    PathString target = join_path(folder, name);
    if (!UniqueFd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)).valid()) {
        return make_error(os_error_text(errno));
    }
    return target;
}

Result<PathString> rename_entry(const PathString& path, std::string_view new_name) {
    if (std::optional<std::string> refusal = entry_name_refusal(new_name)) return make_error(std::move(*refusal));
    PathString target = join_path(folder_of(path), new_name);
    if (path_file_name(path) == new_name) {
        // Unchanged: nothing to do, as long as the entry is still there.
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return make_error(os_error_text(errno));
        return target;
    }
    if (Status renamed = rename_in_place(path, target); !renamed) return make_error(renamed.error());
    return target;
}

BatchRenameOutcome apply_batch_renames(const std::vector<std::pair<PathString, std::string>>& renames) {
    BatchRenameOutcome outcome;
    struct Staged {
        PathString path;
        PathString temporary;
        std::string new_name;
    };
    std::vector<Staged> staged;
    for (std::size_t i = 0; i < renames.size(); ++i) {
        const auto& [path, new_name] = renames[i];
        if (std::optional<std::string> refusal = entry_name_refusal(new_name)) {
            outcome.errors.emplace_back(path, std::move(*refusal));
            continue;
        }
        PathString temporary = join_path(folder_of(path), ".quennel_tmp_" + std::to_string(i));
        if (rename_no_replace(path.c_str(), temporary.c_str()) != 0) {
            outcome.errors.emplace_back(path, os_error_text(errno));
            continue;
        }
        staged.push_back(Staged{path, std::move(temporary), new_name});
    }
    for (const Staged& item : staged) {
        PathString target = join_path(folder_of(item.path), item.new_name);
        if (rename_no_replace(item.temporary.c_str(), target.c_str()) != 0) {
            outcome.errors.emplace_back(item.path, os_error_text(errno));
            continue;
        }
        outcome.done.emplace_back(item.path, std::move(target));
    }
    return outcome;
}

}  // namespace quennel
