// GoogleTest's main for tests without Qt, with the result files of a batch run.
#include <gtest/gtest.h>

#include "toolkit/testing/test_result_files.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  toolkit::testing::writeTestResultFiles();
  return RUN_ALL_TESTS();
}
