// Whether a text field holds the keyboard: then typed keys belong to it, and no keyboard shortcut
// or pane key may act on them.
#pragma once

namespace quennel {

// True while a text field of the current GUI context is being edited (it is the active item, or
// the toolkit reported at the end of the last frame that one wants text input). Reliable at the
// start of a frame, before any widget is drawn: a field clicked or focused in the previous frame
// counts from this frame on, and a field that Enter or Escape leaves in this frame still counts in
// this frame.
bool text_field_has_focus();

}  // namespace quennel
