// Index of this file:
// [SECTION] Searching a text
// [SECTION] The editor's matches
// [SECTION] Replacing
// [SECTION] Go to line
#include "editor/editor_find.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <time.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "core/huge_page_blocks.h"
#include "core/task_service.h"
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
    void operator()(pcre2_general_context* p) const { pcre2_general_context_free(p); }
};
template <class T>
using PcrePtr = std::unique_ptr<T, PcreFree>;

// PCRE2's memory for one searcher (its contexts, match data and JIT stack) in blocks of whole
// cache lines.
void* cache_line_alloc(PCRE2_SIZE size, void*) { return std::aligned_alloc(64, (size + 63) & ~PCRE2_SIZE{63}); }
void cache_line_free(void* block, void*) { std::free(block); }

// The first occurrence of the needle (two bytes or more) at or after `from`: blocks of 16 positions
// are filtered by the needle's first and last bytes at once, and only the positions where both
// fit are compared whole. Inlined in its one caller: a call per occurrence costs a tenth of a
// search for a common word.
[[gnu::always_inline]] inline std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from) {
    const std::size_t k = needle.size();
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    const char* data = text.data();
    std::size_t i = from;
    for (; i + k - 1 + 16 <= text.size(); i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k - 1));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(data + at + 1, needle.data() + 1, k - 2) == 0) return at;
            mask &= mask - 1;
        }
    }
    from = i;
#endif
    if (from + k > text.size()) return std::string_view::npos;
    const void* hit = ::memmem(text.data() + from, text.size() - from, needle.data(), k);
    return hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

// Where a search goes on: the next position to try, and the end of the last match (an empty match
// there is skipped: it would overlap that one).
struct SearchCursor {
    std::size_t pos = 0;
    std::optional<std::size_t> last_end;
};

enum class SearchStep : std::uint8_t { Found, End, Stopped };

// A searcher's `next(cursor, until, match)` gives the next match from the cursor whose attempt
// starts before `until`, and moves the cursor past it; End when there is none, the cursor then at
// `until` at least; Stopped when a limit was reached. Each searcher is on cache lines of its own:
// several threads' searchers are made one after another on one thread, and each writes its own as
// it searches.
class alignas(64) PlainSearcher {
public:
    PlainSearcher(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
    SearchStep next(SearchCursor& cursor, std::size_t until, TextMatch& match) {
        // The text up to the end of an occurrence that starts right before `until`.
        const std::string_view text = text_.substr(0, std::min(text_.size(), until - 1 + needle_.size()));
        std::size_t start = std::string_view::npos;
        if (cursor.pos + needle_.size() <= text.size()) {
            if (needle_.size() == 1) {
                const void* hit = std::memchr(text.data() + cursor.pos, needle_.front(), text.size() - cursor.pos);
                if (hit != nullptr) start = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
            } else {
                start = find_from(text, needle_, cursor.pos);
            }
        }
        if (start == std::string_view::npos) {
            cursor.pos = std::max(cursor.pos, until);
            return SearchStep::End;
        }
        match = {start, start + needle_.size()};
        cursor.pos = cursor.last_end.emplace(match.end);
        return SearchStep::Found;
    }

private:
    std::string_view text_;
    std::string_view needle_;
};

// The time budget of a whole search. PCRE2's own limits bound one attempt; the budget bounds their
// number (a pattern that scans the rest of the text from every position is quadratic, not
// exponential): attempts are made a window of start positions at a time, and the clock is read
// between windows.
struct SearchBudget {
    timespec deadline{};
    std::uint32_t attempts = 0;
};

timespec precise_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

double seconds_between(const timespec& a, const timespec& b) {
    return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
}

timespec coarse_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return now;
}

bool later(const timespec& a, const timespec& b) { return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec; }

