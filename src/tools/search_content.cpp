// Index of this file:
// [SECTION] Bytes and UTF-8
// [SECTION] Matching one line
// [SECTION] Excerpts
// [SECTION] Reading a file
#include "tools/search_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/unicode_text.h"
#include "tools/tools_unicode.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Bytes and UTF-8
//-----------------------------------------------------------------------------

std::size_t count_byte(const char* data, std::size_t size, char byte) {
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(byte);
    while (i + 16 <= size) {
        // Up to 255 rounds of 16 bytes in 8-bit counters, then summed.
        __m128i counters = _mm_setzero_si128();
        const std::size_t rounds = std::min<std::size_t>((size - i) / 16, 255);
        for (std::size_t r = 0; r < rounds; ++r, i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(chunk, wanted));
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; i < size; ++i) count += data[i] == byte ? 1 : 0;
    return count;
}

namespace {

// The length of the valid sequence at p[0] (n bytes available), 0 when it is not valid or not
// complete; `complete` tells the two apart (false: a valid beginning cut short).
std::size_t sequence_length(const unsigned char* p, std::size_t n, bool& complete) {
    complete = true;
    const unsigned b0 = p[0];
    std::size_t len;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (k >= n) {
            complete = false;
            return 0;
        }
        const unsigned char b = p[k];
        if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return 0;
    }
    return len;
}

bool ascii_word(const unsigned char* p) {
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    return ((a | b) & 0x8080808080808080ULL) == 0;
}

void ascii_lower_in_place(std::string& text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
}

// The first occurrence of the needle: 16 positions at a time, those whose first and last bytes
// match the needle's are compared in full.
const char* find_bytes(std::string_view haystack, std::size_t from, std::string_view needle) {
    if (from > haystack.size()) return nullptr;
    const char* text = haystack.data() + from;
    const std::size_t n = haystack.size() - from;
    const std::size_t m = needle.size();
    if (m <= 1) return m == 0 ? text : static_cast<const char*>(std::memchr(text, needle[0], n));
    if (m > n) return nullptr;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[m - 1]);
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i at_first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i at_last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + m - 1));
        auto candidates =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(at_first, first), _mm_cmpeq_epi8(at_last, last))));
        while (candidates != 0) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(candidates));
            if (std::memcmp(text + i + bit + 1, needle.data() + 1, m - 2) == 0) return text + i + bit;
            candidates &= candidates - 1;
        }
    }
#endif
    return static_cast<const char*>(::memmem(text + i, n - i, needle.data(), m));
}

// The start of the line that holds byte `at`, searching back no further than `floor`.
std::size_t line_start(std::string_view text, std::size_t floor, std::size_t at) {
    const void* nl = ::memrchr(text.data() + floor, '\n', at - floor);
    return nl == nullptr ? floor : static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
}

// The position of the "\n" that ends the line holding byte `at` (the text ends with one).
std::size_t line_end(std::string_view text, std::size_t at) {
    const void* nl = std::memchr(text.data() + at, '\n', text.size() - at);
    return nl == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(nl) - text.data());
}

// How many bytes at the end of text begin a valid sequence that the text cuts short (0 when none).
std::size_t cut_sequence_tail(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t k = 1; k <= 3 && k <= text.size(); ++k) {
        const unsigned char b = p[text.size() - k];
        if ((b & 0xC0) == 0x80) continue;
        bool complete = true;
        return b >= 0xC2 && sequence_length(p + text.size() - k, k, complete) == 0 && !complete ? k : 0;
    }
    return 0;
}

bool utf16_byte_order_mark(std::string_view start) { return start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF"); }

}  // namespace

std::size_t valid_utf8_prefix(std::string_view text, bool& ascii) {
    ascii = true;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        while (i + 16 <= n && ascii_word(p + i)) i += 16;
        if (i >= n) break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        ascii = false;
        bool complete = true;
        const std::size_t len = sequence_length(p + i, n - i, complete);
        if (len == 0) return i;
        i += len;
    }
    return n;
}

//-----------------------------------------------------------------------------
// [SECTION] Matching one line
//-----------------------------------------------------------------------------

