// Index of this file:
// [SECTION] Items
// [SECTION] Writing one entry
// [SECTION] Copying entries out
// [SECTION] Extracting a whole archive
// [SECTION] The folder of "Extract here"
#include "archive/extract_workers.h"

#include <sys/stat.h>

#include <cerrno>
#include <unordered_map>

#include "archive/archive_names.h"
#include "archive/archive_reader.h"
#include "archive/archive_texts.h"
#include "archive/safe_destination.h"
#include "core/path_text.h"
#include "core/text.h"
#include "quennelops/operation_task.h"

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

void extract_archive(Job& job) {
    Run run{job};
    const ArchiveFormat format = archive_format_of(job.archive.str());
    if (format == ArchiveFormat::Other) {
        run.error(job.archive.str(), archive_texts::unsupported_for_extraction.str());
        run.finish();
        return;
    }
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

template <class Body>
OperationHandle start(TaskService& tasks, Job job, quennel::Receiver<OpEvent> events, quennel::Sender<OpCommand> commands, Body body) {
    quennelops::start_operation_task(tasks, "archive extraction", std::move(job), [body](Job job, TaskContext&) { body(job); });
    return OperationHandle{std::move(events), std::move(commands), std::string(tr(archive_texts::extraction_running))};
}

}  // namespace

OperationHandle spawn_extract_selection(TaskService& tasks, LocalPath archive, LocalPath destination, std::vector<ExtractItem> items) {
    auto events = make_channel<OpEvent>();
    auto commands = make_channel<OpCommand>();
    Job job{std::move(events.sender), std::move(commands.receiver), std::move(archive), std::move(destination), std::move(items)};
    return start(tasks, std::move(job), std::move(events.receiver), std::move(commands.sender), [](Job& j) { extract_selection(j); });
}

OperationHandle spawn_extract_archive(TaskService& tasks, LocalPath archive, LocalPath destination) {
    auto events = make_channel<OpEvent>();
    auto commands = make_channel<OpCommand>();
    Job job{std::move(events.sender), std::move(commands.receiver), std::move(archive), std::move(destination), {}};
    return start(tasks, std::move(job), std::move(events.receiver), std::move(commands.sender), [](Job& j) { extract_archive(j); });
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
