// Short models over ranges far longer than their data, in every data form, and the error each
// must end with: memory and time bounded by the data, not the range.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct RangeBomb {
  std::string name;
  std::string model;
  std::string data;
  std::string message; // the semantic error, after "on line <model_line> of ..."
  int model_line;
};

inline const std::string kRowsOverLongRange = "{string} S = ...;\n"
                                              "range R = 1..300000000;\n"
                                              "float rows[S][R] = ...;\n"
                                              "dvar float+ x;\nminimize x;\n";
inline const std::string kPairsOverHugeRange = "{string} S = ...;\n"
                                               "range R = 1..2147483648;\n"
                                               "float pairs[S][R] = ...;\n"
                                               "dvar float+ x;\nminimize x;\n";
inline const std::string kValuesOverLongRange = "range R = 1..300000000;\n"
                                                "float f[R] = ...;\n"
                                                "dvar float+ x;\nminimize x;\n";

inline std::vector<RangeBomb> range_bombs() {
  const std::string rows_length = "Parameter 'rows' data length 3 does not match declared "
                                  "dimension 'R' of length 300000000 at dimension 2. (.dat line 2)";
  return {
      {"nested_lists", kRowsOverLongRange, "S = {\"a\"};\nrows = [[1, 2, 3]];\n", rows_length, 3},
      {"map_of_rows", kRowsOverLongRange, "S = {\"a\"};\nrows = #[\"a\": [1, 2, 3]]#;\n",
       rows_length, 3},
      {"key_row_pairs", kPairsOverHugeRange,
       "S = {\"a\", \"b\"};\npairs = [[\"b\", [40, 50, 60]], [\"a\", [10, 20, 30]]];\n",
       "Parameter 'pairs' data length 3 does not match declared dimension 'R' of length "
       "2147483648 at dimension 2. (.dat line 2)",
       3},
      {"tuple_keyed_map", kRowsOverLongRange, "S = {\"a\"};\nrows = #[<\"a\", 1>: 5]#;\n",
       "Parameter 'rows' has 1 keys but its dimensions have 300000000 combinations (.dat line 2)",
       3},
      {"list", kValuesOverLongRange, "f = [1, 2, 3];\n",
       "Parameter 'f' data length 3 does not match declared dimension 'R' of length 300000000 at "
       "dimension 1. (.dat line 1)",
       2},
      // Texts are never members of a range: the key is refused before any length.
      {"flat_key_values", kValuesOverLongRange, "f = [\"a\", 1, \"b\", 2, \"c\", 3];\n",
       "Parameter 'f' has the key 'a', which is not a member of its dimension 1 (.dat line 1)", 2},
      {"map_of_values", kValuesOverLongRange, "f = #[1: 5, 2: 6, 3: 7]#;\n",
       "Parameter 'f' has no value for the key 4 (.dat line 1)", 2},
  };
}

// A model whose variables no data can bound: 2^31 of them.
inline const std::string kHugeVariableArray = "range I = 1..2147483648;\n"
                                              "dvar float+ x[I];\n"
                                              "minimize sum(i in I) x[i];\n"
                                              "subject to { x[1] >= 1; }\n";

} // namespace test_support
