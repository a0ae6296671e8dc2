// The selection of a tab: a hashed set of full paths, compared component by component. Each set
// has its own random hash seed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "settings/app_config.h"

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

    // Keeps only the paths for which keep(path) holds.
    template <class F>
    void keep_if(F&& keep) {
        for (auto it = paths_.begin(); it != paths_.end();) {
            if (keep(std::string_view(*it))) ++it;
            else it = paths_.erase(it);
        }
    }

    auto begin() const { return paths_.begin(); }
    auto end() const { return paths_.end(); }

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
    std::unordered_set<PathString, Hash, Equal> paths_;
};

}  // namespace quennel