timespec deadline_after(std::chrono::milliseconds budget) {
    timespec deadline = coarse_now();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(budget).count();
    deadline.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    deadline.tv_nsec += static_cast<long>(ns % 1'000'000'000);
    if (deadline.tv_nsec >= 1'000'000'000) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1'000'000'000;
    }
    return deadline;
}

std::size_t next_boundary(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size() + 1;
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    return pos;
}

// One thread's matching with a compiled pattern (shared, read only): its own match data, limits,
// JIT stack and budget.
class alignas(64) PcreSearcher {
public:
    PcreSearcher(const pcre2_code* code, bool jit, std::string_view text, const FindLimits& limits, const timespec& deadline)
        : code_(code), jit_(jit), text_(text) {
        budget_.deadline = deadline;
        memory_.reset(pcre2_general_context_create(cache_line_alloc, cache_line_free, nullptr));
        if (!memory_) return;
        context_.reset(pcre2_match_context_create(memory_.get()));
        data_.reset(pcre2_match_data_create(1, memory_.get()));  // the whole match is all that is read
        if (!context_ || !data_) return;
        ovector_ = pcre2_get_ovector_pointer(data_.get());
        pcre2_set_match_limit(context_.get(), limits.match_limit);
        pcre2_set_depth_limit(context_.get(), limits.depth_limit);
        pcre2_set_heap_limit(context_.get(), limits.heap_limit_kib);
        // JIT code runs on a stack of the searcher's own, its pages made as they are first used:
        // on the thread's stack, every call would first lay out a frame of 32 KiB, a tenth of a
        // search of ordinary text that matches often.
        if (jit_) assign_jit_stack();
    }

    SearchStep next(SearchCursor& cursor, std::size_t until, TextMatch& match) {
        if (!context_ || !data_) return SearchStep::Stopped;
        const auto subject = reinterpret_cast<PCRE2_SPTR>(text_.data());
        const std::size_t last_start = std::min(text_.size(), until - 1);
        while (cursor.pos <= last_start) {
            const std::size_t limit = std::min(last_start, cursor.pos + window_);
            pcre2_set_offset_limit(context_.get(), limit);
            if (!clock_started_) {
                stamp_ = precise_now();
                clock_started_ = true;
            }
            const int rc = jit_ ? pcre2_jit_match(code_, subject, text_.size(), cursor.pos, 0, data_.get(), context_.get())
                                : pcre2_match(code_, subject, text_.size(), cursor.pos, 0, data_.get(), context_.get());
            if (rc == PCRE2_ERROR_NOMATCH) {
                if (limit == last_start) break;
                // The window follows the time it took (since the clock was last read, at most 16
                // matches ago): small while attempts scan far, large on ordinary text.
                const timespec after = precise_now();
                const double took = seconds_between(stamp_, after);
                stamp_ = after;
                if (took > 1e-3) {
                    window_ = std::max<std::size_t>(1, window_ / 4);
                } else if (took < 1e-4) {
                    window_ = std::min<std::size_t>(window_ * 2, max_window);
                }
                if (later(after, budget_.deadline)) return SearchStep::Stopped;
                cursor.pos = next_boundary(text_, limit);
                continue;
            }
            // Without a stack of its own (none could be made), JIT code runs on a small one of the
            // thread's; a pattern that needs more makes it again, and the attempt is made again.
            if (rc == PCRE2_ERROR_JIT_STACKLIMIT && jit_ && !jit_stack_ && assign_jit_stack()) continue;
            // A limit reached (or an engine error, treated alike).
            if (rc < 0) return SearchStep::Stopped;
            std::size_t start = ovector_[0];
            std::size_t end = ovector_[1];
            if (end < start) std::swap(start, end);  // \K can reverse them
            if (start == end && cursor.last_end == start) {
                cursor.pos = next_boundary(text_, start);
                continue;
            }
            match = {start, end};
            cursor.last_end = end;
            cursor.pos = end > start ? end : next_boundary(text_, end);
            // The clock every 16 matches, as after the windows without one.
            if ((++budget_.attempts & 15) == 0) {
                stamp_ = precise_now();
                if (later(stamp_, budget_.deadline)) return SearchStep::Stopped;
            }
            return SearchStep::Found;
        }
        cursor.pos = std::max(cursor.pos, until);
        return SearchStep::End;
    }

private:
    bool assign_jit_stack() {
        jit_stack_.reset(pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, memory_.get()));
        if (jit_stack_) pcre2_jit_stack_assign(context_.get(), nullptr, jit_stack_.get());
        return jit_stack_ != nullptr;
    }

    const pcre2_code* code_;
    bool jit_;
    std::string_view text_;
    SearchBudget budget_;
    PcrePtr<pcre2_general_context> memory_;
    PcrePtr<pcre2_match_context> context_;
    PcrePtr<pcre2_match_data> data_;
    PcrePtr<pcre2_jit_stack> jit_stack_;
    const PCRE2_SIZE* ovector_ = nullptr;
    timespec stamp_{};  // the clock's last reading
    bool clock_started_ = false;
    static constexpr std::size_t max_window = std::size_t{1} << 20;
    std::size_t window_ = 1;  // start positions tried by one call: one at first, as an attempt may scan the whole text
};

