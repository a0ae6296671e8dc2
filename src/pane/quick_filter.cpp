/*
 * Changes a tab's filter text and its on/off flag together. Typing appends first and asks
 * shown_entries afterwards, so the cursor is chosen from what the new text matches; erasing and
 * clearing leave the cursor where it is.
 */
#include "pane/quick_filter.h"

#include "pane/selection.h"
#include "pane/shown_entries.h"

namespace quennel {

bool type_into_quick_filter(Tab& tab, std::string_view typed) {
    const std::string text = strip_whitespace_and_controls(typed);
    if (text.empty()) return false;
    tab.filter_text += text;
    tab.filter_active = true;
    const ShownEntries& shown = shown_entries(tab);
    if (!shown.positions.empty()) {
        std::size_t target = shown.positions.front();
        for (const std::size_t p : shown.positions) {
            if (!tab.entries[p].is_parent) {
                target = p;
                break;
            }
        }
        tab.cursor = target;
        tab.scroll_to_cursor = true;
    }
    return true;
}

bool erase_last_filter_character(Tab& tab) {
    if (!tab.filter_active || tab.filter_text.empty()) return false;
    // The last character, not the last byte.
    std::size_t end = tab.filter_text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(tab.filter_text[end]) & 0xC0) == 0x80) --end;
    // end is now on the character's first byte: for a lone "é" (C3 A9) it went from 1 to 0, so
    // both bytes go.
    tab.filter_text.erase(end);
    if (tab.filter_text.empty()) tab.filter_active = false;
    return true;
}

void clear_quick_filter(Tab& tab) {
    tab.filter_text.clear();
    tab.filter_active = false;
}

}  // namespace quennel
