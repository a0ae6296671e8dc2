#include "ops/archive_operations.h"

#include <utility>

#include "archive/archive_texts.h"
#include "core/text.h"
#include "fs/archive_transfer_jobs.h"
#include "fs/zip_creation.h"
#include "ops/launch_operation.h"

namespace quennel {

namespace {

Launcher launch_extraction(TaskService& tasks, ExtractJob job) {
    return launch_operation(
        tasks, [] { return tr(archive_texts::extraction_running); }, std::move(job),
        [](ExtractJob job, TaskContext& task) { extraction_worker(std::move(job), task); });
}

}  // namespace

Launcher launch_extract_selection(TaskService& tasks, LocalPath archive, LocalPath destination, std::vector<ExtractItem> items) {
    return launch_extraction(tasks, ExtractJob{{}, {}, std::move(archive), std::move(destination), std::move(items), false});
}

Launcher launch_extract_archive(TaskService& tasks, LocalPath archive, LocalPath destination) {
    return launch_extraction(tasks, ExtractJob{{}, {}, std::move(archive), std::move(destination), {}, true});
}

Launcher launch_extract_here(TaskService& tasks, LocalPath archive) {
    LocalPath destination = archive;
    return launch_extraction(tasks, ExtractJob{{}, {}, std::move(archive), std::move(destination), {}, true, true});
}

Launcher launch_create_zip(TaskService& tasks, std::vector<LocalPath> sources, LocalPath destination) {
    return launch_operation(
        tasks, [] { return tr(archive_texts::compression_running); }, ZipJob{{}, std::move(sources), std::move(destination)},
        [](ZipJob job, TaskContext& task) { zip_creation_worker(std::move(job), task); });
}

}  // namespace quennel
