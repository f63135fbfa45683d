/*
 * Looks a kind up in the token colour table by exact, case-sensitive match.
 */
#include "kelvane_app/records.hpp"

#include <algorithm>

namespace kelvane {

bool is_token_kind(std::string_view kind) {
  return std::any_of(TOKEN_COLORS.begin(), TOKEN_COLORS.end(),
                     [kind](const TokenColor& entry) { return entry.kind == kind; });
}

} // namespace kelvane
