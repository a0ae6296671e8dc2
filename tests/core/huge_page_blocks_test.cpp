#include "core/huge_page_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace quennel {
namespace {

// A vector that grows from small room (new) through mapped blocks keeps its elements, and every
// mapped block starts on a 2 MiB boundary.
TEST(HugePageBlocks, AVectorGrowsAcrossTheThresholdWithItsElements) {
    std::vector<std::uint64_t, HugePageAllocator<std::uint64_t>> values;
    constexpr std::size_t count = 3'000'000;  // 24 MB: several moves, small and mapped
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(i * 7);
        if (values.size() == values.capacity() && values.capacity() * sizeof(std::uint64_t) >= (std::size_t{1} << 20)) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % (std::size_t{2} << 20), 0u) << values.capacity();
        }
    }
    ASSERT_EQ(values.size(), count);
    for (std::size_t i = 0; i < count; i += 9973) EXPECT_EQ(values[i], i * 7);
    values.shrink_to_fit();
    values.resize(10);
    values.shrink_to_fit();
    EXPECT_EQ(values.back(), 63u);
}

TEST(HugePageBlocks, ABlockIsZeroedAndWritableToItsEnd) {
    for (const bool reserve_only : {false, true}) {
        constexpr std::size_t bytes = (std::size_t{5} << 20) + 3;
        auto* data = static_cast<unsigned char*>(map_huge_page_block(bytes, reserve_only));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % (std::size_t{2} << 20), 0u);
        EXPECT_EQ(data[0], 0);
        EXPECT_EQ(data[bytes - 1], 0);
        data[bytes - 1] = 1;
        unmap_huge_page_block(data, bytes);
    }
    EXPECT_EQ(map_huge_page_block(0), nullptr);
}

}  // namespace
}  // namespace quennel
