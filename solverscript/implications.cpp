// Implication constraints: indicator shortcuts, the general route through a flag binary, and
// boolean expressions (and, or, not, literals, comparisons of truth values) as binaries.
#include <algorithm>
#include <cmath>
#include <map>

#include "solverscript/constraint_rows.hpp"
#include "solverscript/gurobi_code_generator.hpp"
#include "solverscript/node_helpers.hpp"
#include "solverscript/python_text.hpp"

namespace solverscript {

namespace {

// The predicates from here on pick the route in Implication::translate. Logic nodes, literals and
// comparisons of truth values become binaries through to_binary, while two plain comparisons are
// extracted as expressions and try the indicator shortcuts before the flag binary.
bool is_logic_node(const Value& node) {
  return is_type(node, "and") || is_type(node, "or") || is_type(node, "not");
}

// A node whose value is a truth value: a comparison, a logic node or a boolean literal.
bool is_boolean_valued(const Value& node) {
  Value bare = unwrap_parentheses(node);
  return is_comparison_record(bare) || is_logic_node(bare) || is_type(bare, "boolean_literal");
}

// A comparison or logic node, whose truth is only known through a binary of its own.
bool is_derived_truth(const Value& node) {
  Value bare = unwrap_parentheses(node);
  return is_comparison_record(bare) || is_logic_node(bare);
}

// Sides that go through binaries: logic, literals, and comparisons between truth values
// (whose outer operator and right side matter as much as the inner comparison).
bool is_composite_boolean(const Value& node) {
  Value bare = unwrap_parentheses(node);
  if (is_logic_node(bare) || is_type(bare, "boolean_literal"))
    return true;
  if (is_type(bare, "constraint") || is_type(bare, "binop")) {
    // A literal side alone does not count here, so b == true stays a plain comparison and can
    // still reach the shortcuts, while (x >= 3) == false goes through binaries.
    return is_derived_truth(bare.get("left")) || is_derived_truth(bare.get("right"));
  }
  return false;
}

// Gives a number only when the node's value entry is itself a number or a bool. A name node has a
// value entry too, but it holds a string and gives nothing.
std::optional<double> number_of(const Value& node) {
  if (!node.is_dict() || !node.contains("value"))
    return std::nullopt;
  const Value& value = node["value"];
  if (value.is_number() || value.is_bool())
    return value.as_double();
  return std::nullopt;
}

// Row-name suffixes of the rows that bind a binary to a comparison, by row tag.
const std::map<std::string, std::string>& binding_suffixes() {
  // bind looks its tags up with at(), which throws on a tag that is not listed, so each tag that
  // _reification_rows passes to that namer needs an entry here.
  static const std::map<std::string, std::string> suffixes = {
      {"ge1", "_aux_ge_"},       {"ge2", "_aux_ge_relax_"}, {"gt1", "_aux_gt_"},
      {"gt2", "_aux_gt_relax_"}, {"le1", "_aux_le_"},       {"le2", "_aux_le_relax_"},
      {"lt1", "_aux_lt_"},       {"lt2", "_aux_lt_relax_"}, {"eq1", "_aux_eq1_"},
      {"eq2", "_aux_eq2_"},      {"eq3", "_aux_eq3_"},      {"eq4", "_aux_eq4_"},
      {"eq5", "_aux_eq5_"},      {"eq6", "_aux_eq6_"},      {"eq7", "_aux_eq7_"}};
  return suffixes;
}

// One implication being translated: its name prefix and loop variables.
class Implication {
public:
  // gen and its are kept as references and must outlive the object, which is built as a temporary
  // for a single translate call. Only the prefix is owned.
  Implication(GurobiCodeGenerator& gen, std::string prefix, const IteratorMap& its)
      : gen_(gen), prefix_(std::move(prefix)), its_(its) {}

  void translate(const Value& node) {
    const Value& antecedent = node["antecedent"];
    const Value& consequent = node["consequent"];
    if (is_composite_boolean(antecedent) || is_composite_boolean(consequent)) {
      std::string ant_bin = to_binary(antecedent);
      std::string cons_bin = to_binary(consequent);
      // The row rules out just one pair, an antecedent of 1 with a consequent of 0. That is enough
      // because each binary is tied to the truth of its side in both directions.
      gen_._add_code_line(constraint_row(ant_bin + " <= " + cons_bin,
                                         gen_._format_name_expr(prefix_, "_impl_bin")));
      return;
    }
    Side ant = extract(antecedent);
    Side cons = extract(consequent);
    // A shortcut that applies writes a single indicator row and needs no flag. One that declines
    // has written nothing, so general_route starts from a clean state.
    if (try_shortcuts(ant, cons))
      return;
    general_route(ant, cons);
  }

private:
  struct Side {
    Value left;
    Value right;
    std::string op;
    std::string left_expr;
    std::string right_expr;
  };

