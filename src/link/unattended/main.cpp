// Hvlink without a display (the Windows build's Hvlink.exe): the same session as the Qt
// program, with messages and the rejected codes on stderr and nobody asked anything.
#include "link/core/hvlink_session.h"

int main(int argc, char** argv) { return halv::link::RunUnattendedHvlink(argc, argv); }
