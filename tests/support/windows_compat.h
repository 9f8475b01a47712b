// Included first into every test source of the Windows build: the few POSIX calls the tests
// use for setting up folders and the environment, in their Windows form. Tests that rest on
// what Windows lacks (fork, permission bits, symlinks, FIFOs) are left out of that build
// (tests/windows_tests.cmake) or skip the cases they cannot make.
#pragma once

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>

// mkdir(path, mode): Windows folders have no mode bits.
inline int mkdir(const char* path, int /*mode*/) { return ::_mkdir(path); }
inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && ::getenv(name) != nullptr) return 0;
  return ::_putenv_s(name, value);
}
inline int unsetenv(const char* name) { return ::_putenv_s(name, ""); }
#endif