// Large texts are searched by several threads in chunks. The first thread takes them from the
// front, one after another, as one search from the start: its matches go straight into the result.
// The others take them from the back, each the last one no thread has taken yet, so that a thread
// that starts late or runs slow holds the others back by one chunk at most; where the two ends
// meet, the first thread joins the others' chunks in order as one search from the start would have
// found them: where a match runs over into the next chunk, the search goes on from its end until
// it meets a match that chunk found, after which both agree. A chunk's search tries no start
// position past its end.
constexpr std::size_t chunk_size = 256u << 10;
constexpr std::size_t bytes_per_thread = 1u << 20;  // a text under 2 MiB is searched by one thread

// The chunks not taken yet, [front, back): taken from either end.
class ChunkHandOut {
public:
    explicit ChunkHandOut(std::size_t chunks) : ends_(std::uint64_t{chunks} << 32) {}
    std::optional<std::size_t> take_front() { return take(false); }
    std::optional<std::size_t> take_back() { return take(true); }

private:
    std::optional<std::size_t> take(bool from_back) {
        // The front in the low half of one word, the back in the high half.
        const std::uint64_t step = from_back ? std::uint64_t{0} - (std::uint64_t{1} << 32) : 1;
        std::uint64_t ends = ends_.load(std::memory_order_relaxed);
        for (;;) {
            const std::size_t front = ends & 0xFFFF'FFFF;
            const std::size_t back = ends >> 32;
            if (front >= back) return std::nullopt;
            if (ends_.compare_exchange_weak(ends, ends + step, std::memory_order_relaxed)) return from_back ? back - 1 : front;
        }
    }

    std::atomic<std::uint64_t> ends_;
};

// The room of every chunk's matches: blocks of one region, each taken by the chunk that fills it
// next, so that the region is written densely whatever order the chunks are searched in (its pages
// are made as they are first written, in huge pages). It is sized before the search, for all that
// the chunks may find (address space alone, most of it never written): no thread allocates while
// it searches, and no chunk finds the room used up. Where so much address space is refused, it
// holds what is kept and a block begun by each chunk.
class MatchRoom {
public:
    static constexpr std::size_t block_matches = 1024;

    MatchRoom(std::size_t blocks, std::size_t fewest_blocks) : blocks_(blocks) {
        data_ = static_cast<TextMatch*>(map_huge_page_block(bytes(), true));
        if (data_ == nullptr && fewest_blocks < blocks) {
            blocks_ = fewest_blocks;
            data_ = static_cast<TextMatch*>(map_huge_page_block(bytes()));
        }
        if (data_ == nullptr) blocks_ = 0;
    }
    ~MatchRoom() { unmap_huge_page_block(data_, bytes()); }
    MatchRoom(const MatchRoom&) = delete;
    MatchRoom& operator=(const MatchRoom&) = delete;

