// The file-operations library's own copy of the interface language; whoever switches the language
// sets it together with the application's flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace quennelops {

// 1 = English, anything else = French. Read by the workers and the running labels.
extern std::atomic<std::uint8_t> UiLanguageFlag;

inline bool ui_is_english() { return UiLanguageFlag.load(std::memory_order_relaxed) == 1; }
inline void set_ui_language_flag(std::uint8_t value) { UiLanguageFlag.store(value, std::memory_order_relaxed); }

// The text of the library's current language.
inline std::string_view tr(std::string_view fr, std::string_view en) { return ui_is_english() ? en : fr; }

}  // namespace quennelops