  // The nodes are kept next to their rendered text because the margin and big-M estimates work on
  // nodes, while the rows are built from text.
  Side extract(const Value& node) {
    if (!is_type(node, "constraint") && !is_type(node, "binop"))
      throw zendro::ValueError("Implication constraints must be between constraints or binops.");
    Side side{node["left"], node["right"], node["op"].str(), "", ""};
    side.left_expr = gen_._traverse_expression(side.left, its_);
    side.right_expr = gen_._traverse_expression(side.right, its_);
    return side;
  }

  // Any other kind of node leaves the identifier without a string and gives false, as does a name
  // with no declaration or with one that is not a boolean dvar or dvar_indexed.
  bool is_binary_var(const Value& node) const {
    Value identifier = is_type(node, "name")           ? node["value"]
                       : is_type(node, "indexed_name") ? node["name"]
                                                       : Value();
    if (!identifier.is_str())
      return false;
    const Value* decl = gen_._find_declaration_by_name(identifier.as_str());
    return decl != nullptr && text_is_one_of(decl->get("type"), {"dvar", "dvar_indexed"}) &&
           decl->get("var_type") == Value("boolean");
  }

  bool sets_binary_to_one(const Side& cons) const {
    if (cons.op != "==" || !is_binary_var(cons.left))
      return false;
    // number_of may give nothing, and an empty optional compared with 1.0 is false, so such a side
    // simply means no shortcut.
    if (is_type(cons.right, "number"))
      return number_of(cons.right) == 1.0;
    return is_type(cons.right, "boolean_literal") && cons.right.get("value").is_true();
  }

  bool try_shortcuts(const Side& ant, const Side& cons) {
    auto name = [&](const std::string& suffix) { return gen_._format_name_expr(prefix_, suffix); };
    // A consequent b == 1 allows the contrapositive: where b is 0, the antecedent must be false. x
    // > 5 implying b == 1 becomes b = 0 implying x <= 5, and b = 1 leaves x free.
    if (sets_binary_to_one(cons) && is_type(ant.right, "number")) {
      if (ant.op == ">") {
        gen_._add_code_line(indicator_row(
            cons.left_expr, 0, ant.left_expr + " <= " + ant.right_expr, name("_indicator_contra")));
        return true;
      }
      if (ant.op == ">=") {
        // The negation of >= is strict, so the limit lies one margin below the bound. For an
        // integer x and x >= 5 the step is 1 and the margin 0.75, so b = 0 implies x <= 4.25 and 4
        // is the largest value left.
        std::optional<double> bound = number_of(ant.right);
        Margin margin = gen_._strict_margin(ant.left, ant.right);
        std::string limit = bound ? float_text(*bound - margin.value)
                                  : "(" + ant.right_expr + " - " + margin.text + ")";
        gen_._add_code_line(indicator_row(cons.left_expr, 0, ant.left_expr + " <= " + limit,
                                          name("_indicator_contra_ge")));
        return true;
      }
    }
    // The second shortcut needs an antecedent that tests a declared binary, because that variable
    // then serves as the indicator in place of a flag.
    if (!text_is_one_of(Value(ant.op), {"==", ">=", "<="}) || !is_binary_var(ant.left))
      return false;
    std::optional<double> rhs = number_of(ant.right);
    if (!rhs || !text_is_one_of(Value(cons.op), {"==", ">=", "<=", ">", "<"}))
      return false;
    // The one value of the binary at which the antecedent holds, or -1 if there is none. b >= 1
    // gives 1 and b <= 0 gives 0, but b >= 0 holds at both values and b == 0.5 at neither, so
    // those go on to the general route.
    int binval = -1;
    if (ant.op == "==" && (*rhs == 0.0 || *rhs == 1.0))
      binval = static_cast<int>(*rhs);
    else if (ant.op == ">=" && *rhs == 1.0)
      binval = 1;
    else if (ant.op == "<=" && *rhs == 0.0)
      binval = 0;
    if (binval < 0)
      return false;
    gen_._add_code_line(
        indicator_row(ant.left_expr, binval,
                      gen_._gurobi_comparison_expr(cons.left_expr, cons.op, cons.right_expr,
                                                   gen_._strict_margin(cons.left, cons.right)),
                      name("_indicator")));
    return true;
  }

