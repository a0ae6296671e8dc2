#include "fs/zip_creation.h"

#include "archive/archive_texts.h"
#include "archive/zip_writer.h"
#include "core/path_text.h"
#include "fs/local_file_system.h"
#include "fs/transfer_engine.h"
#include "quennelops/operation_task.h"

namespace quennel {

using quennelops::OpEvent;

namespace {

struct ZipJob {
    Sender<OpEvent> events;
    std::vector<LocalPath> sources;
    LocalPath destination;
};

// The ZIP's entries from the walk: each target's path inside the archive is the entry's name.
void create_zip(ZipJob& job, const TaskContext& task) {
    std::vector<TransferSource> chosen;
    for (const LocalPath& source : job.sources) {
        const std::string_view name = path_file_name(source.str());
        if (name.empty() || name == "." || name == "..") continue;
        chosen.push_back({source, std::string(name)});
    }
    const TransferPlan plan = plan_transfer(local_file_system(), chosen, LocationPath(ArchivePath()), true, task);
    std::vector<ZipItem> items;
    items.reserve(plan.items.size());
    for (const PlannedItem& item : plan.items) {
        const LocalPath* source = local_path_of(item.source);
        const ArchivePath* inside = archive_path_of(item.target);
        if (source && inside) items.push_back({inside->str() + (item.is_dir ? "/" : ""), *source, item.is_dir});
    }
    std::vector<ZipProblem> problems;
    for (const PlannedProblem& problem : plan.problems) problems.push_back({problem.path, problem.message});
    write_zip(job.events, task.control(), items, problems, job.destination);
}

}  // namespace

quennelops::OperationHandle spawn_create_zip(TaskService& tasks, std::vector<LocalPath> sources, LocalPath destination) {
    auto events = make_channel<OpEvent>();
    ZipJob job{std::move(events.sender), std::move(sources), std::move(destination)};
    std::shared_ptr<OperationControl> control =
        quennelops::start_operation_task(tasks, "zip creation", std::move(job), [](ZipJob job, TaskContext& task) { create_zip(job, task); });
    // It asks nothing: no answer channel.
    return quennelops::OperationHandle{std::move(events.receiver), {}, std::string(tr(archive_texts::compression_running)), std::move(control)};
}

}  // namespace quennel
