// French/English text pairs and the process-wide interface language.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace quennel {

// 1 = English, anything else = French. Read by every text choice, on any thread.
extern std::atomic<std::uint8_t> UiLanguageFlag;

inline bool ui_is_english() { return UiLanguageFlag.load(std::memory_order_relaxed) == 1; }
inline void set_ui_language_flag(std::uint8_t value) { UiLanguageFlag.store(value, std::memory_order_relaxed); }

// A text that exists in both languages; French first, as stored.
struct TextPair {
    std::string_view fr;
    std::string_view en;

    std::string_view get() const { return ui_is_english() ? en : fr; }
    std::string str() const { return std::string(get()); }
};

// The text of the current language, chosen when it is shown or built.
inline std::string_view tr(std::string_view fr, std::string_view en) { return ui_is_english() ? en : fr; }
inline std::string_view tr(const TextPair& pair) { return pair.get(); }

// Replaces each "{}" of the pattern, in order, by the next argument (missing arguments leave "{}").
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace quennel
