/*
 * Gives the identifiers of a parsed model and the keys of its data spellings the generated Python
 * can use, appending '_' to each one that is not safe. translate() first walks the tree to collect
 * the identifiers and record each pair of names, and rebuilds the tree and the data only if some
 * name changed. The collecting walk and the rebuilding walk classify records with the same helpers
 * (fields_of, identifier_keys, is_label_template, holds_plain_value), so what is recorded is also
 * what is renamed. opl_name() and auxiliary() answer from the maps translate() fills, so they are
 * of use only after it.
 */
#include "solverscript/python_names.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "zendro/values/ascii.hpp"
#include "zendro/values/python_identifier.hpp"
#include "zendro/values/semantic_error.hpp"

namespace solverscript {

using zendro::Dict;
using zendro::is_ascii_digit;
using zendro::is_ascii_letter;
using zendro::is_python_name;
using zendro::List;
using zendro::Value;

namespace {

// Python keywords and builtins, and the names the generated program defines or calls.
const std::unordered_set<std::string_view>& reserved_names() {
  // The views point at string literals, which live as long as the program, and a lookup needs no
  // std::string. `_safe_get` from the program's header can be left out because is_safe() already
  // turns down a leading '_'.
  static const std::unordered_set<std::string_view> names = {
      // keywords
      "False", "None", "True", "and", "as", "assert", "async", "await", "break", "class",
      "continue", "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if",
      "import", "in", "is", "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try",
      "while", "with", "yield",
      // builtins
      "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "BaseExceptionGroup",
      "BlockingIOError", "BrokenPipeError", "BufferError", "BytesWarning", "ChildProcessError",
      "ConnectionAbortedError", "ConnectionError", "ConnectionRefusedError", "ConnectionResetError",
      "DeprecationWarning", "EOFError", "Ellipsis", "EncodingWarning", "EnvironmentError",
      "Exception", "ExceptionGroup", "FileExistsError", "FileNotFoundError", "FloatingPointError",
      "FutureWarning", "GeneratorExit", "IOError", "ImportError", "ImportWarning",
      "IndentationError", "IndexError", "InterruptedError", "IsADirectoryError", "KeyError",
      "KeyboardInterrupt", "LookupError", "MemoryError", "ModuleNotFoundError", "NameError",
      "NotADirectoryError", "NotImplemented", "NotImplementedError", "OSError", "OverflowError",
      "PendingDeprecationWarning", "PermissionError", "ProcessLookupError", "RecursionError",
      "ReferenceError", "ResourceWarning", "RuntimeError", "RuntimeWarning", "StopAsyncIteration",
      "StopIteration", "SyntaxError", "SyntaxWarning", "SystemError", "SystemExit", "TabError",
      "TimeoutError", "TypeError", "UnboundLocalError", "UnicodeDecodeError", "UnicodeEncodeError",
      "UnicodeError", "UnicodeTranslateError", "UnicodeWarning", "UserWarning", "ValueError",
      "Warning", "ZeroDivisionError", "abs", "aiter", "all", "anext", "any", "ascii", "bin", "bool",
      "breakpoint", "bytearray", "bytes", "callable", "chr", "classmethod", "compile", "complex",
      "copyright", "credits", "delattr", "dict", "dir", "divmod", "enumerate", "eval", "exec",
      "exit", "filter", "float", "format", "frozenset", "getattr", "globals", "hasattr", "hash",
      "help", "hex", "id", "input", "int", "isinstance", "issubclass", "iter", "len", "license",
      "list", "locals", "map", "max", "memoryview", "min", "next", "object", "oct", "open", "ord",
      "pow", "print", "property", "quit", "range", "repr", "reversed", "round", "set", "setattr",
      "slice", "sorted", "staticmethod", "str", "sum", "super", "tuple", "type", "vars", "zip",
      // the program's own
      "model", "gp", "GRB", "itertools", "math", "results", "results_container", "solution",
      "stats", "v"};
  return names;
}

// Endings of the names the program derives from a user's name.
constexpr std::array<std::string_view, 2> kDerivedSuffixes = {"_index", "_data"};

// `<kind>_b<digits>_`, the start of a boolean auxiliary's name.
bool starts_like_boolean_aux(std::string_view name) {
  // With "cmp_b12_x" the stem is "cmp_b", the digits run from 5 to 7, and name[7] is '_', so it
  // matches. "cmp_b_x" has no digit and "cmp_b12" has nothing after them, so neither does.
  for (std::string_view kind : kBooleanAuxKinds) {
    std::string stem = std::string(kind) + "_b";
    if (!name.starts_with(stem))
      continue;
    std::size_t at = stem.size();
    while (at < name.size() && is_ascii_digit(name[at]))
      ++at;
    if (at > stem.size() && at < name.size() && name[at] == '_')
      return true;
  }
  return false;
}

// True when the name can stand in Python as it is. Refusing a trailing '_' keeps the mapping
// one-to-one: a result ending in '_' must have had one appended, and taking it off gives back the
// OPL name.
bool is_safe(std::string_view name) {
  // "__" keeps clear of the data section's `X__map` entries.
  if (name.starts_with('_') || name.ends_with('_') || name.find("__") != std::string_view::npos)
    return false;
  // A user's `S_index` becomes `S_index_`, which leaves `S_index` free for the name derived from a
  // set `S`.
  if (std::any_of(kDerivedSuffixes.begin(), kDerivedSuffixes.end(),
                  [&](std::string_view suffix) { return name.ends_with(suffix); }))
    return false;
  return !is_reserved_python_name(name) && !is_auxiliary_name(name);
}

// Node kinds whose "name" is a user's identifier. Tuple type names are not: the program never
// writes them as Python names.
const std::unordered_set<std::string>& kinds_naming_an_identifier() {
  // Matched on the exact text of the type. A new kind of declaration has to be listed here, or its
  // name stays as written while the "name" records referring to it are renamed.
  static const std::unordered_set<std::string> kinds = {"range_declaration_inline",
                                                        "range_declaration_external",
                                                        "set_declaration",
                                                        "typed_set",
                                                        "typed_set_external",
                                                        "set_of_tuples",
                                                        "set_of_tuples_external",
                                                        "tuple_array",
                                                        "tuple_array_external",
                                                        "parameter_inline",
                                                        "parameter_inline_indexed",
                                                        "parameter_computed",
                                                        "parameter_external",
                                                        "parameter_external_indexed",
                                                        "parameter_external_explicit",
                                                        "parameter_external_explicit_indexed",
                                                        "dvar",
                                                        "dvar_indexed",
                                                        "dexpr",
                                                        "dexpr_indexed",
                                                        "named_set_dimension",
                                                        "named_range_dimension",
                                                        "named_range",
                                                        "named_set",
                                                        "indexed_name",
                                                        "name_reference_index"};
  return kinds;
}

// The keys of a record that hold identifiers: at most two.
class IdentifierKeys {
public:
  // Requires that fewer than two keys are held, since the array has room for two. The pointer is
  // stored and not the text, so callers pass literals.
  void add(const char* key) { keys_[count_++] = key; }
  const char* const* begin() const { return keys_.data(); }
  const char* const* end() const { return keys_.data() + count_; }
  // Compares the text and not the pointers, because the keys of a record are strings of their own.
  bool contains(const Value& key) const {
    return key.is_str() &&
           std::any_of(begin(), end(), [&](const char* own) { return key.as_str() == own; });
  }

private:
  std::array<const char*, 2> keys_{};
  std::size_t count_ = 0;
};

// The fields of a record the names walk reads, found in one pass over its items.
struct RecordFields {
  // The pointers lead into the record that was read and hold only while it is alive and unchanged.
  const Value* type = nullptr;
  const Value* iterators = nullptr;
  bool has_iterator = false;
  bool has_index_set = false;
};

// `node` must be a dict. Keys that are not strings are passed over.
RecordFields fields_of(const Value& node) {
  RecordFields fields;
  for (const auto& [key, value] : node.as_dict()) {
    if (!key.is_str())
      continue;
    const std::string& text = key.as_str();
    if (text == "type")
      fields.type = &value;
    else if (text == "iterators")
      fields.iterators = &value;
    else if (text == "iterator")
      fields.has_iterator = true;
    else if (text == "index_set")
      fields.has_index_set = true;
  }
  return fields;
}

// Decides which fields of a record are identifiers from its type alone, or from the lack of one.
// Both walks depend on this answer, so a change here alters collecting and renaming together.
IdentifierKeys identifier_keys(const RecordFields& fields) {
  IdentifierKeys keys;
  // Without a type, the one field that can name something is the loop variable under "iterator".
  if (fields.type == nullptr) {
    if (fields.has_iterator)
      keys.add("iterator");
    return keys;
  }
  if (!fields.type->is_str())
    return keys;
  // A reference keeps its identifier under "value" and not "name", and nothing else in it is
  // looked at.
  if (fields.type->as_str() == "name") {
    keys.add("value");
    return keys;
  }
  if (kinds_naming_an_identifier().contains(fields.type->as_str()))
    keys.add("name");
  // Tested apart from the kind, so a typed record outside the list still has its index set
  // renamed. A "dvar_indexed" with an index set gives both keys, which is the most there can be.
  if (fields.has_index_set)
    keys.add("index_set");
  return keys;
}

// A label template: a record without a type whose "iterators" are loop variable names.
bool is_label_template(const RecordFields& fields) {
  // An empty sequence passes too and simply has no names to give. One item that is not a string
  // rules the whole record out.
  const Value* iterators = fields.iterators;
  return iterators != nullptr && fields.type == nullptr && iterators->is_sequence() &&
         std::all_of(iterators->items().begin(), iterators->items().end(),
                     [](const Value& item) { return item.is_str(); });
}

// Declarations whose "value" is plain data, never a tree: a tuple in it may well have a field
// called "type".
bool holds_plain_value(const RecordFields& fields) {
  if (fields.type == nullptr || !fields.type->is_str())
    return false;
  const std::string& kind = fields.type->as_str();
  // The prefix takes in every parameter kind at once, whereas the sets are listed one by one. A
  // "name" record must never match, since its "value" is an identifier.
  return kind.starts_with("parameter_") || kind == "typed_set" || kind == "set_of_tuples" ||
         kind == "set_declaration";
}

bool is_value_key(const Value& key) {
  return key.is_str() && key.as_str() == "value";
}

// Calls `visit(text)` for every identifier text of the tree: the text under every key of a
// record that holds an identifier, and every iterator of a label template. Walks with a stack
// of its own: expression chains are as deep as they are long.
template <typename Visit> void for_each_identifier(const Value& root, Visit visit) {
  // Holds pointers into the tree, so `visit` must not change it. The last child pushed is taken
  // first, so identifiers do not come in written order, and a repeated one is visited each time.
  std::vector<const Value*> pending{&root};
  while (!pending.empty()) {
    const Value* node = pending.back();
    pending.pop_back();
    if (node->is_sequence()) {
      for (const Value& item : node->items())
        pending.push_back(&item);
      continue;
    }
    if (!node->is_dict())
      continue;
    const RecordFields fields = fields_of(*node);
    // The value is handed over whatever its type, which is why the visitor tests is_str() itself.
    for (const char* key : identifier_keys(fields))
      visit((*node)[key]);
    if (is_label_template(fields)) {
      for (const Value& iterator : fields.iterators->items())
        visit(iterator);
    }
    bool plain_value = holds_plain_value(fields);
    for (const auto& [key, child] : node->as_dict()) {
      // Only containers are pushed, as a bare string is an identifier only through the key that
      // holds it. Plain data is left out, so a data tuple with a field "type" is not mistaken for
      // a record.
      if ((child.is_dict() || child.is_sequence()) && !(plain_value && is_value_key(key)))
        pending.push_back(&child);
    }
  }
}

// Every identifier of the tree once, in no particular order.
std::vector<std::string> identifiers_of(const Value& root) {
  std::vector<std::string> names;
  // The views refer to strings in the tree and not to those in `names`, which can move when the
  // vector grows.
  std::unordered_set<std::string_view> seen;
  for_each_identifier(root, [&](const Value& text) {
    // Text that is not a Python name is dropped here and left alone by renamed_tree(), so
    // python_name() is not called on it and cannot throw.
    if (text.is_str() && seen.insert(text.as_str()).second && is_python_name(text.as_str()))
      names.push_back(text.as_str());
  });
  return names;
}

// The tree with every identifier replaced by its Python identifier.
Value renamed_tree(const Value& root) {
  auto renamed = [](const Value& text) {
    return text.is_str() && is_python_name(text.as_str()) ? Value(python_name(text.as_str()))
                                                          : text;
  };
  // Records are rebuilt bottom-up: children first, so every copy is made once.
  std::map<const void*, Value> rebuilt;
  // The flag tells the two visits of a container apart: false on the way down, when its children
  // are pushed, and true on the way up, when they are rebuilt and it can be assembled.
  std::vector<std::pair<const Value*, bool>> pending{{&root, false}};
  // Scalars have no entry in `rebuilt` and come back as they are.
  auto result_of = [&](const Value& node) -> Value {
    auto found = rebuilt.find(node.identity());
    return found == rebuilt.end() ? node : found->second;
  };
  while (!pending.empty()) {
    // A copy and not a reference, because pop_back() destroys the element on the next line.
    auto [node, children_done] = pending.back();
    pending.pop_back();
    if (!node->is_dict() && !node->is_sequence())
      continue;
    // A container reached by several paths is rebuilt once, and each parent takes the same result.
    if (rebuilt.contains(node->identity()))
      continue;
    bool plain_value = node->is_dict() && holds_plain_value(fields_of(*node));
    if (!children_done) {
      // Pushed before the children, so it lies beneath them and comes up again only when all of
      // them are done.
      pending.push_back({node, true});
      if (node->is_sequence()) {
        for (const Value& item : node->items())
          pending.push_back({&item, false});
      } else {
        for (const auto& [key, child] : node->as_dict()) {
          if (!(plain_value && is_value_key(key)))
            pending.push_back({&child, false});
        }
      }
      continue;
    }
    if (node->is_sequence()) {
      List items;
      for (const Value& item : node->items())
        items.push_back(result_of(item));
      // Lists stay lists and tuples stay tuples.
      rebuilt.emplace(node->identity(), node->is_list() ? Value::list(std::move(items))
                                                        : Value::tuple(std::move(items)));
      continue;
    }
    const RecordFields fields = fields_of(*node);
    IdentifierKeys own = identifier_keys(fields);
    bool label_template = is_label_template(fields);
    Dict record;
    for (const auto& [key, child] : node->as_dict()) {
      // Plain data is taken straight from the old record, without a lookup in `rebuilt`, to match
      // the walk that did not enter it.
      Value value = plain_value && is_value_key(key) ? child : result_of(child);
      if (own.contains(key))
        value = renamed(value);
      // The names are direct strings of the sequence, which the rebuilding of children leaves
      // alone, so they are renamed here. The result is a list even if the iterators were a tuple.
      if (label_template && key == Value("iterators")) {
        List iterators;
        for (const Value& iterator : value.items())
          iterators.push_back(renamed(iterator));
        value = Value::list(std::move(iterators));
      }
      record.set(key, std::move(value));
    }
    rebuilt.emplace(node->identity(), Value(std::move(record)));
  }
  return result_of(root);
}

} // namespace

bool is_reserved_python_name(std::string_view name) {
  return reserved_names().contains(name);
}

// For the three prefixes the start alone decides, whatever follows: "cmp_aux_total" counts as an
// auxiliary name. The boolean kinds need the full shape, digits included.
bool is_auxiliary_name(std::string_view name) {
  for (std::string_view prefix :
       {kNotEqualFlagPrefix, kImplicationFlagPrefix, kComparisonAuxPrefix}) {
    if (name.starts_with(prefix))
      return true;
  }
  return starts_like_boolean_aux(name);
}

// "cost" stays "cost", "lambda" becomes "lambda_" and "x_" becomes "x__". Text that is not a
// Python name throws, so callers holding arbitrary text test it first.
std::string python_name(std::string_view name) {
  if (!is_python_name(name))
    throw zendro::ValueError("Invalid identifier in model: " + zendro::str_repr(name));
  return is_safe(name) ? std::string(name) : std::string(name) + "_";
}

namespace {

constexpr std::string_view kMapEntrySuffix = "__map";

// The Python key of a data entry: a declared name maps as the declaration does; an undeclared
// `X__map` is the map form of X and keeps its ending.
Value data_key(const Value& key, const std::set<std::string>& declared) {
  // Keys that cannot be identifiers pass through unchanged.
  if (!key.is_str() || !is_python_name(key.as_str()))
    return key;
  const std::string& name = key.as_str();
  // An undeclared "lambda__map" has the base "lambda" and becomes "lambda_" plus "__map", so it
  // still goes with the renamed "lambda". A declared "lambda__map" is a name in its own right and
  // becomes "lambda__map_". The size test keeps a bare "__map" from having an empty base.
  if (!declared.contains(name) && name.ends_with(kMapEntrySuffix) &&
      name.size() > kMapEntrySuffix.size()) {
    std::string base = name.substr(0, name.size() - kMapEntrySuffix.size());
    if (is_python_name(base))
      return Value(python_name(base) + std::string(kMapEntrySuffix));
  }
  return Value(python_name(name));
}

} // namespace

// Changes both arguments in place, or neither when every name is kept. The names are recorded in
// both cases, because auxiliary() has to know the unchanged ones too.
void ProgramNames::translate(Value& ast, Value& data) {
  bool renames = false;
  auto record = [&](const std::string& opl) {
    std::string python = python_name(opl);
    renames = renames || python != opl;
    // The first entry stays when a data key repeats a name of the model, and it holds the same
    // pair.
    opl_by_python_.emplace(python, opl);
    opl_names_.insert(opl);
  };
  std::set<std::string> declared;
  // The whole model is read before the data, since data_key() needs the full set of declared names
  // to tell a map entry from a declared name.
  for (std::string& name : identifiers_of(ast)) {
    record(name);
    declared.insert(std::move(name));
  }
  if (data.is_dict()) {
    for (const Value& key : data.as_dict().keys()) {
      Value python = data_key(key, declared);
      renames = renames || python != key;
      if (python.is_str() && key.is_str()) {
        opl_by_python_.emplace(python.as_str(), key.as_str());
        opl_names_.insert(key.as_str());
      }
    }
  }
  // Most models keep every name, and then nothing is copied.
  if (!renames)
    return;
  ast = renamed_tree(ast);
  if (!data.is_dict())
    return;
  Dict renamed;
  // Only the keys change. A string inside a value is content, even when it is spelled like an
  // identifier.
  for (const auto& [key, value] : data.as_dict())
    renamed.set(data_key(key, declared), value);
  data = Value(std::move(renamed));
}

// The result may be a reference to the argument itself, so the caller must keep `python` alive as
// long as it uses the result.
const std::string& ProgramNames::opl_name(const std::string& python) const {
  auto found = opl_by_python_.find(python);
  return found == opl_by_python_.end() ? python : found->second;
}

std::string ProgramNames::auxiliary(std::string candidate) const {
  // If a user's name is "neq_flag_1", Python has "neq_flag_1_" but the OPL spelling is taken, so
  // the candidate becomes "neq_flag_1x" and is tested again. Results are not remembered: the same
  // candidate gives the same name each time, and callers must number their auxiliaries apart.
  while (opl_by_python_.contains(candidate) || opl_names_.contains(candidate))
    candidate += "x";
  return candidate;
}

} // namespace solverscript
