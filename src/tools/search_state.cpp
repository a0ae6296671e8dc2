/*
 * Stores a search's hits as blocks that can be addressed by hit index or by screen row, and
 * carries a search from its start to its end. start_search gives a background task the parameters
 * and the sending end of a channel, and keeps the receiving end in SearchState's job. Repeated
 * calls of poll_search_job then move the messages into the state, until Done, a refusal or a
 * disconnected channel drops the job. Large memory is not freed on the way: it collects in
 * `replaced` and `spent`, which free_search_leftovers passes to a task.
 */
#include "tools/search_state.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <utility>

#include "core/unicode_text.h"
#include "platform/local_files.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Hits
//-----------------------------------------------------------------------------

void SearchResults::push(const SearchHit& hit) {
    // A block of the results' own takes the hits pushed one by one, up to a size.
    // (The hits of one file stay in one block, which keeps their path once.)
    constexpr std::size_t own_block_bytes = std::size_t{1} << 20;
    // A file's hits may carry a block past the size limit: the limit only closes a block once a
    // hit with another path arrives.
    const bool same_file = !blocks_.empty() && !blocks_.back().hits.empty() &&
                           blocks_.back().hits.at(blocks_.back().hits.size() - 1).path == std::string_view(hit.path);
    // A block that came through push_block is not extended, so a single hit pushed after one opens
    // a block of its own.
    if (blocks_.empty() || !blocks_.back().own || (blocks_.back().hits.bytes() >= own_block_bytes && !same_file)) {
        blocks_.push_back(Block{SearchHitBlock{}, size_, rows_, true});
    }
    SearchHitBlock& block = blocks_.back().hits;
    // The block decides how many rows a hit takes, so the total grows by the difference before and
    // after the add.
    const std::uint64_t before = block.rows();
    block.add(hit);
    ++size_;
    rows_ += block.rows() - before;
}

void SearchResults::push_block(SearchHitBlock&& block) {
    // An empty block would start at the same index and row as its successor, and as the last block
    // it would be the one hit_at_row picks for rows past the end.
    if (block.empty()) return;
    // Both counts are read before the block is moved from. The totals so far become its first
    // index and first row, and only then grow.
    const std::size_t count = block.size();
    const std::uint64_t rows = block.rows();
    blocks_.push_back(Block{std::move(block), size_, rows_, false});
    size_ += count;
    rows_ += rows;
}

void SearchResults::clear() { *this = SearchResults{}; }

// Binary search over the blocks' first indexes, which ascend. With blocks starting at 0, 3 and 7,
// index 5 finds the one at 7 and steps back to the one at 3, where it is hit 2. The index must be
// below size(): without blocks there is nothing to step back to.
const SearchResults::Block& SearchResults::block_of(std::size_t index) const {
    const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), index, [](std::size_t i, const Block& b) { return i < b.first; });
    return *(after - 1);
}

SearchResults::HitView SearchResults::at(std::size_t index) const {
    const Block& block = block_of(index);
    return block.hits.at(index - block.first);
}

SearchHit SearchResults::hit(std::size_t index) const {
    const Block& block = block_of(index);
    return block.hits.hit(index - block.first);
}

std::uint64_t SearchResults::row_of(std::size_t index) const {
    const Block& block = block_of(index);
    return block.first_row + block.hits.row_of(index - block.first);
}

std::optional<std::size_t> SearchResults::hit_at_row(std::uint64_t row) const {
    if (blocks_.empty()) return std::nullopt;
    // The last block that starts at or before the row, then its hit.
    auto after = std::upper_bound(blocks_.begin(), blocks_.end(), row, [](std::uint64_t r, const Block& b) { return r < b.first_row; });
    if (after == blocks_.begin()) return 0;
    const Block& block = *(after - 1);
    return block.first + block.hits.hit_at_row(row - block.first_row);
}

//-----------------------------------------------------------------------------
// [SECTION] The window's state
//-----------------------------------------------------------------------------

SearchHitText search_hit_text(const SearchResults::HitView& hit) {
    SearchHitText text{single_line_text(hit.path), {}, {}};
    if (hit.line) {
        text.line.append(":").append(std::to_string(*hit.line));
        text.excerpt = single_line_text(hit.excerpt);
    }
    return text;
}

