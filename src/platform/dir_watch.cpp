/*
 * Turns inotify records into WatchEvents on a reading task, using two maps that link folder paths
 * and watch descriptors. Callers change the maps through watch() and unwatch() while the task
 * looks descriptors up in them, under one mutex. The task sleeps in poll on the inotify descriptor
 * and on an eventfd that wakes it for a stop or for injected records. Events are built under the
 * mutex and handed to the handler after it is let go. The destructor waits for the task to end, so
 * it must not run inside the handler: it would wait for itself.
 */
#include "platform/dir_watch.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stop_token>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "core/path_text.h"
#include "platform/local_files.h"
#include "platform/platform_texts.h"

namespace quennel {

namespace {

// IN_ONLYDIR makes the system refuse a path that is not a folder; IN_EXCL_UNLINK stops events for
// entries already unlinked but still held open.
constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// The first match wins, and bits not tested, such as IN_ISDIR, are ignored. A rename within one
// folder gives two records: Remove for the old name, then Create for the new one.
WatchEventKind kind_of_mask(std::uint32_t mask) {
    if (mask & (IN_CREATE | IN_MOVED_TO)) return WatchEventKind::Create;
    if (mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF)) return WatchEventKind::Remove;
    if (mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF)) return WatchEventKind::Modify;
    if (mask & (IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE)) return WatchEventKind::Access;
    return WatchEventKind::Other;
}

}  // namespace

bool WatchFailure::limit_reached() const { return os_error == ENOSPC; }

// Shared by the watcher and the reading task's body, so it lives until both have let it go.
struct InotifyWatcher::State {
    UniqueFd inotify_fd;
    UniqueFd wake_fd;
    WatchEventHandler handler;

    std::mutex mutex;  // guards everything below
    std::condition_variable ended_changed;
    bool ended = false;                                  // the reading task has returned
    std::map<int, std::vector<PathString>> paths_of_wd;  // several paths may name one folder
    std::map<PathString, int> wd_of_path;
    std::vector<PathString> lost;
    std::deque<std::string> injected;
    bool stopping = false;

    // The eventfd adds up its writes, so several wakes may reach the task as one; that is why the
    // task takes the whole queue of injected records at a time.
    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd.get(), &one, sizeof one);
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake();
    }

    // The reading task's body: runs until stopped, by the watcher's end or the task's cancel.
    void read_events(const CancelToken& cancel) {
        {
            // The callback must be gone before the mutex is taken below: its destructor waits for
            // a running stop(), which needs that mutex. A cancel made earlier runs stop() right
            // here, and run() then returns at its first wake.
            std::stop_callback on_cancel(cancel, [this] { stop(); });
            run();
        }
        std::lock_guard lock(mutex);
        ended = true;
        ended_changed.notify_all();
    }

    // The system ended the watch: forget it, remember its folders as lost.
    void forget_wd_locked(int wd) {
        // The caller holds the mutex. Iterators to the entry are invalid afterwards.
        auto it = paths_of_wd.find(wd);
        if (it == paths_of_wd.end()) return;
        for (const PathString& p : it->second) {
            wd_of_path.erase(p);
            lost.push_back(p);
        }
        paths_of_wd.erase(it);
    }

    // Turns a buffer of records into events, in order; consecutive records of one kind make one event.
    void handle_records(const char* data, std::size_t size) {
        std::vector<WatchEvent> events;
        {
            std::lock_guard lock(mutex);
            auto add = [&](WatchEventKind kind, PathString path) {
                // Create a, Create b, Remove a gives two events: Create with a and b, then Remove
                // with a.
                if (events.empty() || events.back().kind != kind) events.push_back(WatchEvent{kind, {}});
                events.back().paths.push_back(std::move(path));
            };
            std::size_t pos = 0;
            while (pos + sizeof(struct inotify_event) <= size) {
                struct inotify_event ev;
                // Copied out because a record in a plain char buffer need not be aligned for the
                // struct.
                std::memcpy(&ev, data + pos, sizeof ev);
                const std::size_t record = sizeof(struct inotify_event) + ev.len;
                if (pos + record > size) break;
                const char* name_start = data + pos + sizeof(struct inotify_event);
                // The kernel pads names with NULs and `len` counts the padding, so the name ends
                // at the first NUL.
                const std::string_view name(name_start, ev.len == 0 ? 0 : ::strnlen(name_start, ev.len));
                pos += record;
                // Tested before the lookup: an overflow record carries descriptor -1, which no
                // folder has, and would be dropped there.
                if (ev.mask & IN_Q_OVERFLOW) {
                    // Events were lost: every watched folder must be listed again.
                    WatchEvent rescan{WatchEventKind::Other, {}};
                    for (const auto& [path, wd] : wd_of_path) rescan.paths.push_back(path);
                    events.push_back(std::move(rescan));
                    continue;
                }
                auto it = paths_of_wd.find(ev.wd);
                // Records still queued for a watch removed meanwhile end here.
                if (it == paths_of_wd.end()) continue;
                if (ev.mask & IN_IGNORED) {
                    forget_wd_locked(ev.wd);
                    continue;
                }
                const WatchEventKind kind = kind_of_mask(ev.mask);
                for (const PathString& folder : it->second) {
                    add(kind, name.empty() ? folder : join_path(folder, name));
                }
                if (ev.mask & IN_MOVE_SELF) {
                    // The watch follows the moved folder, whose old path no longer names it.
                    ::inotify_rm_watch(inotify_fd.get(), ev.wd);
                    // Done after the loop over the paths, since it erases the entry `it` points
                    // to. The IN_IGNORED caused by the removal then finds no folder.
                    forget_wd_locked(ev.wd);
                }
            }
        }
        // Without the mutex, so the handler may call watch(), unwatch() or take_lost_watches(). A
        // moved folder is already among the lost ones when its event arrives.
        for (const WatchEvent& e : events) {
            if (!e.paths.empty()) handler(Result<WatchEvent>(e));
        }
    }

    void run() {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            struct pollfd fds[2] = {{inotify_fd.get(), POLLIN, 0}, {wake_fd.get(), POLLIN, 0}};
            const int r = ::poll(fds, 2, -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                handler(Result<WatchEvent>(make_error(os_error_text(errno))));
                return;
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                // The counter is cleared before the queue is taken. The other way round, records
                // injected in between would have their wake erased and would lie there until the
                // next one.
                [[maybe_unused]] const ssize_t n = ::read(wake_fd.get(), &count, sizeof count);
                std::deque<std::string> batch;
                {
                    std::lock_guard lock(mutex);
                    if (stopping) return;
                    batch.swap(injected);
                }
                for (const std::string& records : batch) handle_records(records.data(), records.size());
            }
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(inotify_fd.get(), buffer.data(), buffer.size());
                if (n < 0) {
                    if (errno == EINTR || errno == EAGAIN) continue;
                    handler(Result<WatchEvent>(make_error(os_error_text(errno))));
                    continue;
                }
                handle_records(buffer.data(), static_cast<std::size_t>(n));
            }
        }
    }
};

