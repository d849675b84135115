// The diagram's tests draw with Qt, which needs an application object.
// Test binaries also run at build time (to list their tests), where no
// display may exist, so the offscreen platform is the default. Time lines
// follow local time; the tests read it in UTC so that their hours are fixed.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("TZ", "UTC", 1);
  tzset();
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
