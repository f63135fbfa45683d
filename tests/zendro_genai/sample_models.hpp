// Model texts the assistant tests send through the fake provider.
#pragma once

#include <string>

namespace zendro::genai::testing {

// A small model that parses, matches its data and solves to the objective 6.
inline const std::string kGoodModel = "int n = ...;\n"
                                      "range I = 1..n;\n"
                                      "dvar float+ x[I];\n"
                                      "maximize sum(i in I) x[i];\n"
                                      "subject to {\n"
                                      "  forall(i in I)\n"
                                      "    cap: x[i] <= i;\n"
                                      "}\n";
inline const std::string kGoodData = "n = 3;\n";
// The same model with the semicolon after the variable missing.
inline const std::string kBrokenModel = "int n = ...;\n"
                                        "range I = 1..n;\n"
                                        "dvar float+ x[I]\n"
                                        "maximize sum(i in I) x[i];\n"
                                        "subject to {\n"
                                        "  forall(i in I)\n"
                                        "    cap: x[i] <= i;\n"
                                        "}\n";
// The good model with its objective doubled.
inline const std::string kRevisedModel = "int n = ...;\n"
                                         "range I = 1..n;\n"
                                         "dvar float+ x[I];\n"
                                         "maximize sum(i in I) 2 * x[i];\n"
                                         "subject to {\n"
                                         "  forall(i in I)\n"
                                         "    cap: x[i] <= i;\n"
                                         "}\n";

// A model over a set of text levels, each of which holds "sk-" and 16 key characters, as
// "maximize" holds "x"; the solve ends with the objective 2.
inline const std::string kLevelsModel = "{string} Levels = ...;\n"
                                        "dvar float+ x[Levels];\n"
                                        "maximize sum(l in Levels) x[l];\n"
                                        "subject to {\n"
                                        "  forall(l in Levels)\n"
                                        "    cap: x[l] <= 1;\n"
                                        "}\n";
inline const std::string kLevelsData =
    "Levels = {\"risk-assessment_level_low\", \"risk-assessment_level_high\"};\n";

// Models that outlast any check: one whose generation computes 10^10 products, one whose
// program adds rows that each sum 10^5 terms in Python.
inline const std::string kEndlessToGenerate =
    "float t = sum(i in 1..100000, j in 1..100000) i * j;\n"
    "dvar float+ x;\n"
    "minimize x + t;\n";
inline const std::string kEndlessToBuild = "dvar float+ x;\n"
                                           "minimize x;\n"
                                           "subject to {\n"
                                           "  forall(i in 1..100000)\n"
                                           "    x >= sum(j in 1..100000) (i * j) mod 2 - 1;\n"
                                           "}\n";

} // namespace zendro::genai::testing
