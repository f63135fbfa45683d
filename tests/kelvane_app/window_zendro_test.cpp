#include "gui_fixture.hpp"

#include "zendro/opl/opl_lexer.hpp"

#include <algorithm>
#include <set>

namespace kelvane::testing {
namespace {

class WithToolkit : public GuiTest {
protected:
  WithToolkit() { options.syntax = nullptr; } // the toolkit's own lexers and parsers
};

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
  EXPECT_EQ(window._last_syntax_error, std::nullopt);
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

TEST_F(WithToolkit, BrokenModelAndDataMarkTheirErrorLines) {
  auto& window = start();
  window.model_text.insert("1.0", "dvar float+ x;\nminimize x\nsubject to { x >= 1; }\n");
  window.highlight(window.model_text);
  ASSERT_TRUE(window._last_syntax_error.has_value());
  EXPECT_EQ(window._last_syntax_error->rfind("Parser Error on line ", 0), 0u)
      << *window._last_syntax_error;
  EXPECT_FALSE(range_text(window.model_text, "ERROR").empty());
  EXPECT_EQ(range_text(window.model_text, "DVAR"), "dvar");

  window.data_text.insert("1.0", "n = 3;\nc = [1, 2 $ 3];\n");
  window.highlight(window.data_text, true);
  ASSERT_TRUE(window._last_syntax_error.has_value());
  EXPECT_EQ(window._last_syntax_error->rfind("Lexer Error on line 2: ", 0), 0u)
      << *window._last_syntax_error;
  EXPECT_EQ(range_text(window.data_text, "ERROR"), "c = [1, 2 $ 3];");
  EXPECT_EQ(range_text(window.data_text, "NUMBER"), "3|1|2|3");
}

} // namespace
} // namespace kelvane::testing
