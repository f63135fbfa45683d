// Python reads the written data section back as exactly the data the model was given.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>

#include "data_fixtures.hpp"

namespace solverscript::testing {
namespace {

namespace fs = std::filesystem;

// A program file in a private temporary folder, removed with the folder.
class ProgramFile {
public:
  // Makes the folder and writes `text` into it, or throws when no folder can be made.
  explicit ProgramFile(const std::string& text) {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, and
    // afterwards it holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "kelvane-data-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    // The stream is a temporary that closes at the end of this statement, so the text is flushed
    // to disk before Python opens the file.
    std::ofstream(path()) << text;
  }
  ~ProgramFile() {
    // The overload that takes an error code reports failure through it instead of throwing, which
    // a destructor must not do.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // A copy would remove the same folder a second time, possibly while the other object still needs
  // it.
  ProgramFile(const ProgramFile&) = delete;
  ProgramFile& operator=(const ProgramFile&) = delete;
  fs::path path() const { return folder_ / "program.py"; }

private:
  fs::path folder_;
};

// Lets unique_ptr end a popen stream with pclose, which also waits for the child process; fclose
// would not. unique_ptr skips the deleter for a null pipe.
struct PipeCloser {
  void operator()(FILE* pipe) const { pclose(pipe); }
};

// What Python prints running `program`, standard error included.
std::string run_python(const std::string& program) {
  // Declared before the pipe and so destroyed after it: pclose has waited for Python by the time
  // the folder is removed.
  const ProgramFile file(program);
  // Joining standard error to the output puts a Python traceback into the compared text, where a
  // failing test shows it.
  const std::string command = "/usr/bin/python3 " + file.path().string() + " 2>&1";
  std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
  if (!pipe)
    throw std::runtime_error("cannot start python");
  std::string output;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  // A read may fill only part of the buffer, so just the n bytes received are appended. Zero ends
  // the loop.
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
    output.append(buffer.data(), n);
  return output;
}

// The data section followed by `print(repr(<name>))` for each name.
std::string evaluate(const DataSection& section, const std::vector<std::string>& names) {
  // The names are pasted in as Python expressions, so a caller can also pass a lookup such as
  // `pairs[('b', 2)]`.
  std::string program;
  for (const std::string& line : section.lines())
    program += line + "\n";
  for (const std::string& name : names)
    program += "print(repr(" + name + "))\n";
  return run_python(program);
}

// The expected side of `evaluate`: one repr per line, as Python's print writes them. Comparing
// text also lets NaN match, which would be unequal to itself as a number.
std::string reprs(const std::vector<Value>& values) {
  std::string out;
  for (const Value& value : values)
    out += value.repr() + "\n";
  return out;
}

// `f` is given as a plain list and must come back keyed by the element at the same position: ('a',
// 1) gets None, the emoji gets nan, and 7 gets 1e-05. `S_index` must map each element to its
// zero-based position. The elements mix a tuple, a non-ASCII character, both kinds of quote and
// the word `true` inside a string, so that quoting and literal conversion are both exercised.
TEST(DataSectionInPython, ScalarsOfEveryKindSurvive) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Value elements = list({tup({"a", 1}), "\xF0\x9F\x98\x80", "it's \"x\"", "a true b", 7});
  const Value values = list({Value(), nan, -inf, inf, 1e-05});
  DataSection s({param("f", {set_dim("S")}), typed_set_ext("S")},
                rec({{"S", elements}, {"f", values}}));
  zendro::Dict expected;
  for (std::size_t i = 0; i < elements.size(); ++i)
    expected.set(elements.items()[i], values.items()[i]);
  EXPECT_EQ(evaluate(s, {"f", "S", "S_index"}), reprs({Value::dict(expected), elements,
                                                       rec({{tup({"a", 1}), 0},
                                                            {"\xF0\x9F\x98\x80", 1},
                                                            {"it's \"x\"", 2},
                                                            {"a true b", 3},
                                                            {7, 4}})}));
}

// Four ways of writing two-dimensional data must end as one form, a dictionary keyed by (first,
// second). `nested` goes by position, `keyed` mixes a list row with a dictionary row, `pairs`
// holds [key, row] entries, and `tupled` already has full keys.
TEST(DataSectionInPython, MultiDimensionalShapes) {
  const Value items = list({"a", "b"});
  DataSection s({typed_set_ext("Items"), range_decl("R", num(1), num(2)),
                 param("nested", {set_dim("Items"), range_dim("R", num(1), num(2))}),
                 param("keyed", {set_dim("Items"), range_dim("R", num(1), num(2))}),
                 param("pairs", {set_dim("Items"), range_no_bounds("R")}),
                 param("tupled", {set_dim("Items"), set_dim("Items")})},
                rec({{"Items", items},
                     {"nested", list({list({1.5, Value()}), list({3, 4})})},
                     {"keyed", rec({{"a", list({1, 2})}, {"b", rec({{1, 3}, {2, 4}})}})},
                     {"pairs", list({list({"a", list({5, 6})}), list({"b", list({7, 8})})})},
                     {"tupled", rec({{tup({"a", "b"}), "x"}, {tup({"b", "a"}), "y"}})}}));
  // Builds the expected dictionary in row order; the order matters because the comparison is on
  // printed text.
  auto by_items_and_range = [](const Value& v11, const Value& v12, const Value& v21,
                               const Value& v22) {
    return rec(
        {{tup({"a", 1}), v11}, {tup({"a", 2}), v12}, {tup({"b", 1}), v21}, {tup({"b", 2}), v22}});
  };
  EXPECT_EQ(evaluate(s, {"nested", "keyed", "pairs", "tupled", "pairs[('b', 2)]"}),
            reprs({by_items_and_range(1.5, Value(), 3, 4), by_items_and_range(1, 2, 3, 4),
                   by_items_and_range(5, 6, 7, 8),
                   rec({{tup({"a", "b"}), "x"}, {tup({"b", "a"}), "y"}}), Value(8)}));
}

// Rows of a tuple set become Python tuples, while rows of a tuple array become one dictionary of
// fields per index. The second route has two values for three fields, so its record ends at `d`
// and has no `cost`.
TEST(DataSectionInPython, TupleArraysAndTupleSets) {
  DataSection s({tuple_type("Arc", {"o", "d", "cost"}), tuple_set_ext("Arcs", "Arc"),
                 typed_set_ext("Routes"), tuple_array("route", "Arc", "Routes")},
                rec({{"Arcs", list({list({1, 2, 3.5}), list({2, 3, Value()})})},
                     {"Routes", rec({{"elements", list({"r1", "r2"})}})},
                     {"route", list({list({1, 2, 1e300}), list({"x\ny", 3})})}}));
  EXPECT_EQ(evaluate(s, {"Arcs", "Routes", "route"}),
            reprs({list({tup({1, 2, 3.5}), tup({2, 3, Value()})}), list({"r1", "r2"}),
                   rec({{"r1", rec({{"o", 1}, {"d", 2}, {"cost", 1e300}})},
                        {"r2", rec({{"o", "x\ny"}, {"d", 3}})}})}));
}

} // namespace
} // namespace solverscript::testing
