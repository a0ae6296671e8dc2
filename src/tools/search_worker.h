// The search worker: walks one local folder tree and reports every file whose name matches a
// wildcard mask and, when a content pattern is given, every line of those files that matches it.
// It runs as a task of the task service and shares with the window only its channel; the task's
// cancel stops it. It touches nothing of the App.
//
// The walk is depth-first in the order the file system lists the entries, a folder before its
// contents; links are neither followed nor searched, and only regular files are looked at (FIFOs,
// sockets and devices are passed over like folders). Folders of pseudo file systems (proc, sysfs,
// devtmpfs, cgroup, debugfs and the like, as the mount table says) are not entered. Files are read
// by helper threads of the task while the walk goes on; their hits are still sent in walk order,
// file after file.
//
// Index of this file:
// [SECTION] Parameters and messages
// [SECTION] Name masks
// [SECTION] The worker
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/path_text.h"
#include "core/task_service.h"
#include "platform/local_files.h"

namespace quennel {

// How soon a frame follows the worker's batch of hits: 20 frames a second while hits come.
inline constexpr std::chrono::milliseconds search_results_repaint_interval{50};

//-----------------------------------------------------------------------------
// [SECTION] Parameters and messages
//-----------------------------------------------------------------------------

struct SearchParams {
    LocalPath root;                        // the folder searched
    std::optional<std::string> name_mask;  // trimmed, never empty
    std::optional<std::string> content;    // never empty (not trimmed)
    bool use_regex = false;
    bool case_sensitive = false;  // content only: the name mask never respects case
    std::size_t block_size = 0;   // of the content reader; 0: its default
};

// One result: a name-only hit has neither line nor excerpt, a content hit both.
struct SearchHit {
    PathString path;                     // the root followed by the entry's components below it
    std::optional<std::uint32_t> line;   // 1-based
    std::optional<std::string> excerpt;  // the line trimmed, cut to its first 200 characters

    bool operator==(const SearchHit&) const = default;
};

// Hits in walk order, packed: their texts in one buffer (a file's path once for its hits in a row)
// and an entry per hit with the screen rows before it in the block (a name-only hit takes one row,
// a content hit two: its path, then its excerpt). The worker fills a block on its own thread, so
// that the window takes it in whole, with no copy and no fresh memory of its own.
class SearchHitBlock {
public:
    struct View {
        std::string_view path;
        std::optional<std::uint32_t> line;
        std::string_view excerpt;  // empty for a name-only hit
    };

    // A text longer than a block may hold is cut (a path or an excerpt of more than 4 GiB).
    void add(std::string_view path, std::optional<std::uint32_t> line = std::nullopt, std::string_view excerpt = {});
    void add(const SearchHit& hit) { add(hit.path, hit.line, hit.excerpt ? std::string_view(*hit.excerpt) : std::string_view()); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Text and entries held, in bytes: a worker closes a block that grew large.
    std::size_t bytes() const { return text_.size() + entries_.size() * sizeof(Entry); }
    View at(std::size_t index) const;
    SearchHit hit(std::size_t index) const;
    std::uint64_t row_of(std::size_t index) const { return entries_[index].row; }
    std::uint64_t rows() const { return rows_; }
    // The hit whose rows hold the row (the last one for rows past the end); the block is not empty.
    std::size_t hit_at_row(std::uint64_t row) const;

private:
    struct Entry {
        std::uint64_t row = 0;
        std::uint32_t path = 0;  // offsets into text_
        std::uint32_t path_size = 0;
        std::uint32_t excerpt = 0;
        std::uint32_t excerpt_size = 0;
        std::uint32_t line = 0;  // 0: a name-only hit
    };
    std::string text_;
    std::vector<Entry> entries_;
    std::uint64_t rows_ = 0;
};

struct SearchMessage {
    // Whenever the count of files looked at reaches a multiple of 30.
    struct Progress {
        std::uint64_t files_scanned = 0;
        std::uint64_t files_looked_at = 0;  // every file of the walk, its name passed the mask or not
    };
    // The hits found since the message before, in walk order (never empty).
    struct Hits {
        SearchHitBlock block;
    };
    // Exactly once, last: at the end of the walk or on cancel.
    struct Done {
        std::uint64_t files_scanned = 0;
        std::uint64_t hits = 0;
        // Lines on which the regular expression reached a match limit, summed over the files.
        std::uint64_t limited_lines = 0;
        // Folders of pseudo file systems not entered.
        std::uint64_t pseudo_folders_skipped = 0;
        // Folders and files that could not be read, and the first few of their paths.
        std::uint64_t unreadable = 0;
        std::vector<PathString> first_unreadable;
        std::uint64_t files_looked_at = 0;  // every file of the walk, its name passed the mask or not
        // Texts not searched because they are not UTF-8 (UTF-16, Latin-1...).
        std::uint64_t not_utf8_texts = 0;
    };
    // Instead of everything else: the root is not a folder that can be reached (its text as shown).
    struct Refused {
        std::string folder;
    };
    using Value = std::variant<Progress, Hits, Done, Refused>;
    Value value;
};

// How often Progress is sent, in files looked at.
inline constexpr std::uint64_t search_progress_step = 30;
// The unreadable paths Done names at most.
inline constexpr std::size_t search_unreadable_paths_kept = 5;

//-----------------------------------------------------------------------------
// [SECTION] Name masks
//-----------------------------------------------------------------------------

// Whole-name wildcard match of two character sequences (the caller lower-cases both): "?" is any
// one character, "*" any run of characters (none too), every other character itself; no classes,
// no escapes, no list separators. An empty mask matches only an empty name. Linear in the name for
// a given mask: the runs between stars are found leftmost, one after another.
bool wildcard_match(std::u32string_view mask, std::u32string_view name);

// A mask prepared for many names: lower-cased once, with a byte path for ASCII names.
class NameMask {
public:
    explicit NameMask(std::string_view mask);
    // The name as text (bytes that are not UTF-8 as U+FFFD), lower-cased, against the mask.
    bool matches(std::string_view name) const;

private:
    std::string ascii_;     // the lower-cased mask when it is all ASCII
    std::u32string chars_;  // the lower-cased mask
    bool ascii_mask_ = false;
};

//-----------------------------------------------------------------------------
// [SECTION] The worker
//-----------------------------------------------------------------------------

// The thread body: first checks that the root is a folder (links followed), else sends Refused;
// then runs until Done is sent; a failed send (the window gone) is ignored. It stops early when the
// task is canceled. `repaint` is asked for once Done or Refused is sent.
void search_worker(SearchParams params, Sender<SearchMessage> sender, const TaskContext& task, RepaintHandle repaint = {});

}  // namespace quennel
