// The font set: the embedded Geist faces in their families, the text sizes derived from the
// `font_size` setting, and the glyph atlas that holds every (family, pixel size) the interface
// draws with, line-icon rasters included.
//
// Dear ImGui bakes each font at one pixel size. A FontSet therefore bakes a fixed list of sizes
// when it is built and, when a size that is not baked is asked for during a frame, answers with
// the nearest baked one and bakes the exact size on the next rebuild (see appearance.h, which
// rebuilds between frames).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/font_size.h"

namespace quennel {

enum class FontFamily : std::uint8_t {
    Proportional,       // "GeistSans-Regular", then the default fallbacks (all ordinary text)
    Monospace,          // "GeistMono-Regular", then the default fallbacks
    GeistSansMedium,    // named family "GeistSans-Medium": Medium, then Regular
    GeistSansSemiBold,  // named family "GeistSans-SemiBold": SemiBold, then Regular
    GeistMonoMedium,    // named family "GeistMono-Medium": Mono Medium, then Mono Regular
};

// Notes a character the interface measures or draws: one that a font of the last build lacks
// makes every font set rebuild before the next frame with it merged from a face that has it
// (Geist, DejaVu, Droid Sans Fallback for Chinese and Japanese, Nanum Gothic for Korean, Symbola for emoji and
// other symbols). Called for every character Dear ImGui decodes; cheap for a known character.
void note_drawn_character(char32_t c);
// The characters asked for so far, in order of code point.
std::vector<char32_t> asked_characters();

// The family registered under a name ("GeistSans-SemiBold", ...); none for another name.
std::optional<FontFamily> font_family_by_name(std::string_view name);

enum class TextStyle : std::uint8_t { Small, Body, Monospace, Button, Heading };

// Sizes in points of the five text styles for a `font_size`.
struct TextSizes {
    float small = 12.0f;
    float body = 15.0f;
    float monospace = 14.0f;
    float button = 15.0f;
    float heading = 20.0f;

    float of(TextStyle style) const;
    FontFamily family_of(TextStyle style) const;
};

// The `font_size` setting as applied (settings/font_size.h): clamped to [6, 48]; a value that is
// not finite gives 15.
inline float clamp_font_size(float font_size) { return usable_font_size(font_size); }
// small = max(font_size - 3, 9), body, monospace = font_size - 1, button, heading = font_size + 5.
TextSizes text_sizes(float font_size);

class FontSet {
public:
    // The text sizes (points) and the zoom factor of the next build. Changing either rebakes
    // every font at the new pixel sizes; sizes asked for earlier stay in the set.
    void configure(const TextSizes& sizes, float zoom);

    // Clears the atlas and bakes the whole set into it; afterwards every earlier request is met.
    void build(ImFontAtlas& atlas);
    // Takes the fonts of an atlas already built with every font of the set (an atlas that contexts
    // share may hold more), as build would have made them; false, nothing changed, when one is missing.
    bool adopt(const ImFontAtlas& atlas);
    // A new size or zoom, or a character a font lacks, was asked for since the last build.
    bool needs_build() const;

    // The font of a family at a size in points (zoom applied). Between builds, a size that is not
    // baked yet gives the nearest baked size of the family and is baked at the next build.
    ImFont* font(FontFamily family, float size_points);
    ImFont* text_style_font(TextStyle style) { return font(sizes_.family_of(style), sizes_.of(style)); }
    ImFont* body_font() { return text_style_font(TextStyle::Body); }

    // The line-icon raster for an icon of size_points: the baked raster closest to its pixel size
    // (whose pixel height is then in raster_pixels); nullptr before the first build. A size not
    // baked yet is baked at the next build.
    ImFont* icon_font(float size_points, float& raster_pixels);

    const TextSizes& sizes() const { return sizes_; }
    float zoom() const { return zoom_; }
    int baked_font_count() const { return static_cast<int>(fonts_.size()); }
    // Builds so far: each one is a pause of the window's thread.
    int builds() const { return builds_; }

private:
    using FontKey = std::pair<FontFamily, int>;  // family, pixel height
    // What a build bakes: the text fonts in order (the body font first), the icon raster heights.
    struct Plan {
        std::vector<FontKey> text;
        std::set<int> icons;
    };

    Plan plan() const;

    int pixels_of(float size_points) const;
    void add_family_font(ImFontAtlas& atlas, FontFamily family, int pixels);
    // A face's ranges with the asked characters added (kept until the next build).
    const ImWchar* ranges_with_extras(const ImWchar* ranges);
    void know_common_glyphs() const;

    TextSizes sizes_;
    float zoom_ = 1.0f;
    bool needs_build_ = true;
    int builds_ = 0;
    // Requests are kept in half points so that they are rebaked at the right size after a zoom.
    std::set<std::pair<FontFamily, int>> requested_half_points_;
    std::set<int> requested_icon_half_points_;
    std::map<FontKey, ImFont*> fonts_;
    std::map<int, ImFont*> icon_fonts_;
    // The asked characters merged into this build, and the demand's generation they make up.
    std::vector<char32_t> extras_;
    std::uint64_t demand_generation_ = 0;
    std::map<const ImWchar*, std::vector<ImWchar>> merged_ranges_;
};

}  // namespace quennel
