// Index of this file:
// [SECTION] The plan
// [SECTION] Applying a batch
// [SECTION] An unfinished plan
// [SECTION] Unfinished plans at a start
#include "tools/batch_rename_apply.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/format.h"
#include "core/temporary_names.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/local_file_system.h"
#include "platform/folders.h"
#include "platform/mounts.h"
#include "tools/tools_texts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The plan
//-----------------------------------------------------------------------------

namespace {

// The file: the header line, the owner line ("owner {run}", the run empty when there is none), then
// seven NUL-terminated fields per item (folder, old name, temporary name, new name, device, inode,
// file system), then the end line. An empty folder, device or file system is the previous item's,
// an empty temporary name is ".quennel_tmp_{the item's place in the plan}": a batch in one folder
// writes each of them once. A file without its end line is no plan. Names, folders and file
// systems never hold a NUL byte. Plans of the earlier forms (no file system; before that no owner
// line; before that, no end line and every field written out) are still read.
constexpr std::string_view plan_header = "quennel batch rename plan 4\n";
constexpr std::string_view third_plan_header = "quennel batch rename plan 3\n";
constexpr std::string_view second_plan_header = "quennel batch rename plan 2\n";
constexpr std::string_view first_plan_header = "quennel batch rename plan 1\n";
constexpr std::string_view owner_prefix = "owner ";
constexpr std::string_view plan_end = "end\n";
constexpr std::string_view plan_name_prefix = "plan-";

std::string default_temporary(std::size_t place) { return numbered_temporary_name(TemporaryKind::RenameStep, place); }

bool is_rename_step(std::string_view name) {
    const std::optional<TemporaryNameParts> parts = parse_temporary_name(name);
    return parts && parts->kind == TemporaryKind::RenameStep;
}

// Names looked up in one folder at a time, the folder opened once.
class FolderLookup {
public:
    FolderLookup() = default;
    FolderLookup(const FolderLookup&) = delete;
    FolderLookup& operator=(const FolderLookup&) = delete;

