// Picture fixtures made by the test run: ImageMagick, ffmpeg, and files written by hand (a PDF, a
// linear DNG, a PNG whose header lies, an office document with its thumbnail).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/local_files.h"
#include "support/temp_dir.h"

namespace quennel::test {

// Runs a program of the fixtures (argument vector); true when it exited with 0.
bool run_tool(const std::vector<std::string>& argv);

// A picture drawn by ImageMagick's convert: `convert {args...} path`.
std::filesystem::path make_picture(const TempDir& dir, const std::string& name, const std::vector<std::string>& args);

// A PDF of one page of that media box, optionally turned: a blue square 10..60 points from the
// bottom left, or the whole page blue when `filled`.
std::string minimal_pdf(double width, double height, int rotate = 0, bool filled = false);

// A linear (demosaiced) DNG of width x height 16-bit pixels, red on the left half, blue on the
// right, with the TIFF orientation given.
std::string linear_dng(int width, int height, int orientation = 1);

// A PNG whose header claims width x height pixels (and holds almost no data).
std::string lying_png(std::uint32_t width, std::uint32_t height);

// The JPEG with an EXIF block saying its orientation (1 to 8).
std::string with_exif_orientation(const std::string& jpeg, int orientation);

// A ZIP holding the entries (name, bytes), written with the zip tool.
std::filesystem::path make_zip(const TempDir& dir, const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries);

LocalPath local(const std::filesystem::path& path);

// The thumbnails' version of a file as its listing gives it (size and modification time).
std::uint64_t listed_version(const std::filesystem::path& path);

}  // namespace quennel::test
