/*
 * Splits the status bar's width in three steps: a share is set aside for the first field, the
 * other fields take what they need from the rest under one common cap, and the first field then
 * gets all that is left. Negative natural widths count as zero.
 */
#include "kelvane_app/core/status_widths.hpp"

#include <algorithm>
#include <numeric>

namespace kelvane {
namespace {

// The largest width w for which the fields, each narrowed to at most w, fit in budget.
long long common_width(std::vector<long long> widths, long long budget) {
  std::sort(widths.begin(), widths.end());
  for (std::size_t i = 0; i < widths.size(); ++i) {
    auto left = static_cast<long long>(widths.size() - i);
    // With widths 10, 50, 80 and budget 90, the 10 fits and leaves 80; two fields of 50 would need
    // 100, so both get 40.
    if (widths[i] * left > budget) {
      return budget / left;
    }
    budget -= widths[i];
  }
  return widths.empty() ? 0 : widths.back();
}

} // namespace

std::vector<long long> shared_status_widths(long long available,
                                            const std::vector<long long>& natural) {
  std::vector<long long> shares(natural.size(), 0);
  if (natural.empty() || available <= 0) {
    return shares;
  }
  long long message_least = std::min(std::max(natural.front(), 0LL), available * 2 / 5);
  std::vector<long long> context;
  for (std::size_t i = 1; i < natural.size(); ++i) {
    context.push_back(std::max(natural[i], 0LL));
  }
  long long cap = common_width(context, available - message_least);
  for (std::size_t i = 1; i < natural.size(); ++i) {
    shares[i] = std::min(context[i - 1], cap);
  }
  shares.front() = available - std::accumulate(shares.begin() + 1, shares.end(), 0LL);
  return shares;
}

} // namespace kelvane