    // Whether the folder can be opened.
    bool folder_there(const PathString& folder) {
        open(folder);
        return fd_.valid();
    }
    // The item under the name, the link itself for a link; false when there is none (or it cannot be
    // looked at).
    bool stat(const PathString& folder, const std::string& name, struct stat& st) {
        open(folder);
        return fd_.valid() && ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    bool exists(const PathString& folder, const std::string& name) {
        struct stat st {};
        return stat(folder, name, st);
    }

private:
    void open(const PathString& folder) {
        if (open_ && folder == folder_) return;
        fd_.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        folder_ = folder;
        open_ = true;
    }
    PathString folder_;
    UniqueFd fd_;
    bool open_ = false;
};

// The first of ".quennel_tmp_{first}", ".quennel_tmp_{first + 1}", ... that names nothing in the
// folder and that the batch does not use yet; it is then marked as used.
std::string free_temporary_name(FolderLookup& lookup, const PathString& folder, std::uint64_t first, std::unordered_set<std::string>& used) {
    for (std::uint64_t n = first;; ++n) {
        std::string name = numbered_temporary_name(TemporaryKind::RenameStep, n);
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

// This run's "{pid}-{start}-{scope}".
std::string this_run_tag() { return own_temporary_tag(this_run()); }

std::string_view scope_of(std::string_view tag) {
    const std::size_t dash = tag.rfind('-');
    return dash == std::string_view::npos ? std::string_view() : tag.substr(dash + 1);
}

std::atomic<std::uint64_t> next_plan_number{0};

std::string new_plan_name() { return std::string(plan_name_prefix) + this_run_tag() + "-" + std::to_string(next_plan_number++); }

// What a plan's file name ("plan-{pid}-{start}-{scope}-{n}") gives, when it names a run of this
// machine and PID namespace: the run, and the plan's number in it.
struct NamedPlan {
    RunOwner owner;
    std::uint64_t number = 0;
};
std::optional<NamedPlan> plan_named(std::string_view name) {
    if (!name.starts_with(plan_name_prefix)) return std::nullopt;
    name.remove_prefix(plan_name_prefix.size());
    std::string_view parts[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t dash = name.find('-');
        if ((dash == std::string_view::npos) != (i == 3)) return std::nullopt;
        parts[i] = name.substr(0, dash);
        if (dash != std::string_view::npos) name.remove_prefix(dash + 1);
    }
    std::uint64_t pid = 0, start = 0, number = 0;
    if (parts[2] != scope_of(this_run_tag()) || !read_number(parts[0], pid) || !read_number(parts[1], start) || !read_number(parts[3], number) ||
        pid == 0 || pid > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    NamedPlan out{this_run(), number};
    out.owner.pid = static_cast<std::int64_t>(pid);
    out.owner.start_time = start;
    return out;
}

}  // namespace

std::optional<PathString> batch_rename_plans_folder() {
    const std::optional<PathString> folder = app_project_dirs();
    if (!folder) return std::nullopt;
    return join_path(*folder, "batch_rename_plans");
}

namespace {

// File systems whose inode numbers stay with their files across mounts (not FAT, exFAT, NTFS or
// FUSE, which number them anew). An overlay keeps its folders' numbers when its layers lie on one
// file system or it maps them (xino), as a container's root does; otherwise a remount renumbers
// them, and the batch's folder is then taken for another one: its plan stays, nothing is renamed.
bool keeps_inode_numbers(unsigned long type) {
    constexpr unsigned long ext = 0xEF53, xfs = 0x58465342, btrfs = 0x9123683E, tmpfs = 0x01021994, f2fs = 0xF2F52010, overlay = 0x794C7630;
    return type == ext || type == xfs || type == btrfs || type == tmpfs || type == f2fs || type == overlay;
}

// The UUID that the system's device links give the device of `st`; empty when there is none.
std::string uuid_of_device(const struct stat& st) {
    for (const MountEntry& mount : read_mounts()) {
        if (makedev(mount.major, mount.minor) != st.st_dev || !mount.source.starts_with('/')) continue;
        std::error_code ec;
        const std::filesystem::path device = std::filesystem::canonical(mount.source, ec);
        if (ec) return {};
        for (const auto& link : std::filesystem::directory_iterator("/dev/disk/by-uuid", ec)) {
            std::error_code link_ec;
            if (std::filesystem::canonical(link.path(), link_ec) == device && !link_ec) return link.path().filename().string();
        }
        return {};
    }
    return {};
}

}  // namespace

std::string batch_rename_file_system_identity(const PathString& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return {};
    struct statfs fs {};
    if (::fstatfs(fd.get(), &fs) != 0) return "dev " + std::to_string(st.st_dev);
    std::string out;
    if (const std::string uuid = uuid_of_device(st); !uuid.empty()) {
        out = "uuid " + uuid;
    } else {
        unsigned int fsid[2] = {};
        static_assert(sizeof fsid == sizeof fs.f_fsid);
        std::memcpy(fsid, &fs.f_fsid, sizeof fsid);
        out = "fs " + std::to_string(static_cast<unsigned long>(fs.f_type)) + " " + std::to_string(fsid[0]) + " " + std::to_string(fsid[1]);
        // No id from the kernel (FUSE, some memory file systems): the device number.
        if (fsid[0] == 0 && fsid[1] == 0) out += " dev " + std::to_string(st.st_dev);
    }
    // Where numbers stay, the folder itself: a link retargeted to another folder of the disk is not
    // the batch's folder.
    if (keeps_inode_numbers(static_cast<unsigned long>(fs.f_type))) out += " folder " + std::to_string(st.st_ino);
    return out;
}

std::optional<PathString> earlier_batch_rename_plan_file() {
    const std::optional<PathString> folder = app_project_dirs();
    if (!folder) return std::nullopt;
    return join_path(*folder, "batch_rename_plan");
}

namespace {

std::string plan_content(const BatchRenamePlan& plan) {
    std::string content(plan_header);
    content.append(owner_prefix);
    if (plan.owner) content += run_owner_text(*plan.owner);
    content.push_back('\n');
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
        if (previous == nullptr || previous->file_system != item.file_system) content.append(item.file_system);
        content.push_back('\0');
        previous = &item;
    }
    content.append(plan_end);
    return content;
}

void make_folder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
}

// The folder of the plans, made for this user alone (a start acts only on plans in such a folder).
void make_plans_folder(const std::string& folder) {
    make_folder(std::string(path_text_parent(folder, ".")));
    ::mkdir(folder.c_str(), 0700);
}

void flush_folder(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

// A plan is written only where its reader takes it whole.
Status fits_the_reader(const std::string& content) {
    if (content.size() <= batch_rename_plan_max_bytes) return {};
    return make_error(fill(tr(tools_texts::batch_rename_plan_too_large), {format_size(batch_rename_plan_max_bytes)}));
}

}  // namespace

Status write_batch_rename_plan(const PathString& file, const BatchRenamePlan& plan) {
    const std::string content = plan_content(plan);
    if (Status fits = fits_the_reader(content); !fits) return fits;
    make_folder(std::string(path_text_parent(file, ".")));
    return save_own_file(file, content, 0600);
}

Result<PathString> write_first_batch_rename_plan(const PathString& folder, const BatchRenamePlan& plan) {
    const std::string content = plan_content(plan);
    if (Status fits = fits_the_reader(content); !fits) return make_error(fits.error());
    make_plans_folder(folder);
    // A save temporary of this run, as the start's clearing knows them.
    std::string temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
        temporary = join_path(folder, temporary_name(TemporaryKind::Replacement, "batch_rename_plan", this_run_tag()));
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid() && errno != EEXIST) break;
    }
    if (!fd.valid()) return make_error(os_error_text(errno));
    const auto fail = [&](int code) -> Result<PathString> {
        fd.reset();
        ::unlink(temporary.c_str());
        return make_error(os_error_text(code));
    };
    if (const int code = write_all(fd.get(), content); code != 0) return fail(code);
    // Put in place first, then flushed: the file's flush carries its name too, and the folder's has
    // little left to do. A name that stands already is another plan's: the next one.
    PathString file;
    for (int attempt = 0;; ++attempt) {
        file = join_path(folder, new_plan_name());
        if (rename_file_no_replace_at(AT_FDCWD, temporary.c_str(), file.c_str()) == 0) break;
        if (errno != EEXIST || attempt == 64) return fail(errno);
    }
    const int flushed = ::fsync(fd.get()) == 0 ? 0 : errno;
    const int closed = fd.close() == 0 ? 0 : errno;
    if (flushed != 0 || closed != 0) {
        ::unlink(file.c_str());
        return make_error(os_error_text(flushed != 0 ? flushed : closed));
    }
    flush_folder(folder);
    return file;
}

std::optional<BatchRenamePlan> read_batch_rename_plan(const PathString& file) {
    const OwnFile read = read_own_file(file, batch_rename_plan_max_bytes);
    if (read.state != OwnFileState::Read) return std::nullopt;
    std::string_view rest(read.text);
    BatchRenamePlan plan;
    const bool first_form = rest.starts_with(first_plan_header);
    const bool with_file_system = rest.starts_with(plan_header);
    if (with_file_system || rest.starts_with(third_plan_header)) {
        rest.remove_prefix(plan_header.size());
        const std::size_t line_end = rest.find('\n');
        if (!rest.starts_with(owner_prefix) || line_end == std::string_view::npos) return std::nullopt;
        plan.owner = parse_run_owner(rest.substr(owner_prefix.size(), line_end - owner_prefix.size()));
        rest.remove_prefix(line_end + 1);
    } else if (rest.starts_with(second_plan_header)) {
        rest.remove_prefix(second_plan_header.size());
    } else if (first_form) {
        rest.remove_prefix(first_plan_header.size());
    } else {
        return std::nullopt;
    }
    for (;;) {
        if (first_form ? rest.empty() : rest == plan_end) break;
        std::string_view folder, old_name, temporary, new_name, device, inode, file_system;
        BatchRenamePlanItem item;
        if (!read_field(rest, folder) || !read_field(rest, old_name) || !read_field(rest, temporary) || !read_field(rest, new_name) ||
            !read_field(rest, device) || !read_field(rest, inode) || !read_number(inode, item.inode) ||
            (with_file_system && !read_field(rest, file_system))) {
            return std::nullopt;
        }
        if (!first_form) {
            const BatchRenamePlanItem* previous = plan.items.empty() ? nullptr : &plan.items.back();
            if (folder.empty() && previous != nullptr) folder = previous->folder;
            if (file_system.empty() && previous != nullptr) file_system = previous->file_system;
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
            !is_rename_step(temporary)) {
            return std::nullopt;
        }
        item.folder = PathString(folder);
        item.old_name = std::string(old_name);
        item.temporary = std::string(temporary);
        item.new_name = std::string(new_name);
        item.file_system = std::string(file_system);
        plan.items.push_back(std::move(item));
    }
    return plan;
}

// The removal is not flushed: a flush would wait for every rename of the batch to reach the disk.
// A plan that comes back after a power cut is one whose batch had ended, and its recovery finds
// each item under its new name.
void remove_batch_rename_plan(const PathString& file) { ::unlink(file.c_str()); }

namespace {

// The plan goes once the renames it records have reached the disk: each folder of its items is
// flushed first, so that a cut cannot keep the plan's removal and lose a rename.
void remove_plan_after_its_renames(const PathString& file, const std::vector<const BatchRenamePlanItem*>& items) {
    std::set<std::string> folders;
    for (const BatchRenamePlanItem* item : items) folders.insert(item->folder);
    for (const std::string& folder : folders) flush_folder(folder);
    remove_batch_rename_plan(file);
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Applying a batch
//-----------------------------------------------------------------------------

BatchRenameOutcome apply_batch_renames(const std::vector<std::pair<LocalPath, std::string>>& renames,
                                       const std::optional<PathString>& plans_folder, const BatchRenameCall& call) {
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
    plan.owner = this_run();
    FolderLookup lookup;
    std::unordered_set<std::string> used;
    std::unordered_map<PathString, std::string> file_systems;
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
        // Each folder's disk, told once: what a recovery checks a folder's disk against.
        if (plans_folder) {
            auto [known, added] = file_systems.try_emplace(parent->str());
            if (added) known->second = batch_rename_file_system_identity(parent->str());
            plan.items.back().file_system = known->second;
        }
    }
    if (staged.empty()) return outcome;
    std::optional<PathString> plan_file;
    if (plans_folder) {
        Result<PathString> written = write_first_batch_rename_plan(*plans_folder, plan);
        if (!written) {
            // Without its record no item is moved.
            const std::string error = fill(tr(tools_texts::batch_rename_plan_not_written), {written.error()});
            for (const Staged& item : staged) outcome.errors.emplace_back(item.path.str(), error);
            return outcome;
        }
        plan_file = std::move(written.value());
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
        outcome.errors.emplace_back(staged[k].path.str(),
                                    fill(tr(tools_texts::batch_rename_blocked), {utf8_lossy(staged[k].target.str()), moved.error()}));
        restore(restore, k);
    }
    bool left_under_temporary = false;
    for (const Staged& item : staged) {
        if (item.place == Place::NewName) outcome.done.emplace_back(item.path.str(), item.target.str());
        left_under_temporary |= item.place == Place::Temporary;
    }
    if (plan_file && !left_under_temporary) {
        std::vector<const BatchRenamePlanItem*> items;
        for (const BatchRenamePlanItem& item : plan.items) items.push_back(&item);
        remove_plan_after_its_renames(*plan_file, items);
    }
    return outcome;
}

//-----------------------------------------------------------------------------
// [SECTION] An unfinished plan
//-----------------------------------------------------------------------------

namespace {

enum class Place : std::uint8_t {
    Unknown,
    OldName,
    Temporary,
    NewName,
    Gone,   // under none of its names: said, and the plan kept for it
    Other,  // its temporary name holds something else: left, and the plan kept for it
    Away,   // its folder is not there, or is another disk's
};

struct NameSeen {
    bool exists = false;
    std::uint64_t inode = 0;
};

struct Found {
    BatchRenamePlanItem item;
    Place place = Place::Unknown;
    NameSeen old_name{}, temporary{}, new_name{};
};

const std::string& name_at(const BatchRenamePlanItem& item, Place place) {
    return place == Place::NewName ? item.new_name : place == Place::OldName ? item.old_name : item.temporary;
}

// Where the items of one folder are, from what stands under their names. Old and new names may be
// shared between two items (one's new name is the other's old one), so each name goes to one item
// at most, and an item left with a single free name takes it, which may leave its neighbour a single
// one in turn.
class FolderPlaces {
public:
    FolderPlaces(std::vector<Found>& found, const std::vector<std::size_t>& items) : found_(found), items_(items) {
        for (const std::size_t i : items_) {
            claims_[found_[i].item.old_name].as_old = i;
            claims_[found_[i].item.new_name].as_new = i;
        }
    }

