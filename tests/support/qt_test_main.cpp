// The main of every Qt test program: GoogleTest inside a QApplication.
// gtest_discover_tests runs the binaries at build time, where there is no
// display, so the offscreen platform is the default.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
