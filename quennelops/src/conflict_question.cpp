/*
 * Settles what happens when a target name is taken. resolve looks at the target through a
 * callback, goes on when it is free, and otherwise applies a remembered skip-all or replace-all,
 * or asks and waits for an answer. A rename changes the target and leads to a new look, so after
 * Go the caller must use target and replace as they now stand.
 */
#include "quennelops/conflict_question.h"

#include <optional>

#include "core/text.h"
#include "core/unicode_text.h"
#include "quennelops/ui_language.h"
#include "worker_texts.h"

namespace quennelops {

bool is_plain_name(std::string_view name) {
    // The explicit length 2 keeps the NUL in the searched set; as a plain literal it would end at
    // the slash.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool is_plain_new_name(std::string_view name) { return is_plain_name(name) && name.find_first_of("\r\n") == std::string_view::npos; }

ConflictQuestion::Answer ConflictQuestion::resolve(std::string& target, bool& replace, const std::function<Seen(const std::string&)>& look,
                                                   const std::function<void(OpEvent::Conflict)>& ask, OperationAnswers& answers,
                                                   std::mutex* lock) {
    replace = false;
    std::string reason;
    for (;;) {
        const Seen seen = look(target);
        if (seen == Seen::Free) return Answer::Go;
        if (seen == Seen::Refused) return Answer::Skip;
        const bool itself = seen == Seen::Itself;
        if (skip_all_) return Answer::Skip;
        if (replace_all_) {
            // Replacing a file with itself could destroy its only content, so it is left alone
            // even under replace-all.
            if (itself) return Answer::Skip;
            replace = true;
            return Answer::Go;
        }
        // Held from the question to its answer, so that askers sharing the mutex do not take each
        // other's answers; it is released before the next look.
        std::unique_lock held = lock ? std::unique_lock(*lock) : std::unique_lock<std::mutex>();
        ask(OpEvent::Conflict{target, reason});
        for (;;) {
            std::optional<OpAnswer> command = answers.next();
            // No answer at all counts as a cancel.
            if (!command || command->is<OpAnswer::CancelAll>()) return Answer::Cancel;
            if (command->is<OpAnswer::Replace>() || command->is<OpAnswer::ReplaceAll>()) {
                if (command->is<OpAnswer::ReplaceAll>()) replace_all_ = true;
                if (itself) return Answer::Skip;
                replace = true;
                return Answer::Go;
            }
            if (command->is<OpAnswer::Skip>()) return Answer::Skip;
            if (command->is<OpAnswer::SkipAll>()) {
                skip_all_ = true;
                return Answer::Skip;
            }
            if (const auto* rename = command->get_if<OpAnswer::Rename>()) {
                // A name that is no plain new name, or one that is taken too: asked again, saying why.
                const std::string shown = quennel::utf8_lossy(rename->new_name);
                if (!is_plain_new_name(rename->new_name)) {
                    reason = quennel::fill(quennelops::tr(texts::rename_invalid), {shown});
                } else {
                    // Keeps the folder and changes the last component: "/a/b.txt" with "c.txt"
                    // keeps 2 + 1 = 3 characters and gives "/a/c.txt". Without a slash, npos + 1
                    // wraps to 0 and nothing is kept.
                    target = target.substr(0, target.rfind('/') + 1) + rename->new_name;
                    // Set in advance; it is shown only if the next look leads to another question.
                    reason = quennel::fill(quennelops::tr(texts::rename_taken), {shown});
                }
                break;
            }
            // A trash answer means nothing while the question waits.
        }
    }
}

ConflictQuestion::Answer ConflictQuestion::resolve(std::string& target, bool& replace, const std::function<bool(const std::string&)>& exists,
                                                   const quennel::Sender<OpEvent>& events, OperationAnswers& answers, std::mutex* lock) {
    return resolve(
        target, replace, [&](const std::string& path) { return exists(path) ? Seen::Taken : Seen::Free; },
        [&](OpEvent::Conflict conflict) { events.send(std::move(conflict)); }, answers, lock);
}

}  // namespace quennelops