    // Places what the names (and, where `trusted`, the inodes) tell for sure. Untrusted, a temporary
    // name that stands is the item; trusted, the name that holds the recorded inode is, and a
    // temporary name holding another inode is something else.
    void place_certain(bool trusted) {
        holder_.clear();
        for (const std::size_t i : items_) found_[i].place = Place::Unknown;
        for (const std::size_t i : items_) {
            Found& f = found_[i];
            if (trusted) {
                const auto holds = [&](const NameSeen& seen, Place place) {
                    return seen.exists && seen.inode == f.item.inode && !holder_.contains(name_at(f.item, place));
                };
                if (holds(f.temporary, Place::Temporary)) {
                    take(i, Place::Temporary);
                } else if (holds(f.new_name, Place::NewName)) {
                    take(i, Place::NewName);
                } else if (holds(f.old_name, Place::OldName)) {
                    take(i, Place::OldName);
                } else if (f.temporary.exists) {
                    f.place = Place::Other;
                }
            } else if (f.temporary.exists) {
                take(i, Place::Temporary);
            }
        }
        pending_.assign(items_.begin(), items_.end());
        settle();
    }

    // Of the items placed so far, how many hold their recorded inode, and how many do not.
    std::pair<std::size_t, std::size_t> inode_agreement() const {
        std::size_t agree = 0, disagree = 0;
        for (const std::size_t i : items_) {
            const Found& f = found_[i];
            const NameSeen* seen = f.place == Place::OldName     ? &f.old_name
                                   : f.place == Place::NewName   ? &f.new_name
                                   : f.place == Place::Temporary ? &f.temporary
                                                                 : nullptr;
            if (seen == nullptr) continue;
            (seen->inode == f.item.inode ? agree : disagree) += 1;
        }
        return {agree, disagree};
    }

