// The ".sha256" sidecar reader on hostile text: a digest it finds is written in the text (either
// case, after any '*'), and a sidecar line as the program writes it, or as sha256sum writes it in
// binary mode, reads back to its digest whatever name follows.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quennelops/checksum.h"

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto digest = quennelops::parse_sha256_sidecar(text)) {
        if (lower(text).find(quennelops::sha256_hex(*digest)) == std::string::npos) std::abort();
    }

    quennelops::Digest digest{};
    for (std::size_t i = 0; i < size; ++i) digest[i % digest.size()] ^= data[i];
    const std::string hex = quennelops::sha256_hex(digest);
    if (hex.size() != 64) std::abort();
    for (const std::string& line : {hex + "  " + std::string(text) + "\n", "*" + hex + " " + std::string(text)}) {
        const auto back = quennelops::parse_sha256_sidecar(line);
        if (!back || *back != digest) std::abort();
    }
    return 0;
}
