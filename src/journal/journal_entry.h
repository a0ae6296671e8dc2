// The entries of the operations journal: what was done, with what its undo needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/path_text.h"
#include "quennelops/op_messages.h"

namespace quennel {

enum class JournalStatus : std::uint8_t { Ok = 0, NothingToUndo = 1, ErrorsOccurred = 2, Irreversible = 3 };

// What was done, with what its undo needs.
struct JournalKind {
    struct Rename {
        PathString old_path;
        PathString new_path;
    };
    struct BatchRename {
        std::vector<std::pair<PathString, PathString>> renames;
    };
    struct CreateFolder {
        PathString path;
    };
    struct CreateFile {
        PathString path;
    };
    struct Move {
        std::vector<PathString> sources;
        PathString destination;
        // Where the moved items lie now: (path before the move, path after it), as the worker
        // reported them; the undo moves exactly these back.
        std::vector<std::pair<PathString, PathString>> placed = {};
    };
    struct Copy {};
    struct Recycle {
        std::vector<quennelops::RecycledItem> items;
    };
    struct PermanentDelete {};
    using Value = std::variant<Rename, BatchRename, CreateFolder, CreateFile, Move, Copy, Recycle, PermanentDelete>;
    Value value;

    template <class T>
        requires std::is_constructible_v<Value, T&&>
    JournalKind(T&& v) : value(std::forward<T>(v)) {}
};

struct JournalEntry {
    std::string label;
    std::string detail;
    JournalKind kind;
    std::chrono::steady_clock::time_point moment;
    std::uint64_t id = 0;
    bool undone = false;
    JournalStatus status = JournalStatus::Ok;
};

}  // namespace quennel
