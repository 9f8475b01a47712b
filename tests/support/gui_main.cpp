// The GUI test programs need one application object for the whole run, on the offscreen platform
// so the tests run without a display, and without any printer of the machine.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // No test reaches a real printer: the print system's server is a socket that is not there.
  ::setenv("CUPS_SERVER", "/nonexistent/halvic-tests/cups.sock", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