ContentMatcher::ContentMatcher(std::string_view content, bool use_regex, bool case_sensitive) {
    if (use_regex) {
        line_regex_ = Regex::compile(content, RegexOptions{!case_sensitive, false});
        if (!line_regex_) return;
        mode_ = Mode::Regex;
        if (regex_safe_over_many_lines(content)) many_lines_ = Regex::compile(content, RegexOptions{!case_sensitive, true});
        return;
    }
    needle_ = case_sensitive ? std::string(content) : unicode_full_lower(content);
    // No line holds a line feed.
    if (needle_.find('\n') != std::string::npos) return;
    mode_ = case_sensitive ? Mode::Plain : Mode::PlainFolded;
}

bool ContentMatcher::line_matches(std::string_view line, RegexScratch& scratch) const {
    switch (mode_) {
        case Mode::Never: return false;
        case Mode::Plain: return line.find(needle_) != std::string_view::npos;
        case Mode::PlainFolded: return unicode_full_lower(line).find(needle_) != std::string::npos;
        case Mode::Regex: return line_regex_->matches(scratch, line);
    }
    return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Excerpts
//-----------------------------------------------------------------------------

void ExcerptBuilder::add(std::string_view piece) {
    std::size_t pos = 0;
    while (pos < piece.size() && !complete()) {
        const std::size_t start = pos;
        const char32_t c = decode_utf8_at(piece, pos);
        const bool space = is_unicode_space(c);
        if (!leading_done_) {
            if (space) continue;
            leading_done_ = true;
        }
        if (count_ < excerpt_characters) {
            prefix_.append(piece.substr(start, pos - start));
            ++count_;
        } else if (!space) {
            text_after_ = true;
        }
    }
}

std::string ExcerptBuilder::take() {
    std::string out = text_after_ ? std::move(prefix_) : std::string(trim_unicode_space(prefix_));
    *this = ExcerptBuilder{};
    return out;
}

namespace {

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool all_ascii(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        if (!ascii_word(reinterpret_cast<const unsigned char*>(p + i))) return false;
    }
    for (; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    }
    return true;
}

// The excerpt of a line whose white space at both ends and first 200 characters are ASCII (one
// byte, one character); none when the line needs the whole rule.
std::optional<std::string> ascii_excerpt(std::string_view line) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    std::size_t begin = 0;
    while (begin < line.size() && is_ascii_space(p[begin])) ++begin;
    if (begin < line.size() && p[begin] >= 0x80) return std::nullopt;
    std::size_t end = line.size();  // one past the last byte that is not white space
    while (end > begin && is_ascii_space(p[end - 1])) --end;
    if (end > begin && p[end - 1] >= 0x80) return std::nullopt;
    const std::size_t cut = std::min(end - begin, excerpt_characters);
    if (!all_ascii(line.data() + begin, cut)) return std::nullopt;
    return std::string(line.substr(begin, cut));
}

}  // namespace

std::string line_excerpt(std::string_view line) {
    if (std::optional<std::string> quick = ascii_excerpt(line)) return std::move(*quick);
    ExcerptBuilder builder;
    builder.add(line);
    return builder.take();
}

//-----------------------------------------------------------------------------
// [SECTION] Reading a file
//-----------------------------------------------------------------------------

namespace {

// What a regular expression keeps of the previous piece of a long line.
constexpr std::size_t regex_overlap = 4096;

using HitSink = std::function<bool(ContentHit&&)>;

// One read: a size the system copies fastest (a buffer that fits the caches).
constexpr std::size_t read_size = 256 * 1024;

// A hole longer than this is read as this many zero bytes.
constexpr std::uint64_t hole_stand_in = 2ull << 20;

}  // namespace

// The bytes of a file in order, by pread from the start; the holes of a sparse file are found with
// SEEK_DATA and SEEK_HOLE and given as zeros without reading them. Or the bytes of a file read
// whole already.
class ContentScanner::FileBytes {
public:
    explicit FileBytes(std::string_view whole) : fd_(-1), whole_(whole), at_end_(whole.empty()) {}

    FileBytes(int fd, const struct stat& st) : fd_(fd) {
        if (!S_ISREG(st.st_mode)) return;
        size_ = static_cast<std::uint64_t>(st.st_size);
        sized_ = true;
        sparse_ = static_cast<std::uint64_t>(st.st_blocks) * 512 < size_;
        if (size_ > read_size) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }

