// The question a copy asks about a target that exists (Replace, Skip, Rename and their "all" forms,
// Cancel all), with the answers that hold for the rest of its job. Shared by the workers whose one
// side is not a local folder (uploads, downloads, copies out of an archive); a target is a path as
// text, local or remote, and a Rename gives it another name in the same folder.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "core/channel.h"
#include "quennelops/op_messages.h"

namespace quennelops {

class ConflictQuestion {
public:
    enum class Answer { Go, Skip, Cancel };

    // Until the target is free (`exists` false), to be replaced (`replace` set), or skipped. The
    // question goes to `events`, its answer comes from `commands`; `lock`, when given, is held from
    // the question to its answer, so that no other reader of `commands` takes the answer.
    Answer resolve(std::string& target, bool& replace, const std::function<bool(const std::string&)>& exists,
                   const quennel::Sender<OpEvent>& events, quennel::Receiver<OpCommand>& commands, std::mutex* lock = nullptr);

private:
    bool replace_all_ = false;
    bool skip_all_ = false;
};

}  // namespace quennelops
