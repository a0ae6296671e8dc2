#include "app/start_up.h"
#include "platform/local_files.h"

#include <cstdlib>

int main(int argc, char** argv) {
    // Before any thread: a copy or a scan holds a few hundred folders open.
    quennel::reserve_descriptor_table(1024);
    // The local time zone named once: without TZ the C library looks at /etc/localtime again on
    // every local-time conversion (every entry of a ZIP file, every listed date).
    ::setenv("TZ", ":/etc/localtime", 0);
    return quennel::start_program(argc, argv);
}
