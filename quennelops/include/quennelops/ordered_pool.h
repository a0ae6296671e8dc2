// Tasks run on a few helper threads of the task service while the caller goes on; their results are
// taken in the order the tasks were given. Without any helper thread the caller runs each task as
// it is given.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/task_service.h"

namespace quennelops {

template <class T>
class OrderedPool {
public:
    // Up to `helpers` helper threads of the task, started as tasks come (fewer when the system gives
    // fewer). `discard` is given every result that is left untaken when the pool ends (tasks not
    // started by then are dropped).
    OrderedPool(const quennel::TaskContext& task, std::size_t helpers, std::function<void(T&)> discard = {})
        : helpers_(helpers == 0 ? 1 : helpers), discard_(std::move(discard)), team_(task) {}

    ~OrderedPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        team_.join();
        if (!discard_) return;
        for (const auto& job : jobs_) {
            if (job->result) discard_(*job->result);
        }
    }

    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // `place` names what the task works in (a folder): a helper takes the oldest task whose place no
    // other helper is working in, the oldest of all when there is none (0 is no place).
    void submit(std::function<T()> task, std::size_t place = 0) {
        if (team_.size() < helpers_ && !team_.start([this] { help(); })) helpers_ = team_.size();
        auto job = std::make_unique<Job>();
        job->task = std::move(task);
        job->place = place;
        if (helpers_ == 0) {
            job->result = job->task();
            job->started = true;
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            return;
        }
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            ++unstarted_;
        }
        work_.notify_one();
    }

    // The tasks given and not yet taken.
    std::size_t size() const { return jobs_.size(); }

    // Forgets the tasks that no helper has started yet; the others stay to be taken.
    void drop_unstarted() {
        std::lock_guard lock(mutex_);
        std::erase_if(jobs_, [](const std::unique_ptr<Job>& job) { return !job->started; });
        unstarted_ = 0;
    }

    // Whether the result of the oldest task not taken is done, waiting up to `wait` for it. Only when
    // size() > 0.
    template <class Rep, class Period>
    bool front_ready(std::chrono::duration<Rep, Period> wait) {
        std::unique_lock lock(mutex_);
        const auto done = [this] { return jobs_.front()->result.has_value(); };
        // A wait of zero only looks: a timed wait already over may still sleep for the timer's slack.
        if (wait <= std::chrono::duration<Rep, Period>::zero()) return done();
        return finished_.wait_for(lock, wait, done);
    }

    // The result of the oldest task not taken, once it is done. Only when size() > 0.
    T take() {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return jobs_.front()->result.has_value(); });
        T result = std::move(*jobs_.front()->result);
        jobs_.pop_front();
        return result;
    }

private:
    struct Job {
        std::function<T()> task;
        std::size_t place = 0;
        bool started = false;
        std::optional<T> result;
    };

    // The oldest task not started whose place is free, else the oldest not started. Under the lock,
    // with unstarted_ > 0.
    Job& next_job() {
        Job* oldest = nullptr;
        for (const std::unique_ptr<Job>& job : jobs_) {
            if (job->started) continue;
            if (oldest == nullptr) oldest = job.get();
            if (job->place == 0 || std::find(busy_places_.begin(), busy_places_.end(), job->place) == busy_places_.end()) return *job;
        }
        return *oldest;
    }

    void help() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return stopping_ || unstarted_ > 0; });
            if (stopping_) return;
            Job& job = next_job();
            job.started = true;
            --unstarted_;
            busy_places_.push_back(job.place);
            lock.unlock();
            T result = job.task();
            lock.lock();
            busy_places_.erase(std::find(busy_places_.begin(), busy_places_.end(), job.place));
            job.result = std::move(result);
            finished_.notify_one();
        }
    }

    std::size_t helpers_;
    std::function<void(T&)> discard_;
    quennel::HelperTeam team_;  // joined first thing in the destructor
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable finished_;
    std::deque<std::unique_ptr<Job>> jobs_;  // in the order given
    std::size_t unstarted_ = 0;              // of jobs_, those no helper has taken
    std::vector<std::size_t> busy_places_;   // of the tasks being run
    bool stopping_ = false;
};

}  // namespace quennelops
