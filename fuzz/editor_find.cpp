// Find in the editor's text: the first byte picks case folding and regular expressions, the bytes up
// to the first NUL are the find text, the rest is the text (both valid UTF-8, as the editor's are).
// Every search ends within its limits with matches in order, inside the text, never overlapping and
// on whole characters; a plain search finds what a plain scan finds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/unicode_text.h"
#include "editor/editor_find.h"

namespace {

using namespace quennel;

bool starts_character(std::string_view text, std::size_t pos) {
    return pos == text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = rest.find('\0');
    if (split == std::string_view::npos) return 0;
    const std::string_view needle = rest.substr(0, split);
    const std::string_view text = rest.substr(split + 1);
    if (!is_valid_utf8(needle) || !is_valid_utf8(text)) return 0;
    const bool case_sensitive = (flags & 1) != 0;
    const bool regex = (flags & 2) != 0;

    FindLimits limits;
    limits.time_budget = std::chrono::milliseconds(200);
    limits.max_matches = 1000;
    const FindOutcome found = find_text_matches(text, needle, case_sensitive, regex, limits, TaskContext::outside_services());
    if (found.too_complex || found.invalid_pattern) {
        if (!found.matches.empty()) std::abort();
        return 0;
    }
    std::size_t last_end = 0;
    bool first = true;
    for (const TextMatch& m : found.matches) {
        if (m.start > m.end || m.end > text.size()) std::abort();
        if (!first && (m.start < last_end || (m.start == m.end && m.start == last_end))) std::abort();
        if (!starts_character(text, m.start) || !starts_character(text, m.end)) std::abort();
        last_end = m.end;
        first = false;
    }
    if (found.matches.size() > limits.max_matches) std::abort();
    if (!regex && case_sensitive && !needle.empty()) {
        TextMatches scan;
        for (std::size_t pos = text.find(needle); pos != std::string_view::npos && scan.size() < limits.max_matches;
             pos = text.find(needle, pos + needle.size())) {
            scan.push_back({pos, pos + needle.size()});
        }
        if (scan != found.matches) std::abort();
    }
    return 0;
}
