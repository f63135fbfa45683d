// The data section of the generated program: sets, tuple arrays and indexed parameter data
// written as Python literals, in five stages over the data and the declarations.
#include <algorithm>
#include <exception>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "solverscript/data_forms.hpp"
#include "solverscript/data_literals.hpp"
#include "solverscript/data_shapes.hpp"
#include "solverscript/gurobi_code_generator.hpp"
#include "solverscript/python_text.hpp"
#include "zendro/values/semantic_error.hpp"
#include "zendro/values/tuple_set_helper.hpp"

namespace solverscript {

using zendro::Dict;
using zendro::List;
using zendro::Value;

namespace {

// These kinds select the declarations that go through the shape checks and into param_decl_map_.
// An entry whose declaration has another kind is not written as a parameter.
const DeclarationKinds kParameterKinds{"parameter_external",
                                       "parameter_external_indexed",
                                       "parameter_external_explicit",
                                       "parameter_external_explicit_indexed",
                                       "parameter_inline",
                                       "parameter_inline_indexed"};
const DeclarationKinds kTupleSetKinds{"set_of_tuples", "set_of_tuples_external"};
const DeclarationKinds kTypedSetKinds{"typed_set", "typed_set_external"};
const DeclarationKinds kTupleArrayKinds{"tuple_array", "tuple_array_external"};

// A kind that is not a string, such as the none of a declaration without a type, matches no list,
// so callers need no check of their own.
bool is_one_of(const Value& kind, const DeclarationKinds& kinds) {
  return kind.is_str() && std::find(kinds.begin(), kinds.end(), kind.as_str()) != kinds.end();
}

// "dimensions" read with a default, an absent, none or empty entry giving no records.
List dimensions_of(const Value& decl) {
  const Value dims = decl.get("dimensions");
  return dims.truthy() ? dims.items() : List{};
}

bool any_sequence(const List& items) {
  return std::any_of(items.begin(), items.end(), [](const Value& v) { return v.is_sequence(); });
}

// An empty list passes this test but fails any_sequence(). write_set_by_range() relies on that: an
// empty map of rows still counts as rows and is written as an empty dictionary.
bool all_sequences(const List& items) {
  return std::all_of(items.begin(), items.end(), [](const Value& v) { return v.is_sequence(); });
}

// The first part is kept whole, so a tuple element stays nested: (1, 2) and 7 give ((1, 2), 7), a
// key of two parts and not three.
Value pair_key(const Value& first, const Value& second) {
  return Value::tuple({first, second});
}

// The normalised key of a dictionary key: a tuple stays, any other key becomes a 1-tuple.
Value normalised_key(const Value& key) {
  return key.is_tuple() ? key : Value::tuple({key});
}

// Keys that differ only in being wrapped fall together here: 5 and (5,) both become (5,), and the
// one met later supplies the value.
Dict normalised_mapping(const Dict& value) {
  Dict norm;
  for (const auto& [key, item] : value)
    norm.set(normalised_key(key), item);
  return norm;
}

// INFO record "Emitting <form> for '<name>' with <n> entries".
void log_emitted(const std::string& form, const Value& name, std::size_t entries) {
  // The level is tested first so that the message is not built when INFO records are off.
  if (logger().enabled(zendro::LogLevel::Info))
    logger().info("Emitting " + form + " for '" + name.str() + "' with " + std::to_string(entries) +
                  " entries");
}

// Runs `body`, discarding any ordinary error: the form it tried is simply not taken.
template <typename Body> bool attempt(Body&& body) {
  // Whatever `body` did before it threw stays done, so a body should put its risky work ahead of
  // adding code lines or marking names as written.
  try {
    // The order of the handlers matters: std::bad_alloc is itself a std::exception, so it has to
    // be caught first to be passed on. Running out of memory says nothing about whether the form
    // fits the data.
    return body();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

// Writes the data section for one run. Each parameter is offered to a series of forms, and the
// first that fits writes the Python assignment. A form that does not fit returns false or an empty
// optional and leaves the name to a later one, while data that contradicts its declaration raises
// a SemanticError. The stages share the working data, the declaration map and the set of names
// already emitted, so they must run in the order given by run().
class DataSectionEmitter {
public:
  // Both arguments are held by reference and must outlive the emitter. The data is also changed in
  // place: bare tuple-set lists and flat key/value lists are replaced by records and maps.
  DataSectionEmitter(GurobiCodeGenerator& gen, Value& data_dict)
      : gen_(gen), data_dict_(data_dict), frame_(gen) {}

  // prepare_data() comes first because the working data is copied from the data it rewrites.
  // Nested lists are written before dictionary-shaped data, and both mark their names so that
  // second_pass() handles just what is left.
  void run() {
    prepare_data();
    write_working_data_header();
    write_nested_list_parameters();
    write_dictionary_parameters();
    second_pass();
  }

private:
  GurobiCodeGenerator& gen_;
  Value& data_dict_;
  // Scratch state shared by the forms: the working data, the bound dimensions, the rule for
  // evaluating bounds and dict_val, the map being built. A method that fills dict_val resets it
  // first, since an earlier form may have left entries in it.
  DataSectionFrame frame_;
  // The working data with each "X__map" entry also stored under "X". Stages 2 to 5 walk this map
  // for the parameters to write, while set elements are looked up in frame_.working_data, which
  // has no such extra names.
  Value working_data_pref_;
  Dict param_decl_map_;
  // Names finished in stages 2 and 3, which the later stages skip. Names written in the second
  // pass are not added, as its loop meets each name once.
  std::set<std::string> already_emitted_;

  // ---- shared helpers ----

  List declarations() const {
    // A program without declarations gives an empty list, so the loops over it do nothing.
    if (!gen_.ast.is_dict() || !gen_.ast.as_dict().contains("declarations"))
      return {};
    return gen_.ast["declarations"].items();
  }

  // The pointer leads into data_dict_ itself, so whatever is needed from it must be copied before
  // that entry is replaced. The result is null for a missing name and for one that cannot be a
  // dictionary key.
  const Value* data_entry(const Value& name) const {
    if (!data_dict_.is_dict() || !name.hashable())
      return nullptr;
    return data_dict_.as_dict().find(name);
  }

  const Value* find_declaration(const Value& name, const DeclarationKinds& kinds) const {
    return name.is_str() ? gen_._find_declaration_by_name(name.as_str(), &kinds) : nullptr;
  }

  Value tuple_set(const Value& set_name, const Value& data) const {
    return zendro::TupleSetHelper::get_tuple_set(set_name, gen_.ast, data);
  }

  // The name goes into the Python source as bare text, without quoting, which is why it passes
  // through checked_identifier() first.
  void write_assignment(const Value& name, const std::string& literal) {
    gen_._add_code_line(checked_identifier(name) + " = " + literal);
  }

  // Each name written as a dictionary is put in the generator's dict_params. The flag tells
  // whether later stages must also skip it: the forms of stages 2 and 3 pass true, those of the
  // second pass false.
  void mark_written(const Value& name, bool emitted) {
    gen_.dict_params.insert(name.as_str());
    if (emitted)
      already_emitted_.insert(name.as_str());
  }

  void record_key_parts(const Value& name, std::size_t parts) {
    gen_.data_key_parts[name.as_str()] = parts;
  }

  // Records a number of key parts only when it holds for the whole mapping. Keys (1, 2) and (3, 4)
  // record 2, and bare keys record 1. Nothing is recorded for a mix such as (1, 2) and 3, for a
  // 1-tuple key, for a value that is itself a sequence or for an empty mapping.
  void record_key_parts(const Value& name, const Dict& mapping) {
    std::optional<std::size_t> parts;
    for (const auto& [key, value] : mapping) {
      const std::size_t key_parts = key.is_tuple() ? key.size() : 1;
      if (value.is_sequence() || (key.is_tuple() && key_parts < 2) ||
          (parts && *parts != key_parts))
        return;
      parts = key_parts;
    }
    if (parts)
      record_key_parts(name, *parts);
  }

  bool emitted(const Value& name) const {
    return name.is_str() && already_emitted_.count(name.as_str()) > 0;
  }

  // Starts from an empty map on each call, so it can be repeated in the second pass. If a name is
  // declared twice, the later declaration is the one kept.
  void build_param_decl_map() {
    param_decl_map_ = Dict{};
    for (const Value& decl : declarations())
      if (is_one_of(decl.get("type"), kParameterKinds))
        param_decl_map_.set(decl["name"], decl);
  }

  // ---- stage 1: data rewrites, shape checks and the first set lines ----

  void prepare_data() {
    logger().debug("Entering _generate_data_declarations");
    // Both rewrites must precede write_declared_sets(), which reads the sets from the rewritten
    // data. The two generator maps are cleared before any parameter is written, so that they
    // describe this run alone.
    wrap_tuple_set_data();
    convert_flat_pairs_and_check_shapes();
    gen_.dict_params.clear();
    gen_.data_key_parts.clear();
    write_declared_sets();
  }

  void wrap_tuple_set_data() {
    for (const Value& decl : declarations()) {
      if (!is_one_of(decl.get("type"), kTupleSetKinds))
        continue;
      const Value name = decl.get("name");
      const Value* entry = data_entry(name);
      if (entry == nullptr || !entry->is_list())
        continue;
      // The list is copied into the record before the entry is replaced, because `entry` points at
      // the very value that set() overwrites. For example [(1, 2), (3, 4)] becomes {"elements":
      // [(1, 2), (3, 4)]}; data that is already a record is left as it is.
      Value record = Value::dict({{"elements", *entry}});
      data_dict_.dict_mut().set(name, std::move(record));
    }
  }

  void convert_flat_pairs_and_check_shapes() {
    for (const Value& decl : declarations()) {
      if (!is_one_of(decl.get("type"), kParameterKinds) || !decl.get("dimensions").truthy())
        continue;
      const Value& name = decl["name"];
      const Value* entry = data_entry(name);
      // A copy, not a reference: the entry may be replaced a few lines below, and
      // check_keyed_rows() still needs the data as it was given.
      const Value param_data = entry != nullptr ? *entry : Value();
      if (is_flat_key_value_list(param_data)) {
        data_dict_.dict_mut().set(name, Value::dict(flat_key_value_mapping(param_data.items())));
      } else if (param_data.is_sequence()) {
        frame_.check_shape(param_data, shape_checked_dimensions(decl, param_data), data_dict_,
                           name.str());
      }
      check_keyed_rows(decl, param_data);
    }
  }

  // Key/row pairs of a set-by-range parameter have their rows checked on their own (below),
  // so only their number is checked with the rest.
  static List shape_checked_dimensions(const Value& decl, const Value& param_data) {
    List dims = dimensions_of(decl);
    if (is_set_by_range(decl) && is_key_row_list(param_data))
      return {dims.front()};
    return dims;
  }

  // The rows of a set-by-range parameter given by key, as key/row pairs or as a map: each is
  // checked against the range before anything sized by the range is built. Pairs of a range of
  // length 2 read as rows too (row-major data), and are left to the later stages, as are rows
  // of a range whose length cannot be evaluated here.
  void check_keyed_rows(const Value& decl, const Value& param_data) const {
    if (!is_set_by_range(decl))
      return;
    const List range_dimension{dimensions_of(decl)[1]};
    std::optional<std::int64_t> length;
    // Only the evaluation of the length may fail quietly, which leaves `length` empty and ends the
    // check. The row checks stay outside attempt(), so a row of the wrong shape does raise its
    // error to the caller.
    attempt([&] {
      length = frame_.expected_length(range_dimension.front(), data_dict_);
      return true;
    });
    auto check_row = [&](const Value& row) {
      if (row.is_sequence())
        frame_.check_shape(row, range_dimension, data_dict_, decl["name"].str(), 1);
    };
    if (!length)
      return;
    if (is_key_row_list(param_data) && *length != 2) {
      for (const Value& pair : param_data.items())
        check_row(pair.items()[1]);
    } else if (param_data.is_dict()) {
      for (const auto& [key, row] : param_data.as_dict())
        check_row(row);
    }
  }

  // Runs in stage 1 and again in the second pass. A tuple array needs its tuple type registered,
  // so one declared ahead of its type may be passed over in the first call and is written in the
  // second, when all types are known. Repeating the other assignments does no harm in Python,
  // where the last one counts.
  void write_declared_sets() {
    for (const Value& decl : declarations()) {
      const Value kind = decl.get("type");
      if (kind == Value("tuple_type")) {
        register_tuple_type(decl);
      } else if (is_one_of(kind, kTupleSetKinds)) {
        write_tuple_set(decl);
      } else if (is_one_of(kind, kTypedSetKinds)) {
        write_typed_set(decl["name"], declared_typed_set_elements(decl));
      } else if (is_one_of(kind, kTupleArrayKinds)) {
        write_tuple_array(decl);
      }
    }
  }

  void register_tuple_type(const Value& decl) {
    if (!gen_.tuple_types)
      gen_.tuple_types.emplace();
    gen_.tuple_types->set(decl["name"], decl["fields"]);
  }

  // Written empty too: a loop over an empty set must still find its name.
  void write_tuple_set(const Value& decl) {
    const Value& name = decl["name"];
    write_assignment(name, python_literal(tuple_set(name, data_dict_)));
  }

  Value declared_typed_set_elements(const Value& decl) const {
    // A value given in the declaration wins over the data. The data entry is used only when that
    // value is absent, none or empty.
    Value elements = decl.get("value");
    if (!elements.truthy()) {
      if (const Value* entry = data_entry(decl["name"]))
        elements = *entry;
    }
    return elements;
  }

  // `S = [...]` and its position map; a set given as a record is written by its elements.
  void write_typed_set(const Value& name, const Value& elements) {
    const Value& members = unwrap_elements(elements);
    // Missing elements become an empty list, so the name and its index map are defined all the
    // same.
    const List items = members.is_none() ? List{} : python_iteration(members);
    const std::string& set_name = checked_identifier(name);
    write_assignment(name, python_literal(Value::list(items)));
    // For S = [4, 9] the map is {4: 0, 9: 1}. If an element occurs twice, the Python comprehension
    // keeps its last position.
    gen_._add_code_line(set_name + "_index = {v:i for i,v in enumerate(" + set_name + ")}");
  }

  // Writes two lines: a list of records and a dictionary that pairs them with the index set. Row
  // values are matched to field names by position, so fields "a" and "b" with the row (5, 10) give
  // {"a": 5, "b": 10}. Nothing is written when the data is missing or the tuple type is not
  // registered.
  void write_tuple_array(const Value& decl) {
    const Value& name = decl["name"];
    const Value& tuple_type = decl["tuple_type"];
    const Value& index_set = decl["index_set"];
    const Value* data_list = data_entry(name);
    if (data_list == nullptr || data_list->is_none() || !gen_.tuple_types)
      return;
    const Value* fields = gen_.tuple_types->find(tuple_type);
    if (fields == nullptr)
      return;
    List field_names;
    for (const Value& field : fields->items())
      field_names.push_back(field["name"]);
    List records;
    for (const Value& row : python_iteration(*data_list)) {
      Dict record;
      const List& values = row.items();
      // The shorter side sets the limit: surplus values are dropped, and a short row gives a
      // record without its last fields.
      for (std::size_t k = 0; k < std::min(values.size(), field_names.size()); ++k)
        record.set(field_names[k], values[k]);
      records.emplace_back(std::move(record));
    }
    const std::string& array_name = checked_identifier(name);
    gen_._add_code_line(array_name + "_data = " + python_literal(Value::list(std::move(records))));
    // The index set is read by its Python name when the generated program runs, so its own
    // assignment has to stand earlier in the output. zip() stops at the shorter side, so elements
    // without a record get no entry.
    gen_._add_code_line(array_name + " = {idx: rec for idx, rec in zip(" +
                        checked_identifier(index_set) + ", " + array_name + "_data)}");
  }

  // ---- stage 2: working data, header, one-dimensional checks, nested lists ----

  void write_working_data_header() {
    collect_working_data();
    gen_._add_code_line("# Data from .dat file");
    build_param_decl_map();
    // Needs both the preferred working data and the declaration map, so it comes after the two
    // calls that build them. It runs before any parameter is written.
    reject_arrays_in_one_dimensional_maps();
  }

  void collect_working_data() {
    Dict working = data_dict_.is_dict() ? data_dict_.as_dict() : Dict{};
    for (const Value& decl : declarations()) {
      const Value kind = decl.get("type");
      if (!is_one_of(kind, kTypedSetKinds) && kind != Value("parameter_inline") &&
          kind != Value("parameter_inline_indexed"))
        continue;
      const Value& name = decl["name"];
      const Value inline_value = decl.get("value");
      // Inline values only fill gaps: a name that the data already holds keeps the data's value.
      if (!working.contains(name) && !inline_value.is_none())
        working.set(name, inline_value);
    }
    Dict preferred = working;
    for (const auto& [key, value] : working) {
      // The suffix is five characters long, so "cost__map" is stored again as "cost", replacing a
      // plain "cost" entry if there is one. The loop reads `working` and writes to `preferred`, so
      // the map it walks does not change under it.
      if (key.is_str() && key.as_str().ends_with("__map"))
        preferred.set(Value(key.as_str().substr(0, key.as_str().size() - 5)), value);
    }
    frame_.working_data = Value::dict(std::move(working));
    working_data_pref_ = Value::dict(std::move(preferred));
  }

  // For a parameter over one named set or range, {1: 2.0} passes and {1: [2.0]} raises. The error
  // is not caught in this class, so it ends the run instead of letting another form write the
  // array.
  void reject_arrays_in_one_dimensional_maps() const {
    for (const auto& [name, decl] : param_decl_map_) {
      const List dims = dimensions_of(decl);
      if (dims.size() != 1)
        continue;
      const Value kind = dims[0].get("type");
      if (kind != Value("named_set_dimension") && kind != Value("named_range_dimension"))
        continue;
      const Value val = working_data_pref_.get(name);
      if (!val.is_dict())
        continue;
      for (const auto& [key, item] : val.as_dict()) {
        if (!item.is_sequence() && !item.is_dict())
          continue;
        throw zendro::SemanticError(
            "Parameter '" + name.str() + "' declared as 1-D over '" +
            dims[0].get("name", Value("")).str() +
            "' expects scalar values per key, but data provides an array for key " + key.repr() +
            ". Use scalar values (e.g., 2.0), not [2.0].");
      }
    }
  }

  // Key list of one dimension for nested-list data; none when the dimension has none.
  std::optional<List> dimension_keys(const Value& dim) const {
    const Value kind = dim.get("type");
    if (kind == Value("named_range_dimension") || kind == Value("range_index"))
      return frame_._dim_labels(dim);
    if (kind == Value("named_set_dimension")) {
      // A set without data gives an empty key list. Any leaf then lies outside it, so the
      // nested-list form is refused and the parameter goes on to the later stages.
      const Value set_value = frame_.working_data.get(dim["name"], Value::list());
      return frame_._normalize_set_elems(set_value);
    }
    return std::nullopt;
  }

  // An unsupported kind of dimension and an error while reading the keys have the same effect: no
  // key lists, and the parameter is left for later. A partly filled list is never returned.
  std::optional<std::vector<List>> keys_per_dim(const List& dims) const {
    std::vector<List> keys;
    const bool built = attempt([&] {
      for (const Value& dim : dims) {
        std::optional<List> dim_keys = dimension_keys(dim);
        if (!dim_keys)
          return false;
        keys.push_back(std::move(*dim_keys));
      }
      return true;
    });
    if (!built)
      return std::nullopt;
    return keys;
  }

  // Whether the position `pos` names one key of each key list.
  static bool fits_keys(const DataSectionFrame::Position& pos, const std::vector<List>& keys) {
    if (pos.size() != keys.size())
      return false;
    for (std::size_t i = 0; i < pos.size(); ++i) {
      if (pos[i] >= keys[i].size())
        return false;
    }
    return true;
  }

  // The slower route, used when a key list has repeated or unhashable keys. Going through a
  // dictionary settles repeats as Python would, with the later leaf replacing the earlier one.
  static std::optional<Dict> flatten_by_keys(const Value& value, const std::vector<List>& keys) {
    Dict flat_dict;
    const bool fits = DataSectionFrame::_flatten_positions(
        value, [&](const DataSectionFrame::Position& pos, const Value& leaf) {
          if (!fits_keys(pos, keys))
            return false;
          List key;
          key.reserve(pos.size());
          for (std::size_t i = 0; i < pos.size(); ++i)
            key.push_back(keys[i][pos[i]]);
          flat_dict.set(Value::tuple(std::move(key)), leaf);
          return true;
        });
    if (!fits)
      return std::nullopt;
    return flat_dict;
  }

  // Literal texts of each key list, when every key is hashable and occurs once in its list:
  // then distinct positions give distinct keys, and no dictionary needs to be built.
  static std::optional<std::vector<std::vector<std::string>>>
  distinct_key_texts(const std::vector<List>& keys) {
    std::vector<std::vector<std::string>> texts;
    for (const List& dim_keys : keys) {
      Dict seen;
      // This reference is good only until the next emplace_back(), which may move the vector's
      // contents, so it is taken anew for each dimension.
      std::vector<std::string>& dim_texts = texts.emplace_back();
      for (const Value& key : dim_keys) {
        if (!key.hashable() || seen.contains(key))
          return std::nullopt;
        seen.set(key, Value());
        dim_texts.push_back(python_literal(key));
      }
    }
    return texts;
  }

  // The dictionary literal written straight from the positions, with its number of entries.
  static std::optional<std::pair<std::string, std::size_t>>
  stream_by_keys(const Value& value, const std::vector<List>& keys,
                 const std::vector<std::vector<std::string>>& texts) {
    // With keys [1, 2] and [7, 8], the data [[5, 6], [3, 4]] gives {(1, 7): 5, (1, 8): 6, (2, 7):
    // 3, (2, 8): 4}. If a position does not fit, the text built so far is thrown away.
    std::string out = "{";
    std::size_t entries = 0;
    const bool fits = DataSectionFrame::_flatten_positions(
        value, [&](const DataSectionFrame::Position& pos, const Value& leaf) {
          if (!fits_keys(pos, keys))
            return false;
          out += entries++ == 0 ? "(" : ", (";
          for (std::size_t i = 0; i < pos.size(); ++i) {
            if (i > 0)
              out += ", ";
            out += texts[i][pos[i]];
          }
          // Python needs the trailing comma to read a single part in brackets as a tuple and not
          // as a plain value.
          out += pos.size() == 1 ? ",): " : "): ";
          append_python_literal(out, leaf);
          return true;
        });
    if (!fits)
      return std::nullopt;
    out += '}';
    return std::make_pair(std::move(out), entries);
  }

  // The values in row-major order when they fill every position of the key product exactly.
  static std::optional<std::vector<const Value*>> values_filling(const Value& value,
                                                                 const std::vector<List>& keys) {
    // The result points at the leaves inside `value`, which must therefore outlive it. The keys
    // are not copied, since their order follows from the positions.
    std::vector<const Value*> values;
    DataSectionFrame::Position expected(keys.size(), 0);
    const bool in_order = DataSectionFrame::_flatten_positions(
        value, [&](const DataSectionFrame::Position& pos, const Value& leaf) {
          if (pos != expected || !fits_keys(pos, keys))
            return false;
          values.push_back(&leaf);
          // Steps `expected` like an odometer, last dimension fastest. With 2 and 3 keys it runs
          // (0, 0), (0, 1), (0, 2), (1, 0) and so on. The first dimension is never reset, so after
          // the last leaf at (1, 2) it stands at (2, 0).
          for (std::size_t dim = keys.size(); dim-- > 0;) {
            if (++expected[dim] < keys[dim].size() || dim == 0)
              break;
            expected[dim] = 0;
          }
          return true;
        });
    // A first index equal to the number of first keys shows that the odometer went all the way
    // round, so no trailing position is missing. Reading the front needs at least one key list,
    // which holds because parameters with fewer than two dimensions are skipped earlier.
    if (!in_order || values.empty() || expected.front() != keys.front().size())
      return std::nullopt;
    return values;
  }

  // Large data in a form Python loads fast, equal to the literal.
  static std::optional<std::pair<std::string, std::size_t>>
  bulk_literal(const Value& value, const std::vector<List>& keys,
               const std::vector<std::vector<std::string>>& texts) {
    std::size_t entries = 1;
    for (const List& dim_keys : keys)
      entries *= dim_keys.size();
    if (entries < LARGE_DICT_ENTRIES)
      return std::nullopt;
    // Size alone is not enough: the product form has no way to leave out a key, so data with gaps
    // falls back to stream_by_keys().
    const auto values = values_filling(value, keys);
    if (!values)
      return std::nullopt;
    return std::make_pair(product_dict_expression(texts, *values), values->size());
  }

  static std::optional<std::pair<std::string, std::size_t>>
  flat_literal(const Value& value, const std::vector<List>& keys) {
    // With distinct keys the bulk form is tried first, then the streamed one. If streaming refuses
    // the data, the result is final, because flatten_by_keys() applies the same test to the same
    // positions and would refuse it too.
    if (const auto texts = distinct_key_texts(keys)) {
      if (auto bulk = bulk_literal(value, keys, *texts))
        return bulk;
      return stream_by_keys(value, keys, *texts);
    }
    const std::optional<Dict> flat_dict = flatten_by_keys(value, keys);
    if (!flat_dict)
      return std::nullopt;
    return std::make_pair(python_literal(*flat_dict), flat_dict->size());
  }

  // Handles sequences for parameters of two or more dimensions. Whenever the keys or positions do
  // not work out, it moves on without an error, and the name stays unmarked for the next stages.
  void write_nested_list_parameters() {
    for (const auto& [name, value] : working_data_pref_.as_dict()) {
      const Value* decl = param_decl_map_.find(name);
      if (decl == nullptr || !value.is_sequence())
        continue;
      const List dims = dimensions_of(*decl);
      if (dims.size() < 2)
        continue;
      const std::optional<std::vector<List>> keys = keys_per_dim(dims);
      if (!keys)
        continue;
      const auto literal = flat_literal(value, *keys);
      if (!literal)
        continue;
      write_assignment(name, literal->first);
      log_emitted("flattened dict", name, literal->second);
      mark_written(name, true);
      // The streamed and bulk forms leave no dictionary to inspect, but fits_keys() has made sure
      // that each key has one part per dimension.
      record_key_parts(name, dims.size());
    }
  }

  // ---- stage 3: dictionary-shaped data ----

  void write_dictionary_parameters() {
    for (const auto& [name, value] : working_data_pref_.as_dict()) {
      if (emitted(name))
        continue;
      const Value* pdecl = param_decl_map_.find(name);
      if (pdecl == nullptr)
        continue;
      // Called here for its check alone. The same call inside write_tuple_keyed() runs under
      // attempt(), where an error would be discarded and the form merely counted as not taken.
      checked_identifier(name);
      if (write_tuple_keyed(name, value, *pdecl))
        continue;
      if (write_label_keyed(name, value, *pdecl))
        continue;
      // Reached when neither dictionary form took the entry. Sequences are checked here against
      // the working data, outside attempt(), so a shape error is reported.
      if (value.is_sequence())
        frame_.check_shape(value, shape_checked_dimensions(*pdecl, value), frame_.working_data,
                           name.str());
    }
  }

  // Applies when at least one key is a sequence and every key has as many parts as the parameter
  // has dimensions. Keys (1, 2) and (3, 4) suit two dimensions; (1, 2) together with 3 gives two
  // different lengths and is refused.
  bool write_tuple_keyed(const Value& name, const Value& value, const Value& pdecl) {
    if (!value.is_dict())
      return false;
    const Dict& mapping = value.as_dict();
    const List keys = mapping.keys();
    if (!any_sequence(keys))
      return false;
    const List dims = dimensions_of(pdecl);
    std::set<std::size_t> key_lengths;
    for (const Value& key : keys)
      key_lengths.insert(key.is_sequence() ? key.size() : 1);
    if (key_lengths.size() != 1 || *key_lengths.begin() != dims.size())
      return false;
    return attempt([&] {
      frame_.bind_dims(dims);
      const bool has_list_vals = any_sequence(mapping.values());
      const bool all_full = std::all_of(keys.begin(), keys.end(),
                                        [&](const Value& k) { return frame_._is_full_key(k); });
      if (!has_list_vals && all_full) {
        write_normalised(name, mapping, "normalized scalar mapping");
        return true;
      }
      if (has_list_vals && !all_full && dims.size() == 2) {
        if (std::optional<Dict> flat = expanded_mapping(mapping, dims)) {
          write_mapping(name, *flat, "expanded flat mapping");
          return true;
        }
      }
      // The catch-all: once the key lengths match, the mapping is written with its values as they
      // are. From there the form is refused only if something throws.
      write_normalised(name, mapping, "fallback normalized mapping");
      return true;
    });
  }

  // Spreads each row over the elements of the second set. When the first set holds pairs and the
  // second holds 7 and 8, {(1, 2): [5, 6]} becomes {((1, 2), 7): 5, ((1, 2), 8): 6}. A single row
  // of another length cancels the whole expansion, so no partial mapping is written.
  std::optional<Dict> expanded_mapping(const Dict& mapping, const List& dims) const {
    if (dims[0].get("type") != Value("named_set_dimension") ||
        dims[1].get("type") != Value("named_set_dimension"))
      return std::nullopt;
    Value set1_elems;
    // A failed lookup leaves the elements none, which the next test treats like an empty set: no
    // expansion.
    attempt([&] {
      set1_elems = tuple_set(dims[1].get("name"), frame_.working_data);
      return true;
    });
    if (!set1_elems.truthy())
      return std::nullopt;
    List set1_norm;
    for (const Value& element : python_iteration(set1_elems))
      set1_norm.push_back(element.is_sequence() ? Value::tuple(element.items()) : element);
    Dict flat;
    for (const auto& [key, row] : mapping) {
      if (!row.is_sequence() || row.size() != set1_norm.size())
        return std::nullopt;
      const Value key_obj = normalised_key(key);
      for (std::size_t idx = 0; idx < set1_norm.size(); ++idx)
        flat.set(pair_key(key_obj, set1_norm[idx]), row.items()[idx]);
    }
    if (flat.empty())
      return std::nullopt;
    return flat;
  }

  void write_mapping(const Value& name, const Dict& mapping, const std::string& form) {
    write_assignment(name, python_literal(mapping));
    log_emitted(form, name, mapping.size());
    mark_written(name, true);
    record_key_parts(name, mapping);
  }

  // A mapping whose keys are all tuples is its own normalised form.
  void write_normalised(const Value& name, const Dict& mapping, const std::string& form) {
    if (std::all_of(mapping.begin(), mapping.end(),
                    [](const auto& item) { return item.first.is_tuple(); })) {
      write_mapping(name, mapping, form);
      return;
    }
    write_mapping(name, normalised_mapping(mapping), form);
  }

  bool write_label_keyed(const Value& name, const Value& value, const Value& pdecl) {
    if (!value.is_dict())
      return false;
    const Value dims = pdecl.get("dimensions", Value::list());
    if (dims.size() < 2)
      return false;
    // The dimensions are bound before their labels, and dict_val is cleared because _flatten()
    // adds to it.
    frame_.bind_dims(dims.items());
    frame_.bind_dimension_labels();
    frame_.dict_val = Dict{};
    std::string literal;
    // Distinct labels allow the text to be streamed straight from the data; otherwise the entries
    // go through dict_val, where repeated keys merge. A walk that finds no entry counts as a
    // failure. The assignment follows only after success, so a walk that throws halfway leaves no
    // line behind.
    const bool flattened = attempt([&] {
      if (frame_.labels_are_distinct())
        return stream_labels(value, literal) > 0;
      frame_._flatten(value, 0, {});
      literal = python_literal(frame_.dict_val);
      return !frame_.dict_val.empty();
    });
    if (!flattened)
      return false;
    write_assignment(name, literal);
    mark_written(name, true);
    return true;
  }

  // The literal of the label-keyed walk, written leaf by leaf; returns the number of entries.
  std::size_t stream_labels(const Value& value, std::string& out) const {
    std::size_t entries = 0;
    out = "{";
    frame_.walk_labels(value, 0, {},
                       [&](const List& prefix, const Value& label, const Value& leaf) {
                         out += entries++ == 0 ? "(" : ", (";
                         for (const Value& part : prefix) {
                           append_python_literal(out, part);
                           out += ", ";
                         }
                         append_python_literal(out, label);
                         out += prefix.empty() ? ",): " : "): ";
                         append_python_literal(out, leaf);
                       });
    out += '}';
    return entries;
  }

  // ---- stages 4 and 5: second pass ----

  void second_pass() {
    write_declared_sets();
    build_param_decl_map();
    for (const auto& [name, value] : working_data_pref_.as_dict()) {
      if (emitted(name))
        continue;
      if (write_set_by_range(name, value))
        continue;
      write_remaining_entry(name, value);
    }
  }

  bool write_set_by_range(const Value& name, const Value& value) {
    const Value* decl = param_decl_map_.find(name);
    if (decl == nullptr)
      return false;
    // One value that is not a sequence is enough to rule out this form. Once it is taken, a row of
    // the wrong length is an error and not a reason to try another form.
    if (value.is_dict() && is_set_by_range(*decl) && all_sequences(value.as_dict().values())) {
      write_row_dictionary(name, value.as_dict(), *decl);
      return true;
    }
    if (value.is_list() && value.size() > 0 && is_set_by_range(*decl))
      return write_row_list(name, value.items(), *decl);
    return false;
  }

  std::pair<std::int64_t, std::int64_t> set_by_range_bounds(const Value& decl) {
    // The rule stays set on the frame after this call, which is why write_range_dimension() sets
    // its own before it evaluates anything.
    frame_.eval_rule = BoundRule::Lenient;
    return frame_.get_range_bounds(decl["dimensions"].items()[1]);
  }

  // Over a range from 3 to 5, the row [7, 8, 9] under key 1 gives (1, 3): 7, (1, 4): 8 and (1, 5):
  // 9. Each row is checked before it is stored, and the assignment is written after the last one.
  void write_row_dictionary(const Value& name, const Dict& rows, const Value& decl) {
    const auto [start, end] = set_by_range_bounds(decl);
    const std::int64_t expected_len = range_length(start, end);
    frame_.dict_val = Dict{};
    for (const auto& [key, row] : rows) {
      check_row_length(name, key, row, expected_len);
      store_row(key, row, start);
    }
    write_assignment(name, python_literal(frame_.dict_val));
    mark_written(name, false);
    record_key_parts(name, frame_.dict_val);
  }

  static void check_row_length(const Value& name, const Value& key, const Value& row,
                               std::int64_t expected_len) {
    if (static_cast<std::int64_t>(row.size()) != expected_len) {
      throw zendro::SemanticError("Parameter '" + name.str() + "' row for key " + key.str() +
                                  " has length " + std::to_string(row.size()) + "; expected " +
                                  std::to_string(expected_len) + ".");
    }
  }

  // Column j belongs to the range value start + j, so the keys carry the range's own numbers and
  // not positions counted from zero.
  void store_row(const Value& key, const Value& row, std::int64_t start) {
    const List& cells = row.items();
    for (std::size_t j = 0; j < cells.size(); ++j)
      frame_.dict_val.set(
          pair_key(key, Value(static_cast<long long>(start) + static_cast<long long>(j))),
          cells[j]);
  }

  // Set elements as the first part of row keys: a tuple element as a tuple, any other element
  // bare, so that the keys are those the model's index expressions look up.
  List row_major_keys(const Value& set_name) const {
    const Value elements = tuple_set(set_name, frame_.working_data);
    List keys;
    if (!elements.truthy())
      return keys;
    for (const Value& element : python_iteration(elements))
      keys.push_back(DataSectionFrame::_to_key(element));
    return keys;
  }

  bool write_row_list(const Value& name, const List& rows, const Value& decl) {
    const List set_elems = row_major_keys(decl["dimensions"].items()[0]["name"]);
    const auto [start, end] = set_by_range_bounds(decl);
    const std::int64_t expected_len = range_length(start, end);
    auto fits = [&](const Value& row) {
      return row.is_sequence() && static_cast<std::int64_t>(row.size()) == expected_len;
    };
    // Key/row pairs are tried before row-major data, as both are lists of sequences. With a range
    // of length 2, [[1, 2], [3, 4]] looks like pairs, but the second part 2 is not a row, so it is
    // refused there and read as two rows of two values.
    if (write_tuple_range(name, rows, start, expected_len))
      return true;
    // Row i belongs to element i, so the counts must agree and each row must cover the range. A
    // mismatch is not an error here; the entry passes to write_remaining_entry().
    if (set_elems.size() != rows.size() || !std::all_of(rows.begin(), rows.end(), fits))
      return false;
    frame_.dict_val = Dict{};
    for (std::size_t i = 0; i < set_elems.size(); ++i)
      store_row(set_elems[i], rows[i], start);
    write_assignment(name, python_literal(frame_.dict_val));
    log_emitted("row-major flattened dict", name, frame_.dict_val.size());
    mark_written(name, false);
    record_key_parts(name, frame_.dict_val);
    return true;
  }

  // Takes data such as [[1, [7, 8, 9]]], where each item holds a key and its row. A refusal can
  // come after some rows are stored, so dict_val may be left half filled; write_row_list() clears
  // it before using it again.
  bool write_tuple_range(const Value& name, const List& rows, std::int64_t start,
                         std::int64_t expected_len) {
    const bool pairs = std::all_of(rows.begin(), rows.end(), [](const Value& item) {
      return item.is_sequence() && item.size() == 2;
    });
    if (!pairs)
      return false;
    frame_.dict_val = Dict{};
    for (const Value& item : rows) {
      const Value& cell = item.items()[1];
      if (!cell.is_sequence() || static_cast<std::int64_t>(cell.size()) != expected_len)
        return false;
      store_row(DataSectionFrame::_to_key(item.items()[0]), cell, start);
    }
    // Rows for a range of length zero store nothing, and the form is then declined instead of
    // writing an empty dictionary.
    if (frame_.dict_val.empty())
      return false;
    write_assignment(name, python_literal(frame_.dict_val));
    log_emitted("tuple-range flattened dict", name, frame_.dict_val.size());
    mark_written(name, false);
    record_key_parts(name, frame_.dict_val);
    return true;
  }

  void write_remaining_entry(const Value& name, const Value& value) {
    const Value* param_decl = param_decl_map_.find(name);
    if (param_decl != nullptr && logger().enabled(zendro::LogLevel::Debug)) {
      logger().debug("_generate_data_declarations: Emitting parameter " + name.str() +
                     " type=" + param_decl->get("type").str() +
                     " dims=" + param_decl->get("dimensions").str());
    }
    // A name declared as a typed set is written as one even if a parameter shares it. This line
    // comes after those of write_declared_sets(), so its value is the one the generated program
    // ends up with.
    if (find_declaration(name, kTypedSetKinds) != nullptr) {
      write_typed_set(name, value);
      return;
    }
    if (param_decl == nullptr)
      return;
    if (write_range_dimension(name, value, *param_decl))
      return;
    write_set_dimension(name, value, *param_decl);
  }

  static const Value* single_dimension(const Value& value, const Value& decl, const char* kind) {
    if (!value.is_list() || value.size() == 0)
      return nullptr;
    const Value dims = decl.get("dimensions", Value::list());
    if (dims.size() != 1 || dims.items()[0].get("type") != Value(kind))
      return nullptr;
    // Looked up in `decl` again because `dims` is a local value: a pointer into it would dangle
    // once the function returns.
    return &decl["dimensions"].items()[0];
  }

  // Map from the i-th element to the i-th value; none when the lengths differ.
  static std::optional<Dict> zip_elements(const List& elements, const List& values) {
    if (elements.size() != values.size())
      return std::nullopt;
    Dict mapping;
    // If an element occurs twice, the value at its later position replaces the earlier one.
    for (std::size_t i = 0; i < elements.size(); ++i)
      mapping.set(elements[i], values[i]);
    return mapping;
  }

  void write_dict_param(const Value& name, const Dict& mapping) {
    write_assignment(name, python_literal(mapping));
    mark_written(name, false);
    record_key_parts(name, mapping);
  }

  // The dimension's name may refer to a typed set with data or to a declared range, and the set is
  // tried first. In both cases a wrong number of values raises an error, while a name that is
  // neither makes the form return false.
  bool write_range_dimension(const Value& name, const Value& value, const Value& decl) {
    const Value* dim = single_dimension(value, decl, "named_range_dimension");
    if (dim == nullptr)
      return false;
    const Value& range_name = (*dim)["name"];
    const Value* set_entry = data_entry(range_name);
    if (find_declaration(range_name, kTypedSetKinds) != nullptr && set_entry != nullptr) {
      const List elements = python_iteration(unwrap_elements(*set_entry));
      const std::optional<Dict> mapping = zip_elements(elements, value.items());
      if (!mapping) {
        throw zendro::SemanticError("Parameter '" + name.str() + "' has " +
                                    std::to_string(value.size()) + " items but declared set '" +
                                    range_name.str() + "' has " + std::to_string(elements.size()) +
                                    " elements.");
      }
      write_dict_param(name, *mapping);
      return true;
    }
    const Value* range_decl = find_declaration(range_name, kRangeDeclarationKinds);
    if (range_decl == nullptr || !range_decl->truthy())
      return false;
    // Set before the bounds are evaluated, since the set-by-range forms may have left the lenient
    // rule on the frame.
    frame_.eval_rule = BoundRule::Strict;
    const std::int64_t start_idx = frame_.eval_expr((*range_decl)["start"]);
    const std::int64_t end_idx = frame_.eval_expr((*range_decl)["end"]);
    const std::int64_t expected_len = range_length(start_idx, end_idx);
    if (static_cast<std::int64_t>(value.size()) != expected_len) {
      throw zendro::SemanticError("Parameter '" + name.str() + "' has " +
                                  std::to_string(value.size()) + " items but declared range '" +
                                  range_name.str() + "' expects " + std::to_string(expected_len) +
                                  ".");
    }
    Dict mapping;
    // The end is included: a range from 3 to 5 with [7, 8, 9] gives {3: 7, 4: 8, 5: 9}. The length
    // check above keeps the index i - start_idx inside the list.
    for (std::int64_t i = start_idx; i <= end_idx; ++i)
      mapping.set(Value(static_cast<long long>(i)),
                  value.items()[static_cast<std::size_t>(i - start_idx)]);
    write_dict_param(name, mapping);
    return true;
  }

  // Tuple sets are read through tuple_set(), and an empty result there becomes an empty list. For
  // other sets the data comes first and the declared value second. The result is empty as an
  // optional only when the members are none, which is different from a set without elements.
  std::optional<List> declared_set_elements(const Value& set_name, const Value& set_decl) const {
    Value set_elems;
    if (is_one_of(set_decl.get("type"), kTupleSetKinds)) {
      set_elems = tuple_set(set_name, data_dict_);
      if (!set_elems.truthy())
        set_elems = Value::list();
    } else if (const Value* entry = data_entry(set_name)) {
      set_elems = *entry;
    } else {
      set_elems = set_decl.get("value", Value::list());
    }
    const Value& members = unwrap_elements(set_elems);
    if (members.is_none())
      return std::nullopt;
    return python_iteration(members);
  }

  void write_set_dimension(const Value& name, const Value& value, const Value& decl) {
    const Value* dim = single_dimension(value, decl, "named_set_dimension");
    if (dim == nullptr)
      return;
    const Value& set_name = (*dim)["name"];
    // Unlike for ranges, a count that does not match is no error. The declared elements are tried
    // first, then the raw data entry under the set's name, which also serves a set that has no
    // declaration of these kinds.
    if (const Value* set_decl = find_declaration(set_name, kElementSetKinds)) {
      const std::optional<List> elements = declared_set_elements(set_name, *set_decl);
      if (elements) {
        if (std::optional<Dict> mapping = zip_elements(*elements, value.items())) {
          write_dict_param(name, *mapping);
          return;
        }
      }
    }
    if (const Value* entry = data_entry(set_name)) {
      const List elements = python_iteration(unwrap_elements(*entry));
      if (std::optional<Dict> mapping = zip_elements(elements, value.items())) {
        write_dict_param(name, *mapping);
        return;
      }
    }
    gen_._add_code_line("");
  }
};

} // namespace

// Each call uses a fresh emitter, so no emitted names or working data carry over. The caller's
// `data_dict` keeps the rewrites made in stage 1.
void GurobiCodeGenerator::_generate_data_declarations(Value& data_dict) {
  DataSectionEmitter(*this, data_dict).run();
}

} // namespace solverscript
