#include "ui/fonts.h"

#include <misc/freetype/imgui_freetype.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "ui/embedded_fonts.h"
#include "ui/lucide.h"

namespace quennel {

namespace {

// Codepoints asked of the Geist faces (each face gives those it has: Latin, Cyrillic, punctuation,
// arrows and common symbols).
constexpr ImWchar geist_ranges[] = {0x0020, 0x052F, 0x1E00, 0x1EFF, 0x2000, 0x27BF, 0xFFFD, 0xFFFD, 0};

// Codepoints the fallback faces add where Geist has none: more Latin, Greek, punctuation, currency,
// arrows and the symbols the interface texts use.
constexpr ImWchar fallback_ranges[] = {
    0x0180, 0x024F, 0x0370, 0x03FF, 0x0500, 0x052F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2190, 0x21FF,
    0x2699, 0x2699, 0x26A0, 0x26A0, 0x2713, 0x2718, 0x2B06, 0x2B06, 0xFFFD, 0xFFFD, 0,
};

// The pictures that stand for control characters in names (U+2400 to U+2426), the replacement
// character of bytes that are not UTF-8 and the warning sign of strong headings; the symbol face
// supplies them to the families whose faces have none.
constexpr ImWchar control_picture_ranges[] = {0x2400, 0x2426, 0x26A0, 0x26A0, 0xFFFD, 0xFFFD, 0};

// The pictographs the file-type emoji use and the control pictures; the symbol face supplies them.
constexpr ImWchar emoji_ranges[] = {
    0x2400,  0x2426,  0x1F3AC, 0x1F3AC, 0x1F3B5, 0x1F3B5, 0x1F4C1, 0x1F4C1, 0x1F4C4, 0x1F4C4,
    0x1F4D5, 0x1F4D9, 0x1F4E6, 0x1F4E6, 0x1F512, 0x1F512, 0x1F5BC, 0x1F5BC, 0,
};

// Exactly the codepoints of the icon set, as ranges.
const ImWchar* lucide_ranges() {
    static const std::vector<ImWchar> ranges = [] {
        std::vector<char32_t> codepoints;
        for (const LucideIcon& icon : lucide_icon_set()) codepoints.push_back(icon.codepoint);
        std::sort(codepoints.begin(), codepoints.end());
        std::vector<ImWchar> out;
        for (std::size_t i = 0; i < codepoints.size();) {
            std::size_t j = i;
            while (j + 1 < codepoints.size() && codepoints[j + 1] <= codepoints[j] + 1) ++j;
            out.push_back(static_cast<ImWchar>(codepoints[i]));
            out.push_back(static_cast<ImWchar>(codepoints[j]));
            i = j + 1;
        }
        out.push_back(0);
        return out;
    }();
    return ranges.data();
}

// The characters the interface measured or drew that the fonts of a build lacked, for the whole
// process. Dear ImGui decodes every non-ASCII character of a text it measures or draws with
// ImTextCharFromUtf8; the link wraps that function (see cmake/ui_assets.cmake) so that each
// character is looked up in a bit set here, and one the set does not know yet is asked for: the
// next build of every font set merges it from the faces that have it.
class GlyphDemand {
public:
    static constexpr char32_t limit = 0x110000;

