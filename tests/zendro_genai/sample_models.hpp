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

} // namespace zendro::genai::testing
