// Index of this file:
// [SECTION] Searching a text
// [SECTION] The editor's matches
// [SECTION] Replacing
// [SECTION] Go to line
#include "editor/editor_find.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <time.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/unicode_text.h"
#include "editor/editor_texts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Searching a text
//-----------------------------------------------------------------------------

namespace {

struct PcreFree {
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
    void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};
template <class T>
using PcrePtr = std::unique_ptr<T, PcreFree>;

FindOutcome find_plain(std::string_view text, std::string_view needle, const FindLimits& limits) {
    FindOutcome out;
    std::size_t pos = 0;
    while (pos + needle.size() <= text.size()) {
        const void* hit = ::memmem(text.data() + pos, text.size() - pos, needle.data(), needle.size());
        if (hit == nullptr) break;
        const auto start = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (out.matches.size() == limits.max_matches) {
            out.truncated = true;
            break;
        }
        out.matches.push_back({start, start + needle.size()});
        pos = start + needle.size();
    }
    return out;
}

// The budget of a whole search, asked at every start of a match attempt through a callout placed
// at the start of the pattern: PCRE2's own limits bound one attempt, this bounds their number (a
// pattern that scans the rest of the text from every position is quadratic, not exponential).
struct SearchBudget {
    timespec deadline{};
    bool expired = false;
};

timespec coarse_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return now;
}

bool later(const timespec& a, const timespec& b) { return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec; }

int budget_callout(pcre2_callout_block*, void* data) {
    auto* budget = static_cast<SearchBudget*>(data);
    if (later(coarse_now(), budget->deadline)) {
        budget->expired = true;
        return PCRE2_ERROR_CALLOUT;
    }
    return 0;
}

// The pattern with the budget's callout at its start, after the start-of-pattern options ("(*UTF)",
// "(*LIMIT_MATCH=...)", ...) that must stay first.
std::string with_budget_callout(std::string_view pattern) {
    std::size_t pos = 0;
    while (pattern.substr(pos, 2) == "(*") {
        const std::size_t close = pattern.find(')', pos);
        if (close == std::string_view::npos) break;
        pos = close + 1;
    }
    std::string out(pattern.substr(0, pos));
    out += "(?C1)";
    out += pattern.substr(pos);
    return out;
}

std::size_t next_boundary(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size() + 1;
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    return pos;
}

FindOutcome find_with_pcre(std::string_view text, std::string_view pattern, std::uint32_t options, const FindLimits& limits) {
    FindOutcome out;
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    const bool literal = (options & PCRE2_LITERAL) != 0;
    const std::string source = literal ? std::string(pattern) : with_budget_callout(pattern);
    // A literal takes no pattern options; in UTF mode its case folding is Unicode's all the same.
    options |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (literal ? 0 : PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C);
    PcrePtr<pcre2_code> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options, &error_code,
                                           &error_offset, nullptr));
    if (!code) {
        out.invalid_pattern = true;
        return out;
    }
    PcrePtr<pcre2_match_context> context(pcre2_match_context_create(nullptr));
    PcrePtr<pcre2_match_data> data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!context || !data) {
        out.too_complex = true;
        return out;
    }
    pcre2_set_match_limit(context.get(), limits.match_limit);
    pcre2_set_depth_limit(context.get(), limits.depth_limit);
    pcre2_set_heap_limit(context.get(), limits.heap_limit_kib);
    PcrePtr<pcre2_jit_stack> jit_stack;
    if (pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0) {
        jit_stack.reset(pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr));
        if (jit_stack) pcre2_jit_stack_assign(context.get(), nullptr, jit_stack.get());
    }

    SearchBudget budget;
    budget.deadline = coarse_now();
    const auto budget_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(limits.time_budget).count();
    budget.deadline.tv_sec += static_cast<time_t>(budget_ns / 1'000'000'000);
    budget.deadline.tv_nsec += static_cast<long>(budget_ns % 1'000'000'000);
    if (budget.deadline.tv_nsec >= 1'000'000'000) {
        ++budget.deadline.tv_sec;
        budget.deadline.tv_nsec -= 1'000'000'000;
    }
    pcre2_set_callout(context.get(), budget_callout, &budget);

    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    std::size_t start = 0;
    std::optional<std::size_t> last_end;
    while (start <= text.size()) {
        const int rc = pcre2_match(code.get(), subject, text.size(), start, 0, data.get(), context.get());
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) {
            // A limit reached (or an engine error, treated alike): the search stops and gives nothing.
            out.matches.clear();
            out.too_complex = true;
            return out;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        std::size_t match_start = ovector[0];
        std::size_t match_end = ovector[1];
        if (match_end < match_start) std::swap(match_start, match_end);  // \K can reverse them
        if (match_start == match_end && last_end == match_start) {
            // An empty match right where the previous one ended overlaps it: move on.
            start = next_boundary(text, match_start);
        } else {
            if (out.matches.size() == limits.max_matches) {
                out.truncated = true;
                break;
            }
            out.matches.push_back({match_start, match_end});
            last_end = match_end;
            start = match_end > match_start ? match_end : next_boundary(text, match_end);
        }
        if (later(coarse_now(), budget.deadline)) {
            out.matches.clear();
            out.too_complex = true;
            return out;
        }
    }
    return out;
}

}  // namespace

