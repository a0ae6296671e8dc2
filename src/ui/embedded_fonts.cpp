/*
 * Builds the font files into the program through the assembler and hands them out as byte spans.
 * Each QUENNEL_EMBED line defines a start and an end symbol around one file, and embedded_font
 * turns the pair of the requested face into a span. Nothing is copied or allocated, so a span
 * stays valid for the whole run, and the bytes lie in read-only memory and must not be written. A
 * new face needs an enumerator, an embed line and a case in the switch.
 */
#include "ui/embedded_fonts.h"

// Each file is placed in read-only data between a start and an end symbol. The paths come from
// cmake/ui_assets.cmake, which also makes this file rebuild when a font file changes.
// clang-format off
#define QUENNEL_EMBED(symbol, path)                                  \
    __asm__(".section .rodata\n"                                     \
            ".global " #symbol "_start\n"                            \
            ".hidden " #symbol "_start\n"                            \
            ".global " #symbol "_end\n"                              \
            ".hidden " #symbol "_end\n"                              \
            ".balign 16\n" #symbol "_start:\n"                       \
            ".incbin \"" path "\"\n" #symbol "_end:\n"               \
            ".byte 0\n"                                              \
            ".previous\n");                                          \
    extern "C" const std::uint8_t symbol##_start[];                  \
    extern "C" const std::uint8_t symbol##_end[];
// clang-format on

QUENNEL_EMBED(quennel_font_geist_sans_regular, QUENNEL_FONT_FILE_GEIST_SANS_REGULAR)
QUENNEL_EMBED(quennel_font_geist_sans_medium, QUENNEL_FONT_FILE_GEIST_SANS_MEDIUM)
QUENNEL_EMBED(quennel_font_geist_sans_semibold, QUENNEL_FONT_FILE_GEIST_SANS_SEMIBOLD)
QUENNEL_EMBED(quennel_font_geist_mono_regular, QUENNEL_FONT_FILE_GEIST_MONO_REGULAR)
QUENNEL_EMBED(quennel_font_geist_mono_medium, QUENNEL_FONT_FILE_GEIST_MONO_MEDIUM)
QUENNEL_EMBED(quennel_font_fallback_sans, QUENNEL_FONT_FILE_FALLBACK_SANS)
QUENNEL_EMBED(quennel_font_fallback_mono, QUENNEL_FONT_FILE_FALLBACK_MONO)
QUENNEL_EMBED(quennel_font_fallback_symbols, QUENNEL_FONT_FILE_FALLBACK_SYMBOLS)
QUENNEL_EMBED(quennel_font_fallback_cjk, QUENNEL_FONT_FILE_FALLBACK_CJK)
QUENNEL_EMBED(quennel_font_fallback_korean, QUENNEL_FONT_FILE_FALLBACK_KOREAN)
QUENNEL_EMBED(quennel_font_lucide, QUENNEL_FONT_FILE_LUCIDE)

namespace quennel {

namespace {

// The length is the distance between the two symbols. The end symbol stands before the extra zero
// byte the macro adds, so a file of 1000 bytes gives a span of 1000, not 1001.
std::span<const std::uint8_t> between(const std::uint8_t* start, const std::uint8_t* end) {
    return {start, static_cast<std::size_t>(end - start)};
}

}  // namespace

// The font set passes these bytes to the atlas without a copy and clears the atlas's ownership
// flag afterwards, which relies on the data being static: it must never be freed.
std::span<const std::uint8_t> embedded_font(EmbeddedFont font) {
    // There is no default case, so that a compiler warning about unhandled enumerators can point
    // out a face that was added without its case.
    switch (font) {
        case EmbeddedFont::GeistSansRegular: return between(quennel_font_geist_sans_regular_start, quennel_font_geist_sans_regular_end);
        case EmbeddedFont::GeistSansMedium: return between(quennel_font_geist_sans_medium_start, quennel_font_geist_sans_medium_end);
        case EmbeddedFont::GeistSansSemiBold: return between(quennel_font_geist_sans_semibold_start, quennel_font_geist_sans_semibold_end);
        case EmbeddedFont::GeistMonoRegular: return between(quennel_font_geist_mono_regular_start, quennel_font_geist_mono_regular_end);
        case EmbeddedFont::GeistMonoMedium: return between(quennel_font_geist_mono_medium_start, quennel_font_geist_mono_medium_end);
        case EmbeddedFont::FallbackSans: return between(quennel_font_fallback_sans_start, quennel_font_fallback_sans_end);
        case EmbeddedFont::FallbackMono: return between(quennel_font_fallback_mono_start, quennel_font_fallback_mono_end);
        case EmbeddedFont::FallbackSymbols: return between(quennel_font_fallback_symbols_start, quennel_font_fallback_symbols_end);
        case EmbeddedFont::FallbackCjk: return between(quennel_font_fallback_cjk_start, quennel_font_fallback_cjk_end);
        case EmbeddedFont::FallbackKorean: return between(quennel_font_fallback_korean_start, quennel_font_fallback_korean_end);
        case EmbeddedFont::Lucide: return between(quennel_font_lucide_start, quennel_font_lucide_end);
    }
    // Reached only with a value that is none of the enumerators; the span is then empty, with a
    // null data pointer.
    return {};
}

}  // namespace quennel
