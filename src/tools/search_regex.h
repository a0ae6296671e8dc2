// Regular expressions of the search and of batch rename: PCRE2 in UTF mode with Unicode classes,
// compiled to machine code (JIT) when the system allows it, and run with match, depth and stack
// limits, so that a pattern that backtracks without end gives up on a subject instead of freezing
// the thread that runs it.
//
// A compiled pattern is shared read-only between threads; each thread matches with its own
// RegexScratch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;
struct pcre2_real_jit_stack_8;

namespace quennel {

struct RegexOptions {
    bool caseless = false;
    // "^" and "$" also at every line feed of the subject (for searching many lines at once).
    bool multiline = false;
};

// The work area of one thread's matches.
class RegexScratch {
public:
    RegexScratch();
    ~RegexScratch();
    RegexScratch(const RegexScratch&) = delete;
    RegexScratch& operator=(const RegexScratch&) = delete;

private:
    friend class Regex;
    pcre2_real_match_data_8* data_ = nullptr;
    std::uint64_t data_for_ = 0;  // the id of the pattern the match data was made for
    pcre2_real_match_context_8* context_ = nullptr;
    pcre2_real_jit_stack_8* stack_ = nullptr;
};

class Regex {
public:
    // Limits of one match attempt: internal steps, backtracking depth (interpreter), heap (KiB).
    static constexpr unsigned match_limit = 500'000;
    static constexpr unsigned depth_limit = 5'000;
    static constexpr unsigned heap_limit_kib = 16 * 1024;

    // None when the pattern does not compile.
    static std::optional<Regex> compile(std::string_view pattern, RegexOptions options);

    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    ~Regex();

    // One match's bytes in the subject: [begin, end).
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    enum class Found { Match, NoMatch, LimitReached, Partial };

    // The leftmost match that starts at `start` or later. The subject must be valid UTF-8 and start
    // on a character boundary. `not_bol` / `not_eol`: the subject's start / end is not a line's.
    // With `partial`, the subject is the start of a longer text: a match that needs to look past its
    // end is Partial, not Match.
    Found find(RegexScratch& scratch, std::string_view subject, std::size_t start, Span& match, bool not_bol = false, bool not_eol = false,
               bool partial = false) const;
    // Whether the pattern matches anywhere in the subject; a limit reached counts as no match.
    bool matches(RegexScratch& scratch, std::string_view subject) const;

    // After a Match of find with the same scratch: group n's span, none when it did not take part.
    std::optional<Span> group(const RegexScratch& scratch, std::size_t n) const;
    // The number of capture groups (the whole match, group 0, not counted).
    std::size_t group_count() const { return groups_; }
    // The number of the named group; none when the pattern has no group of that name.
    std::optional<std::size_t> group_number(std::string_view name) const;

private:
    Regex() = default;
    pcre2_real_code_8* code_ = nullptr;
    std::size_t groups_ = 0;
    std::uint64_t id_ = 0;  // unique to the compiled pattern
};

// Whether matching the pattern over many lines at once (multiline, one line feed after each line)
// finds exactly the lines that matching each line alone finds, as long as every match that spans
// lines is checked on its line alone. True only for patterns without the constructs whose result
// depends on what lies beyond the line: lookaround, \A \z \Z \G \K \R, atomic and possessive
// groups, conditionals, recursion, callouts, verbs and inline options. Judged on the pattern's text
// alone, so it errs on the side of false.
bool regex_safe_over_many_lines(std::string_view pattern);

}  // namespace quennel
