// The picture of a local file by the road of its extension, with every decoder run in a helper
// process (view/picture_decoders.h): the window's process opens the file and hands over its
// descriptor, and decodes nothing itself. Videos are framed by ffmpeg, a child of its own, whose
// picture a helper decodes too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/task_service.h"
#include "platform/local_files.h"
#include "view/bounded_reads.h"
#include "view/picture_decoders.h"
#include "view/rgba_image.h"

namespace quennel {

struct PictureSizes {
    int side = 0;  // images, RAW photos: fitted in side x side
    std::uint64_t max_source_pixels = thumbnail_max_source_pixels;
    int pdf_width = 0;   // the first page's width
    int shell_size = 0;  // video frames and documents' thumbnails: fitted in shell_size x shell_size
};

// Nothing for an extension without a road, a file that is not a regular file (or is reached
// through a symbolic link), and every failure of the decoder or its helper. The file is opened
// through `reads` (none: on the calling thread).
std::optional<RgbaImage> isolated_picture(PictureDecoders& decoders, const LocalPath& path, std::string_view extension,
                                          const PictureSizes& sizes, const CancelToken& cancel, BoundedReads* reads = nullptr);

}  // namespace quennel
