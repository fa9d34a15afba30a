#include <gtest/gtest.h>
TEST(Explain, Placeholder) { GTEST_SKIP(); }
