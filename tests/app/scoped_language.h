// The interface language for the scope of the object (both flags: the interface's and the file
// operations library's).
#pragma once

#include <cstdint>

#include "core/text.h"
#include "quennelops/ui_language.h"

namespace quennel::test {

class ScopedLanguage {
public:
    explicit ScopedLanguage(bool english) : old_(UiLanguageFlag.load()) { set(english ? 1 : 0); }
    ~ScopedLanguage() { set(old_); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    static void set(std::uint8_t value) {
        set_ui_language_flag(value);
        quennelops::set_ui_language_flag(value);
    }
    std::uint8_t old_;
};

}  // namespace quennel::test