    // The items still free to take either name: each takes `preferred`, one after the other, each
    // choice settling what follows from it.
    void place_the_rest(Place preferred) {
        for (const std::size_t i : items_) {
            if (found_[i].place != Place::Unknown) continue;
            const std::vector<Place> choices = free_names(i);
            if (choices.empty()) continue;
            take(i, std::find(choices.begin(), choices.end(), preferred) != choices.end() ? preferred : choices.front());
            settle();
        }
        for (const std::size_t i : items_) {
            if (found_[i].place == Place::Unknown) found_[i].place = Place::Gone;
        }
    }

private:
    struct Claims {
        std::optional<std::size_t> as_old, as_new;
    };

    std::vector<Place> free_names(std::size_t i) const {
        const Found& f = found_[i];
        std::vector<Place> out;
        if (f.old_name.exists && !holder_.contains(f.item.old_name)) out.push_back(Place::OldName);
        if (f.new_name.exists && !holder_.contains(f.item.new_name)) out.push_back(Place::NewName);
        return out;
    }

    void take(std::size_t i, Place place) {
        Found& f = found_[i];
        f.place = place;
        if (place == Place::Temporary) return;
        const std::string& name = name_at(f.item, place);
        holder_.insert(name);
        // The other item that could have been under that name has one choice less.
        const Claims& claims = claims_.at(name);
        for (const std::optional<std::size_t>& other : {claims.as_old, claims.as_new}) {
            if (other && *other != i && found_[*other].place == Place::Unknown) pending_.push_back(*other);
        }
    }

