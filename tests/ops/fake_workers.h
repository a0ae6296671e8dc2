// Launchers whose "worker" is the test itself: it keeps the worker's channel ends to send events
// and read answers, and the control the queue cancels, pauses and resumes.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ops/operation_queue.h"

namespace quennel::test {

struct FakeWorker {
    Sender<OpEvent> events;
    Receiver<OpAnswer> answers;
    std::shared_ptr<OperationControl> control;
};

struct FakeWorkers {
    std::map<std::string, FakeWorker> started;

    Launcher launcher(const std::string& name) {
        return Launcher([this, name] {
            auto events = make_channel<OpEvent>();
            auto answers = make_channel<OpAnswer>();
            auto control = std::make_shared<OperationControl>();
            started[name] = FakeWorker{std::move(events.sender), std::move(answers.receiver), control};
            return OperationHandle{std::move(events.receiver), std::move(answers.sender), name + " running", control};
        });
    }
    bool has(const std::string& name) const { return started.count(name) > 0; }
};

}  // namespace quennel::test
