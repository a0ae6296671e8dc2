#define PCRE2_CODE_UNIT_WIDTH 8
#include "tools/search_regex.h"

#include <pcre2.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace quennel {

namespace {

// The JIT stack of a thread's matches: small at first, at most 1 MiB.
constexpr std::size_t jit_stack_start = 32 * 1024;
constexpr std::size_t jit_stack_max = 1024 * 1024;

}  // namespace

RegexScratch::RegexScratch() {
    context_ = pcre2_match_context_create(nullptr);
    if (context_ != nullptr) {
        pcre2_set_match_limit(context_, Regex::match_limit);
        pcre2_set_depth_limit(context_, Regex::depth_limit);
        pcre2_set_heap_limit(context_, Regex::heap_limit_kib);
        stack_ = pcre2_jit_stack_create(jit_stack_start, jit_stack_max, nullptr);
        if (stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_);
    }
}

RegexScratch::~RegexScratch() {
    pcre2_match_data_free(data_);
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
}

std::optional<Regex> Regex::compile(std::string_view pattern, RegexOptions options) {
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context == nullptr) return std::nullopt;
    // Lines are split at line feeds only, whatever PCRE2 was built with.
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C;
    if (options.caseless) flags |= PCRE2_CASELESS;
    if (options.multiline) flags |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, context);
    pcre2_compile_context_free(context);
    if (code == nullptr) return std::nullopt;
    // Without JIT (no executable memory) the interpreter runs the pattern, under the same limits.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    static std::atomic<std::uint64_t> next_id{1};
    Regex regex;
    regex.code_ = code;
    regex.id_ = next_id.fetch_add(1, std::memory_order_relaxed);
    std::uint32_t count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    regex.groups_ = count;
    return regex;
}

Regex::Regex(Regex&& other) noexcept : code_(std::exchange(other.code_, nullptr)), groups_(other.groups_), id_(other.id_) {}

Regex& Regex::operator=(Regex&& other) noexcept {
    if (this != &other) {
        pcre2_code_free(code_);
        code_ = std::exchange(other.code_, nullptr);
        groups_ = other.groups_;
        id_ = other.id_;
    }
    return *this;
}

Regex::~Regex() { pcre2_code_free(code_); }

Regex::Found Regex::find(RegexScratch& scratch, std::string_view subject, std::size_t start, Span& match, bool not_bol, bool not_eol,
                         bool partial) const {
    if (code_ == nullptr || scratch.context_ == nullptr) return Found::NoMatch;
    if (scratch.data_ == nullptr || scratch.data_for_ != id_) {
        pcre2_match_data_free(scratch.data_);
        scratch.data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
        scratch.data_for_ = id_;
        if (scratch.data_ == nullptr) return Found::NoMatch;
    }
    std::uint32_t flags = PCRE2_NO_UTF_CHECK;
    if (not_bol) flags |= PCRE2_NOTBOL;
    if (not_eol) flags |= PCRE2_NOTEOL;
    if (partial) flags |= PCRE2_PARTIAL_HARD;
    const int rc =
        pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, flags, scratch.data_, scratch.context_);
    if (rc == PCRE2_ERROR_NOMATCH) return Found::NoMatch;
    if (rc == PCRE2_ERROR_PARTIAL) return Found::Partial;
    if (rc < 0) return Found::LimitReached;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(scratch.data_);
    match.begin = ovector[0];
    match.end = ovector[1];
    // \K can put the reported start after the end; the span then starts at its end.
    if (match.begin > match.end) match.begin = match.end;
    return Found::Match;
}

bool Regex::matches(RegexScratch& scratch, std::string_view subject) const {
    Span span;
    return find(scratch, subject, 0, span) == Found::Match;
}

std::optional<Regex::Span> Regex::group(const RegexScratch& scratch, std::size_t n) const {
    if (scratch.data_ == nullptr || scratch.data_for_ != id_ || n > groups_) return std::nullopt;
    if (n >= pcre2_get_ovector_count(scratch.data_)) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(scratch.data_);
    if (ovector[2 * n] == PCRE2_UNSET || ovector[2 * n + 1] == PCRE2_UNSET) return std::nullopt;
    if (ovector[2 * n] > ovector[2 * n + 1]) return std::nullopt;
    return Span{ovector[2 * n], ovector[2 * n + 1]};
}

std::optional<std::size_t> Regex::group_number(std::string_view name) const {
    if (code_ == nullptr || name.empty()) return std::nullopt;
    const std::string terminated(name);
    const int number = pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(terminated.c_str()));
    // A name used by several groups (duplicate names) gives an error: such a reference expands to
    // nothing, as for an unknown name.
    if (number <= 0) return std::nullopt;
    return static_cast<std::size_t>(number);
}

bool regex_safe_over_many_lines(std::string_view pattern) {
    const auto starts_name = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (c == '\\') {
            // \A \z \Z \G \K and \R look beyond one line or report a start the line check cannot see.
            if (std::strchr("AzZGKR", next) != nullptr && next != '\0') return false;
            ++i;  // the escaped character
            continue;
        }
        if (c == '(' && next == '*') return false;  // verbs and start-of-pattern options
        if (c == '(' && next == '?') {
            const char third = i + 2 < pattern.size() ? pattern[i + 2] : '\0';
            const char fourth = i + 3 < pattern.size() ? pattern[i + 3] : '\0';
            const bool plain_group = third == ':';
            const bool named_group =
                (third == '<' && starts_name(fourth)) || (third == '\'' && starts_name(fourth)) || (third == 'P' && fourth == '<');
            if (!plain_group && !named_group) return false;
        }
        // Possessive quantifiers (even a literal "+" after one: judged on the text alone).
        if ((c == '*' || c == '+' || c == '?' || c == '}') && next == '+') return false;
    }
    return true;
}

}  // namespace quennel
