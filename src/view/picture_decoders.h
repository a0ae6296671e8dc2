// Pictures decoded in helper processes, so that a decoder that crashes or never ends on a hostile
// file costs one picture, never the program. A helper (the quennel-picture-decoder program) is
// started on first need and kept for the next requests; each request hands it a descriptor the
// program opened (never a path) and gets the pixels back in a sealed memory file. A helper runs
// under an address-space limit, without network (its own network namespace when the system allows
// one, and socket creation refused by a seccomp filter in any case), with no other descriptor than
// its channel, and ends when the program's end closes that channel. A helper that dies, answers
// wrongly or runs past the time limit is killed; its request has no picture and the next request
// starts a new helper.
//
// Index of this file:
// [SECTION] Requests
// [SECTION] The helpers
// [SECTION] Inside a helper
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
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
// [SECTION] Requests
//-----------------------------------------------------------------------------

enum class DecodeRoad : std::uint8_t {
    Picture = 1,  // a raster picture of `format`, fitted in side x side
    Pdf,          // the first page, side pixels wide
    Raw,          // a camera RAW photo, fitted in side x side
    Document,     // the thumbnail an office document keeps inside, fitted in side x side
};

struct DecodeRequest {
    DecodeRoad road = DecodeRoad::Picture;
    PictureFormat format = PictureFormat::Png;
    int side = 0;
    std::uint64_t max_source_pixels = thumbnail_max_source_pixels;
};

// What a helper does with a request, in the calling process (the helper's loop calls it).
std::optional<RgbaImage> decode_request_here(const DecodeRequest& request, int fd);

//-----------------------------------------------------------------------------
// [SECTION] The helpers
//-----------------------------------------------------------------------------

inline constexpr std::chrono::milliseconds picture_decode_time_limit{10'000};

struct PictureDecoderOptions {
    std::optional<LocalPath> program;    // none: quennel-picture-decoder beside the program, else the build's own
    std::vector<std::string> arguments;  // added to the helper's command line
    std::chrono::milliseconds time_limit = picture_decode_time_limit;
    std::uint64_t address_space_bytes = 4ull << 30;
    std::size_t max_idle = 8;  // helpers kept waiting for requests
};

// The helper program's path as the options give it, else found; none when there is none.
std::optional<LocalPath> picture_decoder_program(const PictureDecoderOptions& options);

// Thread-safe: every task that decodes takes a helper of its own for its request.
class PictureDecoders {
public:
    explicit PictureDecoders(PictureDecoderOptions options = {});
    ~PictureDecoders();  // every helper is killed and reaped
    PictureDecoders(const PictureDecoders&) = delete;
    PictureDecoders& operator=(const PictureDecoders&) = delete;

    // The picture of the open file `fd` (read from its start), or none: the decoder found none, the
    // helper could not be started, died, answered wrongly, overran the time limit or the task was
    // canceled. Blocks; never on the UI thread.
    std::optional<RgbaImage> decode(const DecodeRequest& request, int fd, const CancelToken& cancel);
    // The same for bytes in memory (handed over in a memory file).
    std::optional<RgbaImage> decode_bytes(const DecodeRequest& request, std::span<const std::uint8_t> bytes, const CancelToken& cancel);

    // Helpers started so far (a killed one is replaced by a new start).
    std::uint64_t helpers_started() const { return started_.load(); }
    const PictureDecoderOptions& options() const { return options_; }

    struct Helper;

private:
    std::unique_ptr<Helper> take_helper();
    void give_back(std::unique_ptr<Helper> helper);

    PictureDecoderOptions options_;
    std::optional<LocalPath> program_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Helper>> idle_;
    std::atomic<std::uint64_t> started_{0};
};

//-----------------------------------------------------------------------------
// [SECTION] Inside a helper
//-----------------------------------------------------------------------------

// The helper program's whole run: `--channel FD --address-space BYTES --time-limit-ms MS` and, for
// the tests, `--test-faults` (a file starting with "QUENNEL-TEST-ABORT" aborts the helper, one
// starting with "QUENNEL-TEST-LOOP" never ends, "QUENNEL-TEST-PROBE" answers a 3 x 1 picture
// whose red bytes are 255 when a network socket was refused, when no descriptor of /dev/null but the
// standard streams is open, and when the address-space limit is in force).
int run_picture_decoder_helper(int argc, char** argv);

}  // namespace quennel
