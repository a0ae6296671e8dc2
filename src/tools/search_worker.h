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

//-----------------------------------------------------------------------------
// [SECTION] Parameters and messages
//-----------------------------------------------------------------------------

struct SearchParams {
    LocalPath root;                         // the folder searched
    std::optional<std::string> name_mask;   // trimmed, never empty
    std::optional<std::string> content;     // never empty (not trimmed)
    bool use_regex = false;
    bool case_sensitive = false;            // content only: the name mask never respects case
    std::size_t block_size = 0;             // of the content reader; 0: its default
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
        // Lines on which the regular expression reached a match limit, summed over the files.
        std::uint64_t limited_lines = 0;
        // Folders of pseudo file systems not entered.
        std::uint64_t pseudo_folders_skipped = 0;
        // Folders and files that could not be read, and the first few of their paths.
        std::uint64_t unreadable = 0;
        std::vector<PathString> first_unreadable;
    };
    // Instead of everything else: the root is not a folder that can be reached (its text as shown).
    struct Refused {
        std::string folder;
    };
    using Value = std::variant<Progress, Hit, Done, Refused>;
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
    std::string ascii_;      // the lower-cased mask when it is all ASCII
    std::u32string chars_;   // the lower-cased mask
    bool ascii_mask_ = false;
};

//-----------------------------------------------------------------------------
// [SECTION] The worker
//-----------------------------------------------------------------------------

// The thread body: first checks that the root is a folder (links followed), else sends Refused;
// then runs until Done is sent; a failed send (the window gone) is ignored. It stops early when the
// task is canceled. `repaint` is asked for once Done or Refused is sent.
void search_worker(SearchParams params, Sender<SearchMessage> sender, const TaskContext& task = {}, RepaintHandle repaint = {});

}  // namespace quennel
