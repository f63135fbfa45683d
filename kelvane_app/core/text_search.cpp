/*
 * Searches and replaces with PCRE2, for plain text and regular expressions alike. TextSearch
 * compiles the pattern once into its Engine, and SearchText checks the UTF-8 once so that each
 * match call can skip that check. Matches come back as byte ranges, and the walks step over empty
 * ones. Group contents live in the Engine's single match block, so a template has to be expanded
 * right after the match it belongs to. TextLines translates between byte offsets and line and
 * column positions.
 */
#include "kelvane_app/core/text_search.hpp"

// Has to come before the include: it makes the plain pcre2_ names stand for the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <variant>
#include <vector>

#include "kelvane_app/core/text_files.hpp"
#include "kelvane_app/core/utf8.hpp"
#include "zendro/values/ascii.hpp"

namespace kelvane {
using zendro::is_ascii_digit;
using zendro::is_ascii_letter;

namespace {

// One call of pcre2_match may try this many steps; a whole operation may run this long.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
// The limits above bound a single call, while this one bounds a loop of many cheap calls. It is
// checked between calls and never interrupts one.
constexpr auto kOperationBudget = std::chrono::seconds(2);

const char* const kTooComplex = "The regular expression needs too much backtracking on this text.";

// A parsed replacement template: literal text and group numbers.
using TemplatePiece = std::variant<std::string, std::uint32_t>;
using Template = std::vector<TemplatePiece>;

// The character a template escape stands for, with '\0' as the answer for a letter that has none.
// Here \b is a backspace, not a word boundary.
char escaped_character(char letter) {
  switch (letter) {
  case 'n':
    return '\n';
  case 't':
    return '\t';
  case 'r':
    return '\r';
  case 'f':
    return '\f';
  case 'v':
    return '\v';
  case 'a':
    return '\a';
  case 'b':
    return '\b';
  default:
    return '\0';
  }
}

SearchError bad_template(const std::string& why) {
  return SearchError(SearchError::Kind::invalid_template, "Invalid replacement template: " + why);
}

} // namespace

// Owns the PCRE2 objects. The const methods still write to the match block behind `data`, so one
// engine serves one search at a time.
struct TextSearch::Engine {
  bool regex = false;
  pcre2_code* code = nullptr;      // finds one match fast (memchr for its first character)
  pcre2_code* scan_code = nullptr; // for walks over every match: that memchr would scan to the
                                   // end of the text for each match of a caseless pattern
  pcre2_match_context* context = nullptr;
  pcre2_match_data* data = nullptr;

  // The PCRE2 free functions accept null, so an engine that was only partly set up when a compile
  // threw is released the same way.
  ~Engine() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    pcre2_code_free(scan_code);
    pcre2_code_free(code);
  }

