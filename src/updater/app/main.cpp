/*
 * Passes the command line to RunUpdater, whose result becomes the exit code.
 */
#include "updater/app/updater_app.h"

int main(int argc, char** argv) { return halv::updater::RunUpdater(argc, argv); }