    // Up to n bytes; 0 at the end, -1 (errno set) on a failed read.
    ssize_t read(char* out, std::size_t n) {
        if (at_end_) return 0;
        if (fd_ < 0) {
            const std::size_t k = std::min(n, whole_.size());
            std::memcpy(out, whole_.data(), k);
            whole_.remove_prefix(k);
            at_end_ = whole_.empty();
            return static_cast<ssize_t>(k);
        }
        if (zeros_ > 0) {
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(zeros_, n));
            std::memset(out, 0, k);
            zeros_ -= k;
            return static_cast<ssize_t>(k);
        }
        if (sparse_ && pos_ >= data_end_ && pos_ < size_) find_data();
        if (zeros_ > 0) return read(out, n);
        std::size_t wanted = n;
        if (sparse_ && data_end_ > pos_) wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, data_end_ - pos_));
        ssize_t got;
        do {
            got = ::pread(fd_, out, wanted, static_cast<off_t>(pos_));
        } while (got < 0 && errno == EINTR);
        if (got > 0) pos_ += static_cast<std::uint64_t>(got);
        // A short read that reaches the size the file had when it was opened is its end: no read
        // more to be told so.
        if (got >= 0 && static_cast<std::size_t>(got) < wanted && sized_ && !sparse_ && pos_ == size_) at_end_ = true;
        return got;
    }

private:
    // At pos_, past the last data run found: the next hole (as zeros) and data run.
    void find_data() {
        const off_t data = ::lseek(fd_, static_cast<off_t>(pos_), SEEK_DATA);
        std::uint64_t next = data < 0 ? size_ : static_cast<std::uint64_t>(data);
        if (data < 0 && errno != ENXIO) {
            sparse_ = false;  // no hole information: read everything
            return;
        }
        if (next > pos_) {
            const std::uint64_t hole = next - pos_;
            zeros_ = std::min(hole, hole_stand_in);
            pos_ = next;
        }
        const off_t hole_start = pos_ < size_ ? ::lseek(fd_, static_cast<off_t>(pos_), SEEK_HOLE) : static_cast<off_t>(size_);
        data_end_ = hole_start < 0 ? size_ : static_cast<std::uint64_t>(hole_start);
        if (data_end_ <= pos_) data_end_ = pos_ + 1;  // read on: the file changed meanwhile
    }

    int fd_;
    std::string_view whole_;  // without a file: what is left to give
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;
    std::uint64_t data_end_ = 0;  // the end of the data run pos_ is in (sparse files)
    std::uint64_t zeros_ = 0;     // zero bytes still to give for a hole
    bool sized_ = false;          // size_ is the regular file's size when opened
    bool sparse_ = false;
    bool at_end_ = false;
};

struct ContentScanner::LongLine {
    ExcerptBuilder excerpt;
    bool matched = false;
    bool first = true;
    bool whole = true;     // the overlap holds the line from its start
    bool limited = false;  // a piece reached a match limit
};

ContentScanner::ContentScanner(const ContentMatcher& matcher, std::size_t block_size)
    : matcher_(matcher), block_size_(std::max(block_size, min_block_size)), buffer_(block_size_ + 1) {}

std::string_view ContentScanner::readable(std::string_view text, bool& ascii) {
    const std::size_t valid = valid_utf8_prefix(text, ascii);
    const auto leads = [](std::string_view valid_text) {
        return static_cast<std::uint64_t>(
            std::count_if(valid_text.begin(), valid_text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0xC0; }));
    };
    if (valid == text.size()) {
        if (!ascii) multibyte_ += leads(text);
        return text;
    }
    // Each invalid byte becomes U+FFFD; what is valid around it is searched as it is.
    ascii = false;
    repaired_.assign(text.substr(0, valid));
    multibyte_ += leads(repaired_);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = valid;
    while (i < text.size()) {
        if (p[i] < 0x80) {
            nul_ = nul_ || p[i] == 0;
            repaired_.push_back(static_cast<char>(p[i++]));
            continue;
        }
        bool complete = true;
        const std::size_t len = sequence_length(p + i, text.size() - i, complete);
        if (len == 0) {
            repaired_.append("\xEF\xBF\xBD");
            ++invalid_;
            ++i;
            continue;
        }
        repaired_.append(text.substr(i, len));
        ++multibyte_;
        i += len;
    }
    return repaired_;
}