  // The first match starting at or after `from` (an empty one included); throws when the
  // match limits are reached.
  std::optional<MatchRange> match_at(std::string_view text, std::size_t from, std::uint32_t options,
                                     bool scanning = false) const {
    // An offset equal to the size is still tried, since an empty match can lie at the very end.
    // One past it ends the walks.
    if (from > text.size()) {
      return std::nullopt;
    }
    // The text was checked once (SearchText); PCRE2 would check it again on every call.
    int rc = pcre2_match(scanning ? scan_code : code, reinterpret_cast<PCRE2_SPTR>(text.data()),
                         text.size(), from, options | PCRE2_NO_UTF_CHECK, data, context);
    if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) {
      return std::nullopt;
    }
    // Running out of steps, depth or memory depends on the text as well as the pattern, so it is
    // told apart from the other errors.
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
        rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_NOMEMORY) {
      throw SearchError(SearchError::Kind::too_complex, kTooComplex);
    }
    if (rc < 0) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(rc, message, sizeof message);
      throw SearchError(SearchError::Kind::invalid_pattern, reinterpret_cast<char*>(message));
    }
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    return MatchRange{ovector[0], ovector[1]};
  }

  // Calls visit(match) for every non-empty match from the top, left to right without overlap,
  // until visit returns false.
  template <class Visit> void for_each_match(std::string_view text, Visit visit) const {
    auto deadline = std::chrono::steady_clock::now() + kOperationBudget;
    std::size_t from = 0;
    while (auto found = match_at(text, from, 0, true)) {
      if (found->begin == found->end) {
        // Searching again from the same place would find the same empty match for ever. The step
        // covers a whole character because PCRE2, told to skip its check, needs an offset on a
        // character boundary.
        from = next_character(text, found->end);
      } else {
        if (!visit(*found)) {
          return;
        }
        // Going on from the end prevents overlap: "aa" is found twice in "aaaa", at 0 and at 2.
        from = found->end;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        throw SearchError(SearchError::Kind::too_complex, kTooComplex);
      }
    }
  }

  // The first non-empty match starting at or after `from`.
  std::optional<MatchRange> first_from(std::string_view text, std::size_t from) const {
    auto deadline = std::chrono::steady_clock::now() + kOperationBudget;
    while (auto found = match_at(text, from, 0)) {
      if (found->begin != found->end) {
        return found;
      }
      from = next_character(text, found->end);
      if (std::chrono::steady_clock::now() > deadline) {
        throw SearchError(SearchError::Kind::too_complex, kTooComplex);
      }
    }
    return std::nullopt;
  }

  // Goes to the start of the next character: two bytes on from an "é". From text.size() it gives
  // one more, which match_at answers with no match.
  static std::size_t next_character(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && is_utf8_continuation(static_cast<unsigned char>(text[at]))) {
      ++at;
    }
    return at;
  }

  std::uint32_t group_count() const {
    std::uint32_t count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    return count;
  }

  std::uint32_t group_by_name(const std::string& name) const {
    // A name made of digits is a group number, so \g<0> gives the whole match. The caller checks
    // the number against the pattern's groups.
    if (!name.empty() && std::all_of(name.begin(), name.end(), is_ascii_digit)) {
      return static_cast<std::uint32_t>(std::stoul(name));
    }
    int number = pcre2_substring_number_from_name(code, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
    if (number < 0) {
      throw bad_template("unknown group name '" + name + "'");
    }
    return static_cast<std::uint32_t>(number);
  }

  Template parse_template(std::string_view replacement) const {
    Template pieces;
    std::string literal;
    // Closes the literal collected so far and adds the group after it, so "a\1b" becomes "a",
    // group 1, "b". Group 0 passes the check, as it is the whole match.
    auto add_group = [&](std::uint32_t group) {
      if (group > group_count()) {
        throw bad_template("invalid group reference " + std::to_string(group));
      }
      pieces.emplace_back(std::move(literal));
      literal.clear();
      pieces.emplace_back(group);
    };
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      char c = replacement[i];
      if (c != '\\') {
        literal += c;
        continue;
      }
      if (++i == replacement.size()) {
        throw bad_template("bad escape (end of pattern)");
      }
      char next = replacement[i];
      if (is_ascii_digit(next) && next != '0') {
        std::uint32_t group = static_cast<std::uint32_t>(next - '0');
        // Takes at most two digits: "\123" is group 12 followed by the text "3", and it is refused
        // when the pattern has fewer than 12 groups.
        if (i + 1 < replacement.size() && is_ascii_digit(replacement[i + 1])) {
          group = group * 10 + static_cast<std::uint32_t>(replacement[++i] - '0');
        }
        add_group(group);
      } else if (next == 'g') {
        // At this point `i` is on the 'g', so the name starts two bytes later and ends before the
        // '>'. For "\g<ab>" these are offsets 1, 3 and 5.
        std::size_t close = replacement.find('>', i);
        if (i + 1 >= replacement.size() || replacement[i + 1] != '<' ||
            close == std::string_view::npos) {
          throw bad_template("missing group name");
        }
        add_group(group_by_name(std::string(replacement.substr(i + 2, close - i - 2))));
        // The loop's own step then moves past the '>'.
        i = close;
      } else if (next == '\\') {
        literal += '\\';
      } else if (escaped_character(next) != '\0') {
        literal += escaped_character(next);
      } else if (is_ascii_letter(next) || next == '0') {
        // Unknown letters and \0 are errors, while a backslash before another character, as in
        // "\.", stays in the text with it.
        throw bad_template(std::string("bad escape \\") + next);
      } else {
        literal += '\\';
        literal += next;
      }
    }
    pieces.emplace_back(std::move(literal));
    return pieces;
  }

  // The template filled from the groups of the last match (an unmatched group is empty).
  void expand(const Template& pieces, std::string_view text, std::string& out) const {
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    std::uint32_t pairs = pcre2_get_ovector_count(data);
    for (const TemplatePiece& piece : pieces) {
      if (const auto* literal = std::get_if<std::string>(&piece)) {
        out += *literal;
        continue;
      }
      std::uint32_t group = std::get<std::uint32_t>(piece);
      // A group that took no part in the match, such as the second one of (a)|(b) on "a", has
      // unset offsets that must not be used as positions.
      if (group < pairs && ovector[2 * group] != PCRE2_UNSET) {
        out.append(text.substr(ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group]));
      }
    }
  }

  // What one match becomes: the template in regex mode, the replacement itself otherwise.
  Template replacement_template(std::string_view replacement) const {
    // In plain mode a backslash has no meaning, so "\1" is inserted as those two characters.
    return regex ? parse_template(replacement) : Template{std::string(replacement)};
  }
};