    // The next free block, none when all are taken.
    TextMatch* take() {
        const std::size_t block = next_.fetch_add(1, std::memory_order_relaxed);
        return block < blocks_ ? data_ + block * block_matches : nullptr;
    }

private:
    std::size_t bytes() const { return blocks_ * block_matches * sizeof(TextMatch); }

    std::size_t blocks_;
    TextMatch* data_ = nullptr;
    std::atomic<std::size_t> next_{0};
};

// A chunk's search: its matches, and how it ended. Each on a cache line of its own: the thread
// that searches a chunk writes its fields, and none beside another thread's.
struct alignas(64) ChunkMatches {
    std::vector<TextMatch*> blocks;  // room for the block list is made before the search
    std::size_t count = 0;
    std::atomic<bool> searched{false};  // set last, once the fields above are written
    bool stopped = false;               // a limit was reached
    bool full = false;                  // `room` matches were found, or the room of all chunks was used up

    const TextMatch& operator[](std::size_t i) const { return blocks[i / MatchRoom::block_matches][i % MatchRoom::block_matches]; }
    // Matches [from, from + n) appended to `out`, a block's run at a time.
    void append_to(TextMatches& out, std::size_t from, std::size_t n) const {
        while (n > 0) {
            const std::size_t at = from % MatchRoom::block_matches;
            const std::size_t run = std::min(n, MatchRoom::block_matches - at);
            const TextMatch* block = blocks[from / MatchRoom::block_matches];
            out.insert(out.end(), block + at, block + at + run);
            from += run;
            n -= run;
        }
    }
};

// The matches from the cursor whose attempts start before `until`, at most `room` of them; the last
// may start past it (\K can move a start). The loop writes the matches alone; the chunk's fields
// are written at its end.
template <class Searcher>
void collect(Searcher& searcher, SearchCursor cursor, std::size_t until, std::size_t room, MatchRoom& blocks, ChunkMatches& out) {
    TextMatch match;
    TextMatch* block = nullptr;
    std::size_t at = MatchRoom::block_matches;  // in the current block
    std::size_t count = 0;
    for (bool past = false; !past;) {
        const SearchStep step = searcher.next(cursor, until, match);
        if (step == SearchStep::Stopped) out.stopped = true;
        if (step != SearchStep::Found) break;
        past = match.start >= until;
        if (count == room) {
            out.full = true;
            break;
        }
        if (at == MatchRoom::block_matches) {
            block = blocks.take();
            if (block == nullptr) {
                out.full = true;
                break;
            }
            out.blocks.push_back(block);
            at = 0;
        }
        block[at++] = match;
        ++count;
    }
    out.count = count;
}

enum class FrontStep : std::uint8_t { ChunkDone, Stopped, Full };

// The first thread's search through one more chunk, its matches appended to `result` until
// `max_matches` are kept.
template <class Searcher>
FrontStep extend(Searcher& searcher, SearchCursor& cursor, std::size_t until, std::size_t max_matches, TextMatches& result) {
    TextMatch match;
    while (result.size() < max_matches) {
        const SearchStep step = searcher.next(cursor, until, match);
        if (step == SearchStep::Stopped) return FrontStep::Stopped;
        if (step == SearchStep::End) return FrontStep::ChunkDone;
        result.push_back(match);
        if (match.start >= until) return FrontStep::ChunkDone;
    }
    return FrontStep::Full;
}

