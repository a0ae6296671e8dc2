// The font files built into the program: the Geist faces, the fallback faces behind them and the
// line-icon font. The bytes are constants of the program; nothing is read from disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quennel {

enum class EmbeddedFont : std::uint8_t {
    GeistSansRegular,
    GeistSansMedium,
    GeistSansSemiBold,
    GeistMonoRegular,
    GeistMonoMedium,
    FallbackSans,     // DejaVu Sans: scripts and symbols Geist lacks
    FallbackMono,     // DejaVu Sans Mono
    FallbackSymbols,  // Symbola: pictographs, emoji and symbols (monochrome)
    FallbackCjk,      // Droid Sans Fallback: Chinese and Japanese
    FallbackKorean,   // Nanum Gothic: Korean (Hangul)
    Lucide,           // the line-icon font
};

std::span<const std::uint8_t> embedded_font(EmbeddedFont font);

}  // namespace quennel
