/*
 * Turns requests to extract an archive or create a ZIP file into queued operations. The queue
 * functions first derive the label and disk keys from the paths, then move those paths into a
 * launcher and hand everything to enqueue_operation. The launcher holds the job until the
 * scheduler calls it; launch_operation then makes the channels and runs the worker as a task. The
 * journal record passed is std::nullopt, so these operations leave nothing in the journal to undo.
 */
#include "ops/archive_operations.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "archive/archive_names.h"
#include "archive/archive_texts.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/archive_transfer_jobs.h"
#include "fs/zip_creation.h"
#include "ops/launch_operation.h"
#include "ops/ops_texts.h"

// Index of this file:
// [SECTION] Launchers
// [SECTION] Queueing

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Launchers
//-----------------------------------------------------------------------------

namespace {

// Shared end of the extraction launchers, which differ in the ExtractJob they fill in. The running
// label is passed as a lambda, so tr runs when the job starts and the text follows the language in
// use then, not the one at queueing.
Launcher launch_extraction(TaskService& tasks, ExtractJob job) {
    return launch_operation(
        tasks, [] { return tr(archive_texts::extraction_running); }, std::move(job),
        [](ExtractJob job, TaskContext& task) { extraction_worker(std::move(job), task); });
}

}  // namespace

// The two empty braces hold the place of the job's channel ends, which launch_operation sets at
// start. The closing false means that the items listed are what gets extracted.
Launcher launch_extract_selection(TaskService& tasks, LocalPath archive, LocalPath destination, std::vector<ExtractItem> items) {
    return launch_extraction(tasks, ExtractJob{{}, {}, std::move(archive), std::move(destination), std::move(items), false});
}

// The item list stays empty because the true flag asks for the whole archive; an empty list here
// does not mean that there is nothing to do.
Launcher launch_extract_archive(TaskService& tasks, LocalPath archive, LocalPath destination) {
    return launch_extraction(tasks, ExtractJob{{}, {}, std::move(archive), std::move(destination), {}, true});
}

Launcher launch_extract_here(TaskService& tasks, LocalPath archive) {
    // Copied before the archive is moved into the job. The job receives the archive's own path as
    // its destination, and the second true flag tells the worker to make the new folder beside it.
    LocalPath destination = archive;
    return launch_extraction(tasks, ExtractJob{{}, {}, std::move(archive), std::move(destination), {}, true, true});
}

// ZipJob starts with a single empty brace, the place of its event sender.
Launcher launch_create_zip(TaskService& tasks, std::vector<LocalPath> sources, LocalPath destination) {
    return launch_operation(
        tasks, [] { return tr(archive_texts::compression_running); }, ZipJob{{}, std::move(sources), std::move(destination)},
        [](ZipJob job, TaskContext& task) { zip_creation_worker(std::move(job), task); });
}

//-----------------------------------------------------------------------------
// [SECTION] Queueing
//-----------------------------------------------------------------------------

namespace {

std::vector<std::string> disks_of(const LocalPath& archive, const LocalPath& destination) {
    // An archive and a destination on the same volume give the same key twice, which the dedup
    // reduces to one. A path without a key adds nothing, so the result holds between zero and two
    // keys.
    std::vector<std::string> keys = operation_disks(archive.str(), destination.str());
    sort_dedup_paths(keys);
    return keys;
}

std::string extract_label_of(const LocalPath& destination) { return fill(tr(ops_texts::extract_label), {utf8_lossy(destination.str())}); }

}  // namespace

std::uint64_t queue_extract_archive(OperationQueue& queue, TaskService& tasks, LocalPath archive, LocalPath destination) {
    // The label and the keys read the paths, so both must be built before the launcher call below
    // moves the paths away.
    std::string label = extract_label_of(destination);
    std::vector<std::string> keys = disks_of(archive, destination);
    return enqueue_operation(queue, OperationKind::Extract, std::move(label), std::move(keys), std::nullopt,
                             launch_extract_archive(tasks, std::move(archive), std::move(destination)));
}

std::uint64_t queue_extract_selection(OperationQueue& queue, TaskService& tasks, LocalPath archive, LocalPath destination,
                                      std::vector<ExtractItem> items) {
    std::string label = extract_label_of(destination);
    std::vector<std::string> keys = disks_of(archive, destination);
    return enqueue_operation(queue, OperationKind::Extract, std::move(label), std::move(keys), std::nullopt,
                             launch_extract_selection(tasks, std::move(archive), std::move(destination), std::move(items)));
}

std::uint64_t queue_extract_here(OperationQueue& queue, TaskService& tasks, LocalPath archive) {
    // The folder is made by the job (a free name then); the label names the one it first tries.
    const std::string_view stem = file_stem(path_file_name(archive.str()));
    // The archive must stay unmoved until the final statement, since the stem, the folder, the
    // label and the keys are taken from it.
    const std::optional<LocalPath> folder = archive.parent();
    // With the stem "photos" in /data this gives /data/photos; with an empty stem, /data/archive.
    // An archive path without a parent stands in for the folder itself, so the label and the keys
    // still have a path to work from.
    const LocalPath first = folder ? folder->join(stem.empty() ? std::string_view("archive") : stem) : archive;
    std::string label = extract_label_of(first);
    std::vector<std::string> keys = disks_of(archive, first);
    return enqueue_operation(queue, OperationKind::Extract, std::move(label), std::move(keys), std::nullopt,
                             launch_extract_here(tasks, std::move(archive)));
}

std::uint64_t queue_compress_zip(OperationQueue& queue, TaskService& tasks, std::vector<LocalPath> sources, LocalPath destination) {
    std::vector<PathString> paths;
    // Sources and destination go into one list, so a single volume_keys call covers them. Ten
    // sources on one disk and a destination on another end up as two keys after the dedup.
    for (const LocalPath& source : sources) paths.push_back(source.str());
    paths.push_back(destination.str());
    std::vector<std::string> keys = volume_keys(paths);
    sort_dedup_paths(keys);
    std::string label = fill(tr(archive_texts::compress_label), {utf8_lossy(destination.str())});
    return enqueue_operation(queue, OperationKind::Compress, std::move(label), std::move(keys), std::nullopt,
                             launch_create_zip(tasks, std::move(sources), std::move(destination)));
}

}  // namespace quennel