FindOutcome find_text_matches(std::string_view text, std::string_view needle, bool case_sensitive, bool regex, const FindLimits& limits) {
    if (needle.empty()) return {};
    if (regex) return find_with_pcre(text, needle, case_sensitive ? 0 : PCRE2_CASELESS, limits);
    if (case_sensitive) return find_plain(text, needle, limits);
    return find_with_pcre(text, needle, PCRE2_LITERAL | PCRE2_CASELESS, limits);
}

//-----------------------------------------------------------------------------
// [SECTION] The editor's matches
//-----------------------------------------------------------------------------

void find_editor_matches(EditorState& state) {
    state.matches.clear();
    state.current_match = 0;
    state.find_too_complex = false;
    state.find_truncated = false;
    state.matches_revision = state.edit.revision;
    if (state.find_text.empty()) return;
    FindOutcome found = find_text_matches(state.buffer, state.find_text, state.case_sensitive, state.use_regex);
    state.matches = std::move(found.matches);
    state.find_too_complex = found.too_complex;
    state.find_truncated = found.truncated;
}

std::string find_count_text(const EditorState& state) {
    if (state.find_text.empty()) return {};
    if (state.find_too_complex) return editor_texts::pattern_too_complex.str();
    if (state.matches.empty()) return editor_texts::no_results.str();
    std::string total = std::to_string(state.matches.size());
    if (state.find_truncated) total += "+";
    return fill(tr(editor_texts::match_position), {std::to_string(state.current_match + 1), total});
}

namespace {

// The matches describe the buffer as it is now; recomputed first when the text changed since.
void refresh_stale_matches(EditorState& state) {
    if (state.matches_revision != state.edit.revision) find_editor_matches(state);
}

}  // namespace

void goto_next_editor_match(EditorState& state, bool forward) {
    refresh_stale_matches(state);
    if (state.matches.empty()) return;
    const std::size_t count = state.matches.size();
    state.current_match = forward ? (state.current_match + 1) % count : (state.current_match + count - 1) % count;
    const TextMatch& m = state.matches[state.current_match];
    set_text_selection(state.edit, state.buffer, m.start, m.end);
}

//-----------------------------------------------------------------------------
// [SECTION] Replacing
//-----------------------------------------------------------------------------

void replace_current_editor_match(EditorState& state) {
    if (state.read_only) return;
    refresh_stale_matches(state);
    if (state.matches.empty()) return;
    const TextMatch m = state.matches[std::min(state.current_match, state.matches.size() - 1)];
    ensure_line_index(state.edit, state.buffer);
    replace_text(state.edit, state.buffer, m.start, m.end, state.replace_text);
    state.dirty = true;
    find_editor_matches(state);
}

void replace_all_editor_matches(EditorState& state) {
    if (state.read_only) return;
    refresh_stale_matches(state);
    if (state.matches.empty()) return;
    const std::size_t first = state.matches.front().start;
    const std::size_t last = state.matches.back().end;
    std::string replaced;
    replaced.reserve(last - first + state.matches.size() * state.replace_text.size());
    std::size_t copied = first;
    for (const TextMatch& m : state.matches) {
        replaced.append(state.buffer, copied, m.start - copied);
        replaced.append(state.replace_text);
        copied = m.end;
    }
    ensure_line_index(state.edit, state.buffer);
    replace_text(state.edit, state.buffer, first, last, replaced);
    state.dirty = true;
    find_editor_matches(state);
}

//-----------------------------------------------------------------------------
// [SECTION] Go to line
//-----------------------------------------------------------------------------

std::optional<std::uint64_t> parse_line_number(std::string_view text) {
    text = trim_unicode_space(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value == 0) return std::nullopt;
    return value;
}

bool goto_editor_line(EditorState& state) {
    const std::optional<std::uint64_t> line = parse_line_number(state.goto_text);
    if (!line) return false;
    ensure_line_index(state.edit, state.buffer);
    if (*line > line_count(state.edit)) return false;
    const std::size_t offset = line_start(state.edit, static_cast<std::size_t>(*line - 1));
    set_text_selection(state.edit, state.buffer, offset, offset);
    state.goto_open = false;
    return true;
}

}  // namespace quennel
