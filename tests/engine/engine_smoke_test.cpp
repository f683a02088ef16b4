/*
 * Checks that the engine library links and reports its name.
 */
#include <gtest/gtest.h>

const char *engineLibraryName();

TEST(EngineLibrary, Links) { EXPECT_STREQ(engineLibraryName(), "tn_engine"); }
