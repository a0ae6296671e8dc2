// What a worker thread sends to its owner: values over one-way channels, and requests to draw a
// frame.
//
// Index of this file:
// [SECTION] Channels
// [SECTION] Repaint requests
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Channels
//-----------------------------------------------------------------------------

// One-way channels between a worker thread and its owner. Dropping every Sender closes the channel
// for the Receiver (after it has taken what is queued); dropping the Receiver makes sends fail.

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // False when the receiving end is gone (the value is dropped) or the sender is empty.
    bool send(T value) const {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
        }
        state_->changed.notify_one();
        return true;
    }

    // Sends every value, in order, under one lock (a worker's many small results); false, nothing
    // sent, when the receiving end is gone.
    bool send_all(std::vector<T>&& values) const {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            for (T& value : values) state_->queue.push_back(std::move(value));
        }
        values.clear();
        state_->changed.notify_one();
        return true;
    }

    bool receiver_alive() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

    explicit operator bool() const { return static_cast<bool>(state_); }

    void reset() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_->changed.notify_all();
        state_.reset();
    }

private:
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { reset(); }

    // A waiting value, without blocking.
    std::optional<T> try_recv() {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        return pop_locked();
    }

    // Every waiting value, in order, without blocking, under one lock.
    std::deque<T> take_all() {
        std::deque<T> taken;
        if (!state_) return taken;
        std::lock_guard lock(state_->mutex);
        taken.swap(state_->queue);
        return taken;
    }

    // Blocks until a value arrives; none once every sender is gone and the queue is empty.
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked();
    }

    // Blocks until a value arrives or `stop` is requested; none then, or once every sender is gone
    // and the queue is empty.
    std::optional<T> recv(const std::stop_token& stop) {
        if (!state_) return std::nullopt;
        const auto wake = [state = state_.get()] {
            std::lock_guard lock(state->mutex);
            state->changed.notify_all();
        };
        const std::stop_callback<decltype(wake)> woken(stop, wake);
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0 || stop.stop_requested(); });
        if (stop.stop_requested()) return std::nullopt;
        return pop_locked();
    }

    template <class Rep, class Period>
    std::optional<T> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked();
    }

    // True once every sender is gone and nothing is left to take.
    bool disconnected() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0 && state_->queue.empty();
    }

    explicit operator bool() const { return static_cast<bool>(state_); }

    void reset() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            state_->queue.clear();
        }
        state_.reset();
    }

private:
    std::optional<T> pop_locked() {
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        return value;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
struct Channel {
    Sender<T> sender;
    Receiver<T> receiver;
};

// An unbounded channel.
template <class T>
Channel<T> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return Channel<T>{Sender<T>(state), Receiver<T>(state)};
}

//-----------------------------------------------------------------------------
// [SECTION] Repaint requests
//-----------------------------------------------------------------------------

// A request to draw a frame after a delay, callable from any thread (watcher and worker threads
// use it). The window shell supplies the function; an empty handle asks for nothing.
class RepaintHandle {
public:
    using Request = std::function<void(std::chrono::milliseconds)>;

    RepaintHandle() = default;
    explicit RepaintHandle(Request request) : request_(std::move(request)) {}

    void after(std::chrono::milliseconds delay) const {
        if (request_) request_(delay);
    }
    void now() const { after(std::chrono::milliseconds(0)); }

private:
    Request request_;
};

}  // namespace quennel
