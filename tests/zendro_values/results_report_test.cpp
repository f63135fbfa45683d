/*
 * Checks how results_report_lines turns a result dict into lines of text, and where the caller's
 * ReportWording enters. Two wordings are used: one with visible marks, to show where each piece
 * lands, and one that is nearly empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zendro/values/results_report.hpp"
#include "zendro/values/semantic_error.hpp"

namespace {

using zendro::ReportWording;
using zendro::results_report_lines;
using zendro::Value;
using Lines = std::vector<std::string>;

// In order: the prefix of the solver and status lines, the heading of the statistics, the prefix
// of statistics that are not a dict, and the line shown when there are none.
constexpr ReportWording kMarked{"|", "stats:", "> ", "no stats"};
// With an empty last text, absent statistics add no line at all.
constexpr ReportWording kPlain{"", "stats:", "", ""};

TEST(ResultsReport, WordingGoesWhereTheReadersDiffer) {
  const Value full = Value::dict({{"status", "OPTIMAL"},
                                  {"objective_value", 3},
                                  {"solution", Value::dict({{"x", 1.5}})},
                                  {"stats", Value::dict({{"Runtime", 0.25}})},
                                  {"message", "Done."}});
  EXPECT_EQ(results_report_lines(full, "s", kMarked),
            (Lines{"|Solver: s\n", "|Status: OPTIMAL\n", "Objective: 3\n", "Solution:\n",
                   "  x: 1.5\n", "stats:\n", "  Runtime: 0.25\n", "Message: Done.\n"}));
  EXPECT_EQ(results_report_lines(Value::dict({{"stats", "n/a"}}), "s", kMarked),
            (Lines{"|Solver: s\n", "|Status: UNKNOWN\n", "stats:\n", "> n/a\n"}));
  EXPECT_EQ(results_report_lines(Value::dict({}), "s", kMarked),
            (Lines{"|Solver: s\n", "|Status: UNKNOWN\n", "no stats\n"}));
  EXPECT_EQ(results_report_lines(Value::dict({}), "s", kPlain),
            (Lines{"Solver: s\n", "Status: UNKNOWN\n"}));
}

TEST(ResultsReport, ValuesOfAnyKindShowAsPythonsStr) {
  const Value odd = Value::dict({{"status", 3},
                                 {"objective_value", Value()},
                                 {"solution", Value::list({1})},
                                 {"stats", 0},
                                 {"message", Value()}});
  // A null objective, a list as solution and statistics of 0 give no lines, but a null message
  // that is present shows as None.
  EXPECT_EQ(results_report_lines(odd, "s", kPlain),
            (Lines{"Solver: s\n", "Status: 3\n", "Message: None\n"}));
  EXPECT_THROW(results_report_lines(Value::list({1}), "s", kPlain), zendro::TypeError);
}

} // namespace
