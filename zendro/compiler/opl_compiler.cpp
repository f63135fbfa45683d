/*
 * Compiles model text and optional data text into a program for the chosen solver. The parsed
 * model is first checked for expressions that cannot be solved and the data is checked against the
 * declarations, and only then does the generator write a Gurobi program, which program_for_solver
 * adapts for scipy. The result keeps the model, the data and the lines each statement takes up in
 * the program, so that a program line can be traced back to its statement. Those line numbers are
 * valid only after they have been shifted past any text placed ahead of the generated program.
 */
#include "zendro/compiler/opl_compiler.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "solverscript/gurobi_code_generator.hpp"
#include "zendro/compiler/data_checks.hpp"
#include "zendro/compiler/model_errors.hpp"
#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_parser.hpp"
#include "zendro/python/python_export.hpp"
#include "zendro/values/semantic_error.hpp"

namespace zendro {

namespace {

// How the data must treat one kind of declaration.
enum class DataRule { Required, Forbidden };

// What check_presence needs to know about one declaration kind; kinds under a Forbidden rule leave
// the message empty, as it is read only for Required ones.
struct KindRule {
  std::string_view kind;
  DataRule rule;
  std::string_view missing_message; // text after the quoted name, for Required kinds
};

// These texts begin with the closing quote because check_presence writes the noun, the opening
// quote and the name before them.
constexpr std::string_view kParameterMissing =
    "' declared in .mod but not found in .dat file. Add '= ...;' to explicitly declare it as "
    "external if intended.";
constexpr std::string_view kExplicitParameterMissing =
    "' declared with '= ...' in .mod but not found in .dat file.";
constexpr std::string_view kMissing = "' declared in .mod but not found in .dat file.";

constexpr std::array<KindRule, 13> kKindRules{{
    {"parameter_external", DataRule::Required, kParameterMissing},
    {"parameter_external_indexed", DataRule::Required, kParameterMissing},
    {"parameter_external_explicit", DataRule::Required, kExplicitParameterMissing},
    {"parameter_external_explicit_indexed", DataRule::Required, kExplicitParameterMissing},
    {"typed_set_external", DataRule::Required, kMissing},
    {"set_of_tuples_external", DataRule::Required, kMissing},
    {"set_declaration", DataRule::Required, kMissing},
    {"tuple_array_external", DataRule::Required, kMissing},
    {"parameter_inline", DataRule::Forbidden, {}},
    {"parameter_inline_indexed", DataRule::Forbidden, {}},
    {"parameter_computed", DataRule::Forbidden, {}},
    {"typed_set", DataRule::Forbidden, {}},
    {"set_of_tuples", DataRule::Forbidden, {}},
}};

// The rule for a declaration kind; none for kinds whose data is never checked (dvars, ranges).
const KindRule* rule_for(std::string_view kind) {
  for (const KindRule& entry : kKindRules) {
    if (entry.kind == kind)
      return &entry;
  }
  return nullptr;
}

// "Parameter", "Set" or "Tuple array": how messages name a declaration.
std::string noun_for(std::string_view kind) {
  if (kind.starts_with("parameter_"))
    return "Parameter";
  if (kind.starts_with("tuple_array"))
    return "Tuple array";
  return "Set";
}

// A missing or non-integer line gives none, and the error is then raised without a position.
std::optional<int> line_of(const Value& declaration) {
  const Value line = declaration.get("lineno");
  if (line.is_int())
    return static_cast<int>(line.as_int());
  return std::nullopt;
}

[[noreturn]] void raise_for(const Value& declaration, const std::string& message) {
  throw SemanticError(message, line_of(declaration));
}

// Both directions are errors: a Required kind without an entry in the data, and a Forbidden kind
// with one, since the model already settles its value. A kind without a rule passes either way.
void check_presence(const Value& declaration, const std::string& kind, const std::string& name,
                    bool has_data) {
  const KindRule* rule = rule_for(kind);
  if (rule == nullptr)
    return;
  if (rule->rule == DataRule::Required && !has_data)
    raise_for(declaration, noun_for(kind) + " '" + name + std::string(rule->missing_message));
  if (rule->rule == DataRule::Forbidden && has_data) {
    raise_for(declaration, noun_for(kind) + " '" + name +
                               "' is given a value in .mod and again in the .dat file. Remove "
                               "one of the two (declare it with '= ...;' to take it from the "
                               ".dat file).");
  }
}

// The first value in `data` that is not an integer: list, tuple and dict values are searched,
// dict keys and texts (keys of the flat and paired list forms) are not.
const Value* first_non_integer(const Value& data) {
  // Any float counts, so 2.0 is refused like 2.5. For [1, [2, 2.5]] the search descends into the
  // inner list and returns a pointer to 2.5, which is valid only as long as `data` is.
  if (data.is_float())
    return &data;
  if (data.is_sequence()) {
    for (const Value& item : data.items()) {
      if (const Value* found = first_non_integer(item))
        return found;
    }
  }
  if (data.is_dict()) {
    for (const auto& [key, item] : data.as_dict()) {
      if (const Value* found = first_non_integer(item))
        return found;
    }
  }
  return nullptr;
}

// " (.dat line N)" for a name the data file gives, else nothing.
std::string data_line_of(const DataLines& lines, const std::string& name) {
  auto line = lines.find(name);
  return line == lines.end() ? "" : " (.dat line " + std::to_string(line->second) + ")";
}

void check_integer_data(const Value& declaration, const std::string& name, const Value& data,
                        const DataLines& lines) {
  if (declaration.get("param_type") != Value("int"))
    return;
  // A scalar must itself be an integer, so a text or a list is wrong as a whole. For an indexed
  // parameter only the floats inside are looked for here; its shape and the other types are left
  // to check_data_values.
  const bool scalar = !declaration.contains("dimensions");
  const Value* wrong = scalar ? (data.is_int() ? nullptr : &data) : first_non_integer(data);
  if (wrong != nullptr) {
    raise_for(declaration,
              "Parameter '" + name + "' is declared int but the .dat file gives it the value " +
                  wrong->repr() + ", which is not an integer." + data_line_of(lines, name));
  }
}

// A call of a function the generated program cannot compute, or a number the solvers would
// take as infinity, refused with the statement's line.
void check_expression(const Value& node, const std::string& type, std::optional<int> line) {
  if (type == "funcall") {
    const Value arguments = node.get("args");
    if (!solverscript::is_supported_function(node.get("name").str(), arguments.size())) {
      throw SemanticError("Function '" + node.get("name").str() + "' with " +
                              std::to_string(arguments.size()) +
                              " argument(s) is not supported (only sqrt of one value)",
                          line);
    }
  }
  // Only literals are examined, one node at a time, so a large value that results from arithmetic
  // in the model is not noticed here.
  const Value* number = type == "number" ? node.find("value") : nullptr;
  if (number != nullptr && number->is_number() &&
      std::fabs(number->as_double()) >= kSolverInfinity) {
    throw SemanticError("Value " + number->repr() +
                            " in the model is 1e20 or more in size, which the solvers take as "
                            "infinity",
                        line);
  }
}

// Every expression of the model checked as check_expression does. Walks with a stack of its own:
// expression chains are as deep as they are long.
void check_expressions(const Value& model) {
  std::vector<std::pair<const Value*, std::optional<int>>> pending{{&model, std::nullopt}};
  while (!pending.empty()) {
    auto [node, line] = pending.back();
    pending.pop_back();
    if (node->is_sequence()) {
      for (const Value& item : node->items())
        pending.emplace_back(&item, line);
      continue;
    }
    if (!node->is_dict())
      continue;
    if (const Value* lineno = node->find("lineno"); lineno != nullptr && lineno->is_int())
      line = static_cast<int>(lineno->as_int());
    const Value* type = node->find("type");
    if (type != nullptr && type->is_str())
      check_expression(*node, type->as_str(), line);
    // Only containers are pushed, as a plain value has no type or children to examine; a number is
    // checked through the node that holds it.
    for (const auto& [key, child] : node->as_dict()) {
      if (child.is_dict() || child.is_sequence())
        pending.emplace_back(&child, line);
    }
  }
}

// The node `place` leads to from `root`, if it is there.
const Value* node_at(const Value& root, const List& place) {
  const Value* node = &root;
  for (const Value& step : place) {
    if (step.is_int()) {
      const std::int64_t position = step.as_int();
      if (!node->is_sequence() || position < 0 ||
          static_cast<std::size_t>(position) >= node->size())
        return nullptr;
      node = &node->items()[static_cast<std::size_t>(position)];
    } else {
      node = node->is_dict() ? node->find(step) : nullptr;
      if (node == nullptr)
        return nullptr;
    }
  }
  return node;
}

// Moves the statements' lines down past what the solver's program put ahead of the generated
// text, which ends it unchanged and `generated_size` bytes long.
void shift_statement_lines(CompiledModel& compiled, std::size_t generated_size) {
  const std::string_view ahead =
      std::string_view(compiled.program).substr(0, compiled.program.size() - generated_size);
  const auto lines_ahead = static_cast<std::size_t>(std::count(ahead.begin(), ahead.end(), '\n'));
  for (StatementLines& statement : compiled.statement_lines) {
    statement.first_line += lines_ahead;
    statement.last_line += lines_ahead;
  }
}

} // namespace

// The generator writes for Gurobi only; for scipy the same program is passed through
// inline_highs_layer, and otherwise it is returned as it is.
std::string program_for_solver(std::string gurobi_program, SolverChoice solver) {
  if (solver == SolverChoice::scipy)
    return inline_highs_layer(gurobi_program);
  return gurobi_program;
}

void check_data_against_model(const Value& model, const Value& data, const DataLines& lines) {
  const Dict empty;
  // Data that is not a dict is treated as having no entries, so required declarations are then
  // reported as missing.
  const Dict& entries = data.is_dict() ? data.as_dict() : empty;
  for (const Value& declaration : model["declarations"].items()) {
    const std::string& kind = declaration["type"].as_str();
    const std::string& name = declaration["name"].as_str();
    const Value* entry = entries.find(Value(name));
    // Presence and integer values are checked for all declarations before check_data_values looks
    // at types and shapes, so an int parameter given 2.5 gets the message made for that case.
    check_presence(declaration, kind, name, entry != nullptr);
    if (entry != nullptr && kind.starts_with("parameter_"))
      check_integer_data(declaration, name, *entry, lines);
  }
  check_data_values(model, data, lines);
}

CompiledModel generate_gurobi_program(Value model, Value data, const DataLines& lines) {
  // The checks come before the generator so that their errors point at the model or the data
  // instead of surfacing as failed code generation.
  check_expressions(model);
  check_data_against_model(model, data, lines);
  solverscript::GurobiCodeGenerator generator(model, data);
  std::string program;
  try {
    program = generator.generate_code();
  } catch (const PyError& error) {
    // The generator knows where in the model it stopped. That place is resolved to the statement
    // for its line, and the error goes on with its type and text kept; without a place it goes on
    // without a line.
    const std::optional<List>& place = generator.failed_statement_place();
    const Value* statement = place ? node_at(model, *place) : nullptr;
    throw StatementError(error, statement != nullptr ? line_of(*statement) : std::nullopt);
  }
  std::vector<StatementLines> statement_lines;
  for (solverscript::StatementLines& written : generator.statement_lines())
    statement_lines.push_back({std::move(written.place), written.first_line, written.last_line});
  // The model and the data are moved only here, after the generator and node_at have finished with
  // them.
  return {std::move(model), std::move(program), std::move(data), std::move(statement_lines)};
}

const Value* CompiledModel::statement_on_line(std::size_t line) const {
  const StatementLines* innermost = nullptr;
  for (const StatementLines& statement : statement_lines) {
    const bool holds = statement.first_line <= line && line <= statement.last_line;
    if (holds && (innermost == nullptr || statement.last_line - statement.first_line <
                                              innermost->last_line - innermost->first_line))
      innermost = &statement;
  }
  return innermost != nullptr ? node_at(model, innermost->place) : nullptr;
}

CompiledModel OPLCompiler::compile_model(std::string_view model_text,
                                         const std::optional<std::string>& data_text,
                                         SolverChoice solver) const {
  Value model = parse_model(model_text);
  DataLines lines;
  // Without data text the data is an empty dict, so a model that needs external values fails the
  // presence check.
  Value data = data_text ? parse_data_with_lines(*data_text, lines) : Value(Dict{});
  CompiledModel compiled = generate_gurobi_program(std::move(model), std::move(data), lines);
  // The size has to be taken before the program is adapted, because shift_statement_lines finds
  // the added text from the difference.
  const std::size_t generated_size = compiled.program.size();
  compiled.program = program_for_solver(std::move(compiled.program), solver);
  shift_statement_lines(compiled, generated_size);
  return compiled;
}

} // namespace zendro
