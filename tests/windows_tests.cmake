# The Windows build's tests (preset windows, run under Wine).
#
# Test sources that stay Linux-only, by what they rest on that Windows does not have:
# fork() (runInChild, Child), permission bits, symlinks, FIFOs, file size limits, SIGBUS
# and the mapping, Unix-domain sockets. Windows' counterparts of what they prove are in
# tests/windows (sharing modes, byte-range locks, the registry, names and paths, the
# channel, processes) and in the two-process tests there.
set(HALV_POSIX_ONLY_TESTS
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/file_test.cpp         # fork, the mapping and SIGBUS
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/atomic_file_test.cpp  # symlinks, modes, fork
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/input_file_test.cpp   # FIFOs, symlinks
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/local_socket_test.cpp # Unix-domain sockets
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/process_test.cpp      # process groups, signals
  ${CMAKE_CURRENT_SOURCE_DIR}/common/paths_test.cpp          # XDG folders, modes, symlinks
  ${CMAKE_CURRENT_SOURCE_DIR}/common/settings_test.cpp       # hive files, FIFOs, fork
  ${CMAKE_CURRENT_SOURCE_DIR}/channel/channel_test.cpp       # Unix-domain sockets
  ${CMAKE_CURRENT_SOURCE_DIR}/halvdb/settings_test.cpp       # the hive files and their modes
  ${CMAKE_CURRENT_SOURCE_DIR}/link/two_workstations_test.cpp # fork
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/display_test.cpp      # X11 and Wayland variables
)

# Cases left out under Wine by name. The managed care package programs of the update source
# tests are shell scripts: Wine starts them as Linux programs, which Windows never would.
set(HALV_WINDOWS_TEST_ARGS_updater_tests "--gtest_filter=-ManagedCareSourceTest.*")

# Programs the tests start are built for Windows and started by Windows paths: Wine maps
# drive Z: to the Linux root.
set(HALV_TEST_PROGRAM_DRIVE "Z:")

# Every test source starts with the Windows form of the few POSIX calls the tests set up
# with, and finds the header-only libraries halvdb's tests read its output with.
add_compile_options(-include ${CMAKE_CURRENT_SOURCE_DIR}/support/windows_compat.h)
include_directories(SYSTEM ${HALV_WINDOWS_HEADERS})
