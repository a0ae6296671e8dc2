// The desktop's file and folder dialogs (zenity, the GTK file chooser), shown by a task so that the
// window keeps drawing while the user chooses; the answer arrives on a channel with a repaint.
#pragma once

#include <optional>
#include <string>

#include "core/channel.h"
#include "core/result.h"
#include "core/task_service.h"
#include "platform/local_files.h"

namespace quennel {

enum class FileDialogKind : std::uint8_t { OpenFile, SaveFile, PickFolder };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::OpenFile;
    std::string title;
    std::optional<LocalPath> start_folder;
    std::string proposed_name;  // SaveFile: the name filled in
};

// The path chosen, none when the dialog was closed without a choice, or why it could not be shown.
using FileDialogAnswer = Result<std::optional<LocalPath>>;

class FileDialogs {
public:
    // program: the dialog program's name (searched in PATH) or path.
    explicit FileDialogs(std::string program = "zenity");

    // Shows the dialog; its answer comes once on the receiver, followed by a repaint request.
    Receiver<FileDialogAnswer> ask(TaskService& tasks, const FileDialogRequest& request, const RepaintHandle& repaint) const;

    // The dialog program's arguments for the request (the first is the program).
    std::vector<std::string> command_line(const FileDialogRequest& request) const;

    const std::string& program() const { return program_; }

private:
    std::string program_;
};

// The answer of a dialog program that ended with the given output and wait status.
FileDialogAnswer file_dialog_answer(const std::string& out, const std::string& err, int wait_status);

}  // namespace quennel
