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

const char* SearchResults::TextBlocks::append(std::string_view text) {
    constexpr std::size_t block_size = std::size_t{1} << 20;
    if (text.empty()) return nullptr;
    if (text.size() > capacity_ - used_) {
        capacity_ = std::max(block_size, text.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::copy(text.begin(), text.end(), at);
    used_ += text.size();
    return at;
}

void SearchResults::push(SearchHit&& hit) {
    constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
    Entry entry;
    const std::string_view path(hit.path.data(), std::min(hit.path.size(), most));
    if (!entries_.empty() && std::string_view(entries_.back().path, entries_.back().path_size) == path) {
        entry.path = entries_.back().path;
    } else {
        entry.path = texts_.append(path);
    }
    entry.path_size = static_cast<std::uint32_t>(path.size());
    entry.row = rows_;
    if (hit.line) {
        entry.line = std::max<std::uint32_t>(*hit.line, 1);
        const std::string_view excerpt = hit.excerpt ? std::string_view(*hit.excerpt).substr(0, most) : std::string_view();
        entry.excerpt = texts_.append(excerpt);
        entry.excerpt_size = static_cast<std::uint32_t>(excerpt.size());
        rows_ += 2;
    } else {
        rows_ += 1;
    }
    entries_.push_back(entry);
}

void SearchResults::clear() { *this = SearchResults{}; }

SearchResults::HitView SearchResults::at(std::size_t index) const {
    const Entry& entry = entries_[index];
    HitView view;
    view.path = std::string_view(entry.path, entry.path_size);
    if (entry.line != 0) {
        view.line = entry.line;
        view.excerpt = std::string_view(entry.excerpt, entry.excerpt_size);
    }
    return view;
}

SearchHit SearchResults::hit(std::size_t index) const {
    const HitView view = at(index);
    SearchHit out{PathString(view.path), view.line, std::nullopt};
    if (view.line) out.excerpt = std::string(view.excerpt);
    return out;
}

std::optional<std::size_t> SearchResults::hit_at_row(std::uint64_t row) const {
    if (entries_.empty()) return std::nullopt;
    // The last block that starts at or before the row.
    const auto after = std::upper_bound(entries_.begin(), entries_.end(), row, [](std::uint64_t r, const Entry& e) { return r < e.row; });
    if (after == entries_.begin()) return 0;
    return static_cast<std::size_t>(after - entries_.begin()) - 1;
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
    return skipped.limited_lines > 0 || skipped.pseudo_folders > 0 || skipped.unreadable > 0;
}

std::string search_unreadable_tooltip(const SearchSkipped& skipped) {
    std::string text;
    for (const PathString& path : skipped.first_unreadable) {
        if (!text.empty()) text.push_back('\n');
        text += single_line_text(path);
    }
    if (skipped.unreadable > skipped.first_unreadable.size()) text += "\n...";
    return text;
}

SearchState new_search_state(PathString folder) {
    SearchState state;
    state.folder_text = utf8_lossy(folder);
    state.root = std::move(folder);
    return state;
}

//-----------------------------------------------------------------------------
// [SECTION] What the requests do
//-----------------------------------------------------------------------------

namespace {

void stop_job(SearchState& state, TaskService& tasks) {
    if (state.job && state.job->task != 0) tasks.cancel(state.job->task);
}

}  // namespace

std::optional<std::string> start_search(SearchState& state, TaskService& tasks, RepaintHandle repaint) {
    const std::string_view typed = trim_unicode_space(state.folder_text);
    const std::optional<LocalPath> root = LocalPath::from_text(typed);
    if (!root) return utf8_lossy(typed);

    stop_job(state, tasks);
    state.job.reset();
    state.running = true;

    SearchParams params{*root, std::nullopt, std::nullopt, false, false, 0};
    const std::string_view mask = trim_unicode_space(state.mask_text);
    if (!mask.empty()) params.name_mask = std::string(mask);
    if (!state.content_text.empty()) params.content = state.content_text;
    params.use_regex = state.use_regex;
    params.case_sensitive = state.case_sensitive;

    Channel<SearchMessage> channel = make_channel<SearchMessage>();
    TaskStart task;
    task.name = "search";
    task.body = [params = std::move(params), sender = channel.sender, repaint](TaskContext& context) mutable {
        search_worker(std::move(params), std::move(sender), context, repaint);
    };
    // Without a thread the search ends at once, having found nothing.
    task.not_started = [sender = channel.sender, repaint](const Error&) {
        sender.send(SearchMessage{SearchMessage::Done{}});
        repaint.now();
    };
    const TaskId id = tasks.start(std::move(task));
    state.job = SearchJob{std::move(channel.receiver), id, root->str(), false, {}, 4096};
    return std::nullopt;
}

void cancel_search(SearchState& state, TaskService& tasks) {
    stop_job(state, tasks);
    state.running = false;
}

void close_search(std::optional<SearchState>& state, TaskService& tasks) {
    if (!state) return;
    stop_job(*state, tasks);
    state.reset();
}

SearchPoll poll_search_job(SearchState& state) {
    SearchPoll poll;
    if (!state.job) return poll;
    SearchJob& job = *state.job;
    // Everything waiting, under one lock of the channel, once the backlog is used up: swapping the
    // queues costs nothing, where appending to a backlog would move each message outside the budget.
    if (job.backlog.empty()) job.backlog = job.receiver.take_all();
    if (job.backlog.empty()) {
        // Every sender gone without Done (the task was dropped before it ran): the search is over.
        if (job.receiver.disconnected()) {
            state.running = false;
            state.job.reset();
        }
        return poll;
    }
    poll.arrived = true;
    const auto start = std::chrono::steady_clock::now();
    const std::size_t batch = std::min(job.batch, job.backlog.size());
    std::size_t taken = 0;
    for (; taken < batch; ++taken) {
        // A batch that runs slower than the last one (memory faults, the core shared) ends at the budget.
        if (taken % 256 == 255 && std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() > search_intake_budget_ms) {
            break;
        }
        SearchMessage message = std::move(job.backlog.front());
        job.backlog.pop_front();
        if (auto* refused = std::get_if<SearchMessage::Refused>(&message.value)) {
            poll.refused = std::move(refused->folder);
            state.running = false;
            state.job.reset();
            return poll;
        }
        if (!job.confirmed) {
            job.confirmed = true;
            state.root = job.root;
            state.results.clear();
            state.files_scanned = 0;
            state.skipped = {};
        }
        if (auto* hit = std::get_if<SearchMessage::Hit>(&message.value)) {
            state.results.push(std::move(hit->hit));
        } else if (const auto* progress = std::get_if<SearchMessage::Progress>(&message.value)) {
            state.files_scanned = progress->files_scanned;
        } else if (auto* done = std::get_if<SearchMessage::Done>(&message.value)) {
            state.files_scanned = done->files_scanned;
            state.skipped = SearchSkipped{done->limited_lines, done->pseudo_folders_skipped, done->unreadable, std::move(done->first_unreadable)};
            state.running = false;
            state.job.reset();
            return poll;
        }
    }
    // The next batch: what fits the budget at the pace of this one, between 256 and a million.
    const double spent = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (taken == job.batch || taken < batch) {
        const double pace = spent / static_cast<double>(std::max<std::size_t>(taken, 1));
        const double fits = pace > 0.0 ? search_intake_budget_ms / pace : 1e6;
        job.batch = static_cast<std::size_t>(std::clamp(fits, 256.0, 1e6));
    }
    return poll;
}

}  // namespace quennel
