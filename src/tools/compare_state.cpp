/*
 * Runs the background work of a two-sided folder comparison and turns its results into rows,
 * counts and texts for a window. Each start function makes a channel, keeps the receiver in
 * CompareState and gives the sender to a task; the take functions drain those receivers without
 * blocking and drop the job once its final message is in. The tasks work on copies of roots, paths
 * and digests and do not touch CompareState, so it needs no lock; the scan's file counter is
 * shared as an atomic. The members action_count, fingerprinted and shown are caches over the rows,
 * so code that changes a row has to adjust them or mark the view stale, and refresh_compare_view
 * has to run before shown is used.
 */
#include "tools/compare_state.h"

#include <algorithm>
#include <unordered_map>
#include <variant>

#include "core/path_text.h"
#include "core/text.h"
#include "tools/tools_texts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Rows and state
//-----------------------------------------------------------------------------

SyncAction default_sync_action(CompareStatus status) {
    switch (status) {
        case CompareStatus::LeftOnly: return SyncAction::ToRight;
        case CompareStatus::RightOnly: return SyncAction::ToLeft;
        case CompareStatus::Identical:
        // Different does not say which side is to win, so such a row stays at Nothing until
        // set_compare_action gives it a direction.
        case CompareStatus::Different: break;
    }
    return SyncAction::Nothing;
}

