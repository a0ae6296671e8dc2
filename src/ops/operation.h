// One queued file operation as the UI thread knows it, and the queue that holds them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/path_text.h"
#include "ops/journal_record.h"
#include "quennelops/operation_handle.h"

namespace quennel {

using quennelops::OpCommand;
using quennelops::OpEvent;
using quennelops::OperationHandle;
using quennelops::RecycledItem;
using OperationClock = std::chrono::steady_clock;

enum class OperationKind : std::uint8_t { Copy = 0, Move = 1, Delete = 2, Restore = 3, Extract = 4, Compress = 5, Upload = 6, Download = 7 };

// A one-shot callable that starts an operation's worker; calling it consumes it.
class Launcher {
public:
    Launcher() = default;
    template <class F>
        requires std::is_invocable_r_v<OperationHandle, F&>
    Launcher(F f) : call_(std::make_unique<Boxed<F>>(std::move(f))) {}

    explicit operator bool() const { return static_cast<bool>(call_); }

    OperationHandle operator()() {
        std::unique_ptr<Base> call = std::move(call_);
        return call->run();
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual OperationHandle run() = 0;
    };
    template <class F>
    struct Boxed : Base {
        explicit Boxed(F f) : f(std::move(f)) {}
        OperationHandle run() override { return f(); }
        F f;
    };
    std::unique_ptr<Base> call_;
};

struct Operation {
    std::uint64_t id = 0;
    OperationKind kind = OperationKind::Copy;
    std::string label;
    std::vector<std::string> disk_keys;  // sorted, without duplicates
    std::optional<Launcher> launcher;     // present while waiting
    std::optional<OperationHandle> handle;  // present once running
    std::optional<std::string> waiting_for;
    std::optional<OperationClock::time_point> started_at;
    std::optional<OperationClock::time_point> finished_at;
    std::uint64_t total_files = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t done_files = 0;
    std::uint64_t done_bytes = 0;
    std::string current_item;
    std::optional<PathString> pending_conflict;
    std::string rename_text;
    std::optional<std::pair<PathString, std::string>> pending_recycle_failure;
    std::vector<std::pair<PathString, std::string>> errors;
    std::vector<RecycledItem> recycled_items;
    std::vector<std::pair<PathString, PathString>> placed_items;  // a move's (source, where it now lies)
    std::optional<JournalRecord> journal_record;
    bool paused = false;
    bool finished = false;
    bool canceled = false;

    bool is_waiting() const { return launcher.has_value() && !finished; }
    bool is_running() const { return !launcher.has_value() && !finished; }
};

// The App's operations: the queue in priority order and the id of the next one.
struct OperationQueue {
    std::vector<Operation> operations;
    std::uint64_t next_operation_id = 1;
};

}  // namespace quennel
