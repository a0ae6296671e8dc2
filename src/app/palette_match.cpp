#include "app/palette_match.h"

#include <vector>

#include "core/unicode_text.h"

namespace quennel {

std::string palette_filter_text(std::string_view query) { return unicode_lower(trim_unicode_space(query)); }

std::optional<LabelMatch> find_label_match(std::string_view label, std::string_view filter) {
    if (filter.empty()) return std::nullopt;
    // The lower-cased label, and for each of its bytes the label character it comes from.
    std::string lowered;
    lowered.reserve(label.size());
    std::vector<std::size_t> source_start;  // per byte of lowered: start of the label character
    std::vector<std::size_t> source_end;    // per byte of lowered: end of the label character
    source_start.reserve(label.size());
    source_end.reserve(label.size());
    std::size_t pos = 0;
    while (pos < label.size()) {
        const std::size_t start = pos;
        decode_utf8_at(label, pos);
        append_unicode_lower(lowered, label.substr(start, pos - start));
        source_start.resize(lowered.size(), start);
        source_end.resize(lowered.size(), pos);
    }
    const std::size_t found = lowered.find(filter);
    if (found == std::string::npos) return std::nullopt;
    const std::size_t last = found + filter.size() - 1;
    return LabelMatch{source_start[found], source_end[last]};
}

}  // namespace quennel