namespace {

// The caller owns the result and has to free it. The length is passed along, so a zero byte does
// not end the pattern.
pcre2_code* compile(const std::string& pattern, std::uint32_t options) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   options, &error, &offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw SearchError(SearchError::Kind::invalid_pattern, reinterpret_cast<char*>(message));
  }
  return code;
}

// The bytes of the character that starts with `lead`, and the columns it takes.
std::size_t character_bytes(unsigned char lead) {
  // A byte that starts no sequence counts as one, so that walks move forward on it.
  return std::max<std::size_t>(utf8_sequence_length(lead), 1);
}

// Columns count UTF-16 units: a character of four UTF-8 bytes lies above U+FFFF and takes two.
std::size_t character_columns(unsigned char lead) {
  return character_bytes(lead) == 4 ? 2 : 1;
}

} // namespace

// The list starts with 0 and so is never empty, even for an empty text. A final line feed opens
// one more, empty line: "a\nb\n" gives 0, 2, 4.
TextLines::TextLines(std::string_view text) : starts_{0} {
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    starts_.push_back(at + 1);
  }
}

std::size_t TextLines::byte_at(std::string_view text, std::size_t line, std::size_t column) const {
  if (line == 0) {
    return 0;
  }
  if (line > starts_.size()) {
    return text.size();
  }
  std::size_t byte = starts_[line - 1];
  // The line ends before its line feed, so a column that is too large stops there instead of
  // running into the next line.
  std::size_t end = line < starts_.size() ? starts_[line] - 1 : text.size();
  for (std::size_t walked = 0; byte < end && walked < column;) {
    auto lead = static_cast<unsigned char>(text[byte]);
    walked += character_columns(lead);
    byte = std::min(end, byte + character_bytes(lead));
  }
  return byte;
}

std::pair<std::size_t, std::size_t> TextLines::line_column(std::string_view text,
                                                           std::size_t byte) const {
  byte = std::min(byte, text.size());
  auto after = std::upper_bound(starts_.begin(), starts_.end(), byte);
  std::size_t line = static_cast<std::size_t>(after - starts_.begin());
  std::size_t column = 0;
  for (std::size_t at = starts_[line - 1]; at < byte;) {
    auto lead = static_cast<unsigned char>(text[at]);
    column += character_columns(lead);
    at += character_bytes(lead);
  }
  return {line, column};
}

