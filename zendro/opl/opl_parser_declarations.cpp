// Declarations: tuple types, ranges, sets, parameters, tuple arrays, decision variables and
// dexprs, with the symbol table that later resolves names.
#include <algorithm>

#include "zendro/opl/opl_literals.hpp"
#include "zendro/opl/opl_model_parser.hpp"
#include "zendro/opl/opl_names.hpp"

namespace zendro::opl {

namespace {

// Type keywords of parameters and tuple fields.
std::string value_type_at(const TokenCursor& cursor) {
  // Only looks at the next token; the caller consumes it. An empty result means that no plain type
  // keyword is there, which callers use to try other forms or to fail.
  if (cursor.at("INT"))
    return "int";
  if (cursor.at("FLOAT"))
    return "float";
  if (cursor.at("STRING"))
    return "string";
  if (cursor.at("BOOLEAN"))
    return "boolean";
  return {};
}

void check_array_values(const Value& value, const std::string& type, const std::string& name,
                        int line) {
  // Goes down through nested lists to the single values, so in [[1, 2], [3, "a"]] for an int
  // parameter only "a" is refused. An empty list passes. The lengths are not compared with the
  // dimensions.
  if (value.is_list()) {
    for (const Value& item : value.items())
      check_array_values(item, type, name, line);
    return;
  }
  // The last argument keeps 0 and 1 from passing as booleans: in model text a boolean is written
  // true or false.
  if (!has_value_type(value, type, false))
    throw ParserError(wrong_type_message(value, name, type), line);
}

Value record_with_line(Value record, int line) {
  record.dict_mut().set("lineno", line);
  return record;
}

const char* unsupported_declaration(std::string_view word) {
  // These words reach the parser as plain NAME tokens, so they are told apart by their text. A
  // null result means the word has no message of its own.
  if (word == "execute" || word == "main")
    return "'execute' and 'main' blocks are not supported";
  if (word == "ordered" || word == "sorted")
    return "'ordered' and 'sorted' sets are not supported";
  return nullptr;
}

} // namespace

// model := {"using" NAME ";"} {declaration} [objective] ["subject to" "{" ... "}"]
Value ModelParser::parse() {
  read_model();
  // The constraints are moved out of the parser, so one ModelParser serves one parse.
  return model_record(std::move(constraints_));
}

// A model without an objective minimizes 0.
Value ModelParser::model_record(List constraints) const {
  const Value objective =
      objective_.is_none()
          ? make_node("minimize", {{"expression", make_node("number", {{"value", 0}})}})
          : objective_;
  return make_node("model", {{"declarations", Value::list(declarations_)},
                             {"objective", objective},
                             {"constraints", Value::list(std::move(constraints))}});
}

std::vector<std::string> ModelParser::print() {
  // Must be set before reading starts, since print_constraint writes into it while the model is
  // being read.
  printed_.emplace();
  read_model();
  // Still empty when no constraint was printed; the head is then written here, so that a model
  // without constraints also gets its full text.
  if (printed_->pieces.empty())
    print_model_head();
  // Puts back the two characters that print_model_head cuts off, closing the constraint list and
  // the model record.
  printed_->pieces.back() += "]}";
  return std::move(printed_->pieces);
}

// The model record's text up to its constraints, which come last: its repr with no
// constraints, without the closing "]}".
void ModelParser::print_model_head() {
  // The text ends in "[]}" because model_record puts the constraints last; dropping two characters
  // leaves the list open for print_constraint. A key added after the constraints there would break
  // this cut. The declarations and the objective must be complete by now, which the reading order
  // of read_model ensures.
  std::string head = model_record({}).repr();
  head.resize(head.size() - 2);
  printed_->pieces.push_back(std::move(head));
}

void ModelParser::print_constraint(const Value& record) {
  // A piece is closed only between constraints, once it holds 1048576 bytes or more, so no
  // constraint is split over two pieces. The quarter reserved on top, 262144 bytes, lets the last
  // constraint run past the limit without regrowing the string unless it is very long.
  constexpr std::size_t kPieceSize = std::size_t{1} << 20;
  if (printed_->pieces.empty())
    print_model_head();
  else if (printed_->pieces.back().size() >= kPieceSize)
    printed_->pieces.emplace_back().reserve(kPieceSize + kPieceSize / 4);
  std::string& piece = printed_->pieces.back();
  // The count runs over all pieces, so the first constraint of a new piece still gets its
  // separator and the pieces join into one list.
  if (printed_->constraints++ > 0)
    piece += ", ";
  append_repr(piece, record, NonFiniteFloats::AsPrinted);
}

void ModelParser::check() {
  // Has to come before reading: add_declaration looks at it for each declaration.
  keep_statements_ = false;
  read_model();
}

// Reads the sections in their one allowed order, each of the last two at most once. Whatever is
// left over, such as a second objective or a late declaration, goes to reject_trailing_text for a
// fitting message.
void ModelParser::read_model() {
  while (cursor_.accept("USING")) {
    cursor_.expect("NAME", "a name after 'using'");
    cursor_.expect("SEMI", "';'");
  }
  while (at_declaration()) {
    parse_declaration();
    // Token references taken inside a declaration end here. What must outlast it, such as names in
    // symbols and records, is held as copied strings.
    cursor_.release_read();
  }
  if (cursor_.at("MINIMIZE") || cursor_.at("MAXIMIZE"))
    parse_objective();
  if (cursor_.at("SUBJECT_TO"))
    parse_constraint_block();
  if (!cursor_.at_end())
    reject_trailing_text();
}

void ModelParser::reject_trailing_text() const {
  // The tests run from the most specific message to the most general. This one must precede
  // at_declaration, which takes any NAME and would report an 'execute' block as a misplaced
  // declaration.
  if (cursor_.at("NAME")) {
    if (const char* message = unsupported_declaration(cursor_.peek()->value))
      cursor_.fail(message);
  }
  if (cursor_.at("MINIMIZE") || cursor_.at("MAXIMIZE")) {
    // A stored objective tells a second objective from one that was written too late.
    cursor_.fail(objective_.is_none() ? "The objective must come before 'subject to'"
                                      : "A model has only one objective");
  }
  if (cursor_.at("SUBJECT_TO"))
    cursor_.fail("A model has only one constraint block");
  if (at_declaration()) {
    cursor_.fail("Declarations must come before the objective and the constraints");
  }
  cursor_.fail_unexpected("the end of the model");
}

bool ModelParser::at_declaration() const {
  // NAME is in the list because a declaration may start with a tuple type or with the word
  // constraint. A misspelt keyword therefore also gets into parse_declaration, which reports it as
  // an unknown type or keyword. INT_POS and FLOAT_POS are there so that parse_parameter can refuse
  // them with its own message.
  for (const char* type : {"TUPLE", "RANGE", "LBRACE", "SET", "PARAM", "INT", "FLOAT", "STRING",
                           "BOOLEAN", "INT_POS", "FLOAT_POS", "DVAR", "DEXPR", "NAME"}) {
    if (cursor_.at(type))
      return true;
  }
  return false;
}

void ModelParser::parse_declaration() {
  // Taken before anything is consumed: this line goes into the record as lineno and into messages
  // about the declaration as a whole.
  const int line = cursor_.line();
  const Token& first = *cursor_.peek();
  if (first.type == "TUPLE")
    return parse_tuple_type(line);
  if (first.type == "RANGE")
    return parse_range(line);
  if (first.type == "LBRACE")
    return parse_typed_set(line);
  if (first.type == "SET")
    return parse_set_declaration(line);
  if (first.type == "DVAR")
    return parse_dvar(line);
  if (first.type == "DEXPR")
    return parse_dexpr(line);
  // constraint is not a reserved word. It opens a constraint declaration only when another name
  // follows and nothing declared bears that name; with a tuple type called constraint, `constraint
  // a[S] = ...;` is read as a tuple array instead.
  if (first.type == "NAME" && first.value == "constraint" && cursor_.at("NAME", 1) &&
      !lookup(first.value))
    return parse_constraint_declaration(line);
  if (first.type == "NAME") {
    if (const char* message = unsupported_declaration(first.value))
      cursor_.fail(message);
    const Symbol* symbol = lookup(first.value);
    if (!symbol || symbol->kind != "tuple_type") {
      cursor_.fail("Unknown type or keyword " + quoted(first.value));
    }
    return parse_tuple_array(line);
  }
  // What remains is PARAM or a type keyword.
  parse_parameter(line);
}

void ModelParser::parse_tuple_type(int line) {
  cursor_.next();
  const std::string name = declare_name();
  cursor_.expect("LBRACE", "'{'");
  Symbol symbol{.kind = "tuple_type"};
  List fields;
  while (!cursor_.accept("RBRACE")) {
    const std::string field_type = value_type_at(cursor_);
    if (field_type.empty()) {
      if (cursor_.at("NAME"))
        cursor_.fail("Nested tuple fields are not supported");
      cursor_.fail_unexpected("a field type (int, float, string or boolean)");
    }
    cursor_.next();
    // The reference is still used after the ';' has been read. That works because tokens are
    // released only once the whole declaration is done.
    const Token& field = cursor_.expect("NAME", "a field name");
    if (auto problem = identifier_problem(field.value, "Field")) {
      throw ParserError(*problem, field.lineno);
    }
    // Field names need to be unique only within their tuple type; they are not looked up among the
    // declared names.
    if (std::find(symbol.fields.begin(), symbol.fields.end(), field.value) != symbol.fields.end()) {
      throw ParserError("Field " + quoted(field.value) + " is declared twice", field.lineno);
    }
    cursor_.expect("SEMI", "';' after the field");
    symbol.fields.push_back(field.value);
    fields.push_back(Value::dict({{"name", field.value}, {"field_type", field_type}}));
  }
  if (fields.empty())
    throw ParserError("Tuple " + quoted(name) + " has no fields", line);
  // The ';' after the closing brace is optional, unlike the one after each field.
  cursor_.accept("SEMI");
  symbol.record = make_node(
      "tuple_type", {{"name", name}, {"fields", Value::list(std::move(fields))}, {"lineno", line}});
  add_declaration(name, std::move(symbol));
}

void ModelParser::parse_range(int line) {
  cursor_.next();
  const std::string name = declare_name();
  cursor_.expect("ASSIGN", "'='");
  if (cursor_.at("ELLIPSIS")) {
    throw ParserError("Range " + quoted(name) +
                          " declared as external. Ranges must be defined in the model with "
                          "explicit bounds (e.g., range Items = 1..N;)",
                      line);
  }
  // The bounds are kept as expression records, not computed: in 1..N the end stays a reference to
  // N.
  Value start = parse_bound();
  cursor_.expect("DOTDOT", "'..'");
  Value end = parse_bound();
  cursor_.expect("SEMI", "';'");
  Symbol symbol{.kind = "range_declaration_inline"};
  symbol.record = make_node("range_declaration_inline",
                            {{"name", name}, {"start", start}, {"end", end}, {"lineno", line}});
  add_declaration(name, std::move(symbol));
}

void ModelParser::parse_typed_set(int line) {
  cursor_.next();
  std::string element_type = value_type_at(cursor_);
  const Symbol* tuple_type = nullptr;
  // With a tuple type element_type stays empty and tuple_type is set, and the rest of the function
  // tells the two sorts of set apart by that pointer. It points into the symbol table, which gains
  // no entry before add_declaration at the end.
  if (cursor_.at("NAME")) {
    tuple_type = &tuple_type_named(cursor_.peek()->value, cursor_.line());
  } else if (element_type.empty() || element_type == "boolean") {
    cursor_.fail_unexpected("an element type (int, float, string or a tuple type)");
  }
  // Copied before next() moves the cursor past the type name.
  const std::string tuple_name = tuple_type ? cursor_.peek()->value : "";
  cursor_.next();
  cursor_.expect("RBRACE", "'}'");
  const std::string name = declare_name();
  Value value;
  // Both `{int} S;` and `{int} S = ...;` leave the value none, which makes the set external below.
  // `{int} S = {};` gives an empty list, which is not none, so that set is inline and empty.
  if (cursor_.accept("ASSIGN") && !cursor_.accept("ELLIPSIS")) {
    value = parse_set_value(element_type, tuple_type, line);
  }
  cursor_.expect("SEMI", "';'");
  Symbol symbol{.kind = tuple_type ? "set_of_tuples" : "typed_set"};
  if (value.is_none())
    symbol.kind += "_external";
  symbol.value_type = element_type;
  symbol.tuple_type = tuple_name;
  Value record = tuple_type
                     ? make_node(symbol.kind, {{"name", name}, {"tuple_type", tuple_name}})
                     : make_node(symbol.kind, {{"name", name}, {"element_type", element_type}});
  if (!value.is_none())
    record.dict_mut().set("value", value);
  symbol.record = record_with_line(std::move(record), line);
  add_declaration(name, std::move(symbol));
}

Value ModelParser::parse_set_value(const std::string& element_type, const Symbol* tuple_type,
                                   int line) {
  // With the brace checked here, read_value is bound to return the elements of a set: scalars and
  // tuples, duplicates already dropped.
  if (!cursor_.at("LBRACE"))
    cursor_.fail("Set initializers must be literal sets such as {1, 2}");
  // The default reading keeps the lists, refuses maps and releases no tokens. Releasing them here
  // would not suit callers that still hold token references within the declaration.
  Value value = LiteralReader(cursor_, {}).read_value();
  for (const Value& element : value.items()) {
    if (tuple_type) {
      // A tuple element is matched by its number of values: for a type with two fields <1, 2>
      // passes, while <1> and a bare 1 fail.
      if (!element.is_tuple() || element.size() != tuple_type->fields.size()) {
        throw ParserError("Each element must be a tuple of " +
                              std::to_string(tuple_type->fields.size()) + " values",
                          line);
      }
    } else if (!has_value_type(element, element_type, false)) {
      throw ParserError(
          "Set element " + shortened(element.repr()) + " is not of type " + element_type, line);
    }
  }
  return value;
}

void ModelParser::parse_set_declaration(int line) {
  cursor_.next();
  const std::string name = declare_name();
  // `set S;` and `set S = ...;` mean the same and give the same record. No element type is known
  // for such a set, and parse_tuple_array does not take it as an index set.
  if (cursor_.accept("ASSIGN"))
    cursor_.expect("ELLIPSIS", "'...' (write 'set S = ...;')");
  cursor_.expect("SEMI", "';'");
  Symbol symbol{.kind = "set_declaration"};
  symbol.record = make_node("set_declaration", {{"name", name}, {"lineno", line}});
  add_declaration(name, std::move(symbol));
}

void ModelParser::parse_parameter(int line) {
  // The word is optional: `param int N;` and `int N;` are read alike.
  cursor_.accept("PARAM");
  if (cursor_.at("INT_POS") || cursor_.at("FLOAT_POS")) {
    cursor_.fail("'int+' and 'float+' are types of decision variables only");
  }
  if (cursor_.at("NAME")) {
    const Symbol* symbol = lookup(cursor_.peek()->value);
    // Reached for `param T a[S] = ...;`. The type name has not been consumed, which is what
    // parse_tuple_array expects.
    if (symbol && symbol->kind == "tuple_type")
      return parse_tuple_array(line);
    cursor_.fail("Unknown type " + quoted(cursor_.peek()->value));
  }
  const std::string type = value_type_at(cursor_);
  if (type.empty())
    cursor_.fail_unexpected("a type (int, float, string or boolean)");
  cursor_.next();
  const std::string name = declare_name();
  const Value dimensions = cursor_.at("LBRACKET") ? parse_dimensions() : Value();
  const bool indexed = !dimensions.is_none();
  // The kind records how the value is given: `int N;` stays parameter_external, `= ...` makes it
  // parameter_external_explicit and a literal makes it parameter_inline. Dimensions add "_indexed"
  // below, so `int c[I] = ...;` becomes parameter_external_explicit_indexed.
  std::string kind = "parameter_external";
  Value value;
  if (cursor_.accept("ASSIGN")) {
    if (cursor_.accept("ELLIPSIS")) {
      kind = "parameter_external_explicit";
    } else if (!indexed && !at_inline_value()) {
      // The computed form reads its own ';' and adds its own declaration, so nothing below may run
      // for it.
      return parse_computed_parameter(name, type, line);
    } else {
      kind = "parameter_inline";
      value = parse_parameter_value(type, indexed, line);
      check_array_values(value, type, name, line);
    }
  }
  cursor_.expect("SEMI", "';'");
  if (indexed)
    check_single_range_dimension(name, dimensions, line);
  const bool inline_value = kind == "parameter_inline";
  Symbol symbol{.kind = indexed ? kind + "_indexed" : kind, .value_type = type};
  std::vector<Dict::Item> fields{{"type", symbol.kind}, {"name", name}, {"param_type", type}};
  // Eight is the most fields a record gets: the three above, dimensions, value, inline, external
  // and lineno.
  fields.reserve(8);
  if (indexed) {
    fields.emplace_back("dimensions", dimensions);
    symbol.dimensions = dimensions.size();
    symbol.over_tuple_set = over_one_tuple_set(dimensions);
  }
  if (inline_value)
    fields.emplace_back("value", value);
  fields.emplace_back("inline", inline_value);
  fields.emplace_back("external", !inline_value);
  fields.emplace_back("lineno", line);
  symbol.record = Value::dict(Dict(std::move(fields)));
  add_declaration(name, std::move(symbol));
}

// An inline value: a literal followed by ';', or an array, set, tuple or map (which the literal
// reader checks); anything else is an expression computed from the data.
bool ModelParser::at_inline_value() const {
  for (const char* opener : {"LBRACKET", "LBRACE", "LT", "HASH_LBRACKET"}) {
    if (cursor_.at(opener))
      return true;
  }
  // Looks ahead without consuming. For `-5;` the number is one token ahead and the ';' two, so it
  // is a literal; for `5 + N;` a '+' stands where the ';' should be, so the whole is parsed as an
  // expression. A minus is accepted only before a number.
  const std::size_t ahead = cursor_.at("MINUS") ? 1 : 0;
  const bool literal =
      cursor_.at("NUMBER", ahead) ||
      (ahead == 0 && (cursor_.at("STRING_LITERAL") || cursor_.at("BOOLEAN_LITERAL")));
  return literal && cursor_.at("SEMI", ahead + 1);
}

// `int M = sum(i in I) cap[i];`: a scalar computed from the data and earlier parameters.
void ModelParser::parse_computed_parameter(const std::string& name, const std::string& type,
                                           int line) {
  if (type == "string")
    cursor_.fail("String parameters must be given a literal value or '...'");
  // The parameter is not yet in the symbol table, so its expression cannot find the name being
  // declared, only earlier ones.
  const Expr expression = parse_expression();
  cursor_.expect("SEMI", "';'");
  check_computed_expression(expression.node, type, line);
  Symbol symbol{.kind = "parameter_computed", .value_type = type};
  symbol.record = make_node(symbol.kind, {{"name", name},
                                          {"param_type", type},
                                          {"expression", expression.node},
                                          {"inline", true},
                                          {"external", false},
                                          {"lineno", line}});
  add_declaration(name, std::move(symbol));
}

void ModelParser::check_computed_expression(const Value& expression, const std::string& type,
                                            int line) const {
  visit(expression, [&](const Value& node) {
    const std::string_view kind = node_type(node);
    // Holds for every parameter type, while the test further down concerns int parameters alone.
    if (is_dvar_ref(node)) {
      throw ParserError("A parameter cannot depend on decision variables", line);
    }
    // Three things mark a float result: a '/', a call of sqrt and a float literal. `int M = N /
    // 2;` is therefore refused even when N is even, as the check looks at the form and not at
    // values.
    const bool float_valued = (kind == "binop" && node["op"].as_str() == "/") ||
                              (kind == "funcall" && node["name"].as_str() == "sqrt") ||
                              (kind == "number" && node["value"].is_float());
    if (type == "int" && float_valued) {
      throw ParserError("Parameter of type int is computed with '/', sqrt or a float; declare it "
                        "float or use 'div'",
                        line);
    }
    return true;
  });
}

Value ModelParser::parse_parameter_value(const std::string& type, bool indexed, int line) {
  // Tested first because at_value also accepts the opening of a map, and the message here can
  // point to the data file.
  if (cursor_.at("HASH_LBRACKET")) {
    cursor_.fail("'#[ ]#' maps are not supported in the model; give them in the data file");
  }
  LiteralReader reader(cursor_, {});
  // at_value accepts a tuple as well, hence the separate test for '<'.
  if (!reader.at_value() || cursor_.at("LT")) {
    cursor_.fail(indexed ? "Parameter initializers must be literal values or '...'; arrays "
                           "computed in the model are not supported"
                         : "Parameter initializers must be literal values or '...'");
  }
  Value value = reader.read_value();
  if (indexed && !value.is_list()) {
    throw ParserError("An indexed parameter needs an array value [...]", line);
  }
  // A set is read back as a list, so this also refuses `int N = {1};`. The element type itself is
  // checked later, by check_array_values.
  if (!indexed && (value.is_list() || value.is_tuple())) {
    throw ParserError("A scalar parameter needs a single " + type + " value", line);
  }
  return value;
}

void ModelParser::check_single_range_dimension(const std::string& name, const Value& dimensions,
                                               int line) const {
  // The rule concerns only a single dimension written as a..b. Named ranges, sets and parameters
  // with several dimensions are let through.
  if (dimensions.size() != 1 || node_type(dimensions.at(0)) != "range_index")
    return;
  const Value& start = dimensions.at(0)["start"];
  // The start has to be the literal 1: c[1..N] passes, c[0..N] fails, and c[K..N] fails too,
  // whatever value K has.
  if (node_type(start) == "number" && start["value"].is_int() && start["value"].as_int() == 1) {
    return;
  }
  throw ParserError("Parameter " + quoted(name) +
                        " over a range a..b must start at 1; declare a named range "
                        "(range R = a..b;) and index the parameter by R",
                    line);
}

void ModelParser::parse_tuple_array(int line) {
  // The callers have checked that this name is a declared tuple type.
  const std::string tuple_type = cursor_.next().value;
  const std::string name = declare_name();
  if (!cursor_.accept("LBRACKET"))
    cursor_.fail("Scalar tuple parameters are not supported");
  const Token& index_set = cursor_.expect("NAME", "the name of a set");
  const Symbol* set = lookup(index_set.value);
  // is_set_kind also covers set_declaration, so that kind has to be ruled out by name. A range is
  // not a set kind and fails here as well.
  if (!set || set->kind == "set_declaration" || !is_set_kind(set->kind)) {
    throw ParserError("Tuple array " + quoted(name) +
                          " must be indexed by a set declared before it with {type} (not "
                          "'set S = ...;' or a range)",
                      index_set.lineno);
  }
  cursor_.expect("RBRACKET", "']'");
  if (cursor_.at("LBRACKET"))
    cursor_.fail("Tuple arrays take exactly one index set");
  cursor_.expect("ASSIGN", "'=' (tuple arrays are declared as 'T a[S] = ...;')");
  cursor_.expect("ELLIPSIS", "'...' (tuple arrays are declared as 'T a[S] = ...;')");
  cursor_.expect("SEMI", "';'");
  Symbol symbol{.kind = "tuple_array_external", .tuple_type = tuple_type, .dimensions = 1};
  // The index set was looked up above, so its kind answers directly what over_one_tuple_set works
  // out from dimension records.
  symbol.over_tuple_set = is_tuple_set_kind(set->kind);
  symbol.record = make_node("tuple_array_external", {{"name", name},
                                                     {"tuple_type", tuple_type},
                                                     {"index_set", index_set.value},
                                                     {"lineno", line}});
  add_declaration(name, std::move(symbol));
}

void ModelParser::parse_dvar(int line) {
  cursor_.next();
  std::string var_type = value_type_at(cursor_);
  // value_type_at knows nothing of int+ and float+, because tuple fields and parameters share it
  // and may not have them. They are added here, the one place that accepts them.
  if (cursor_.at("INT_POS"))
    var_type = "int+";
  if (cursor_.at("FLOAT_POS"))
    var_type = "float+";
  if (var_type.empty() || var_type == "string") {
    cursor_.fail_unexpected("a variable type (boolean, int, int+, float or float+)");
  }
  cursor_.next();
  const std::string name = declare_name();
  const Value dimensions = cursor_.at("LBRACKET") ? parse_dimensions() : Value();
  Symbol symbol{.kind = dimensions.is_none() ? "dvar" : "dvar_indexed", .value_type = var_type};
  Value record = make_node(symbol.kind, {{"name", name}, {"var_type", var_type}});
  // Bounds are optional as a pair: after 'in' both must be given, and without it the record has
  // neither key.
  if (cursor_.accept("IN")) {
    record.dict_mut().set("lower_bound", parse_variable_bound());
    cursor_.expect("DOTDOT", "'..'");
    record.dict_mut().set("upper_bound", parse_variable_bound());
  }
  cursor_.expect("SEMI", "';'");
  // The dimensions were read before the bounds but are stored after them, and lineno after both.
  if (!dimensions.is_none()) {
    record.dict_mut().set("dimensions", dimensions);
    symbol.dimensions = dimensions.size();
    symbol.over_tuple_set = over_one_tuple_set(dimensions);
  }
  symbol.record = record_with_line(std::move(record), line);
  add_declaration(name, std::move(symbol));
}

// constraint ct; | constraint ct[I]...; names rows the constraint block labels ct[...].
void ModelParser::parse_constraint_declaration(int line) {
  cursor_.next();
  const std::string name = declare_name();
  const Value dimensions = cursor_.at("LBRACKET") ? parse_dimensions() : Value();
  cursor_.expect("SEMI", "';' after the constraint declaration");
  Symbol symbol{.kind = "constraint_declaration"};
  Value record = make_node(symbol.kind, {{"name", name}});
  // Both forms have the same kind. A plain `constraint ct;` has no dimensions key and a dimension
  // count of 0; with brackets the count is at least 1, since parse_dimensions needs an entry in
  // every pair.
  if (!dimensions.is_none()) {
    record.dict_mut().set("dimensions", dimensions);
    symbol.dimensions = dimensions.size();
  }
  symbol.record = record_with_line(std::move(record), line);
  add_declaration(name, std::move(symbol));
}

void ModelParser::parse_dexpr(int line) {
  cursor_.next();
  std::string type = value_type_at(cursor_);
  if (type.empty() || type == "string") {
    cursor_.fail_unexpected("a dexpr type (int, float or boolean)");
  }
  cursor_.next();
  const std::string name = declare_name();
  if (cursor_.at("LBRACKET"))
    cursor_.fail("Indexed dexprs are not supported");
  cursor_.expect("ASSIGN", "'='");
  Expr expression = parse_expression();
  cursor_.expect("SEMI", "';'");
  Symbol symbol{.kind = "dexpr", .value_type = type};
  // Held apart from the record because later uses substitute the expression: in a check the record
  // is dropped, and the body must survive it. Copies of the symbol share the one body.
  auto body = std::make_shared<DexprBody>(DexprBody{expression, {}});
  visit(expression.node, [&](const Value& record) {
    const std::string_view kind = node_type(record);
    // Collects the iterator names at any depth of the expression: `dexpr float c = sum(i in I)
    // x[i];` gives the set {i}. A kind of aggregate added to the grammar must be added here too if
    // it binds iterators.
    if (kind == "sum" || kind == "min_agg" || kind == "max_agg") {
      for (const Value& entry : record["iterators"].items()) {
        body->iterators.insert(entry["iterator"].as_str());
      }
    }
    return true;
  });
  symbol.dexpr = std::move(body);
  symbol.record = make_node(
      "dexpr",
      {{"name", name}, {"dexpr_type", type}, {"expression", expression.node}, {"lineno", line}});
  add_declaration(name, std::move(symbol));
}

Value ModelParser::parse_dimensions() {
  List dimensions;
  // [I][J] and [I, J] both give one flat list of two dimensions, so nothing later can tell how
  // they were written.
  while (cursor_.accept("LBRACKET")) {
    do {
      dimensions.push_back(parse_dimension());
    } while (cursor_.accept("COMMA"));
    cursor_.expect("RBRACKET", "']'");
  }
  return Value::list(std::move(dimensions));
}

Value ModelParser::parse_dimension() {
  if (cursor_.at("NAME") && cursor_.at("IN", 1)) {
    throw ParserError("Named indexes in declarations (" + quoted(cursor_.peek()->value) +
                          " in ...) are not supported; index by the range or set itself",
                      cursor_.line());
  }
  // A name alone between brackets or commas is a range or a set. When something else follows it,
  // as in [N..M] or [N + 1..M], the name begins a bound and is left for parse_bound.
  if (cursor_.at("NAME") && (cursor_.at("RBRACKET", 1) || cursor_.at("COMMA", 1))) {
    const Token& token = cursor_.next();
    const Symbol* symbol = lookup(token.value);
    if (!symbol)
      throw ParserError("Undeclared name " + quoted(token.value), token.lineno);
    if (symbol->kind == "range_declaration_inline") {
      return make_node("named_range_dimension",
                       {{"name", token.value},
                        {"start", deep_copy(symbol->record["start"], ids_)},
                        {"end", deep_copy(symbol->record["end"], ids_)}});
    }
    if (is_set_kind(symbol->kind))
      return make_node("named_set_dimension", {{"name", token.value}});
    throw ParserError(quoted(token.value) + " is not a range or a set", token.lineno);
  }
  Value start = parse_bound();
  cursor_.expect("DOTDOT", "'..' or the name of a range or set");
  Value end = parse_bound();
  return make_node("range_index", {{"start", start}, {"end", end}});
}

bool ModelParser::over_one_tuple_set(const Value& dimensions) const {
  // Two dimensions give false even when both are sets of tuples.
  if (dimensions.size() != 1 || node_type(dimensions.at(0)) != "named_set_dimension")
    return false;
  const Symbol* set = lookup(dimensions.at(0)["name"].as_str());
  return set && is_tuple_set_kind(set->kind);
}

Value ModelParser::parse_bound() {
  // Read before the expression, as the cursor may be on a later line afterwards.
  const int line = cursor_.line();
  return to_bound(parse_additive().node, line, false);
}

Value ModelParser::parse_variable_bound() {
  const int line = cursor_.line();
  return to_bound(parse_additive().node, line, true);
}

// Range bounds: ints, int parameters and + - *; parentheses dropped, -e written as 0 - e.
// Bounds of decision variables may also be floats and float parameters.
Value ModelParser::to_bound(const Value& node, int line, bool floats) const {
  const std::string_view type = node_type(node);
  const std::string what = floats ? "Variable bound" : "Range bound";
  if (type == "number") {
    if (!floats && !node["value"].is_int())
      throw ParserError("Range bounds must be integers", line);
    return node;
  }
  if (type == "name") {
    const Symbol* symbol = lookup(node["value"].as_str());
    // The value type alone is not enough: an int decision variable or dexpr has it too and is
    // turned away by the test for a parameter kind. A computed int parameter passes, being a
    // parameter without dimensions.
    const bool numeric =
        symbol && (symbol->value_type == "int" || (floats && symbol->value_type == "float"));
    if (!numeric || !is_parameter_kind(symbol->kind) || symbol->dimensions > 0) {
      throw ParserError(what + " " + quoted(node["value"].as_str()) + " must be a scalar " +
                            (floats ? "int or float" : "int") + " parameter",
                        line);
    }
    return node;
  }
  if (type == "parenthesized_expression")
    return to_bound(node["expression"], line, floats);
  if (type == "uminus") {
    return make_node("binop", {{"op", "-"},
                               {"left", make_node("number", {{"value", 0}})},
                               {"right", to_bound(node["value"], line, floats)}});
  }
  if (type == "binop") {
    const std::string& op = node["op"].as_str();
    if (op != "+" && op != "-" && op != "*") {
      throw ParserError(what + "s may only use +, - and *", line);
    }
    return make_node("binop", {{"op", op},
                               {"left", to_bound(node["left"], line, floats)},
                               {"right", to_bound(node["right"], line, floats)}});
  }
  throw ParserError(what + (floats ? "s may only use numbers, scalar parameters, +, - and *"
                                   : "s may only use integers, int parameters, +, - and *"),
                    line);
}

std::string ModelParser::declare_name() {
  const Token& token = cursor_.expect("NAME", "a name");
  if (auto problem = identifier_problem(token.value, "Name")) {
    throw ParserError(*problem, token.lineno);
  }
  // All declared names share one table, so a set and a parameter, say, cannot have the same name.
  // The name is only checked here; add_declaration enters it once the declaration has been read in
  // full.
  if (lookup(token.value)) {
    throw ParserError(quoted(token.value) + " is already declared", token.lineno);
  }
  return token.value;
}

void ModelParser::add_declaration(const std::string& name, Symbol symbol) {
  // In a check the record is dropped as soon as the symbol holds what later statements look up,
  // such as kind, types, fields and dimension count. A range is the exception, because
  // parse_dimension copies its start and end from the record.
  if (keep_statements_)
    declarations_.push_back(symbol.record);
  else if (symbol.kind != "range_declaration_inline") // dimensions copy a range's bounds
    symbol.record = Value();
  // emplace would leave an existing entry as it is, so the name must have passed declare_name
  // first.
  symbols_.emplace(name, std::move(symbol));
}

const Symbol& ModelParser::tuple_type_named(const std::string& name, int line) const {
  const Symbol* symbol = lookup(name);
  if (!symbol || symbol->kind != "tuple_type") {
    throw ParserError(quoted(name) + " is not a declared tuple type", line);
  }
  // The reference points into a std::map, whose entries stay in place when others are added.
  return *symbol;
}

} // namespace zendro::opl
