// Index of this file:
// [SECTION] Items
// [SECTION] Writing one entry
// [SECTION] Copying entries out
// [SECTION] Extracting a whole archive
// [SECTION] The folder of "Extract here"
#include "archive/extract_workers.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "archive/archive_names.h"
#include "archive/archive_reader.h"
#include "archive/archive_texts.h"
#include "archive/safe_destination.h"
#include "archive/zip_directory.h"
#include "core/path_text.h"
#include "core/text.h"
#include "quennelops/conflict_question.h"
#include "quennelops/operation_task.h"
#include "quennelops/ordered_pool.h"

namespace quennel {

using quennelops::OpCommand;
using quennelops::OpEvent;
using quennelops::OperationHandle;

//-----------------------------------------------------------------------------
// [SECTION] Items
//-----------------------------------------------------------------------------

std::vector<ExtractItem> copy_out_items(const ArchiveIndex& index, const std::vector<SelectedArchiveItem>& selected) {
    std::unordered_map<std::string_view, std::size_t> entries_of;  // file entries per name
    for (const ArchiveEntry& entry : index.entries) {
        if (!entry.is_dir) ++entries_of[entry.path];
    }
    const auto count = [&](const std::string& name) {
        const auto found = entries_of.find(name);
        return found == entries_of.end() ? std::size_t{1} : found->second;
    };
    std::vector<ExtractItem> items;
    std::unordered_set<std::string_view> taken;  // a name held twice below a folder is one item
    for (const SelectedArchiveItem& item : selected) {
        items.push_back({item.inner_name, item.name, item.is_dir, item.is_dir ? 1 : count(listed_name(item.inner_name))});
        if (!item.is_dir) continue;
        const std::string prefix = listed_name(item.inner_name) + "/";
        for (const ArchiveEntry& entry : index.entries) {
            if (entry.path.size() <= prefix.size() || entry.path.compare(0, prefix.size(), prefix) != 0) continue;
            if (!entry.is_dir && !taken.insert(entry.path).second) continue;
            items.push_back({entry.path, item.name + "/" + entry.path.substr(prefix.size()), entry.is_dir, entry.is_dir ? 1 : count(entry.path)});
        }
    }
    return items;
}

//-----------------------------------------------------------------------------
// [SECTION] Writing one entry
//-----------------------------------------------------------------------------

namespace {

struct Job {
    quennel::Sender<OpEvent> events;
    quennel::Receiver<OpCommand> commands;
    LocalPath archive;
    LocalPath destination;
    std::vector<ExtractItem> items;
};

struct Run {
    Job& job;
    std::uint64_t done = 0;
    std::uint64_t errors = 0;
    std::uint64_t total = 0;