bool search_skipped_anything(const SearchSkipped& skipped) {
    return skipped.limited_lines > 0 || skipped.pseudo_folders > 0 || skipped.unreadable > 0 || skipped.not_utf8_texts > 0;
}

std::string search_unreadable_tooltip(const SearchSkipped& skipped) {
    std::string text;
    for (const PathString& path : skipped.first_unreadable) {
        if (!text.empty()) text.push_back('\n');
        text += single_line_text(path);
    }
    // The counter can exceed the number of paths kept: 12 unreadable with 10 paths listed gives
    // ten lines and the dots.
    if (skipped.unreadable > skipped.first_unreadable.size()) text += "\n...";
    return text;
}

SearchState new_search_state(PathString folder) {
    SearchState state;
    // The text is made first, because the next line moves the path away.
    state.folder_text = utf8_lossy(folder);
    state.root = std::move(folder);
    return state;
}

//-----------------------------------------------------------------------------
// [SECTION] What the requests do
//-----------------------------------------------------------------------------

namespace {

// Leaves the job in place, so the caller decides about its remaining messages: start_search drops
// them, cancel_search lets them come in. Task id 0 counts as no task.
void stop_job(SearchState& state, TaskService& tasks) {
    if (state.job && state.job->task != 0) tasks.cancel(state.job->task);
}

}  // namespace

std::optional<std::string> start_search(SearchState& state, TaskService& tasks, RepaintHandle repaint) {
    const std::string_view typed = trim_unicode_space(state.folder_text);
    const std::optional<LocalPath> root = LocalPath::from_text(typed);
    if (!root) return utf8_lossy(typed);

    // Cancel before reset: the reset discards the task's id together with the receiver.
    stop_job(state, tasks);
    state.job.reset();
    state.running = true;

    SearchParams params{*root, std::nullopt, std::nullopt, false, false, 0};
    const std::string_view mask = trim_unicode_space(state.mask_text);
    if (!mask.empty()) params.name_mask = std::string(mask);
    if (!state.content_text.empty()) params.content = state.content_text;
    params.use_regex = state.use_regex;
    params.case_sensitive = state.case_sensitive;

    // The sender held here goes when the function returns. From then on the copies in the task's
    // two callbacks keep the channel connected, which is how poll_search_job can tell that a task
    // was dropped.
    Channel<SearchMessage> channel = make_channel<SearchMessage>();
    TaskStart task;
    task.name = "search";
    task.priority = TaskPriority::Background;
    task.body = [params = std::move(params), sender = channel.sender, repaint](TaskContext& context) mutable {
        search_worker(std::move(params), std::move(sender), context, repaint);
    };
    // Without a thread the search ends at once, having found nothing.
    task.not_started = [sender = channel.sender, repaint](const Error&) {
        // As the first message of its job, this Done also moves the earlier results out, so the
        // list ends up empty.
        sender.send(SearchMessage{SearchMessage::Done{}});
        repaint.now();
    };
    const TaskId id = tasks.start(std::move(task));
    state.job = SearchJob{std::move(channel.receiver), id, root->str(), false, {}};
    return std::nullopt;
}

void cancel_search(SearchState& state, TaskService& tasks) {
    stop_job(state, tasks);
    // poll_search_job looks at `job` and not at this flag, so it goes on taking messages in.
    state.running = false;
}

void close_search(std::optional<SearchState>& state, TaskService& tasks) {
    if (!state) return;
    stop_job(*state, tasks);
    // Must precede free_search_leftovers, or the reset below would free the queue on this thread.
    if (state->job) state->spent.push_back(std::move(state->job->backlog));
    free_search_results(tasks, std::move(state->results));
    free_search_leftovers(*state, tasks);
    state.reset();
}

