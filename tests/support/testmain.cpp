// Every test program starts with the library installed, as a host would.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Death tests re-run the program; "threadsafe" keeps the frame stack of the child sane.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CORE_LibInstall();
  return RUN_ALL_TESTS();
}
