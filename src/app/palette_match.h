// Where the palette's filter text occurs in a row label, as a range of the label as it is drawn.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quennel {

// The filter text of a query: trimmed of Unicode white space, then lower-cased.
std::string palette_filter_text(std::string_view query);

// Bytes [begin, end) of the label, on character boundaries of the label as written.
struct LabelMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const LabelMatch&) const = default;
};

// The first occurrence of filter (already lower-cased, not empty) in the lower-cased label, mapped
// back onto the label: every character of the label whose lower-case form takes part in the
// occurrence is inside the range, so a character whose lower-case form has another length is never
// split. None when the label does not contain it.
std::optional<LabelMatch> find_label_match(std::string_view label, std::string_view filter);

}  // namespace quennel