  void general_route(const Side& ant, const Side& cons) {
    // Both operators are checked before the flag is declared, so an unsupported one throws with no
    // line written. The row methods rely on this: their last branches take \"==\" and \"<\"
    // without a test.
    if (!text_is_one_of(Value(ant.op), {">=", ">", "<=", "<", "=="}))
      throw zendro::ValueError("Unsupported antecedent operator in implication: " + ant.op);
    if (!text_is_one_of(Value(cons.op), {">=", ">", "<=", "<", "=="}))
      throw zendro::ValueError("Unsupported consequent operator in implication: " + cons.op);
    std::string flag = gen_.program_names.auxiliary(std::string(kImplicationFlagPrefix) + prefix_);
    // Inside a loop the generated line runs once per iteration, and a fixed name would be given to
    // several variables, so the naming is left to Gurobi.
    if (!its_.empty()) {
      gen_._add_code_line(flag + " = model.addVar(vtype=GRB.BINARY)  # 1 if antecedent true "
                                 "(auto-named inside loop)");
    } else {
      gen_._add_code_line(flag + " = model.addVar(vtype=GRB.BINARY, name='" + flag +
                          "')  # 1 if antecedent true");
    }
    antecedent_rows(ant, flag);
    consequent_rows(cons, flag);
  }

  void antecedent_rows(const Side& ant, const std::string& flag) {
    auto name = [&](const std::string& suffix) { return gen_._format_name_expr(prefix_, suffix); };
    std::string d = "(" + ant.left_expr + " - " + ant.right_expr + ")";
    Margin margin = gen_._strict_margin(ant.left, ant.right);
    const std::string& e = margin.text;
    auto indicator = [&](int value, const std::string& row, const std::string& suffix) {
      gen_._add_code_line(indicator_row(flag, value, row, name(suffix)));
    };
    // The flag is the antecedent's truth exactly: a side true at equality holds there, with
    // the room a step leaves.
    const std::string room = float_text(margin.room);
    // Negating a room of zero would give negative zero, whose text could carry a minus sign, so
    // zero keeps its plain text.
    const std::string less_room = margin.room > 0 ? float_text(-margin.room) : room;
    // For x >= 5 over integers, with margin 0.75 and room 0.25, flag 1 asks for d >= -0.25 and
    // flag 0 for d <= -0.75. At x = 5, d is 0 and only flag 1 fits; at x = 4, d is -1 and only
    // flag 0 fits.
    if (ant.op == ">=") {
      indicator(1, d + " >= " + less_room, "_ant_ge_ind1");
      indicator(0, d + " <= -" + e, "_ant_ge_ind0");
    } else if (ant.op == ">") {
      indicator(1, d + " >= " + e, "_ant_gt_ind1");
      indicator(0, d + " <= " + room, "_ant_gt_ind0");
    } else if (ant.op == "<=") {
      indicator(1, d + " <= " + room, "_ant_le_ind1");
      indicator(0, d + " >= " + e, "_ant_le_ind0");
    } else if (ant.op == "<") {
      indicator(1, d + " <= -" + e, "_ant_lt_ind1");
      indicator(0, d + " >= " + less_room, "_ant_lt_ind0");
    } else {
      // "==" binds the flag both ways: equal sides force it to 1, unequal ones to 0.
      std::optional<double> span = gen_._estimate_bigM_for_difference(ant.left, ant.right);
      RowNamer namer = [&](const std::string& tag) { return name("_ant_" + tag); };
      for (const std::string& line :
           gen_._reification_rows(span, gen_._strict_margin(ant.left, ant.right), ant.left_expr,
                                  ant.right_expr, "==", flag, namer)) {
        gen_._add_code_line(line);
      }
    }
  }

