// Where the binaries of a comparison used as a number are made: over the loops of the term they
// serve, under the same filters and conditions, so that a shifted index is only read where the
// term is.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "solve_helpers.hpp"

namespace solverscript::testing {
namespace {

using Lines = std::vector<std::string>;

// Whether the line, indented or not, assigns `_cmp_expr_<n>` or `_cmp_sum_list_<n>`.
bool starts_an_auxiliary(const std::string& line) {
  // An empty or all-blank line gives npos here. The loop tests for that before calling compare,
  // which throws std::out_of_range for a position past the end of the string.
  std::size_t at = line.find_first_not_of(' ');
  for (const std::string prefix : {"_cmp_expr_", "_cmp_sum_list_"}) {
    if (at == std::string::npos || line.compare(at, prefix.size(), prefix) != 0)
      continue;
    // In "_cmp_expr_1 = {}" the prefix ends at 10 and the digits at 11, where " = " follows, so
    // the line counts. "_cmp_expr_1[(d,)] = ..." and "_cmp_sum_list_1_len = {}" share a prefix and
    // a digit but are turned away by what comes next, so neither an entry nor the dictionary of
    // lengths can start a header.
    std::size_t end = at + prefix.size();
    std::size_t digits = end;
    // The cast matters because std::isdigit is undefined for a negative char other than EOF.
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
      ++digits;
    // At least one digit is required. When the digits run to the end of the line, compare sees an
    // empty remainder and reports a difference instead of throwing.
    if (digits > end && line.compare(digits, 3, " = ") == 0)
      return true;
  }
  return false;
}

// The lines from the first auxiliary's dictionary, list or variable through the line that
// makes the first binary: the loops and conditions the binaries are made under.
Lines auxiliary_header(const std::string& program) {
  // Also the state of the scan: while it is empty the first auxiliary is still being looked for,
  // and once it holds a line every later one is kept, such as the itertools import between
  // dictionary and loop.
  Lines lines;
  std::istringstream in(program);
  for (std::string line; std::getline(in, line);) {
    if (lines.empty() && !starts_an_auxiliary(line))
      continue;
    lines.push_back(line);
    // Matched anywhere in the line, so the name assigned to and a trailing "# reified" remark do
    // not matter. The line is already stored when the loop stops. If no binary follows, the rest
    // of the program is returned, and without an auxiliary the result is empty; both differ from
    // the headers expected below.
    if (line.find("model.addVar(vtype=GRB.BINARY)") != std::string::npos)
      break;
  }
  return lines;
}

// One model and the exact lines its first auxiliary must be made under.
struct Shape {
  const char* what;
  const char* model;
  // Compared with indentation included, so it pins how deep the binary sits: the header inside a
  // forall starts at eight spaces.
  Lines header;
};

// Several models shift an index past the declared range unless the filter holds: with s[1..2] and
// d in 1..2, d = 2 would read s[3], and only the test d < 2 around the binary prevents it. The
// entries are keyed by the iterators of all enclosing sums, so two nested sums give the key (i,
// j), not one key for each level.
TEST(AuxiliaryScopes, BinariesAreMadeUnderTheFiltersOfTheirTerm) {
  const std::vector<Shape> shapes = {
      {"weighted comparison, filter and shift",
       "dvar int s[1..2] in 0..1;\n"
       "maximize sum(d in 1..2: d < 2) 2*(s[d+1] >= 1);",
       {"_cmp_expr_1 = {}", "for d in range(1, 2 + 1):", "    if (d < 2):",
        "        _cmp_expr_1[(d,)] = model.addVar(vtype=GRB.BINARY)"}},
      {"1 - (...) over two iterators, the filter reading the second",
       "dvar int s[1..2][1..2] in 1..3;\n"
       "minimize sum(n in 1..2, d in 1..2: d < 2) 0.5*(1 - (s[n][d] == s[n][d+1]));",
       {"_cmp_expr_1 = {}", "import itertools  # needed for multi-index forall",
        "for n, d in itertools.product(range(1, 2 + 1), range(1, 2 + 1)):", "    if (d < 2):",
        "        _cmp_expr_1[(n, d)] = model.addVar(vtype=GRB.BINARY)"}},
      {"filter over both iterators and data",
       "int w[1..3] = [1, 0, 2]; dvar int s[1..3] in 0..2;\n"
       "maximize sum(i in 1..3, j in 1..3: i < j && w[i] > 0) 2*(s[j] - s[i+1] >= 1);",
       {"_cmp_expr_1 = {}", "import itertools  # needed for multi-index forall",
        "for i, j in itertools.product(range(1, 3 + 1), range(1, 3 + 1)):",
        "    if (((i < j)) and ((w[((i) - 1)] > 0))):",
        "        _cmp_expr_1[(i, j)] = model.addVar(vtype=GRB.BINARY)"}},
      {"a filter on each iterator",
       "dvar int s[1..3] in 0..2;\n"
       "maximize sum(i in 1..3: i > 1, j in 1..3: j < 3) 2*(s[i-1] <= s[j+1]);",
       {"_cmp_expr_1 = {}", "import itertools  # needed for multi-index forall",
        "for i, j in itertools.product(range(1, 3 + 1), range(1, 3 + 1)):",
        "    if (((i > 1)) and ((j < 3))):",
        "        _cmp_expr_1[(i, j)] = model.addVar(vtype=GRB.BINARY)"}},
      {"nested sums, a filter at each level, negated",
       "dvar int s[1..3] in 0..2;\n"
       "maximize sum(i in 1..3: i < 3) sum(j in 1..3: j > i) -(s[i+1] == s[j-1]);",
       {"_cmp_expr_1 = {}", "for i in range(1, 3 + 1):", "    if (i < 3):",
        "        for j in range(1, 3 + 1):", "            if (j > i):",
        "                _cmp_expr_1[(i, j)] = model.addVar(vtype=GRB.BINARY)"}},
      {"tuple fields in the filter",
       "tuple Pair { int a; int b; } {Pair} P = {<1, 2>, <3, 1>};\n"
       "dvar int s[1..3] in 0..2;\n"
       "maximize sum(p in P: p.a < p.b) 3*(s[p.b] == s[p.a] + 1);",
       {"_cmp_expr_1 = {}", "for p in P:",
        "    if ((p['a'] if isinstance(p, dict) else p[0]) < "
        "(p['b'] if isinstance(p, dict) else p[1])):",
        "        _cmp_expr_1[(p,)] = model.addVar(vtype=GRB.BINARY)"}},
      {"a count inside a filtered sum",
       "dvar int s[1..3] in 0..2;\n"
       "maximize sum(i in 1..3: i < 3) sum(j in 1..2) (s[i+1] >= j);",
       {"_cmp_sum_list_1 = {}  # scoped auxiliaries for sum of comparisons",
        "_cmp_sum_list_1_len = {}", "for i in range(1, 3 + 1):", "    if (i < 3):",
        "        _cmp_sum_list_1[(i,)] = []", "        for j in range(1, 2 + 1):",
        "            cmp_aux_1_j = model.addVar(vtype=GRB.BINARY)  # reified (s[(i + 1)] >= j)"}},
      {"filters of a forall and of the sum in it",
       "int w[1..3] = [2, 0, 1]; dvar int s[1..3][1..3] in 0..1;\n"
       "minimize sum(i in 1..3, d in 1..3) s[i][d];\n"
       "subject to { forall(i in 1..3: i > 1)\n"
       "  sum(d in 1..3: d < 3 && w[d] > 0) 2*(s[i-1][d+1] >= 1) >= 2; }",
       {"        _cmp_expr_1 = {}",
        "        for d in range(1, 3 + 1):", "            if (((d < 3)) and ((w[((d) - 1)] > 0))):",
        "                _cmp_expr_1[(d,)] = model.addVar(vtype=GRB.BINARY)"}},
      {"the branch of a conditional in a sum",
       "dvar int s[1..3] in 0..2;\n"
       "maximize sum(d in 1..3) (d < 3 ? 2*(s[d+1] >= 1) : 0);",
       {"_cmp_expr_1 = {}", "for d in range(1, 3 + 1):", "    if (d < 3):",
        "        _cmp_expr_1[(d,)] = model.addVar(vtype=GRB.BINARY)"}},
      {"the other branch of a conditional",
       "dvar int s[1..3] in 0..2;\n"
       "maximize sum(d in 1..3) (d >= 3 ? 0 : 2*(s[d+1] >= 1));",
       {"_cmp_expr_1 = {}", "for d in range(1, 3 + 1):", "    if not (d >= 3):",
        "        _cmp_expr_1[(d,)] = model.addVar(vtype=GRB.BINARY)"}},
  };
  for (const Shape& shape : shapes) {
    // The expectation below is not fatal, so the remaining shapes still run after a mismatch and
    // the trace tells which one failed.
    SCOPED_TRACE(shape.what);
    EXPECT_EQ(auxiliary_header(generate_program(shape.model, "")), shape.header);
  }
}

// In a forall the auxiliary is a plain variable made anew in each pass, not a dictionary.
// auxiliary_header would start at its assignment and miss the loop and condition above it, so the
// program text is searched directly.
TEST(AuxiliaryScopes, InAForallLoopAConditionalsBinaryIsMadeUnderItsCondition) {
  const std::string program = generate_program("dvar int s[1..3] in 0..2;\n"
                                               "minimize sum(d in 1..3) s[d];\n"
                                               "subject to { forall(d in 1..3)\n"
                                               "  (d < 3 ? 2*(s[d+1] >= 1) : 2 + s[d]) >= 2; }",
                                               "");
  const Lines expected = {"for d in range(1, 3 + 1):", "    if (d < 3):",
                          "        _cmp_expr_1 = model.addVar(vtype=GRB.BINARY)"};
  // Joining the three lines with newlines demands that they be adjacent, with nothing between the
  // condition and the binary.
  EXPECT_NE(program.find(expected[0] + "\n" + expected[1] + "\n" + expected[2] + "\n"),
            std::string::npos)
      << program;
  // Four spaces put the row inside the loop but outside the if, so it is added for each d. At d =
  // 3 no binary is made in that pass, and none is read, because Python evaluates just the chosen
  // branch, 2 + s[3].
  EXPECT_NE(program.find("\n    model.addConstr(((2 * _cmp_expr_1) if (d < 3) else (2 + s[d])) "
                         ">= 2, name='c0_d')\n"),
            std::string::npos)
      << program;
}

// The counterpart of the filtered shapes: without a filter no if line may appear, and the binary
// sits directly in the loop.
TEST(AuxiliaryScopes, WithoutFiltersTheLoopsAreUnchanged) {
  EXPECT_EQ(auxiliary_header(generate_program("dvar int s[1..3] in 0..2;\n"
                                              "maximize sum(i in 1..2, j in 1..3) "
                                              "2*(s[j] >= i);",
                                              "")),
            (Lines{"_cmp_expr_1 = {}", "import itertools  # needed for multi-index forall",
                   "for i, j in itertools.product(range(1, 2 + 1), range(1, 3 + 1)):",
                   "    _cmp_expr_1[(i, j)] = model.addVar(vtype=GRB.BINARY)"}));
}

} // namespace
} // namespace solverscript::testing
