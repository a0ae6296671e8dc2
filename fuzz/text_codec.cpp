// Text file decoding: any bytes are refused as not text or decoded; the document written back
// unedited gives the same bytes whenever they were well formed in their encoding (always for UTF-8
// without a mark and for Windows-1252), and writing is stable: what was written decodes and writes
// again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/unicode_text.h"
#include "editor/text_codec.h"

namespace {

using namespace quennel;

bool well_formed(std::string_view bytes, TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8: return is_valid_utf8(bytes);
        case TextEncoding::Utf8Bom: return is_valid_utf8(bytes.substr(3));
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be: {
            // Even, and every surrogate paired.
            if (bytes.size() % 2 != 0) return false;
            const bool big = encoding == TextEncoding::Utf16Be;
            bool pending_high = false;
            for (std::size_t i = 2; i < bytes.size(); i += 2) {
                const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
                const unsigned unit = big ? (a << 8 | b) : (b << 8 | a);
                const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
                if (pending_high != low) return false;
                pending_high = high;
            }
            return !pending_high;
        }
        case TextEncoding::Windows1252: return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<TextDocument> document = decode_text_file(bytes);
    if (!document) return 0;
    if (!is_valid_utf8(document->text) || document->text.find('\r') != std::string::npos) std::abort();
    const std::string written = encode_text_document(document->text, *document);
    if (well_formed(bytes, document->encoding) && written != bytes) std::abort();
    const std::optional<TextDocument> again = decode_text_file(written);
    if (!again || again->encoding != document->encoding || again->text != document->text) std::abort();
    if (encode_text_document(again->text, *again) != written) std::abort();
    return 0;
}
