/*
 * Runs an external chooser program and turns the way it ended into a path, an empty choice or an
 * error. The ask method builds the arguments on the calling thread and starts a task that waits in
 * run_command; that task passes the output, error text and wait status on to file_dialog_answer.
 * No state changes between calls.
 */
#include "platform/file_dialogs.h"

#include <sys/wait.h>

#include "core/unicode_text.h"
#include "platform/platform_texts.h"
#include "platform/process.h"

namespace quennel {

FileDialogs::FileDialogs(std::string program) : program_(std::move(program)) {}

std::vector<std::string> FileDialogs::command_line(const FileDialogRequest& request) const {
    std::vector<std::string> argv{program_, "--file-selection", "--title=" + request.title};
    if (request.kind == FileDialogKind::SaveFile) {
        argv.push_back("--save");
        argv.push_back("--confirm-overwrite");
    }
    if (request.kind == FileDialogKind::PickFolder) argv.push_back("--directory");
    if (request.start_folder) {
        // The chooser opens in the folder of --filename, with its last part as the proposed name.
        std::string start = request.start_folder->str();
        // The slash marks the folder as the place to open: "/home/a" becomes "/home/a/", and with
        // the proposed name "x.txt" a save gets "/home/a/x.txt".
        if (start.empty() || start.back() != '/') start += '/';
        if (request.kind == FileDialogKind::SaveFile) start += request.proposed_name;
        argv.push_back("--filename=" + start);
    } else if (request.kind == FileDialogKind::SaveFile && !request.proposed_name.empty()) {
        argv.push_back("--filename=" + request.proposed_name);
    }
    return argv;
}

FileDialogAnswer file_dialog_answer(const std::string& out, const std::string& err, int wait_status) {
    const std::optional<int> code = exit_code_of(wait_status);
    if (code == 1) return std::optional<LocalPath>{};  // closed without a choice
    // An empty code also compares unequal to 0, so a program ended by a signal takes this branch
    // too.
    if (code != 0) {
        std::string reason = utf8_lossy(err);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
        if (reason.empty()) reason = code ? "code " + std::to_string(*code) : "signal " + std::to_string(WTERMSIG(wait_status));
        return make_error(fill(tr(platform_texts::dialog_not_shown), {reason}));
    }
    std::string path = out;
    // Just one newline is the program's own ending: "/tmp/a\n" gives "/tmp/a", while a second
    // newline stays and is refused below.
    if (!path.empty() && path.back() == '\n') path.pop_back();
    std::optional<LocalPath> chosen = LocalPath::from_text(path);
    if (!chosen || path.find('\n') != std::string::npos || path.find('\0') != std::string::npos) {
        return make_error(platform_texts::dialog_invalid_path.str());
    }
    return std::optional<LocalPath>(std::move(*chosen));
}

Receiver<FileDialogAnswer> FileDialogs::ask(TaskService& tasks, const FileDialogRequest& request, const RepaintHandle& repaint) const {
    std::vector<std::string> argv = command_line(request);
    // The task owns its argument list, so neither the request nor this object has to outlive the
    // call.
    ResultTask<FileDialogAnswer> task =
        tasks.start_with_result<FileDialogAnswer>("file dialog", TaskGroup{}, repaint, [argv = std::move(argv)](TaskContext& context) {
            Result<CommandOutput> run = run_command(argv, {}, context.cancel_token());
            if (!run.ok()) {
                return FileDialogAnswer(make_error(fill(tr(platform_texts::dialog_not_shown), {run.error()})));
            }
            if (run->canceled) return FileDialogAnswer(std::optional<LocalPath>{});
            return file_dialog_answer(run->out, run->err, run->wait_status);
        });
    return std::move(task.receiver);
}

}  // namespace quennel
