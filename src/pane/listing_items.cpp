// The hover preview of a file row or cell; the other parts of listing_items.h are records only,
// and the hit areas are kept by the pane drawing (pane_view.cpp).
#include "pane/listing_items.h"

#include "core/path_text.h"
#include "platform/local_files.h"

namespace quennel {

PreviewContent hover_preview_content(const Tab& tab, const FileEntry& entry) {
    const std::optional<LocalPath> path = local_path_in(tab, entry.path());
    if (!path || entry.is_dir || entry.is_parent || !is_regular_file(*path)) return PreviewContent{PreviewKind::Unavailable};
    return PreviewContent{PreviewKind::NoPreview};
}

const PreviewContent& hover_preview_for(std::optional<HoverPreview>& slot, const Tab& tab, const FileEntry& entry) {
    PathString path = entry.path();
    if (!slot || !paths_equal(slot->path, path)) slot = HoverPreview{std::move(path), hover_preview_content(tab, entry)};
    return slot->content;
}

}  // namespace quennel
