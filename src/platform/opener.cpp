#include "platform/opener.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "core/text.h"
#include "platform/os_error.h"

extern char** environ;

namespace quennel {

namespace {

// Waits for the opener to end; reports a failure unless it ended with status 0.
void reap_opener(pid_t pid, PathString path, Sender<OpenerFailure> sender, RepaintHandle repaint) {
    int status = 0;
    pid_t ended = -1;
    do {
        ended = ::waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    if (ended < 0) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    if (sender.send(OpenerFailure{std::move(path), opener_exit_text(status)})) repaint.now();
}

}  // namespace

SystemOpener::SystemOpener(std::string program) : program_(std::move(program)) {
    auto channel = make_channel<OpenerFailure>();
    sender_ = std::move(channel.sender);
    receiver_ = std::move(channel.receiver);
}

Status SystemOpener::open(const LocalPath& path, const RepaintHandle& repaint) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return make_error(os_error_text(ENOMEM));
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return make_error(os_error_text(ENOMEM));
    }
    // No terminal input for the opener, default signal handling and an empty signal mask.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    sigset_t empty_mask, default_signals;
    sigemptyset(&empty_mask);
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    sigaddset(&default_signals, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &empty_mask);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = program_;
    std::string argument = path.str();
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return make_error(program_ + ": " + os_error_text(error));
    std::thread(reap_opener, pid, path.str(), sender_, repaint).detach();
    return {};
}

std::vector<OpenerFailure> SystemOpener::take_failures() {
    std::vector<OpenerFailure> out;
    while (auto failure = receiver_.try_recv()) out.push_back(std::move(*failure));
    return out;
}

std::string opener_exit_text(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        return fill(tr("L'ouverture a ete interrompue (signal {}).", "The opener was stopped (signal {})."),
                    {std::to_string(WTERMSIG(wait_status))});
    }
    const int code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    switch (code) {
    case 1: return std::string(tr("Commande d'ouverture invalide (xdg-open : code 1).", "Invalid opener command (xdg-open: code 1)."));
    case 2: return std::string(tr("Le fichier n'existe pas (xdg-open : code 2).", "The file does not exist (xdg-open: code 2)."));
    case 3:
        return std::string(tr("Aucune application n'est disponible pour ouvrir ce fichier (xdg-open : code 3).",
                              "No application is available to open this file (xdg-open: code 3)."));
    case 4:
        return std::string(tr("L'application par defaut n'a pas pu l'ouvrir (xdg-open : code 4).",
                              "The default application could not open it (xdg-open: code 4)."));
    default:
        return fill(tr("L'ouverture a echoue (code {}).", "The opener failed (code {})."), {std::to_string(code)});
    }
}

}  // namespace quennel
