#include <gtest/gtest.h>
#include <windows.h>
TEST(Smoke, RunsOnWindows) { EXPECT_NE(GetCurrentProcessId(), 0u); }
TEST(Smoke, Second) { EXPECT_EQ(1, 1); }
