// A 64-bit finalizer: every bit of the input moves about half of the output's (the last step of
// MurmurHash3), for hashes built from words.
#pragma once

#include <cstdint>

namespace quennel {

inline std::uint64_t mix_bits(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

}  // namespace quennel
