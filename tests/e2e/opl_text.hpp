// OPL text of a parsed-model node, for reports: `sum(i in I) c[i] * x[i] <= 10`.
#pragma once

#include <string>

#include "zendro/values/value.hpp"

namespace e2e {

// Expressions, index records, range nodes and statements; an unknown kind prints as
// `<kind>`.
std::string opl_text(const zendro::Value& node);

} // namespace e2e
