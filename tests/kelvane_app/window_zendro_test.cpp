/*
 * Runs the window with the toolkit's own lexers and parsers and reads the outcome back from the
 * editors' tags. Each test inserts text, calls highlight and waits in finish_colouring before it
 * looks, because the check goes on after the call returns. Two tests use short texts written here;
 * the last walks a folder of fixtures and compares each file's ranges and syntax field with a
 * recorded line.
 */
#include "gui_fixture.hpp"

#include "kelvane_app/core/text_files.hpp"
#include "zendro/opl/opl_lexer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace kelvane::testing {
namespace {

class WithToolkit : public GuiTest {
protected:
  WithToolkit() { options.syntax = nullptr; } // the toolkit's own lexers and parsers
};

// The four-byte character in the opening comment makes byte offsets and character counts differ
// from the first line on, so a colour placed by bytes would miss its token.
const char* const kModel = "/* \xF0\x9F\x98\x80 every kind */ range R = 1..3;\n"
                           "int n = ...;\n"
                           "float c[R] = ...;\n"
                           "{string} S = ...;\n"
                           "tuple T { int a; float b; }\n"
                           "{T} Ts = ...;\n"
                           "boolean flag = true;\n"
                           "dvar int+ x[R];\n"
                           "dvar float+ y;\n"
                           "dvar boolean z;\n"
                           "minimize sum(i in R) c[i] * x[i] + y; // cost\n"
                           "subject to {\n"
                           "  forall(i in R) x[i] <= n;\n"
                           "  y >= -0.5;\n"
                           "  y == 1;\n"
                           "  sum(t in Ts) t.b != 2;\n"
                           "}\n";

TEST_F(WithToolkit, ColoursEveryTokenOfARealModelOverItsOwnText) {
  auto& window = start();
  window.model_text.insert("1.0", kModel);
  window.highlight(window.model_text);
  ASSERT_TRUE(finish_colouring());
  EXPECT_EQ(window._last_syntax_error, std::nullopt);
  // Tk keeps a newline after the last character of a text widget, so one is added here to match.
  auto tokens = zendro::OPLLexer().tokenize(std::string(kModel) + "\n");
  tk::TextIndex index(std::string(kModel) + "\n");
  std::size_t coloured = 0;
  std::set<std::string> kinds;
  for (const auto& token : tokens) {
    std::string kind(token.type);
    if (!is_token_kind(kind)) {
      continue;
    }
    auto names = window.model_text.tag_names(index.at(token.index));
    EXPECT_NE(std::find(names.begin(), names.end(), kind), names.end()) << token.value;
    ++coloured;
    kinds.insert(kind);
  }
  // The checks in the loop run only for tokens that get past is_token_kind; this floor keeps the
  // test from passing with few or none.
  EXPECT_GE(kinds.size(), 20u);
  std::size_t ranges = 0;
  for (const auto& entry : TOKEN_COLORS) {
    ranges += window.model_text.tag_ranges(std::string(entry.kind)).size() / 2;
  }
  EXPECT_LE(ranges, coloured); // adjacent tokens of one kind may merge into one range
  EXPECT_EQ(range_text(window.model_text, "RANGE"), "range");
  EXPECT_EQ(range_text(window.model_text, "FORALL"), "forall");
  EXPECT_EQ(range_text(window.model_text, "COMMENT"), "/* \xF0\x9F\x98\x80 every kind */|// cost");
}

// The objective lacks its closing semicolon, which is the parser's business and not the lexer's,
// so dvar still gets its colour.
TEST_F(WithToolkit, BrokenModelAndDataMarkTheirErrorLines) {
  auto& window = start();
  window.model_text.insert("1.0", "dvar float+ x;\nminimize x\nsubject to { x >= 1; }\n");
  window.highlight(window.model_text);
  ASSERT_TRUE(finish_colouring());
  ASSERT_TRUE(window._last_syntax_error.has_value());
  EXPECT_EQ(window._last_syntax_error->rfind("Parser Error on line ", 0), 0u)
      << *window._last_syntax_error;
  EXPECT_FALSE(range_text(window.model_text, "ERROR").empty());
  EXPECT_EQ(range_text(window.model_text, "DVAR"), "dvar");

  // This pass replaces the model's error in _last_syntax_error. The lexer rejects the $, the whole
  // second line is marked, and the numbers on both sides of the $ keep their colour.
  window.data_text.insert("1.0", "n = 3;\nc = [1, 2 $ 3];\n");
  window.highlight(window.data_text, true);
  ASSERT_TRUE(finish_colouring());
  ASSERT_TRUE(window._last_syntax_error.has_value());
  EXPECT_EQ(window._last_syntax_error->rfind("Lexer Error on line 2: ", 0), 0u)
      << *window._last_syntax_error;
  EXPECT_EQ(range_text(window.data_text, "ERROR"), "c = [1, 2 $ 3];");
  EXPECT_EQ(range_text(window.data_text, "NUMBER"), "3|1|2|3");
}

// The colour and error ranges of every fixture model and data file, with the syntax field,
// as recorded in colouring_record.txt: one line "path, hash of the ranges, syntax field".
const std::filesystem::path kFixtures = KELVANE_MODELS_DIR;
const std::filesystem::path kRecord = KELVANE_COLOURING_RECORD;

// 64-bit FNV-1a as 16 hex digits with leading zeros. Without the cast a byte above 0x7F would be
// sign-extended where char is signed and give another hash.
std::string fnv1a(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (char c : text) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

std::string every_tag_range(ZEZOZO& window, const tk::Text& editor) {
  // Asks for every line, since a pass may leave lines far from the view uncoloured. The text built
  // below goes into the recorded hash, so a change to its layout or to the order of TOKEN_COLORS
  // invalidates the record.
  window.colour_lines(editor, 1, 1L << 30);
  std::string ranges;
  for (const auto& entry : TOKEN_COLORS) {
    ranges += std::string(entry.kind) + ":";
    for (const auto& index : editor.tag_ranges(std::string(entry.kind))) {
      ranges += " " + index;
    }
    ranges += "\n";
  }
  for (const auto& index : editor.tag_ranges("ERROR")) {
    ranges += " " + index;
  }
  return ranges;
}

// Maps the path before the first tab to the whole line. A record that can't be opened gives an
// empty map, and then every fixture fails its comparison.
std::map<std::string, std::string> recorded_colouring() {
  std::map<std::string, std::string> lines;
  std::ifstream in(kRecord);
  for (std::string line; std::getline(in, line);) {
    lines[line.substr(0, line.find('\t'))] = line;
  }
  return lines;
}

TEST_F(WithToolkit, EveryFixtureEndsWithTheRecordedColoursAndSyntaxField) {
  auto& window = start();
  std::vector<std::filesystem::path> fixtures;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kFixtures)) {
    auto extension = entry.path().extension();
    if (entry.is_regular_file() && (extension == ".mod" || extension == ".dat")) {
      fixtures.push_back(entry.path());
    }
  }
  // Directory iteration has no fixed order; sorting keeps a newly written record comparable with
  // the old one.
  std::sort(fixtures.begin(), fixtures.end());
  auto recorded = recorded_colouring();
  std::string record;
  for (const auto& path : fixtures) {
    bool is_data = path.extension() == ".dat";
    const tk::Text& editor = is_data ? window.data_text : window.model_text;
    editor.erase("1.0", "end");
    editor.insert("end", read_text_file(path.string()));
    editor.mark_set("insert", "1.0");
    window.highlight(editor, is_data);
    ASSERT_TRUE(finish_colouring());
    window._update_caret_position(editor);
    std::string name = std::filesystem::relative(path, kFixtures).generic_string();
    std::string line = name + "\t" + fnv1a(every_tag_range(window, editor)) + "\t" +
                       window.status_syntax_var->get();
    EXPECT_EQ(line, recorded[name]);
    record += line + "\n";
  }
  // Writes the lines just computed to the path in the variable, even after mismatches, because
  // EXPECT_EQ lets the loop go on.
  if (const char* out = std::getenv("KELVANE_RECORD_COLOURING")) {
    std::ofstream(out) << record;
  }
}

} // namespace
} // namespace kelvane::testing
