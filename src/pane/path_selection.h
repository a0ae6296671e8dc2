// The selection of a tab: a hashed set of full paths, compared component by component. Each set
// has its own random hash seed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/path_text.h"

namespace quennel {

class PathSelection {
public:
    PathSelection();

    bool insert(std::string_view path);
    bool erase(std::string_view path);
    bool contains(std::string_view path) const;
    // For a path known to be normalized (entry paths are): no copy, no allocation.
    bool contains_normalized(std::string_view path) const;
    void clear() { paths_.clear(); }
    std::size_t size() const { return paths_.size(); }
    bool empty() const { return paths_.empty(); }

    // Keeping only some paths in two steps, each linear: mark the paths to keep (normalized), then
    // drop every path not marked since begin_marking().
    void begin_marking() { ++epoch_; }
    bool mark(std::string_view normalized);
    void drop_unmarked();

    template <class F>
    void for_each(F&& f) const {
        for (const auto& [path, mark] : paths_) f(std::string_view(path));
    }

private:
    struct Hash {
        using is_transparent = void;
        std::uint64_t seed;
        std::size_t operator()(std::string_view s) const;
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };
    std::unordered_map<PathString, std::uint32_t, Hash, Equal> paths_;  // path -> last mark
    std::uint32_t epoch_ = 0;
};

}  // namespace quennel
