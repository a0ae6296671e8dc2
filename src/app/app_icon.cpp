#include "app/app_icon.h"

// The PNG bytes sit in read-only data between a start and an end symbol; the path comes from
// cmake/ui_assets.cmake, which also makes this file rebuild when the picture changes.
__asm__(".section .rodata\n"
        ".global quennel_app_icon_start\n"
        ".hidden quennel_app_icon_start\n"
        ".global quennel_app_icon_end\n"
        ".hidden quennel_app_icon_end\n"
        ".balign 16\n"
        "quennel_app_icon_start:\n"
        ".incbin \"" QUENNEL_APP_ICON_FILE "\"\n"
        "quennel_app_icon_end:\n"
        ".byte 0\n"
        ".previous\n");
extern "C" const std::uint8_t quennel_app_icon_start[];
extern "C" const std::uint8_t quennel_app_icon_end[];

namespace quennel {

std::span<const std::uint8_t> embedded_app_icon_png() {
    return {quennel_app_icon_start, static_cast<std::size_t>(quennel_app_icon_end - quennel_app_icon_start)};
}

}  // namespace quennel
