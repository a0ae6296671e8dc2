// Index of this file:
// [SECTION] The plan
// [SECTION] Applying a batch
// [SECTION] An unfinished plan
#include "tools/batch_rename_apply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/temporary_names.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/local_file_system.h"
#include "platform/folders.h"
#include "tools/tools_texts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The plan
//-----------------------------------------------------------------------------

namespace {

// The file: the header line, then six NUL-terminated fields per item (folder, old name, temporary
// name, new name, device, inode), then the end line. An empty folder or device is the previous
// item's, an empty temporary name is ".quennel_tmp_{the item's place in the plan}": a batch in one
// folder writes each of them once. A file without its end line is no plan. Names and folders never
// hold a NUL byte. Plans of the first form (no end line, every field written out) are still read.
constexpr std::string_view plan_header = "quennel batch rename plan 2\n";
constexpr std::string_view first_plan_header = "quennel batch rename plan 1\n";
constexpr std::string_view plan_end = "end\n";
constexpr std::string_view temporary_prefix = ".quennel_tmp_";

std::string default_temporary(std::size_t place) { return std::string(temporary_prefix) + std::to_string(place); }

// Names looked up in one folder at a time, the folder opened once.
class FolderLookup {
public:
    FolderLookup() = default;
    FolderLookup(const FolderLookup&) = delete;
    FolderLookup& operator=(const FolderLookup&) = delete;

