/*
 * Checks that the record 35 headers compile and that subtype 8 has slot 6.
 */
#include <gtest/gtest.h>
#include "rec35/rec35_state.h"
TEST(Rec35Smoke, Builds) { EXPECT_EQ(rec35_slot_of(8), 6); }
