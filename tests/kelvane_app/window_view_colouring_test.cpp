#include "gui_fixture.hpp"

#include "kelvane_app/core/colour_spans.hpp"
#include "zendro/opl/opl_lexer.hpp"

namespace kelvane::testing {
namespace {

struct TokenAt {
  std::string type;
  long long index = 0;
  long long length = 0;
  bool operator==(const TokenAt&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TokenAt& token) {
  return out << token.type << "@" << token.index << "+" << token.length;
}

std::vector<TokenAt> plain(const std::vector<SyntaxToken>& tokens) {
  std::vector<TokenAt> out;
  for (const auto& token : tokens) {
    out.push_back({std::string(token.type), token.index, token.length});
  }
  return out;
}

long long code_points(std::string_view text) {
  return std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
}

// The whole text's tokens from the code point `from` on, counted from there; a comment that
// crosses it keeps its rest.
std::vector<TokenAt> whole_text_tokens_from(const std::string& code, long long from) {
  std::vector<TokenAt> out;
  for (const auto& token : zendro::OPLLexer().tokenize(code)) {
    long long end = token.index + code_points(token.value);
    if (end > from) {
      long long start = std::max<long long>(token.index, from);
      out.push_back({std::string(token.type), start - from, end - start});
    }
  }
  return out;
}

std::vector<std::size_t> line_starts(const std::string& code) {
  std::vector<std::size_t> starts{0};
  for (std::size_t at = code.find('\n'); at != std::string::npos; at = code.find('\n', at + 1)) {
    starts.push_back(at + 1);
  }
  return starts;
}

// Comment and string marks inside one another, escapes and characters of several bytes:
// lexed from any line on, the text colours as the whole text does.
TEST(ModelColourTokens, FromEveryLineTheyAreTheWholeTextsTokens) {
  const std::vector<std::string> texts = {
      "a /* x \"q\n y */ b // c /* d\n\"s /* t\" e\nf /* g\n\n h */ int+ i;\n",
      "\"a \\\" /* b\" c\n/* \"d */ e\n//* no block\ny\n",
      "/* \xF0\x9F\x98\x80\n \xC3\xA9 */ x = \"\xC3\xA9\"; /* one */ /* two\n*/ z\n",
      "subject to {\n x <= 1.5;\n}\n",
  };
  auto syntax = zendro_syntax_toolkit();
  for (const std::string& code : texts) {
    for (std::size_t from : line_starts(code)) {
      EXPECT_EQ(plain(syntax->model_colour_tokens(code, from)),
                whole_text_tokens_from(code, code_points(code.substr(0, from))))
          << code << " from byte " << from;
    }
  }
}

// A line the lexer rejects loses its colours alone; a comment still open runs to the end.
TEST(ModelColourTokens, RejectedLinesAndAnOpenCommentColourTheRest) {
  const std::string code = "x = 1;\ny = @;\nz;/* open\n w";
  auto tokens = plain(zendro_syntax_toolkit()->model_colour_tokens(code, 0));
  auto first_line = whole_text_tokens_from("x = 1;\n", 0);
  ASSERT_GT(tokens.size(), first_line.size());
  EXPECT_EQ(std::vector<TokenAt>(tokens.begin(), tokens.begin() + first_line.size()), first_line);
  long long third_line = 14;
  EXPECT_EQ(std::vector<TokenAt>(tokens.begin() + first_line.size(), tokens.end()),
            (std::vector<TokenAt>{{"NAME", third_line, 1},
                                  {"SEMI", third_line + 1, 1},
                                  {"COMMENT", third_line + 2, 10}}));
}

// Of a line longer than the coloured columns, only the tokens that start within them come,
// a string across the limit whole; a fault past them costs the line nothing, and a comment
// opened past them still covers the line below.
TEST(ModelColourTokens, ALongLineIsLexedOnlyOverItsColouredColumns) {
  std::string line = "x = y";
  while (line.size() + 12 < COLOURED_COLUMNS) {
    line += " + y";
  }
  line += " + \"a string across the limit\" + y + @ + y /* opened";
  const std::string code = "int n = 1;\n" + line + "\n  closed */ int z;\n";
  std::string lexable = code;
  lexable[lexable.find('@')] = 'y';
  auto line_start = static_cast<long long>(code.find('\n') + 1);
  long long cut = line_start + COLOURED_COLUMNS;
  long long below = line_start + static_cast<long long>(line.size()) + 1;
  std::vector<TokenAt> expected;
  for (const TokenAt& token : whole_text_tokens_from(lexable, 0)) {
    if (token.index < cut || token.index >= below || token.type == "COMMENT") {
      expected.push_back(token);
    }
  }
  auto tokens = plain(zendro_syntax_toolkit()->model_colour_tokens(code, 0));
  EXPECT_EQ(tokens, expected);
  auto string = std::find_if(tokens.begin(), tokens.end(),
                             [](const TokenAt& token) { return token.type == "STRING_LITERAL"; });
  ASSERT_NE(string, tokens.end());
  EXPECT_LT(string->index, cut);
  EXPECT_GT(string->index + string->length, cut);
  EXPECT_EQ(tokens.back().type, "SEMI");
}

using ViewColouring = GuiTest;

bool has_tag(const tk::Text& editor, const std::string& index, const std::string& tag) {
  auto names = editor.tag_names(index);
  return std::find(names.begin(), names.end(), tag) != names.end();
}

// 500 lines: a declaration on every line but those of a comment over lines 240 to 400,
// longer than the view and its margins.
std::string model_with_long_comment() {
  std::string text;
  for (int line = 1; line <= 500; ++line) {
    if (line == 240) {
      text += "/* notes begin\n";
    } else if (line == 400) {
      text += "   notes end */ float after = 2;\n";
    } else if (line > 240 && line < 400) {
      text += "   float inside = 1;\n";
    } else {
      text += "float c" + std::to_string(line) + " = 1;\n";
    }
  }
  return text;
}

// While the check of a long model runs, what comes into view and what is typed there are
// coloured from the text, comments that began above the view included.
TEST_F(ViewColouring, ModelInViewIsColouredWhileTheCheckRuns) {
  auto& window = start();
  focus_editor(window.model_text);
  ASSERT_TRUE(finish_colouring());
  int before = syntax->model_checks;
  syntax->hold();
  window.model_text.insert("1.0", model_with_long_comment());
  window.highlight(window.model_text);
  ASSERT_TRUE(pump_until([&] { return syntax->model_checks > before; }));
  EXPECT_TRUE(has_tag(window.model_text, "1.0", "FLOAT"));
  EXPECT_TRUE(has_tag(window.model_text, "1.6", "NAME"));
  EXPECT_FALSE(has_tag(window.model_text, "390.3", "COMMENT"));
  window.model_text.call("yview", "385.0");
  EXPECT_TRUE(pump_until([&] { return has_tag(window.model_text, "390.3", "COMMENT"); }));
  EXPECT_FALSE(has_tag(window.model_text, "390.3", "FLOAT"));
  EXPECT_FALSE(has_tag(window.model_text, "240.0", "COMMENT")); // above the view's margin
  EXPECT_TRUE(has_tag(window.model_text, "400.16", "FLOAT"));
  window.model_text.insert("392.3", "dvar ");
  window._on_text_change(window.model_text);
  window.model_text.insert("402.0", "dvar ");
  window._on_text_change(window.model_text);
  EXPECT_TRUE(pump_until([&] { return has_tag(window.model_text, "402.0", "DVAR"); }));
  EXPECT_TRUE(has_tag(window.model_text, "392.3", "COMMENT"));
  EXPECT_FALSE(has_tag(window.model_text, "392.3", "DVAR"));
  EXPECT_TRUE(window._editor_passes[window.model_text.path()].running);
  syntax->release();
  EXPECT_TRUE(finish_colouring());
}

// A pass of a text replaced meanwhile does not hold up the new text's pass, and its outcome,
// arriving after the new text's, never reaches the new text.
TEST_F(ViewColouring, NewTextsPassStartsWithoutWaitingForTheOldOnes) {
  auto& window = start();
  window.editor_notebook.select(window.data_frame);
  focus_editor(window.data_text);
  ASSERT_TRUE(finish_colouring());
  int before = syntax->data_checks;
  syntax->hold("param 1;\n\n");
  window.data_text.insert("1.0", "param 1;\n");
  window.highlight(window.data_text, true);
  ASSERT_TRUE(pump_until([&] { return syntax->data_checks == before + 1; }));
  window.data_text.erase("1.0", "end");
  window.data_text.insert("1.0", "n = 22; set\n");
  window.highlight(window.data_text, true);
  ASSERT_TRUE(finish_colouring()); // while the old text's check is still held
  EXPECT_EQ(syntax->data_checks, before + 2);
  syntax->data_report.failure = SyntaxFailure{SyntaxFailure::Stage::parser, 1, "old text"};
  syntax->release();
  pump_for(std::chrono::milliseconds(100));
  EXPECT_EQ(range_text(window.data_text, "ERROR"), "");
  EXPECT_EQ(window.status_syntax_var->get(), "Syntax OK");
  EXPECT_EQ(range_text(window.data_text, "PARAM"), "");
  EXPECT_EQ(range_text(window.data_text, "NUMBER"), "22");
  EXPECT_EQ(range_text(window.data_text, "SET"), "set");
}

// The syntax field never calls an unchecked text fine: it says the check is under way, or
// keeps the last check's error on a line the edit left alone; a text checked as it stands
// is not checked again.
TEST_F(ViewColouring, SyntaxFieldWaitsForTheCheckOfTheTextAsItStands) {
  auto& window = start();
  focus_editor(window.model_text);
  ASSERT_TRUE(finish_colouring());
  const std::string checking = "Checking syntax\xE2\x80\xA6";
  int before = syntax->model_checks;
  syntax->hold();
  window.model_text.insert("1.0", "dvar x\nint y;\n");
  window.highlight(window.model_text);
  EXPECT_EQ(window.status_syntax_var->get(), checking);
  ASSERT_TRUE(pump_until([&] { return syntax->model_checks > before; }));
  window._update_caret_position(window.model_text);
  EXPECT_EQ(window.status_syntax_var->get(), checking);
  syntax->model_report.failure = SyntaxFailure{SyntaxFailure::Stage::parser, 1, "broken"};
  syntax->release();
  ASSERT_TRUE(finish_colouring());
  const std::string error = "Parser Error on line 1: broken";
  EXPECT_EQ(window.status_syntax_var->get(), error);

  syntax->hold();
  window.model_text.insert("3.0", "int z;\n");
  window.highlight(window.model_text);
  EXPECT_EQ(window.status_syntax_var->get(), error);
  syntax->model_report.failure.reset();
  syntax->release();
  ASSERT_TRUE(finish_colouring());
  EXPECT_EQ(window.status_syntax_var->get(), "Syntax OK");

  int checks = syntax->model_checks;
  window.highlight(window.model_text);
  EXPECT_EQ(window.status_syntax_var->get(), "Syntax OK");
  EXPECT_FALSE(window.syntax_check_under_way(window.model_text));
  ASSERT_TRUE(finish_colouring());
  EXPECT_EQ(syntax->model_checks, checks);
}

} // namespace
} // namespace kelvane::testing