ContentScanner::End ContentScanner::final_end() {
    // UTF-8 with a few bad bytes among its characters is a damaged UTF-8 text; more bad bytes make a
    // text of another encoding, or with a zero byte a binary file.
    if (invalid_ == 0 || multibyte_ >= 4 * invalid_) return End::Finished;
    other_encoding_ = !nul_;
    return End::NotText;
}

std::uint32_t ContentScanner::line_number() const {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(line_, std::numeric_limits<std::uint32_t>::max()));
}

ContentScanner::End ContentScanner::scan(int fd, const HitSink& hit, const CancelToken& stop, bool find_hits) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) st.st_mode = 0;
    return scan(fd, st, hit, stop, find_hits);
}

ContentScanner::End ContentScanner::scan(int fd, const struct stat& st, const HitSink& hit, const CancelToken& stop, bool find_hits) {
    line_ = 1;
    limited_lines_ = 0;
    invalid_ = 0;
    multibyte_ = 0;
    nul_ = false;
    other_encoding_ = false;
    overlap_.clear();
    FileBytes file(fd, st);
    return scan_blocks(file, hit, stop, find_hits);
}

ContentScanner::End ContentScanner::scan_bytes(std::string_view whole, const HitSink& hit, const CancelToken& stop) {
    line_ = 1;
    limited_lines_ = 0;
    invalid_ = 0;
    multibyte_ = 0;
    nul_ = false;
    other_encoding_ = false;
    overlap_.clear();
    FileBytes file(whole);
    return scan_blocks(file, hit, stop, true);
}

ContentScanner::End ContentScanner::scan_blocks(FileBytes& file, const HitSink& hit, const CancelToken& stop, bool find_hits) {
    char* buf = buffer_.data();
    std::size_t filled = 0;
    std::optional<LongLine> long_line;
    bool eof = false;
    // The buffer as a middle piece of a long line, without a final "\r" (it may come
    // before the "\n") or the start of a character that the block cuts: those stay in the buffer.
    const auto middle_piece = [&]() -> End {
        const std::size_t hold = buf[filled - 1] == '\r' ? 1 : cut_sequence_tail(std::string_view(buf, filled));
        bool ascii = true;
        const std::string_view piece = readable(std::string_view(buf, filled - hold), ascii);
        if (!long_piece(*long_line, piece, false, find_hits, hit)) return End::Stopped;
        std::memmove(buf, buf + filled - hold, hold);
        filled = hold;
        return End::Finished;
    };
    bool first_read = true;
    while (!eof) {
        if (stop.stop_requested()) return End::Stopped;
        const ssize_t n = file.read(buf + filled, std::min(block_size_ - filled, read_size));
        if (n < 0) return End::Unreadable;
        eof = n == 0;
        filled += static_cast<std::size_t>(n);
        // A UTF-16 text is not searched: it is told apart by its byte-order mark.
        if (first_read && utf16_byte_order_mark(std::string_view(buf, filled))) {
            other_encoding_ = true;
            return End::NotText;
        }
        first_read = false;
        std::size_t start = 0;

        if (long_line) {
            const void* nl = std::memchr(buf, '\n', filled);
            if (nl != nullptr || eof) {
                // The line's last piece: up to its "\n" (whose "\r" is not part of it), or to the end.
                std::size_t end = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - buf) : filled;
                start = nl != nullptr ? end + 1 : filled;
                if (nl != nullptr && end > 0 && buf[end - 1] == '\r') --end;
                bool ascii = true;
                const std::string_view piece = readable(std::string_view(buf, end), ascii);
                if (!long_piece(*long_line, piece, true, find_hits, hit)) return End::Stopped;
                long_line.reset();
            } else {
                if (const End done = middle_piece(); done != End::Finished) return done;
                continue;
            }
        }

        // Whole lines.
        const std::string_view data(buf + start, filled - start);
        if (const void* last = ::memrchr(data.data(), '\n', data.size())) {
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(last) - buf) + 1;
            const End done = lines(std::string_view(buf + start, end - start), hit, stop, find_hits);
            if (done != End::Finished) return done;
            start = end;
        }
        if (eof && start < filled) {
            // The last line has no "\n": it gets one here (the buffer has room for it).
            buf[filled] = '\n';
            const End done = lines(std::string_view(buf + start, filled + 1 - start), hit, stop, find_hits, true);
            if (done != End::Finished) return done;
            start = filled;
        }
        const std::size_t rest = filled - start;
        std::memmove(buf, buf + start, rest);
        filled = rest;
        if (!eof && filled == block_size_) {
            // No "\n" in a whole block: a long line, read piece by piece from now on.
            long_line.emplace();
            if (const End done = middle_piece(); done != End::Finished) return done;
        }
    }
    return final_end();
}

