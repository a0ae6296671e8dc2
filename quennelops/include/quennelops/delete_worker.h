// The worker of a deletion of local paths: each path goes to the Recycle Bin, or is removed for
// good when the deletion is permanent. When the Recycle Bin refuses a path the worker asks the queue
// what to do and waits for a RecycleChoice. At the end (and also when canceled) it reports where the
// recycled paths now lie, so that the deletion can be undone.
#pragma once

#include <vector>

#include "core/channel.h"
#include "platform/local_files.h"
#include "quennelops/op_messages.h"
#include "quennelops/recycle_bin.h"

namespace quennelops {

struct DeleteJob {
    quennel::Sender<OpEvent> events;
    quennel::Receiver<OpCommand> commands;
    std::vector<quennel::LocalPath> paths;  // in the order given
    bool permanent = false;         // never through the Recycle Bin
    const RecycleBinCalls* bin = nullptr;  // none: the system's Recycle Bin
};

// The thread body. Sends Totals{paths, 0}; per path Progress, Error, RecycleFailed (then waits for
// the answer) or nothing (skipped); then Recycled{items} when something was recycled and the Recycle
// Bin could be listed; last Finished{done, errors}, or Canceled (preceded by the Recycled of the
// paths recycled before the cancel).
void delete_worker(DeleteJob job);

}  // namespace quennelops
