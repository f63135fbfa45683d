// Large multi-dimensional data is written in a form Python loads fast; Python must read it
// back as exactly the dictionary the literal form gives: same keys, order, values and types.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unistd.h>

#include "data_fixtures.hpp"
#include "solverscript/data_literals.hpp"

namespace solverscript::testing {
namespace {

// One parameter's data: its declarations, nested data, and the dictionary it must become.
struct Shape {
  // Serves as the key in the data dictionary and as the Python variable that the program prints
  // and compares.
  std::string name;
  List declarations;
  Value data;
  // Keyed by tuples. Shapes over a string set also carry a "__set__" entry, which has to be
  // removed before comparing.
  zendro::Dict expected;
};

// Keys start at 1 and include count, matching the range declarations from 1 to the size that go
// with them.
List keys_of_range(int count) {
  List keys;
  for (int i = 1; i <= count; ++i)
    keys.push_back(i);
  return keys;
}

// Nested lists over the product of `dims`, leaf(position) at each position, and the flat
// dictionary keyed by tuples of the dimensions' keys.
std::pair<Value, zendro::Dict>
nested_and_flat(const std::vector<List>& dims,
                const std::function<Value(const std::vector<std::size_t>&)>& leaf) {
  zendro::Dict flat;
  // Shared by all levels of the recursion: each level pushes its index before going deeper and
  // pops it afterwards, so at a leaf it holds one index per dimension.
  std::vector<std::size_t> position;
  // A std::function, because the lambda has to call itself by name. It reads dims[0] straight
  // away, so dims must not be empty.
  std::function<Value(std::size_t)> build = [&](std::size_t depth) -> Value {
    List items;
    for (std::size_t i = 0; i < dims[depth].size(); ++i) {
      position.push_back(i);
      if (depth + 1 == dims.size()) {
        List key;
        for (std::size_t d = 0; d < position.size(); ++d)
          key.push_back(dims[d][position[d]]);
        // The leaf is evaluated once and its value goes into both structures, so the nested data
        // and the expected dictionary cannot disagree.
        Value value = leaf(position);
        // Entries are added with the last dimension moving fastest: two dimensions of two keys
        // give (1, 1), (1, 2), (2, 1), (2, 2). The test compares repr texts, so this order is part
        // of what is expected.
        flat.set(Value::tuple(std::move(key)), value);
        items.push_back(std::move(value));
      } else {
        items.push_back(build(depth + 1));
      }
      position.pop_back();
    }
    return list(std::move(items));
  };
  Value nested = build(0);
  return {std::move(nested), std::move(flat)};
}

// Prefixing the range names with the parameter's name, as in ints_R0 and ints_R1, keeps them
// distinct when all shapes are joined into one section.
Shape range_shape(const std::string& name, const std::vector<int>& sizes,
                  const std::function<Value(const std::vector<std::size_t>&)>& leaf) {
  Shape shape{name, {}, Value(), {}};
  std::vector<List> dims;
  List dimensions;
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    const std::string range = name + "_R" + std::to_string(d);
    shape.declarations.push_back(range_decl(range, num(1), num(sizes[d])));
    dimensions.push_back(range_dim(range, num(1), num(sizes[d])));
    dims.push_back(keys_of_range(sizes[d]));
  }
  shape.declarations.push_back(param(name, std::move(dimensions)));
  std::tie(shape.data, shape.expected) = nested_and_flat(dims, leaf);
  return shape;
}

// The keys hold both kinds of quote, so neither quoting style can write them without an escape.
Shape string_keyed_shape(const std::string& name, int items, int columns,
                         const std::function<Value(const std::vector<std::size_t>&)>& leaf) {
  Shape shape{name, {}, Value(), {}};
  List item_keys;
  for (int i = 0; i < items; ++i)
    item_keys.push_back("it'em \"" + std::to_string(i) + "\"");
  const std::string set = name + "_Items";
  const std::string range = name + "_R";
  shape.declarations = {typed_set_ext(set), range_decl(range, num(1), num(columns)),
                        param(name, {set_dim(set), range_dim(range, num(1), num(columns))})};
  std::tie(shape.data, shape.expected) = nested_and_flat({item_keys, keys_of_range(columns)}, leaf);
  // A plain string key cannot collide with the tuple keys of the real entries.
  shape.expected.set(Value("__set__"), list(item_keys)); // read off below, not a parameter
  return shape;
}

const double kInf = std::numeric_limits<double>::infinity();

// The first four shapes have 10,000 entries each (three_d is 25 * 20 * 20) and the last has 100.
// The leaf functions run while each shape is being built and only their values are kept, so
// capturing the local specials by reference is fine.
std::vector<Shape> shapes() {
  // These are values whose text form is easily lost or altered: nan, the infinities, the sign of
  // -0.0, and 0.1 + 0.2, which needs 17 digits. The shape cycles through them along rows and
  // columns.
  const std::array<Value, 8> specials = {std::nan(""), kInf,      -kInf, -0.0,
                                         1e-300,       0.1 + 0.2, 1e22,  -12345};
  return {
      range_shape("ints", {100, 100},
                  [](const auto& p) { return Value(static_cast<int>(p[0] * p[1]) - 50); }),
      range_shape("three_d", {25, 20, 20},
                  [](const auto& p) {
                    // Mixes integers and floats along the last dimension: position (3, 1, 0) gives
                    // 0.5 and (3, 1, 1) gives the integer 3. Turning everything into one number
                    // type would show up in the repr.
                    return p[2] % 2 ? Value(static_cast<int>(p[0])) : Value(p[1] * 0.5);
                  }),
      string_keyed_shape("special", 100, 100,
                         [&](const auto& p) { return specials[(p[0] + p[1]) % specials.size()]; }),
      string_keyed_shape("texts", 100, 100,
                         [](const auto& p) {
                           // Row 1, column 2 gives (7 + 2) % 4 = 1, the default Value.
                           // Neighbouring columns thus differ in type, among text, default,
                           // boolean and integer.
                           const std::size_t k = (p[0] * 7 + p[1]) % 4;
                           return k == 0   ? Value("a'b\"c\\ 😀")
                                  : k == 1 ? Value()
                                  : k == 2 ? Value(true)
                                           : Value(static_cast<int>(p[1]));
                         }),
      range_shape("small", {10, 10}, [](const auto& p) { return Value(p[0] + p[1] * 0.25); }),
  };
}

// The data dictionary and declarations of every shape together.
DataSection section_of(const std::vector<Shape>& all) {
  List declarations;
  zendro::Dict data;
  for (const Shape& shape : all) {
    declarations.insert(declarations.end(), shape.declarations.begin(), shape.declarations.end());
    data.set(Value(shape.name), shape.data);
    // Only string-keyed shapes have this entry; their set needs data of its own, under the name
    // that string_keyed_shape declared.
    if (const Value* items = shape.expected.find(Value("__set__")))
      data.set(Value(shape.name + "_Items"), *items);
  }
  return DataSection(std::move(declarations), Value(std::move(data)));
}

zendro::Dict without_set(zendro::Dict dict) {
  zendro::Dict out;
  for (const auto& [key, value] : dict)
    if (key != Value("__set__"))
      out.set(key, value);
  return out;
}

// pclose also waits for the child process to finish. unique_ptr does not call the deleter on a
// null pointer, so a failed popen needs no check here.
struct PipeCloser {
  void operator()(FILE* pipe) const { pclose(pipe); }
};

std::string run_python(const std::string& program) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-large-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters in place, so from here on pattern is the
  // path of the directory.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path file = std::filesystem::path(pattern) / "program.py";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Python opens it.
  std::ofstream(file) << program;
  // Error output is merged into the pipe, so a Python traceback appears in the failed comparison
  // instead of being lost.
  std::unique_ptr<FILE, PipeCloser> pipe(
      popen(("/usr/bin/python3 " + file.string() + " 2>&1").c_str(), "r"));
  std::string output;
  std::array<char, 4096> buffer{};
  // If popen failed the loop does not run and the output stays empty. The count n is passed on
  // because fread does not terminate the buffer.
  for (std::size_t n = 0; pipe && (n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
    output.append(buffer.data(), n);
  // Closing the pipe waits for Python to exit, so the directory is not removed while it is still
  // running.
  pipe.reset();
  std::filesystem::remove_all(pattern);
  return output;
}

// All shapes share one program and one Python run: first the section's own lines, then one
// comparison per shape, each printing a line such as "ints True".
TEST(LargeDataInPython, TheBulkFormEqualsTheLiteralAcrossShapes) {
  const std::vector<Shape> all = shapes();
  const DataSection section = section_of(all);
  std::string program;
  for (const std::string& line : section.lines())
    program += line + "\n";
  std::string expected_output;
  for (const Shape& shape : all) {
    const zendro::Dict expected = without_set(shape.expected);
    const bool large = expected.size() >= LARGE_DICT_ENTRIES;
    const std::string written = section.assignment(shape.name);
    // rfind with position 0 can only match at the start, so a result of 0 means the assignment
    // begins with this prefix. The expected form follows from the entry count, which checks the
    // threshold as well.
    EXPECT_EQ(written.rfind(shape.name + (large ? " = dict(zip(" : " = {"), 0), 0u)
        << written.substr(0, 80);
    // repr compares keys, their order, values and their types (1 and 1.0 differ; nan shows).
    program += "print(" + zendro::str_repr(shape.name) + ", repr(" + shape.name + ") == repr(" +
               python_literal(expected) + "))\n";
    expected_output += shape.name + " True\n";
  }
  EXPECT_EQ(run_python(program), expected_output);
}

} // namespace
} // namespace solverscript::testing
