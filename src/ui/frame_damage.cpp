/*
 * Turns every frame's draw data into a list of hashed shapes with pixel boxes, compares it with
 * the list kept from the frame before, and returns one rectangle enclosing all that differs. The
 * shapes are recorded even when the whole frame has to be drawn, so the next call has something to
 * compare with. Textures are known here only by their identifier, so a shared counter tells when
 * their contents changed. The draw data must go through the comparison before it is clipped to the
 * result, because clip rectangles are part of the hashes.
 */
#include "ui/frame_damage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace quennel {

namespace {

// Relaxed ordering is enough: only the count itself is compared, and no other data is published
// through it.
std::atomic<std::uint64_t> g_textures{0};

// The result depends on the order of the words. Multiplying carries differences only towards the
// high bits, so the shift folds them back into the low ones.
constexpr std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
    h ^= word;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// Compares floats by their bits, so 0.0 and -0.0 count as different.
std::uint64_t bits_of(float a, float b) {
    std::uint32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return (static_cast<std::uint64_t>(x) << 32) | y;
}

std::uint64_t vertex_key(std::uint64_t h, const ImDrawVert& v) {
    h = mix(h, bits_of(v.pos.x, v.pos.y));
    h = mix(h, bits_of(v.uv.x, v.uv.y));
    return mix(h, v.col);
}

// An empty side is skipped, or its coordinates would stretch the result: {0,0,0,0} with
// {10,10,20,20} must give the latter, not {0,0,20,20}.
PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Rectangles that do not overlap give an inverted result, such as x0 = 8 with x1 = 5, which
// empty() recognises.
PixelRect meet(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The pixels whose centres may lie in [x0, x1) × [y0, y1): rounded outwards.
PixelRect pixels_of(float x0, float y0, float x1, float y1) {
    // For example, 2.3 to 4.1 becomes 2 to 5.
    return {static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)), static_cast<int>(std::ceil(x1)),
            static_cast<int>(std::ceil(y1))};
}

}  // namespace

PixelRect FrameDamage::take(const ImDrawData& data, int width, int height, bool whole) {
    const PixelRect all{0, 0, width, height};
    const std::uint64_t textures = g_textures.load(std::memory_order_relaxed);
    // Clip rectangles are turned into pixels by rounding: only whole pixels at scale 1 keep a
    // redrawn part the same as the whole frame's.
    const bool whole_pixels = data.FramebufferScale.x == 1.0f && data.FramebufferScale.y == 1.0f &&
                              data.DisplayPos.x == std::floor(data.DisplayPos.x) && data.DisplayPos.y == std::floor(data.DisplayPos.y);
    whole = whole || !known_ || !whole_pixels || width != width_ || height != height_ || textures != textures_;
    const float dx = data.DisplayPos.x, dy = data.DisplayPos.y;
    now_.resize(static_cast<std::size_t>(std::max(0, data.CmdListsCount)));
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        Shapes& shapes = now_[static_cast<std::size_t>(i)];
        shapes.keys.clear();
        shapes.boxes.clear();
        for (const ImDrawCmd& command : list.CmdBuffer) {
            const ImVec4& c = command.ClipRect;
            const PixelRect clip = meet(pixels_of(c.x - dx, c.y - dy, c.z - dx, c.w - dy), all);
            // The clip rectangle goes into the key of each shape of the command, so a changed clip
            // marks them all as changed.
            std::uint64_t head = mix(mix(0x51ED270B27ull, bits_of(c.x, c.y)), bits_of(c.z, c.w));
            if (command.UserCallback != nullptr) {
                head = mix(head, reinterpret_cast<std::uintptr_t>(command.UserCallback));
                shapes.keys.push_back(mix(head, reinterpret_cast<std::uintptr_t>(command.UserCallbackData)));
                shapes.boxes.push_back(clip);
                continue;
            }
            head = mix(head, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(command.TextureId)));
            // No key is stored either, so such a command cannot disturb the matching of its
            // neighbours.
            if (clip.empty()) continue;  // draws nothing
            const ImDrawIdx* index = list.IdxBuffer.Data + command.IdxOffset;
            const ImDrawVert* vertices = list.VtxBuffer.Data + command.VtxOffset;
            for (unsigned int t = 0; t + 3 <= command.ElemCount; t += 3) {
                const ImDrawVert& a = vertices[index[t]];
                const ImDrawVert& b = vertices[index[t + 1]];
                const ImDrawVert& v = vertices[index[t + 2]];
                shapes.keys.push_back(vertex_key(vertex_key(vertex_key(head, a), b), v));
                const PixelRect box = pixels_of(std::min({a.pos.x, b.pos.x, v.pos.x}) - dx, std::min({a.pos.y, b.pos.y, v.pos.y}) - dy,
                                                std::max({a.pos.x, b.pos.x, v.pos.x}) - dx, std::max({a.pos.y, b.pos.y, v.pos.y}) - dy);
                shapes.boxes.push_back(meet(box, clip));
            }
        }
    }
    PixelRect damage;
    if (!whole) {
        const auto changed = [&](const Shapes& before, const Shapes& after) {
            const std::size_t n = before.keys.size(), m = after.keys.size();
            // Old A B C D against new A X C D gives head 1 and tail 2, leaving only the boxes of B
            // and X. The tail stops at the head so that no shape is matched twice: A against A A
            // leaves just the second A.
            std::size_t head = 0;
            while (head < n && head < m && before.keys[head] == after.keys[head]) ++head;
            std::size_t tail = 0;
            while (tail < n - head && tail < m - head && before.keys[n - 1 - tail] == after.keys[m - 1 - tail]) ++tail;
            for (std::size_t k = head; k < n - tail; ++k) damage = unite(damage, before.boxes[k]);
            for (std::size_t k = head; k < m - tail; ++k) damage = unite(damage, after.boxes[k]);
        };
        const Shapes none;
        // A list present in only one of the frames is compared with an empty one, so all its boxes
        // become damage.
        for (std::size_t i = 0; i < std::max(now_.size(), last_.size()); ++i) {
            changed(i < last_.size() ? last_[i] : none, i < now_.size() ? now_[i] : none);
        }
    }
    // Swapping keeps the buffers of both frames allocated for reuse.
    std::swap(last_, now_);
    width_ = width;
    height_ = height;
    textures_ = textures;
    known_ = true;
    return whole ? all : meet(damage, all);
}

void clip_draw_data(ImDrawData& data, const PixelRect& rect) {
    const float x0 = data.DisplayPos.x + static_cast<float>(rect.x0), x1 = data.DisplayPos.x + static_cast<float>(rect.x1);
    const float y0 = data.DisplayPos.y + static_cast<float>(rect.y0), y1 = data.DisplayPos.y + static_cast<float>(rect.y1);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        for (ImDrawCmd& command : data.CmdLists[i]->CmdBuffer) {
            ImVec4& clip = command.ClipRect;
            clip.x = std::max(clip.x, x0);
            clip.y = std::max(clip.y, y0);
            // The far edge never falls below the near one: a clip of 100 to 200 limited to 0 to 50
            // becomes 100 to 100, which has no width.
            clip.z = std::max(clip.x, std::min(clip.z, x1));
            clip.w = std::max(clip.y, std::min(clip.w, y1));
        }
    }
}

// Each FrameDamage remembers the count it last saw, so several calls between two frames cost one
// whole redraw.
void note_textures_changed() { g_textures.fetch_add(1, std::memory_order_relaxed); }

}  // namespace quennel