void free_search_leftovers(SearchState& state, TaskService& tasks) {
    if (state.replaced) free_search_results(tasks, std::move(*state.replaced));
    state.replaced.reset();
    if (state.spent.empty()) return;
    auto held = std::make_shared<std::vector<std::deque<SearchMessage>>>(std::move(state.spent));
    state.spent.clear();
    TaskStart start;
    start.name = "search free messages";
    start.priority = TaskPriority::Background;
    start.body = [held](TaskContext&) mutable { held.reset(); };
    tasks.start(std::move(start));
}

void free_search_results(TaskService& tasks, SearchResults&& results) {
    if (results.empty()) return;
    auto held = std::make_shared<SearchResults>(std::move(results));
    // The move carries the blocks over but leaves the plain counters as they were; a fresh object
    // brings size and rows back to 0.
    results = SearchResults{};
    TaskStart start;
    start.name = "search free results";
    start.priority = TaskPriority::Background;
    start.body = [held](TaskContext&) mutable { held.reset(); };
    tasks.start(std::move(start));  // without a thread the results go with the last copy of the body
}

SearchPoll poll_search_job(SearchState& state, std::chrono::microseconds budget) {
    SearchPoll poll;
    if (!state.job) return poll;
    SearchJob& job = *state.job;
    // Everything waiting, under one lock of the channel, once the backlog is used up: swapping the
    // queues costs nothing, where appending to a backlog would move each message outside the budget.
    if (job.left() == 0) {
        if (!job.backlog.empty()) state.spent.push_back(std::move(job.backlog));
        job.backlog = job.receiver.take_all();
        // Goes with the new queue: left() subtracts unsigned numbers, so an old position beyond
        // the new size would wrap around.
        job.next = 0;
    }
    if (job.left() == 0) {
        // Every sender gone without Done (the task was dropped before it ran): the search is over.
        if (job.receiver.disconnected()) {
            state.running = false;
            state.job.reset();
        }
        return poll;
    }
    poll.arrived = true;
    const auto until = std::chrono::steady_clock::now() + budget;
    // Messages are read in place: their queue is freed whole, later.
    const auto end_job = [&] {
        // The reset destroys what `job` and `message` refer to, so each caller returns right after
        // this and takes what it needs from the message beforehand.
        state.spent.push_back(std::move(job.backlog));
        state.running = false;
        state.job.reset();
    };
    for (std::size_t taken = 0; job.left() > 0; ++taken) {
        // With a step of 8 the clock is read before the 9th, 17th and 25th message, so even a zero
        // budget takes in up to eight and the search advances on each call.
        if (taken % search_intake_clock_step == 0 && taken > 0 && std::chrono::steady_clock::now() >= until) break;
        SearchMessage& message = job.backlog[job.next++];
        // Tested before the confirmation below, so that a refused folder leaves the earlier
        // results and counts untouched.
        if (auto* refused = std::get_if<SearchMessage::Refused>(&message.value)) {
            poll.refused = std::move(refused->folder);
            end_job();
            return poll;
        }
        // Runs once per job, at its first message that is not a refusal, whichever kind that is.
        // It has to come before the message is handled, or the reset would wipe out what that
        // message brought.
        if (!job.confirmed) {
            job.confirmed = true;
            state.root = job.root;
            if (!state.results.empty()) state.replaced = std::move(state.results);
            state.results = SearchResults{};
            state.files_scanned = 0;
            state.files_looked_at = 0;
            state.skipped = {};
        }
        if (auto* hits = std::get_if<SearchMessage::Hits>(&message.value)) {
            state.results.push_block(std::move(hits->block));
        } else if (const auto* progress = std::get_if<SearchMessage::Progress>(&message.value)) {
            state.files_scanned = progress->files_scanned;
            state.files_looked_at = progress->files_looked_at;
        } else if (auto* done = std::get_if<SearchMessage::Done>(&message.value)) {
            state.files_scanned = done->files_scanned;
            state.files_looked_at = done->files_looked_at;
            // Filled by position, so the order here must follow the fields of SearchSkipped.
            state.skipped = SearchSkipped{done->limited_lines, done->pseudo_folders_skipped, done->unreadable, std::move(done->first_unreadable),
                                          done->not_utf8_texts};
            end_job();
            return poll;
        }
    }
    return poll;
}

}  // namespace quennel
