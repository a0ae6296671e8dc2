/*
 * Checks the order natural_compare gives to names, where digit runs count as numbers, and that
 * byte keys from natural_key reproduce it. A table pins the direction for chosen pairs, and a
 * second test takes natural_compare as the reference for keys and prefixes. The closing sort by
 * precomputed keys relies on that agreement.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/natural_order.h"

namespace quennel {
namespace {

// Folds a result to -1, 0 or 1, since only its direction is tested: 5 gives 1 - 0 = 1, -3 gives 0
// - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(NaturalOrder, PairTable) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"file2", "file10", -1},
        {"file10", "file2", 1},
        {"x01", "x1", -1},  // leading zero: digit by digit, "0" < "1"
        {"x1", "x01", 1},
        {"x001", "x01", -1},
        {"x10", "x010", 1},
        {"a 1", "a1", 0},     // white space is skipped
        {"Beta", "beta", 0},  // case-insensitive
        {"BETA", "alpha", 1},
        {"", "", 0},
        {"", "a", -1},
        {"abc", "abcd", -1},
        {"a9b", "a10a", -1},
        {"a10b", "a10a", 1},
        {"img12", "img12", 0},
        {"v1.2.10", "v1.2.9", 1},
        {"12", "9", 1},
        {"0012", "12", -1},                             // the run with leading zeros: "0" < "1"
        {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", 0},  // Été == été
        {"\xc3\xa9", "f", 1},                           // é after f by code point
        {"Z", "a", 1},
        {"a\xc2\xa0"
         "1",
         "a1", 0},                 // no-break space is white space
        {"\xe2\x91\xa0", "1", 1},  // circled one is not an ASCII digit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(natural_compare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        // Swapping the operands must negate the result, and equal pairs must stay 0 both ways;
        // sorting depends on this.
        EXPECT_EQ(sign(natural_compare(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(NaturalOrder, KeysOrderLikeTheComparison) {
    // Byte order of the keys and their prefixes agrees with the comparison on every pair.
    const char* names[] = {"a",
                           "a0",
                           "a00",
                           "a01",
                           "a1",
                           "a10",
                           "a9",
                           "a 1",
                           "A1b",
                           "a1B",
                           "a01b",
                           "a001",
                           "1",
                           "01",
                           "001",
                           "0",
                           "",
                           "b",
                           "\xc3\xa9",
                           "x\xff",
                           "x\xfe",
                           "a12345678901234567890",
                           "a12345678901234567891",
                           "a9999999999999999999"};
    for (const char* a : names) {
        for (const char* b : names) {
            const std::string ka = natural_key(a), kb = natural_key(b);
            // std::string compares bytes as unsigned, so a key byte of 0x80 or more sorts after
            // ASCII.
            const int by_key = sign(ka.compare(kb));
            EXPECT_EQ(by_key, sign(natural_compare(a, b))) << a << " vs " << b;
            const auto pa = natural_key_prefix(ka), pb = natural_key_prefix(kb);
            // Equal prefixes decide nothing, as the full keys may still differ; unequal ones must
            // already point the same way as the full keys.
            if (pa != pb) {
                EXPECT_EQ(pa < pb ? -1 : 1, by_key) << a << " vs " << b;
            }
        }
    }
    // 300 digits against 301: the longer run is the larger number although it starts with 1 and
    // not 7. Neither value fits a built-in integer.
    std::string long_run = "n" + std::string(300, '7');
    std::string longer_run = "n1" + std::string(300, '0');
    EXPECT_LT(natural_compare(long_run, longer_run), 0);
}

TEST(NaturalOrder, InvalidUtf8IsComparable) {
    // Bytes that are not UTF-8 still give a total, stable order.
    EXPECT_NE(natural_compare("a\xff", "a\xfe"), 0);
    EXPECT_EQ(natural_compare("a\xff", "A\xff"), 0);
    // The literals are split because a hex escape takes in every hex digit after it, so the 2
    // would join \xff. The digits after the invalid byte still compare as 2 < 10.
    EXPECT_LT(natural_compare("a\xff"
                              "2",
                              "a\xff"
                              "10"),
              0);
}

TEST(NaturalOrder, StableSortKeepsEqualNamesInOrder) {
    std::vector<std::string> names = {"b10", "B2", "a 1", "a1", "b2", "A1", "b1"};
    std::vector<std::pair<std::string, std::string>> keyed;
    for (auto& n : names) keyed.emplace_back(natural_key(n), n);
    // Only the keys are compared. Comparing whole pairs would break ties by the raw name and put
    // "A1" before "a 1", hiding whether equal names keep their input order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> sorted;
    for (auto& k : keyed) sorted.push_back(k.second);
    EXPECT_EQ(sorted, (std::vector<std::string>{"a 1", "a1", "A1", "b1", "B2", "b2", "b10"}));
}

}  // namespace
}  // namespace quennel