    // Items with a single free name take it, until none is left with one.
    void settle() {
        while (!pending_.empty()) {
            const std::size_t i = pending_.back();
            pending_.pop_back();
            if (found_[i].place != Place::Unknown) continue;
            const std::vector<Place> choices = free_names(i);
            if (choices.size() == 1) take(i, choices.front());
        }
    }

    std::vector<Found>& found_;
    const std::vector<std::size_t>& items_;
    std::unordered_map<std::string, Claims> claims_;
    std::unordered_set<std::string> holder_;  // names given to an item
    std::vector<std::size_t> pending_;
};

}  // namespace

PlanRecoveryOutcome recover_batch_rename(const BatchRenamePlan& plan, PlanRecovery how, const PathString& plan_file) {
    PlanRecoveryOutcome outcome;
    FolderLookup lookup;
    std::vector<Found> found;
    found.reserve(plan.items.size());
    std::vector<PathString> folders;  // in the plan's order
    std::unordered_map<PathString, std::vector<std::size_t>> items_of;
    std::unordered_set<std::string> used;
    const auto seen = [&](const BatchRenamePlanItem& item, const std::string& name) {
        struct stat st {};
        NameSeen out;
        out.exists = lookup.stat(item.folder, name, st);
        out.inode = static_cast<std::uint64_t>(st.st_ino);
        return out;
    };
    for (const BatchRenamePlanItem& item : plan.items) {
        Found f{item};
        f.temporary = seen(item, item.temporary);
        f.old_name = seen(item, item.old_name);
        f.new_name = seen(item, item.new_name);
        used.insert(item.folder + '\0' + item.temporary);
        auto [at, added] = items_of.try_emplace(item.folder);
        if (added) folders.push_back(item.folder);
        at->second.push_back(found.size());
        found.push_back(std::move(f));
    }

    // Per folder: away, or its items placed by their names; the inodes are trusted where the names'
    // own answer agrees with them at least as often as not (a disk that numbers inodes anew at each
    // mount disagrees nearly always).
    std::vector<FolderPlaces> places;
    places.reserve(folders.size());
    std::vector<bool> away(folders.size(), false), another_disk(folders.size(), false);
    for (std::size_t k = 0; k < folders.size(); ++k) {
        const std::vector<std::size_t>& items = items_of.at(folders[k]);
        places.emplace_back(found, items);
        const bool any_name = std::any_of(items.begin(), items.end(), [&](std::size_t i) {
            return found[i].temporary.exists || found[i].old_name.exists || found[i].new_name.exists;
        });
        if (!lookup.folder_there(folders[k]) || !any_name) {
            away[k] = true;
            for (const std::size_t i : items) found[i].place = Place::Away;
            continue;
        }
        places[k].place_certain(false);
        const auto [agree, disagree] = places[k].inode_agreement();
        // The folder is the batch's only on evidence: an item under its temporary name, or its
        // disk's identity as recorded; in plans without one, inodes that agree or the device.
        const bool temporary_there = std::any_of(items.begin(), items.end(), [&](std::size_t i) { return found[i].temporary.exists; });
        const BatchRenamePlanItem& first = found[items.front()].item;
        bool the_batchs = temporary_there;
        if (!the_batchs) {
            const std::string identity = batch_rename_file_system_identity(folders[k]);
            if (!first.file_system.empty() && !identity.empty()) {
                the_batchs = identity == first.file_system;
            } else {
                struct stat st {};
                the_batchs = (agree > 0 && agree >= disagree) || (::stat(folders[k].c_str(), &st) == 0 && st.st_dev == first.device);
            }
        }
        if (!the_batchs) {
            another_disk[k] = true;
            for (const std::size_t i : items) found[i].place = Place::Away;
            continue;
        }
        if (agree >= disagree) places[k].place_certain(true);
    }
    // The names left to choose (a cycle of exchanged names): the batch was in its first pass when its
    // other items are under their old names, in its second when under their new ones; otherwise the
    // item stays where it is.
    bool some_old = false, some_new = false;
    for (const Found& f : found) {
        some_old |= f.place == Place::OldName;
        some_new |= f.place == Place::NewName;
    }
    const Place wanted = how == PlanRecovery::Finish ? Place::NewName : Place::OldName;
    const Place other = how == PlanRecovery::Finish ? Place::OldName : Place::NewName;
    const Place preferred = some_old && !some_new ? Place::OldName : some_new && !some_old ? Place::NewName : wanted;
    for (std::size_t k = 0; k < folders.size(); ++k) {
        if (!away[k] && !another_disk[k]) places[k].place_the_rest(preferred);
    }

    const auto rename_to = [&](Found& f, Place to) {
        const Status moved =
            local_file_system().rename(local(item_path(f.item, name_at(f.item, f.place))), local(item_path(f.item, name_at(f.item, to))));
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
        if (lookup.exists(f.item.folder, f.item.temporary))
            f.item.temporary = free_temporary_name(lookup, f.item.folder, plan.items.size(), used);
        if (Status moved = rename_to(f, Place::Temporary); !moved)
            outcome.errors.emplace_back(item_path(f.item, name_at(f.item, f.place)), moved.error());
    }
    for (std::size_t k = 0; k < folders.size(); ++k) {
        if (away[k]) outcome.errors.emplace_back(folders[k], std::string(tr(tools_texts::batch_rename_folder_away)));
        if (another_disk[k]) outcome.errors.emplace_back(folders[k], std::string(tr(tools_texts::batch_rename_other_disk)));
    }
    for (Found& f : found) {
        if (f.place == Place::Gone) {
            outcome.errors.emplace_back(item_path(f.item, f.item.old_name), std::string(tr(tools_texts::batch_rename_item_missing)));
            continue;
        }
        if (f.place == Place::Other) {
            outcome.errors.emplace_back(item_path(f.item, f.item.temporary), std::string(tr(tools_texts::batch_rename_not_the_item)));
            continue;
        }
        if (f.place != Place::Temporary) continue;
        const Status moved = rename_to(f, wanted);
        if (moved) continue;
        const PathString blocked = item_path(f.item, name_at(f.item, wanted));
        // Its wanted name is taken: the other one, so that nothing stays under a temporary name (one
        // that stays keeps the plan, below).
        static_cast<void>(rename_to(f, other));
        outcome.errors.emplace_back(item_path(f.item, name_at(f.item, f.place)),
                                    fill(tr(tools_texts::batch_rename_blocked), {utf8_lossy(blocked), moved.error()}));
    }
    // The plan goes only when every item it lists is under a final name that the recovery saw or
    // gave it; an item under none of its names keeps it too.
    for (const Found& f : found) outcome.unresolved |= f.place != Place::OldName && f.place != Place::NewName;
    if (outcome.unresolved) {
        BatchRenamePlan rest;
        rest.owner = this_run();
        for (const Found& f : found) rest.items.push_back(f.item);
        // The temporary names used now; a plan that cannot be rewritten is said, the old one stays.
        if (Status written = write_batch_rename_plan(plan_file, rest); !written) {
            outcome.errors.emplace_back(plan_file, written.error());
        }
    } else {
        std::vector<const BatchRenamePlanItem*> items;
        for (const Found& f : found) items.push_back(&f.item);
        remove_plan_after_its_renames(plan_file, items);
    }
    return outcome;
}

//-----------------------------------------------------------------------------
// [SECTION] Unfinished plans at a start
//-----------------------------------------------------------------------------

namespace {

enum class PlanRun : std::uint8_t { Free, Running, Elsewhere };

// Owned by this user, and writable by no one else.
bool is_this_users_alone(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

PlanRun judge(const std::optional<RunOwner>& owner) {
    if (!owner || *owner == this_run()) return PlanRun::Free;
    switch (run_state(*owner)) {
        case RunState::Running: return PlanRun::Running;
        case RunState::Elsewhere: return PlanRun::Elsewhere;
        case RunState::Ended: break;
    }
    return PlanRun::Free;
}

// Moves the plan to a name of this run in `folder` and makes this run its owner. None when another
// instance took it first (the file is gone); where it cannot be moved otherwise, it is taken up
// where it stands.
std::optional<UnfinishedBatchRename> take_up(const PathString& file, BatchRenamePlan plan, const PathString& folder) {
    PathString mine = file;
    const std::optional<NamedPlan> named = plan_named(path_file_name(file));
    if (!named || named->owner != this_run()) {
        make_plans_folder(folder);
        for (int attempt = 0;; ++attempt) {
            const PathString candidate = join_path(folder, new_plan_name());
            if (rename_no_replace(file.c_str(), candidate.c_str()) == 0) {
                mine = candidate;
                break;
            }
            if (errno == ENOENT) return std::nullopt;
            if (errno != EEXIST || attempt == 64) break;
        }
    }
    plan.owner = this_run();
    if (mine != file || read_batch_rename_plan(mine) != plan) static_cast<void>(write_batch_rename_plan(mine, plan));
    return UnfinishedBatchRename{std::move(mine), std::move(plan)};
}

}  // namespace

std::uint64_t batch_rename_plans_made() { return next_plan_number.load(); }

UnfinishedBatchRenames take_up_unfinished_batch_renames(const std::optional<PathString>& plans_folder,
                                                        const std::optional<PathString>& earlier_file, std::uint64_t made_before) {
    UnfinishedBatchRenames out;
    // Each file with whether its folder (links resolved) is this user's alone.
    std::vector<std::pair<PathString, bool>> files;
    if (plans_folder) {
        if (DIR* dir = ::opendir(plans_folder->c_str())) {
            struct stat folder_st {};
            const bool private_folder = ::fstat(::dirfd(dir), &folder_st) == 0 && is_this_users_alone(folder_st);
            while (const dirent* entry = ::readdir(dir)) {
                const std::string_view name = entry->d_name;
                // A running instance's plan is not even read; this run's own are those an earlier App
                // of the process left, save the batches of this App.
                if (!name.starts_with(plan_name_prefix)) continue;
                if (const std::optional<NamedPlan> named = plan_named(name)) {
                    if (named->owner == this_run() ? named->number >= made_before : judge(named->owner) == PlanRun::Running) continue;
                }
                files.emplace_back(join_path(*plans_folder, name), private_folder);
            }
            ::closedir(dir);
        }
        std::sort(files.begin(), files.end());
    }
    if (earlier_file) {
        struct stat folder_st {};
        const PathString parent(path_text_parent(*earlier_file, "."));
        files.insert(files.begin(), {*earlier_file, ::stat(parent.c_str(), &folder_st) == 0 && is_this_users_alone(folder_st)});
    }
    for (const auto& [file, private_folder] : files) {
        // Only a regular file of this user's alone, in a folder of this user's alone, is acted on; a
        // FIFO, a device or a folder under a plan's name is passed over.
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode) && (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) continue;
        if (!S_ISREG(st.st_mode)) continue;
        if (S_ISLNK(st.st_mode) || !private_folder || !is_this_users_alone(st)) {
            out.not_own.push_back(file);
            continue;
        }
        std::optional<BatchRenamePlan> plan = read_batch_rename_plan(file);
        if (!plan) {
            // Gone meanwhile: another instance took it up.
            if (::access(file.c_str(), F_OK) == 0) out.unreadable.push_back(file);
            continue;
        }
        if (plan->items.empty()) continue;
        switch (judge(plan->owner)) {
            case PlanRun::Running: continue;
            case PlanRun::Elsewhere: out.elsewhere.push_back(file); continue;
            case PlanRun::Free: break;
        }
        const PathString folder = plans_folder.value_or(PathString(path_text_parent(file, ".")));
        if (std::optional<UnfinishedBatchRename> taken = take_up(file, std::move(*plan), folder)) out.offered.push_back(std::move(*taken));
    }
    return out;
}

}  // namespace quennel
