/*
 * Checks which picture stands for a file or folder, from the mapping of type to icon name up to
 * the bounds of what is drawn in a cell. The fixture writes a small icon theme into a temporary
 * directory, and the icon cache reads it through a lookup while a counting factory hands out
 * made-up textures. The count and the ids then show whether a request made a new texture or reused
 * one. The cell tests draw a headless frame first and only then read ImGui's draw data back. They
 * tell the picture sources apart by texture id alone, so the ids used by the atlas, the fakes and
 * the factory must stay distinct.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <stb_image_write.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_icons.h"
#include "support/headless_ui.h"
#include "support/temp_dir.h"
#include "ui/file_type_icons.h"
#include "ui/lucide.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

TEST(FileTypeIcons, LineIconAndEmojiByType) {
    struct Case {
        bool is_dir, is_parent;
        const char* extension;
        // The line icon is coarser than the emoji: pdf, docx, csv and pptx all share "file-text"
        // but each has its own emoji, so both columns are needed. An empty or unlisted extension
        // falls to "file-text" with the plain page emoji.
        const char* icon;
        const char* emoji;
    };
    const Case cases[] = {
        {false, true, "", "corner-left-up", "\u2B06"},
        {true, true, "", "corner-left-up", "\u2B06"},  // ".." wins over the folder flag
        {true, false, "", "folder", "\U0001F4C1"},
        {false, false, "7z", "file-archive", "\U0001F4E6"},
        {false, false, "cab", "file-archive", "\U0001F4E6"},
        {false, false, "exe", "file-cog", "\u2699"},
        {false, false, "msi", "file-cog", "\u2699"},
        {false, false, "sh", "terminal", "\u2699"},
        {false, false, "ps1", "terminal", "\u2699"},
        {false, false, "tiff", "image", "\U0001F5BC"},
        {false, false, "svg", "image", "\U0001F5BC"},
        {false, false, "flac", "music", "\U0001F3B5"},
        {false, false, "webm", "film", "\U0001F3AC"},
        {false, false, "dll", "file-lock", "\U0001F512"},
        {false, false, "pdf", "file-text", "\U0001F4D5"},
        {false, false, "docx", "file-text", "\U0001F4D8"},
        {false, false, "csv", "file-text", "\U0001F4D7"},
        {false, false, "pptx", "file-text", "\U0001F4D9"},
        {false, false, "", "file-text", "\U0001F4C4"},
        {false, false, "PNG", "file-text", "\U0001F4C4"},  // compared exactly: callers pass lower case
        {false, false, "txt", "file-text", "\U0001F4C4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(file_type_icon_name(c.is_dir, c.is_parent, c.extension), c.icon);
        const FileTypeEmoji emoji = file_type_emoji(c.is_dir, c.is_parent, c.extension);
        EXPECT_EQ(emoji.emoji, c.emoji);
        // One grey is expected for every row, whatever the type.
        EXPECT_EQ(emoji.colour, IM_COL32(0x8A, 0x90, 0x9E, 0xFF));
        // The mapping gives only a name; this makes sure the icon table has an entry for it, so a
        // misspelt or removed icon fails here.
        EXPECT_NE(find_lucide_icon(c.icon), nullptr);
    }
}

// The key is what makes two requests share a texture. The extension is lower-cased, so "PnG" and
// "png" both give "file.png"; an empty extension leaves out the dot as well; the large variant
// gets its own key through the "@large" suffix.
TEST(FileTypeIcons, CacheKeys) {
    EXPECT_EQ(FileIconTextures::cache_key(true, "", false), "folder");
    EXPECT_EQ(FileIconTextures::cache_key(true, "", true), "folder@large");
    EXPECT_EQ(FileIconTextures::cache_key(false, "PnG", false), "file.png");
    EXPECT_EQ(FileIconTextures::cache_key(false, "png", true), "file.png@large");
    EXPECT_EQ(FileIconTextures::cache_key(false, "", false), "file");
    EXPECT_EQ(FileIconTextures::cache_key(false, "", true), "file@large");
}

// Makes no real texture, only a distinct id for each call: 1001, 1002 and so on, since the count
// is raised before the id is built. These cannot collide with the small ids that the cell tests
// use for the atlas and thumbnails.
class CountingFactory final : public TextureFactory {
public:
    Texture create_texture(const IconPixels& pixels) override {
        ++created;
        sides.push_back(pixels.width);
        return Texture{reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1000 + created)), pixels.width, pixels.height};
    }
    void destroy_texture(ImTextureID) override { ++destroyed; }
    int created = 0;
    int destroyed = 0;
    std::vector<int> sides;
};

// Writes an opaque white square, creating its directories first. The ASSERT needs a function
// returning void, and on failure it leaves only this helper, not the test that called it.
void write_png(const fs::path& path, int side) {
    fs::create_directories(path.parent_path());
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 255);
    ASSERT_NE(stbi_write_png(path.c_str(), side, side, 4, rgba.data(), side * 4), 0);
}

// A theme with a folder icon and a PNG-file icon in two sizes, and no generic icons.
class IconCache : public ::testing::Test {
protected:
    void SetUp() override {
        // Two types are known, but only image/png gets a picture below, under the name image-png.
        // A .txt file therefore has a type and still no icon, which is the case the absence and
        // line icon checks rely on.
        write_file(tmp / "data/mime/globs2", "50:image/png:*.png\n50:text/plain:*.txt\n");
        write_file(tmp / "icons/T/index.theme",
                   "[Icon Theme]\nDirectories=32x32/mimetypes,96x96/mimetypes,96x96/places\n"
                   "[32x32/mimetypes]\nSize=32\n[96x96/mimetypes]\nSize=96\n[96x96/places]\nSize=96\n");
        write_png(tmp / "icons/T/32x32/mimetypes/image-png.png", 32);
        write_png(tmp / "icons/T/96x96/mimetypes/image-png.png", 96);
        write_png(tmp / "icons/T/96x96/places/folder.png", 96);
    }
    // Builds a new lookup over the temporary tree on each call and gives up ownership, so each
    // cache in a test starts with its own.
    std::unique_ptr<FileTypeIconLookup> lookup() const {
        IconThemeSearch s;
        s.data_dirs = {(tmp / "data").string()};
        s.icon_dirs = {(tmp / "icons").string()};
        s.theme = "T";
        return std::make_unique<FileTypeIconLookup>(s);
    }
    TempDir tmp;
    // Lives in the fixture, so it outlasts the caches, which are locals of the test bodies.
    CountingFactory factory;
};

TEST_F(IconCache, EachKeyIsLookedUpOnceAndCaseVariantsShareIt) {
    FileIconTextures cache(factory, lookup());
    const auto large = shell_file_type_icon(cache, false, "PNG", true);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->width, 96);
    const auto again = shell_file_type_icon(cache, false, "png", true);
    ASSERT_TRUE(again);
    // "PNG" and "png" meet in the key "file.png@large", so the second request gets the first
    // texture and the count stays at 1.
    EXPECT_EQ(again->id, large->id);
    EXPECT_EQ(factory.created, 1);

    const auto small = shell_file_type_icon(cache, false, "png", false);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 32);
    EXPECT_NE(small->id, large->id);
    // The extension passed for a folder plays no part in finding its icon. This adds the third
    // key, after the large and small PNG-file icons.
    const auto folder = shell_file_type_icon(cache, true, "ignored", true);
    ASSERT_TRUE(folder);
    EXPECT_EQ(factory.created, 3);
    EXPECT_EQ(cache.size(), 3u);

    // Icons already made stay even when the theme changes on disk.
    fs::remove_all(tmp / "icons");
    // The theme's files are gone by now, so the same id can only come from the cache.
    EXPECT_EQ(shell_file_type_icon(cache, false, "png", true)->id, large->id);
    EXPECT_EQ(factory.created, 3);
    EXPECT_EQ(factory.destroyed, 0);
}

TEST_F(IconCache, AbsenceIsCachedToo) {
    FileIconTextures cache(factory, lookup());
    EXPECT_FALSE(shell_file_type_icon(cache, false, "txt", true));
    EXPECT_FALSE(shell_file_type_icon(cache, false, "", true));
    // An icon appearing later is not looked for again during the run.
    write_png(tmp / "icons/T/96x96/mimetypes/text-plain.png", 96);
    EXPECT_FALSE(shell_file_type_icon(cache, false, "txt", true));
    // Two keys, one for "txt" and one for the empty extension, are held although neither has a
    // picture; the repeated "txt" request added none.
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(factory.created, 0);

    // A null lookup is a valid state: requests for a folder and for a file both come back empty.
    FileIconTextures no_theme(factory, nullptr);
    EXPECT_FALSE(shell_file_type_icon(no_theme, true, "", true));
    EXPECT_FALSE(shell_file_type_icon(no_theme, false, "png", false));
}

class FakeThumbnails final : public ThumbnailSource {
public:
    bool is_previewable(std::string_view extension) const override { return extension == "png" || extension == "txt"; }
    // Notes each request before answering, so pending ones are listed too. Only "/ready.png" has a
    // picture, twice as wide as tall; an empty result means not ready, and the cell must fall back
    // to an icon.
    std::optional<Texture> thumbnail(std::string_view path, std::string_view, int size, std::uint64_t) override {
        asked.emplace_back(path);
        sizes.push_back(size);
        if (path == "/ready.png") return Texture{reinterpret_cast<ImTextureID>(std::uintptr_t{7}), 200, 100};
        return std::nullopt;
    }
    std::vector<std::string> asked;
    std::vector<int> sizes;
};

// The rectangle drawn with each texture in the last frame.
std::map<ImTextureID, std::pair<ImVec2, ImVec2>> drawn_textures() {
    // Starts each box inside out, at 1e9 and -1e9, so the first vertex sets both corners. Commands
    // with the same texture grow one shared box. The corners come from the vertices, so clipping
    // is not taken into account.
    std::map<ImTextureID, std::pair<ImVec2, ImVec2>> out;
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.ElemCount == 0 || cmd.UserCallback) continue;
            auto [it, fresh] = out.try_emplace(cmd.TextureId, ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                // An index is relative to its command's VtxOffset, so both offsets are needed to
                // reach the right vertex in a list with several commands.
                const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset];
                it->second.first = ImVec2(std::min(it->second.first.x, v.pos.x), std::min(it->second.first.y, v.pos.y));
                it->second.second = ImVec2(std::max(it->second.second.x, v.pos.x), std::max(it->second.second.y, v.pos.y));
            }
        }
    }
    return out;
}

TEST_F(IconCache, IconCellPicksThumbnailThemeIconOrLineIcon) {
    HeadlessUi ui;
    ui.install_appearance();
    FileIconTextures cache(factory, lookup());
    FakeThumbnails thumbnails;
    const ImTextureID atlas = reinterpret_cast<ImTextureID>(std::uintptr_t{1});
    const ImTextureID thumb = reinterpret_cast<ImTextureID>(std::uintptr_t{7});
    struct Case {
        const char* name;
        FileIconEntry entry;
        bool thumbnails_on;
        // Null marks a theme icon, whose id depends on how many textures the factory has made so
        // far; it is found after drawing.
        ImTextureID expected;  // the texture drawn in the cell
        float expected_side;   // its larger side
    };
    const Case cases[] = {
        {"ready thumbnail", {false, false, "png", "/ready.png"}, true, thumb, 112.0f},
        {"pending thumbnail: theme icon", {false, false, "png", "/pending.png"}, true, nullptr, 112.0f * 0.85f},
        {"thumbnails off: theme icon", {false, false, "png", "/ready.png"}, false, nullptr, 112.0f * 0.85f},
        {"folder: theme icon", {true, false, "", "/dir"}, true, nullptr, 112.0f * 0.85f},
        {"no theme icon: line icon", {false, false, "txt", "/pending.txt"}, true, atlas, 112.0f * 0.55f},
        {"parent row: line icon", {false, true, "", "/.."}, true, atlas, 112.0f * 0.55f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int created_before = factory.created;
        ImVec2 cell_min;
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 300));
            // Without decoration and background the window draws nothing of its own with the atlas
            // texture, which would otherwise widen the atlas box and spoil the check that a line
            // icon is the only thing drawn.
            ImGui::Begin("grid", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
            // Read before the cell is shown, because drawing an item moves the cursor on.
            cell_min = ImGui::GetCursorScreenPos();
            show_file_icon_cell(c.entry, c.thumbnails_on, &thumbnails, 112.0f, cache);
            ImGui::End();
        });
        const auto drawn = drawn_textures();
        ImTextureID expected = c.expected;
        if (expected == nullptr) {
            // The theme icon made in this frame or an earlier one: the only texture of the factory drawn.
            for (const auto& [id, rect] : drawn) {
                if (id != atlas && id != thumb) expected = id;
            }
            ASSERT_NE(expected, nullptr);
        } else {
            ASSERT_TRUE(drawn.count(expected));
            if (expected == atlas) {
                EXPECT_EQ(drawn.size(), 1u);
            }
        }
        const auto [min, max] = drawn.at(expected);
        const ImVec2 centre(cell_min.x + 56.0f, cell_min.y + 56.0f);
        if (expected == atlas) {
            // The line icon's strokes lie inside its square, centred in the cell.
            const float half = c.expected_side * 0.5f;
            EXPECT_GE(min.x, centre.x - half - 1.0f);
            EXPECT_GE(min.y, centre.y - half - 1.0f);
            EXPECT_LE(max.x, centre.x + half + 1.0f);
            EXPECT_LE(max.y, centre.y + half + 1.0f);
            // Keeps the icon from being far too small: its square is 112 * 0.55 = 61.6 pixels, so
            // the strokes must span about 37 of them.
            EXPECT_GE(std::max(max.x - min.x, max.y - min.y), c.expected_side * 0.6f);
        } else {
            // A picture keeps its aspect ratio, fitted in its square and centred in the cell.
            EXPECT_NEAR(std::max(max.x - min.x, max.y - min.y), c.expected_side, 1.0f);
            EXPECT_NEAR((min.x + max.x) * 0.5f, centre.x, 1.0f);
            EXPECT_NEAR((min.y + max.y) * 0.5f, centre.y, 1.0f);
        }
        // The pending row makes the PNG-file icon, the next row reuses it, and the folder row
        // makes the second; the other rows make none.
        EXPECT_LE(factory.created - created_before, 1);
    }
    // Thumbnails are asked for files only, at the cell size, and only while they are switched on.
    EXPECT_EQ(thumbnails.asked, (std::vector<std::string>{"/ready.png", "/pending.png", "/pending.txt"}));
    EXPECT_EQ(thumbnails.sizes, (std::vector<int>{112, 112, 112}));
    EXPECT_EQ(factory.created, 2);  // the large PNG-file icon and the large folder icon
}

// A page thousands of times taller than wide, or wider than tall: its thumbnail is drawn at least
// one pixel across, centred in the cell, never shrunk to nothing.
TEST_F(IconCache, AThinThumbnailIsDrawnAtLeastOnePixelAcross) {
    // Scaled to a 96-pixel cell, the short sides would be 3 * 96 / 4096 = 0.07 and 96 / 4096 =
    // 0.02 pixels, so both shapes need the one-pixel minimum. One id serves both, as each is drawn
    // in its own frame.
    class ThinThumbnails final : public ThumbnailSource {
    public:
        bool is_previewable(std::string_view) const override { return true; }
        std::optional<Texture> thumbnail(std::string_view path, std::string_view, int, std::uint64_t) override {
            if (path == "/tall.pdf") return Texture{reinterpret_cast<ImTextureID>(std::uintptr_t{8}), 3, 4096};
            return Texture{reinterpret_cast<ImTextureID>(std::uintptr_t{8}), 4096, 1};
        }
    };
    HeadlessUi ui;
    ui.install_appearance();
    FileIconTextures cache(factory, lookup());
    ThinThumbnails thumbnails;
    for (const char* path : {"/tall.pdf", "/wide.pdf"}) {
        SCOPED_TRACE(path);
        ImVec2 cell_min;
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 300));
            ImGui::Begin("grid", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
            cell_min = ImGui::GetCursorScreenPos();
            show_file_icon_cell({false, false, "pdf", path}, true, &thumbnails, 96.0f, cache);
            ImGui::End();
        });
        const auto drawn = drawn_textures();
        // Stops here if the thumbnail was not drawn, since at() below would throw on a missing id.
        ASSERT_TRUE(drawn.count(reinterpret_cast<ImTextureID>(std::uintptr_t{8})));
        const auto [min, max] = drawn.at(reinterpret_cast<ImTextureID>(std::uintptr_t{8}));
        EXPECT_GE(std::min(max.x - min.x, max.y - min.y), 1.0f);
        EXPECT_NEAR(std::max(max.x - min.x, max.y - min.y), 96.0f, 1.0f);
        EXPECT_NEAR((min.x + max.x) * 0.5f, cell_min.x + 48.0f, 1.0f);
        EXPECT_NEAR((min.y + max.y) * 0.5f, cell_min.y + 48.0f, 1.0f);
    }
}

// The size a picture is shown at within a box: its proportions kept, each side at least a pixel.
TEST(FittedPictures, ProportionsKeptAndNoSideUnderAPixel) {
    // With enlarge set, 50 x 100 grows to 56 x 112 in a 112 box; without it, the same picture
    // stays 50 x 100 even in 300 x 240. Shrinking happens either way: 600 x 300 is halved to 300 x
    // 150. Raising a thin side to one pixel leaves the long side at its fitted length.
    struct Case {
        int width, height;
        float max_width, max_height;
        bool enlarge;
        float expected_width, expected_height;
    };
    const Case cases[] = {
        {200, 100, 112, 112, true, 112, 56},   {50, 100, 112, 112, true, 56, 112}, {50, 100, 300, 240, false, 50, 100},
        {600, 300, 300, 240, false, 300, 150}, {3, 4096, 96, 96, true, 1, 96},     {3, 4096, 300, 240, false, 1, 240},
        {4096, 1, 300, 240, false, 300, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " in " << c.max_width << " x " << c.max_height);
        const ImVec2 size = fitted_picture_size(c.width, c.height, c.max_width, c.max_height, c.enlarge);
        EXPECT_FLOAT_EQ(size.x, c.expected_width);
        EXPECT_FLOAT_EQ(size.y, c.expected_height);
    }
}

}  // namespace
}  // namespace quennel::test
