/*
 * Runs the account tests under one shared AccountsEnvironment.
 */
#include <gtest/gtest.h>

#include "AccountsFixture.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new AccountsEnvironment);
  return RUN_ALL_TESTS();
}
