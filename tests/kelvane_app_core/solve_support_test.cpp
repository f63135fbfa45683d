/*
 * Checks the text and state helpers around a solver run: finding the names a model declares with
 * "= ...", telling which of them the data leaves out, and rendering results, elapsed time and
 * error messages. Most tests are tables of inputs and exact expected outputs, and a failing row
 * usually prints its input. The report tests build result records with record() and flatten the
 * returned lines with joined(). No state is shared between tests, so they can run in any order.
 */
#include "kelvane_app/core/solve_support.hpp"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using zendro::Value;
using Names = std::vector<std::string>;

// Results come in two groups, plain declarations and then indexed ones, each in text order. A name
// declared twice is listed once. Spaces and line breaks may surround the "=", and the type word
// must match whole and in lower case, so "myint", "interval" and "INT" give nothing.
TEST(ExternalData, DeclarationsThatAreCollected) {
  const std::pair<const char*, Names> cases[] = {
      {"int n = ...;\nfloat cost[I] = ...;", {"n", "cost"}},
      {"float cost[I] = ...;\nint n = ...;", {"n", "cost"}}, // plain ones first
      {"boolean b=...; set S   =\n ...;", {"b", "S"}},
      {"// int c = ...;", {"c"}}, // comments are scanned too
      {"float d[I][J] = ...;", {"d"}},
      {"float a[I]; float c[J] = ...;", {"a"}}, // the lazy index runs on to the next "]"
      {"int n = ...; int n = ...;", {"n"}},
      {"float e[I\n] = ...;", {}}, // the index must stay on one line
      {"int a[int b[\nint c[K] = ...;", {"c"}},
      {"float a[I] = ...; float b[J] = ...;\nset s[set t[X] = ...;", {"a", "b", "s"}},
      {"string s = ...; range r = ...; float+ f = ...; INT m = ...;", {}},
      {"myint k = ...; interval q = ...;", {}},
      {"int n = 3; float x[I] = [1];", {}},
  };
  // In the row with "set s[set t[X]", the index of s runs over "set t[X" up to the "]", so s is
  // reported and t is swallowed. In "int a[int b[" the line break ends both attempts, and the scan
  // still has to pick up c on the next line.
  for (const auto& [model, names] : cases) {
    EXPECT_EQ(external_parameter_names(model), names) << model;
  }
}

// A name counts as provided when it stands as a whole word followed, after optional white space,
// by "=" or "[". That is why "cost [1]" is enough while "n : 3" leaves n missing.
TEST(ExternalData, WhatTheDataProvides) {
  const char* model = "int n = ...; float cost[I] = ...; int cap = ...;";
  const std::pair<const char*, Names> cases[] = {
      {"", {"n", "cap", "cost"}}, // plain declarations first
      {"n = 3; cost = [1]; cap = 2;", {}},
      {"n=3; cost [1]; cap\n = 2;", {}},
      {"n = 3; cost = []; capacity = 5;", {"cap"}}, // a longer name does not count
      {"n = 3; cost = []; mycap = 5;", {"cap"}},
      {"// n = 1\ncost = []; cap = 1;", {}}, // a comment counts
      {"n : 3; cost = []; cap = 1;", {"n"}},
  };
  for (const auto& [data, missing] : cases) {
    EXPECT_EQ(missing_external_data(model, data), missing) << data;
  }
}

// Sizes at which a scan that goes back over the text, or over the names found, for each
// declaration takes minutes; read in one pass they take a moment.
TEST(ExternalData, LargeModelsAreReadInOnePass) {
  std::string lines;
  std::string data;
  std::string first_half_data;
  for (int k = 0; k < 200000; ++k) {
    lines += "// int n" + std::to_string(k) + " = ...;\n";
    data += "n" + std::to_string(k) + " = 1;\n";
    // Taken after n99999 is appended, so this copy provides exactly n0 to n99999 and the first
    // missing name must be n100000.
    if (k == 99999) {
      first_half_data = data;
    }
  }
  std::string nested;
  for (int k = 0; k < 100000; ++k) {
    nested += "int a[";
  }
  // The brackets close but no "= ..." follows, so every "int a[" is a possible start that comes to
  // nothing. Retrying the rest of the text from each one would take quadratic time.
  nested += std::string(100000, ']');
  const std::vector<std::string> names = external_parameter_names(lines);
  // ASSERT rather than EXPECT, because front() and back() on an empty vector are undefined.
  ASSERT_EQ(names.size(), 200000u);
  EXPECT_EQ(names.front(), "n0");
  EXPECT_EQ(names.back(), "n199999");
  EXPECT_EQ(missing_external_data(lines, data), Names{});
  const std::vector<std::string> missing = missing_external_data(lines, first_half_data);
  ASSERT_EQ(missing.size(), 100000u);
  EXPECT_EQ(missing.front(), "n100000");
  EXPECT_EQ(external_parameter_names(nested), Names{});
  // With the ending added, the first "int a[" takes everything up to the last "]" as its index,
  // which leaves a single name.
  EXPECT_EQ(external_parameter_names(nested + " = ...;"), Names{"a"});
}

