// The readable report of a solve's results record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zendro/values/value.hpp"

namespace zendro {

// The texts in which the readers of a report differ.
struct ReportWording {
  // Put before the solver and status lines ("\n" gives each a blank line above it).
  std::string_view before_solver_and_status;
  // The line above the statistics.
  std::string_view stats_heading;
  // Put before statistics that are not a mapping.
  std::string_view plain_stats_indent;
  // The line in place of missing or empty statistics; empty for none.
  std::string_view without_stats;
};

// The report of a results record, each line ending with "\n": the solver, the status
// ("UNKNOWN" when there is none), the objective unless it is None, the entries of a non-empty
// solution mapping (a solution of any other kind is left out), the statistics and the message.
// Values are shown as Python's str() shows them. Raises TypeError for a record that is not a
// mapping.
std::vector<std::string> results_report_lines(const Value& record, std::string_view solver,
                                              const ReportWording& wording);

} // namespace zendro
