#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "pane/entry_order.h"
#include "pane_fixture.h"

namespace quennel {
namespace {

using test::entry;
using test::names_of;

SortOptions by(SortColumn column, SortOrder order) {
    SortOptions o;
    o.column = column;
    o.order = order;
    return o;
}

// Names chosen so that every column has ties and the enumeration order shows through them.
std::vector<FileEntry> sample() {
    return {
        entry("/d", "file10.txt", false, 300, 50), entry("/d", "b-folder", true, 0, 10),
        entry("/d", "File2.TXT", false, 100, 40),  entry("/d", "a 1.md", false, 100, std::nullopt),
        entry("/d", "a1.md", false, 200, 30),      entry("/d", "A-folder", true, 0, 20),
        entry("/d", "x01", false, 0, 40),          entry("/d", "x1", false, 300, std::nullopt),
        entry("/d", "notes.", false, 5, 60),
    };
}

TEST(EntryOrder, ColumnAndOrderTable) {
    struct Case {
        SortColumn column;
        SortOrder order;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Natural, case-insensitive, white space skipped ("a 1.md" equals "a1.md": enumeration order kept).
        {SortColumn::Name, SortOrder::Asc, {"A-folder", "b-folder", "a 1.md", "a1.md", "File2.TXT", "file10.txt", "notes.", "x01", "x1"}},
        // Desc reverses each group, folders stay first, equal names keep their order.
        {SortColumn::Name, SortOrder::Desc, {"b-folder", "A-folder", "x1", "x01", "notes.", "file10.txt", "File2.TXT", "a 1.md", "a1.md"}},
        // Extension "" < "md" < "txt", then names.
        {SortColumn::Extension, SortOrder::Asc, {"A-folder", "b-folder", "notes.", "x01", "x1", "a 1.md", "a1.md", "File2.TXT", "file10.txt"}},
        // Folders count 0 at load time: their enumeration order stays.
        {SortColumn::Size, SortOrder::Asc, {"b-folder", "A-folder", "x01", "notes.", "File2.TXT", "a 1.md", "a1.md", "file10.txt", "x1"}},
        {SortColumn::Size, SortOrder::Desc, {"b-folder", "A-folder", "file10.txt", "x1", "a1.md", "File2.TXT", "a 1.md", "notes.", "x01"}},
        // No time is older than any time.
        {SortColumn::Modified, SortOrder::Asc, {"b-folder", "A-folder", "a 1.md", "x1", "a1.md", "File2.TXT", "x01", "file10.txt", "notes."}},
        {SortColumn::Modified, SortOrder::Desc, {"A-folder", "b-folder", "notes.", "file10.txt", "File2.TXT", "x01", "a1.md", "a 1.md", "x1"}},
    };
    for (const Case& c : cases) {
        auto entries = sample();
        sort_entries(entries, by(c.column, c.order));
        EXPECT_EQ(names_of(entries), c.expected) << static_cast<int>(c.column) << "/" << static_cast<int>(c.order);
    }
}

TEST(EntryOrder, KeyedSortAgreesWithStableSortByCompareEntries) {
    // Random names, sizes and times with many ties; the keyed sort must give exactly the order of a
    // stable sort with the pairwise comparison, for every column and direction.
    std::mt19937 rng(7);
    const char* stems[] = {"a", "A", "b", "img", "IMG ", "x0", "x00", "x", "été", "Été", "z9", "z10", "readme."};
    const char* exts[] = {"", ".txt", ".TXT", ".tar.gz", ".md", ".a"};
    std::vector<FileEntry> base;
    for (int i = 0; i < 600; ++i) {
        std::string name = std::string(stems[rng() % 13]) + std::to_string(rng() % 30) + exts[rng() % 6];
        std::optional<FileTime> t;
        if (rng() % 4 != 0) t = static_cast<FileTime>(rng() % 20) - 10;
        base.push_back(entry("/d", name, rng() % 5 == 0, rng() % 10, t));
    }
    for (SortColumn column : {SortColumn::Name, SortColumn::Extension, SortColumn::Size, SortColumn::Modified}) {
        for (SortOrder order : {SortOrder::Asc, SortOrder::Desc}) {
            const SortOptions o = by(column, order);
            auto keyed = base;
            sort_entries(keyed, o);
            auto reference = base;
            std::stable_sort(reference.begin(), reference.end(),
                             [&](const FileEntry& a, const FileEntry& b) { return compare_entries(a, b, o) < 0; });
            ASSERT_EQ(names_of(keyed), names_of(reference)) << static_cast<int>(column) << "/" << static_cast<int>(order);
            // Ties keep their previous order: compare the sizes and times too, entry by entry.
            for (std::size_t i = 0; i < keyed.size(); ++i) {
                ASSERT_EQ(keyed[i].size, reference[i].size);
                ASSERT_EQ(keyed[i].modified, reference[i].modified);
            }
        }
    }
}

TEST(EntryOrder, ALargeListingSortedByHelpersHasTheOrderOfOneThread) {
    // Large enough to be cut into parts sorted side by side and merged; ties across the parts must
    // keep the listing's order.
    std::mt19937 rng(11);
    const char* stems[] = {"a", "B", "img", "IMG ", "x0", "x00", "été", "Été", "z9", "z10"};
    const char* exts[] = {"", ".txt", ".TXT", ".tar.gz", ".md"};
    std::vector<FileEntry> base;
    for (int i = 0; i < 70000; ++i) {
        std::string name = std::string(stems[rng() % 10]) + std::to_string(rng() % 400) + exts[rng() % 5];
        std::optional<FileTime> t;
        if (rng() % 4 != 0) t = static_cast<FileTime>(rng() % 50);
        base.push_back(entry("/d", name, rng() % 7 == 0, rng() % 40, t));
    }
    for (SortColumn column : {SortColumn::Name, SortColumn::Extension, SortColumn::Size, SortColumn::Modified}) {
        for (SortOrder order : {SortOrder::Asc, SortOrder::Desc}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(column)) + "/" + std::to_string(static_cast<int>(order)));
            const SortOptions o = by(column, order);
            auto parallel = base;
            sort_listing(parallel, make_parent_entry("/"), o, TaskContext::outside_services());
            auto one_thread = base;
            sort_listing(one_thread, make_parent_entry("/"), o);
            ASSERT_EQ(parallel.size(), base.size() + 1);
            EXPECT_TRUE(parallel.front().is_parent);
            ASSERT_EQ(names_of(parallel), names_of(one_thread));
            for (std::size_t i = 0; i < parallel.size(); ++i) {
                ASSERT_EQ(parallel[i].size, one_thread[i].size) << i;
                ASSERT_EQ(parallel[i].modified, one_thread[i].modified) << i;
            }
        }
    }
}

TEST(EntryOrder, SizeSortUsesKnownFolderSizesAndKeepsTheHead) {
    std::vector<FileEntry> entries = {entry("/d", "small", true), entry("/d", "big", true), entry("/d", "unknown", true),
                                      entry("/d", "f", false, 7)};
    entries.insert(entries.begin(), make_parent_entry("/"));
    SortOptions o = by(SortColumn::Size, SortOrder::Desc);
    o.folder_sizes = [](const FileEntry& e) -> std::optional<std::uint64_t> {
        if (e.name == "small") return 10;
        if (e.name == "big") return 1000;
        return std::nullopt;  // counts as 0
    };
    sort_entries(entries, 1, o);
    EXPECT_EQ(names_of(entries), (std::vector<std::string>{"..", "big", "small", "unknown", "f"}));
}

}  // namespace
}  // namespace quennel
