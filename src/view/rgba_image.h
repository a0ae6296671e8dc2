// A picture ready to become a texture: width x height pixels, row by row from the top, four bytes
// each (red, green, blue, alpha), alpha straight (not multiplied into the colours), as the window's
// renderer blends them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quennel {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    // The sides are positive and the pixels fill exactly width x height x 4 bytes.
    bool valid() const {
        return width > 0 && height > 0 && rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    }
};

}  // namespace quennel
