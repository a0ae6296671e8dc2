// PNG screenshots of the window's framebuffer, for end-to-end tests (QUENNEL_SCREENSHOT).
#pragma once

#include <string>

namespace quennel {

// Reads the current framebuffer (width x height pixels) and writes it as a PNG file, through a
// temporary file renamed over the target so a reader never sees a partial image.
bool write_framebuffer_png(int width, int height, const std::string& path);

}  // namespace quennel
