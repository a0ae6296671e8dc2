// The application's window icon, a PNG file built into the program.
#pragma once

#include <cstdint>
#include <span>

namespace quennel {

std::span<const std::uint8_t> embedded_app_icon_png();

}  // namespace quennel
