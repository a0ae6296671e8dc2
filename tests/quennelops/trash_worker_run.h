// Runs the delete or restore worker on a thread of the test and records its events as text lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "quennelops/deletion.h"

namespace quennelops::test {

// Answers an event on the worker's answers channel, or cancels, pauses or resumes the worker's
// control as the queue does, before the next event is read; resetting the sender closes the channel.
using Answer = std::function<void(const OpEvent&, quennel::Sender<OpAnswer>&, quennel::OperationControl&)>;
// What the queue does to the control before the worker starts.
using BeforeStart = std::function<void(quennel::OperationControl&)>;

struct WorkerEvents {
    // "Totals 2 0", "Progress <path> 1/2", "Error <path>: <message>", "RecycleFailed <path>",
    // "Recycled <count>", "Finished 2 0", "Canceled"; paths below `root` are shown relative to it.
    std::vector<std::string> lines;
    std::vector<RecycledItem> recycled;  // of the last Recycled event
    std::vector<std::string> failures;   // the texts of RecycleFailed and Error events
};

WorkerEvents run_delete(const std::string& root, std::vector<PathString> paths, bool permanent, const Answer& answer = {},
                        const RecycleBinCalls* bin = nullptr, const BeforeStart& before = {});
WorkerEvents run_restore(const std::string& root, std::vector<RecycledItem> items, const Answer& answer = {}, const BeforeStart& before = {});

}  // namespace quennelops::test