Result<std::unique_ptr<InotifyWatcher>> InotifyWatcher::create(TaskService& tasks, WatchEventHandler handler) {
    auto state = std::make_shared<State>();
    state->handler = std::move(handler);
    state->inotify_fd.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!state->inotify_fd.valid()) return make_error(os_error_text(errno));
    state->wake_fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state->wake_fd.valid()) return make_error(os_error_text(errno));
    // An ungrouped task starts at once: its failure, if any, is known when start returns.
    auto failure = std::make_shared<std::optional<Error>>();
    TaskStart reader;
    reader.name = "folder watcher";
    reader.body = [state](TaskContext& task) { state->read_events(task.cancel_token()); };
    reader.not_started = [failure](const Error& error) { *failure = error; };
    if (tasks.start(std::move(reader)) == 0) return make_error(platform_texts::program_closing.str());
    if (*failure) return std::move(**failure);
    return std::unique_ptr<InotifyWatcher>(new InotifyWatcher(std::move(state)));
}

InotifyWatcher::InotifyWatcher(std::shared_ptr<State> state) : state_(std::move(state)) {}

InotifyWatcher::~InotifyWatcher() {
    state_->stop();
    std::unique_lock lock(state_->mutex);
    state_->ended_changed.wait(lock, [&] { return state_->ended; });  // no event is handled after this
}

std::optional<WatchFailure> InotifyWatcher::watch(const LocalPath& folder) {
    std::lock_guard lock(state_->mutex);
    if (state_->wd_of_path.count(folder.str()) != 0) return std::nullopt;
    // The mutex is held from here until the maps are filled; otherwise the reading task could meet
    // the first records of the new watch, find no folder and drop them.
    const int wd = ::inotify_add_watch(state_->inotify_fd.get(), folder.c_str(), watch_mask);
    if (wd < 0) {
        const int err = errno;
        return WatchFailure{err, os_error_text(err)};
    }
    // The system gives one descriptor per folder, not per path: /a and a link /b to it share one,
    // and a change of x is then reported as /a/x and /b/x.
    auto& paths = state_->paths_of_wd[wd];
    paths.push_back(folder.str());
    state_->wd_of_path[folder.str()] = wd;
    return std::nullopt;
}

void InotifyWatcher::unwatch(const LocalPath& folder) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->wd_of_path.find(folder.str());
    if (it == state_->wd_of_path.end()) return;
    const int wd = it->second;
    state_->wd_of_path.erase(it);
    auto& paths = state_->paths_of_wd[wd];
    std::erase(paths, folder.str());
    // The system's watch stays as long as another path still uses the descriptor.
    if (paths.empty()) {
        state_->paths_of_wd.erase(wd);
        ::inotify_rm_watch(state_->inotify_fd.get(), wd);  // its IN_IGNORED finds no folder left
    }
}

std::vector<PathString> InotifyWatcher::take_lost_watches() {
    std::lock_guard lock(state_->mutex);
    std::vector<PathString> out;
    out.swap(state_->lost);
    return out;
}

void InotifyWatcher::inject_raw_events(std::string records) {
    {
        std::lock_guard lock(state_->mutex);
        state_->injected.push_back(std::move(records));
    }
    state_->wake();
}

std::string make_inotify_record(int wd, std::uint32_t mask, std::string_view name) {
    struct inotify_event ev {};
    ev.wd = wd;
    ev.mask = mask;
    // Rounds the name and its NUL up to a multiple of 16: 3 characters give 16 bytes, 16
    // characters give 32.
    const std::size_t padded = name.empty() ? 0 : (name.size() + 1 + 15) / 16 * 16;
    ev.len = static_cast<std::uint32_t>(padded);
    std::string out(sizeof ev + padded, '\0');
    std::memcpy(out.data(), &ev, sizeof ev);
    std::memcpy(out.data() + sizeof ev, name.data(), name.size());
    return out;
}

}  // namespace quennel