// The matches from `start` on (the text before it is only looked at, by lookbehinds and anchors).
template <class MakeSearcher>
FindOutcome search_all(std::string_view text, SearchCursor start, const MakeSearcher& make_searcher, const FindLimits& limits,
                       const TaskContext& task) {
    FindOutcome out;
    TextMatches& result = out.matches;
    start.pos = std::min(start.pos, text.size() + 1);
    const std::size_t searched = text.size() + 1 - start.pos;  // start positions, the end's included
    const std::size_t threads = std::min<std::size_t>({hardware_threads(), 8, std::max<std::size_t>(1, searched / bytes_per_thread)});
    const std::size_t chunks = threads == 1 ? 1 : (searched + chunk_size - 1) / chunk_size;
    std::vector<std::size_t> bounds(chunks + 1);
    bounds[0] = start.pos;
    for (std::size_t i = 1; i < chunks; ++i) bounds[i] = next_boundary(text, start.pos + chunk_size * i - 1);
    bounds[chunks] = text.size() + 1;  // an empty match at the very end belongs to the last chunk

    // The result's room, for one match per start position and at most `max_matches` (address space
    // alone, its pages made as they are first written): the first thread appends to it as it
    // searches, and never waits for a larger one.
    result.reserve(std::min(searched, limits.max_matches));
    // A chunk finds at most one match per start position in it and one past it, and at most
    // `max_matches`; a chunk that finds no room left is full. The first thread's chunks need none.
    std::vector<ChunkMatches> found(threads == 1 ? 0 : chunks);
    std::size_t blocks = 0;
    for (std::size_t c = 0; c < found.size(); ++c) {
        const std::size_t most = std::min(bounds[c + 1] - std::min(bounds[c], bounds[c + 1]) + 1, limits.max_matches);
        const std::size_t chunk_blocks = (most + MatchRoom::block_matches - 1) / MatchRoom::block_matches;
        found[c].blocks.reserve(chunk_blocks);
        blocks += chunk_blocks;
    }
    MatchRoom room(blocks, std::min(blocks, (limits.max_matches + MatchRoom::block_matches - 1) / MatchRoom::block_matches + chunks));
    // The searchers are made here, so that no helper allocates (a thread's first allocation makes
    // it an arena of its own, by system calls that wait on the other threads' page faults).
    using Searcher = typename std::invoke_result_t<const MakeSearcher&>::element_type;
    std::vector<std::unique_ptr<Searcher>> searchers(threads);
    for (std::unique_ptr<Searcher>& searcher : searchers) searcher = make_searcher();

    ChunkHandOut hand_out(chunks);
    // The first chunk that was stopped or filled: no chunk past it counts, and none is searched
    // once it is known. Every chunk before it is searched: the join, which ends there, waits for
    // no chunk that was passed over.
    std::atomic<std::size_t> last_needed{chunks};
    const auto needed_until = [&](std::size_t c) {
        std::size_t now = last_needed.load(std::memory_order_relaxed);
        while (c < now && !last_needed.compare_exchange_weak(now, c, std::memory_order_relaxed)) {
        }
    };
    const auto search_back = [&](std::size_t t) {
        while (const std::optional<std::size_t> c = hand_out.take_back()) {
            ChunkMatches& chunk = found[*c];
            if (*c < last_needed.load(std::memory_order_relaxed)) {
                const SearchCursor from = *c == 0 ? start : SearchCursor{bounds[*c], std::nullopt};
                collect(*searchers[t], from, bounds[*c + 1], limits.max_matches, room, chunk);
                if (chunk.stopped || chunk.full) needed_until(*c);
            }
            chunk.searched.store(true, std::memory_order_release);
            chunk.searched.notify_one();
        }
    };
    // The first thread's chunks from the front; false when its search ended the whole search.
    std::size_t met = 0;  // the first chunk it did not take
    const auto search_front = [&] {
        SearchCursor cursor = start;
        while (met < last_needed.load(std::memory_order_relaxed)) {
            const std::optional<std::size_t> c = hand_out.take_front();
            if (!c) break;
            met = *c + 1;
            const FrontStep step = extend(*searchers[0], cursor, bounds[*c + 1], limits.max_matches, result);
            if (step == FrontStep::ChunkDone) continue;
            needed_until(*c);
            if (step == FrontStep::Stopped) {
                result.clear();
                out.too_complex = true;
            } else {
                out.truncated = true;
            }
            return false;
        }
        return true;
    };
    // Then the chunks the others took, in order from where the two ends met.
    const auto join_chunks = [&] {
        for (std::size_t c = met; c < chunks; ++c) {
            const ChunkMatches& chunk = found[c];
            chunk.searched.wait(false, std::memory_order_acquire);
            if (chunk.stopped) {
                result.clear();
                out.too_complex = true;
                return;
            }
            std::size_t taken = 0;
            if (!result.empty()) {
                const TextMatch last = result.back();
                if (last.end > bounds[c] || (last.end == bounds[c] && last.start == last.end)) {
                    // The last match runs into this chunk (or is an empty one at its start, which
                    // \K can make): go on from its end until the two searches meet.
                    Searcher& joiner = *searchers[0];
                    SearchCursor cursor{last.end > last.start ? last.end : next_boundary(text, last.end), last.end};
                    TextMatch match;
                    taken = chunk.count;
                    std::size_t same = 0;
                    for (;;) {
                        const SearchStep step = joiner.next(cursor, bounds[c + 1], match);
                        if (step == SearchStep::Stopped) {
                            result.clear();
                            out.too_complex = true;
                            return;
                        }
                        if (step != SearchStep::Found) break;
                        while (same < chunk.count && chunk[same].start < match.start) ++same;
                        result.push_back(match);
                        if (same < chunk.count && chunk[same] == match) {
                            taken = same + 1;
                            break;
                        }
                        if (match.start >= bounds[c + 1] || result.size() >= limits.max_matches) break;
                    }
                } else if (last.end == bounds[c] && last.end > last.start && chunk.count > 0 && chunk[0].start == bounds[c] &&
                           chunk[0].end == bounds[c]) {
                    taken = 1;  // an empty match right after the previous one
                }
            }
            // No more than the matches kept: past them the search stops below.
            const std::size_t space = limits.max_matches - std::min(result.size(), limits.max_matches);
            chunk.append_to(result, taken, std::min(chunk.count - std::min(taken, chunk.count), space));
            if (chunk.full || result.size() >= limits.max_matches) {
                result.resize(std::min(result.size(), limits.max_matches));
                out.truncated = true;
                return;
            }
        }
    };
    // Threads [first, last): each starts helpers for part of the rest, halving it, before its own
    // search, so that the starts run side by side and none waits for all of them. A helper that
    // cannot be started leaves its chunks to the threads that run. Thread 1, the last the first
    // thread starts (and one that starts none), runs on the next processor: the system may keep a
    // new thread on its maker's processor while the others idle (on two processors, the whole search
    // then ran on one). The others go where the system puts them: holding each to a processor of its
    // own wakes every one, which on a virtual machine's idle processors costs more than it gains.
    const std::vector<int> processors = threads == 1 ? std::vector<int>{} : processors_from_here();
    const std::function<void(std::size_t, std::size_t)> run = [&](std::size_t first, std::size_t last) {
        HelperTeam team(task);
        while (last - first > 1) {
            const std::size_t mid = first + (last - first + 1) / 2;
            const int processor = mid == 1 && processors.size() > 1 ? processors[1] : -1;
            if (!team.start([&run, mid, last] { run(mid, last); }, processor)) break;
            last = mid;
        }
        if (first != 0) {
            search_back(first);
        } else if (search_front()) {
            join_chunks();
        }
    };
    run(0, threads);
    return out;
}

