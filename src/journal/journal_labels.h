// The detail texts of journal entries: what an operation worked on, in one line.
#pragma once

#include <span>
#include <string>

#include "core/path_text.h"

namespace quennel {

// "{source} → {destination}" for one source, "{source} → {destination} (+{k} more)" for more (k the
// number of further sources); full paths, invalid UTF-8 shown as U+FFFD. Without a source, the
// destination alone.
std::string journal_label_items(std::span<const PathString> sources, const PathString& destination);

// The folder that held deleted paths: the common parent of those that have one (a full path),
// "multiple folders" as soon as two parents differ, the empty text when no path has a parent.
std::string journal_label_parent_folder(std::span<const PathString> paths);

}  // namespace quennel
