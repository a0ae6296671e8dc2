// Index of this file:
// [SECTION] Items
// [SECTION] Writing one entry
// [SECTION] Copying entries out
// [SECTION] Extracting a whole archive
// [SECTION] Extracting a whole ZIP file on several threads
// [SECTION] The folder of "Extract here"
#include "archive/extract_workers.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <unordered_map>

#include "archive/archive_names.h"
#include "archive/archive_reader.h"
#include "archive/archive_texts.h"
#include "archive/safe_destination.h"
#include "archive/zip_directory.h"
#include "core/path_text.h"
#include "core/text.h"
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
    std::vector<ExtractItem> items;
    for (const SelectedArchiveItem& item : selected) {
        items.push_back({item.inner_name, item.name, item.is_dir});
        if (!item.is_dir) continue;
        const std::string prefix = listed_name(item.inner_name) + "/";
        for (const ArchiveEntry& entry : index.entries) {
            if (entry.path.size() <= prefix.size() || entry.path.compare(0, prefix.size(), prefix) != 0) continue;
            items.push_back({entry.path, item.name + "/" + entry.path.substr(prefix.size()), entry.is_dir});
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

bool plain_new_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

//-----------------------------------------------------------------------------
// [SECTION] Copying entries out
//-----------------------------------------------------------------------------

enum class Answer : std::uint8_t { Write, Skip, Cancel };

// The conflict question for an existing item at the target; `relative` may change by a rename.
Answer ask_conflict(Run& run, const SafeDestination& destination, std::string& relative, bool& replace_all, bool& skip_all) {
    while (destination.exists(relative)) {
        if (replace_all) return Answer::Write;
        if (skip_all) return Answer::Skip;
        run.job.events.send(OpEvent::Conflict{path_below(destination.folder(), relative).str()});
        for (;;) {
            std::optional<OpCommand> answer = run.job.commands.recv();
            if (!answer || answer->is<OpCommand::Cancel>() || answer->is<OpCommand::CancelAll>()) return Answer::Cancel;
            if (answer->is<OpCommand::Replace>()) return Answer::Write;
            if (answer->is<OpCommand::ReplaceAll>()) {
                replace_all = true;
                return Answer::Write;
            }
            if (answer->is<OpCommand::Skip>()) return Answer::Skip;
            if (answer->is<OpCommand::SkipAll>()) {
                skip_all = true;
                return Answer::Skip;
            }
            if (const auto* rename = answer->get_if<OpCommand::Rename>()) {
                if (!plain_new_name(rename->new_name)) return Answer::Skip;
                const std::size_t slash = relative.rfind('/');
                relative = (slash == std::string::npos ? std::string() : relative.substr(0, slash + 1)) + rename->new_name;
                break;  // asked again when the new name is taken too
            }
            // Pause and Resume mean nothing while the question waits.
        }
    }
    return Answer::Write;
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
    std::unordered_map<std::string, std::string> wanted;  // listed name -> target below the destination
    for (const ExtractItem& item : job.items) {
        const std::optional<std::string> target = copy_out_target(item.relative);
        if (!target) {
            run.error(item.inner_name, archive_texts::unsafe_entry_path.str());
            continue;
        }
        if (item.is_dir) {
            if (Result<UniqueFd> made = destination->make_folders(*target); !made) run.error(path_below(job.destination, *target).str(), made.error());
        } else {
            wanted[listed_name(item.inner_name)] = *target;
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
    bool replace_all = false;
    bool skip_all = false;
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
        std::string relative = found->second;
        wanted.erase(found);  // the first entry of a name is the one listed
        if (run.canceled()) {
            run.cancel();
            return;
        }
        const Answer answer = ask_conflict(run, *destination, relative, replace_all, skip_all);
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

bool extract_zip(Run& run, const TaskContext& task);

void extract_archive(Job& job, const TaskContext& task) {
    Run run{job};
    const ArchiveFormat format = archive_format_of(job.archive.str());
    if (format == ArchiveFormat::Other) {
        run.error(job.archive.str(), archive_texts::unsupported_for_extraction.str());
        run.finish();
        return;
    }
    if (format == ArchiveFormat::Zip && extract_zip(run, task)) return;
    job.events.send(OpEvent::Totals{0, 0});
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
    for (;;) {
        if (run.canceled()) {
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
                run.error(job.archive.str(), fill(archive_reader_texts::escapes_destination, {entry.stored_name}));
                break;
            }
        }
        if (entry.type == WalkEntryType::Folder) {
            if (Result<UniqueFd> made = destination->make_folders(*relative); !made) {
                run.error(path_below(job.destination, *relative).str(), made.error());
            } else {
                run.progress(path_below(job.destination, *relative).str());
            }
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
        if (write_entry(run, *destination, *relative, **walk, entry, modified) == Written::Stop) break;
    }
    run.finish();
}

//-----------------------------------------------------------------------------
// [SECTION] Extracting a whole ZIP file on several threads
//-----------------------------------------------------------------------------
// With every entry stored or deflated, the entries are read through our own reader: files in small
// groups on helper threads (each group with its own destination handle), their outcomes taken in
// archive order on the worker's thread, which alone sends events and reads the commands.

namespace {

constexpr std::size_t zip_group_files = 16;
constexpr std::uint64_t zip_group_bytes = 4 << 20;
constexpr std::size_t zip_groups_ahead = 16;
std::size_t zip_helpers() { return std::clamp<std::size_t>(quennel::hardware_threads(), 1, 4); }

struct ZipFile {
    const ZipDirectoryEntry* entry = nullptr;
    std::string relative;
};

struct ZipOutcome {
    PathString target;
    std::optional<std::string> error;  // none: written
    bool stop = false;
};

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

std::vector<ZipOutcome> write_zip_group(const ZipSource& source, const LocalPath& folder, const std::vector<ZipFile>& files,
                                        std::atomic<bool>& stop) {
    std::vector<ZipOutcome> outcomes;
    Result<SafeDestination> destination = SafeDestination::open(folder);
    for (const ZipFile& file : files) {
        ZipOutcome& outcome = outcomes.emplace_back();
        outcome.target = path_below(folder, file.relative).str();
        if (stop.load()) {
            outcome.error = std::string();  // not tried
            continue;
        }
        if (!destination) {
            outcome.error = destination.error();
            continue;
        }
        Result<std::unique_ptr<ZipEntryData>> data = ZipEntryData::open(source, *file.entry);
        if (!data) {
            outcome.error = data.error();
            continue;
        }
        ZipEntryData& reader = **data;
        if (std::optional<WriteFailure> failed =
                destination->write_file(file.relative, file.entry->size, [&reader](std::span<char> buffer) { return reader.read(buffer); })) {
            outcome.error = failed->text;
            outcome.stop = failed->stop || reader.size_disagreed();
            if (outcome.stop) stop.store(true);  // no later file is begun (those being written end whole)
        }
    }
    return outcomes;
}

}  // namespace

// False, with nothing sent, when an entry needs another reader (the caller walks the archive then).
bool extract_zip(Run& run, const TaskContext& task) {
    Job& job = run.job;
    Result<UniqueFd> fd = open_regular_file(job.archive);
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return false;
    const ZipFdSource source(fd->get(), static_cast<std::uint64_t>(st.st_size));
    Result<std::vector<ZipDirectoryEntry>> directory = read_zip_directory(source);
    if (!directory) {
        job.events.send(OpEvent::Totals{0, 0});
        run.error(job.archive.str(), directory.error());
        run.finish();
        return true;
    }
    for (const ZipDirectoryEntry& entry : *directory) {
        if (!entry.encrypted() && !ZipEntryData::readable(entry)) return false;
    }
    Result<SafeDestination> destination = SafeDestination::open(job.destination);
    if (!destination) {
        job.events.send(OpEvent::Totals{0, 0});
        run.error(job.archive.str(), destination.error());
        run.finish();
        return true;
    }
    job.events.send(OpEvent::Totals{0, 0});

    std::atomic<bool> stop{false};
    quennelops::OrderedPool<std::vector<ZipOutcome>> pool(task, zip_helpers());
    bool stopped = false;
    // Takes in the oldest group's outcomes; false once the run must stop.
    auto take_one = [&]() {
        for (ZipOutcome& outcome : pool.take()) {
            if (stopped) continue;
            if (!outcome.error) {
                run.progress(std::move(outcome.target));
            } else if (!outcome.error->empty()) {
                run.error(std::move(outcome.target), std::move(*outcome.error));
                if (outcome.stop) {
                    stopped = true;
                    stop.store(true);
                }
            }
        }
        return !stopped;
    };
    auto canceled = [&]() {
        if (!run.canceled()) return false;
        stop.store(true);
        return true;
    };
    std::vector<ZipFile> group;
    std::uint64_t group_bytes = 0;
    auto submit = [&]() {
        if (group.empty()) return;
        pool.submit([&source, folder = job.destination, files = std::move(group), &stop]() { return write_zip_group(source, folder, files, stop); });
        group.clear();
        group_bytes = 0;
    };
    for (const ZipDirectoryEntry& entry : *directory) {
        if (stopped) break;
        const std::string name = zip_name_text(entry);
        std::optional<std::string> relative = zip_extraction_target(name);
        if (!relative) {
            run.error(name, archive_texts::unsafe_entry_path.str());
            continue;
        }
        const ZipKind kind = kind_of(entry, name);
        if (kind == ZipKind::Folder) {
            if (Result<UniqueFd> made = destination->make_folders(*relative); !made) {
                run.error(path_below(job.destination, *relative).str(), made.error());
            } else {
                run.progress(path_below(job.destination, *relative).str());
            }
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
        group.push_back({&entry, std::move(*relative)});
        group_bytes += entry.compressed_size;
        if (group.size() < zip_group_files && group_bytes < zip_group_bytes) continue;
        if (canceled()) {
            run.cancel();
            return true;
        }
        submit();
        while (pool.size() >= zip_groups_ahead && take_one()) {
        }
    }
    if (!stopped && canceled()) {
        run.cancel();
        return true;
    }
    if (!stopped) submit();
    while (pool.size() > 0) {
        if (!stopped && canceled()) {
            run.cancel();
            return true;
        }
        take_one();
    }
    run.finish();
    return true;
}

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