FindOutcome find_with_pcre(std::string_view text, SearchCursor start, std::string_view pattern, std::uint32_t options, const FindLimits& limits,
                           const TaskContext& task) {
    FindOutcome out;
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    const bool literal = (options & PCRE2_LITERAL) != 0;
    // A literal takes no pattern options; in UTF mode its case folding is Unicode's all the same. `^`
    // and `$` are a line's ends, as in a line editor's and grep's patterns.
    options |=
        PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_USE_OFFSET_LIMIT | (literal ? 0 : PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C | PCRE2_MULTILINE);
    PcrePtr<pcre2_code> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error_code, &error_offset, nullptr));
    if (!code) {
        out.invalid_pattern = true;
        return out;
    }
    const bool jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
    const timespec deadline = deadline_after(limits.time_budget);
    return search_all(
        text, start, [&] { return std::make_unique<PcreSearcher>(code.get(), jit, text, limits, deadline); }, limits, task);
}

FindOutcome find_from_cursor(std::string_view text, SearchCursor start, std::string_view needle, bool case_sensitive, bool regex,
                             const FindLimits& limits, const TaskContext& task) {
    if (needle.empty()) return {};
    if (regex) return find_with_pcre(text, start, needle, case_sensitive ? 0 : PCRE2_CASELESS, limits, task);
    if (case_sensitive)
        return search_all(
            text, start, [&] { return std::make_unique<PlainSearcher>(text, needle); }, limits, task);
    return find_with_pcre(text, start, needle, PCRE2_LITERAL | PCRE2_CASELESS, limits, task);
}

}  // namespace