// The first call settles the gate and the opposite call then returns false. A refused stop must
// leave stopped() false, so a caller can tell it came too late.
TEST(SolveStartGate, WhicheverComesFirstOfTheWritesAndTheStopWins) {
  SolveStartGate stopped_first;
  EXPECT_TRUE(stopped_first.stop_before_writing());
  EXPECT_TRUE(stopped_first.stopped());
  EXPECT_FALSE(stopped_first.begin_writing());

  SolveStartGate writing_first;
  EXPECT_TRUE(writing_first.begin_writing());
  EXPECT_FALSE(writing_first.stop_before_writing());
  EXPECT_FALSE(writing_first.stopped());
}

// Keys are set in the order listed.
Value record(std::initializer_list<std::pair<const char*, Value>> entries) {
  zendro::Dict dict;
  for (const auto& [key, value] : entries) {
    dict.set(key, value);
  }
  return Value::dict(std::move(dict));
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
  }
  return text;
}

// The two functions have different defaults for a missing status: the report says UNKNOWN, the
// status text says "Done".
TEST(SolveReport, AnEmptyRecordGivesThreeLinesAndDone) {
  std::vector<std::string> lines = solve_report_lines(record({}), "scipy");
  EXPECT_EQ(lines, (Names{"\nSolver: scipy\n", "\nStatus: UNKNOWN\n",
                          "\nNo detailed solver statistics available from zendro.solve.\n"}));
  EXPECT_EQ(solve_status_text(record({})), "Done");
}

// Solution entries keep insertion order, y before x. Floats print in shortest round-trip form, so
// 0.1 + 0.2 shows all its digits and 12.0 keeps its ".0". An objective of 0 is still printed.
TEST(SolveReport, AFullRecordKeepsOrderAndPrecision) {
  zendro::Dict solution;
  solution.set("y", 0.1 + 0.2);
  solution.set("x", 1e-7);
  solution.set(Value::tuple({"a", 1}), 12.0);
  zendro::Dict stats;
  stats.set("nodes", 3);
  stats.set("bounds", Value::list({1, "b"}));
  Value results = record({{"status", "OPTIMAL"},
                          {"objective_value", 0},
                          {"solution", Value::dict(solution)},
                          {"stats", Value::dict(stats)},
                          {"message", "Solved."}});
  EXPECT_EQ(joined(solve_report_lines(results, "gurobi")),
            "\nSolver: gurobi\n"
            "\nStatus: OPTIMAL\n"
            "Objective: 0\n"
            "Solution:\n"
            "  y: 0.30000000000000004\n"
            "  x: 1e-07\n"
            "  ('a', 1): 12.0\n"
            "\nSolver Statistics (from 'stats' field):\n"
            "  nodes: 3\n"
            "  bounds: [1, 'b']\n"
            "Message: Solved.\n");
  EXPECT_EQ(solve_status_text(results), "Solved.");
}

// Absent and empty differ here. An empty message still gets a report line, but the status text
// falls back to the status; an empty status stays empty instead of becoming "Done". Stats that are
// not a dict are printed as they are, while 0 counts as no stats.
TEST(SolveReport, EdgeRows) {
  struct Case {
    Value results;
    std::string report_tail;
    std::string status;
  };
  const Case cases[] = {
      {record({{"status", "x"}, {"stats", "n/a"}}),
       "\nSolver Statistics (from 'stats' field):\nn/a\n", "x"},
      {record({{"status", "x"}, {"stats", 0}, {"objective_value", Value()}}),
       "\nStatus: x\n\nNo detailed solver statistics available from zendro.solve.\n", "x"},
      {record({{"status", "INFEASIBLE"}, {"message", ""}}), "Message: \n", "INFEASIBLE"},
      {record({{"status", "OPTIMAL"}, {"message", Value()}}), "Message: None\n", "OPTIMAL"},
      {record({{"status", ""}, {"solution", Value::dict(zendro::Dict{})}}),
       "\nStatus: \n\nNo detailed solver statistics available from zendro.solve.\n", ""},
  };
  for (const Case& c : cases) {
    std::string report = joined(solve_report_lines(c.results, "scipy"));
    EXPECT_TRUE(report.ends_with(c.report_tail)) << report;
    // Holds for the last row too: an empty solution dict gets no heading.
    EXPECT_EQ(report.find("Solution:"), std::string::npos) << report;
    EXPECT_EQ(solve_status_text(c.results), c.status);
  }
}

