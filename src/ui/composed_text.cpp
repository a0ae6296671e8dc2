/*
 * Turns UTF-8 text into its NFC form by way of UTF-16, which ICU's normaliser works on. ASCII text
 * and text the quick check finds composed leave before scratch is touched, and an ICU failure
 * hands back the input. The returned view points into either the caller's text or scratch, so both
 * must outlive it unchanged.
 */
#include "ui/composed_text.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace quennel {

std::string_view composed_for_drawing(std::string_view text, std::string& scratch) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return text;
    if (text.size() > static_cast<std::size_t>(INT32_MAX / 2)) return text;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return text;
    // UTF-8 to UTF-16: at most one unit per byte.
    std::vector<UChar> wide(text.size());
    int32_t wide_length = 0;
    u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_length, text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return text;
    // Only a firm yes ends here; a MAYBE goes on to the full normalisation, which settles it.
    if (unorm2_quickCheck(nfc, wide.data(), wide_length, &status) == UNORM_YES || U_FAILURE(status)) return text;
    status = U_ZERO_ERROR;
    // Composition never lengthens a text by more than a few units per character.
    std::vector<UChar> composed(static_cast<std::size_t>(wide_length) * 3 + 16);
    const int32_t composed_length =
        unorm2_normalize(nfc, wide.data(), wide_length, composed.data(), static_cast<int32_t>(composed.size()), &status);
    if (U_FAILURE(status)) return text;
    int32_t bytes = 0;
    status = U_ZERO_ERROR;
    // Measures only: without a buffer ICU reports an overflow yet stores the length, so that error
    // is expected. The letter e plus U+0301, three bytes, gives 2.
    u_strToUTF8(nullptr, 0, &bytes, composed.data(), composed_length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return text;
    status = U_ZERO_ERROR;
    scratch.resize(static_cast<std::size_t>(bytes));
    // The exact fit leaves no room for a NUL, which ICU reports as a warning, not a failure.
    u_strToUTF8(scratch.data(), bytes, nullptr, composed.data(), composed_length, &status);
    if (U_FAILURE(status) || scratch == text) return text;
    return scratch;
}

}  // namespace quennel
