// The trash's info-file reader on hostile text: what it accepts is a usable path (not empty, no NUL,
// no "." or ".." in a relative one), an info file it writes reads back to the same path and time,
// and both percent codecs give back what they encoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/path_text.h"
#include "platform/trash.h"

namespace {

bool has_dot_component(std::string_view path) {
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(pos, end - pos);
        if (part == "." || part == "..") return true;
        pos = end + 1;
    }
    return false;
}

void check_accepted(const quennel::TrashInfo& info) {
    if (info.path.empty() || info.path.find('\0') != std::string::npos) std::abort();
    if (info.path.front() != '/' && has_dot_component(info.path)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Deletion dates are local time: one zone, so that a written time reads back unchanged.
    setenv("TZ", "UTC", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto info = quennel::parse_trash_info(text)) check_accepted(*info);

    // The input as a path: encoded, written, read back.
    if (quennel::decode_trash_path(quennel::encode_trash_path(text)) != text) std::abort();
    if (quennel::percent_decode(quennel::percent_encode(text, "")) != text) std::abort();
    std::int64_t when = 0;
    for (std::size_t i = 0; i < size && i < 4; ++i) when = when * 256 + data[i];
    when %= 4102444800;  // before 2100
    const std::string written = quennel::format_trash_info(quennel::encode_trash_path(text), when);
    const auto back = quennel::parse_trash_info(written);
    const bool usable = !text.empty() && text.find('\0') == std::string_view::npos && (text.front() == '/' || !has_dot_component(text));
    if (usable != back.has_value()) std::abort();
    if (back) {
        check_accepted(*back);
        if (back->path != text || back->deleted_at != when) std::abort();
    }
    return 0;
}
