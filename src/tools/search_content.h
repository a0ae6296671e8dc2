// The content side of the search: what a line must contain (plain text with or without case, or a
// regular expression), and the reading of one file in blocks that finds its matching lines, with
// their numbers and excerpts, without ever holding more than a block of the file: a 10 GiB file
// costs the memory of a small one.
//
// Lines are split at "\n"; a "\r" just before the "\n" is not part of the line; a last line without
// "\n" is a line, and a final "\n" starts no empty extra line. A UTF-8 text with a few invalid bytes
// (at least four valid multi-byte characters for each) is searched with each of them as U+FFFD; a
// text of another encoding (a UTF-16 byte-order mark, or more bytes that are not UTF-8) and a binary
// file (a zero byte among invalid ones) give no hit at all: a file's hits are only final once the
// whole file has been read (see ContentScanner).
//
// Index of this file:
// [SECTION] Matching one line
// [SECTION] Excerpts
// [SECTION] Reading a file
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/task_service.h"
#include "tools/search_regex.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Matching one line
//-----------------------------------------------------------------------------

// The content pattern of a search, prepared once and shared read-only by every thread that reads
// files for it.
class ContentMatcher {
public:
    // A regular expression that does not compile matches no line; so does a text holding "\n".
    ContentMatcher(std::string_view content, bool use_regex, bool case_sensitive);

    enum class Mode : std::uint8_t { Never, Plain, PlainFolded, Regex };
    Mode mode() const { return mode_; }

    // Whether one line (without its "\n" and final "\r") matches: the rule every faster path of the
    // scanner gives the same answer as.
    bool line_matches(std::string_view line, RegexScratch& scratch) const;

private:
    friend class ContentScanner;
    Mode mode_ = Mode::Never;
    std::string needle_;               // Plain: the content; PlainFolded: its lower-case form
    std::optional<Regex> line_regex_;  // Regex: matched against one line
    std::optional<Regex> many_lines_;  // Regex: over many lines at once, when that is safe
};

//-----------------------------------------------------------------------------
// [SECTION] Excerpts
//-----------------------------------------------------------------------------

inline constexpr std::size_t excerpt_characters = 200;

// Builds the excerpt of a line from its pieces, keeping at most 200 characters: the line without
// leading and trailing white space, cut to its first 200 characters. Pieces are valid UTF-8 and
// split between characters.
class ExcerptBuilder {
public:
    void add(std::string_view piece);
    // The excerpt once every piece was added.
    std::string take();
    // Nothing more that could change the excerpt can come.
    bool complete() const { return leading_done_ && count_ >= excerpt_characters && text_after_; }

private:
    std::string prefix_;  // the first characters after the leading white space
    std::size_t count_ = 0;
    bool leading_done_ = false;
    bool text_after_ = false;  // a character other than white space after the first 200
};

// The excerpt of a whole line.
std::string line_excerpt(std::string_view line);

//-----------------------------------------------------------------------------
// [SECTION] Reading a file
//-----------------------------------------------------------------------------

struct ContentHit {
    std::uint32_t line = 0;  // 1-based; lines past 2^32 - 1 keep the last number
    std::string excerpt;
};

// Reads files for one matcher, one thread's buffers and regular-expression scratch. Memory stays
// within two blocks whatever the file: a line longer than a block is matched piece by piece (a
// regular-expression match that needs more than the last 4 KiB of such a line before a piece can
// be missed; plain text is always found).
class ContentScanner {
public:
    static constexpr std::size_t default_block_size = 1 << 20;
    static constexpr std::size_t min_block_size = 16;

    explicit ContentScanner(const ContentMatcher& matcher, std::size_t block_size = default_block_size);

    enum class End : std::uint8_t {
        Finished,    // read to the end: UTF-8 (a few invalid bytes searched as U+FFFD), every hit handed over
        NotText,     // not UTF-8 text (the hits handed over so far do not count); see other_encoding
        Unreadable,  // a read failed
        Stopped,     // `stop` was raised, or `hit` answered false
    };

    // Reads the open file from its start to its end, handing every matching line to `hit` as it is
    // found (false from `hit` stops the read). With `find_hits` false it only checks that the file
    // is valid UTF-8. The holes of a sparse file are not read: a long hole counts as a run of 2 MiB
    // of zero bytes (no line ends in it, and what a match could see of it is the same).
    End scan(int fd, const std::function<bool(ContentHit&&)>& hit, const CancelToken& stop, bool find_hits = true);
    // The same with the file's status, taken by fstat after it was opened.
    End scan(int fd, const struct stat& st, const std::function<bool(ContentHit&&)>& hit, const CancelToken& stop, bool find_hits = true);
    // The same for the whole content of a file read already (never Unreadable).
    End scan_bytes(std::string_view whole, const std::function<bool(ContentHit&&)>& hit, const CancelToken& stop);

    // The lines of the last scan on which a regular expression reached a match limit before it
    // could tell whether the line matches (counted as no match).
    std::uint64_t limited_lines() const { return limited_lines_; }
    // Whether the last scan ended NotText on a text of another encoding (UTF-16 with its mark,
    // Latin-1...), not on a binary file.
    bool other_encoding() const { return other_encoding_; }

private:
    struct LongLine;
    class FileBytes;
    End scan_blocks(FileBytes& file, const std::function<bool(ContentHit&&)>& hit, const CancelToken& stop, bool find_hits);
    // Lines that each end with "\n"; `added_end`: the last "\n" is not the file's (the "\r" before
    // it stays in the line).
    End lines(std::string_view region, const std::function<bool(ContentHit&&)>& hit, const CancelToken& stop, bool find_hits,
              bool added_end = false);
    End hits_in(std::string_view region, const std::function<bool(ContentHit&&)>& hit, const CancelToken& stop);
    End hits_line_by_line(std::string_view region, std::size_t from, const std::function<bool(ContentHit&&)>& hit, const CancelToken& stop);
    bool emit(std::string_view line, const std::function<bool(ContentHit&&)>& hit);
    // The text as UTF-8 to search: itself when valid, else a copy with each invalid byte as U+FFFD
    // (counted, with the valid multi-byte characters beside them and zero bytes).
    std::string_view readable(std::string_view text, bool& ascii);
    // How a scan read to its end ended, from what readable counted.
    End final_end();
    // A piece of a line longer than a block.
    bool long_piece(LongLine& state, std::string_view piece, bool last, bool find_hits, const std::function<bool(ContentHit&&)>& hit);
    std::uint32_t line_number() const;

    const ContentMatcher& matcher_;
    const std::size_t block_size_;
    RegexScratch scratch_;
    std::vector<char> buffer_;
    std::string normalized_;
    std::string folded_;
    std::string overlap_;
    std::uint64_t line_ = 1;  // the number of the next line
    std::uint64_t limited_lines_ = 0;
    std::string repaired_;
    std::uint64_t invalid_ = 0;    // invalid bytes of the file so far
    std::uint64_t multibyte_ = 0;  // valid multi-byte characters so far
    bool nul_ = false;             // a zero byte in a region with invalid bytes
    bool other_encoding_ = false;
};

// How many bytes of text are the same byte (line feeds, for line numbers).
std::size_t count_byte(const char* data, std::size_t size, char byte);

// The length of the leading part of text made of whole valid UTF-8 sequences; `ascii` tells
// whether that part is all ASCII. text.size() for valid text.
std::size_t valid_utf8_prefix(std::string_view text, bool& ascii);

}  // namespace quennel
