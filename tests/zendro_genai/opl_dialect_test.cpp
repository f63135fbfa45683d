// Every example of the dialect description parses, and each model compiles with the data
// block that follows it, so the description the prompts teach stays true.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "zendro/compiler/opl_compiler.hpp"
#include "zendro/genai/prompts.hpp"
#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_parser.hpp"

namespace zendro::genai {
namespace {

struct Example {
  std::string kind; // "model" or "data"
  std::string text;
  // Line of the opening fence, counted from 1; it serves the failure trace alone.
  int line = 0;
};

// Walks the text line by line, either outside a block or inside the one that open points to. A
// fence must be the whole line, so blocks with other marks are passed over, and a block that is
// never closed runs to the end of the text.
std::vector<Example> examples_of(const std::string& markdown) {
  std::vector<Example> examples;
  std::istringstream lines(markdown);
  std::string line;
  int number = 0;
  Example* open = nullptr;
  while (std::getline(lines, line)) {
    ++number;
    if (open != nullptr) {
      if (line == "```")
        open = nullptr;
      else
        open->text += line + "\n";
    } else if (line == "```model" || line == "```data") {
      examples.push_back(Example{line.substr(3), "", number});
      // The pointer into the vector stays valid because nothing more is pushed until the block has
      // closed and open is null again.
      open = &examples.back();
    }
  }
  return examples;
}

std::string dialect_file() {
  std::ifstream file(ZENDRO_OPL_DIALECT_FILE);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(OplDialect, ThePromptsCarryTheDescriptionAsItStands) {
  EXPECT_EQ(opl_dialect(), dialect_file());
  EXPECT_NE(generation_instructions().find(dialect_file()), std::string::npos);
}

TEST(OplDialect, EveryExampleParsesAndEveryModelCompilesWithItsData) {
  const std::vector<Example> examples = examples_of(dialect_file());
  // An unreadable file gives an empty text and no examples, and the loop below would then pass
  // without checking a thing.
  ASSERT_GE(examples.size(), 6u);
  for (std::size_t i = 0; i < examples.size(); ++i) {
    const Example& example = examples[i];
    SCOPED_TRACE("example on line " + std::to_string(example.line));
    if (example.kind == "data") {
      EXPECT_NO_THROW(parse_data(example.text));
      continue;
    }
    EXPECT_NO_THROW(parse_model(example.text));
    // Ends the test before the index i + 1 can run past the last example.
    ASSERT_LT(i + 1, examples.size());
    ASSERT_EQ(examples[i + 1].kind, "data") << "every model is followed by its data";
    EXPECT_NO_THROW(
        OPLCompiler().compile_model(example.text, examples[i + 1].text, SolverChoice::scipy));
  }
}

} // namespace
} // namespace zendro::genai
