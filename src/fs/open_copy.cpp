/*
 * Fetches one file into a private folder as a transfer with a single planned item. The worker
 * checks the name, gets the folder, sends the copy's path, connects and hands its channels to
 * run_transfer, which sends the events from then on.
 */
#include "fs/open_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/path_text.h"
#include "fs/local_file_system.h"
#include "fs/transfer_engine.h"
#include "platform/folders.h"
#include "quennelops/conflict_question.h"
#include "remote/connect_remote.h"

namespace quennel {

using quennelops::OpEvent;

Result<LocalPath> open_copies_folder() {
    Result<PathString> temp = private_temp_dir();
    if (!temp) return make_error(temp.error());
    std::optional<LocalPath> folder = LocalPath::from_text(join_path(*temp, "quennel_open"));
    if (!folder) return make_error(os_error_text(EINVAL));
    // A folder left by an earlier call gives EEXIST and passes here; what stands under the name is
    // settled by the checks below.
    if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) return make_error(os_error_text(errno));
    struct stat st {};
    if (::lstat(folder->c_str(), &st) != 0) return make_error(os_error_text(errno));
    // lstat does not follow a link, so a link to a folder fails S_ISDIR, and a folder of another
    // user fails the owner test.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return make_error(os_error_text(ENOTDIR));
    return std::move(*folder);
}

void open_copy_worker(OpenCopyJob job, const TaskContext& task) {
    const auto failed = [&job](std::string text) {
        job.events.send(OpEvent::Error{PathString(), std::move(text)});
        job.events.send(OpEvent::Finished{0, 1});
    };
    if (!quennelops::is_plain_name(job.name)) return failed(os_error_text(EINVAL));
    Result<LocalPath> folder = open_copies_folder();
    if (!folder) return failed(folder.error());
    LocalPath copy = folder->join(job.name);
    job.copy.send(copy);
    // A cancel ends the connecting too, whatever the server does.
    const std::optional<ReachedFileSystem> reached = reach_for_operation(job.maker, job.services, job.events, PathString(), task);
    if (!reached) return;
    if (!job.size) {
        // A failed stat is no error here: the size stays empty, the item gets 0 and Totals counts
        // 0 bytes, but copy_blocks still reads to the end.
        if (Result<ItemInfo> info = reached->file_system->stat(job.source)) job.size = info->size;
    }
    PlannedItem item{job.source, LocationPath(std::move(copy))};
    item.size = job.size.value_or(0);
    // The run holds a bare pointer into `reached`, which therefore has to live until run_transfer
    // returns.
    run_transfer(TransferJob{.events = std::move(job.events),
                             .answers = std::move(job.answers),
                             .source = reached->file_system.get(),
                             .destination = &local_file_system(),
                             .sources = {},
                             .destination_folder = LocationPath(*folder),
                             .plan = TransferPlan{{std::move(item)}, {}},
                             // The copy of an earlier opening of that name is replaced, once this one is whole.
                             .replace_existing = true},
                 task);
}

}  // namespace quennel