    void error(PathString path, std::string message) {
        ++errors;
        job.events.send(OpEvent::Error{std::move(path), std::move(message)});
    }
    void progress(PathString current) {
        ++done;
        job.events.send(OpEvent::Progress{std::move(current), done, total, done, total});
    }
    bool canceled() { return quennelops::check_operation_control(job.commands); }
    void finish() { job.events.send(OpEvent::Finished{done, errors}); }
    void cancel() { job.events.send(OpEvent::Canceled{}); }
};

// What one entry's data is, for the writer: a file's data from the walk; a link's target as the
// content of a plain file (a link is never made).
DataReader reader_of(ArchiveWalk& walk, const WalkEntry& entry) {
    if (entry.type != WalkEntryType::Link) return [&walk](std::span<char> buffer) { return walk.read(buffer); };
    auto left = std::make_shared<std::string>(entry.link_target);
    return [left](std::span<char> buffer) -> Result<std::size_t> {
        const std::size_t n = std::min(buffer.size(), left->size());
        left->copy(buffer.data(), n);
        left->erase(0, n);
        return n;
    };
}

enum class Written : std::uint8_t { Done, Failed, Stop };

Written write_entry(Run& run, const SafeDestination& destination, const std::string& relative, ArchiveWalk& walk, const WalkEntry& entry,
                    std::optional<FileTime> modified) {
    const LocalPath target = path_below(destination.folder(), relative);
    if (entry.encrypted) {
        run.error(target.str(), walk.format() == ArchiveFormat::Zip ? encrypted_zip_entry_text() : archive_reader_texts::password_required);
        return Written::Failed;
    }
    const std::optional<std::uint64_t> size = entry.type == WalkEntryType::Link ? std::optional<std::uint64_t>() : entry.size;
    if (std::optional<WriteFailure> failed = destination.write_file(relative, size, reader_of(walk, entry), modified)) {
        run.error(target.str(), failed->text);
        return failed->stop || walk.size_disagreed() ? Written::Stop : Written::Failed;
    }
    run.progress(target.str());
    return Written::Done;
}

//-----------------------------------------------------------------------------
// [SECTION] Copying entries out
//-----------------------------------------------------------------------------

using Answer = quennelops::ConflictQuestion::Answer;

// The local copy's question for an existing item at the target; `relative` may change by a rename.
Answer ask_conflict(Run& run, const SafeDestination& destination, std::string& relative, quennelops::ConflictQuestion& question) {
    const PathString& folder = destination.folder().str();
    const std::size_t prefix = folder.size() + (folder.ends_with('/') ? 0 : 1);
    const auto relative_of = [&](const std::string& target) { return target.substr(prefix); };
    std::string target = path_below(destination.folder(), relative).str();
    bool replace = false;
    const Answer answer = question.resolve(
        target, replace, [&](const std::string& path) { return destination.exists(relative_of(path)); }, run.job.events, run.job.commands);
    relative = relative_of(target);
    return answer;
}

void extract_selection(Job& job) {
    Run run{job};
    for (const ExtractItem& item : job.items) {
        if (!item.is_dir) ++run.total;
    }
    job.events.send(OpEvent::Totals{run.total, 0});
    Result<SafeDestination> destination = SafeDestination::open(job.destination);
    if (!destination) {
        run.error(job.destination.str(), destination.error());
        run.finish();
        return;
    }
    struct Wanted {
        std::string target;   // below the destination
        std::size_t entries;  // of the name still to come in the walk; the last one is written
    };
    std::unordered_map<std::string, Wanted> wanted;  // by listed name
    for (const ExtractItem& item : job.items) {
        const std::optional<std::string> target = copy_out_target(item.relative);
        if (!target) {
            run.error(item.inner_name, archive_texts::unsafe_entry_path.str());
            continue;
        }
        if (item.is_dir) {
            if (Result<UniqueFd> made = destination->make_folders(*target); !made) run.error(path_below(job.destination, *target).str(), made.error());
        } else {
            wanted[listed_name(item.inner_name)] = {*target, std::max<std::size_t>(item.entries, 1)};
        }
    }
    if (wanted.empty()) {
        run.finish();
        return;
    }
    Result<std::unique_ptr<ArchiveWalk>> walk = ArchiveWalk::open_file(job.archive, archive_format_of(job.archive.str()));
    if (!walk) {
        run.error(job.archive.str(), walk.error());
        run.finish();
        return;
    }
    quennelops::ConflictQuestion question;
    for (;;) {
        Result<std::optional<WalkEntry>> next = (*walk)->next();
        if (!next) {
            run.error(job.archive.str(), next.error());
            break;
        }
        if (!*next) break;
        const WalkEntry& entry = **next;
        if (entry.type == WalkEntryType::Folder) continue;
        auto found = wanted.find(listed_name(entry.stored_name));
        if (found == wanted.end()) continue;
        if (--found->second.entries > 0) continue;  // a later entry of the name follows
        std::string relative = found->second.target;
        wanted.erase(found);
        if (run.canceled()) {
            run.cancel();
            return;
        }
        const Answer answer = ask_conflict(run, *destination, relative, question);
        if (answer == Answer::Cancel) {
            run.cancel();
            return;
        }
        if (answer == Answer::Skip) continue;
        if (write_entry(run, *destination, relative, **walk, entry, std::nullopt) == Written::Stop) break;
        if (wanted.empty()) break;
    }
    run.finish();
}

//-----------------------------------------------------------------------------
// [SECTION] Extracting a whole archive
//-----------------------------------------------------------------------------
// The worker's thread reads the archive in its order; files are written on helper threads in small
// groups (each with its own destination handle), their outcomes taken in archive order on the
// worker's thread, which alone sends events and reads the commands. A ZIP file whose entries are
// all stored or deflated is read through our own reader, on the helpers too; any other archive is
// walked through libarchive, each small file read into memory before its group is handed over.

namespace {

constexpr std::size_t group_files = 16;
constexpr std::uint64_t group_bytes_limit = 4 << 20;
constexpr std::size_t groups_ahead = 16;
// A walked file larger than this is written on the worker's thread, straight from the walk.
constexpr std::uint64_t in_memory_file = 1 << 20;
std::size_t writer_helpers() { return std::clamp<std::size_t>(quennel::hardware_threads(), 1, 4); }

struct PendingFile {
    std::string relative;
    std::optional<std::uint64_t> size;
    std::optional<FileTime> modified;
    const ZipDirectoryEntry* entry = nullptr;  // read through our reader from the source; else `data`
    std::string data;
};

struct Outcome {
    PathString target;
    std::optional<std::string> error;  // none: written; empty: not begun (the run stopped)
    bool stop = false;
};

std::vector<Outcome> write_group(const ZipSource* source, const LocalPath& folder, const std::vector<PendingFile>& files, std::atomic<bool>& stop) {
    std::vector<Outcome> outcomes;
    Result<SafeDestination> destination = SafeDestination::open(folder);
    for (const PendingFile& file : files) {
        Outcome& outcome = outcomes.emplace_back();
        outcome.target = path_below(folder, file.relative).str();
        if (stop.load()) {
            outcome.error = std::string();
            continue;
        }
        if (!destination) {
            outcome.error = destination.error();
            continue;
        }
        std::optional<WriteFailure> failed;
        bool disagreed = false;
        if (file.entry != nullptr) {
            Result<std::unique_ptr<ZipEntryData>> data = ZipEntryData::open(*source, *file.entry);
            if (!data) {
                outcome.error = data.error();
                continue;
            }
            ZipEntryData& reader = **data;
            failed = destination->write_file(file.relative, file.size, [&reader](std::span<char> buffer) { return reader.read(buffer); },
                                             file.modified);
            disagreed = reader.size_disagreed();
        } else {
            std::size_t at = 0;
            failed = destination->write_file(
                file.relative, file.size,
                [&](std::span<char> buffer) -> Result<std::size_t> {
                    const std::size_t n = std::min(buffer.size(), file.data.size() - at);
                    file.data.copy(buffer.data(), n, at);
                    at += n;
                    return n;
                },
                file.modified);
        }
        if (failed) {
            outcome.error = failed->text;
            outcome.stop = failed->stop || disagreed;
            if (outcome.stop) stop.store(true);  // no later file is begun (those being written end whole)
        }
    }
    return outcomes;
}

// The groups handed to the helpers and the taking in of their outcomes.
class GroupWriter {
public:
    GroupWriter(Run& run, const TaskContext& task, const ZipSource* source) : run_(run), source_(source), pool_(task, writer_helpers()) {}

