/*
 * Checks how the look of the interface is derived and installed. Font size, zoom and theme are
 * first turned into text sizes, colours and an ImGui style by plain calls, whose results are
 * compared with tables. The remaining tests run in a HeadlessUi, where the appearance is installed
 * before a style or font is read. A new theme or zoom, a font size not baked yet or a character
 * missing from the atlas is asked for in one frame and found in the next, so these tests use
 * successive frames. Asked characters outlive a single test, which the font tests allow for.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "support/headless_ui.h"
#include "ui/appearance.h"
#include "ui/embedded_fonts.h"

namespace quennel::test {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Everything follows from the body size: small is 3 less but at least 9, monospace 1 less, button
// equal and heading 5 more. For 10 that gives 9 (not 7), 10, 9, 10 and 15. The setting is first
// limited to 6 to 48, so at the lower end small text is larger than body text. NaN and infinity
// fall back to 15 and are not taken to a limit.
TEST(Appearance, TextSizesFromFontSize) {
    struct Case {
        float font_size;
        TextSizes expected;
    };
    for (const Case& c : {Case{15.0f, {12, 15, 14, 15, 20}}, Case{10.0f, {9, 10, 9, 10, 15}}, Case{12.0f, {9, 12, 11, 12, 17}},
                          Case{20.0f, {17, 20, 19, 20, 25}},
                          // Out-of-range settings are clamped where they are applied.
                          Case{0.0f, {9, 6, 5, 6, 11}}, Case{10000.0f, {45, 48, 47, 48, 53}}, Case{nan, {12, 15, 14, 15, 20}},
                          Case{-inf, {12, 15, 14, 15, 20}}}) {
        SCOPED_TRACE(c.font_size);
        const TextSizes s = text_sizes(c.font_size);
        EXPECT_EQ(s.small, c.expected.small);
        EXPECT_EQ(s.body, c.expected.body);
        EXPECT_EQ(s.monospace, c.expected.monospace);
        EXPECT_EQ(s.button, c.expected.button);
        EXPECT_EQ(s.heading, c.expected.heading);
    }
}

// Finite values are limited to 0.5 to 2, both ends included. Infinity does not become 2, nor minus
// infinity 0.5: like NaN they carry no usable setting and give 1. A plain clamp would not do this,
// so finiteness has to be tested separately.
TEST(Appearance, ZoomIsClampedAndNonFiniteGivesOne) {
    struct Case {
        float scale, zoom;
    };
    for (const Case& c : {Case{0.3f, 0.5f}, Case{3.0f, 2.0f}, Case{1.25f, 1.25f}, Case{0.5f, 0.5f}, Case{2.0f, 2.0f}, Case{0.0f, 0.5f},
                          Case{-1.0f, 0.5f}, Case{nan, 1.0f}, Case{inf, 1.0f}, Case{-inf, 1.0f}}) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(clamp_zoom(c.scale), c.zoom);
    }
}

TEST(Appearance, PaletteOfBothThemes) {
    struct Row {
        const char* member;
        // A pointer to member lets one row check the same field in both themes.
        ImU32 ThemePalette::*field;
        ImU32 dark, light;
    };
    // Zero is fully transparent, so these entries let whatever lies behind them show through.
    const ImU32 none = 0;
    const Row rows[] = {
        {"panel", &ThemePalette::panel, rgb(0x0C0E14), rgb(0xFDFCFA)},
        {"window", &ThemePalette::window, rgb(0x12141C), rgb(0xF7F5F0)},
        {"control_fill", &ThemePalette::control_fill, none, none},
        {"hover", &ThemePalette::hover, rgb(0x171923), rgb(0xF1F3F7)},
        {"field", &ThemePalette::field, rgb(0x10121A), rgb(0xFFFFFF)},
        {"border", &ThemePalette::border, rgb(0x1E212B), rgb(0xDDE1EB)},
        {"text", &ThemePalette::text, rgb(0xF1F3F7), rgb(0x0C0E14)},
        {"text_muted", &ThemePalette::text_muted, rgb(0x7D8394), rgb(0x5A6072)},
        {"primary", &ThemePalette::primary, rgb(0x5B84E8), rgb(0x1E3A8A)},
        {"on_primary", &ThemePalette::on_primary, rgb(0x0C0E14), rgb(0xFDFCFA)},
        {"selection", &ThemePalette::selection, rgb(0x16203A), rgb(0xEDF1FA)},
        {"selection_strong", &ThemePalette::selection_strong, rgb(0x1D2C50), rgb(0xD9E1F5)},
        {"clear", &ThemePalette::clear, none, none},
        {"accent", &ThemePalette::accent, rgb(0xD9A63C), rgb(0xC98A00)},
        {"danger", &ThemePalette::danger, rgb(0xE85147), rgb(0xC8322A)},
        {"success", &ThemePalette::success, rgb(0x3E9E6C), rgb(0x137A4E)},
    };
    const ThemePalette dark = theme_palette(true), light = theme_palette(false);
    // Ties the table to the struct: a seventeenth colour fails to compile here until the number is
    // changed, which is the moment to add its row as well.
    static_assert(sizeof(ThemePalette) == 16 * sizeof(ImU32));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.member);
        EXPECT_EQ(dark.*row.field, row.dark);
        EXPECT_EQ(light.*row.field, row.light);
    }
    // IM_COL32 packs the bytes as A B G R: #0C0E14 opaque is 0xFF140E0C.
    EXPECT_EQ(dark.panel, 0xFF140E0Cu);
}

// The roles take their values from the palette tested above, and several share one: hovered
// border, active border, selection stroke and hyperlink all have the primary colour. A changed
// palette colour therefore has to be changed in both tables.
TEST(Appearance, ColourSchemeOfBothThemes) {
    struct Row {
        const char* role;
        ImU32 VisualScheme::*field;
        ImU32 dark, light;
    };
    const ImU32 none = 0;
    const Row rows[] = {
        {"text", &VisualScheme::text, rgb(0xF1F3F7), rgb(0x0C0E14)},
        {"weak text", &VisualScheme::weak_text, rgb(0x7D8394), rgb(0x5A6072)},
        {"noninteractive fill", &VisualScheme::noninteractive_fill, rgb(0x0C0E14), rgb(0xFDFCFA)},
        {"noninteractive border", &VisualScheme::noninteractive_border, rgb(0x1E212B), rgb(0xDDE1EB)},
        {"inactive fill", &VisualScheme::inactive_fill, none, none},
        {"inactive border", &VisualScheme::inactive_border, rgb(0x1E212B), rgb(0xDDE1EB)},
        {"hovered fill", &VisualScheme::hovered_fill, rgb(0x171923), rgb(0xF1F3F7)},
        {"hovered border", &VisualScheme::hovered_border, rgb(0x5B84E8), rgb(0x1E3A8A)},
        {"active fill", &VisualScheme::active_fill, rgb(0x16203A), rgb(0xEDF1FA)},
        {"active border", &VisualScheme::active_border, rgb(0x5B84E8), rgb(0x1E3A8A)},
        {"open fill", &VisualScheme::open_fill, none, none},
        {"open border", &VisualScheme::open_border, rgb(0x1E212B), rgb(0xDDE1EB)},
        {"selection fill", &VisualScheme::selection_fill, rgb(0x16203A), rgb(0xEDF1FA)},
        {"selection stroke", &VisualScheme::selection_stroke, rgb(0x5B84E8), rgb(0x1E3A8A)},
        {"hyperlink", &VisualScheme::hyperlink, rgb(0x5B84E8), rgb(0x1E3A8A)},
        {"faint background", &VisualScheme::faint_background, none, none},
        {"extreme background", &VisualScheme::extreme_background, rgb(0x10121A), rgb(0xFFFFFF)},
        {"code background", &VisualScheme::code_background, rgb(0x10121A), rgb(0xFFFFFF)},
        {"warning text", &VisualScheme::warning_text, rgb(0xD9A63C), rgb(0xC98A00)},
        {"error text", &VisualScheme::error_text, rgb(0xE85147), rgb(0xC8322A)},
        {"window fill", &VisualScheme::window_fill, rgb(0x12141C), rgb(0xF7F5F0)},
        {"window border", &VisualScheme::window_border, rgb(0x1E212B), rgb(0xDDE1EB)},
        {"panel fill", &VisualScheme::panel_fill, rgb(0x0C0E14), rgb(0xFDFCFA)},
    };
    // Theme::Zidov is the light theme: it is compared with the light column, and its dark_mode is
    // false.
    const VisualScheme dark = visual_scheme(Theme::Dark), light = visual_scheme(Theme::Zidov);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.role);
        EXPECT_EQ(dark.*row.field, row.dark);
        EXPECT_EQ(light.*row.field, row.light);
    }
    EXPECT_TRUE(dark.dark_mode);
    EXPECT_FALSE(light.dark_mode);
    // Shadows are structs with a colour, a blur and an offset, so they do not fit the table of
    // plain colours and are checked one by one.
    EXPECT_EQ(dark.window_shadow.colour, rgba(0x0000008C));
    EXPECT_EQ(dark.window_shadow.blur, 24.0f);
    EXPECT_EQ(light.window_shadow.colour, rgba(0x00000028));
    EXPECT_EQ(light.window_shadow.blur, 20.0f);
    EXPECT_EQ(dark.popup_shadow.colour, rgba(0x00000060));
    EXPECT_EQ(light.popup_shadow.colour, rgba(0x00000019));
    EXPECT_EQ(light.popup_shadow.offset.x, 6.0f);
    EXPECT_EQ(light.popup_shadow.offset.y, 10.0f);
}

// The style holds colours as four floats. Packing them back to eight bits a channel allows an
// exact comparison with the scheme.
ImU32 u32(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

// Vertical frame padding is derived from the body size: (24 - 15) / 2 = 4.5 at zoom 1. With a body
// of 20 the same sum gives 2, and the minimum of 4 applies instead. The other metrics checked here
// do not depend on the theme, so both themes share the same numbers.
TEST(Appearance, StyleCarriesTheSchemeAndTheMetricsScaledByTheZoom) {
    for (Theme theme : {Theme::Dark, Theme::Zidov}) {
        SCOPED_TRACE(static_cast<int>(theme));
        const VisualScheme s = visual_scheme(theme);
        const ImGuiStyle style = appearance_style(theme, 15.0f, 1.0f);
        EXPECT_EQ(u32(style.Colors[ImGuiCol_Text]), s.text);
        EXPECT_EQ(u32(style.Colors[ImGuiCol_TextDisabled]), s.weak_text);
        EXPECT_EQ(u32(style.Colors[ImGuiCol_WindowBg]), s.window_fill);
        EXPECT_EQ(u32(style.Colors[ImGuiCol_Border]), s.window_border);
        EXPECT_EQ(u32(style.Colors[ImGuiCol_FrameBg]), s.extreme_background);
        EXPECT_EQ(u32(style.Colors[ImGuiCol_Button]), s.inactive_fill);
        EXPECT_EQ(u32(style.Colors[ImGuiCol_ButtonHovered]), s.hovered_fill);
        EXPECT_EQ(u32(style.Colors[ImGuiCol_ButtonActive]), s.active_fill);
        EXPECT_EQ(u32(style.Colors[ImGuiCol_Header]), s.selection_fill);
        EXPECT_EQ(u32(style.Colors[ImGuiCol_Separator]), s.noninteractive_border);
        EXPECT_EQ(u32(style.Colors[ImGuiCol_TextSelectedBg]), s.selection_fill);
        EXPECT_EQ(u32(style.Colors[ImGuiCol_TableRowBgAlt]), s.faint_background);
        EXPECT_EQ(u32(style.Colors[ImGuiCol_MenuBarBg]), s.panel_fill);
        EXPECT_EQ(u32(style.Colors[ImGuiCol_NavHighlight]), s.selection_stroke);
        EXPECT_EQ(style.ItemSpacing.x, 8.0f);
        EXPECT_EQ(style.ItemSpacing.y, 6.0f);
        EXPECT_EQ(style.FramePadding.x, 9.0f);
        // Vertical padding brings a frame at the 15-point body size to the 24-point minimum.
        EXPECT_EQ(15.0f + 2.0f * style.FramePadding.y, 24.0f);
        EXPECT_EQ(style.WindowPadding.x, 10.0f);
        EXPECT_EQ(style.ScrollbarSize, 6.0f);
        EXPECT_EQ(style.GrabMinSize, 12.0f);
        EXPECT_EQ(style.FrameRounding, 4.0f);
        EXPECT_EQ(style.WindowRounding, 10.0f);
        EXPECT_EQ(style.PopupRounding, 6.0f);
    }
    // The font size is still passed in points; the zoom is applied inside. Body and minimum height
    // both double, to 30 and 48, which makes the padding 9.
    const ImGuiStyle zoomed = appearance_style(Theme::Dark, 15.0f, 2.0f);
    EXPECT_EQ(zoomed.ItemSpacing.x, 16.0f);
    EXPECT_EQ(zoomed.ItemSpacing.y, 12.0f);
    EXPECT_EQ(zoomed.WindowRounding, 20.0f);
    EXPECT_EQ(zoomed.ScrollbarSize, 12.0f);
    EXPECT_EQ(30.0f + 2.0f * zoomed.FramePadding.y, 48.0f);
    // A small body size keeps the 4-point padding.
    EXPECT_EQ(appearance_style(Theme::Dark, 20.0f, 1.0f).FramePadding.y, 4.0f);
}

// A style scaled or recoloured on top of the current one would drift a little with each switch.
// Coming back to a theme must give exactly the first result, so each style has to be built from
// fresh values.
TEST(Appearance, ThemeSwitchesNeverAccumulate) {
    HeadlessUi ui;
    ui.install_appearance(Theme::Dark);
    // A copy is essential: GetStyle returns a reference to the live style, and holding that would
    // compare the style with itself at the end.
    const ImGuiStyle dark_first = ImGui::GetStyle();
    ui.install_appearance(Theme::Zidov);
    const ImGuiStyle light_first = ImGui::GetStyle();
    ui.install_appearance(Theme::Dark);
    const ImGuiStyle dark_second = ImGui::GetStyle();
    ui.install_appearance(Theme::Zidov);
    const ImGuiStyle light_second = ImGui::GetStyle();
    // Comparing the bytes covers the fields that no other test names. The last of the three checks
    // guards against a switch that does nothing, with which the first two would pass as well.
    EXPECT_EQ(std::memcmp(&dark_first, &dark_second, sizeof(ImGuiStyle)), 0);
    EXPECT_EQ(std::memcmp(&light_first, &light_second, sizeof(ImGuiStyle)), 0);
    EXPECT_NE(std::memcmp(&dark_first, &light_first, sizeof(ImGuiStyle)), 0);
}

// Widgets drawn earlier in a frame have already used the old colours and sizes, so a change made
// halfway must wait, or one frame would mix two looks.
TEST(Appearance, ApplyDuringAFrameTakesEffectAtTheNextFrame) {
    HeadlessUi ui;
    ui.install_appearance(Theme::Dark, 15.0f, 1.0f);
    EXPECT_TRUE(visuals_dark());
    bool dark_in_switch_frame = false;
    float zoom_in_switch_frame = 0.0f;
    // The values are read straight after the call, still inside the frame; read after the frame
    // they could not show that the change was held back.
    ui.frame([&] {
        apply_appearance(ui.context(), Theme::Zidov, 15.0f, 1.5f);
        dark_in_switch_frame = visuals_dark();
        zoom_in_switch_frame = zoom_factor();
    });
    EXPECT_TRUE(dark_in_switch_frame);
    EXPECT_EQ(zoom_in_switch_frame, 1.0f);
    ThemePalette palette{};
    float body = 0.0f;
    // The second frame is the one that takes up the pending change. The font size is read inside
    // it because ImGui has a current font only while a window is being drawn.
    ui.frame([&] {
        palette = current_theme_palette();
        body = ImGui::GetFontSize();
    });
    EXPECT_EQ(palette, theme_palette(false));
    EXPECT_EQ(zoom_factor(), 1.5f);
    // A length in points times the zoom: 10 x 1.5. Unlike the font size below, where 22.5 becomes
    // 23, this one needs no rounding.
    EXPECT_EQ(px(10.0f), 15.0f);
    EXPECT_EQ(body, 23.0f);  // 15 points at 150 %, in whole pixels
    EXPECT_EQ(u32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]), rgb(0xF7F5F0));
}

// The faces of a font, first face first, by the embedded bytes they were loaded from.
std::vector<EmbeddedFont> faces_of(const ImFont* font) {
    std::vector<EmbeddedFont> faces;
    // ImGui lists the sources of a merged font in the order they were added, and for a character
    // that several have it takes the first. The order of the result is therefore the order of
    // preference.
    for (int i = 0; i < font->ConfigDataCount; ++i) {
        for (EmbeddedFont f :
             {EmbeddedFont::GeistSansRegular, EmbeddedFont::GeistSansMedium, EmbeddedFont::GeistSansSemiBold, EmbeddedFont::GeistMonoRegular,
              EmbeddedFont::GeistMonoMedium, EmbeddedFont::FallbackSans, EmbeddedFont::FallbackMono, EmbeddedFont::FallbackSymbols,
              EmbeddedFont::FallbackCjk, EmbeddedFont::FallbackKorean}) {
            // Compares addresses, not contents, which works as long as the atlas is given the
            // embedded bytes themselves and not a copy. A source loaded from elsewhere matches
            // none of the faces and is left out of the result.
            if (font->ConfigData[i].FontData == embedded_font(f).data()) faces.push_back(f);
        }
    }
    return faces;
}

TEST(Appearance, FamiliesAreChainsOfFacesWithFallbacks) {
    HeadlessUi ui;
    ui.install_appearance();
    using F = EmbeddedFont;
    struct Case {
        FontFamily family;
        std::vector<EmbeddedFont> faces;
    };
    for (const Case& c : {Case{FontFamily::Proportional, {F::GeistSansRegular, F::FallbackSans, F::FallbackSymbols}},
                          Case{FontFamily::Monospace, {F::GeistMonoRegular, F::FallbackMono, F::FallbackSans, F::FallbackSymbols}},
                          Case{FontFamily::GeistSansMedium, {F::GeistSansMedium, F::GeistSansRegular, F::FallbackSymbols}},
                          Case{FontFamily::GeistSansSemiBold, {F::GeistSansSemiBold, F::GeistSansRegular, F::FallbackSymbols}},
                          Case{FontFamily::GeistMonoMedium, {F::GeistMonoMedium, F::GeistMonoRegular, F::FallbackSymbols}}}) {
        SCOPED_TRACE(static_cast<int>(c.family));
        const ImFont* f = font(c.family, 13.0f);
        ASSERT_NE(f, nullptr);
        // Characters asked for by texts drawn earlier in the process bring the Chinese and Japanese
        // face and the Korean one in before the symbol face; the chain is otherwise the same.
        std::vector<EmbeddedFont> faces = faces_of(f);
        // Which chain to expect depends on the tests run before this one. The two extra faces must
        // stand side by side directly before the symbol face; they are then taken out, so that one
        // table serves both situations.
        if (!asked_characters().empty()) {
            const auto cjk = std::find(faces.begin(), faces.end(), F::FallbackCjk);
            // Needed before cjk + 1 is formed, as the end iterator must not be advanced.
            ASSERT_NE(cjk, faces.end());
            ASSERT_EQ(cjk + 1, std::find(faces.begin(), faces.end(), F::FallbackKorean));
            EXPECT_EQ(cjk + 2, std::find(faces.begin(), faces.end(), F::FallbackSymbols));
            faces.erase(cjk, cjk + 2);
        }
        EXPECT_EQ(faces, c.faces);
        // Every family draws the pictures of control characters and the replacement character of
        // names that are not UTF-8.
        for (ImWchar ch : {ImWchar(0x2400), ImWchar(0x240A), ImWchar(0x2421), ImWchar(0x2426), ImWchar(0xFFFD)}) {
            // FindGlyph would return the fallback glyph for a missing character and hide the gap;
            // the variant used here returns null.
            EXPECT_NE(f->FindGlyphNoFallback(ch), nullptr) << static_cast<unsigned>(ch);
        }
    }
    // Names must match exactly: the lower-case spelling at the end finds nothing, and the result
    // is then empty and not some default family.
    EXPECT_EQ(font_family_by_name("GeistSans-SemiBold"), FontFamily::GeistSansSemiBold);
    EXPECT_EQ(font_family_by_name("GeistMono-Medium"), FontFamily::GeistMonoMedium);
    EXPECT_EQ(font_family_by_name("GeistSans-Medium"), FontFamily::GeistSansMedium);
    EXPECT_EQ(font_family_by_name("geistmono-medium"), std::nullopt);

    // Text of the proportional family finds the emoji of the file-type icons and Greek letters in
    // the fallbacks; the body text is the default font.
    const ImFont* body = text_style_font(TextStyle::Body);
    EXPECT_EQ(ImGui::GetIO().FontDefault, body);
    // Code points such as U+1F4C1 need an ImWchar of 32 bits; with 16 bits it would be cut to
    // 0xF4C1 and another character would be looked up.
    for (ImWchar c : {ImWchar(0x1F4C1), ImWchar(0x1F5BC), ImWchar(0x2699), ImWchar(0x2B06), ImWchar(0x03B1), ImWchar(0x2192), ImWchar('e')}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_NE(body->FindGlyphNoFallback(c), nullptr);
    }
    struct StyleSize {
        TextStyle style;
        float pixels;
    };
    for (const StyleSize& s : {StyleSize{TextStyle::Small, 12}, StyleSize{TextStyle::Body, 15}, StyleSize{TextStyle::Monospace, 14},
                               StyleSize{TextStyle::Button, 15}, StyleSize{TextStyle::Heading, 20}}) {
        const ImFont* f = text_style_font(s.style);
        // A font may be baked at one size and drawn at another, so the size on screen is the baked
        // size times the scale.
        EXPECT_EQ(f->FontSize * f->Scale, s.pixels);
    }
    EXPECT_EQ(faces_of(text_style_font(TextStyle::Monospace)).front(), F::GeistMonoRegular);
}

TEST(Appearance, CharactersNoFontHasAreMergedFromTheFallbackFacesForTheNextFrame) {
    HeadlessUi ui;
    ui.install_appearance();
    // Japanese, Korean, Chinese, an emoji, a musical symbol: none is in the faces of a first build.
    const std::string text = "na\u00EFve \u65E5\u672C\u8A9E \uD55C\uAE00 \u4E2D\u6587 \U0001F600 \U0001D11E.txt";
    const std::vector<char32_t> wanted = {0x65E5, 0x672C, 0x8A9E, 0xD55C, 0xAE00, 0x4E2D, 0x1F600, 0x1D11E};
    const std::vector<std::pair<FontFamily, float>> fonts = {{FontFamily::Proportional, 15.0f},
                                                             {FontFamily::Monospace, 14.0f},
                                                             {FontFamily::GeistSansSemiBold, 13.0f},
                                                             {FontFamily::GeistSansMedium, 13.0f},
                                                             {FontFamily::GeistMonoMedium, 11.0f}};
    // The first frame draws the text while the glyphs are still missing, and this is what asks for
    // them. The flag shows that they really were absent, so that finding them in the next frame
    // proves the merge.
    bool missing_while_drawn = false;
    ui.frame([&] {
        ImGui::TextUnformatted(text.c_str());
        missing_while_drawn = text_style_font(TextStyle::Body)->FindGlyphNoFallback(0x65E5) == nullptr;
    });
    EXPECT_TRUE(missing_while_drawn);
    // The text was drawn in the default font only, yet each family and size here must have the
    // characters: what is asked for once is merged into all of these fonts.
    ui.frame([&] {
        for (const auto& [family, size] : fonts) {
            const ImFont* f = font(family, size);
            for (char32_t c : wanted) {
                EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                    << "family " << static_cast<int>(family) << " lacks U+" << std::hex << static_cast<unsigned>(c);
            }
        }
    });
    // Once merged, the same text, plain Latin text and a character no face has ask for nothing more
    // after one build.
    ui.frame([&] { ImGui::TextUnformatted("\U0010FFFD"); });
    // By now one frame has drawn U+10FFFD, which no face can supply. Asking for it again must not
    // call for another build, or a single such character in a file name would rebuild the atlas in
    // every frame.
    ui.frame([&] {
        ImGui::TextUnformatted(text.c_str());
        ImGui::TextUnformatted("D\u00E9j\u00E0 vu \U0010FFFD");
    });
    EXPECT_FALSE(current_font_set()->needs_build());
    const std::vector<char32_t> asked = asked_characters();
    // A binary search is only valid on a sorted range, so this also relies on asked_characters
    // returning its list in ascending order.
    for (char32_t c : wanted) EXPECT_TRUE(std::binary_search(asked.begin(), asked.end(), c)) << std::hex << static_cast<unsigned>(c);
}

// The symbol face draws the G clef with no advance, left of its pen (to stand over a staff): merged,
// it takes its own room right of the pen in every family, as wide as it is drawn; a combining mark
// keeps standing over the letter before it.
TEST(Appearance, ACharacterDrawnLeftOfItsPenTakesItsOwnRoom) {
    HeadlessUi ui;
    ui.install_appearance();
    // Only asks for the characters; the glyphs can be examined from the next frame on.
    ui.frame([] { ImGui::TextUnformatted("\U0001D11E e\u0301"); });
    ui.frame([] {
        for (const auto& [family, size] :
             {std::pair{FontFamily::Proportional, 15.0f}, std::pair{FontFamily::Proportional, 12.0f}, std::pair{FontFamily::Monospace, 14.0f}}) {
            SCOPED_TRACE(static_cast<int>(family));
            ImFont* f = font(family, size);
            const ImFontGlyph* clef = f->FindGlyphNoFallback(0x1D11E);
            ASSERT_NE(clef, nullptr);
            // X0 and X1 are the edges of the drawn shape, counted from the pen. An X0 of at least
            // 0 keeps it off the character before, and an advance of at least X1 keeps the next
            // one off it.
            EXPECT_GE(clef->X0, 0.0f);
            EXPECT_GE(clef->AdvanceX, clef->X1);
            // Measuring at the font's own size keeps the scale at 1, so the width can be compared
            // directly with the edges of the glyph.
            const ImVec2 measured = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, "\U0001D11E");
            EXPECT_GE(measured.x, clef->X1 - clef->X0);
            // A family without the accent is passed over. Where it exists its advance must stay 0:
            // widening every glyph that has no advance would push accents off their letters.
            if (const ImFontGlyph* acute = f->FindGlyphNoFallback(0x301)) {
                EXPECT_EQ(acute->AdvanceX, 0.0f);
            }
        }
    });
}

// The first request for a size gets a font drawn at some other size, since the atlas cannot change
// during a frame. The request is remembered, and the next frame has the size exactly, without
// scaling.
TEST(Appearance, SizeNotBakedIsBakedForTheNextFrame) {
    HeadlessUi ui;
    ui.install_appearance();
    float first = 0.0f, second = 0.0f;
    ui.frame([&] {
        const ImFont* f = font(FontFamily::GeistSansSemiBold, 17.0f);
        first = f->FontSize * f->Scale;
    });
    ui.frame([&] {
        const ImFont* f = font(FontFamily::GeistSansSemiBold, 17.0f);
        second = f->FontSize * f->Scale;
    });
    EXPECT_NE(first, 17.0f);
    EXPECT_EQ(second, 17.0f);
}

// The expected pixels are the limited font size times the limited zoom, in whole pixels: 10000 and
// 2 give 48 x 2 = 96, and 15 with a zoom of 0 gives 15 x 0.5 = 7.5, rounded to 8. Unlimited
// settings would let the glyphs, and with them the texture, grow without bound.
TEST(Appearance, ExtremeSettingsKeepTheAtlasBounded) {
    struct Case {
        float font_size, scale, body_pixels;
    };
    for (const Case& c :
         {Case{0.0f, 1.0f, 6.0f}, Case{10000.0f, 2.0f, 96.0f}, Case{nan, nan, 15.0f}, Case{15.0f, inf, 15.0f}, Case{15.0f, 0.0f, 8.0f}}) {
        SCOPED_TRACE(c.font_size);
        // A new interface for each case, so that fonts baked for the case before do not add to the
        // atlas being measured.
        HeadlessUi ui;
        ui.install_appearance(Theme::Dark, c.font_size, c.scale);
        const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        EXPECT_TRUE(atlas->IsBuilt());
        EXPECT_LE(atlas->TexWidth, 4096);
        EXPECT_LE(atlas->TexHeight, 4096);
        const ImFont* body = text_style_font(TextStyle::Body);
        EXPECT_EQ(body->FontSize * body->Scale, c.body_pixels);
        // Drawing a frame shows that the installed fonts can be used, not merely built.
        ui.frame([] { ImGui::TextUnformatted("drawn"); });
    }
}

}  // namespace
}  // namespace quennel::test
