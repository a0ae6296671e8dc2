#include "pane/entry_order.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/memory_pages.h"
#include "core/natural_order.h"

namespace quennel {

namespace {

std::weak_ordering order_of(int c) {
    if (c < 0) return std::weak_ordering::less;
    if (c > 0) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

template <class T>
std::weak_ordering order_of_values(T a, T b) {
    if (a < b) return std::weak_ordering::less;
    if (b < a) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

std::uint64_t size_key(const FileEntry& e, const SortOptions& options) {
    if (!e.is_dir) return e.size;
    if (!options.folder_sizes) return 0;
    return options.folder_sizes(e).value_or(0);
}

// Time as an unsigned number in the same order as the signed one.
std::uint64_t time_key(FileTime t) { return static_cast<std::uint64_t>(t) ^ (std::uint64_t{1} << 63); }

// One entry's keys for a sort: group (folders first), two numbers, then key bytes.
struct SortItem {
    std::uint64_t k0;
    std::uint64_t k1;
    std::uint32_t key_offset;
    std::uint32_t key_length;
    std::uint32_t index;
    std::uint8_t group;
};

}  // namespace

std::weak_ordering compare_entries(const FileEntry& a, const FileEntry& b, const SortOptions& options) {
    if (options.folders_first && a.is_dir != b.is_dir) {
        return a.is_dir ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    std::weak_ordering r = std::weak_ordering::equivalent;
    switch (options.column) {
        case SortColumn::Name:
            r = order_of(natural_compare(a.name, b.name));
            break;
        case SortColumn::Extension:
            r = order_of(a.extension().compare(b.extension()));
            if (r == 0) r = order_of(natural_compare(a.name, b.name));
            break;
        case SortColumn::Size:
            r = order_of_values(size_key(a, options), size_key(b, options));
            break;
        case SortColumn::Modified:
            if (a.modified.has_value() != b.modified.has_value()) {
                r = a.modified.has_value() ? std::weak_ordering::greater : std::weak_ordering::less;
            } else if (a.modified) {
                r = order_of_values(*a.modified, *b.modified);
            }
            break;
    }
    if (options.order == SortOrder::Desc) {
        if (r < 0) return std::weak_ordering::greater;
        if (r > 0) return std::weak_ordering::less;
    }
    return r;
}

namespace {

// Listings this large have their keys made and sorted by several threads.
constexpr std::size_t parallel_sort_threshold = 16384;
constexpr std::size_t max_sort_threads = 8;

struct KeyedItems {
    std::vector<SortItem> items;
    std::string keys;
};

// The sort items of entries[first + begin .. first + end), their key bytes in `out.keys` (offsets
// from its start).
void make_items(const std::vector<FileEntry>& entries, std::size_t first, std::size_t begin, std::size_t end, const SortOptions& options,
                SortItem* items, std::string& keys) {
    const bool by_text = options.column == SortColumn::Name || options.column == SortColumn::Extension;
    if (by_text) {
        std::size_t total = 0;
        for (std::size_t i = begin; i < end; ++i) total += 2 * entries[first + i].name.size() + 2;
        keys.reserve(total + total / 4);
    }
    for (std::size_t i = begin; i < end; ++i) {
        const FileEntry& e = entries[first + i];
        SortItem& it = items[i - begin];
        it.index = static_cast<std::uint32_t>(i);
        it.group = (options.folders_first && !e.is_dir) ? 1 : 0;
        it.k0 = it.k1 = 0;
        it.key_offset = it.key_length = 0;
        switch (options.column) {
            case SortColumn::Name:
            case SortColumn::Extension: {
                const std::size_t start = keys.size();
                if (options.column == SortColumn::Extension) {
                    keys += e.extension();
                    keys.push_back('\0');  // a shorter extension that is a prefix of another comes first
                }
                append_natural_key(keys, e.name);
                it.key_offset = static_cast<std::uint32_t>(start);
                it.key_length = static_cast<std::uint32_t>(keys.size() - start);
                it.k0 = natural_key_prefix(std::string_view(keys.data() + start, it.key_length));
                break;
            }
            case SortColumn::Size:
                it.k0 = size_key(e, options);
                break;
            case SortColumn::Modified:
                it.k0 = e.modified ? 1 : 0;
                it.k1 = e.modified ? time_key(*e.modified) : 0;
                break;
        }
    }
}

// a before b: the group, then the column's keys (key bytes at `key_bytes`), in the asked direction.
struct ItemLess {
    const char* key_bytes;
    bool desc;

    int column_compare(const SortItem& a, const SortItem& b) const {
        if (a.k0 != b.k0) return a.k0 < b.k0 ? -1 : 1;
        if (a.k1 != b.k1) return a.k1 < b.k1 ? -1 : 1;
        if (a.key_length == 0 && b.key_length == 0) return 0;
        // The first eight bytes are equal (k0); compare the rest.
        const std::size_t skip = std::min<std::size_t>({8, a.key_length, b.key_length});
        const std::size_t la = a.key_length - skip, lb = b.key_length - skip;
        const int c = std::memcmp(key_bytes + a.key_offset + skip, key_bytes + b.key_offset + skip, std::min(la, lb));
        if (c != 0) return c;
        return la < lb ? -1 : (la > lb ? 1 : 0);
    }
    bool operator()(const SortItem& a, const SortItem& b) const {
        if (a.group != b.group) return a.group < b.group;
        const int c = column_compare(a, b);
        return desc ? c > 0 : c < 0;
    }
};

// Runs work(0 .. parts-1), the parts past the first on helpers where they start.
template <class Work>
void run_parts(HelperTeam& helpers, std::size_t parts, const Work& work) {
    std::vector<std::size_t> own{0};
    for (std::size_t p = 1; p < parts; ++p) {
        if (!helpers.start([&work, p] { work(p); })) own.push_back(p);
    }
    for (const std::size_t p : own) work(p);
    helpers.join();
}

// The stable order of entries[first..]: positions relative to first. Large listings are cut into
// parts whose keys are made and sorted side by side, then merged pairwise (the earlier part wins a
// tie, so the order stays stable).
std::vector<std::uint32_t> sorted_order(const std::vector<FileEntry>& entries, std::size_t first, const SortOptions& options,
                                        HelperTeam* helpers) {
    const std::size_t n = entries.size() - first;
    const bool desc = options.order == SortOrder::Desc;
    std::size_t parts = 1;
    if (helpers != nullptr && !options.folder_sizes && n >= parallel_sort_threshold) parts = std::min({max_sort_threads, hardware_threads(), n / (parallel_sort_threshold / 2)});
    std::vector<SortItem> items;
    reserve_in_huge_pages(items, n);
    items.resize(n);
    std::string keys;
    if (parts <= 1) {
        make_items(entries, first, 0, n, options, items.data(), keys);
        std::stable_sort(items.begin(), items.end(), ItemLess{keys.data(), desc});
    } else {
        std::vector<std::size_t> bounds(parts + 1);
        for (std::size_t p = 0; p <= parts; ++p) bounds[p] = n * p / parts;
        std::vector<std::string> part_keys(parts);
        run_parts(*helpers, parts, [&](std::size_t p) {
            SortItem* begin = items.data() + bounds[p];
            make_items(entries, first, bounds[p], bounds[p + 1], options, begin, part_keys[p]);
            std::stable_sort(begin, items.data() + bounds[p + 1], ItemLess{part_keys[p].data(), desc});
        });
        // One key buffer for the merges.
        std::size_t total = 0;
        for (const std::string& k : part_keys) total += k.size();
        keys.reserve(total);
        for (std::size_t p = 0; p < parts; ++p) {
            const auto base = static_cast<std::uint32_t>(keys.size());
            keys += part_keys[p];
            std::string().swap(part_keys[p]);
            if (base != 0) {
                for (std::size_t i = bounds[p]; i < bounds[p + 1]; ++i) items[i].key_offset += base;
            }
        }
        const ItemLess less{keys.data(), desc};
        std::vector<SortItem> buffer;
        reserve_in_huge_pages(buffer, n);
        buffer.resize(n);
        std::vector<SortItem>* from = &items;
        std::vector<SortItem>* to = &buffer;
        for (std::size_t width = 1; width < parts; width *= 2) {
            const std::size_t merges = (parts + 2 * width - 1) / (2 * width);
            run_parts(*helpers, merges, [&](std::size_t m) {
                const std::size_t lo = bounds[std::min(parts, 2 * width * m)];
                const std::size_t mid = bounds[std::min(parts, 2 * width * m + width)];
                const std::size_t hi = bounds[std::min(parts, 2 * width * (m + 1))];
                std::merge(from->begin() + lo, from->begin() + mid, from->begin() + mid, from->begin() + hi, to->begin() + lo, less);
            });
            std::swap(from, to);
        }
        if (from != &items) items.swap(*from);
    }
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = items[i].index;
    return order;
}

// entries[first..] put in `order`, the first entries kept in front, `head` before all when given.
void apply_order(std::vector<FileEntry>& entries, std::size_t first, const std::vector<std::uint32_t>& order, std::optional<FileEntry> head,
                 HelperTeam* helpers) {
    const std::size_t lead = first + (head ? 1 : 0);
    std::vector<FileEntry> sorted;
    reserve_in_huge_pages(sorted, lead + order.size());
    sorted.resize(lead + order.size());
    std::size_t at = 0;
    if (head) sorted[at++] = std::move(*head);
    for (std::size_t i = 0; i < first; ++i) sorted[at++] = std::move(entries[i]);
    std::size_t parts = 1;
    if (helpers != nullptr && order.size() >= parallel_sort_threshold) parts = std::min(max_sort_threads, hardware_threads());
    const auto move_part = [&](std::size_t p) {
        const std::size_t begin = order.size() * p / parts, end = order.size() * (p + 1) / parts;
        for (std::size_t i = begin; i < end; ++i) sorted[lead + i] = std::move(entries[first + order[i]]);
    };
    if (parts <= 1) move_part(0);
    else run_parts(*helpers, parts, move_part);
    entries.swap(sorted);
}

}  // namespace

void sort_entries(std::vector<FileEntry>& entries, std::size_t first, const SortOptions& options) {
    if (first >= entries.size()) return;
    const auto order = sorted_order(entries, first, options, nullptr);
    apply_order(entries, first, order, std::nullopt, nullptr);
}

void sort_listing(std::vector<FileEntry>& entries, std::optional<FileEntry> head, const SortOptions& options) {
    const auto order = sorted_order(entries, 0, options, nullptr);
    apply_order(entries, 0, order, std::move(head), nullptr);
}

void sort_listing(std::vector<FileEntry>& entries, std::optional<FileEntry> head, const SortOptions& options, const TaskContext& task) {
    HelperTeam helpers(task);
    const auto order = sorted_order(entries, 0, options, &helpers);
    apply_order(entries, 0, order, std::move(head), &helpers);
}

}  // namespace quennel