FindOutcome find_text_matches(std::string_view text, std::string_view needle, bool case_sensitive, bool regex, const FindLimits& limits,
                              const TaskContext& task) {
    return find_from_cursor(text, SearchCursor{}, needle, case_sensitive, regex, limits, task);
}

FindOutcome find_text_matches_after(std::string_view text, TextMatch previous, std::string_view needle, bool case_sensitive, bool regex,
                                    const FindLimits& limits, const TaskContext& task) {
    // An empty match is followed by a search from the next character; none starts where one ended.
    const SearchCursor cursor{previous.end > previous.start ? previous.end : next_boundary(text, previous.end), previous.end};
    return find_from_cursor(text, cursor, needle, case_sensitive, regex, limits, task);
}

//-----------------------------------------------------------------------------
// [SECTION] The editor's matches
//-----------------------------------------------------------------------------

// What a search looked for, on which revision of the text.
struct FindInputs {
    std::uint64_t revision = 0;
    std::string find_text;
    bool case_sensitive = false;
    bool use_regex = false;
    bool operator==(const FindInputs&) const = default;
};

// A search's outcome as its task sends it: a task that got no thread found nothing.
struct FindResult {
    FindOutcome outcome;
    FindResult() = default;
    explicit FindResult(FindOutcome found) : outcome(std::move(found)) {}
    explicit FindResult(const Error&) {}
};

struct EditorFindRun {
    FindInputs inputs;
    ResultTask<FindResult> task;
};

namespace {

FindInputs inputs_of(const EditorState& state) { return {state.edit.revision, state.find_text, state.case_sensitive, state.use_regex}; }

void take_find_outcome(EditorState& state, std::uint64_t revision, FindOutcome found) {
    state.current_match = 0;
    state.matches_revision = revision;
    state.matches = std::move(found.matches);
    state.find_too_complex = found.too_complex;
    state.find_truncated = found.truncated;
}

}  // namespace

void find_editor_matches(EditorState& state, const TaskContext& task) {
    state.find_pending = false;
    FindOutcome found;
    if (!state.find_text.empty())
        found = find_text_matches(state.buffer, state.find_text, state.case_sensitive, state.use_regex, FindLimits{}, task);
    take_find_outcome(state, state.edit.revision, std::move(found));
}

bool editor_matches_current(const EditorState& state) {
    return !state.find_pending && state.find_run == nullptr && state.matches_revision == state.edit.revision;
}

namespace {

void do_find_action(EditorState& state, FindAction action) {
    switch (action) {
        case FindAction::Next: goto_next_editor_match(state, true); break;
        case FindAction::Previous: goto_next_editor_match(state, false); break;
        case FindAction::Replace: replace_current_editor_match(state); break;
        case FindAction::ReplaceAll: replace_all_editor_matches(state); break;
    }
}

void do_waiting_find_actions(EditorState& state) {
    std::size_t done = 0;
    while (done < state.find_actions.size() && editor_matches_current(state)) do_find_action(state, state.find_actions[done++]);
    state.find_actions.erase(state.find_actions.begin(), state.find_actions.begin() + static_cast<std::ptrdiff_t>(done));
}

}  // namespace

