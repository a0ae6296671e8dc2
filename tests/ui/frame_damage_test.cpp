#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "ui/frame_damage.h"

namespace quennel::test {
namespace {

constexpr int width = 64;
constexpr int height = 48;

// Stands for the panels' clears: fills the command's clip rectangle, rounded, with its colour.
void fill_callback(const ImDrawList*, const ImDrawCmd*) {}

// A draw list described as a scene: the rectangles and triangles it draws, each in a clip rectangle,
// with a texture; a fill is a callback.
struct Shape {
    enum Kind { Rect, Triangle, Fill } kind = Rect;
    ImVec2 a, b, c;
    ImU32 colour = 0;
    ImVec4 clip{0, 0, width, height};
    int texture = 1;
};
using Scene = std::vector<std::vector<Shape>>;

struct Frame {
    ImDrawListSharedData shared;
    std::vector<std::unique_ptr<ImDrawList>> lists;
    ImDrawData data;

    explicit Frame(const Scene& scene) {
        shared.ClipRectFullscreen = ImVec4(0, 0, width, height);
        shared.TexUvWhitePixel = ImVec2(0, 0);
        shared.InitialFlags = ImDrawListFlags_None;
        for (const std::vector<Shape>& shapes : scene) {
            auto list = std::make_unique<ImDrawList>(&shared);
            list->_ResetForNewFrame();
            for (const Shape& s : shapes) {
                list->PushClipRect(ImVec2(s.clip.x, s.clip.y), ImVec2(s.clip.z, s.clip.w));
                list->PushTextureID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(s.texture)));
                if (s.kind == Shape::Rect) list->AddRectFilled(s.a, s.b, s.colour);
                if (s.kind == Shape::Triangle) list->AddTriangleFilled(s.a, s.b, s.c, s.colour);
                if (s.kind == Shape::Fill) list->AddCallback(fill_callback, reinterpret_cast<void*>(static_cast<std::uintptr_t>(s.colour)));
                list->PopTextureID();
                list->PopClipRect();
            }
            data.CmdLists.push_back(list.get());
            lists.push_back(std::move(list));
        }
        data.Valid = true;
        data.CmdListsCount = data.CmdLists.Size;
        data.DisplayPos = ImVec2(0, 0);
        data.DisplaySize = ImVec2(width, height);
        data.FramebufferScale = ImVec2(1, 1);
    }
};

using Pixels = std::vector<std::uint64_t>;

double edge(ImVec2 a, ImVec2 b, double x, double y) { return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x); }

// Draws the draw data the way the renderer does: each command in its scissor (the clip rectangle
// truncated), a pixel taken when its centre is inside the triangle; each pixel keeps a value that
// depends on what was drawn on it and in which order. A fill clears its rounded clip rectangle.
void draw(const ImDrawData& data, Pixels& pixels) {
    for (const ImDrawList* list : data.CmdLists) {
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            const ImVec4 c = cmd.ClipRect;
            if (cmd.UserCallback != nullptr) {
                const int x0 = static_cast<int>(std::round(c.x)), x1 = static_cast<int>(std::round(c.z));
                const int y0 = static_cast<int>(std::round(c.y)), y1 = static_cast<int>(std::round(c.w));
                for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
                    for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
                        pixels[y * width + x] = reinterpret_cast<std::uintptr_t>(cmd.UserCallbackData);
                continue;
            }
            if (c.z <= c.x || c.w <= c.y) continue;
            const int x0 = static_cast<int>(c.x), x1 = static_cast<int>(c.z), y0 = static_cast<int>(c.y), y1 = static_cast<int>(c.w);
            const std::uint64_t texture = reinterpret_cast<std::uintptr_t>(cmd.TextureId);
            for (unsigned t = 0; t + 3 <= cmd.ElemCount; t += 3) {
                const ImDrawVert* v = list->VtxBuffer.Data + cmd.VtxOffset;
                const ImDrawIdx* i = list->IdxBuffer.Data + cmd.IdxOffset + t;
                const ImDrawVert &p = v[i[0]], &q = v[i[1]], &r = v[i[2]];
                const double area = edge(p.pos, q.pos, r.pos.x, r.pos.y);
                if (area == 0) continue;
                for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
                    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
                        const double cx = x + 0.5, cy = y + 0.5;
                        const double e0 = edge(p.pos, q.pos, cx, cy) * area, e1 = edge(q.pos, r.pos, cx, cy) * area,
                                     e2 = edge(r.pos, p.pos, cx, cy) * area;
                        if (e0 < 0 || e1 < 0 || e2 < 0) continue;
                        std::uint64_t& pixel = pixels[y * width + x];
                        pixel = pixel * 1000003u + p.col * 31u + q.col * 7u + r.col + texture * 131u;
                    }
                }
            }
        }
    }
}

Pixels whole(const Scene& scene) {
    Frame frame(scene);
    Pixels pixels(width * height, 0);
    draw(frame.data, pixels);
    return pixels;
}

// Draws the scene over the kept picture as the window does: only the damage, cleared first.
PixelRect draw_damage(FrameDamage& damage, const Scene& scene, Pixels& picture, bool fresh = false) {
    Frame frame(scene);
    const PixelRect rect = damage.take(frame.data, width, height, fresh);
    if (rect.empty()) return rect;
    clip_draw_data(frame.data, rect);
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x) picture[y * width + x] = 0;
    draw(frame.data, picture);
    return rect;
}

