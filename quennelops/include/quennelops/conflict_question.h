// The question a copy asks about a target that exists (Replace, Skip, Rename and their "all" forms,
// Cancel all), with the answers that hold for the rest of its job, and the one rule for names: what
// a plain name is, and which new names a user may give. Shared by the local copies and the workers
// whose one side is not a local folder (uploads, downloads, copies out of an archive); a target is
// a path as text, local or remote, and a Rename gives it another name in the same folder.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "quennelops/op_messages.h"
#include "quennelops/operation_task.h"

namespace quennelops {

// What a name must be to stand for one item of a folder: one path component, not empty, not "." or
// "..", without "/" or a NUL byte. A name from a server or an archive that is not one would make a
// path outside its folder.
bool is_plain_name(std::string_view name);

// A name the user gives an item (the conflict question's Rename, a rename, a new folder or file):
// a plain name without "\r" or "\n", which no listing line could show.
bool is_plain_new_name(std::string_view name);

class ConflictQuestion {
public:
    enum class Answer { Go, Skip, Cancel };
    // What stands at a target: nothing, another item, the very item being copied (a Replace then
    // leaves it as it is: Skip), or something the caller refused and reported (Skip).
    enum class Seen { Free, Taken, Itself, Refused };

    // Until the target is free, to be replaced (`replace` set), or skipped. `look` tells what stands
    // at a target, `ask` sends the question; its answer comes from `answers` (a cancel while it waits:
    // Cancel). `lock`, when given, is held from the question to its answer, so that no other reader
    // of `answers` takes it.
    Answer resolve(std::string& target, bool& replace, const std::function<Seen(const std::string&)>& look,
                   const std::function<void(OpEvent::Conflict)>& ask, OperationAnswers& answers, std::mutex* lock = nullptr);

    // The same where a target is only free or taken (`exists`), the question sent to `events`.
    Answer resolve(std::string& target, bool& replace, const std::function<bool(const std::string&)>& exists,
                   const quennel::Sender<OpEvent>& events, OperationAnswers& answers, std::mutex* lock = nullptr);

private:
    bool replace_all_ = false;
    bool skip_all_ = false;
};

}  // namespace quennelops