    bool stopped() const { return stopped_; }

    // The file joins the current group, handed over when full. A target already given (or one of
    // its folders) waits for every group before it, so the archive's last entry of a name is the
    // one left.
    void add(PendingFile file) {
        if (given(file.relative)) drain();
        targets_.insert(file.relative);
        group_bytes_ += file.entry != nullptr ? file.entry->compressed_size : file.data.size();
        group_.push_back(std::move(file));
        if (group_.size() >= group_files || group_bytes_ >= group_bytes_limit) submit();
    }
    // Before a folder is made, or a file written on the worker's thread: a file given at that
    // target or at one of its folders is written first.
    void before_in_place(const std::string& relative) {
        if (given(relative)) drain();
    }
    // Hands over the current group, then takes outcomes while too many groups wait.
    void submit() {
        if (!group_.empty()) {
            pool_.submit([source = source_, folder = run_.job.destination, files = std::move(group_), stop = &stop_]() {
                return write_group(source, folder, files, *stop);
            });
            group_.clear();
            group_bytes_ = 0;
        }
        while (pool_.size() >= groups_ahead && !stopped_) take_one();
    }
    // Writes everything given; false when the run stopped.
    bool drain() {
        submit();
        while (pool_.size() > 0) take_one();
        targets_.clear();
        return !stopped_;
    }
    // The commands: a cancel stops the helpers at their next file.
    bool canceled() {
        if (!run_.canceled()) return false;
        stop_.store(true);
        return true;
    }
    void stop() {
        stopped_ = true;
        stop_.store(true);
    }

private:
    bool given(std::string_view relative) const {
        if (targets_.empty()) return false;
        for (std::size_t slash = relative.find('/'); slash != std::string_view::npos; slash = relative.find('/', slash + 1)) {
            if (targets_.count(std::string(relative.substr(0, slash))) != 0) return true;
        }
        return targets_.count(std::string(relative)) != 0;
    }
    void take_one() {
        for (Outcome& outcome : pool_.take()) {
            if (!outcome.error) {
                run_.progress(std::move(outcome.target));  // written, also after a stop
            } else if (!outcome.error->empty() && !stopped_) {
                run_.error(std::move(outcome.target), std::move(*outcome.error));
                if (outcome.stop) stop();
            }
        }
    }

