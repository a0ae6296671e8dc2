#pragma once
// What a frame changes on screen. The window keeps the last frame's pixels (in its back buffer or
// a picture of its own); each frame redraws, from the background up, only the pixels where what it
// draws differs from the last frame, and the rest stays as it was.

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace quennel {

// A rectangle of framebuffer pixels, top-down: [x0, x1) × [y0, y1).
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool operator==(const PixelRect&) const = default;
};

// Each draw list is a sequence of shapes (a triangle with its vertices, clip rectangle and texture,
// or a callback with its clip rectangle), compared with the same list of the last frame: what lies
// between their common beginning and their common end is redrawn, where it was and where it is.
// A pixel outside that is covered by the same shapes in the same order in both frames.
class FrameDamage {
public:
    // The pixels this frame must draw: the whole frame when asked (a new picture), when its size
    // or a texture changed, or when the draw data is not in whole pixels.
    PixelRect take(const ImDrawData& data, int width, int height, bool whole);

private:
    struct Shapes {
        std::vector<std::uint64_t> keys;
        std::vector<PixelRect> boxes;
    };
    std::vector<Shapes> last_;
    std::vector<Shapes> now_;
    int width_ = 0;
    int height_ = 0;
    std::uint64_t textures_ = 0;
    bool known_ = false;
};

// Limits every command of the draw data to the rectangle: what lies outside is not drawn.
void clip_draw_data(ImDrawData& data, const PixelRect& rect);

// Textures' pixels changed (made, replaced or deleted): the next frame is drawn whole.
void note_textures_changed();

}  // namespace quennel
