// Watching local folders for changes of their direct entries, with inotify on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/task_service.h"
#include "platform/local_files.h"

namespace quennel {

enum class WatchEventKind : std::uint8_t { Any, Access, Create, Modify, Remove, Other };

// One change: its kind and the affected paths (the watched folder's path as given to watch(),
// joined with the entry's name; the folder itself for changes of the folder). A lost event queue
// is reported as kind Other with every watched folder, which must then be listed again.
struct WatchEvent {
    WatchEventKind kind = WatchEventKind::Any;
    std::vector<PathString> paths;
};

// Called on the watcher's thread, with an event or an error.
using WatchEventHandler = std::function<void(const Result<WatchEvent>&)>;

struct WatchFailure {
    int os_error = 0;
    std::string message;
    // The system's limit of watches is reached (inotify's max_user_watches).
    bool limit_reached() const;
};

// The watcher's interface, as the panels use it.
class FolderWatcher {
public:
    virtual ~FolderWatcher() = default;
    // Watches the folder's direct entries; none on success.
    virtual std::optional<WatchFailure> watch(const LocalPath& folder) = 0;
    virtual void unwatch(const LocalPath& folder) = 0;
    // Folders whose watch the system ended since the last call (the folder was deleted, moved or
    // unmounted); they are no longer watched.
    virtual std::vector<PathString> take_lost_watches() = 0;
};

class InotifyWatcher final : public FolderWatcher {
public:
    // The events are read by a task of the service, which outlives the watcher; the watcher's end
    // stops that task and waits for it.
    static Result<std::unique_ptr<InotifyWatcher>> create(TaskService& tasks, WatchEventHandler handler);
    ~InotifyWatcher() override;

    std::optional<WatchFailure> watch(const LocalPath& folder) override;
    void unwatch(const LocalPath& folder) override;
    std::vector<PathString> take_lost_watches() override;

    // Test seam: raw inotify records handled on the watcher's thread as if read from the kernel.
    void inject_raw_events(std::string records);

    struct State;

private:
    explicit InotifyWatcher(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// Builds one raw inotify record (for the test seam).
std::string make_inotify_record(int wd, std::uint32_t mask, std::string_view name);

}  // namespace quennel
