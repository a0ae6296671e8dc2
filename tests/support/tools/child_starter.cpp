// Starts a child the way the program starts the tools it waits for, prints the child's process
// number and waits to be killed, for the test that a child dies with the program.
//   child_starter PROGRAM ARGUMENT...
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"

int main(int argc, char** argv) {
    const std::vector<std::string> command(argv + 1, argv + argc);
    quennel::Result<quennel::ChildProcess> child = quennel::ChildProcess::start(command);
    if (!child.ok()) {
        std::fprintf(stderr, "%s\n", child.error().c_str());
        return 1;
    }
    std::printf("%d\n", static_cast<int>(child->pid()));
    std::fflush(stdout);
    for (;;) ::pause();
}
