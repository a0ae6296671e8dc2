/*
 * Builds messages from patterns and defines the shared language flag, which starts at 0 and so
 * selects French.
 */
#include "core/text.h"

namespace quennel {

std::atomic<std::uint8_t> UiLanguageFlag{0};

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 16 * args.size());
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next != args.end()) {
            // Inserted text is not scanned again, so a "{}" inside an argument stays literal.
            out.append(*next++);
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

}  // namespace quennel
