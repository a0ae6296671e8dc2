// The search worker: walks one local folder tree and reports every file whose name matches a
// wildcard mask and, when a content pattern is given, every line of those files that matches it.
// It runs as a task of the task service and shares with the window only its channel and one
// atomic cancel flag; it touches nothing of the App.
//
// The walk is depth-first in the order the file system lists the entries, a folder before its
// contents; links are neither followed nor searched, and only regular files are looked at (FIFOs,
// sockets and devices are passed over like folders). Files are read by helper threads of the task
// while the walk goes on; their hits are still sent in walk order, file after file.
//
// Index of this file:
// [SECTION] Parameters and messages
// [SECTION] Name masks
// [SECTION] The worker
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/channel.h"
#include "core/path_text.h"
#include "core/task_service.h"
#include "platform/local_files.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Parameters and messages
//-----------------------------------------------------------------------------

using SearchCancel = std::shared_ptr<std::atomic<bool>>;

struct SearchParams {
    LocalPath root;                         // the folder searched
    std::optional<std::string> name_mask;   // trimmed, never empty
    std::optional<std::string> content;     // never empty (not trimmed)
    bool use_regex = false;
    bool case_sensitive = false;            // content only: the name mask never respects case
    SearchCancel cancel = std::make_shared<std::atomic<bool>>(false);
};

// One result: a name-only hit has neither line nor excerpt, a content hit both.
struct SearchHit {
    PathString path;                     // the root followed by the entry's components below it
    std::optional<std::uint32_t> line;   // 1-based
    std::optional<std::string> excerpt;  // the line trimmed, cut to its first 200 characters

    bool operator==(const SearchHit&) const = default;
};

struct SearchMessage {
    // Whenever the count of files looked at reaches a multiple of 30.
    struct Progress {
        std::uint64_t files_scanned = 0;
    };
    struct Hit {
        SearchHit hit;
    };
    // Exactly once, last: at the end of the walk or on cancel.
    struct Done {
        std::uint64_t files_scanned = 0;
        std::uint64_t hits = 0;
    };
    using Value = std::variant<Progress, Hit, Done>;
    Value value;
};

// How often Progress is sent, in files looked at.
inline constexpr std::uint64_t search_progress_step = 30;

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
    std::string ascii_;      // the lower-cased mask when it is all ASCII
    std::u32string chars_;   // the lower-cased mask
    bool ascii_mask_ = false;
};

//-----------------------------------------------------------------------------
// [SECTION] The worker
//-----------------------------------------------------------------------------

// The thread body: runs until Done is sent; a failed send (the window gone) is ignored. It stops
// early when params.cancel is raised or the task is canceled. `repaint` is asked for once Done is
// sent.
void search_worker(SearchParams params, Sender<SearchMessage> sender, const TaskContext& task = {}, RepaintHandle repaint = {});

}  // namespace quennel
