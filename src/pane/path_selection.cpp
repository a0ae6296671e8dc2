/*
 * Keeps a set of paths as a hash map whose value is the epoch of each path's last mark. insert(),
 * erase() and contains() bring a path to its normalized form first, while mark() and
 * contains_normalized() look the text up as given and miss any other spelling. Pruning needs an
 * order: begin_marking(), then mark() for each path to keep, then drop_unmarked().
 */
#include "pane/path_selection.h"

#include <cstring>
#include <random>

#include "core/path_text.h"

namespace quennel {

namespace {

std::uint64_t fresh_seed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

}  // namespace

std::size_t PathSelection::Hash::operator()(std::string_view s) const {
    // Eight bytes at a time, each step keyed by the seed.
    std::uint64_t h = seed ^ (s.size() * 0x9e3779b97f4a7c15ULL);
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = mix(h ^ w ^ seed);
    }
    std::uint64_t tail = 0;
    // Copies the 0 to 7 bytes left over: a 19-byte path gives two full words and a 3-byte tail,
    // whose other bytes stay zero.
    std::memcpy(&tail, s.data() + i, s.size() - i);
    return static_cast<std::size_t>(mix(h ^ tail ^ (seed >> 7)));
}

PathSelection::PathSelection() : paths_(0, Hash{fresh_seed()}, Equal{}) {}

bool PathSelection::insert(std::string_view path) {
    if (is_normalized_path(path)) return paths_.try_emplace(PathString(path), 0).second;
    return paths_.try_emplace(normalize_path(path), 0).second;
}

bool PathSelection::mark(std::string_view normalized) {
    auto it = paths_.find(normalized);
    if (it == paths_.end()) return false;
    it->second = epoch_;
    return true;
}

void PathSelection::drop_unmarked() {
    // A path inserted after begin_marking() carries mark 0, so it goes too unless it was marked
    // since.
    std::erase_if(paths_, [&](const auto& kv) { return kv.second != epoch_; });
}

bool PathSelection::erase(std::string_view path) {
    auto it = is_normalized_path(path) ? paths_.find(path) : paths_.find(normalize_path(path));
    if (it == paths_.end()) return false;
    paths_.erase(it);
    return true;
}

bool PathSelection::contains(std::string_view path) const {
    if (is_normalized_path(path)) return paths_.find(path) != paths_.end();
    return paths_.find(normalize_path(path)) != paths_.end();
}

bool PathSelection::contains_normalized(std::string_view path) const { return paths_.find(path) != paths_.end(); }

}  // namespace quennel
