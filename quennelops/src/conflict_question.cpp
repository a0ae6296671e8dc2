#include "quennelops/conflict_question.h"

#include <optional>

#include "core/text.h"
#include "core/unicode_text.h"
#include "quennelops/ui_language.h"
#include "worker_texts.h"

namespace quennelops {

namespace {

bool plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0\r\n", 4)) == std::string::npos;
}

}  // namespace

ConflictQuestion::Answer ConflictQuestion::resolve(std::string& target, bool& replace, const std::function<bool(const std::string&)>& exists,
                                                   const quennel::Sender<OpEvent>& events, quennel::Receiver<OpCommand>& commands,
                                                   std::mutex* lock) {
    replace = false;
    std::string reason;
    for (;;) {
        if (!exists(target)) return Answer::Go;
        if (skip_all_) return Answer::Skip;
        if (replace_all_) {
            replace = true;
            return Answer::Go;
        }
        std::unique_lock held = lock ? std::unique_lock(*lock) : std::unique_lock<std::mutex>();
        events.send(OpEvent::Conflict{target, reason});
        for (;;) {
            std::optional<OpCommand> command = commands.recv();
            if (!command || command->is<OpCommand::Cancel>() || command->is<OpCommand::CancelAll>()) return Answer::Cancel;
            if (command->is<OpCommand::Replace>() || command->is<OpCommand::ReplaceAll>()) {
                replace_all_ = command->is<OpCommand::ReplaceAll>();
                replace = true;
                return Answer::Go;
            }
            if (command->is<OpCommand::Skip>()) return Answer::Skip;
            if (command->is<OpCommand::SkipAll>()) {
                skip_all_ = true;
                return Answer::Skip;
            }
            if (const auto* rename = command->get_if<OpCommand::Rename>()) {
                // A name that is no plain file name, or one that is taken too: asked again, saying why.
                const std::string shown = quennel::utf8_lossy(rename->new_name);
                if (!plain_file_name(rename->new_name)) {
                    reason = quennel::fill(quennelops::tr(texts::rename_invalid), {shown});
                } else {
                    target = target.substr(0, target.rfind('/') + 1) + rename->new_name;
                    reason = quennel::fill(quennelops::tr(texts::rename_taken), {shown});
                }
                break;
            }
            // Pause and Resume mean nothing while the question waits.
        }
    }
}

}  // namespace quennelops
