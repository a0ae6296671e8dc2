/*
 * Checks the desktop file dialogs in three stages: the command line built from a request, the
 * answer read from the program's output and wait status, and the whole run in a task with a shell
 * script in place of the chooser. An answer has three outcomes: a path, no path because the dialog
 * was closed, or an error.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include "core/text.h"
#include "platform/file_dialogs.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls every 5 ms and gives up after 20 s with an error, so an answer that never comes cannot
// hang the test run.
FileDialogAnswer wait_answer(Receiver<FileDialogAnswer>& receiver) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        if (auto answer = receiver.try_recv()) return std::move(*answer);
        std::this_thread::sleep_for(5ms);
    }
    return make_error("no answer");
}

TEST(DesktopFileDialogs, CommandLinesOfTheThreeKinds) {
    const FileDialogs dialogs("chooser");
    FileDialogRequest save{FileDialogKind::SaveFile, "Create a ZIP archive", LocalPath::from_text("/data/photos"), "trip.zip"};
    EXPECT_EQ(dialogs.command_line(save), (std::vector<std::string>{"chooser", "--file-selection", "--title=Create a ZIP archive", "--save",
                                                                    "--confirm-overwrite", "--filename=/data/photos/trip.zip"}));
    // The root folder must give "--filename=/" with no second slash.
    FileDialogRequest folder{FileDialogKind::PickFolder, "Extract to", LocalPath::from_text("/"), ""};
    EXPECT_EQ(dialogs.command_line(folder),
              (std::vector<std::string>{"chooser", "--file-selection", "--title=Extract to", "--directory", "--filename=/"}));
    FileDialogRequest open{FileDialogKind::OpenFile, "Open", std::nullopt, ""};
    EXPECT_EQ(dialogs.command_line(open), (std::vector<std::string>{"chooser", "--file-selection", "--title=Open"}));
}

TEST(DesktopFileDialogs, AnswersFromTheDialogProgram) {
    struct Case {
        std::string out;
        std::string err;
        int code;
        bool ok;
        std::optional<std::string> path;
    };
    // Exit code 0 needs exactly one absolute path: the final newline is dropped and inner spaces
    // stay, while a relative path or two lines give an error. Exit code 1 with no output counts as
    // a valid answer without a path.
    const Case cases[] = {
        {"/home/u/a b.zip\n", "", 0, true, "/home/u/a b.zip"},
        {"", "", 1, true, std::nullopt},  // closed without a choice
        {"", "cannot open display\n", 5, false, std::nullopt},
        {"relative/path\n", "", 0, false, std::nullopt},
        {"/a\n/b\n", "", 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // An exit code sits in the second byte of a wait status, so code 5 is passed as 5 << 8 =
        // 1280.
        const FileDialogAnswer answer = file_dialog_answer(c.out, c.err, c.code << 8);
        ASSERT_EQ(answer.ok(), c.ok) << c.out;
        if (!c.ok) continue;
        ASSERT_EQ(answer->has_value(), c.path.has_value()) << c.out;
        if (c.path) {
            EXPECT_EQ((*answer)->str(), *c.path);
        }
    }
    // The interface language is state shared by the whole process. It is set for the English text
    // checked below and put back before the check, so other tests keep theirs.
    const std::uint8_t language = UiLanguageFlag.load();
    set_ui_language_flag(1);
    const FileDialogAnswer failed = file_dialog_answer("", "cannot open display\n", 5 << 8);
    set_ui_language_flag(language);
    EXPECT_EQ(failed.error(), "The dialog could not be shown: cannot open display");
}

TEST(DesktopFileDialogs, TheDialogRunsInATaskAndItsAnswerArrivesWithARepaint) {
    TempDir dir;
    const fs::path program = dir / "chooser";
    // The fake chooser answers with the folder it was started in, joined with "chosen".
    write_file(program, "#!/bin/sh\nfor a; do case $a in --filename=*) echo \"${a#--filename=}chosen\";; esac; done\n");
    ::chmod(program.c_str(), 0755);
    TaskService tasks;
    std::atomic<int> repaints{0};
    const RepaintHandle repaint([&](std::chrono::milliseconds) { ++repaints; });
    const FileDialogs dialogs(program.string());
    Receiver<FileDialogAnswer> receiver =
        dialogs.ask(tasks, {FileDialogKind::PickFolder, "Extract to", LocalPath::from_text(dir.str()), ""}, repaint);
    const FileDialogAnswer answer = wait_answer(receiver);
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_TRUE(answer->has_value());
    // The script adds "chosen" with no separator of its own, so the slash in this path proves that
    // the folder was handed over with a trailing one.
    EXPECT_EQ((*answer)->str(), dir.str() + "/chosen");
    // Having the answer does not show that the repaint was asked for yet, so the count is read
    // only after the shutdown.
    tasks.shutdown();
    EXPECT_GE(repaints.load(), 1);

    // The first service is already shut down, so the failing start gets its own.
    TaskService other;
    Receiver<FileDialogAnswer> missing = FileDialogs("/nonexistent/chooser").ask(other, {}, repaint);
    EXPECT_FALSE(wait_answer(missing).ok());
}

}  // namespace
}  // namespace quennel::test
