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
  // A long message narrows to what the context leaves; context wider than three fifths gives
  // way from its widest fields; a short message leaves the context more; a pixel that does not
  // divide goes to the message.
  const Case cases[] = {
      {"all fit", 600, {100, 60, 70, 90, 80, 0}, {300, 60, 70, 90, 80, 0}},
      {"long message", 600, {900, 60, 70, 90, 80, 0}, {300, 60, 70, 90, 80, 0}},
      {"wide context", 500, {300, 40, 50, 150, 200, 0}, {200, 40, 50, 105, 105, 0}},
      {"short message", 400, {50, 40, 50, 150, 200, 0}, {50, 40, 50, 130, 130, 0}},
      {"odd pixel", 401, {300, 300, 300}, {161, 120, 120}},
      {"no width", 0, {100, 60}, {0, 0}},
      {"no fields", 300, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shared_status_widths(c.available, c.natural), c.shares) << c.what;
  }
}

} // namespace
} // namespace kelvane
