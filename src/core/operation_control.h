// What stops, pauses and measures one piece of background work: a cancel (a stop source, whose
// token a blocked call watches through std::stop_callback to be woken, a connection closed, a child
// killed), a pause gate that the work's control points wait at, and the counters of bytes moved.
// Every task of the task service carries one (TaskContext::control); the operations queue holds an
// operation's from its start (quennelops::OperationHandle) and calls it directly.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <tuple>
#include <utility>

namespace quennel {

// Set once the work is canceled; a blocked body registers a std::stop_callback on it to wake up.
using CancelToken = std::stop_token;

// The token of a caller that nothing cancels, written out where one truly has none.
inline const CancelToken no_cancel{};

class OperationControl {
public:
    OperationControl() = default;
    OperationControl(const OperationControl&) = delete;
    OperationControl& operator=(const OperationControl&) = delete;

    CancelToken token() const { return stop_.get_token(); }
    bool canceled() const { return stop_.stop_requested(); }
    // From any thread; the token's callbacks run on the calling one. Wakes a paused control point.
    void cancel();

    void pause();
    void resume();
    bool paused() const;

    // A control point: true when the work must stop. While paused it blocks until resume() or
    // cancel(); `before_pause` runs once before it blocks (the work settles what it holds).
    bool stop_here(const std::function<void()>& before_pause = {});

    // Waits up to `timeout` for a cancel; true when canceled (a bounded sleep that a cancel ends).
    bool wait_for_cancel(std::chrono::milliseconds timeout);

private:
    std::stop_source stop_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
};

// While it lives, a cancel of the token interrupts each of `targets` (their `interrupt()`: a file
// system or a connection whose call under way, waiting on a stalled server, then fails at once). A
// token already canceled interrupts them in the constructor.
template <class... Targets>
class InterruptOnCancel {
public:
    InterruptOnCancel(const CancelToken& token, Targets&... targets) : callback_(token, Interrupt{{&targets...}}) {}
    InterruptOnCancel(const InterruptOnCancel&) = delete;
    InterruptOnCancel& operator=(const InterruptOnCancel&) = delete;

private:
    struct Interrupt {
        std::tuple<Targets*...> targets;
        void operator()() const {
            std::apply([](Targets*... each) { (each->interrupt(), ...); }, targets);
        }
    };
    std::stop_callback<Interrupt> callback_;
};

// Bytes moved so far of one piece of work (a file): the work adds, a ticker reads from another
// thread.
class ProgressCounter {
public:
    ProgressCounter() = default;
    ProgressCounter(const ProgressCounter&) = delete;
    ProgressCounter& operator=(const ProgressCounter&) = delete;

    void add(std::uint64_t bytes) { value_.fetch_add(bytes, std::memory_order_relaxed); }
    std::uint64_t value() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> value_{0};
};

// How a transfer under a control ended.
enum class TransferOutcome : std::uint8_t { Completed, Canceled, Failed };

struct TransferResult {
    TransferOutcome outcome = TransferOutcome::Completed;
    std::string error;  // with Failed

    static TransferResult completed() { return {}; }
    static TransferResult canceled() { return {TransferOutcome::Canceled, {}}; }
    static TransferResult failed(std::string error) { return {TransferOutcome::Failed, std::move(error)}; }
    bool operator==(const TransferResult&) const = default;
};

}  // namespace quennel
