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

// One item's keys for a sort: group (folders first), two numbers, then key bytes (in the key buffer
// of its part), and its position, the last key (so that the order is stable).
struct SortItem {
    std::uint64_t k0;
    std::uint64_t k1;
    std::uint32_t key_offset;
    std::uint32_t key_length;
    std::uint32_t index;
    std::uint8_t part;
    std::uint8_t group;
};

}  // namespace

std::weak_ordering compare_entries(const FileEntry& a, const FileEntry& b, const SortOptions& options) {
    if (options.folders_first && a.is_dir != b.is_dir) {
        return a.is_dir ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    std::weak_ordering r = std::weak_ordering::equivalent;
    switch (options.column) {
        case SortColumn::Name: r = order_of(natural_compare(a.name, b.name)); break;
        case SortColumn::Extension:
            r = order_of(a.extension().compare(b.extension()));
            if (r == 0) r = order_of(natural_compare(a.name, b.name));
            break;
        case SortColumn::Size: r = order_of_values(size_key(a, options), size_key(b, options)); break;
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

// Listings this large have their keys made and sorted by several threads.
constexpr std::size_t parallel_sort_threshold = 16384;
constexpr std::size_t max_sort_threads = 8;

std::size_t listing_parts(std::size_t count) {
    if (count < parallel_sort_threshold) return 1;
    return std::min({max_sort_threads, worker_threads(), count / (parallel_sort_threshold / 2)});
}

namespace {

// The fields of entries[first + i], the size of a folder from the options' folder sizes.
struct EntryFields {
    const std::vector<FileEntry>& entries;
    std::size_t first;
    const SortOptions& options;

    OrderFields operator()(std::size_t i, std::string&) const {
        const FileEntry& e = entries[first + i];
        return OrderFields{e.name, e.is_dir, size_key(e, options), e.modified};
    }
};

// The big-endian number of the eight key bytes from `at` (zeros past the end).
std::uint64_t key_word(std::string_view key, std::size_t at) { return at < key.size() ? natural_key_prefix(key.substr(at)) : 0; }

// The sort items of positions [begin, end), their key bytes appended to `keys` (offsets from its start).
template <class Fields>
void make_items(const Fields& fields, std::size_t begin, std::size_t end, std::uint8_t part, const SortOptions& options, SortItem* items,
                std::string& keys) {
    const bool by_text = options.column == SortColumn::Name || options.column == SortColumn::Extension;
    if (by_text) {
        keys.reserve(32 * (end - begin));
        advise_huge_pages(keys.data(), keys.capacity());
    }
    std::string scratch;
    for (std::size_t i = begin; i < end; ++i) {
        const OrderFields f = fields(i, scratch);
        SortItem& it = items[i - begin];
        it.index = static_cast<std::uint32_t>(i);
        it.part = part;
        it.group = (options.folders_first && !f.is_dir) ? 1 : 0;
        it.k0 = it.k1 = 0;
        it.key_offset = it.key_length = 0;
        switch (options.column) {
            case SortColumn::Name:
            case SortColumn::Extension: {
                const std::size_t start = keys.size();
                if (options.column == SortColumn::Extension) {
                    if (!f.is_dir) keys += extension_of_name(f.name);
                    keys.push_back('\0');  // a shorter extension that is a prefix of another comes first
                }
                append_natural_key(keys, f.name);
                it.key_offset = static_cast<std::uint32_t>(start);
                it.key_length = static_cast<std::uint32_t>(keys.size() - start);
                const std::string_view key(keys.data() + start, it.key_length);
                it.k0 = key_word(key, 0);
                it.k1 = key_word(key, 8);
                break;
            }
            case SortColumn::Size: it.k0 = f.size; break;
            case SortColumn::Modified:
                it.k0 = f.modified ? 1 : 0;
                it.k1 = f.modified ? time_key(*f.modified) : 0;
                break;
        }
    }
}

// a before b: the group, then the column's keys (key bytes in the buffers of their parts), in the
// asked direction, then the position.
struct ItemLess {
    const char* const* part_keys;
    bool desc;

    int column_compare(const SortItem& a, const SortItem& b) const {
        if (a.k0 != b.k0) return a.k0 < b.k0 ? -1 : 1;
        if (a.k1 != b.k1) return a.k1 < b.k1 ? -1 : 1;
        if (a.key_length <= 16 && b.key_length <= 16) return a.key_length < b.key_length ? -1 : (a.key_length > b.key_length ? 1 : 0);
        // The first sixteen bytes are equal (k0, k1); compare the rest.
        const std::size_t skip = std::min<std::size_t>({16, a.key_length, b.key_length});
        const std::size_t la = a.key_length - skip, lb = b.key_length - skip;
        const int c = std::memcmp(part_keys[a.part] + a.key_offset + skip, part_keys[b.part] + b.key_offset + skip, std::min(la, lb));
        if (c != 0) return c;
        return la < lb ? -1 : (la > lb ? 1 : 0);
    }
    bool operator()(const SortItem& a, const SortItem& b) const {
        if (a.group != b.group) return a.group < b.group;
        if (const int c = column_compare(a, b); c != 0) return desc ? c > 0 : c < 0;
        return a.index < b.index;
    }
};

// How many items of `a` come first among the first k of the merge of the sorted runs a and b.
std::size_t merge_split(const SortItem* a, std::size_t na, const SortItem* b, std::size_t nb, std::size_t k, const ItemLess& less) {
    std::size_t lo = k > nb ? k - nb : 0, hi = std::min(k, na);
    while (lo < hi) {
        const std::size_t i = lo + (hi - lo) / 2;
        if (less(a[i], b[k - i - 1])) lo = i + 1;
        else hi = i;
    }
    return lo;
}

// The positions of the merge of the sorted runs [a, a_end) and [b, b_end).
void merge_positions(const SortItem* a, const SortItem* a_end, const SortItem* b, const SortItem* b_end, std::uint32_t* out,
                     const ItemLess& less) {
    while (a != a_end && b != b_end) *out++ = (less(*b, *a) ? *b++ : *a++).index;
    while (a != a_end) *out++ = (a++)->index;
    while (b != b_end) *out++ = (b++)->index;
}

// The order of `n` items by their fields: positions. Large listings are cut into parts whose keys
// are made and sorted side by side, then merged pairwise, each merge shared out between the threads.
template <class Fields>
std::vector<std::uint32_t> sorted_order(std::size_t n, const Fields& fields, const SortOptions& options, HelperTeam* helpers) {
    const bool desc = options.order == SortOrder::Desc;
    const std::size_t parts = helpers != nullptr && !options.folder_sizes ? listing_parts(n) : 1;
    // Left unset here: each thread writes the items of its part first.
    std::unique_ptr<SortItem[]> items = huge_page_array<SortItem>(n);
    std::unique_ptr<SortItem[]> buffer;
    std::vector<std::size_t> bounds(parts + 1);
    for (std::size_t p = 0; p <= parts; ++p) bounds[p] = n * p / parts;
    std::vector<std::string> part_keys(parts);
    std::vector<const char*> key_bytes(parts);
    const ItemLess less{key_bytes.data(), desc};
    const auto sort_part = [&](std::size_t p) {
        SortItem* begin = items.get() + bounds[p];
        make_items(fields, bounds[p], bounds[p + 1], static_cast<std::uint8_t>(p), options, begin, part_keys[p]);
        key_bytes[p] = part_keys[p].data();
        std::sort(begin, items.get() + bounds[p + 1], less);
    };
    std::vector<std::uint32_t> order(n);
    if (parts <= 1) {
        sort_part(0);
        for (std::size_t i = 0; i < n; ++i) order[i] = items[i].index;
        return order;
    }
    run_parts(*helpers, parts, sort_part);
    // The last round of merges writes the positions themselves.
    for (std::size_t width = 1; width < parts; width *= 2) {
        const bool last = 2 * width >= parts;
        if (!last && !buffer) buffer = huge_page_array<SortItem>(n);
        const std::size_t merges = (parts + 2 * width - 1) / (2 * width);
        // Each merge of two runs is cut into `parts` pieces of its output, one a thread.
        run_parts(*helpers, parts, [&](std::size_t piece) {
            for (std::size_t m = 0; m < merges; ++m) {
                const std::size_t lo = bounds[std::min(parts, 2 * width * m)];
                const std::size_t mid = bounds[std::min(parts, 2 * width * m + width)];
                const std::size_t hi = bounds[std::min(parts, 2 * width * (m + 1))];
                const SortItem* a = items.get() + lo;
                const SortItem* b = items.get() + mid;
                const std::size_t na = mid - lo, nb = hi - mid;
                const std::size_t k0 = (na + nb) * piece / parts, k1 = (na + nb) * (piece + 1) / parts;
                const std::size_t i0 = merge_split(a, na, b, nb, k0, less), i1 = merge_split(a, na, b, nb, k1, less);
                if (last) merge_positions(a + i0, a + i1, b + (k0 - i0), b + (k1 - i1), order.data() + lo + k0, less);
                else std::merge(a + i0, a + i1, b + (k0 - i0), b + (k1 - i1), buffer.get() + lo + k0, less);
            }
        });
        if (!last) items.swap(buffer);
    }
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
    const std::size_t parts = helpers != nullptr ? listing_parts(order.size()) : 1;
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
    const auto order = sorted_order(entries.size() - first, EntryFields{entries, first, options}, options, nullptr);
    apply_order(entries, first, order, std::nullopt, nullptr);
}

void sort_listing(std::vector<FileEntry>& entries, std::optional<FileEntry> head, const SortOptions& options) {
    const auto order = sorted_order(entries.size(), EntryFields{entries, 0, options}, options, nullptr);
    apply_order(entries, 0, order, std::move(head), nullptr);
}

void sort_listing(std::vector<FileEntry>& entries, std::optional<FileEntry> head, const SortOptions& options, const TaskContext& task) {
    HelperTeam helpers(task);
    const auto order = sorted_order(entries.size(), EntryFields{entries, 0, options}, options, &helpers);
    apply_order(entries, 0, order, std::move(head), &helpers);
}

std::vector<std::uint32_t> listing_order(std::size_t count, const OrderFieldsOf& fields, const SortOptions& options, const TaskContext& task) {
    HelperTeam helpers(task);
    return sorted_order(count, fields, options, &helpers);
}

}  // namespace quennel
