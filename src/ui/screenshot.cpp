/*
 * Reads the back buffer, so it must run after drawing and before the buffers are swapped, with the
 * GL context current.
 */
#include "ui/screenshot.h"

#include <GL/gl.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace quennel {

bool write_framebuffer_png(int width, int height, const std::string& path) {
    if (width <= 0 || height <= 0) return false;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    // Rows are packed without padding, as the stride below assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL rows run bottom-up; PNG rows top-down.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::vector<unsigned char> flipped(pixels.size());
    for (int y = 0; y < height; ++y) {
        std::copy_n(pixels.data() + (height - 1 - y) * stride, stride, flipped.data() + y * stride);
    }
    // The framebuffer's alpha is whatever blending left there; forcing 255 makes the image opaque.
    for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
    // The process id keeps concurrent processes from sharing a temporary file.
    const std::string tmp = path + ".tmp-" + std::to_string(getpid());
    if (stbi_write_png(tmp.c_str(), width, height, 4, flipped.data(), static_cast<int>(stride)) == 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace quennel
