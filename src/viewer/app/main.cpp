/*
 * Passes the command line to RunViewer, whose result becomes the exit code.
 */
#include "viewer/app/viewer_app.h"

int main(int argc, char** argv) { return halv::viewer::RunViewer(argc, argv); }