ContentScanner::End ContentScanner::lines(std::string_view region, const HitSink& hit, const CancelToken& stop, bool find_hits, bool added_end) {
    bool ascii = true;
    region = readable(region, ascii);
    if (!find_hits || matcher_.mode_ == ContentMatcher::Mode::Never) {
        line_ += count_byte(region.data(), region.size(), '\n');
        return End::Finished;
    }
    std::string_view text = region;
    if (std::memchr(region.data(), '\r', region.size()) != nullptr) {
        // "\r\n" ends a line like "\n".
        normalized_.clear();
        normalized_.reserve(region.size());
        const std::size_t last = region.size() - 1;  // the final "\n"
        for (std::size_t i = 0; i < region.size(); ++i) {
            if (region[i] == '\r' && i + 1 < region.size() && region[i + 1] == '\n' && !(added_end && i + 1 == last)) continue;
            normalized_.push_back(region[i]);
        }
        text = normalized_;
    }
    if (matcher_.mode_ == ContentMatcher::Mode::PlainFolded) {
        folded_.clear();
        if (ascii) {
            folded_.assign(text);
            ascii_lower_in_place(folded_);
        } else {
            append_unicode_full_lower(folded_, text);
        }
    }
    return hits_in(text, hit, stop);
}

bool ContentScanner::emit(std::string_view line, const HitSink& hit) { return hit(ContentHit{line_number(), line_excerpt(line)}); }

ContentScanner::End ContentScanner::hits_in(std::string_view text, const HitSink& hit, const CancelToken& stop) {
    const std::string& needle = matcher_.needle_;
    switch (matcher_.mode_) {
        case ContentMatcher::Mode::Never: break;
        case ContentMatcher::Mode::Plain: {
            std::size_t pos = 0;  // newlines before pos are counted in line_
            while (const char* found = find_bytes(text, pos, needle)) {
                const std::size_t at = static_cast<std::size_t>(found - text.data());
                if (at >= text.size()) break;
                const std::size_t begin = line_start(text, pos, at);
                const std::size_t end = line_end(text, at);
                line_ += count_byte(text.data() + pos, begin - pos, '\n');
                if (!emit(text.substr(begin, end - begin), hit)) return End::Stopped;
                ++line_;
                pos = end + 1;
                if (pos >= text.size()) return End::Finished;
            }
            line_ += count_byte(text.data() + pos, text.size() - pos, '\n');
            return End::Finished;
        }
        case ContentMatcher::Mode::PlainFolded: {
            const std::string_view folded = folded_;
            std::size_t folded_pos = 0;  // line starts in both texts, same line
            std::size_t pos = 0;
            while (const char* found = find_bytes(folded, folded_pos, needle)) {
                const std::size_t at = static_cast<std::size_t>(found - folded.data());
                if (at >= folded.size()) break;
                const std::size_t folded_begin = line_start(folded, folded_pos, at);
                const std::size_t folded_end = line_end(folded, at);
                // The same line in the text as written: as many lines further.
                std::size_t skip = count_byte(folded.data() + folded_pos, folded_begin - folded_pos, '\n');
                line_ += skip;
                for (; skip > 0; --skip) pos = line_end(text, pos) + 1;
                const std::size_t end = line_end(text, pos);
                if (!emit(text.substr(pos, end - pos), hit)) return End::Stopped;
                ++line_;
                pos = end + 1;
                folded_pos = folded_end + 1;
                if (pos >= text.size()) return End::Finished;
            }
            line_ += count_byte(text.data() + pos, text.size() - pos, '\n');
            return End::Finished;
        }
        case ContentMatcher::Mode::Regex: {
            if (!matcher_.many_lines_) return hits_line_by_line(text, 0, hit, stop);
            std::size_t pos = 0;
            unsigned rounds = 0;
            while (pos < text.size()) {
                Regex::Span match;
                const Regex::Found found = matcher_.many_lines_->find(scratch_, text, pos, match);
                if (found == Regex::Found::NoMatch) break;
                // A limit reached over many lines: the lines from here one by one, each with its own
                // limits.
                if (found == Regex::Found::LimitReached) return hits_line_by_line(text, pos, hit, stop);
                if (match.begin >= text.size()) break;
                const std::size_t begin = line_start(text, pos, match.begin);
                const std::size_t end = line_end(text, match.begin);
                line_ += count_byte(text.data() + pos, begin - pos, '\n');
                // A match within its line is the line's; one that runs into the next lines is checked
                // on its line alone.
                const bool matched = match.end <= end || matcher_.line_regex_->matches(scratch_, text.substr(begin, end - begin));
                if (matched && !emit(text.substr(begin, end - begin), hit)) return End::Stopped;
                ++line_;
                pos = end + 1;
                if ((++rounds & 255) == 0 && stop.stop_requested()) return End::Stopped;
            }
            if (pos < text.size()) line_ += count_byte(text.data() + pos, text.size() - pos, '\n');
            return End::Finished;
        }
    }
    line_ += count_byte(text.data(), text.size(), '\n');
    return End::Finished;
}

