// The FTP control connection's language, without the sockets: replies read from a byte stream
// (single and multi-line, however the bytes are split into packets), the command lines sent, and
// the addresses of the passive-mode replies. Everything the server sends is hostile until checked.
//
// Index of this file:
// [SECTION] Replies
// [SECTION] Command lines
// [SECTION] Passive-mode replies
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Replies
//-----------------------------------------------------------------------------

struct FtpReply {
    int code = 0;  // 100 to 599
    // The text after the code: the first line's, then each further line's whole text, one line
    // feed between lines; no trailing line break.
    std::string text;
};

// "Invalid response: [{code}] {text}".
std::string ftp_invalid_response_text(const FtpReply& reply);

// Whether the reply's code is one of `accepted`.
bool ftp_reply_is(const FtpReply& reply, std::initializer_list<int> accepted);

// Gathers the bytes of the control connection and cuts them into replies. A reply is one line
// "ddd text", or "ddd-text" followed by lines up to one that starts with the same "ddd ". Lines end
// with LF (a CR before it is dropped). A first line that does not start with three digits and a
// space or "-", a code outside 100 to 599, or a reply longer than `max_reply_bytes`, makes the
// stream invalid for good.
class FtpReplyReader {
public:
    static constexpr std::size_t max_reply_bytes = 1u << 20;

    // Adds bytes received.
    void feed(std::string_view bytes);
    // The next complete reply, if the bytes hold one.
    std::optional<FtpReply> next();
    // The stream broke the reply syntax (or a reply grew too long); nothing more can be read.
    bool invalid() const { return invalid_; }
    // Bytes received but not yet part of a complete reply.
    std::size_t pending_bytes() const { return buffer_.size() - consumed_; }
    void clear();

private:
    std::string buffer_;
    std::size_t consumed_ = 0;  // bytes of buffer_ already handed out as replies
    std::size_t scanned_ = 0;   // bytes of the reply being read already searched for a line end
    bool invalid_ = false;
};

//-----------------------------------------------------------------------------
// [SECTION] Command lines
//-----------------------------------------------------------------------------

// "{verb} {argument}\r\n" ("{verb}\r\n" without an argument), or the connection error text around
// "FTP command must not contain CR or LF" when the argument holds one of them (or a NUL byte).
Result<std::string> ftp_command_line(std::string_view verb, std::optional<std::string_view> argument);

//-----------------------------------------------------------------------------
// [SECTION] Passive-mode replies
//-----------------------------------------------------------------------------

// The port of a 227 reply "Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the first six numbers of the
// text separated by commas, each 0 to 255. The four address numbers are read and not used: the data
// connection goes to the control connection's peer. "Invalid address: {detail}" when they are not
// there.
struct PassiveAddress {
    std::uint8_t host[4] = {0, 0, 0, 0};
    std::uint16_t port = 0;
};
Result<PassiveAddress> parse_pasv_reply(std::string_view text);

// The port of a 229 reply "Entering Extended Passive Mode (|||port|)" (RFC 2428), used over IPv6,
// where PASV cannot name an address.
Result<std::uint16_t> parse_epsv_reply(std::string_view text);

}  // namespace quennel
