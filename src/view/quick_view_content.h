// The quick view (F3): one file of a tab's location shown in a window of its own: a picture of a
// local file (an image, a PDF's first page, a developed camera RAW photo, a video frame or a
// document's thumbnail), or the file as text when it is small and valid UTF-8, read through the
// file system of its location (a local folder, a server, an archive). The content is made by a task
// (the "quick view" group), so the window shows its loading state and never waits on the disk, a
// server or a decoder; the logic pass takes the content in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "core/path_text.h"
#include "core/task_service.h"
#include "fs/file_system.h"
#include "fs/file_system_maker.h"
#include "fs/location_path.h"
#include "view/bounded_reads.h"
#include "view/rgba_image.h"

namespace quennel {

class PictureDecoders;

inline constexpr int quick_view_pdf_width = 1000;
inline constexpr unsigned quick_view_raw_side = 1400;
inline constexpr int quick_view_shell_size = 1000;
inline constexpr std::uint64_t quick_view_text_max_bytes = 2'097'152;
inline constexpr std::size_t quick_view_text_max_chars = 200'000;
// Pictures are shown at most this many pixels wide or high (less when the renderer's textures are smaller).
inline constexpr int quick_view_picture_max_side = 4096;

enum class QuickViewKind : std::uint8_t {
    Loading,      // the task makes the content
    Text,         // `text`
    Picture,      // a picture made for the window
    NoPicture,    // a picture was expected and could not be made
    Unavailable,  // nothing can be shown
};

struct QuickViewContent {
    QuickViewKind kind = QuickViewKind::Loading;
    std::string text;
    std::optional<RgbaImage> picture;  // Picture: its pixels until its texture is made
    int picture_width = 0;             // Picture: its sides, kept once the pixels are gone
    int picture_height = 0;
};

// What the task sends: the content and the file's size (none when it cannot be read).
struct QuickViewLoad {
    QuickViewContent content;
    std::optional<std::uint64_t> size;
};

// The App's quick view while its window is open.
struct QuickView {
    PathString path;        // the tab path of the file
    std::string name;       // the path's last component as text, empty when none
    std::string extension;  // as preview_extension_of gives it
    std::optional<std::uint64_t> size;
    QuickViewContent content;
    std::uint64_t serial = 0;  // tells this opening's texture from an earlier one's
    Receiver<QuickViewLoad> pending;
    TaskId task = 0;
};

// What the window shows for the file: by the extension, a picture of a local file (the decoders
// take local files only; a picture of a server or an archive is Unavailable): an image decoded to
// fit 4096 pixels (or max_texture_side when smaller), refused when its header holds more pixels than
// the largest texture (max_texture_side squared), a PDF's first page 1000 pixels wide, a RAW photo
// within 1400 x 1400, a video or document picture at 1000; any other file, read through `files`, as
// text when it is a regular file of at most 2 MiB of valid UTF-8 (its first 200,000 characters),
// else Unavailable. Blocks; runs in the task. Every picture is decoded by the helper processes. A
// local file is opened and read through `reads` (none: on the calling thread, through `files`).
QuickViewLoad load_quick_view_content(PictureDecoders& decoders, FileSystem& files, const LocationPath& path, std::string_view extension,
                                      int max_texture_side, const CancelToken& cancel, BoundedReads* reads = nullptr);

// The text content of a file's bytes: at most 200,000 characters of valid UTF-8; none otherwise.
std::optional<std::string> quick_view_text(std::string_view bytes);

// A quick view of a tab path, loading: the task makes the file system of the file's location with
// `make_files` (a connection of its own for a server, a reader over a copy of the index for an
// archive) and loads the content through it; a cancel interrupts a read that waits on a server. A
// path that is no file of the location (`file` none) is Unavailable at once. decoders: the helpers
// of the thumbnails; none: helpers of its own. reads: the thumbnails' bounded reads; none: of its own.
QuickView start_quick_view(TaskService& tasks, const RepaintHandle& repaint, std::shared_ptr<PictureDecoders> decoders,
                           const FileSystemServices& services, FileSystemMaker make_files, const PathString& path,
                           const std::optional<LocationPath>& file, int max_texture_side, std::uint64_t serial,
                           std::shared_ptr<BoundedReads> reads = {});

// Takes in the content when it has arrived; true when it did.
bool take_quick_view_content(QuickView& view);

// Stops the task of a quick view that is being dropped.
void cancel_quick_view(TaskService& tasks, QuickView& view);

}  // namespace quennel
