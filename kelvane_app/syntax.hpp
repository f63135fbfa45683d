// What colouring and checking need of the toolkit's OPL lexers and parsers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

// One token: its kind (static text: the toolkit's name for it) and its span in the checked
// text, counted in code points.
struct SyntaxToken {
  std::string_view type;
  long long index = 0;
  long long length = 0;
};

// The first failure of a lexer or parser: its text and, where known, its line.
struct SyntaxFailure {
  enum class Stage { lexer, parser };
  Stage stage = Stage::lexer;
  std::optional<long long> lineno;
  std::string message;
};

// The text of a failure as the syntax field shows it: "Lexer Error on line 3: ..." (line 1
// when unknown), the message's first line only.
std::string syntax_failure_text(const SyntaxFailure& failure);

// The code-point spans [start, end) of a model text's comments and string literals, or the
// lexer's failure (and no spans) when it rejects the text. A lex given up part way holds only
// the spans found until then.
struct CommentAndStringSpans {
  std::vector<std::pair<long long, long long>> spans;
  std::optional<SyntaxFailure> failure;
  bool given_up = false;
};

// Asked now and then during a long pass: true when its outcome is no longer wanted.
using GiveUpCheck = std::function<bool()>;

struct SyntaxReport {
  std::vector<SyntaxToken> tokens; // empty after a lexer failure
  std::optional<SyntaxFailure> failure;
};

class SyntaxToolkit {
public:
  virtual ~SyntaxToolkit() = default;
  // Lexes the model text, then parses it when lexing succeeded.
  virtual SyntaxReport check_model(const std::string& code) const = 0;
  // The same with the data lexer and parser; the tokens serve the check only.
  virtual SyntaxReport check_data(const std::string& code) const = 0;
  // The tokens that colour the model text from byte `from`, a line start, to its end, lexed
  // without the text before `from`, which is read only for a comment still open there (its
  // rest comes first). A comment open at the end runs to the end; a line the lexer rejects
  // gets no tokens; of a line longer than the coloured columns, only the tokens that start
  // within them are given. Offsets count code points from `from`. The toolkit's model lexer
  // unless overridden.
  virtual std::vector<SyntaxToken> model_colour_tokens(std::string_view code,
                                                       std::size_t from) const;
  // The model text's comments and string literals, lexed without parsing; the lex is given up
  // once `give_up` says so, which it asks every few thousand tokens. The toolkit's model lexer
  // unless overridden.
  virtual CommentAndStringSpans model_comment_and_string_spans(std::string_view code,
                                                               const GiveUpCheck& give_up) const;
};

} // namespace kelvane

namespace kelvane {

// The toolkit's OPL lexers and parsers (zendro).
std::shared_ptr<const SyntaxToolkit> zendro_syntax_toolkit();

} // namespace kelvane
