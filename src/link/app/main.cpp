// Hvlink: takes one plan at a time from the interface file into the practice system.
#include "link/app/hvlink_program.h"

int main(int argc, char** argv) { return halv::link::RunHvlink(argc, argv); }
