// A listing sink that keeps what it is given, for the tests of the file systems.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fs/file_system.h"

namespace quennel::test {

struct RecordedItem {
    // The record owns its fields, so it stays readable after the listing that filled it has ended.
    std::string name;
    std::uint64_t size = 0;
    std::optional<FileTime> modified;
    ItemType type = ItemType::File;
    bool is_hidden = false;
};

class ListingRecorder final : public ListingSink {
public:
    // Only the announced count is kept and no memory is set aside, so a test can compare it with
    // the number of items that came.
    void reserve(std::size_t count) override { reserved = count; }
    void item(const ListedItem& item) override {
        items.push_back(RecordedItem{std::string(item.name), item.size, item.modified, item.type, item.is_hidden});
    }
    void refused(std::string_view name) override { refused_names.emplace_back(name); }

    // Gives the first item of that name, or null when there is none. The pointer goes into
    // `items`, so a later item() may leave it dangling.
    const RecordedItem* find(std::string_view name) const {
        for (const RecordedItem& item : items) {
            if (item.name == name) return &item;
        }
        return nullptr;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const RecordedItem& item : items) out.push_back(item.name);
        return out;
    }
    // Sorts a copy by byte values; `items` keeps the order of arrival.
    std::vector<std::string> sorted_names() const {
        std::vector<std::string> out = names();
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<RecordedItem> items;
    std::vector<std::string> refused_names;
    std::size_t reserved = 0;
};

}  // namespace quennel::test
