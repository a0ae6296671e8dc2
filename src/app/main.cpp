#include "app/start_up.h"

int main(int argc, char** argv) { return quennel::start_program(argc, argv); }
