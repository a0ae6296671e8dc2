// The product's names and version label as the interface shows them.
#pragma once

#include <string_view>

namespace quennel {

inline constexpr std::string_view product_name = "Quennel";
inline constexpr std::string_view main_window_title = "Quennel Zidov";
// The label of the About window and the status bar.
inline constexpr std::string_view version_label = "v0.42.0 light";

}  // namespace quennel
