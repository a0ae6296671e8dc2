/*
 * Plans the ZIP's contents with the transfer engine's walk, turns the plan into entries and hands
 * them, with the walk's problems, to the ZIP writer. The entries keep the order of the plan, so a
 * folder comes before its contents.
 */
#include "fs/zip_creation.h"

#include "archive/zip_writer.h"
#include "core/path_text.h"
#include "fs/local_file_system.h"
#include "fs/transfer_engine.h"

namespace quennel {

// The ZIP's entries from the walk: each target's path inside the archive is the entry's name.
void zip_creation_worker(ZipJob job, const TaskContext& task) {
    std::vector<TransferSource> chosen;
    for (const LocalPath& source : job.sources) {
        const std::string_view name = path_file_name(source.str());
        // A source with no usable last component gets no entry, and no problem is reported for it.
        if (name.empty() || name == "." || name == "..") continue;
        chosen.push_back({source, std::string(name)});
    }
    const TransferPlan plan = plan_transfer(local_file_system(), chosen, LocationPath(ArchivePath()), true, task);
    std::vector<ZipItem> items;
    items.reserve(plan.items.size());
    for (const PlannedItem& item : plan.items) {
        const LocalPath* source = local_path_of(item.source);
        const ArchivePath* inside = archive_path_of(item.target);
        // A trailing slash marks a folder in a ZIP: "docs" goes in as "docs/".
        if (source && inside) items.push_back({inside->str() + (item.is_dir ? "/" : ""), *source, item.is_dir});
    }
    std::vector<ZipProblem> problems;
    for (const PlannedProblem& problem : plan.problems) problems.push_back({problem.path, problem.message});
    write_zip(job.events, task.control(), items, problems, job.destination);
}

}  // namespace quennel
