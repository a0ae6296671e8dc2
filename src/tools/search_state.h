// The state of the Search window, which the App holds while the window is open, and what the
// window's requests do to it: starting a search (the worker as a task), taking in its messages
// each frame without waiting, cancelling and closing. The hits are kept compactly (a file's path
// once for all its hits, texts in shared buffers), so that a million of them fit, and the window
// draws only the rows it shows.
//
// Index of this file:
// [SECTION] Hits
// [SECTION] The window's state
// [SECTION] What the requests do
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/path_text.h"
#include "core/task_service.h"
#include "tools/search_worker.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Hits
//-----------------------------------------------------------------------------

// The hits of one search, in arrival order, with no upper bound. On screen a name-only hit takes
// one row, a content hit two (its path, then its excerpt). They are kept in the blocks the worker
// made (SearchHitBlock), so that taking in a block neither copies nor allocates per hit, nor moves
// the hits before it.
class SearchResults {
public:
    using HitView = SearchHitBlock::View;

    // Appends one hit (to a block of the results' own: views of its hits last until the next push).
    void push(const SearchHit& hit);
    // Appends a block's hits.
    void push_block(SearchHitBlock&& block);
    void clear();
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    HitView at(std::size_t index) const;
    SearchHit hit(std::size_t index) const;

    // Screen rows: those before a hit's rows, and of all hits.
    std::uint64_t row_of(std::size_t index) const;
    std::uint64_t rows() const { return rows_; }
    // The hit whose rows hold the row (the last hit for rows past the end); none when empty.
    std::optional<std::size_t> hit_at_row(std::uint64_t row) const;

private:
    struct Block {
        SearchHitBlock hits;
        std::size_t first = 0;  // the index of its first hit
        std::uint64_t first_row = 0;
        bool own = false;  // made by push: more hits may join it
    };
    // The block of the hit.
    const Block& block_of(std::size_t index) const;

    std::deque<Block> blocks_;
    std::size_t size_ = 0;
    std::uint64_t rows_ = 0;
};

//-----------------------------------------------------------------------------
// [SECTION] The window's state
//-----------------------------------------------------------------------------

// The search whose messages are still awaited.
struct SearchJob {
    Receiver<SearchMessage> receiver;
    TaskId task = 0;
    PathString root;
    // The worker found the folder: the earlier results went (until then they stay, for a refusal).
    bool confirmed = false;
    // Taken from the channel: those from `next` on are not taken in yet (a frame takes in what fits
    // its budget).
    std::deque<SearchMessage> backlog;
    std::size_t next = 0;

    std::size_t left() const { return backlog.size() - next; }
};

// What the last search's Done said beyond its counts.
struct SearchSkipped {
    std::uint64_t limited_lines = 0;
    std::uint64_t pseudo_folders = 0;
    std::uint64_t unreadable = 0;
    std::vector<PathString> first_unreadable;
    std::uint64_t not_utf8_texts = 0;
};

struct SearchState {
    std::optional<SearchJob> job;
    PathString root;  // the folder of the last started search; at opening, the active tab's folder
    std::string folder_text;
    std::string mask_text;
    std::string content_text;
    SearchResults results;
    // The results a new search's first answer replaced, and the queues of messages taken in, for
    // the owner to free off the frame. (A queue's memory is the worker's: freed on the window's
    // thread while the worker allocates, it would make the frame wait for the worker's lock.)
    std::optional<SearchResults> replaced;
    std::vector<std::deque<SearchMessage>> spent;
    std::uint64_t files_scanned = 0;
    std::uint64_t files_looked_at = 0;  // the "out of" count: every file the walk looked at
    SearchSkipped skipped;
    bool use_regex = false;
    bool case_sensitive = false;
    bool running = false;    // from Search, while the folder is checked too; false at once on Cancel,
                             // while `job` stays until the worker's Done
    bool focus_mask = true;  // the window gives the name mask the keyboard at its next frame (it opened)
};

// A hit as its rows show it: the path, then ":line" for a content hit, and the excerpt, each on one
// line (control characters as their pictures, invalid bytes as U+FFFD).
struct SearchHitText {
    std::string path;
    std::string line;  // ":12"; empty for a name-only hit
    std::string excerpt;
};
SearchHitText search_hit_text(const SearchResults::HitView& hit);

// Whether the last search passed over anything.
bool search_skipped_anything(const SearchSkipped& skipped);
// The tooltip of the unreadable count: the first paths, one a line ("..." after them when there
// were more).
std::string search_unreadable_tooltip(const SearchSkipped& skipped);

// A fresh state for a folder (any tab's path: it is only tested when a search starts).
SearchState new_search_state(PathString folder);

//-----------------------------------------------------------------------------
// [SECTION] What the requests do
//-----------------------------------------------------------------------------

// Search: the trimmed folder text must be a local path; otherwise nothing changes and the trimmed
// text, as shown, comes back for the message box. A search still awaited is told to stop and
// dropped (its late messages are never read) and the worker starts as a task with the parameters
// of the fields: the mask trimmed (none when empty), the content as typed (none when empty). The
// worker checks that the path is a folder (links followed), off the frame: until it answers the
// search runs and the earlier results stay; they go with its first answer unless it refused the
// folder (see poll_search_job).
std::optional<std::string> start_search(SearchState& state, TaskService& tasks, RepaintHandle repaint);

// Cancel: the worker's task is canceled; hits already on their way and its Done still come in.
void cancel_search(SearchState& state, TaskService& tasks);

// What the window asks for in a frame (tools/search_window.h), carried out right after it.
struct SearchWindowRequests {
    bool close = false;
    bool start = false;
    bool cancel = false;
    // A name-only hit double-clicked: its full path (shown in the active panel).
    std::optional<PathString> show_in_panel;
    // A content hit double-clicked: its full path and line (opened at that line).
    struct OpenAtLine {
        PathString path;
        std::uint32_t line = 1;
    };
    std::optional<OpenAtLine> open_at_line;
};

// Close: the worker's task is canceled and the whole state goes, its results freed by a task.
void close_search(std::optional<SearchState>& state, TaskService& tasks);

// Frees the results on a task of the service, so that the frame does not pay for a large list.
void free_search_results(TaskService& tasks, SearchResults&& results);
// Frees what the state set aside (`replaced`, `spent`) on a task of the service.
void free_search_leftovers(SearchState& state, TaskService& tasks);

// The time a frame gives to taking in the search's messages: each costs the same little (a block
// of hits is taken whole), so the frame stays about as long as one that takes nothing.
inline constexpr std::chrono::microseconds search_intake_budget{50};
// Messages taken in between two looks at the clock.
inline constexpr std::size_t search_intake_clock_step = 8;

struct SearchPoll {
    bool arrived = false;                // something came in
    std::optional<std::string> refused;  // the folder the worker refused (the search is over)
};

// Takes in the waiting messages without blocking, in order, as many as the budget allows (the
// clock is read every search_intake_clock_step messages; the others wait for the next frames):
// blocks of hits appended, the count of files updated; Done also ends `running`, keeps what was
// skipped and drops the job; Refused ends the search likewise. The first answer of a search moves
// the earlier results to `replaced`; a queue whose messages were all taken in goes to `spent`.
SearchPoll poll_search_job(SearchState& state, std::chrono::microseconds budget = search_intake_budget);

}  // namespace quennel
