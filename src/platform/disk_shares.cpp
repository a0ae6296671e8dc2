#include "platform/disk_shares.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

namespace quennel {

namespace {

struct SharesState {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> ended;
    std::vector<bool> ran;
    std::atomic<bool> left{false};
};

// How long shutdown waits for a share still at work: it holds shared state only.
constexpr std::chrono::milliseconds share_shutdown_wait{100};

}  // namespace

std::vector<std::size_t> run_disk_shares(const TaskContext& context, std::vector<DiskShare> shares, std::chrono::milliseconds time_limit) {
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    auto state = std::make_shared<SharesState>();
    state->ended.assign(shares.size(), false);
    state->ran.assign(shares.size(), false);
    for (std::size_t i = 0; i < shares.size(); ++i) {
        TaskStart start;
        start.name = "disk share " + shares[i].mount_point;
        start.body = [state, i, work = std::move(shares[i].work)](TaskContext&) {
            work(state->left);
            const std::lock_guard lock(state->mutex);
            state->ended[i] = true;
            state->ran[i] = true;
            state->changed.notify_all();
        };
        start.not_started = [state, i](const Error&) {
            const std::lock_guard lock(state->mutex);
            state->ended[i] = true;
            state->changed.notify_all();
        };
        start.shutdown_wait = share_shutdown_wait;
        context.start_beside(std::move(start));
    }
    std::vector<std::size_t> not_answering;
    {
        // Registered before the lock is taken, and gone after it is let go: the callback takes it.
        const std::stop_callback wake(context.cancel_token(), [&state] {
            const std::lock_guard inner(state->mutex);
            state->changed.notify_all();
        });
        std::unique_lock lock(state->mutex);
        state->changed.wait_until(lock, deadline, [&] {
            if (context.canceled()) return true;
            for (const bool ended : state->ended) {
                if (!ended) return false;
            }
            return true;
        });
        // What had ended when the wait did: a share ending later may have stopped half way.
        state->left.store(true);
        for (std::size_t i = 0; i < shares.size(); ++i) {
            if (!state->ran[i]) not_answering.push_back(i);
        }
    }
    return not_answering;
}

}  // namespace quennel
