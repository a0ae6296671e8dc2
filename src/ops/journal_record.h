// What a queued operation hands to the journal when it finishes.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/path_text.h"

namespace quennel {

// What a queued operation will journal when it finishes (an Operation without one is not journaled).
struct JournalRecord {
    struct Move {
        std::vector<PathString> sources;
        PathString destination;
    };
    struct Copy {
        std::vector<PathString> sources;
        PathString destination;
    };
    struct Delete {
        bool permanent = false;
        std::vector<PathString> paths;
    };
    using Value = std::variant<Move, Copy, Delete>;
    Value value;

    template <class T>
        requires std::is_constructible_v<Value, T&&>
    JournalRecord(T&& v) : value(std::forward<T>(v)) {}
};

}  // namespace quennel