TEST(SolveReport, RecordsOfTheWrongShapeFailBeforeAnyLine) {
  EXPECT_THROW(solve_report_lines(Value(), "scipy"), zendro::TypeError);
  EXPECT_THROW(solve_report_lines(Value::list({1}), "scipy"), zendro::TypeError);
  EXPECT_THROW(solve_report_lines(record({{"status", 3}}), "scipy"), zendro::TypeError);
  EXPECT_THROW(solve_report_lines(record({{"solution", Value::list({1})}}), "scipy"),
               zendro::AttributeError);
  // The report accepts a message of any printable type, whereas the status text needs a string, so
  // the same record passes one and throws in the other.
  Value numeric_message = record({{"status", "OPTIMAL"}, {"message", 7}});
  EXPECT_NO_THROW(solve_report_lines(numeric_message, "scipy"));
  EXPECT_THROW(solve_status_text(numeric_message), zendro::TypeError);
}

// Fractions are cut off, not rounded, and negative times show as zero. 3725 is 1 hour, 2 minutes
// and 5 seconds; hours may grow past two digits.
TEST(ElapsedTime, Formats) {
  const std::pair<double, const char*> cases[] = {
      {0, "Elapsed 00:00:00"},       {7.9, "Elapsed 00:00:07"}, {3725, "Elapsed 01:02:05"},
      {360000, "Elapsed 100:00:00"}, {-5, "Elapsed 00:00:00"},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(format_elapsed(seconds), text) << seconds;
  }
}

} // namespace
} // namespace kelvane

namespace kelvane {
namespace {

// The quotes go along with the path. After the words "model file" the whole phrase becomes "the
// model editor"; elsewhere the quoted path becomes "<model editor>".
TEST(RunFileNames, TemporaryPathsBecomeTheEditorsName) {
  const std::string run = "/w/tmp/temp_model.mod";
  struct Case {
    std::string text;
    std::string named;
  };
  const Case cases[] = {
      {"Parser Error on line 4 of model file '/w/tmp/temp_model.mod': unexpected ';'",
       "Parser Error on line 4 of the model editor: unexpected ';'"},
      {"Cannot read model file '/w/tmp/temp_model.mod': gone\n\n  solve('/w/tmp/temp_model.mod', "
       "'d.dat', solver='scipy')",
       "Cannot read the model editor: gone\n\n  solve(<model editor>, 'd.dat', solver='scipy')"},
      // The user's own files, and a data file at the model's run path, are left as they are.
      {"Parser Error on line 4 of model file '/w/knapsack.mod': x",
       "Parser Error on line 4 of model file '/w/knapsack.mod': x"},
      {"Semantic Error in data file '/w/tmp/temp_model.mod': x",
       "Semantic Error in data file <model editor>: x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_run_file(c.text, run, "model"), c.named);
  }
}

TEST(BlankSpans, BlanksCodePointSpansButKeepsLineBreaksAndOtherText) {
  // Spans count code points and exclude their end, but each blanked byte becomes one space. The
  // two-byte character therefore leaves two, giving five spaces before the line break, and byte
  // length is unchanged.
  const std::string text = "int n = ...; /* \xC3\xA9\nfloat p = ...; */ float q = ...;";
  // the comment takes code points 13 to 34
  std::string blanked = blank_spans(text, {{13, 35}});
  EXPECT_EQ(blanked, "int n = ...; " + std::string(5, ' ') + "\n" + std::string(17, ' ') +
                         " float q = ...;");
  // Blanking the comment first keeps p out of the names, since the scan itself also reads
  // comments.
  EXPECT_EQ(external_parameter_names(blanked), (std::vector<std::string>{"n", "q"}));
  // Ends outside the text are clamped: {-5, 1} covers only "a" and {2, 99} only "c".
  EXPECT_EQ(blank_spans("abc", {{-5, 1}, {2, 99}}), " b ");
  EXPECT_EQ(blank_spans("abc", {}), "abc");
  // spans out of order, after a character of two bytes
  EXPECT_EQ(blank_spans("\xC3\xA9 a \xC3\xA9 b", {{6, 7}, {0, 1}}), "   a \xC3\xA9  ");
}

} // namespace
} // namespace kelvane
