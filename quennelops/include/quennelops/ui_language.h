// The file-operations library's own copy of the interface language, and the texts it builds in
// that language; whoever switches the language sets it together with the application's flag.
//
// Index of this file:
// [SECTION] The library's language
// [SECTION] System error texts
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"

namespace quennelops {

//-----------------------------------------------------------------------------
// [SECTION] The library's language
//-----------------------------------------------------------------------------

// 1 = English, anything else = French. Read by the workers and the running labels.
extern std::atomic<std::uint8_t> UiLanguageFlag;

inline bool ui_is_english() { return UiLanguageFlag.load(std::memory_order_relaxed) == 1; }
inline void set_ui_language_flag(std::uint8_t value) { UiLanguageFlag.store(value, std::memory_order_relaxed); }

// The text of the library's current language.
inline std::string_view tr(std::string_view fr, std::string_view en) { return ui_is_english() ? en : fr; }

// The same for a pair of a catalogue. Called as quennelops::tr: the pair's own quennel::tr reads the
// application's flag instead.
inline std::string_view tr(const quennel::TextPair& pair) { return tr(pair.fr, pair.en); }

//-----------------------------------------------------------------------------
// [SECTION] System error texts
//-----------------------------------------------------------------------------

// The text of an operating-system error in the interface language: the message, then " (os error N)".
std::string os_error_text(int code);

}  // namespace quennelops
