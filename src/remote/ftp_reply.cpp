/*
 * Cuts the bytes of an FTP control connection into replies and builds the command lines that go
 * the other way. Bytes enter one buffer through feed; next hands out a reply at a time, and since
 * one feed may complete several, it can be called until it returns none. Two offsets into the
 * buffer tell what was handed out and how far a multi-line reply was searched. After a syntax
 * error both methods do nothing until clear. The passive-mode parsers work on a reply's text, keep
 * no state and return malformed text as an error.
 */
#include "remote/ftp_reply.h"

#include <algorithm>
#include <cctype>

#include "core/text.h"
#include "core/unicode_text.h"
#include "remote/remote_texts.h"

namespace quennel {

namespace {

// Compares with ASCII directly: std::isdigit must not be given a negative char, which a server
// byte above 127 can be.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Replies
//-----------------------------------------------------------------------------

std::string ftp_invalid_response_text(const FtpReply& reply) {
    return fill(remote_texts::ftp_invalid_response, {std::to_string(reply.code), utf8_lossy(reply.text)});
}

bool ftp_reply_is(const FtpReply& reply, std::initializer_list<int> accepted) {
    return std::find(accepted.begin(), accepted.end(), reply.code) != accepted.end();
}

void FtpReplyReader::feed(std::string_view bytes) {
    if (invalid_) return;
    // Replies already handed out are dropped once they make up most of the buffer.
    if (consumed_ > 0 && consumed_ * 2 >= buffer_.size()) {
        buffer_.erase(0, consumed_);
        // Both offsets count from the buffer's start, so they shift together. This cannot wrap
        // below zero, because next leaves scanned_ at or after consumed_.
        scanned_ -= consumed_;
        consumed_ = 0;
    }
    buffer_.append(bytes);
}

void FtpReplyReader::clear() {
    buffer_.clear();
    consumed_ = 0;
    scanned_ = 0;
    invalid_ = false;
}

std::optional<FtpReply> FtpReplyReader::next() {
    if (invalid_) return std::nullopt;
    const std::string_view all(buffer_);
    if (scanned_ < consumed_) scanned_ = consumed_;

    // The first line gives the code and says whether more lines follow.
    const std::size_t first_end = all.find('\n', consumed_);
    if (first_end == std::string_view::npos) {
        // An unfinished line is bounded too; otherwise a line that never ends would grow the
        // buffer for as long as bytes arrive.
        if (all.size() - consumed_ > max_reply_bytes) invalid_ = true;
        return std::nullopt;
    }
    const std::string_view first = without_cr(all.substr(consumed_, first_end - consumed_));
    if (first.size() < 3 || !is_digit(first[0]) || !is_digit(first[1]) || !is_digit(first[2]) ||
        (first.size() > 3 && first[3] != ' ' && first[3] != '-') || first[0] < '1' || first[0] > '5') {
        invalid_ = true;
        return std::nullopt;
    }
    const std::string_view code_text = first.substr(0, 3);
    const bool multi_line = first.size() > 3 && first[3] == '-';

    std::size_t reply_end = first_end;  // the line feed of the reply's last line
    if (multi_line) {
        // Resumes at the first line not yet checked, so a long reply that comes in small pieces is
        // not searched from its start at each call.
        std::size_t line_start = std::max(first_end + 1, scanned_);
        for (;;) {
            const std::size_t end = all.find('\n', line_start);
            if (end == std::string_view::npos) {
                // Keeps the start of the unfinished line, not the buffer's end: the closing code
                // is recognised only on a whole line.
                scanned_ = line_start;
                if (all.size() - consumed_ > max_reply_bytes) invalid_ = true;
                return std::nullopt;
            }
            const std::string_view line = without_cr(all.substr(line_start, end - line_start));
            // After "211-Features", the lines "211-more" and " 211 x" belong to the text, while
            // "211 End" or a bare "211" closes the reply.
            if (line.substr(0, 3) == code_text && (line.size() == 3 || line[3] == ' ')) {
                reply_end = end;
                break;
            }
            line_start = end + 1;
        }
    }
    // A reply that arrives whole never reaches the checks above, so its length, line ends
    // included, is measured here as well.
    if (reply_end + 1 - consumed_ > max_reply_bytes) {
        invalid_ = true;
        return std::nullopt;
    }

    FtpReply reply;
    reply.code = (code_text[0] - '0') * 100 + (code_text[1] - '0') * 10 + (code_text[2] - '0');
    reply.text = std::string(first.size() > 4 ? first.substr(4) : std::string_view());
    std::size_t line_start = first_end + 1;
    // Further lines are kept whole, the closing one with its code: "211-A", " B", "211 End" gives
    // the text "A\n B\n211 End".
    while (line_start <= reply_end && multi_line) {
        const std::size_t end = all.find('\n', line_start);
        reply.text += '\n';
        reply.text += without_cr(all.substr(line_start, end - line_start));
        line_start = end + 1;
    }
    consumed_ = reply_end + 1;
    scanned_ = consumed_;
    return reply;
}

//-----------------------------------------------------------------------------
// [SECTION] Command lines
//-----------------------------------------------------------------------------

Result<std::string> ftp_command_line(std::string_view verb, std::optional<std::string_view> argument) {
    std::string line(verb);
    if (argument) {
        // The explicit length 3 puts the NUL into the searched set; a plain literal would end
        // before it. A line break in the argument would otherwise start a second command.
        if (argument->find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
            return make_error(fill(remote_texts::ftp_connection_error, {remote_texts::ftp_cr_lf_in_command}));
        }
        line += ' ';
        line += *argument;
    }
    line += "\r\n";
    return line;
}

//-----------------------------------------------------------------------------
// [SECTION] Passive-mode replies
//-----------------------------------------------------------------------------

Result<PassiveAddress> parse_pasv_reply(std::string_view text) {
    // The numbers start at the first digit (after "(" on most servers).
    const std::size_t open = text.find('(');
    std::size_t pos = open != std::string_view::npos ? open + 1 : 0;
    while (pos < text.size() && !is_digit(text[pos])) ++pos;
    unsigned numbers[6] = {};
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != ',') return make_error(fill(remote_texts::ftp_invalid_address, {utf8_lossy(text)}));
            ++pos;
        }
        std::size_t digits = 0;
        unsigned value = 0;
        // Four digits are enough to see that a number such as 2555 is too large, and the limit
        // keeps the value from overflowing.
        while (pos < text.size() && is_digit(text[pos]) && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || value > 255) return make_error(fill(remote_texts::ftp_invalid_address, {utf8_lossy(text)}));
        numbers[i] = value;
    }
    PassiveAddress address;
    for (int i = 0; i < 4; ++i) address.host[i] = static_cast<std::uint8_t>(numbers[i]);
    // The port comes high byte first: "195,80" is 195 * 256 + 80 = 50000.
    address.port = static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
    if (address.port == 0) return make_error(fill(remote_texts::ftp_invalid_address, {utf8_lossy(text)}));
    return address;
}

