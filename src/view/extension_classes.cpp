/*
 * Sorts files into picture roads by looking their extension up in small fixed lists.
 * preview_extension_of cuts a file name down to its lower-case extension, and picture_road tries
 * the classes on it in turn. Matching is exact, so "JPG" finds nothing until it is lower-cased.
 */
#include "view/extension_classes.h"

#include <algorithm>

#include "core/unicode_text.h"

namespace quennel {

namespace {

constexpr std::array<std::string_view, 10> image_extensions = {"png", "jpg", "gif", "bmp", "ico", "tga", "tif", "jpeg", "webp", "tiff"};
constexpr std::array<std::string_view, 9> office_extensions = {"doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view extension) {
    return std::find(list.begin(), list.end(), extension) != list.end();
}

}  // namespace

bool is_image_extension(std::string_view extension) { return listed(image_extensions, extension); }
bool is_office_extension(std::string_view extension) { return listed(office_extensions, extension); }
bool is_raw_extension(std::string_view extension) { return listed(RAW_EXTENSIONS, extension); }
bool is_video_extension(std::string_view extension) { return listed(VIDEO_EXTENSIONS, extension); }

bool is_previewable_extension(std::string_view extension) { return picture_road(extension) != PictureRoad::None; }

// No extension stands in two classes, so the order of the tests does not change the result.
PictureRoad picture_road(std::string_view extension) {
    if (is_image_extension(extension)) return PictureRoad::Image;
    if (extension == "pdf") return PictureRoad::Pdf;
    if (is_raw_extension(extension)) return PictureRoad::Raw;
    if (is_video_extension(extension)) return PictureRoad::Video;
    if (is_office_extension(extension)) return PictureRoad::Office;
    return PictureRoad::None;
}

std::string preview_extension_of(std::string_view name) {
    if (name == "..") return {};
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".profile" gives nothing, while
    // "Photo.JPG" gives "jpg" and "a.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    return ascii_lower(name.substr(dot + 1));
}

}  // namespace quennel