Shape random_shape(std::mt19937& random) {
    std::uniform_real_distribution<float> coord(-4.0f, width + 4.0f);
    std::uniform_int_distribution<int> pick(0, 9);
    Shape s;
    const int kind = pick(random);
    s.kind = kind < 5 ? Shape::Rect : kind < 9 ? Shape::Triangle : Shape::Fill;
    // Whole and half coordinates, as drawn text and widgets have.
    const auto snap = [&](float v) { return std::round(v * 2.0f) / 2.0f; };
    s.a = ImVec2(snap(coord(random)), snap(coord(random) * height / width));
    s.b = ImVec2(snap(coord(random)), snap(coord(random) * height / width));
    s.c = ImVec2(snap(coord(random)), snap(coord(random) * height / width));
    s.colour = static_cast<ImU32>(random()) | IM_COL32_A_MASK;
    if (pick(random) < 4) {
        const float x0 = coord(random) * 0.8f, y0 = coord(random) * 0.6f;
        s.clip = ImVec4(x0, y0, x0 + coord(random) / 2 + 0.3f, y0 + coord(random) / 3 + 0.7f);
    }
    s.texture = pick(random) < 8 ? 1 : 2;
    return s;
}

// What changes from one frame to the next: a shape recoloured, moved, added or taken away, its
// clip or texture changed, lists swapped, added or closed.
void change(Scene& scene, std::mt19937& random) {
    std::uniform_int_distribution<int> what(0, 8);
    if (scene.empty()) scene.emplace_back();
    std::vector<Shape>& list = scene[random() % scene.size()];
    const std::size_t at = list.empty() ? 0 : random() % list.size();
    switch (what(random)) {
        case 0:
            if (!list.empty()) list[at].colour ^= 0x00010203u;
            break;
        case 1:
            if (!list.empty()) {
                list[at].a.x += 1;
                list[at].b.y -= 0.5f;
            }
            break;
        case 2: list.insert(list.begin() + static_cast<long>(at), random_shape(random)); break;
        case 3:
            if (!list.empty()) list.erase(list.begin() + static_cast<long>(at));
            break;
        case 4:
            if (!list.empty()) list[at].clip = random_shape(random).clip;
            break;
        case 5:
            if (!list.empty()) list[at].texture = 3 - list[at].texture;
            break;
        case 6:
            if (scene.size() > 1) std::swap(scene[0], scene[scene.size() - 1]);
            break;
        case 7: scene.push_back({random_shape(random), random_shape(random)}); break;
        case 8:
            if (scene.size() > 1) scene.erase(scene.begin() + static_cast<long>(random() % scene.size()));
            break;
    }
}

TEST(FrameDamage, AFrameDrawnOnlyWhereItChangedEqualsTheWholeFrame) {
    std::mt19937 random(7);
    for (int run = 0; run < 40; ++run) {
        Scene scene(3);
        for (auto& list : scene)
            for (int i = 0; i < 12; ++i) list.push_back(random_shape(random));
        FrameDamage damage;
        Pixels picture(width * height, 0);
        draw_damage(damage, scene, picture);
        ASSERT_EQ(picture, whole(scene));
        for (int step = 0; step < 30; ++step) {
            const int changes = 1 + static_cast<int>(random() % 3);
            for (int i = 0; i < changes; ++i) change(scene, random);
            draw_damage(damage, scene, picture);
            ASSERT_EQ(picture, whole(scene)) << "run " << run << " step " << step;
        }
    }
}

TEST(FrameDamage, OnlyWhatChangedIsRedrawn) {
    // A panel, a list of rows and a counter over them, in one draw list.
    Scene scene(1);
    scene[0].push_back({Shape::Fill, {}, {}, {}, 0x101010, {0, 0, width, height}});
    for (int row = 0; row < 8; ++row)
        scene[0].push_back({Shape::Rect, ImVec2(2, 2.0f + 5 * row), ImVec2(60, 6.0f + 5 * row), {}, IM_COL32(200, 200, 200, 255)});
    FrameDamage damage;
    Pixels picture(width * height, 0);
    EXPECT_EQ(draw_damage(damage, scene, picture), (PixelRect{0, 0, width, height}));
    EXPECT_TRUE(draw_damage(damage, scene, picture).empty());

    // One row recoloured: that row alone.
    scene[0][4].colour = IM_COL32(10, 200, 10, 255);
    EXPECT_EQ(draw_damage(damage, scene, picture), (PixelRect{2, 17, 60, 21}));
    // A row that moves: where it was and where it is.
    scene[0][8].a.y += 3;
    scene[0][8].b.y += 3;
    EXPECT_EQ(draw_damage(damage, scene, picture), (PixelRect{2, 37, 60, 44}));
    // A shape added in the middle shifts the rest of the list but not what is drawn.
    scene[0].insert(scene[0].begin() + 3, Shape{Shape::Rect, ImVec2(10, 30), ImVec2(12, 31), {}, IM_COL32(1, 2, 3, 255)});
    EXPECT_EQ(draw_damage(damage, scene, picture), (PixelRect{10, 30, 12, 31}));
    EXPECT_EQ(picture, whole(scene));

    // A new picture, or a texture whose pixels changed, is drawn whole.
    EXPECT_EQ(draw_damage(damage, scene, picture, true), (PixelRect{0, 0, width, height}));
    note_textures_changed();
    EXPECT_EQ(draw_damage(damage, scene, picture), (PixelRect{0, 0, width, height}));
    EXPECT_TRUE(draw_damage(damage, scene, picture).empty());
}

}  // namespace
}  // namespace quennel::test