Result<std::uint16_t> parse_epsv_reply(std::string_view text) {
    // "(<d><d><d>port<d>)" with any printable delimiter <d> other than a digit.
    const std::size_t open = text.find('(');
    // Makes sure that the three delimiters and one character after them exist before they are read
    // by index.
    if (open == std::string_view::npos || open + 5 > text.size()) return make_error(fill(remote_texts::ftp_invalid_address, {utf8_lossy(text)}));
    const char d = text[open + 1];
    if (is_digit(d) || text[open + 2] != d || text[open + 3] != d)
        return make_error(fill(remote_texts::ftp_invalid_address, {utf8_lossy(text)}));
    std::size_t pos = open + 4;
    unsigned value = 0;
    std::size_t digits = 0;
    // Six digits can show a value above 65535 without overflowing; a longer run fails below, where
    // a digit stands in place of the delimiter.
    while (pos < text.size() && is_digit(text[pos]) && digits < 6) {
        value = value * 10 + static_cast<unsigned>(text[pos] - '0');
        ++pos;
        ++digits;
    }
    // The range is checked before the cast, which would turn 65537 into port 1.
    if (digits == 0 || value == 0 || value > 65535 || pos >= text.size() || text[pos] != d) {
        return make_error(fill(remote_texts::ftp_invalid_address, {utf8_lossy(text)}));
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace quennel