    Run& run_;
    const ZipSource* source_;
    std::atomic<bool> stop_{false};
    bool stopped_ = false;
    std::vector<PendingFile> group_;
    std::uint64_t group_bytes_ = 0;
    std::unordered_set<std::string> targets_;  // of the files given since the last drain
    quennelops::OrderedPool<std::vector<Outcome>> pool_;  // last: joined before the rest goes
};

// A folder entry: made in place once the files before it are written.
void make_folder_entry(Run& run, GroupWriter& writer, const SafeDestination& destination, const std::string& relative) {
    writer.before_in_place(relative);
    if (Result<UniqueFd> made = destination.make_folders(relative); !made) {
        run.error(path_below(run.job.destination, relative).str(), made.error());
    } else {
        run.progress(path_below(run.job.destination, relative).str());
    }
}

enum class ZipKind : std::uint8_t { File, Folder, Other };

ZipKind kind_of(const ZipDirectoryEntry& entry, std::string_view name) {
    if (stored_name_is_folder(name)) return ZipKind::Folder;
    // The Unix mode of the upper external attributes, when the entry was made on Unix.
    if ((entry.made_by >> 8) != 3) return ZipKind::File;
    const std::uint32_t type = (entry.external_attributes >> 16) & S_IFMT;
    if (type == S_IFDIR) return ZipKind::Folder;
    if (type == 0 || type == S_IFREG || type == S_IFLNK) return ZipKind::File;  // a link: its target as a file's content
    return ZipKind::Other;
}

// False, with nothing sent, when an entry needs another reader (the caller walks the archive then,
// the run's total taken from the central directory).
bool extract_zip(Run& run, const TaskContext& task) {
    Job& job = run.job;
    Result<UniqueFd> fd = open_regular_file(job.archive);
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return false;
    const ZipFdSource source(fd->get(), static_cast<std::uint64_t>(st.st_size));
    Result<std::vector<ZipDirectoryEntry>> directory = read_zip_directory(source);
    // The total is the central directory's: every entry is one item done or one error, also when
    // the walk reads them.
    if (directory) run.total = directory->size();
    if (directory) {
        for (const ZipDirectoryEntry& entry : *directory) {
            if (!entry.encrypted() && !ZipEntryData::readable(entry)) return false;
        }
    }
    job.events.send(OpEvent::Totals{run.total, 0});
    if (!directory) {
        run.error(job.archive.str(), directory.error());
        run.finish();
        return true;
    }
    Result<SafeDestination> destination = SafeDestination::open(job.destination);
    if (!destination) {
        run.error(job.archive.str(), destination.error());
        run.finish();
        return true;
    }
    GroupWriter writer(run, task, &source);
    std::size_t since_check = 0;
    for (const ZipDirectoryEntry& entry : *directory) {
        if (writer.stopped()) break;
        if (++since_check == group_files) {
            since_check = 0;
            if (writer.canceled()) {
                run.cancel();
                return true;
            }
        }
        const std::string name = zip_name_text(entry);
        std::optional<std::string> relative = zip_extraction_target(name);
        if (!relative) {
            run.error(name, archive_texts::unsafe_entry_path.str());
            continue;
        }
        const ZipKind kind = kind_of(entry, name);
        if (kind == ZipKind::Folder) {
            make_folder_entry(run, writer, *destination, *relative);
            continue;
        }
        if (kind == ZipKind::Other) {
            run.error(path_below(job.destination, *relative).str(), archive_texts::not_regular_file.str());
            continue;
        }
        if (relative->empty()) {
            run.error(name, archive_texts::unsafe_entry_path.str());
            continue;
        }
        if (entry.encrypted()) {
            run.error(path_below(job.destination, *relative).str(), encrypted_zip_entry_text());
            continue;
        }
        writer.add(PendingFile{std::move(*relative), entry.size, std::nullopt, &entry, {}});
    }
    if (!writer.stopped() && writer.canceled()) {
        run.cancel();
        return true;
    }
    writer.drain();
    run.finish();
    return true;
}

// A walked file's whole data, at most its stated size (the walk refuses more).
Result<std::string> read_whole(ArchiveWalk& walk, std::uint64_t size) {
    std::string data(static_cast<std::size_t>(size), '\0');
    std::size_t at = 0;
    for (;;) {
        char probe = 0;
        std::span<char> room = at < data.size() ? std::span<char>(data.data() + at, data.size() - at) : std::span<char>(&probe, 1);
        Result<std::size_t> got = walk.read(room);
        if (!got) return make_error(got.error());
        if (*got == 0) break;
        at += *got;
    }
    data.resize(at);
    return data;
}

void extract_archive(Job& job, const TaskContext& task) {
    Run run{job};
    const ArchiveFormat format = archive_format_of(job.archive.str());
    if (format == ArchiveFormat::Other) {
        run.error(job.archive.str(), archive_texts::unsupported_for_extraction.str());
        run.finish();
        return;
    }
    if (format == ArchiveFormat::Zip && extract_zip(run, task)) return;
    job.events.send(OpEvent::Totals{run.total, 0});
    Result<std::unique_ptr<ArchiveWalk>> walk = ArchiveWalk::open_file(job.archive, format);
    if (!walk) {
        run.error(job.archive.str(), walk.error());
        run.finish();
        return;
    }
    Result<SafeDestination> destination = SafeDestination::open(job.destination);
    if (!destination) {
        run.error(job.archive.str(), destination.error());
        run.finish();
        return;
    }
    GroupWriter writer(run, task, nullptr);
    for (;;) {
        if (writer.stopped()) break;
        if (writer.canceled()) {
            run.cancel();
            return;
        }
        Result<std::optional<WalkEntry>> next = (*walk)->next();
        if (!next) {
            run.error(job.archive.str(), next.error());
            break;
        }
        if (!*next) break;
        const WalkEntry& entry = **next;
        std::optional<std::string> relative;
        if (format == ArchiveFormat::Zip) {
            relative = zip_extraction_target(entry.stored_name);
            if (!relative) {
                run.error(entry.stored_name, archive_texts::unsafe_entry_path.str());
                continue;
            }
        } else {
            relative = sevenz_extraction_target(entry.stored_name);
            if (!relative) {
                writer.drain();
                run.error(job.archive.str(), fill(archive_reader_texts::escapes_destination, {entry.stored_name}));
                break;
            }
        }
        if (entry.type == WalkEntryType::Folder) {
            make_folder_entry(run, writer, *destination, *relative);
            continue;
        }
        if (entry.type == WalkEntryType::Other) {
            run.error(path_below(job.destination, *relative).str(), archive_texts::not_regular_file.str());
            continue;
        }
        if (relative->empty()) {
            run.error(entry.stored_name, archive_texts::unsafe_entry_path.str());
            continue;
        }
        const std::optional<FileTime> modified = format == ArchiveFormat::SevenZip ? entry.modified : std::nullopt;
        if (!entry.encrypted && entry.type == WalkEntryType::File && entry.size && *entry.size <= in_memory_file) {
            Result<std::string> data = read_whole(**walk, *entry.size);
            if (!data) {
                run.error(path_below(job.destination, *relative).str(), data.error());
                if ((*walk)->size_disagreed()) {
                    writer.stop();
                    break;
                }
                continue;
            }
            writer.add(PendingFile{std::move(*relative), entry.size, modified, nullptr, std::move(*data)});
            continue;
        }
        writer.before_in_place(*relative);
        if (writer.stopped()) break;
        if (write_entry(run, *destination, *relative, **walk, entry, modified) == Written::Stop) {
            writer.stop();
            break;
        }
    }
    writer.drain();
    run.finish();
}

}  // namespace

template <class Body>
OperationHandle start(TaskService& tasks, Job job, quennel::Receiver<OpEvent> events, quennel::Sender<OpCommand> commands, Body body) {
    quennelops::start_operation_task(tasks, "archive extraction", std::move(job), [body](Job job, TaskContext& task) { body(job, task); });
    return OperationHandle{std::move(events), std::move(commands), std::string(tr(archive_texts::extraction_running))};
}

}  // namespace

OperationHandle spawn_extract_selection(TaskService& tasks, LocalPath archive, LocalPath destination, std::vector<ExtractItem> items) {
    auto events = make_channel<OpEvent>();
    auto commands = make_channel<OpCommand>();
    Job job{std::move(events.sender), std::move(commands.receiver), std::move(archive), std::move(destination), std::move(items)};
    return start(tasks, std::move(job), std::move(events.receiver), std::move(commands.sender), [](Job& j, const TaskContext&) { extract_selection(j); });
}

OperationHandle spawn_extract_archive(TaskService& tasks, LocalPath archive, LocalPath destination) {
    auto events = make_channel<OpEvent>();
    auto commands = make_channel<OpCommand>();
    Job job{std::move(events.sender), std::move(commands.receiver), std::move(archive), std::move(destination), {}};
    return start(tasks, std::move(job), std::move(events.receiver), std::move(commands.sender), [](Job& j, const TaskContext& task) { extract_archive(j, task); });
}

//-----------------------------------------------------------------------------
// [SECTION] The folder of "Extract here"
//-----------------------------------------------------------------------------

Result<LocalPath> make_extract_here_folder(const LocalPath& archive) {
    std::optional<LocalPath> parent = archive.parent();
    if (!parent) return make_error(os_error_text(ENOENT));
    std::string stem(file_stem(path_file_name(archive.str())));
    if (stem.empty()) stem = "archive";
    for (unsigned n = 1; n < 10'000; ++n) {
        const LocalPath candidate = parent->join(n == 1 ? stem : stem + " (" + std::to_string(n) + ")");
        if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
        if (errno != EEXIST) return make_error(os_error_text(errno));
    }
    return make_error(os_error_text(EEXIST));
}

}  // namespace quennel