  // These rows are conditional on the flag being 1. Nothing is asked at 0, since an implication
  // with a false antecedent leaves its consequent free.
  void consequent_rows(const Side& cons, const std::string& flag) {
    auto name = [&](const std::string& suffix) { return gen_._format_name_expr(prefix_, suffix); };
    std::optional<double> span = gen_._estimate_bigM_for_difference(cons.left, cons.right);
    Margin margin = gen_._strict_margin(cons.left, cons.right);
    std::optional<double> big_m = resolvable_big_m(span, margin, cons.op == "==");
    std::string forward = cons.left_expr + " - " + cons.right_expr;
    std::string backward = cons.right_expr + " - " + cons.left_expr;
    auto row = [&](const std::string& difference, const std::string& sense, double rhs,
                   const std::string& suffix) {
      gen_._add_code_line(
          gen_._conditional_row(flag, 1, difference, sense, rhs, big_m, name(suffix)));
    };
    if (cons.op == "==") {
      // Equality is written as a band: the difference, taken both ways round, stays within tol of
      // zero, so left - right ends up in [-tol, tol].
      const double tol = margin.equality_tolerance();
      row(forward, "<=", tol, "_cons_eq1");
      row(backward, "<=", tol, "_cons_eq2");
      row(forward, ">=", -tol, "_cons_eq3");
      row(backward, ">=", -tol, "_cons_eq4");
    } else if (cons.op == ">=") {
      row(forward, ">=", -margin.room, "_cons_ge");
    } else if (cons.op == ">") {
      // With step 1, x > 3 becomes x - 3 >= 0.75, which makes 4 the least integer, while x >= 3
      // becomes x - 3 >= -0.25 and still admits 3.
      row(forward, ">=", margin.value, "_cons_gt");
    } else if (cons.op == "<=") {
      row(forward, "<=", margin.room, "_cons_le");
    } else {
      row(forward, "<=", -margin.value, "_cons_lt");
    }
  }

  // ---- boolean expressions as binaries ----

  std::string new_bool_aux(const std::string& kind) {
    // The counter lives in the generator and runs on across implications, so requested names
    // differ even for the same kind and prefix. The first \"and\" under prefix c1 asks for
    // and_b1_c1; the rows must use whatever name auxiliary returns.
    gen_._bool_aux_counter = gen_._bool_aux_counter.value_or(0) + 1;
    std::string name = gen_.program_names.auxiliary(
        kind + "_b" + std::to_string(*gen_._bool_aux_counter) + "_" + prefix_);
    gen_._add_code_line(name + " = model.addVar(vtype=GRB.BINARY, name='" + name + "')");
    return name;
  }

  // Ending the row name with the binary's name keeps the rows of two \"and\" nodes in one
  // implication apart.
  std::string link_name(const std::string& suffix, const std::string& binary) {
    return gen_._format_name_expr(prefix_, suffix + binary);
  }

  // A row that ties the binary of a boolean expression to its operands.
  void link_row(const std::string& row, const std::string& suffix, const std::string& binary) {
    gen_._add_code_line(constraint_row(row, link_name(suffix, binary), RowEnd::Spaced));
  }

  std::string to_binary(const Value& node) {
    Value bare = unwrap_parentheses(node);
    if (is_type(bare, "constraint") || is_type(bare, "binop")) {
      // This test must come before the plain comparison: comparison_binary would render the sides
      // as numeric expressions instead of giving each truth value its own binary.
      if (is_derived_truth(bare.get("left")) || is_derived_truth(bare.get("right")))
        return truth_comparison_binary(bare);
      if (is_comparison_record(bare))
        return comparison_binary(bare);
      throw zendro::ValueError("Unsupported comparison operator in boolean linearization: " +
                               bare.get("op").str());
    }
    if (is_type(bare, "not")) {
      // Operands are translated before the parent, here and below, so their variables are declared
      // by the time the parent's rows mention them.
      std::string inner = to_binary(bare["value"]);
      std::string b = new_bool_aux("not");
      link_row(b + " + " + inner + " == 1", "_notlink_", b);
      return b;
    }
    if (is_type(bare, "and") || is_type(bare, "or")) {
      std::string l = to_binary(bare["left"]);
      std::string r = to_binary(bare["right"]);
      bool conjunction = is_type(bare, "and");
      std::string b = new_bool_aux(conjunction ? "and" : "or");
      std::string kind = conjunction ? "_and" : "_or";
      std::string near = conjunction ? " <= " : " >= ";
      // For l = 1 and r = 0, \"and\" gets b <= 1, b <= 0 and b >= 0, so b is 0; \"or\" gets b >=
      // 1, b >= 0 and b <= 1, so b is 1. The third row is what stops b from resting at the wrong
      // value when the first two leave it free.
      link_row(b + near + l, kind + "1_", b);
      link_row(b + near + r, kind + "2_", b);
      std::string joined = conjunction ? " >= " + l + " + " + r + " - 1" : " <= " + l + " + " + r;
      link_row(b + joined, kind + "3_", b);
      return b;
    }
    if (is_type(bare, "boolean_literal")) {
      std::string b = new_bool_aux("lit");
      std::string v = bare.get("value").truthy() ? "1" : "0";
      link_row(b + " == " + v, "_lit_", b);
      return b;
    }
    // A plain binary variable also ends here: truth_operand accepts one as a side of a comparison,
    // but to_binary does not.
    Value type = bare.is_dict() ? bare.get("type") : Value();
    throw zendro::ValueError("Unsupported boolean expression type for auxiliary binary: " +
                             type.str());
  }

