// The pictures that the desktop's thumbnail handlers would make elsewhere, made here without them:
// a frame of a video by ffmpeg, the thumbnail that an ODF or OOXML document keeps inside itself, and
// then the desktop's thumbnail cache (the freedesktop thumbnail specification) for either kind.
//
// Index of this file:
// [SECTION] The picture of a video or a document
// [SECTION] Video frames
// [SECTION] Thumbnails inside documents
// [SECTION] The desktop's thumbnail cache
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/task_service.h"
#include "platform/local_files.h"
#include "view/picture_decoding.h"
#include "view/rgba_image.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The picture of a video or a document
//-----------------------------------------------------------------------------

// Where the stand-ins look; the defaults are the program's own folder and PATH for ffmpeg, and
// the environment's cache folder.
struct ShellThumbnailSources {
    std::optional<LocalPath> ffmpeg;               // none: looked up (own folder, then PATH)
    std::optional<LocalPath> ffprobe;              // none: looked up likewise
    std::optional<LocalPath> cache_folder;         // the thumbnails folder; none: $XDG_CACHE_HOME/thumbnails or ~/.cache/thumbnails
    std::chrono::milliseconds time_limit{10'000};  // for the ffmpeg children together
    // Decodes the pictures found (frames, embedded and cached thumbnails); none: in this process.
    std::function<std::optional<RgbaImage>(std::span<const std::uint8_t> bytes, PictureFormat format, const PictureBox& box)> decode;
};

std::optional<RgbaImage> decode_shell_picture(const ShellThumbnailSources& sources, std::span<const std::uint8_t> bytes, PictureFormat format,
                                              const PictureBox& box);

// The picture of a video (by extension) or a document fitted in size x size pixels, proportions
// kept, or nothing: no video frame, no thumbnail inside the document and none in the cache. Never
// throws; a canceled task ends the children at once.
std::optional<RgbaImage> render_shell_thumbnail_isolated(const LocalPath& path, int size, const CancelToken& cancel,
                                                         const ShellThumbnailSources& sources = {});

//-----------------------------------------------------------------------------
// [SECTION] Video frames
//-----------------------------------------------------------------------------

// The argument vector of the ffmpeg run that writes one frame, taken at `seek_seconds`, as a PNG on
// its standard output, shrunk to fit size x size (never enlarged). The path is given as "file:PATH"
// so that no name is read as a protocol, and only the file protocol is allowed.
std::vector<std::string> video_frame_command(const LocalPath& ffmpeg, const LocalPath& video, int size, double seek_seconds);

// The seek of the frame: a tenth into the video, at most 30 s; 0 when the duration is not known.
double video_frame_seek(std::optional<double> duration_seconds);

std::optional<RgbaImage> video_frame(const LocalPath& video, int size, const CancelToken& cancel, const ShellThumbnailSources& sources);

//-----------------------------------------------------------------------------
// [SECTION] Thumbnails inside documents
//-----------------------------------------------------------------------------

// Entries larger than this are not read.
inline constexpr std::uint64_t embedded_thumbnail_max_bytes = 32ull << 20;

// The bytes of the thumbnail a ZIP-based document keeps ("Thumbnails/thumbnail.png" of ODF,
// "docProps/thumbnail.jpeg" and its kin of OOXML), or nothing.
std::optional<std::vector<std::uint8_t>> embedded_thumbnail_bytes(const LocalPath& document);
std::optional<std::vector<std::uint8_t>> embedded_thumbnail_bytes_fd(int fd);
std::optional<std::vector<std::uint8_t>> embedded_thumbnail_bytes_of(std::span<const std::uint8_t> zip);
// The format of those bytes: PNG by its signature, else JPEG (the only two a document keeps).
PictureFormat embedded_thumbnail_format(std::span<const std::uint8_t> bytes);

//-----------------------------------------------------------------------------
// [SECTION] The desktop's thumbnail cache
//-----------------------------------------------------------------------------

// The URI the cache names a file by, as the desktop writes it.
std::string thumbnail_cache_uri(const LocalPath& path);
// The cached thumbnail of the file, when one matches its URI and modification time: the smallest of
// the cache's sizes that is at least `size`, else the largest found. Only the user's own cache is
// read: its folders and files reached without a link, owned by the user and writable by no other.
std::optional<RgbaImage> cached_desktop_thumbnail(const LocalPath& path, int size, const ShellThumbnailSources& sources);

// The text chunks of a PNG (keyword, text), wherever they stand; none when it is no PNG.
std::optional<std::vector<std::pair<std::string, std::string>>> png_text_chunks(std::span<const std::uint8_t> png);

}  // namespace quennel
