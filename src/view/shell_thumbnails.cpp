// Index of this file:
// [SECTION] The picture of a video or a document
// [SECTION] Video frames
// [SECTION] Thumbnails inside documents
// [SECTION] The desktop's thumbnail cache
#include "view/shell_thumbnails.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "platform/process.h"
#include "view/extension_classes.h"
#include "view/file_reading.h"
#include "view/picture_decoding.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The picture of a video or a document
//-----------------------------------------------------------------------------

std::optional<RgbaImage> decode_shell_picture(const ShellThumbnailSources& sources, std::span<const std::uint8_t> bytes, PictureFormat format,
                                              const PictureBox& box) {
    // Frames, embedded thumbnails and cached ones all come through here, so a caller's decoder
    // replaces the built-in one for the three sources alike.
    if (sources.decode) return sources.decode(bytes, format, box);
    return decode_picture_bytes(bytes, format, box);
}

// The extension picks the first source: a frame for a video, the embedded thumbnail for an office
// document. When that yields no picture, control falls through to the desktop's cache. Other
// extensions end at once, without a look into the cache.
std::optional<RgbaImage> render_shell_thumbnail_isolated(const LocalPath& path, int size, const CancelToken& cancel,
                                                         const ShellThumbnailSources& sources) {
    try {
        if (!is_regular_file(path)) return std::nullopt;
        const std::string extension = preview_extension_of(path_file_name(path.str()));
        // A size of zero or less is treated as 1, so the box is never empty.
        const PictureBox box{std::max(size, 1), thumbnail_max_source_pixels};
        if (is_video_extension(extension)) {
            if (std::optional<RgbaImage> frame = video_frame(path, size, cancel, sources)) return frame;
        } else if (is_office_extension(extension)) {
            if (std::optional<std::vector<std::uint8_t>> bytes = embedded_thumbnail_bytes(path)) {
                if (std::optional<RgbaImage> picture = decode_shell_picture(sources, *bytes, embedded_thumbnail_format(*bytes), box))
                    return picture;
            }
        } else {
            return std::nullopt;
        }
        return cached_desktop_thumbnail(path, size, sources);
    } catch (...) {
        // Keeps the promise never to throw, for failed allocations as well.
        return std::nullopt;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Video frames
//-----------------------------------------------------------------------------

namespace {

// 64 MiB for one PNG frame. It caps the child's output, and video_frame takes output that reaches
// it as cut off.
constexpr std::size_t frame_output_limit = 64u << 20;

// A path given by the caller wins and is not checked here; a wrong one shows up when the command
// is run.
std::optional<LocalPath> tool(const std::optional<LocalPath>& given, std::string_view name) {
    if (given) return given;
    return find_executable(name);
}

// Runs ffprobe, whose options strip section names and keys so that the bare number of seconds
// remains, such as "12.480000". A failure of whatever kind gives nothing, and the frame is then
// taken from the start.
std::optional<double> video_duration(const LocalPath& ffprobe, const LocalPath& video, std::chrono::milliseconds limit,
                                     const CancelToken& cancel) {
    const std::vector<std::string> argv = {ffprobe.str(),         "-v",   "error",
                                           "-protocol_whitelist", "file", "-show_entries",
                                           "format=duration",     "-of",  "default=noprint_wrappers=1:nokey=1",
                                           "file:" + video.str()};
    CommandOptions options;
    options.time_limit = limit;
    // Ample for one number; it bounds what an unexpected output can take up.
    options.output_limit = 4096;
    Result<CommandOutput> run = run_command(argv, options, cancel);
    if (!run || run->timed_out || run->canceled || exit_code_of(run->wait_status) != 0) return std::nullopt;
    char* end = nullptr;
    const std::string text(trim_unicode_space(run->out));
    const double seconds = std::strtod(text.c_str(), &end);
    // Text without a leading number, such as "N/A", leaves end at the start; "nan", "inf" and 0 do
    // convert but are of no use as a duration.
    if (end == text.c_str() || !std::isfinite(seconds) || seconds <= 0.0) return std::nullopt;
    return seconds;
}

}  // namespace

// The order matters to ffmpeg: -ss before -i seeks in the input instead of decoding up to that
// point, and what follows -i describes the output. The scale filter takes the smaller of the size
// and the video's own side, then keeps the aspect: at size 256, 1920 x 1080 becomes 256 x 144,
// while 100 x 50 stays as it is. The inner quotes keep the commas of min() from ending the filter.
std::vector<std::string> video_frame_command(const LocalPath& ffmpeg, const LocalPath& video, int size, double seek_seconds) {
    const std::string side = std::to_string(std::max(size, 1));
    char seek[32];
    // Three decimals, so 2.5 is passed as "2.500"; a negative seek becomes 0.
    std::snprintf(seek, sizeof seek, "%.3f", std::max(seek_seconds, 0.0));
    return {ffmpeg.str(),
            "-nostdin",
            "-hide_banner",
            "-loglevel",
            "error",
            "-protocol_whitelist",
            "file",
            "-ss",
            seek,
            "-i",
            "file:" + video.str(),
            "-map",
            "0:v:0",
            "-frames:v",
            "1",
            "-an",
            "-sn",
            "-dn",
            "-vf",
            "scale='min(" + side + ",iw)':'min(" + side + ",ih)':force_original_aspect_ratio=decrease",
            "-f",
            "image2pipe",
            "-c:v",
            "png",
            "pipe:1"};
}

// A video of 90 s is sought at 9 s, one of 600 s at 30 s instead of 60. An unknown or unusable
// duration gives the first frame.
double video_frame_seek(std::optional<double> duration_seconds) {
    if (!duration_seconds || !std::isfinite(*duration_seconds) || *duration_seconds <= 0.0) return 0.0;
    return std::min(*duration_seconds / 10.0, 30.0);
}

// Runs ffprobe once and ffmpeg up to twice, one after the other, under a single deadline, so time
// spent on the probe is taken from the frame.
std::optional<RgbaImage> video_frame(const LocalPath& video, int size, const CancelToken& cancel, const ShellThumbnailSources& sources) {
    const std::optional<LocalPath> ffmpeg = tool(sources.ffmpeg, "ffmpeg");
    if (!ffmpeg) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + sources.time_limit;
    const auto left = [&] {
        // At least 1 ms, so that a deadline just passed does not become a zero or negative limit.
        return std::max(std::chrono::milliseconds(1),
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    };
    std::optional<double> duration;
    // ffprobe is optional: without it the duration stays empty and the seek is 0.
    if (const std::optional<LocalPath> ffprobe = tool(sources.ffprobe, "ffprobe")) duration = video_duration(*ffprobe, video, left(), cancel);
    const PictureBox box{std::max(size, 1), thumbnail_max_source_pixels};
    // A frame a tenth in; the first frame when there is none there.
    for (const double seek : {video_frame_seek(duration), 0.0}) {
        // Checked before each run, so that no child is started for a canceled or expired task.
        if (cancel.stop_requested() || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        CommandOptions options;
        options.time_limit = left();
        options.output_limit = frame_output_limit;
        Result<CommandOutput> run = run_command(video_frame_command(*ffmpeg, video, size, seek), options, cancel);
        // A run that could not start, timed out or was canceled ends the search, since a second
        // try would fare no better. A failing exit code or empty output instead goes on to the
        // first frame.
        if (!run || run->timed_out || run->canceled) return std::nullopt;
        // Output as large as the limit may have been cut, so it is not decoded.
        if (exit_code_of(run->wait_status) == 0 && !run->out.empty() && run->out.size() < frame_output_limit) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(run->out.data());
            if (std::optional<RgbaImage> frame = decode_shell_picture(sources, std::span(bytes, run->out.size()), PictureFormat::Png, box))
                return frame;
        }
        // With a first seek of 0 the second try would repeat the same command.
        if (seek == 0.0) break;
    }
    return std::nullopt;
}

//-----------------------------------------------------------------------------
// [SECTION] Thumbnails inside documents
//-----------------------------------------------------------------------------

namespace {

// Frees the libarchive reader on every way out. The allocation can fail, so users test the pointer
// before they use it.
struct ArchiveReader {
    archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};

// Compares the whole path inside the archive without regard to ASCII case, so
// "docProps/thumbnail.jpeg" matches but the same name in a deeper folder does not.
bool is_thumbnail_entry(std::string_view name) {
    const std::string lower = ascii_lower(name);
    return lower == "thumbnails/thumbnail.png" || lower == "docprops/thumbnail.jpeg" || lower == "docprops/thumbnail.jpg" ||
           lower == "docprops/thumbnail.png";
}

// Walks the entries in order and lets the first regular file with a thumbnail name decide: if that
// one is too large, empty or unreadable, no later entry is tried. The reader must already be open.
std::optional<std::vector<std::uint8_t>> thumbnail_of_open(archive* a) {
    archive_entry* entry = nullptr;
    // Documents hold a few hundred entries; a file with far more is not one.
    for (int count = 0; count < 100'000; ++count) {
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) return std::nullopt;
        // A warning still leaves a usable entry; other results end the walk.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return std::nullopt;
        const char* name = archive_entry_pathname(entry);
        if (name == nullptr || archive_entry_filetype(entry) != AE_IFREG || !is_thumbnail_entry(name)) continue;
        // Spares the unpacking when the declared size is already too large.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(embedded_thumbnail_max_bytes)) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[1 << 16];
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
            // A read error drops the bytes gathered so far, so a partial picture is not returned.
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            // Counts the unpacked bytes too, because the declared size may be missing or untrue.
            if (bytes.size() + static_cast<std::size_t>(n) > embedded_thumbnail_max_bytes) return std::nullopt;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        if (bytes.empty()) return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

}  // namespace

PictureFormat embedded_thumbnail_format(std::span<const std::uint8_t> bytes) {
    // The length is tested first so that memcmp stays inside short input. Whatever is no PNG is
    // called JPEG, and it is left to the decoder to refuse it.
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0 ? PictureFormat::Png : PictureFormat::Jpeg;
}

// The descriptor is owned here and stays open until the bytes have been copied out.
std::optional<std::vector<std::uint8_t>> embedded_thumbnail_bytes(const LocalPath& document) {
    Result<UniqueFd> fd = open_regular_file(document);
    if (!fd) return std::nullopt;
    return embedded_thumbnail_bytes_fd(fd->get());
}

std::optional<std::vector<std::uint8_t>> embedded_thumbnail_bytes_fd(int fd) {
    // Starts from the beginning wherever the caller left the position, and fails for a descriptor
    // that cannot seek, such as a pipe. The descriptor stays open and the caller's to close, but
    // its position has moved.
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    ArchiveReader reader;
    if (reader.a == nullptr) return std::nullopt;
    // The seekable ZIP reader goes by the directory at the end of the file, so it needs input it
    // can move about in. Other archive formats are not enabled and fail to open.
    archive_read_support_format_zip_seekable(reader.a);
    if (archive_read_open_fd(reader.a, fd, 1 << 16) != ARCHIVE_OK) return std::nullopt;
    return thumbnail_of_open(reader.a);
}

// libarchive reads straight from the span, which must stay valid during the call; the bytes
// returned are a copy.
std::optional<std::vector<std::uint8_t>> embedded_thumbnail_bytes_of(std::span<const std::uint8_t> zip) {
    if (zip.empty()) return std::nullopt;
    ArchiveReader reader;
    if (reader.a == nullptr) return std::nullopt;
    archive_read_support_format_zip_seekable(reader.a);
    if (archive_read_open_memory(reader.a, zip.data(), zip.size()) != ARCHIVE_OK) return std::nullopt;
    return thumbnail_of_open(reader.a);
}

//-----------------------------------------------------------------------------
// [SECTION] The desktop's thumbnail cache
//-----------------------------------------------------------------------------

namespace {

// 16 MiB; larger cache files are passed over.
constexpr std::uint64_t cached_thumbnail_max_bytes = 16u << 20;

// Two lower-case digits for each byte, the high half first, so 0xA7 gives "a7" and the 16 bytes of
// an MD5 give 32 characters. A failure in OpenSSL gives an empty string.
std::string md5_hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// The caller's folder comes first, then XDG_CACHE_HOME, then HOME. A variable that is unset, empty
// or relative is skipped, since only an absolute path names the same folder whatever the working
// directory is.
std::optional<LocalPath> cache_folder(const ShellThumbnailSources& sources) {
    if (sources.cache_folder) return sources.cache_folder;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
        if (std::optional<LocalPath> base = LocalPath::from_text(xdg)) return base->join("thumbnails");
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        if (std::optional<LocalPath> base = LocalPath::from_text(home)) return base->join(".cache").join("thumbnails");
    }
    return std::nullopt;
}

// Only what this user owns and no other can write is taken from the cache: a folder or a file that
// is a link, another user's, or writable by its group or by anyone is passed over, since another
// user could have put a picture there.
bool users_own(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// Opens first and checks the opened descriptor, so the folder checked is the folder used even if
// the name is changed in between. O_NOFOLLOW refuses a link at the last part of the name.
std::optional<UniqueFd> own_folder_at(int at, const char* name) {
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    UniqueFd folder(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !users_own(st)) return std::nullopt;
    return folder;
}

std::optional<std::vector<std::uint8_t>> read_own_file_at(int folder, const char* name, std::uint64_t limit) {
    // O_NONBLOCK keeps the open from waiting on a named pipe and O_NOCTTY keeps a terminal from
    // becoming the controlling one; the check below then refuses both.
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !users_own(st) || static_cast<std::uint64_t>(st.st_size) > limit) return std::nullopt;
    // The limit applies to the reading as well, because the file may grow after its size was
    // checked.
    return read_to_end_within(fd, limit);
}

// PNG stores numbers with the high byte first: 00 00 01 2C is 300. The bytes are widened before
// shifting so that the top one does not run into an int's sign bit.
std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 | static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

// The text has to equal the desktop's byte for byte, because its MD5 names the cache file and the
// URI stored inside is compared too. A change in the characters left unescaped would make existing
// thumbnails impossible to find.
std::string thumbnail_cache_uri(const LocalPath& path) { return "file://" + percent_encode(path.str(), "/!$&'()*+,;=:@"); }

std::optional<std::vector<std::pair<std::string, std::string>>> png_text_chunks(std::span<const std::uint8_t> png) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> texts;
    std::size_t pos = 8;
    // A chunk has 12 bytes besides its data: length, type and checksum. This condition also keeps
    // the subtraction below from wrapping.
    while (pos + 12 <= png.size()) {
        const std::uint32_t length = be32(&png[pos]);
        // A chunk that claims to run past the end makes the whole file count as no PNG.
        if (length > png.size() - pos - 12) return std::nullopt;
        const std::string_view type(reinterpret_cast<const char*>(&png[pos + 4]), 4);
        const std::string_view data(reinterpret_cast<const char*>(&png[pos + 8]), length);
        if (type == "IEND") break;
        if (type == "tEXt") {
            // The first zero byte parts keyword from text; a chunk without one is left out.
            const std::size_t nul = data.find('\0');
            if (nul != std::string_view::npos) texts.emplace_back(std::string(data.substr(0, nul)), std::string(data.substr(nul + 1)));
        }
        // The first chunk starts at 8, so with 13 bytes of data the next one starts at 33.
        pos += 12 + length;
    }
    return texts;
}

// Looks up the file's MD5 name in the size folders, in order of preference, and takes the first
// thumbnail that belongs to this file, is up to date and decodes. Every other outcome for a folder
// just moves on to the next.
std::optional<RgbaImage> cached_desktop_thumbnail(const LocalPath& path, int size, const ShellThumbnailSources& sources) {
    const std::optional<LocalPath> folder_path = cache_folder(sources);
    if (!folder_path) return std::nullopt;
    const std::optional<UniqueFd> folder = own_folder_at(AT_FDCWD, folder_path->c_str());
    if (!folder) return std::nullopt;
    struct stat st {};
    // Follows links, so the time compared below is that of the file a link leads to.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const std::string uri = thumbnail_cache_uri(path);
    const std::string name = md5_hex(uri) + ".png";
    struct Flavour {
        const char* folder;
        int side;
    };
    static constexpr Flavour flavours[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
    // The smallest that is at least the size first, then the larger ones, then the smaller ones from the largest down.
    std::vector<const Flavour*> order;
    // For size 300 the order is 512, 1024, 256, 128; above 1024 the first loop adds nothing and
    // the largest comes first. The pointers stay valid because the table is static.
    for (const Flavour& f : flavours) {
        if (f.side >= size) order.push_back(&f);
    }
    for (auto it = std::rbegin(flavours); it != std::rend(flavours); ++it) {
        if (it->side < size) order.push_back(&*it);
    }
    const PictureBox box{std::max(size, 1), thumbnail_max_source_pixels};
    for (const Flavour* f : order) {
        // Opened relative to the checked cache folder, so its path is not walked a second time.
        const std::optional<UniqueFd> flavour = own_folder_at(folder->get(), f->folder);
        if (!flavour) continue;
        const std::optional<std::vector<std::uint8_t>> bytes = read_own_file_at(flavour->get(), name.c_str(), cached_thumbnail_max_bytes);
        if (!bytes) continue;
        const auto texts = png_text_chunks(*bytes);
        if (!texts) continue;
        bool uri_ok = false, mtime_ok = false;
        // Both entries must be present and equal, as the flags start out false; if a keyword is
        // repeated, the last one counts.
        for (const auto& [key, value] : *texts) {
            if (key == "Thumb::URI") uri_ok = value == uri;
            // Compared as text in whole seconds. A file changed since then has another time, and
            // its old picture is passed over.
            if (key == "Thumb::MTime") mtime_ok = value == std::to_string(static_cast<long long>(st.st_mtime));
        }
        if (!uri_ok || !mtime_ok) continue;
        if (std::optional<RgbaImage> picture = decode_shell_picture(sources, *bytes, PictureFormat::Png, box)) return picture;
    }
    return std::nullopt;
}

}  // namespace quennel
