/*
 * Picks a decoding road from the file's extension and sends the opened file down it. open_file
 * opens the path, through a BoundedReads when one is given, and decode_file passes the descriptor
 * to the PictureDecoders. Office files try the picture stored in the document first and a cached
 * desktop thumbnail second. Videos go to the shell thumbnail code, which gets a callback leading
 * back to the same PictureDecoders.
 */
#include "view/isolated_pictures.h"

#include <algorithm>

#include "view/extension_classes.h"
#include "view/shell_thumbnails.h"

namespace quennel {

namespace {

// The file opened within the bound of `reads` (its helper's time limit covers the reads).
std::optional<UniqueFd> open_file(const LocalPath& path, BoundedReads* reads, const CancelToken& cancel) {
    // Holds its own copy of the path, so the closure does not depend on the caller's reference.
    const auto open = [path]() -> std::optional<UniqueFd> {
        Result<UniqueFd> fd = open_picture_file(path);
        if (!fd) return std::nullopt;
        return std::move(*fd);
    };
    if (reads == nullptr) return open();
    return reads->run<UniqueFd>(path, open, cancel);
}

std::optional<RgbaImage> decode_file(PictureDecoders& decoders, const LocalPath& path, const DecodeRequest& request, const CancelToken& cancel,
                                     BoundedReads* reads) {
    std::optional<UniqueFd> fd = open_file(path, reads, cancel);
    if (!fd) return std::nullopt;
    return decoders.decode(request, fd->get(), cancel);
}

// The callback keeps references to decoders and cancel, so the returned sources must not outlive
// either of them.
ShellThumbnailSources helper_decoding(PictureDecoders& decoders, const CancelToken& cancel) {
    ShellThumbnailSources sources;
    sources.decode = [&decoders, &cancel](std::span<const std::uint8_t> bytes, PictureFormat format, const PictureBox& box) {
        return decoders.decode_bytes(DecodeRequest{DecodeRoad::Picture, format, box.side, box.max_source_pixels}, bytes, cancel);
    };
    return sources;
}

}  // namespace

std::optional<RgbaImage> isolated_picture(PictureDecoders& decoders, const LocalPath& path, std::string_view extension,
                                          const PictureSizes& sizes, const CancelToken& cancel, BoundedReads* reads) {
    // A side of zero or less, the default of PictureSizes included, becomes one pixel.
    const int side = std::max(sizes.side, 1);
    switch (picture_road(extension)) {
        case PictureRoad::Image: {
            const std::optional<PictureFormat> format = picture_format_of(extension);
            if (!format) return std::nullopt;
            return decode_file(decoders, path, DecodeRequest{DecodeRoad::Picture, *format, side, sizes.max_source_pixels}, cancel, reads);
        }
        case PictureRoad::Pdf:
            // The PDF road takes no notice of the format: Png merely fills the field.
            return decode_file(decoders, path, DecodeRequest{DecodeRoad::Pdf, PictureFormat::Png, sizes.pdf_width}, cancel, reads);
        case PictureRoad::Raw: return decode_file(decoders, path, DecodeRequest{DecodeRoad::Raw, PictureFormat::Jpeg, side}, cancel, reads);
        case PictureRoad::Office: {
            const DecodeRequest request{DecodeRoad::Document, PictureFormat::Png, std::max(sizes.shell_size, 1)};
            std::optional<UniqueFd> fd = open_file(path, reads, cancel);
            if (!fd) return std::nullopt;
            // A document that opened but gave no picture falls through to the desktop's thumbnail;
            // one that did not open has already returned.
            if (std::optional<RgbaImage> picture = decoders.decode(request, fd->get(), cancel)) return picture;
            return cached_desktop_thumbnail(path, sizes.shell_size, helper_decoding(decoders, cancel));
        }
        case PictureRoad::Video:
            // ffmpeg opens the file itself: only once it opened here within the bound.
            if (!open_file(path, reads, cancel)) return std::nullopt;
            return render_shell_thumbnail_isolated(path, sizes.shell_size, cancel, helper_decoding(decoders, cancel));
        case PictureRoad::None: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace quennel