  // A comparison of numbers, bound both ways to a new binary.
  std::string comparison_binary(const Value& comparison) {
    std::string b = new_bool_aux("cmp");
    const Value& left = comparison["left"];
    const Value& right = comparison["right"];
    std::string left_expr = gen_._traverse_expression(left, its_);
    std::string right_expr = gen_._traverse_expression(right, its_);
    bind(gen_._estimate_bigM_for_difference(left, right), gen_._strict_margin(left, right),
         left_expr, right_expr, comparison["op"].as_str(), b);
    return b;
  }

  // A comparison whose sides are truth values, such as (x >= 3) == false: each side becomes a
  // binary and the binaries are compared as numbers.
  std::string truth_comparison_binary(const Value& comparison) {
    std::string op = comparison["op"].str();
    auto [left, left_range] = truth_operand(comparison["left"]);
    auto [right, right_range] = truth_operand(comparison["right"]);
    std::string b = new_bool_aux("cmp");
    if (op == "!=") {
      // b = 1 exactly when the two binaries differ.
      link_row(b + " <= " + left + " + " + right, "_xor1_", b);
      link_row(b + " <= 2 - " + left + " - " + right, "_xor2_", b);
      link_row(b + " >= " + left + " - " + right, "_xor3_", b);
      link_row(b + " >= " + right + " - " + left, "_xor4_", b);
      return b;
    }
    if (!text_is_one_of(Value(op), {">=", ">", "<=", "<", "=="}))
      throw zendro::ValueError("Unsupported comparison operator in boolean linearization: " + op);
    // The largest distance between the sides, taken from opposite ends of their ranges. Two
    // binaries give 1; a binary against the number 3 gives max(|0 - 3|, |1 - 3|) = 3.
    double span = std::max(std::fabs(left_range.first - right_range.second),
                           std::fabs(left_range.second - right_range.first));
    bind(span, step_margin(1.0), left, right, op, b);
    return b;
  }

  // A truth value as a binary with its range; a number stays a number.
  std::pair<std::string, std::pair<double, double>> truth_operand(const Value& node) {
    Value bare = unwrap_parentheses(node);
    if (is_boolean_valued(bare))
      return {to_binary(bare), {0.0, 1.0}};
    if (is_binary_var(bare))
      return {gen_._traverse_expression(bare, its_), {0.0, 1.0}};
    if (std::optional<double> v = number_of(bare); v && is_type(bare, "number"))
      return {gen_._traverse_expression(bare, its_), {*v, *v}};
    throw zendro::ValueError("Unsupported boolean expression type for auxiliary binary: " +
                             bare.get("type").str());
  }

  void bind(std::optional<double> span, const Margin& margin, const std::string& left_expr,
            const std::string& right_expr, const std::string& op, const std::string& binary) {
    RowNamer namer = [&](const std::string& tag) {
      // Tag ge1 for binary cmp_b1_c1 gives the suffix _aux_ge_cmp_b1_c1, which is then joined to
      // the prefix.
      return link_name(binding_suffixes().at(tag), binary);
    };
    for (const std::string& line :
         gen_._reification_rows(span, margin, left_expr, right_expr, op, binary, namer)) {
      gen_._add_code_line(line);
    }
  }

  GurobiCodeGenerator& gen_;
  std::string prefix_;
  const IteratorMap& its_;
};

} // namespace

void GurobiCodeGenerator::_constraint_implication_constraint(const Value& constraint_node,
                                                             const std::string& constr_name_prefix,
                                                             const IteratorMap& current_iterators) {
  // The counter is started only when unset, so numbering from earlier implications continues.
  if (!_bool_aux_counter)
    _bool_aux_counter = 0;
  // Set before the translation, so it stays set even if translate throws.
  _logic_rows_written = true;
  Implication(*this, constr_name_prefix, current_iterators).translate(constraint_node);
}

} // namespace solverscript