ContentScanner::End ContentScanner::hits_line_by_line(std::string_view text, std::size_t from, const HitSink& hit, const CancelToken& stop) {
    std::size_t pos = from;
    unsigned rounds = 0;
    while (pos < text.size()) {
        const std::size_t end = line_end(text, pos);
        const std::string_view line = text.substr(pos, end - pos);
        Regex::Span match;
        const Regex::Found found = matcher_.line_regex_->find(scratch_, line, 0, match);
        if (found == Regex::Found::LimitReached) ++limited_lines_;
        if (found == Regex::Found::Match && !emit(line, hit)) return End::Stopped;
        ++line_;
        pos = end + 1;
        if ((++rounds & 255) == 0 && stop.stop_requested()) return End::Stopped;
    }
    return End::Finished;
}

bool ContentScanner::long_piece(LongLine& state, std::string_view piece, bool last, bool find_hits, const HitSink& hit) {
    if (find_hits && matcher_.mode_ != ContentMatcher::Mode::Never) {
        if (!state.matched) {
            std::string subject = overlap_;
            switch (matcher_.mode_) {
                case ContentMatcher::Mode::Never: break;
                case ContentMatcher::Mode::Plain:
                case ContentMatcher::Mode::PlainFolded: {
                    if (matcher_.mode_ == ContentMatcher::Mode::Plain) {
                        subject.append(piece);
                    } else {
                        append_unicode_full_lower(subject, piece);
                    }
                    const std::string& needle = matcher_.needle_;
                    state.matched = subject.find(needle) != std::string::npos;
                    // An occurrence across the cut: its first bytes stay for the next piece.
                    const std::size_t keep = needle.empty() ? 0 : std::min(subject.size(), needle.size() - 1);
                    overlap_ = subject.substr(subject.size() - keep);
                    break;
                }
                case ContentMatcher::Mode::Regex: {
                    subject.append(piece);
                    Regex::Span match;
                    // Before the last piece a match that would look past the piece is not one yet.
                    const Regex::Found found = matcher_.line_regex_->find(scratch_, subject, 0, match, !state.whole, !last, !last);
                    state.matched = found == Regex::Found::Match;
                    if (found == Regex::Found::LimitReached) state.limited = true;
                    const std::size_t keep_from =
                        utf8_character_start(subject, subject.size() > regex_overlap ? subject.size() - regex_overlap : 0);
                    state.whole = state.whole && keep_from == 0;
                    overlap_ = subject.substr(keep_from);
                    break;
                }
            }
        }
        if (!state.excerpt.complete()) state.excerpt.add(piece);
    }
    state.first = false;
    if (!last) return true;
    overlap_.clear();
    bool go_on = true;
    if (state.matched) go_on = hit(ContentHit{line_number(), state.excerpt.take()});
    if (!state.matched && state.limited) ++limited_lines_;
    ++line_;
    return go_on;
}

}  // namespace quennel