void ask_editor_find_action(EditorState& state, FindAction action) {
    state.find_actions.push_back(action);
    do_waiting_find_actions(state);
}

void keep_editor_find(EditorState& state, TaskService& tasks, const RepaintHandle& repaint) {
    if (state.find_run) {
        if (std::optional<FindResult> result = state.find_run->task.receiver.try_recv()) {
            const FindInputs searched = std::move(state.find_run->inputs);
            state.find_run.reset();
            if (searched == inputs_of(state)) {
                take_find_outcome(state, searched.revision, std::move(result->outcome));
            } else {
                state.find_pending = true;
            }
        }
    }
    if (state.matches_revision != state.edit.revision) state.find_pending = true;
    if (state.find_pending && state.find_run && state.find_run->inputs == inputs_of(state)) state.find_pending = false;
    do_waiting_find_actions(state);
    if (!state.find_pending) return;
    state.find_pending = false;
    if (state.find_run) {
        tasks.cancel(state.find_run->task.id);
        state.find_run.reset();
    }
    if (state.find_text.empty()) {
        take_find_outcome(state, state.edit.revision, {});
        do_waiting_find_actions(state);
        return;
    }
    // One search at a time: a newer one waits for the older, canceled, to end (within its time budget).
    const TaskGroup group = tasks.group("editor find", 1);
    auto text = std::make_shared<const std::string>(state.buffer);
    FindInputs inputs = inputs_of(state);
    auto run = std::make_shared<EditorFindRun>();
    run->task = tasks.start_with_result<FindResult>(
        "editor: find", group, repaint,
        [text, needle = inputs.find_text, case_sensitive = inputs.case_sensitive, regex = inputs.use_regex](TaskContext& task) {
            return FindResult(find_text_matches(*text, needle, case_sensitive, regex, FindLimits{}, task));
        });
    run->inputs = std::move(inputs);
    state.find_run = std::move(run);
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

// The matches describe the buffer and the find text as they are now; recomputed here first when
// either changed since, by a caller of its own outside any task (the window asks only once they
// are current: ask_editor_find_action).
void refresh_stale_matches(EditorState& state) {
    if (state.find_pending || state.matches_revision != state.edit.revision) find_editor_matches(state, TaskContext::outside_services());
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
    request_editor_find(state);
}

void replace_all_editor_matches(EditorState& state) {
    if (state.read_only) return;
    refresh_stale_matches(state);
    if (state.matches.empty()) return;
    const std::size_t first = state.matches.front().start;
    std::string replaced;
    std::size_t copied = first;
    const auto replace_matches = [&](const TextMatches& matches) {
        for (const TextMatch& m : matches) {
            replaced.append(state.buffer, copied, m.start - copied);
            replaced.append(state.replace_text);
            copied = m.end;
        }
    };
    replaced.reserve(state.matches.back().end - first + state.matches.size() * state.replace_text.size());
    replace_matches(state.matches);
    // A search keeps at most `max_matches`: the rest are found a part at a time after the last one.
    TextMatch last = state.matches.back();
    for (bool more = state.find_truncated; more;) {
        FindOutcome rest = find_text_matches_after(state.buffer, last, state.find_text, state.case_sensitive, state.use_regex, FindLimits{},
                                                   TaskContext::outside_services());
        if (rest.too_complex || rest.invalid_pattern) {
            state.find_too_complex = true;
            return;
        }
        if (rest.matches.empty()) break;
        replace_matches(rest.matches);
        last = rest.matches.back();
        more = rest.truncated;
    }
    ensure_line_index(state.edit, state.buffer);
    replace_text(state.edit, state.buffer, first, copied, replaced);
    state.dirty = true;
    request_editor_find(state);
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
