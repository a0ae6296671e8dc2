// The FTP control connection's replies: any bytes, fed whole or split at points the input chooses,
// give the same replies with codes from 100 to 599, or the same invalid stream; the passive-mode
// parsers take any reply text and give a port that is never 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "remote/ftp_reply.h"

namespace {

struct Outcome {
    std::vector<quennel::FtpReply> replies;
    bool invalid = false;
};

// Feeds the stream in pieces of varying size and drains the finished replies after each one, so
// the reader has to carry a half-received reply over to the next feed. The sizes depend only on
// the seed, so an input replays with the same cuts.
Outcome read(std::string_view text, std::size_t step_seed) {
    quennel::FtpReplyReader reader;
    Outcome out;
    std::size_t pos = 0;
    std::size_t step = step_seed;
    while (pos < text.size()) {
        // The remainder plus one keeps a piece between 1 and 97 bytes; a step of 0 would never end
        // the loop. Seed 0 gives 12345 % 97 + 1 = 27 bytes first.
        step = (step * 1103515245u + 12345u) % 97 + 1;
        reader.feed(text.substr(pos, step));
        pos += step;
        while (auto r = reader.next()) out.replies.push_back(std::move(*r));
    }
    out.invalid = reader.invalid();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t seed = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    quennel::FtpReplyReader whole;
    whole.feed(text);
    Outcome at_once;
    while (auto r = whole.next()) at_once.replies.push_back(std::move(*r));
    at_once.invalid = whole.invalid();
    const Outcome split = read(text, seed);
    if (split.invalid != at_once.invalid) std::abort();
    // For an invalid stream only the flag must agree; the replies taken out before it are not
    // compared.
    if (!at_once.invalid) {
        if (split.replies.size() != at_once.replies.size()) std::abort();
        for (std::size_t i = 0; i < split.replies.size(); ++i) {
            if (split.replies[i].code != at_once.replies[i].code || split.replies[i].text != at_once.replies[i].text) std::abort();
        }
    }
    for (const quennel::FtpReply& r : at_once.replies) {
        if (r.code < 100 || r.code > 599) std::abort();
        (void)quennel::ftp_invalid_response_text(r);
        if (const auto pasv = quennel::parse_pasv_reply(r.text); pasv && pasv->port == 0) std::abort();
        if (const auto epsv = quennel::parse_epsv_reply(r.text); epsv && *epsv == 0) std::abort();
    }
    // The parsers also get the raw input, which need not form a reply at all.
    if (const auto pasv = quennel::parse_pasv_reply(text); pasv && pasv->port == 0) std::abort();
    if (const auto epsv = quennel::parse_epsv_reply(text); epsv && *epsv == 0) std::abort();
    const auto line = quennel::ftp_command_line("RETR", text);
    // The first CR or LF must be the second-last byte, so the argument cannot smuggle in a second
    // command: "RETR a" plus CRLF is 8 bytes, with the CR at 6.
    if (line && line->find_first_of("\r\n") != line->size() - 2) std::abort();
    return 0;
}
