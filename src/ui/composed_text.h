// Texts as they are drawn: a name in decomposed form (NFD, as a Mac volume stores names) is drawn
// composed (NFC), each mark on its letter; the text itself, a name on disk among others, is never
// changed.
#pragma once

#include <string>
#include <string_view>

namespace quennel {

// The text composed for drawing: the text itself when it is already composed (any ASCII text), else
// its NFC form written into `scratch`; the text itself when ICU cannot compose it.
std::string_view composed_for_drawing(std::string_view text, std::string& scratch);

}  // namespace quennel
