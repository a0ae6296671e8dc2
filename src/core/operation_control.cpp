/*
 * Resume and cancel wake the waiters on one condition variable, and each wait rechecks its own
 * predicate, so a resume() does not end wait_for_cancel().
 */
#include "core/operation_control.h"

namespace quennel {

void OperationControl::cancel() {
    // Requested before the lock is taken: the token's callbacks run inside this call and may use
    // this object without a deadlock.
    stop_.request_stop();
    // Under the lock, so that a control point between its check and its wait sees the change.
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

void OperationControl::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void OperationControl::resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    changed_.notify_all();
}

bool OperationControl::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

bool OperationControl::stop_here(const std::function<void()>& before_pause) {
    if (canceled()) return true;
    std::unique_lock lock(mutex_);
    if (!paused_) return false;
    if (before_pause) {
        // Unlocked, so that `before_pause` may call this object; a resume() made meanwhile is seen
        // by the wait's predicate.
        lock.unlock();
        before_pause();
        lock.lock();
    }
    changed_.wait(lock, [&] { return !paused_ || canceled(); });
    return canceled();
}

bool OperationControl::wait_for_cancel(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return canceled(); });
}

}  // namespace quennel
