// Percent-encoding of bytes (RFC 3986, section 2.1), as file URIs and trash info files write paths.
#pragma once

#include <string>
#include <string_view>

namespace quennel {

// The text with every byte other than an unreserved character (A-Z a-z 0-9 - . _ ~) or one of
// `also_kept` written as "%XX" with upper-case hexadecimal digits. The bytes are taken as they are:
// spaces, "%", control characters and bytes that are not UTF-8 are all encoded.
std::string percent_encode(std::string_view text, std::string_view also_kept);

// The reverse: each "%" followed by two hexadecimal digits (either case) becomes that byte; any other
// "%" stands for itself.
std::string percent_decode(std::string_view text);

}  // namespace quennel
