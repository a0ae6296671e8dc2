// Which files can have a picture, by their extension: lower case, without the dot, compared
// exactly. The thumbnail loader, the quick view and the hover preview share these classes.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quennel {

inline constexpr std::array<std::string_view, 19> RAW_EXTENSIONS = {"cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "orf", "raf",
                                                                    "rw2", "pef", "dng", "raw", "3fr", "erf", "mrw", "x3f", "dcr"};
inline constexpr std::array<std::string_view, 14> VIDEO_EXTENSIONS = {"mp4", "avi", "mkv",  "mov",  "wmv", "flv", "webm",
                                                                      "m4v", "mpg", "mpeg", "m2ts", "mts", "3gp", "ts"};

// png, jpg, gif, bmp, ico, tga, tif, jpeg, webp, tiff.
bool is_image_extension(std::string_view extension);
// doc, docx, xls, xlsx, ppt, pptx, odt, ods, odp.
bool is_office_extension(std::string_view extension);
bool is_raw_extension(std::string_view extension);
bool is_video_extension(std::string_view extension);
// An image, "pdf", a camera RAW, a video or an office extension.
bool is_previewable_extension(std::string_view extension);

// The extension of a file name as the previews read it: the text after the last dot, lower-cased
// (ASCII); empty when the name has no dot, when its only dot is its first character, and for "..".
std::string preview_extension_of(std::string_view name);

// The road a previewable file's picture takes.
enum class PictureRoad { Image, Pdf, Raw, Video, Office, None };
PictureRoad picture_road(std::string_view extension);

}  // namespace quennel