std::vector<CompareRow> compare_rows_of(std::vector<CompareEntry> entries) {
    std::vector<CompareRow> rows;
    rows.reserve(entries.size());
    for (CompareEntry& entry : entries) {
        CompareRow row;
        // The action is derived while the entry still holds its value; after the move below its
        // content can no longer be relied on.
        row.action = default_sync_action(entry.status);
        row.entry = std::move(entry);
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

// The paths to hash and the keys looked up in apply_compare_digests both come from here. A digest
// finds its row because both are built from the same root in the same way.
PathString full_path(const LocalPath& root, const PathString& rel) { return join_path(root.str(), rel); }

// Whether both sides of the row are files (not links), so that their contents can be compared.
bool both_files(const CompareEntry& e) { return e.left && e.right && !e.left->link && !e.right->link; }

// Leaves the state's fingerprinted count alone; the caller has to set it to 0.
void clear_digests(std::vector<CompareRow>& rows) {
    for (CompareRow& row : rows) row.fingerprint.reset();
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Intake of the background work
//-----------------------------------------------------------------------------

bool take_compare_scan_messages(CompareState& state) {
    // Read before the loop, which may drop the job that owns the counter. Relaxed order is enough
    // for a number that is merely displayed: the rows themselves arrive through the channel.
    if (state.scan_job) state.files_scanned = std::max(state.files_scanned, state.scan_job->files->load(std::memory_order_relaxed));
    while (state.scan_job) {
        std::optional<CompareScanMessage> message = state.scan_job->receiver.try_recv();
        if (!message) return false;
        if (const auto* progress = std::get_if<CompareProgress>(&*message)) {
            state.files_scanned = std::max(state.files_scanned, progress->files_scanned);  // both sides send
            continue;
        }
        // The reference points into the local message, not into the job, so it stays valid when
        // scan_job is reset below.
        CompareRowsDone& done = std::get<CompareRowsDone>(*message);
        state.rows = std::move(done.rows);
        state.action_count = done.actions;
        state.fingerprinted = 0;
        state.unreadable = done.unreadable;
        state.shown = std::move(done.shown);
        // The filter may have changed while the scan ran. If it started with show_identical false
        // and the user has since turned it on, false != true marks the list stale and the next
        // refresh makes it again; otherwise the list made by the task is used as it is.
        state.shown_stale = done.criterion != state.criterion || done.show_identical != state.show_identical;
        state.scanning = false;
        state.scan_job.reset();
        return true;
    }
    return false;
}

void mark_compare_view_changed(CompareState& state) { state.shown_stale = true; }

// Depends on its arguments alone, because it runs both on the scan's task and on the window's
// thread. The indices come out in ascending row order and are 32 bits wide, so the row count has
// to stay below 2^32.
std::vector<std::uint32_t> compare_shown_rows(const std::vector<CompareRow>& rows, CompareCriterion criterion, bool show_identical) {
    std::vector<std::uint32_t> shown;
    shown.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (compare_row_shown(rows[i], criterion, show_identical)) shown.push_back(static_cast<std::uint32_t>(i));
    }
    return shown;
}

void refresh_compare_view(CompareState& state) {
    if (!state.shown_stale) return;
    state.shown = compare_shown_rows(state.rows, state.criterion, state.show_identical);
    state.row_work += state.rows.size();
    state.shown_stale = false;
}

// Here row is an index into state.rows, not a position in state.shown, and it is not checked. The
// count moves only when Nothing is left or entered: Nothing to ToLeft adds one, ToRight to Nothing
// takes one off, ToRight to ToLeft changes nothing. The shown list stays valid, as
// compare_row_look does not read the action.
void set_compare_action(CompareState& state, std::size_t row, SyncAction action) {
    SyncAction& current = state.rows[row].action;
    if (current == action) return;
    if (current == SyncAction::Nothing) ++state.action_count;
    if (action == SyncAction::Nothing) --state.action_count;
    current = action;
}

bool take_compare_sync_messages(CompareState& state) {
    using quennelops::SyncCopyEvent;
    while (state.sync_job) {
        std::optional<SyncCopyEvent> event = state.sync_job->try_recv();
        if (!event) return false;
        if (const auto* progress = std::get_if<SyncCopyEvent::Progress>(&event->value)) {
            state.sync_done = progress->done;
            state.sync_total = progress->total;
        } else if (auto* failed = std::get_if<SyncCopyEvent::Failed>(&event->value)) {
            // Errors pile up over the run and outlast it, until the next apply_compare_actions
            // that has something to copy clears them.
            state.sync_errors.emplace_back(std::move(failed->path), std::move(failed->error));
        } else {
            // An event that is neither Progress nor Failed counts as the end of the run.
            state.syncing = false;
            state.sync_job.reset();
            return true;
        }
    }
    return false;
}

void take_compare_hash_messages(CompareState& state) {
    using quennelops::ChecksumEvent;
    while (state.hash_job) {
        std::optional<ChecksumEvent> event = state.hash_job->receiver.try_recv();
        if (!event) return;
        if (const auto* progress = std::get_if<ChecksumEvent::Progress>(&event->value)) {
            state.hash_files_done = progress->done_files;
            state.hash_files_total = progress->total_files;
            state.hash_bytes_done = progress->done_bytes;
            state.hash_bytes_total = progress->total_bytes;
            continue;
        }
        // Marks the view as changed itself, which is why this intake has no result to return.
        // Resetting the job afterwards ends the loop.
        apply_compare_digests(state, std::get<ChecksumEvent::Done>(event->value).results);
        state.hashing = false;
        state.hash_job.reset();
    }
}

// The task sends a single number, so one try is enough. Until it arrives sidecar_job stays set,
// which keeps compare_can_write_sidecars false and the status line on its writing text.
void take_compare_sidecar_result(CompareState& state) {
    if (!state.sidecar_job) return;
    if (std::optional<std::uint64_t> written = state.sidecar_job->try_recv()) {
        state.sha256_written = *written;
        state.sidecar_job.reset();
    }
}

void apply_compare_digests(CompareState& state, const std::vector<quennelops::ChecksumResult>& results) {
    // Holds pointers into results, so it must not outlive this call. Should a path occur twice,
    // emplace keeps the first result.
    std::unordered_map<PathString, const quennelops::ChecksumResult*> by_path;
    by_path.reserve(results.size());
    for (const quennelops::ChecksumResult& result : results) by_path.emplace(result.path, &result);
    // Returns true when the run had a result for the side, even one without a digest, so that a
    // failed side still gets a fingerprint to carry its error. The error is copied just when the
    // digest is missing, which keeps an empty error meaning that nothing failed.
    auto take = [&](const LocalPath& root, const PathString& rel, std::optional<Digest>& digest, std::string& error) {
        const auto it = by_path.find(full_path(root, rel));
        if (it == by_path.end()) return false;
        digest = it->second->digest;
        if (!digest) error = it->second->error;
        return true;
    };
    state.fingerprinted = 0;
    for (CompareRow& row : state.rows) {
        // Cleared on rows without a result too, as they would otherwise go on looking like Hashing
        // with no run left to finish them.
        row.hash_pending = false;
        CompareFingerprint found;
        const bool left = take(state.left_root, row.entry.rel_path, found.left_digest, found.left_error);
        const bool right = take(state.right_root, row.entry.rel_path, found.right_digest, found.right_error);
        if (left || right) {
            row.fingerprint = std::make_unique<CompareFingerprint>(std::move(found));
        } else {
            row.fingerprint.reset();
        }
        // Adds a bool, so a row counts once however many of its sides have a digest: one row with
        // both, one with the left alone and one with none give 2.
        state.fingerprinted += row.left_digest() || row.right_digest();
    }
    state.row_work += state.rows.size();
    mark_compare_view_changed(state);
}

//-----------------------------------------------------------------------------
// [SECTION] Starting and stopping the work
//-----------------------------------------------------------------------------

std::vector<PathString> compare_fingerprint_paths(const CompareState& state) {
    // Holds two paths for each pair of files, so three such rows make six paths, and
    // hash_files_total starts at 6. One-sided rows and pairs with a link are left out.
    std::vector<PathString> paths;
    for (const CompareRow& row : state.rows) {
        if (!both_files(row.entry)) continue;
        paths.push_back(full_path(state.left_root, row.entry.rel_path));
        paths.push_back(full_path(state.right_root, row.entry.rel_path));
    }
    return paths;
}

std::vector<quennelops::PlannedCopy> sync_copy_pairs(const std::vector<CompareRow>& rows, const LocalPath& left_root,
                                                     const LocalPath& right_root) {
    // What the scan saw at the destination: size and modification time when the side had an entry,
    // a default SeenTarget when it had none.
    auto seen = [](const CompareSideSlot& side) {
        quennelops::SeenTarget target;
        if (side) target = quennelops::SeenTarget{true, side->size, side->modified()};
        return target;
    };
    std::vector<quennelops::PlannedCopy> copies;
    for (const CompareRow& row : rows) {
        const PathString& rel = row.entry.rel_path;
        // A row whose action points away from a side that has no entry yields no copy. There can
        // therefore be fewer copies than action_count: three actions, one of them ToRight without
        // a left entry, give two.
        if (row.action == SyncAction::ToRight && row.entry.left) {
            copies.push_back({full_path(left_root, rel), full_path(right_root, rel), seen(row.entry.right), right_root.str()});
        } else if (row.action == SyncAction::ToLeft && row.entry.right) {
            copies.push_back({full_path(right_root, rel), full_path(left_root, rel), seen(row.entry.left), left_root.str()});
        }
    }
    return copies;
}

namespace {

// Cancels first, because the task's id lives in the job. Dropping the receiver then keeps a late
// result of the old run from reaching the rows. Rows that were waiting turn from Hashing to
// NotHashed, hence the view mark; digests cleared when the run began do not come back.
void drop_hash_job(CompareState& state, TaskService& tasks) {
    if (state.hash_job) {
        tasks.cancel(state.hash_job->task);
        for (CompareRow& row : state.rows) row.hash_pending = false;
        mark_compare_view_changed(state);
    }
    state.hash_job.reset();
    state.hashing = false;
}

// Large lists are freed by a task, not in the window's frame.
void free_rows_later(std::vector<CompareRow>& rows, TaskService& tasks) {
    // 10,000 rows are still cleared on the spot, 10,001 go to a task. Either way the list is empty
    // on return, which the callers rely on.
    constexpr std::size_t freed_in_place = 10'000;
    if (rows.size() <= freed_in_place) {
        rows.clear();
        return;
    }
    auto retired = std::make_shared<std::vector<CompareRow>>(std::move(rows));
    rows.clear();
    TaskStart start;
    start.name = "compare free rows";
    start.priority = TaskPriority::Background;
    // Destroys the rows on the task's thread, even if the last holder of the emptied vector lets
    // go of it elsewhere.
    start.body = [retired](TaskContext&) { retired->clear(); };
    tasks.start(std::move(start));  // a task that gets no thread frees them where its last holder goes
}

// The task gets copies of the roots and the filter, so later changes to the state do not reach it.
// The filter travels back with the rows, and take_compare_scan_messages compares it with the
// current one.
CompareScanJob start_compare_rows(TaskService& tasks, const CompareState& state, RepaintHandle repaint) {
    Channel<CompareScanMessage> channel = make_channel<CompareScanMessage>();
    CompareScanJob job;
    job.receiver = std::move(channel.receiver);
    TaskStart start;
    start.name = "compare scan";
    start.priority = TaskPriority::Background;
    start.body = [sender = channel.sender, left = state.left_root, right = state.right_root, criterion = state.criterion,
                  show_identical = state.show_identical, scanned = job.files](TaskContext& task) {
        // Both sides count; the larger count is shown.
        const auto progress = [&](std::uint64_t files) {
            // Keeps a maximum without a lock. With 500 stored, a report of 300 fails the first
            // test and changes nothing, while 800 is written. A failed exchange loads the present
            // value into seen, so the test is made again against what another thread has just
            // stored.
            std::uint64_t seen = scanned->load(std::memory_order_relaxed);
            while (seen < files && !scanned->compare_exchange_weak(seen, files, std::memory_order_relaxed)) {
            }
        };
        CompareRowsDone rows;
        rows.criterion = criterion;
        rows.show_identical = show_identical;
        CompareTree left_files, right_files;
        std::uint64_t unreadable = 0;
        if (scan_compare_sides(left, right, left_files, right_files, unreadable, progress, task.cancel_token(), task)) {
            // The rows are made straight from both sides' trees, which are given back as they go:
            // no list of entries is held beside them.
            rows.rows.reserve(merged_compare_count(left_files, right_files));
            merge_compare_trees(left_files, right_files, [&](CompareEntry&& entry) {
                CompareRow row;
                row.action = default_sync_action(entry.status);
                row.entry = std::move(entry);
                rows.rows.push_back(std::move(row));
            });
            rows.shown = compare_shown_rows(rows.rows, criterion, show_identical);
            rows.actions = compare_action_count(rows.rows);
            rows.unreadable = unreadable;
        }
        // Sent also when scan_compare_sides returned false, then without rows, so that a window
        // still listening leaves its scanning state.
        sender.send(CompareScanMessage(std::move(rows)));
    };
    start.ended = [repaint] { repaint.now(); };
    // Without this message scanning would stay true for ever when the task gets no thread. The
    // empty result carries the default filter, which may mark the view stale, but making a list
    // from no rows costs nothing.
    start.not_started = [sender = channel.sender, repaint](const Error&) {
        if (sender.send(CompareScanMessage(CompareRowsDone{}))) repaint.now();
    };
    job.task = tasks.start(std::move(start));
    return job;
}

}  // namespace

void restart_compare(CompareState& state, TaskService& tasks, RepaintHandle repaint) {
    // Both old jobs go before the rows do: an old scan's result could otherwise replace the new
    // state, and drop_hash_job still walks the rows.
    stop_compare_scan(state, tasks);
    drop_hash_job(state, tasks);
    free_rows_later(state.rows, tasks);
    // These are indices into the rows just given away, so they have to go at the same time.
    state.shown.clear();
    // Has to follow drop_hash_job, which sets this flag when it ends a run.
    state.shown_stale = false;
    state.action_count = 0;
    state.fingerprinted = 0;
    state.files_scanned = 0;
    state.unreadable = 0;
    state.sha256_written.reset();
    state.scanning = true;
    state.scan_job = start_compare_rows(tasks, state, std::move(repaint));
}

// Leaves the rows as they are; after restart_compare that means an empty list, since the rows
// arrive together at the end of a scan.
void stop_compare_scan(CompareState& state, TaskService& tasks) {
    if (state.scan_job) tasks.cancel(state.scan_job->task);
    state.scan_job.reset();
    state.scanning = false;
}

void start_compare_fingerprints(CompareState& state, TaskService& tasks, RepaintHandle repaint) {
    if (state.scanning) return;
    // Collected before anything is dropped, so a call with nothing to hash leaves a running job
    // and the present digests untouched.
    std::vector<PathString> paths = compare_fingerprint_paths(state);
    if (paths.empty()) return;
    // Must come before hash_pending is set below, because it clears that flag on the rows of a
    // running job. Clearing the digests next also removes old errors, which compare_row_look would
    // otherwise put before Hashing.
    drop_hash_job(state, tasks);
    clear_digests(state.rows);
    state.fingerprinted = 0;
    for (CompareRow& row : state.rows) row.hash_pending = both_files(row.entry);
    mark_compare_view_changed(state);
    state.hash_files_done = 0;
    state.hash_files_total = paths.size();
    state.hash_bytes_done = 0;
    // Not known yet: the total in bytes arrives with the worker's progress messages.
    state.hash_bytes_total = 0;
    state.hashing = true;

    using quennelops::ChecksumEvent;
    Channel<ChecksumEvent> channel = make_channel<ChecksumEvent>();
    // The receiver is in place before the task starts; the task's id can be filled in only after
    // the start, at the end of this function.
    state.hash_job = CompareHashJob{std::move(channel.receiver)};
    TaskStart start;
    start.name = "compare fingerprints";
    start.priority = TaskPriority::Background;
    start.body = [sender = channel.sender, paths = std::move(paths)](TaskContext& task) mutable {
        const quennelops::ChecksumBatchOptions options{.files_at_once = compare_hash_files_at_once, .task = task};
        checksum_batch_worker(std::move(sender), std::move(paths), nullptr, options);
    };
    start.ended = [repaint] { repaint.now(); };
    // No thread: every file reported unread, so that no row waits for ever.
    start.not_started = [sender = channel.sender, paths, repaint](const Error& error) {
        std::vector<quennelops::ChecksumResult> results;
        for (const PathString& path : paths) results.push_back({path, std::nullopt, error.message});
        if (sender.send(ChecksumEvent(ChecksumEvent::Done{std::move(results)}))) repaint.now();
    };
    state.hash_job->task = tasks.start(std::move(start));
}

void stop_compare_fingerprints(CompareState& state, TaskService& tasks) { drop_hash_job(state, tasks); }

// Does not check for a scan or a sync under way, so compare_can_apply has to be asked first: a
// second run would replace sync_job and lose the messages of the first.
void apply_compare_actions(CompareState& state, TaskService& tasks, RepaintHandle repaint) {
    std::vector<quennelops::PlannedCopy> copies = sync_copy_pairs(state.rows, state.left_root, state.right_root);
    if (copies.empty()) return;
    state.sync_errors.clear();
    state.sync_done = 0;
    state.sync_total = copies.size();
    state.syncing = true;

    using quennelops::SyncCopyEvent;
    Channel<SyncCopyEvent> channel = make_channel<SyncCopyEvent>();
    state.sync_job = std::move(channel.receiver);
    TaskStart start;
    start.name = "compare sync";
    start.body = [sender = channel.sender, copies = std::move(copies)](TaskContext& task) mutable {
        quennelops::plain_copy_worker(std::move(sender), std::move(copies), task);
    };
    start.ended = [repaint] { repaint.now(); };
    // The total comes from the state because copies has already been moved into the body above.
    start.not_started = [sender = channel.sender, total = state.sync_total, repaint](const Error& error) {
        // Failed has to go first: the intake drops the receiver at Finished, and a later error
        // would be lost. The path is empty because the error concerns the run as a whole, and it
        // shows up as one sync error.
        sender.send(SyncCopyEvent(SyncCopyEvent::Failed{PathString(), error.message}));
        if (sender.send(SyncCopyEvent(SyncCopyEvent::Finished{0, total}))) repaint.now();
    };
    tasks.start(std::move(start));
}

// A file that cannot be written does not stop the rest; it is missing from the count, so five
// files with two failures give 3.
std::uint64_t write_sidecars_of(const std::vector<std::pair<PathString, Digest>>& files) {
    std::uint64_t written = 0;
    for (const auto& [path, digest] : files) {
        if (quennelops::write_sha256_sidecar(path, digest)) ++written;
    }
    return written;
}

void write_compare_sidecars(CompareState& state, TaskService& tasks, RepaintHandle repaint) {
    // Paths and digests are copied out of the rows, so a new scan may replace the rows while the
    // task is still writing. The result counts files where fingerprinted counts rows: three rows
    // with both digests can give 6.
    std::vector<std::pair<PathString, Digest>> files;
    for (const CompareRow& row : state.rows) {
        if (row.left_digest()) files.emplace_back(full_path(state.left_root, row.entry.rel_path), *row.left_digest());
        if (row.right_digest()) files.emplace_back(full_path(state.right_root, row.entry.rel_path), *row.right_digest());
    }
    Channel<std::uint64_t> channel = make_channel<std::uint64_t>();
    state.sidecar_job = std::move(channel.receiver);
    TaskStart start;
    start.name = "compare sidecars";
    start.body = [sender = channel.sender, files = std::move(files)](TaskContext&) { sender.send(write_sidecars_of(files)); };
    start.ended = [repaint] { repaint.now(); };
    // A count of 0 is sent so that the intake clears sidecar_job and writing becomes possible
    // again.
    start.not_started = [sender = channel.sender, repaint](const Error&) {
        if (sender.send(std::uint64_t{0})) repaint.now();
    };
    tasks.start(std::move(start));
}

// Sync and sidecar tasks are not canceled here and run on. The cached counts keep their old
// values, so the state has to pass through restart_compare before it is used again.
void stop_compare_work(CompareState& state, TaskService& tasks) {
    stop_compare_scan(state, tasks);
    drop_hash_job(state, tasks);
    free_rows_later(state.rows, tasks);
    state.shown.clear();
}

//-----------------------------------------------------------------------------
// [SECTION] What the window shows
//-----------------------------------------------------------------------------

CompareRowLook compare_row_look(const CompareRow& row, CompareCriterion criterion) {
    const CompareEntry& e = row.entry;
    if (e.status == CompareStatus::LeftOnly) return CompareRowLook::LeftOnly;
    if (e.status == CompareStatus::RightOnly) return CompareRowLook::RightOnly;
    // Pairs with a link are not hashed, so the scan's status decides for them under either
    // criterion. Past this point both sides are known to be files, and e.left and e.right may be
    // dereferenced.
    if (criterion == CompareCriterion::SizeAndDate || !both_files(e)) {
        return e.status == CompareStatus::Identical ? CompareRowLook::Identical : CompareRowLook::Different;
    }
    if (!row.left_digest() || !row.right_digest()) {
        // One failed side is enough, even if the other has its digest, and an error goes before a
        // pending run.
        if (!row.left_error().empty() || !row.right_error().empty()) return CompareRowLook::Unreadable;
        return row.hash_pending ? CompareRowLook::Hashing : CompareRowLook::NotHashed;
    }
    // Content alone decides here: equal digests make the row Identical even if the dates differ
    // and the scan called it Different. With unequal digests, sizes 1,000 and 1,000 give
    // SameSizeOtherContent, 1,000 and 1,200 give OtherContent.
    if (*row.left_digest() == *row.right_digest()) return CompareRowLook::Identical;
    return e.left->size == e.right->size ? CompareRowLook::SameSizeOtherContent : CompareRowLook::OtherContent;
}

bool compare_row_shown(const CompareRow& row, CompareCriterion criterion, bool show_identical) {
    // Rows that are Hashing, NotHashed or Unreadable stay visible while identical ones are hidden,
    // and drop out once their digests prove equal.
    return show_identical || compare_row_look(row, criterion) != CompareRowLook::Identical;
}

std::string compare_fingerprint_text(const CompareRow& row, CompareCriterion criterion) {
    switch (compare_row_look(row, criterion)) {
        case CompareRowLook::Identical:
            // The digest is tested because a pair with a link can look Identical under Sha256
            // without having one.
            if (criterion == CompareCriterion::Sha256 && row.left_digest()) return quennelops::sha256_hex(*row.left_digest()).substr(0, 12);
            return {};
        case CompareRowLook::SameSizeOtherContent:
        case CompareRowLook::OtherContent:
            // Both digests can be dereferenced unchecked: compare_row_look gives these two looks
            // only after finding both.
            return quennelops::sha256_hex(*row.left_digest()).substr(0, 12) + " != " + quennelops::sha256_hex(*row.right_digest()).substr(0, 12);
        default: return {};
    }
}

// The reference leads into the row's fingerprint or to a shared empty string, so it must not be
// kept past a change of the row.
const std::string& compare_row_error(const CompareRow& row) { return row.left_error().empty() ? row.right_error() : row.left_error(); }

std::string compare_status_text(const CompareRow& row, CompareCriterion criterion) {
    switch (compare_row_look(row, criterion)) {
        case CompareRowLook::LeftOnly: return std::string(tr(tools_texts::compare_left_only));
        case CompareRowLook::RightOnly: return std::string(tr(tools_texts::compare_right_only));
        case CompareRowLook::Identical: return std::string(tr(tools_texts::compare_identical));
        case CompareRowLook::Different: return std::string(tr(tools_texts::compare_different));
        case CompareRowLook::Hashing: return std::string(tr(tools_texts::compare_hashing));
        case CompareRowLook::NotHashed: return std::string(tr(tools_texts::compare_not_hashed));
        case CompareRowLook::Unreadable: return fill(tr(tools_texts::compare_unreadable), {compare_row_error(row)});
        case CompareRowLook::SameSizeOtherContent: return std::string(tr(tools_texts::compare_same_size_other_content));
        case CompareRowLook::OtherContent: return std::string(tr(tools_texts::compare_other_content));
    }
    return {};
}

// The order of the tests is the priority: sync errors hide the other texts until the next sync
// clears them, and a sidecar count hides the number of actions until restart_compare resets it.
CompareStatusLine compare_status_line(const CompareState& state) {
    if (!state.sync_errors.empty()) {
        return {fill(tr(tools_texts::compare_sync_errors), {std::to_string(state.sync_errors.size())}), CompareTone::Danger};
    }
    if (state.sidecar_job) return {std::string(tr(tools_texts::compare_sidecars_writing)), CompareTone::Muted};
    if (state.sha256_written)
        return {fill(tr(tools_texts::compare_sha256_written), {std::to_string(*state.sha256_written)}), CompareTone::Success};
    return {fill(tr(tools_texts::compare_actions_selected), {std::to_string(state.action_count)}), CompareTone::Muted};
}

// A full pass, used by the scan's task for the first count; from then on set_compare_action keeps
// the number by steps of one.
std::uint64_t compare_action_count(const std::vector<CompareRow>& rows) {
    return static_cast<std::uint64_t>(
        std::count_if(rows.begin(), rows.end(), [](const CompareRow& r) { return r.action != SyncAction::Nothing; }));
}

// Applies the same rule as apply_compare_digests, a digest on either side, but counts from the
// rows instead of reading the cached number.
std::uint64_t compare_fingerprinted_count(const std::vector<CompareRow>& rows) {
    return static_cast<std::uint64_t>(std::count_if(
        rows.begin(), rows.end(), [](const CompareRow& r) { return r.left_digest().has_value() || r.right_digest().has_value(); }));
}

// A positive count does not promise a copy: when no row has an entry on its source side,
// apply_compare_actions returns without starting a task.
bool compare_can_apply(const CompareState& state) { return !state.scanning && !state.syncing && state.action_count > 0; }

// Refused during a fingerprint run, when the old digests are cleared and the new ones not yet in,
// and while sidecars are being written, as the state holds one receiver for them.
bool compare_can_write_sidecars(const CompareState& state) { return !state.hashing && !state.sidecar_job && state.fingerprinted > 0; }

}  // namespace quennel
