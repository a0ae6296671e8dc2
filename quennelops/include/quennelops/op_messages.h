// The two messages between a queued operation and its worker thread, and the channels that carry
// them.
//
// Index of this file:
// [SECTION] Recycle Bin items
// [SECTION] Worker to queue
// [SECTION] Queue to worker
// [SECTION] The queue's ends of a worker
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/operation_control.h"
#include "core/path_text.h"

namespace quennelops {

using quennel::PathString;

//-----------------------------------------------------------------------------
// [SECTION] Recycle Bin items
//-----------------------------------------------------------------------------

// Where a deleted path lies in the trash.
struct RecycleBinItem {
    std::string parsing_name;     // the item's own path inside the trash storage
    std::string display_name;     // the deleted item's name as the trash shows it
    PathString displaced_from;    // the folder it was deleted from
    std::int64_t deleted_at = 0;  // seconds since 1970-01-01 UTC
    // The item itself, recognised by its restore: its kind (the S_IFMT bits), size and inode.
    std::uint32_t file_type = 0;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
};

struct RecycledItem {
    PathString deleted_path;
    RecycleBinItem bin_item;
};

// The answer byte to a trash failure; any other value cancels.
enum class RecycleChoice : std::uint8_t { DeletePermanently = 0, DeletePermanentlyAll = 1, Skip = 2, SkipAll = 3 };

//-----------------------------------------------------------------------------
// [SECTION] Worker to queue
//-----------------------------------------------------------------------------

struct OpEvent {
    struct Totals {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
    };
    struct Progress {
        PathString current;  // a path, or a status text
        std::uint64_t done_files = 0;
        std::uint64_t total_files = 0;
        std::uint64_t done_bytes = 0;
        std::uint64_t total_bytes = 0;
    };
    struct Conflict {
        PathString path;
        std::string reason = {};  // why the question is asked again (a new name given that cannot be used)
    };
    struct Error {
        PathString path;
        std::string message;
    };
    struct Finished {
        std::uint64_t done = 0;
        std::uint64_t errors = 0;
    };
    struct Canceled {};
    struct Recycled {
        std::vector<RecycledItem> items;
    };
    struct RecycleFailed {
        PathString path;
        std::string error;
    };
    // A move put an item at target, after the answers to conflicts: a source it was given, or an
    // item of a source folder that was merged into an existing folder.
    struct Placed {
        PathString source;
        PathString target;
    };

    using Value = std::variant<Totals, Progress, Conflict, Error, Finished, Canceled, Recycled, RecycleFailed, Placed>;
    Value value;

    // clang-format off
    template <class T>
        requires std::is_constructible_v<Value, T&&>
    OpEvent(T&& v) : value(std::forward<T>(v)) {}
    // clang-format on

    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
};

//-----------------------------------------------------------------------------
// [SECTION] Queue to worker
//-----------------------------------------------------------------------------

// The answers to a worker's questions (a conflict, a Recycle Bin refusal). Cancel, pause and
// resume are not sent here: the queue calls them on the operation's control.
struct OpAnswer {
    struct Replace {};
    struct ReplaceAll {};
    struct Skip {};
    struct SkipAll {};
    struct Rename {
        std::string new_name;
    };
    struct CancelAll {};
    struct RecycleChoice {
        std::uint8_t choice = 0;
    };

    using Value = std::variant<Replace, ReplaceAll, Skip, SkipAll, Rename, CancelAll, RecycleChoice>;
    Value value;

    // clang-format off
    template <class T>
        requires std::is_constructible_v<Value, T&&>
    OpAnswer(T&& v) : value(std::forward<T>(v)) {}
    // clang-format on

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
};

//-----------------------------------------------------------------------------
// [SECTION] The queue's ends of a worker
//-----------------------------------------------------------------------------

// What starting an operation gives the queue: the worker's event stream, the channel of its
// answers, the worker's own label and the control its task runs under from its first instant (the
// queue cancels, pauses and resumes it there; none for a worker the test plays).
struct OperationHandle {
    quennel::Receiver<OpEvent> events;
    quennel::Sender<OpAnswer> answers;
    std::string running_label;
    std::shared_ptr<quennel::OperationControl> control = {};
};

}  // namespace quennelops
