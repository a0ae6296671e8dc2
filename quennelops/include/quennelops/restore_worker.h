// The worker that undoes a deletion to the Recycle Bin: it puts each recycled item back where it
// was deleted from, never over an existing item.
#pragma once

#include <vector>

#include "core/channel.h"
#include "quennelops/op_messages.h"

namespace quennelops {

struct RestoreJob {
    quennel::Sender<OpEvent> events;
    quennel::Receiver<OpCommand> commands;
    std::vector<RecycledItem> items;  // in journal order
};

// The thread body. Sends Totals{items, 0}; per item Progress{deleted path} or Error{deleted path,
// text}; last Finished{done, errors}, or Canceled.
void restore_worker(RestoreJob job);

}  // namespace quennelops
