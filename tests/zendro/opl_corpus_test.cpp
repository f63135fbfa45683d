// The fixture corpus: every file parses into a well-formed tree, short ones match their
// expected tree, and damaged copies of them raise only clean syntax errors, the same from a
// token list, from a stream of tokens and through the checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "opl_test_support.hpp"
#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_parser.hpp"
#include "zendro/values/value_codec.hpp"

namespace {

namespace fs = std::filesystem;
using opl_test::read_text;
using opl_test::same_tree;
using opl_test::well_formed;

std::vector<fs::path> corpus_files(const std::string& extension) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(opl_test::models_dir())) {
    if (entry.path().extension() == extension)
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<fs::path> parser_fixtures(const std::string& extension) {
  std::vector<fs::path> files;
  for (const fs::path& path : corpus_files(extension)) {
    if (path.parent_path().filename() == "parser")
      files.push_back(path);
  }
  return files;
}

// `name.mod` is checked against `name.model.json`, `name.dat` against `name.data.json`.
void check_expected(const fs::path& source, const zendro::Value& tree, const char* suffix) {
  fs::path expected = source;
  expected.replace_extension(suffix);
  if (!fs::exists(expected))
    return;
  EXPECT_TRUE(same_tree(tree, zendro::decode(read_text(expected)))) << source;
}

TEST(OPLCorpus, EveryModelParsesIntoAWellFormedTree) {
  const std::vector<fs::path> models = parser_fixtures(".mod");
  ASSERT_FALSE(models.empty());
  for (const fs::path& path : models) {
    SCOPED_TRACE(path.string());
    const std::string text = read_text(path);
    const zendro::Value tree = zendro::parse_model(text);
    EXPECT_TRUE(well_formed(tree));
    EXPECT_TRUE(same_tree(tree, zendro::OPLParser().parse(zendro::OPLLexer().tokenize(text))));
    std::string printed;
    for (const std::string& piece : zendro::print_model(text))
      printed += piece;
    EXPECT_EQ(printed, tree.repr());
    check_expected(path, tree, ".model.json");
  }
}

TEST(OPLCorpus, EveryDataFileParsesIntoItsDictionary) {
  const std::vector<fs::path> data_files = parser_fixtures(".dat");
  ASSERT_FALSE(data_files.empty());
  for (const fs::path& path : data_files) {
    SCOPED_TRACE(path.string());
    const std::string text = read_text(path);
    const zendro::Value data = zendro::parse_data(text);
    EXPECT_TRUE(data.is_dict());
    EXPECT_TRUE(
        same_tree(data, zendro::OPLDataParser().parse(zendro::OPLDataLexer().tokenize(text))));
    check_expected(path, data, ".data.json");
  }
}

// The tokens' text, separated by spaces, each on its original line.
std::string tokens_text(const std::vector<const zendro::Token*>& sequence) {
  std::string text;
  int line = 1;
  for (const zendro::Token* token : sequence) {
    for (; line < token->lineno; ++line)
      text += '\n';
    text += token->value + ' ';
  }
  return text;
}

// Damages text the way editing does: cuts, repeats, swaps and inserts, including bytes that
// are not UTF-8 and fragments of the language.
class Mutator {
public:
  explicit Mutator(unsigned seed) : random_(seed) {}

  std::string mutate(std::string text) {
    const int edits = 1 + pick(3);
    for (int k = 0; k < edits; ++k)
      text = edit(std::move(text));
    return text;
  }

  // One edit of the token sequence (drop, repeat elsewhere, swap, or replace by another
  // token of the text), written back with the original line breaks.
  std::string mutate_tokens(const std::vector<zendro::Token>& tokens) {
    std::vector<const zendro::Token*> sequence;
    for (const zendro::Token& token : tokens)
      sequence.push_back(&token);
    if (sequence.size() < 2)
      return "";
    const auto any = [&] {
      return static_cast<std::size_t>(pick(static_cast<int>(sequence.size())));
    };
    const std::size_t at = any();
    switch (pick(4)) {
    case 0:
      sequence.erase(sequence.begin() + static_cast<std::ptrdiff_t>(at));
      break;
    case 1:
      sequence.insert(sequence.begin() + static_cast<std::ptrdiff_t>(at), sequence[any()]);
      break;
    case 2:
      std::swap(sequence[at], sequence[(at + 1) % sequence.size()]);
      break;
    default:
      sequence[at] = sequence[any()];
    }
    return tokens_text(sequence);
  }

private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  std::size_t position(const std::string& text) {
    return std::uniform_int_distribution<std::size_t>(0, text.size())(random_);
  }

  std::string edit(std::string text) {
    // clang-format off
    static const std::vector<std::string> fragments = {
        "(", ")", "[", "]", "{", "}", "<", ">", "..", "...", ";", ",", ":", "=>", "==", "!=",
        "-", "sum(i in R)", "forall(", "\"", "/*", "//", "\n", "#[", "]#", "\xF0\x9F\x98\x80",
        "\xFF", "\xC3", "9999999999999999999999", "1e999", "_x", "__", "not ", "true", "x",
        "int ", "dvar ", "range ", "tuple ", "?", "<1,2>", "[1]", "[i]", ".cost", "=> ", "&& ",
        "|| ", "!", "i in ", "x[", "sum(", "min(", "1..", "#[1: 2]#", "++",
        "dexpr float d = "};
    // clang-format on
    const std::size_t at = position(text);
    switch (pick(4)) {
    case 0: { // cut
      const std::size_t length = std::min<std::size_t>(1 + pick(12), text.size() - at);
      return text.erase(at, length);
    }
    case 1: { // repeat a piece
      const std::size_t length = std::min<std::size_t>(1 + pick(40), text.size() - at);
      const std::string piece = text.substr(at, length);
      return text.insert(position(text), piece);
    }
    case 2: // insert a fragment
      return text.insert(at, fragments[pick(static_cast<int>(fragments.size()))]);
    default: // truncate
      return text.substr(0, at);
    }
  }

  std::mt19937 random_;
};

// How reading a text ended: nothing when it parsed, else the failure's stage, line and message.
struct Outcome {
  std::string stage;
  int line = 0;
  std::string message;
  std::string text() const { return stage + " " + std::to_string(line) + ": " + message; }
};

template <typename Read> Outcome outcome_of(Read read) {
  try {
    read();
  } catch (const zendro::LexerError& error) {
    return {"lexer", error.lineno(), error.what()};
  } catch (const zendro::ParserError& error) {
    return {"parser", error.lineno(), error.what()};
  }
  return {};
}

// A damaged text either parses or raises a SyntaxError with a line inside the text. Parsing its
// token list, parsing it as a stream of tokens, printing a model and checking end the same way.
void expect_clean(const std::string& text, bool model) {
  const Outcome parsed = outcome_of([&] {
    if (model) {
      zendro::OPLParser().parse(zendro::OPLLexer().tokenize(text));
    } else {
      zendro::OPLDataParser().parse(zendro::OPLDataLexer().tokenize(text));
    }
  });
  const Outcome streamed = outcome_of([&] {
    if (model) {
      zendro::parse_model(text);
    } else {
      zendro::parse_data(text);
    }
  });
  const Outcome printed = outcome_of([&] {
    if (model)
      zendro::print_model(text);
  });
  const Outcome checked = outcome_of([&] {
    if (model) {
      zendro::check_model(text);
    } else {
      zendro::check_data(text);
    }
  });
  EXPECT_EQ(streamed.text(), parsed.text()) << text;
  EXPECT_EQ(checked.text(), parsed.text()) << text;
  if (model) {
    EXPECT_EQ(printed.text(), parsed.text()) << text;
  }
  if (parsed.stage.empty())
    return;
  const auto lines = 1 + std::count(text.begin(), text.end(), '\n');
  EXPECT_GE(parsed.line, 1) << text;
  EXPECT_LE(parsed.line, lines) << text;
  EXPECT_EQ(parsed.message.find('\n'), std::string::npos) << text;
}

TEST(OPLCorpus, DamagedFilesGiveOnlyCleanErrors) {
  Mutator mutator(20240611);
  std::vector<std::pair<std::string, bool>> sources;
  for (const fs::path& path : corpus_files(".mod"))
    sources.emplace_back(read_text(path), true);
  for (const fs::path& path : corpus_files(".dat"))
    sources.emplace_back(read_text(path), false);
  ASSERT_FALSE(sources.empty());
  std::vector<std::vector<zendro::Token>> token_lists;
  for (const auto& [text, model] : sources) {
    token_lists.push_back(model ? zendro::OPLLexer().tokenize(text)
                                : zendro::OPLDataLexer().tokenize(text));
  }
  constexpr int rounds = 5000;
  for (int k = 0; k < rounds; ++k) {
    const std::size_t source = static_cast<std::size_t>(k) % sources.size();
    const bool model = sources[source].second;
    expect_clean(mutator.mutate(sources[source].first), model);
    expect_clean(mutator.mutate_tokens(token_lists[source]), model);
    if (::testing::Test::HasFailure())
      return;
  }
}

// Every deletion of one token, and every insertion of one token of each kind the file uses,
// at every position of the short fixtures.
TEST(OPLCorpus, EverySingleTokenEditGivesACleanError) {
  for (const char* extension : {".mod", ".dat"}) {
    const bool model = std::string(extension) == ".mod";
    for (const fs::path& path : parser_fixtures(extension)) {
      const std::string text = read_text(path);
      const std::vector<zendro::Token> tokens =
          model ? zendro::OPLLexer().tokenize(text) : zendro::OPLDataLexer().tokenize(text);
      // One token of each kind that opens, closes, separates or joins something.
      static const std::set<std::string_view> structural = {
          "LBRACKET", "RPAREN", "DOT", "COMMA", "SEMI", "IMPLIES", "NAME", "NUMBER"};
      std::map<std::string_view, const zendro::Token*> kinds;
      for (const zendro::Token& token : tokens) {
        if (structural.contains(token.type))
          kinds.emplace(token.type, &token);
      }
      std::vector<const zendro::Token*> sequence;
      for (const zendro::Token& token : tokens)
        sequence.push_back(&token);
      for (std::size_t at = 0; at <= sequence.size(); ++at) {
        for (const auto& [kind, token] : kinds) {
          std::vector<const zendro::Token*> edited = sequence;
          edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(at), token);
          expect_clean(tokens_text(edited), model);
        }
        if (at < sequence.size()) {
          std::vector<const zendro::Token*> edited = sequence;
          edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(at));
          expect_clean(tokens_text(edited), model);
        }
        if (::testing::Test::HasFailure())
          return;
      }
    }
  }
}

} // namespace
