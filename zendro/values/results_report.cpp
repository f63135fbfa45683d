/*
 * Builds the text report of a results record as a list of finished lines in a fixed order, from
 * solver to message. The main function reads the record by key; the solution and mapping-shaped
 * statistics share one line writer. The wording argument supplies only the texts that vary, never
 * the order.
 */
#include "zendro/values/results_report.hpp"

namespace zendro {
namespace {

// Appends "  key: value" lines.
void add_mapping_lines(const Value& mapping, std::vector<std::string>& lines) {
  for (const auto& [key, value] : mapping.as_dict())
    lines.push_back("  " + key.str() + ": " + value.str() + "\n");
}

void add_stats_lines(const Value& stats, const ReportWording& wording,
                     std::vector<std::string>& lines) {
  // Any falsy statistics end here: None, an empty dict, but also 0 or an empty text.
  if (!stats.truthy()) {
    if (!wording.without_stats.empty())
      lines.push_back(std::string(wording.without_stats) + "\n");
    return;
  }
  lines.push_back(std::string(wording.stats_heading) + "\n");
  if (stats.is_dict())
    add_mapping_lines(stats, lines);
  else
    lines.push_back(std::string(wording.plain_stats_indent) + stats.str() + "\n");
}

} // namespace

std::vector<std::string> results_report_lines(const Value& record, std::string_view solver,
                                              const ReportWording& wording) {
  const std::string before(wording.before_solver_and_status);
  std::vector<std::string> lines{before + "Solver: " + std::string(solver) + "\n"};
  lines.push_back(before + "Status: " + record.get("status", "UNKNOWN").str() + "\n");
  // Only None is left out, so an objective of 0 is still reported.
  if (const Value objective = record.get("objective_value"); !objective.is_none())
    lines.push_back("Objective: " + objective.str() + "\n");
  if (const Value solution = record.get("solution"); solution.is_dict() && solution.truthy()) {
    lines.push_back("Solution:\n");
    add_mapping_lines(solution, lines);
  }
  add_stats_lines(record.get("stats"), wording, lines);
  // find tells an absent message from one that is None; the latter still gets its line.
  if (const Value* message = record.find("message"))
    lines.push_back("Message: " + message->str() + "\n");
  return lines;
}

} // namespace zendro
