#include "kelvane_app/core/status_widths.hpp"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(SharedStatusWidths, TheMessageKeepsTwoFifthsAndTheWidestContextFieldsGiveWayFirst) {
  struct Case {
    const char* what;
    long long available;
    std::vector<long long> natural; // the message first
    std::vector<long long> shares;
  };
  const Case cases[] = {
      {"all fit: the message takes the rest",
       600,
       {100, 60, 70, 90, 80, 0},
       {300, 60, 70, 90, 80, 0}},
      {"a long message narrows to what is left",
       600,
       {900, 60, 70, 90, 80, 0},
       {300, 60, 70, 90, 80, 0}},
      {"context wider than three fifths: the widest give way",
       500,
       {300, 40, 50, 150, 200, 0},
       {200, 40, 50, 105, 105, 0}},
      {"a short message leaves the context more",
       400,
       {50, 40, 50, 150, 200, 0},
       {50, 40, 50, 130, 130, 0}},
      {"an odd pixel goes to the message", 401, {300, 300, 300}, {161, 120, 120}},
      {"nothing to share", 0, {100, 60}, {0, 0}},
      {"no fields", 300, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shared_status_widths(c.available, c.natural), c.shares) << c.what;
  }
}

} // namespace
} // namespace kelvane
