// The hover preview of a file row or cell: which file it previews and what the tooltip shows. One
// record for the whole program, replaced when another file is previewed.
#pragma once

#include <optional>

#include "pane/tab.h"

namespace quennel {

enum class PreviewKind : std::uint8_t {
    // A regular local file: the viewing code's thumbnail or text lines go here once it is part of
    // the build; until then the tooltip says that no preview is available.
    NoPreview,
    // Nothing of the file can be read for a preview: not a regular file (a folder, a FIFO, a socket,
    // a device), missing, or an entry of a remote or archive tab.
    Unavailable,
};

struct PreviewContent {
    PreviewKind kind = PreviewKind::Unavailable;
};

struct HoverPreview {
    PathString path;
    PreviewContent content;
};

// What the preview of an entry of the tab can show. Only a regular local file (checked with
// stat, links followed) is ever passed on to be read.
PreviewContent hover_preview_content(const Tab& tab, const FileEntry& entry);

// The content for the entry: the stored one when the stored path equals the entry's path,
// otherwise worked out and stored in place of the previous pair.
const PreviewContent& hover_preview_for(std::optional<HoverPreview>& slot, const Tab& tab, const FileEntry& entry);

}  // namespace quennel
