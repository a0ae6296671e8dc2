// The Compare / Sync window in the drawing pass: its frame, its content and, right after it, its
// requests carried out.
#pragma once

namespace quennel {

struct App;

void show_compare_frame(App& app);

}  // namespace quennel