SearchText::SearchText(std::string text) : text_(std::move(text)) {
  // PCRE2's behaviour is undefined for invalid UTF-8 when its own check is off, so every text has
  // to pass here before a match.
  if (!is_valid_utf8(text_)) {
    throw SearchError(SearchError::Kind::invalid_pattern, "The text is not valid UTF-8.");
  }
}

TextSearch::TextSearch(const SearchSpec& spec) : engine_(std::make_unique<Engine>()) {
  engine_->regex = spec.regex;
  std::uint32_t options = PCRE2_UTF;
  if (!spec.regex) {
    // The find text is taken character by character, so "a.b" matches just those three characters
    // and needs no escaping.
    options |= PCRE2_LITERAL;
  }
  if (!spec.case_sensitive) {
    options |= PCRE2_CASELESS;
  }
  engine_->code = compile(spec.find, options);
  engine_->scan_code = compile(spec.find, options | PCRE2_NO_START_OPTIMIZE);
  engine_->context = pcre2_match_context_create(nullptr);
  // Both compiled forms come from the same pattern and have the same groups, so one match block
  // fits both.
  engine_->data = pcre2_match_data_create_from_pattern(engine_->code, nullptr);
  if (engine_->context == nullptr || engine_->data == nullptr) {
    throw std::bad_alloc();
  }
  pcre2_set_match_limit(engine_->context, kMatchLimit);
  pcre2_set_depth_limit(engine_->context, kDepthLimit);
}

// Defined here, where Engine is a complete type, because destroying the unique_ptr needs its
// destructor.
TextSearch::~TextSearch() = default;

std::optional<MatchRange> TextSearch::next(const SearchText& text, std::size_t from) const {
  if (auto found = engine_->first_from(text.view(), from)) {
    return found;
  }
  // Wraps round to the top. From 0 the whole text has been searched already, so there is no second
  // pass.
  return from == 0 ? std::nullopt : engine_->first_from(text.view(), 0);
}

// PCRE2 searches forwards only, so every match is visited. With matches at 2, 5 and 9, `before` 5
// gives 2, and `before` 2 wraps round to 9.
std::optional<MatchRange> TextSearch::previous(const SearchText& text, std::size_t before) const {
  std::optional<MatchRange> last_before;
  std::optional<MatchRange> last;
  engine_->for_each_match(text.view(), [&](MatchRange match) {
    (match.begin < before ? last_before : last) = match;
    return true;
  });
  return last_before ? last_before : last;
}

Replaced TextSearch::replace_all(const SearchText& searched, std::string_view replacement) const {
  std::string_view text = searched.view();
  // Parsed before the walk, so a bad template throws even when nothing matches.
  Template pieces = engine_->replacement_template(replacement);
  Replaced result;
  std::size_t copied = 0;
  engine_->for_each_match(text, [&](MatchRange match) {
    result.text.append(text.substr(copied, match.begin - copied));
    // Must run inside the visit, while the match block still holds this match's groups.
    engine_->expand(pieces, text, result.text);
    copied = match.end;
    ++result.count;
    return true;
  });
  result.text.append(text.substr(copied));
  return result;
}

std::optional<std::string> TextSearch::replacement_for(const SearchText& text, MatchRange match,
                                                       std::string_view replacement) const {
  Template pieces = engine_->replacement_template(replacement);
  // Matches again at the same place to refill the groups, which a MatchRange does not carry. The
  // whole text is passed, so a lookbehind still sees what comes before. A different range means
  // that the text or the pattern no longer gives this match, and nothing is returned.
  auto found = engine_->match_at(text.view(), match.begin, PCRE2_ANCHORED | PCRE2_NOTEMPTY_ATSTART);
  if (!found || *found != match) {
    return std::nullopt;
  }
  std::string out;
  engine_->expand(pieces, text.view(), out);
  return out;
}

} // namespace kelvane
