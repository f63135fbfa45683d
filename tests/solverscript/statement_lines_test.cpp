// The program lines each model statement writes, and where the statement sits in the model.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "solverscript/gurobi_code_generator.hpp"
#include "tests/tree_builders.hpp"

namespace solverscript {
namespace {

using namespace tree_builders;

// Lines `first` to `last` (1-based) of `text`.
std::string text_lines(const std::string& text, std::size_t first, std::size_t last) {
  // A range reaching past the end gives just the lines that exist, and each line returned ends in
  // a newline even if the text's last one did not.
  std::istringstream lines(text);
  std::string line;
  std::string out;
  for (std::size_t number = 1; std::getline(lines, line) && number <= last; ++number) {
    if (number >= first)
      out += line + "\n";
  }
  return out;
}

// The four constraints cover a labelled row, two nested foralls around a block of two rows, a
// forall whose row has a label template, and a comparison used as a value. Their order matters,
// because the index of a constraint appears both in its place and in default names such as c3.
Value statement_model() {
  // The first row has no label and gets the default name c1_i_j_0: constraint 1, iterators i and
  // j, row 0. The second builds its name while the program runs, for example ct[1,2].
  const Value rows_of_the_block = list({
      constraint(">=", indexed("y", {idx_ref("i")}), num(0)),
      templated(constraint("<=", indexed("y", {idx_ref("j")}), num(5)), "ct", {"i", "j"}),
  });
  Value array_row = constraint("<=", indexed("y", {idx_ref("i")}), num(9));
  // The template is set on the finished row. With S = {1, 2} the program names the rows cap[1] and
  // cap[2].
  array_row.dict_mut().set(
      "label_template",
      rec({{"name", "cap"}, {"iterators", list({"i"})}, {"indexes", list({idx_ref("i")})}}));
  return model(
      {typed_set("S", {1, 2}), dvar("x", "float+"), dvar("b", "boolean"),
       dvar_indexed("y", "float+", {set_dim("S")})},
      "minimize", name("x"),
      {labelled(constraint(">=", name("x"), num(1)), "lim"),
       forall({iter("i", named_set("S"))}, forall({iter("j", named_set("S"))}, rows_of_the_block)),
       forall({iter("i", named_set("S"))}, array_row),
       constraint("==", name("b"), cmp(">=", name("x"), num(3)))});
}

// Every statement's place and its lines, a forall's after those of its body; the reification
// line holds several lines of text.
TEST(StatementLines, EachStatementOwnsTheLinesItWrote) {
  GurobiCodeGenerator generator(statement_model());
  // The generator must write the program before its statement lines are read, since their numbers
  // refer to this text.
  const std::string program = generator.generate_code();
  std::ostringstream seen;
  for (const StatementLines& statement : generator.statement_lines()) {
    // The place is a path from the root of the tree: ['constraints', 1, 'constraint',
    // 'constraints', 0] is the second constraint, its inner forall, and the first row of that
    // block.
    seen << Value::list(statement.place).repr() << "\n"
         << text_lines(program, statement.first_line, statement.last_line);
  }
  // Ranges nest, so a row in the double forall is printed three times: alone, within the inner
  // loop and within the outer one. The last statement's range starts at the addVar of its
  // auxiliary, not at its own addConstr.
  EXPECT_EQ(seen.str(), R"(['objective']
model.setObjective(x, GRB.MINIMIZE)
['constraints', 0]
model.addConstr(x >= 1, name='lim')
['constraints', 1, 'constraint', 'constraints', 0]
        model.addConstr(y[i] >= 0, name='c1_i_j_0')
['constraints', 1, 'constraint', 'constraints', 1]
        model.addConstr(y[j] <= 5, name=('ct' + '[' + ','.join(str(v) for v in [i, j]) + ']'))
['constraints', 1, 'constraint']
    for j in S:
        model.addConstr(y[i] >= 0, name='c1_i_j_0')
        model.addConstr(y[j] <= 5, name=('ct' + '[' + ','.join(str(v) for v in [i, j]) + ']'))
['constraints', 1]
for i in S:
    for j in S:
        model.addConstr(y[i] >= 0, name='c1_i_j_0')
        model.addConstr(y[j] <= 5, name=('ct' + '[' + ','.join(str(v) for v in [i, j]) + ']'))
['constraints', 2, 'constraint']
    model.addConstr(y[i] <= 9, name=('cap' + '[' + ','.join(str(v) for v in [i]) + ']'))
['constraints', 2]
for i in S:
    model.addConstr(y[i] <= 9, name=('cap' + '[' + ','.join(str(v) for v in [i]) + ']'))
['constraints', 3]
_cmp_expr_1 = model.addVar(vtype=GRB.BINARY)
# Reify (x >= 3) -> _cmp_expr_1 with indicator constraints
model.addGenConstrIndicator(_cmp_expr_1, 1, x - 3 >= 0, name='aux_reify_ge1__cmp_expr_1')
model.addGenConstrIndicator(_cmp_expr_1, 0, x - 3 <= -1e-05, name='aux_reify_ge2__cmp_expr_1')
model.addConstr(b == _cmp_expr_1, name='c3')
)");
}

} // namespace
} // namespace solverscript
