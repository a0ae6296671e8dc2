#include "pane/entry_order.h"

#include <algorithm>
#include <cstring>
#include <string>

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

// The stable order of entries[first..]: positions relative to first.
std::vector<std::uint32_t> sorted_order(const std::vector<FileEntry>& entries, std::size_t first, const SortOptions& options) {
    const std::size_t n = entries.size() - first;
    std::vector<SortItem> items(n);
    std::string keys;
    const bool by_text = options.column == SortColumn::Name || options.column == SortColumn::Extension;
    if (by_text) {
        std::size_t total = 0;
        for (std::size_t i = 0; i < n; ++i) total += 2 * entries[first + i].name.size() + 2;
        keys.reserve(total + total / 4);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const FileEntry& e = entries[first + i];
        SortItem& it = items[i];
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
    const char* const key_bytes = keys.data();
    auto column_compare = [key_bytes](const SortItem& a, const SortItem& b) -> int {
        if (a.k0 != b.k0) return a.k0 < b.k0 ? -1 : 1;
        if (a.k1 != b.k1) return a.k1 < b.k1 ? -1 : 1;
        if (a.key_length == 0 && b.key_length == 0) return 0;
        // The first eight bytes are equal (k0); compare the rest.
        const std::size_t skip = std::min<std::size_t>({8, a.key_length, b.key_length});
        const std::size_t la = a.key_length - skip, lb = b.key_length - skip;
        const int c = std::memcmp(key_bytes + a.key_offset + skip, key_bytes + b.key_offset + skip, std::min(la, lb));
        if (c != 0) return c;
        return la < lb ? -1 : (la > lb ? 1 : 0);
    };
    const bool desc = options.order == SortOrder::Desc;
    std::stable_sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) {
        if (a.group != b.group) return a.group < b.group;
        const int c = column_compare(a, b);
        return desc ? c > 0 : c < 0;
    });
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = items[i].index;
    return order;
}

}  // namespace

void sort_entries(std::vector<FileEntry>& entries, std::size_t first, const SortOptions& options) {
    if (first >= entries.size()) return;
    const auto order = sorted_order(entries, first, options);
    std::vector<FileEntry> sorted;
    sorted.reserve(entries.size());
    for (std::size_t i = 0; i < first; ++i) sorted.push_back(std::move(entries[i]));
    for (std::uint32_t i : order) sorted.push_back(std::move(entries[first + i]));
    entries.swap(sorted);
}

void sort_listing(std::vector<FileEntry>& entries, std::optional<FileEntry> head, const SortOptions& options) {
    const auto order = sorted_order(entries, 0, options);
    std::vector<FileEntry> sorted;
    sorted.reserve(entries.size() + (head ? 1 : 0));
    if (head) sorted.push_back(std::move(*head));
    for (std::uint32_t i : order) sorted.push_back(std::move(entries[i]));
    entries.swap(sorted);
}

}  // namespace quennel