    // The item under the name, the link itself for a link; false when there is none (or it cannot be
    // looked at).
    bool stat(const PathString& folder, const std::string& name, struct stat& st) {
        if (!open_ || folder != folder_) {
            fd_.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            folder_ = folder;
            open_ = true;
        }
        return fd_.valid() && ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    bool exists(const PathString& folder, const std::string& name) {
        struct stat st {};
        return stat(folder, name, st);
    }

private:
    PathString folder_;
    UniqueFd fd_;
    bool open_ = false;
};

// The first of ".quennel_tmp_{first}", ".quennel_tmp_{first + 1}", ... that names nothing in the
// folder and that the batch does not use yet; it is then marked as used.
std::string free_temporary_name(FolderLookup& lookup, const PathString& folder, std::uint64_t first,
                                std::unordered_set<std::string>& used) {
    for (std::uint64_t n = first;; ++n) {
        std::string name = std::string(temporary_prefix) + std::to_string(n);
        const PathString key = folder + '\0' + name;
        if (used.contains(key) || lookup.exists(folder, name)) continue;
        used.insert(key);
        return name;
    }
}

bool read_field(std::string_view& rest, std::string_view& field) {
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) return false;
    field = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
}

bool read_number(std::string_view text, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

PathString item_path(const BatchRenamePlanItem& item, const std::string& name) { return join_path(item.folder, name); }

LocalPath local(const PathString& path) { return *LocalPath::from_text(path); }

}  // namespace

std::optional<PathString> batch_rename_plan_file() {
    const std::optional<PathString> folder = app_project_dirs();
    if (!folder) return std::nullopt;
    return join_path(*folder, "batch_rename_plan");
}

namespace {

std::string plan_content(const BatchRenamePlan& plan) {
    std::string content(plan_header);
    const BatchRenamePlanItem* previous = nullptr;
    for (std::size_t place = 0; place < plan.items.size(); ++place) {
        const BatchRenamePlanItem& item = plan.items[place];
        if (previous == nullptr || previous->folder != item.folder) content.append(item.folder);
        content.push_back('\0');
        content.append(item.old_name).push_back('\0');
        if (item.temporary != default_temporary(place)) content.append(item.temporary);
        content.push_back('\0');
        content.append(item.new_name).push_back('\0');
        if (previous == nullptr || previous->device != item.device) content += std::to_string(item.device);
        content.push_back('\0');
        content += std::to_string(item.inode);
        content.push_back('\0');
        previous = &item;
    }
    content.append(plan_end);
    return content;
}

void make_plan_folder(const PathString& file) {
    std::error_code ec;
    std::filesystem::create_directories(std::string(path_text_parent(file, ".")), ec);
}

void flush_folder(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

Status write_batch_rename_plan(const PathString& file, const BatchRenamePlan& plan) {
    make_plan_folder(file);
    return write_file_replacing(file, plan_content(plan), 0600);
}

Status write_first_batch_rename_plan(const PathString& file, const BatchRenamePlan& plan) {
    make_plan_folder(file);
    const std::string content = plan_content(plan);
    const std::string folder(path_text_parent(file, "."));
    std::string temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
        temporary = join_path(folder, transfer_temporary_name(path_file_name(file)));
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid() && errno != EEXIST) break;
    }
    if (!fd.valid()) return write_batch_rename_plan(file, plan);
    if (const int code = write_all(fd.get(), content); code != 0) {
        fd.reset();
        ::unlink(temporary.c_str());
        return make_error(os_error_text(code));
    }
    // Put in place first, then flushed: the file's flush carries its name too, and the folder's has
    // little left to do. Where a plan stands, it is replaced the careful way.
    if (rename_file_no_replace_at(AT_FDCWD, temporary.c_str(), file.c_str()) != 0) {
        fd.reset();
        ::unlink(temporary.c_str());
        return write_batch_rename_plan(file, plan);
    }
    const int flushed = ::fsync(fd.get()) == 0 ? 0 : errno;
    const int closed = fd.close() == 0 ? 0 : errno;
    if (flushed != 0 || closed != 0) {
        ::unlink(file.c_str());
        return make_error(os_error_text(flushed != 0 ? flushed : closed));
    }
    flush_folder(folder);
    return {};
}

std::optional<BatchRenamePlan> read_batch_rename_plan(const PathString& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string_view rest(content);
    const bool first_form = rest.starts_with(first_plan_header);
    if (!first_form && !rest.starts_with(plan_header)) return std::nullopt;
    rest.remove_prefix(first_form ? first_plan_header.size() : plan_header.size());
    BatchRenamePlan plan;
    for (;;) {
        if (first_form ? rest.empty() : rest == plan_end) break;
        std::string_view folder, old_name, temporary, new_name, device, inode;
        BatchRenamePlanItem item;
        if (!read_field(rest, folder) || !read_field(rest, old_name) || !read_field(rest, temporary) || !read_field(rest, new_name) ||
            !read_field(rest, device) || !read_field(rest, inode) || !read_number(inode, item.inode)) {
            return std::nullopt;
        }
        if (!first_form) {
            const BatchRenamePlanItem* previous = plan.items.empty() ? nullptr : &plan.items.back();
            if (folder.empty() && previous != nullptr) folder = previous->folder;
            if (device.empty() && previous != nullptr) {
                item.device = previous->device;
            } else if (!read_number(device, item.device)) {
                return std::nullopt;
            }
        } else if (!read_number(device, item.device)) {
            return std::nullopt;
        }
        const std::string default_name = default_temporary(plan.items.size());
        if (!first_form && temporary.empty()) temporary = default_name;
        // Only plain names in absolute folders: a damaged file renames nothing elsewhere.
        if (!is_absolute_path(folder) || !is_plain_name(old_name) || !is_plain_name(temporary) || !is_plain_name(new_name) ||
            !temporary.starts_with(temporary_prefix)) {
            return std::nullopt;
        }
        item.folder = PathString(folder);
        item.old_name = std::string(old_name);
        item.temporary = std::string(temporary);
        item.new_name = std::string(new_name);
        plan.items.push_back(std::move(item));
    }
    return plan;
}

// The removal is not flushed: a flush would wait for every rename of the batch to reach the disk.
// A plan that comes back after a power cut is one whose batch had ended, and its recovery finds
// each item under its new name.
void remove_batch_rename_plan(const PathString& file) { ::unlink(file.c_str()); }

//-----------------------------------------------------------------------------
// [SECTION] Applying a batch
//-----------------------------------------------------------------------------

BatchRenameOutcome apply_batch_renames(const std::vector<std::pair<LocalPath, std::string>>& renames,
                                       const std::optional<PathString>& plan_file, const BatchRenameCall& call) {
    const BatchRenameCall rename = call ? call : [](const LocalPath& from, const LocalPath& to) { return local_file_system().rename(from, to); };
    BatchRenameOutcome outcome;
    enum class Place : std::uint8_t { OldName, Temporary, NewName };
    struct Staged {
        LocalPath path;
        LocalPath temporary;
        LocalPath target;
        std::size_t plan_index = 0;
        Place place = Place::OldName;
    };
    std::vector<Staged> staged;
    BatchRenamePlan plan;
    FolderLookup lookup;
    std::unordered_set<std::string> used;
    for (std::size_t i = 0; i < renames.size(); ++i) {
        const auto& [path, new_name] = renames[i];
        if (!is_plain_name(new_name)) {
            outcome.errors.emplace_back(path.str(), fill(tr(tools_texts::batch_rename_invalid_name), {utf8_lossy(new_name)}));
            continue;
        }
        const std::optional<LocalPath> parent = path.parent();
        if (!parent) {
            outcome.errors.emplace_back(path.str(), os_error_text(EINVAL));
            continue;
        }
        const std::string old_name(path_file_name(path.str()));
        struct stat st {};
        if (!lookup.stat(parent->str(), old_name, st)) {
            outcome.errors.emplace_back(path.str(), os_error_text(errno != 0 ? errno : ENOENT));
            continue;
        }
        std::string temporary = free_temporary_name(lookup, parent->str(), i, used);
        staged.push_back(Staged{path, parent->join(temporary), parent->join(new_name), plan.items.size()});
        plan.items.push_back(BatchRenamePlanItem{parent->str(), old_name, std::move(temporary), new_name, static_cast<std::uint64_t>(st.st_dev),
                                                 static_cast<std::uint64_t>(st.st_ino)});
    }
    if (staged.empty()) return outcome;
    if (plan_file) {
        if (Status written = write_first_batch_rename_plan(*plan_file, plan); !written) {
            // Without its record no item is moved.
            const std::string error = fill(tr(tools_texts::batch_rename_plan_not_written), {written.error()});
            for (const Staged& item : staged) outcome.errors.emplace_back(item.path.str(), error);
            return outcome;
        }
    }

    for (Staged& item : staged) {
        Status moved = rename(item.path, item.temporary);
        // A temporary name taken since the plan was made: the next free one, recorded first.
        BatchRenamePlanItem& record = plan.items[item.plan_index];
        for (int tries = 0; !moved && plan_file && tries < 8 && lookup.exists(record.folder, record.temporary); ++tries) {
            record.temporary = free_temporary_name(lookup, record.folder, staged.size(), used);
            item.temporary = local(item_path(record, record.temporary));
            if (!write_batch_rename_plan(*plan_file, plan)) break;
            moved = rename(item.path, item.temporary);
        }
        if (!moved) {
            outcome.errors.emplace_back(item.path.str(), moved.error());
            continue;
        }
        item.place = Place::Temporary;
    }

    // An item at its temporary name goes back to its old name. When an item of the batch took that
    // name in the second step, that item gives way first (and goes back itself).
    const auto restore = [&](auto& self, std::size_t k) -> void {
        for (;;) {
            Status back = rename(staged[k].temporary, staged[k].path);
            if (back) {
                staged[k].place = Place::OldName;
                return;
            }
            const auto holder = std::find_if(staged.begin(), staged.end(), [&](const Staged& other) {
                return other.place == Place::NewName && paths_equal(other.target.str(), staged[k].path.str());
            });
            if (holder == staged.end()) {
                outcome.errors.emplace_back(staged[k].temporary.str(), back.error());
                return;
            }
            if (Status gave_way = rename(holder->target, holder->temporary); !gave_way) {
                outcome.errors.emplace_back(staged[k].temporary.str(), back.error());
                return;
            }
            holder->place = Place::Temporary;
            self(self, static_cast<std::size_t>(holder - staged.begin()));
        }
    };
    for (std::size_t k = 0; k < staged.size(); ++k) {
        if (staged[k].place != Place::Temporary) continue;
        const Status moved = rename(staged[k].temporary, staged[k].target);
        if (moved) {
            staged[k].place = Place::NewName;
            continue;
        }
        // The failure names the item's path before the batch and the name that blocked it; the item
        // goes back to its old name.
        outcome.errors.emplace_back(staged[k].path.str(), fill(tr(tools_texts::batch_rename_blocked), {utf8_lossy(staged[k].target.str()), moved.error()}));
        restore(restore, k);
    }
    bool left_under_temporary = false;
    for (const Staged& item : staged) {
        if (item.place == Place::NewName) outcome.done.emplace_back(item.path.str(), item.target.str());
        left_under_temporary |= item.place == Place::Temporary;
    }
    if (plan_file && !left_under_temporary) remove_batch_rename_plan(*plan_file);
    return outcome;
}

//-----------------------------------------------------------------------------
// [SECTION] An unfinished plan
//-----------------------------------------------------------------------------

PlanRecoveryOutcome recover_batch_rename(const BatchRenamePlan& plan, PlanRecovery how, const PathString& plan_file) {
    PlanRecoveryOutcome outcome;
    enum class Place : std::uint8_t { Missing, OldName, Temporary, NewName };
    FolderLookup lookup;
    // The inode is the check: a name holding the recorded inode holds the item, whatever number the
    // disk has now. On a disk numbered otherwise since (re-plugged, another boot), whose inodes may
    // have changed too, the item's own temporary or old name in its folder is the item; on the same
    // disk, another inode there is something else.
    const auto holds_item = [&](const BatchRenamePlanItem& item, const std::string& name, bool by_name) {
        struct stat st {};
        if (!lookup.stat(item.folder, name, st)) return false;
        if (static_cast<std::uint64_t>(st.st_ino) == item.inode) return true;
        return by_name && static_cast<std::uint64_t>(st.st_dev) != item.device;
    };
    struct Found {
        BatchRenamePlanItem item;
        Place place = Place::Missing;
    };
    std::vector<Found> found;
    found.reserve(plan.items.size());
    std::unordered_set<std::string> used;
    for (const BatchRenamePlanItem& item : plan.items) {
        Place place = Place::Missing;
        if (holds_item(item, item.temporary, false)) {
            place = Place::Temporary;
        } else if (holds_item(item, item.new_name, false)) {
            place = Place::NewName;
        } else if (holds_item(item, item.old_name, false)) {
            place = Place::OldName;
        } else if (holds_item(item, item.temporary, true)) {
            place = Place::Temporary;
        } else if (holds_item(item, item.old_name, true)) {
            place = Place::OldName;
        }
        used.insert(item.folder + '\0' + item.temporary);
        found.push_back(Found{item, place});
    }
    const Place wanted = how == PlanRecovery::Finish ? Place::NewName : Place::OldName;
    const Place other = how == PlanRecovery::Finish ? Place::OldName : Place::NewName;
    const auto name_of = [](const BatchRenamePlanItem& item, Place place) -> const std::string& {
        return place == Place::NewName ? item.new_name : place == Place::OldName ? item.old_name : item.temporary;
    };
    const auto rename_to = [&](Found& f, Place to) {
        const Status moved = local_file_system().rename(local(item_path(f.item, name_of(f.item, f.place))), local(item_path(f.item, name_of(f.item, to))));
        if (moved) {
            f.place = to;
            ++outcome.renamed;
        }
        return moved;
    };
    // First every item still under the other name leaves it (a temporary name taken meanwhile by
    // something else: the next free one), then each takes its wanted name.
    for (Found& f : found) {
        if (f.place != other) continue;
        if (lookup.exists(f.item.folder, f.item.temporary)) f.item.temporary = free_temporary_name(lookup, f.item.folder, plan.items.size(), used);
        if (Status moved = rename_to(f, Place::Temporary); !moved) outcome.errors.emplace_back(item_path(f.item, name_of(f.item, f.place)), moved.error());
    }
    for (Found& f : found) {
        if (f.place == Place::Missing) {
            outcome.errors.emplace_back(item_path(f.item, f.item.old_name), std::string(tr(tools_texts::batch_rename_item_missing)));
            continue;
        }
        if (f.place != Place::Temporary) continue;
        const Status moved = rename_to(f, wanted);
        if (moved) continue;
        const PathString blocked = item_path(f.item, name_of(f.item, wanted));
        // Its wanted name is taken: the other one, so that nothing stays under a temporary name (one
        // that stays keeps the plan, below).
        static_cast<void>(rename_to(f, other));
        outcome.errors.emplace_back(item_path(f.item, name_of(f.item, f.place)),
                                    fill(tr(tools_texts::batch_rename_blocked), {utf8_lossy(blocked), moved.error()}));
    }
    // The plan goes only when none of the temporary names it lists is taken any more: whatever is
    // still under one keeps its record.
    for (const Found& f : found) outcome.unresolved |= lookup.exists(f.item.folder, f.item.temporary);
    if (outcome.unresolved) {
        BatchRenamePlan rest;
        for (const Found& f : found) rest.items.push_back(f.item);
        // The temporary names used now; a plan that cannot be rewritten is said, the old one stays.
        if (Status written = write_batch_rename_plan(plan_file, rest); !written) {
            outcome.errors.emplace_back(plan_file, written.error());
        }
    } else {
        remove_batch_rename_plan(plan_file);
    }
    return outcome;
}

}  // namespace quennel
