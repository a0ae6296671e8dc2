// The hover preview of a file: what its tooltip shows (a thumbnail, the first lines of text, or
// nothing), decided once per newly hovered file. Deciding reads at most the first 4,096 bytes of
// the file, in a task of the "previews" group, through a bounded read (view/bounded_reads.h), so
// the tooltip never waits on the disk: it shows "Loading..." until the answer is taken in by the
// logic pass, and a disk that does not answer holds the group's slots no longer than the bound.
//
// Index of this file:
// [SECTION] What a preview shows
// [SECTION] The hover preview of the list views
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/channel.h"
#include "core/path_text.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "view/bounded_reads.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] What a preview shows
//-----------------------------------------------------------------------------

inline constexpr std::size_t preview_sample_bytes = 4096;
inline constexpr std::size_t preview_max_lines = 23;
inline constexpr int hover_thumbnail_size = 420;

enum class PreviewKind : std::uint8_t {
    Thumbnail,    // the picture is asked from the thumbnail loader
    Text,         // the text lines below
    Unavailable,  // nothing to show
};

struct PreviewContent {
    PreviewKind kind = PreviewKind::Unavailable;
    std::string text;  // Text: at most 23 lines joined with LF

    bool operator==(const PreviewContent&) const = default;
};

// The content of a sample of a file's first bytes: not text when more than 0.02 of them are below
// 09 hexadecimal; otherwise its first 23 lines (split at LF, one CR before it dropped, malformed
// UTF-8 as U+FFFD); nothing when that is empty or only white space.
PreviewContent preview_content_of_sample(std::span<const std::uint8_t> sample);

// Thumbnail for a previewable extension (nothing is read); otherwise the first 4,096 bytes of the
// file, in one read, decide. A file that is not a regular file is never opened: Unavailable.
PreviewContent load_preview_content(const LocalPath& path);

// What the hover's task answers: the content, and for a symbolic link the size of the regular file
// it names (the listing gives the link's own).
struct HoverPreviewAnswer {
    PreviewContent content;
    std::optional<std::uint64_t> target_size;
};
HoverPreviewAnswer load_hover_preview(const LocalPath& path, bool link);

//-----------------------------------------------------------------------------
// [SECTION] The hover preview of the list views
//-----------------------------------------------------------------------------

// The file previewed last and its content (none while it is being decided).
struct HoverPreview {
    PathString path;
    std::optional<PreviewContent> content;
    std::optional<std::uint64_t> target_size;  // a link's, once its task answered
    Receiver<HoverPreviewAnswer> pending;      // the task deciding it
    TaskId task = 0;
    std::optional<std::pair<float, float>> settling_size;  // the tooltip's content size a frame was last asked for
};

// One for the whole program, shared by both panes and every view.
struct HoverPreviewCache {
    std::optional<HoverPreview> current;
    TaskService* tasks = nullptr;  // none: every file not previewable shows nothing
    TaskGroup group;
    RepaintHandle repaint;
    std::shared_ptr<BoundedReads> reads;  // every file is read through it
};

// reads: those of the thumbnails; none: of its own.
HoverPreviewCache new_hover_preview_cache(TaskService& tasks, RepaintHandle repaint, std::shared_ptr<BoundedReads> reads = {});

// The preview of the file at path (local: its local path; none for a file of a remote or archive
// tab, whose picture fails and whose text is not read): the stored one when the path equals the stored path, otherwise a new
// one in its place. The previous file's task is canceled when it has not started yet. A local
// symbolic link (`link`) is looked at by the task even when its extension is previewable, for the
// size of what it names.
const HoverPreview& hover_preview_for(HoverPreviewCache& cache, const PathString& path, const std::optional<LocalPath>& local,
                                      bool link = false);

// Takes in the content of the file being decided, when it has arrived (logic pass). True when it did.
bool take_hover_preview_content(HoverPreviewCache& cache);

}  // namespace quennel
