#include <gtest/gtest.h>

#include "kelvane_app/core/text_helpers.hpp"

namespace kelvane {
namespace {

TEST(TextHelpers, StripRemovesAsciiWhiteSpaceAtBothEnds) {
  EXPECT_EQ(strip(" \t\r\n a b \f\v\n"), "a b");
  EXPECT_EQ(strip(" \n\t"), "");
  EXPECT_EQ(strip(""), "");
  EXPECT_EQ(strip("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0"); // no-break spaces stay
}

TEST(TextHelpers, RstripRemovesAsciiWhiteSpaceAtTheEndOnly) {
  EXPECT_EQ(rstrip("  a b \n\r"), "  a b");
  EXPECT_EQ(rstrip(" \n"), "");
}

TEST(TextHelpers, BaseNameIsThePathsLastComponent) {
  EXPECT_EQ(base_name("/a/b/m.mod"), "m.mod");
  EXPECT_EQ(base_name("m.dat"), "m.dat");
  EXPECT_EQ(base_name("/a/b/"), "");
}

} // namespace
} // namespace kelvane