    void note(char32_t c) {
        if (c >= limit) return;
        const std::uint64_t bit = std::uint64_t{1} << (c % 64);
        std::atomic<std::uint64_t>& word = known_[c / 64];
        if ((word.load(std::memory_order_relaxed) & bit) != 0) return;
        if ((word.fetch_or(bit, std::memory_order_relaxed) & bit) != 0) return;
        const std::lock_guard lock(mutex_);
        asked_.push_back(c);
        generation_.fetch_add(1, std::memory_order_release);
    }
    // Marks characters as known without asking for them (those every font of a build has).
    void know(char32_t c) {
        if (c < limit) known_[c / 64].fetch_or(std::uint64_t{1} << (c % 64), std::memory_order_relaxed);
    }
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    // The characters asked for so far, sorted, and the generation they make up.
    std::vector<char32_t> asked(std::uint64_t& generation) const {
        const std::lock_guard lock(mutex_);
        generation = generation_.load(std::memory_order_relaxed);
        std::vector<char32_t> out = asked_;
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::array<std::atomic<std::uint64_t>, limit / 64> known_{};
    mutable std::mutex mutex_;
    std::vector<char32_t> asked_;
    std::atomic<std::uint64_t> generation_{0};
};

GlyphDemand& glyph_demand() {
    static GlyphDemand demand;
    return demand;
}

bool drawable_character(char32_t c) {
    // Controls are never drawn as such, and an invalid byte decodes to a lone surrogate.
    return c >= 0xA0 && (c < 0xD800 || c > 0xDFFF) && c < GlyphDemand::limit;
}

struct FaceSource {
    EmbeddedFont font;
    const ImWchar* ranges;
};

// The faces of a family, first face first.
std::vector<FaceSource> family_chain(FontFamily family) {
    switch (family) {
        case FontFamily::Proportional:
            return {{EmbeddedFont::GeistSansRegular, geist_ranges},
                    {EmbeddedFont::FallbackSans, fallback_ranges},
                    {EmbeddedFont::FallbackSymbols, emoji_ranges}};
        case FontFamily::Monospace:
            return {{EmbeddedFont::GeistMonoRegular, geist_ranges},
                    {EmbeddedFont::FallbackMono, fallback_ranges},
                    {EmbeddedFont::FallbackSans, fallback_ranges},
                    {EmbeddedFont::FallbackSymbols, emoji_ranges}};
        case FontFamily::GeistSansMedium:
            return {{EmbeddedFont::GeistSansMedium, geist_ranges},
                    {EmbeddedFont::GeistSansRegular, geist_ranges},
                    {EmbeddedFont::FallbackSymbols, control_picture_ranges}};
        case FontFamily::GeistSansSemiBold:
            return {{EmbeddedFont::GeistSansSemiBold, geist_ranges},
                    {EmbeddedFont::GeistSansRegular, geist_ranges},
                    {EmbeddedFont::FallbackSymbols, control_picture_ranges}};
        case FontFamily::GeistMonoMedium:
            return {{EmbeddedFont::GeistMonoMedium, geist_ranges},
                    {EmbeddedFont::GeistMonoRegular, geist_ranges},
                    {EmbeddedFont::FallbackSymbols, control_picture_ranges}};
    }
    return {};
}

const char* family_name(FontFamily family) {
    switch (family) {
        case FontFamily::Proportional: return "GeistSans-Regular";
        case FontFamily::Monospace: return "GeistMono-Regular";
        case FontFamily::GeistSansMedium: return "GeistSans-Medium";
        case FontFamily::GeistSansSemiBold: return "GeistSans-SemiBold";
        case FontFamily::GeistMonoMedium: return "GeistMono-Medium";
    }
    return "";
}

// Pixel heights stay within these bounds whatever size is asked for. Text larger than
// max_text_raster is drawn from a raster of that height, scaled up, which bounds the atlas.
constexpr int min_pixels = 4;
constexpr int max_text_pixels = 160;
constexpr int max_text_raster = 48;
constexpr int max_icon_pixels = 128;

// Sizes in points baked up front: those of the text styles and of the shared widgets, and every
// icon size the main window draws (the sort mark, the drive rows, the operations' marks, an empty
// folder's picture), so that no build, a pause of a few hundred milliseconds, follows the start.
constexpr float preset_proportional[] = {11.0f, 13.0f};
constexpr float preset_mono_medium[] = {10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 12.5f};
constexpr float preset_semibold[] = {13.0f, 14.0f};
constexpr float preset_medium[] = {13.0f};
constexpr float preset_icons[] = {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 22.0f};

int half_points(float size_points) {
    if (!std::isfinite(size_points)) return 2 * static_cast<int>(default_font_size);
    return static_cast<int>(std::lround(std::clamp(size_points, 1.0f, 1000.0f) * 2.0f));
}

// Adds a face from the program's own bytes without a copy. The atlas copies bytes it does not own
// and frees bytes it owns; handing them over as owned and clearing the flag right after keeps both
// from happening to the static data.
ImFont* add_embedded(ImFontAtlas& atlas, ImFontConfig& config, std::span<const std::uint8_t> bytes) {
    config.FontData = const_cast<std::uint8_t*>(bytes.data());
    config.FontDataSize = static_cast<int>(bytes.size());
    config.FontDataOwnedByAtlas = true;
    ImFont* font = atlas.AddFont(&config);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

// Whether a character stands on its own: not a mark drawn over the one before, nor a format or
// control character, which take no room.
bool takes_room(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_FORMAT_CHAR:
        case U_CONTROL_CHAR: return false;
        default: return true;
    }
}

// Some symbol faces draw a character with no advance, left of its pen, to stand over another one
// (the G clef over a staff): it would cover what comes before it and be covered by what follows. Such
// a glyph of a character that stands on its own is moved right of its pen and given its width.
void give_room_to_drawn_left_glyphs(ImFont& font) {
    for (ImFontGlyph& glyph : font.Glyphs) {
        if (glyph.AdvanceX > 0.0f || glyph.X1 <= glyph.X0 || !takes_room(glyph.Codepoint)) continue;
        const float shift = glyph.X0 < 0.0f ? -glyph.X0 : 0.0f;
        glyph.X0 += shift;
        glyph.X1 += shift;
        glyph.AdvanceX = std::ceil(glyph.X1 + std::max(1.0f, glyph.X0));
        if (static_cast<int>(glyph.Codepoint) < font.IndexAdvanceX.Size) font.IndexAdvanceX[static_cast<int>(glyph.Codepoint)] = glyph.AdvanceX;
    }
}

ImFont* nearest(const std::map<std::pair<FontFamily, int>, ImFont*>& fonts, FontFamily family, int pixels) {
    ImFont* best = nullptr;
    int best_distance = 0;
    for (const auto& [key, font] : fonts) {
        if (key.first != family) continue;
        const int distance = std::abs(key.second - pixels);
        if (best == nullptr || distance < best_distance) {
            best = font;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace

void note_drawn_character(char32_t c) {
    if (drawable_character(c)) glyph_demand().note(c);
}

std::vector<char32_t> asked_characters() {
    std::uint64_t generation = 0;
    return glyph_demand().asked(generation);
}

std::optional<FontFamily> font_family_by_name(std::string_view name) {
    for (FontFamily family : {FontFamily::GeistSansMedium, FontFamily::GeistSansSemiBold, FontFamily::GeistMonoMedium}) {
        if (name == family_name(family)) return family;
    }
    return std::nullopt;
}

float TextSizes::of(TextStyle style) const {
    switch (style) {
        case TextStyle::Small: return small;
        case TextStyle::Body: return body;
        case TextStyle::Monospace: return monospace;
        case TextStyle::Button: return button;
        case TextStyle::Heading: return heading;
    }
    return body;
}

FontFamily TextSizes::family_of(TextStyle style) const {
    return style == TextStyle::Monospace ? FontFamily::Monospace : FontFamily::Proportional;
}

TextSizes text_sizes(float font_size) {
    const float size = clamp_font_size(font_size);
    TextSizes sizes;
    sizes.small = std::max(size - 3.0f, 9.0f);
    sizes.body = size;
    sizes.monospace = size - 1.0f;
    sizes.button = size;
    sizes.heading = size + 5.0f;
    return sizes;
}

void FontSet::configure(const TextSizes& sizes, float zoom) {
    if (!std::isfinite(zoom) || zoom <= 0.0f) zoom = 1.0f;
    const bool same = sizes.small == sizes_.small && sizes.body == sizes_.body && sizes.monospace == sizes_.monospace &&
                      sizes.button == sizes_.button && sizes.heading == sizes_.heading && zoom == zoom_;
    sizes_ = sizes;
    zoom_ = zoom;
    if (!same || fonts_.empty()) needs_build_ = true;
}

int FontSet::pixels_of(float size_points) const {
    const long pixels = std::lround(static_cast<float>(half_points(size_points)) * 0.5f * zoom_);
    return static_cast<int>(std::clamp<long>(pixels, min_pixels, max_text_pixels));
}

const ImWchar* FontSet::ranges_with_extras(const ImWchar* ranges) {
    if (extras_.empty()) return ranges;
    auto [it, made] = merged_ranges_.try_emplace(ranges);
    if (made) {
        for (const ImWchar* r = ranges; r != nullptr && r[0] != 0; r += 2) {
            it->second.push_back(r[0]);
            it->second.push_back(r[1]);
        }
        for (char32_t c : extras_) {
            it->second.push_back(static_cast<ImWchar>(c));
            it->second.push_back(static_cast<ImWchar>(c));
        }
        it->second.push_back(0);
    }
    return it->second.data();
}

void FontSet::add_family_font(ImFontAtlas& atlas, FontFamily family, int pixels) {
    const int raster = std::min(pixels, max_text_raster);
    ImFont* font = nullptr;
    bool first = true;
    std::vector<FaceSource> chain = family_chain(family);
    if (!extras_.empty()) {
        // Characters no face of the family has come from the Chinese and Japanese face, the Korean
        // one, then the symbol face (emoji and other pictographs), which every chain ends with.
        std::vector<FaceSource> with_scripts;
        for (const FaceSource& face : chain) {
            if (face.font == EmbeddedFont::FallbackSymbols) {
                with_scripts.push_back({EmbeddedFont::FallbackCjk, nullptr});
                with_scripts.push_back({EmbeddedFont::FallbackKorean, nullptr});
            }
            with_scripts.push_back(face);
        }
        chain = std::move(with_scripts);
    }
    for (const FaceSource& source : chain) {
        const std::span<const std::uint8_t> bytes = embedded_font(source.font);
        ImFontConfig config;
        config.MergeMode = !first;
        config.GlyphRanges = ranges_with_extras(source.ranges);
        config.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
        config.SizePixels = static_cast<float>(raster);
        std::snprintf(config.Name, sizeof(config.Name), "%s %dpx", family_name(family), pixels);
        ImFont* added = add_embedded(atlas, config, bytes);
        if (first) font = added;
        first = false;
    }
    fonts_[{family, pixels}] = font;
}

FontSet::Plan FontSet::plan() const {
    // Every (family, pixel height) once, the body font first so that it is the atlas's default.
    Plan plan;
    std::set<std::pair<FontFamily, int>> wanted;
    auto want = [&](FontFamily family, float size_points) {
        const std::pair<FontFamily, int> key{family, pixels_of(size_points)};
        if (wanted.insert(key).second) plan.text.push_back(key);
    };
    for (TextStyle style : {TextStyle::Body, TextStyle::Small, TextStyle::Monospace, TextStyle::Button, TextStyle::Heading}) {
        want(sizes_.family_of(style), sizes_.of(style));
    }
    for (float size : preset_proportional) want(FontFamily::Proportional, size);
    for (float size : preset_mono_medium) want(FontFamily::GeistMonoMedium, size);
    for (float size : preset_semibold) want(FontFamily::GeistSansSemiBold, size);
    for (float size : preset_medium) want(FontFamily::GeistSansMedium, size);
    want(FontFamily::GeistSansMedium, sizes_.button);  // strong labels
    for (const auto& [family, half] : requested_half_points_) want(family, static_cast<float>(half) * 0.5f);

    auto want_icon = [&](float size_points) {
        const long pixels = std::lround(static_cast<float>(half_points(size_points)) * 0.5f * zoom_);
        plan.icons.insert(static_cast<int>(std::clamp<long>(pixels, min_pixels, max_icon_pixels)));
    };
    for (float size : preset_icons) want_icon(size);
    for (int half : requested_icon_half_points_) want_icon(static_cast<float>(half) * 0.5f);
    return plan;
}

void FontSet::build(ImFontAtlas& atlas) {
    atlas.Clear();
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    fonts_.clear();
    icon_fonts_.clear();
    extras_ = glyph_demand().asked(demand_generation_);
    merged_ranges_.clear();

    const Plan wanted = plan();
    for (const auto& [family, pixels] : wanted.text) add_family_font(atlas, family, pixels);
    const std::span<const std::uint8_t> lucide = embedded_font(EmbeddedFont::Lucide);
    for (int pixels : wanted.icons) {
        ImFontConfig config;
        config.GlyphRanges = lucide_ranges();
        config.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoHinting;
        config.SizePixels = static_cast<float>(pixels);
        std::snprintf(config.Name, sizeof(config.Name), "Lucide %dpx", pixels);
        icon_fonts_[pixels] = add_embedded(atlas, config, lucide);
    }

    if (!atlas.Build()) {
        // The embedded faces are part of the program: a build failure is an internal error.
        std::fprintf(stderr, "font atlas build failed\n");
        std::abort();
    }
    for (const auto& [key, font] : fonts_) {
        font->Scale = static_cast<float>(key.second) / font->FontSize;
        give_room_to_drawn_left_glyphs(*font);
    }
    know_common_glyphs();
    needs_build_ = false;
    ++builds_;
}

void FontSet::know_common_glyphs() const {
    // What every text font has is never asked for; what one of them lacks is, so that the next
    // build merges it into that one from the faces behind it.
    if (fonts_.empty()) return;
    const ImFont* first = fonts_.begin()->second;
    for (const ImFontGlyph& glyph : first->Glyphs) {
        const auto c = static_cast<ImWchar>(glyph.Codepoint);
        const bool everywhere =
            std::all_of(fonts_.begin(), fonts_.end(), [&](const auto& entry) { return entry.second->FindGlyphNoFallback(c) != nullptr; });
        if (everywhere) glyph_demand().know(glyph.Codepoint);
    }
}

bool FontSet::needs_build() const { return needs_build_ || demand_generation_ != glyph_demand().generation(); }

bool FontSet::adopt(const ImFontAtlas& atlas) {
    if (!atlas.IsBuilt()) return false;
    // An atlas shared with other contexts is taken only as a whole set without asked characters:
    // its faces' ranges are not known here.
    if (demand_generation_ != glyph_demand().generation() || !extras_.empty()) return false;
    // The first face of each font names it: family and pixel height, or "Lucide" and the height.
    std::map<std::string_view, ImFont*> by_name;
    for (const ImFontConfig& config : atlas.ConfigData) {
        if (!config.MergeMode && config.DstFont != nullptr) by_name.emplace(config.Name, config.DstFont);
    }
    const Plan wanted = plan();
    std::map<FontKey, ImFont*> fonts;
    std::map<int, ImFont*> icon_fonts;
    char name[sizeof(ImFontConfig::Name)];
    for (const auto& [family, pixels] : wanted.text) {
        std::snprintf(name, sizeof(name), "%s %dpx", family_name(family), pixels);
        const auto found = by_name.find(name);
        if (found == by_name.end()) return false;
        fonts[{family, pixels}] = found->second;
    }
    for (int pixels : wanted.icons) {
        std::snprintf(name, sizeof(name), "Lucide %dpx", pixels);
        const auto found = by_name.find(name);
        if (found == by_name.end()) return false;
        icon_fonts[pixels] = found->second;
    }
    fonts_ = std::move(fonts);
    icon_fonts_ = std::move(icon_fonts);
    for (const auto& [key, font] : fonts_) font->Scale = static_cast<float>(key.second) / font->FontSize;
    needs_build_ = false;
    return true;
}

ImFont* FontSet::font(FontFamily family, float size_points) {
    const int pixels = pixels_of(size_points);
    if (auto it = fonts_.find({family, pixels}); it != fonts_.end()) return it->second;
    if (requested_half_points_.insert({family, half_points(size_points)}).second) needs_build_ = true;
    if (ImFont* close = nearest(fonts_, family, pixels)) return close;
    return nearest(fonts_, FontFamily::Proportional, pixels);
}

ImFont* FontSet::icon_font(float size_points, float& raster_pixels) {
    const long wanted = std::clamp<long>(std::lround(static_cast<float>(half_points(size_points)) * 0.5f * zoom_), min_pixels, max_icon_pixels);
    raster_pixels = 0.0f;
    ImFont* best = nullptr;
    long best_distance = 0;
    for (const auto& [pixels, font] : icon_fonts_) {
        const long distance = std::labs(pixels - wanted);
        if (best == nullptr || distance < best_distance) {
            best = font;
            best_distance = distance;
            raster_pixels = static_cast<float>(pixels);
        }
    }
    if (best_distance != 0 || best == nullptr) {
        if (requested_icon_half_points_.insert(half_points(size_points)).second) needs_build_ = true;
    }
    return best;
}

}  // namespace quennel

// Dear ImGui's UTF-8 decoder, wrapped at link time (cmake/ui_assets.cmake): each character it
// decodes for a text it measures or draws is noted for the font sets.
extern "C" int quennel_imgui_decode_utf8(unsigned int* out_char, const char* text,
                                         const char* text_end) __asm__("__real__Z18ImTextCharFromUtf8PjPKcS1_");
extern "C" int quennel_imgui_decode_utf8_noted(unsigned int* out_char, const char* text,
                                               const char* text_end) __asm__("__wrap__Z18ImTextCharFromUtf8PjPKcS1_");
extern "C" int quennel_imgui_decode_utf8_noted(unsigned int* out_char, const char* text, const char* text_end) {
    const int length = quennel_imgui_decode_utf8(out_char, text, text_end);
    quennel::note_drawn_character(static_cast<char32_t>(*out_char));
    return length;
}
