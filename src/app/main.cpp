#include "app/start_up.h"

#include <cstdlib>

int main(int argc, char** argv) {
    // The local time zone named once: without TZ the C library looks at /etc/localtime again on
    // every local-time conversion (every entry of a ZIP file, every listed date).
    ::setenv("TZ", ":/etc/localtime", 0);
    return quennel::start_program(argc, argv);
}
