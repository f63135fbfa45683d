// Syntax colouring and checking, and the debounced re-colouring after edits.
#include "kelvane_app/zezozo.hpp"

#include <tcl.h>

#include <algorithm>

namespace kelvane {
namespace {

// Decodes utf-8 into code points (a malformed byte stands for itself).
std::u32string code_points(const std::string& utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (i + extra >= utf8.size()) {
      extra = 0;
    }
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

bool is_word(char32_t c) {
  return Tcl_UniCharIsWordChar(static_cast<int>(c)) != 0;
}

bool is_digit(char32_t c) {
  return Tcl_UniCharIsDigit(static_cast<int>(c)) != 0;
}

// Ranges, as index pairs, collected per tag in the order tags are first used.
class TagRanges {
public:
  explicit TagRanges(const tk::TextIndex& index) : index_(index) {}
  void add(const std::string& tag, long long start, long long end) {
    auto found = std::find_if(tags_.begin(), tags_.end(),
                              [&](const auto& entry) { return entry.first == tag; });
    if (found == tags_.end()) {
      tags_.emplace_back(tag, std::vector<std::string>{});
      found = tags_.end() - 1;
    }
    found->second.push_back(index_.at(start));
    found->second.push_back(index_.at(end));
  }
  void apply(const tk::Text& editor) const {
    for (const auto& [tag, indices] : tags_) {
      editor.tag_add_ranges(tag, indices);
    }
  }

private:
  const tk::TextIndex& index_;
  std::vector<std::pair<std::string, std::vector<std::string>>> tags_;
};

// Whole-word, case-sensitive matches of keyword, left to right without overlaps.
void find_keyword(const std::u32string& code, const std::u32string& keyword, const char* tag,
                  TagRanges& ranges) {
  for (std::size_t at = code.find(keyword); at != std::u32string::npos;
       at = code.find(keyword, at + 1)) {
    std::size_t end = at + keyword.size();
    bool starts_word = at == 0 || !is_word(code[at - 1]);
    bool ends_word = end == code.size() || !is_word(code[end]);
    if (starts_word && ends_word) {
      ranges.add(tag, static_cast<long long>(at), static_cast<long long>(end));
      at = end - 1;
    }
  }
}

// Matches of \d+(\.\d+)? with any decimal digit.
void find_numbers(const std::u32string& code, TagRanges& ranges) {
  std::size_t i = 0;
  while (i < code.size()) {
    if (!is_digit(code[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < code.size() && is_digit(code[i])) {
      ++i;
    }
    if (i + 1 < code.size() && code[i] == U'.' && is_digit(code[i + 1])) {
      ++i;
      while (i < code.size() && is_digit(code[i])) {
        ++i;
      }
    }
    ranges.add("NUMBER", static_cast<long long>(start), static_cast<long long>(i));
  }
}

// The text before the first line break of any kind Python's splitlines knows.
std::string first_line(const std::string& text) {
  static const char* const breaks[] = {"\n",   "\r",   "\v",       "\f",           "\x1c",
                                       "\x1d", "\x1e", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
  std::size_t cut = text.size();
  for (const char* mark : breaks) {
    cut = std::min(cut, text.find(mark));
  }
  return text.substr(0, cut);
}

} // namespace

void ZEZOZO::highlight(const tk::Text& text_widget, bool is_data, bool validate) {
  if (!is_data && !validate) {
    return;
  }
  for (const auto& entry : TOKEN_COLORS) {
    text_widget.tag_remove(std::string(entry.kind), "1.0", "end");
  }
  text_widget.tag_remove("ERROR", "1.0", "end");
  std::string code = text_widget.get("1.0", "end");
  tk::TextIndex index(code);
  _last_syntax_error_by_widget[text_widget.path()] = std::nullopt;
  _last_syntax_error.reset();

  std::optional<SyntaxFailure> failure;
  TagRanges ranges(index);
  if (!is_data) {
    SyntaxReport report = syntax_->check_model(code);
    failure = report.failure;
    for (const auto& token : report.tokens) {
      if (is_token_kind(token.type)) {
        ranges.add(token.type, token.index, token.index + token.length);
      }
    }
  } else {
    if (validate) {
      failure = syntax_->check_data(code).failure;
    }
    std::u32string points = code_points(code);
    find_keyword(points, U"param", "PARAM", ranges);
    find_keyword(points, U"set", "SET", ranges);
    find_keyword(points, U"true", "BOOLEAN", ranges);
    find_keyword(points, U"false", "BOOLEAN", ranges);
    find_numbers(points, ranges);
  }
  ranges.apply(text_widget);
  if (failure) {
    long long lineno = failure->lineno.value_or(1);
    std::string line = first_line(failure->message);
    text_widget.call("tag", "add", "ERROR", std::to_string(lineno) + ".0",
                     std::to_string(lineno) + ".end");
    std::string prefix = failure->stage == SyntaxFailure::Stage::lexer ? "Lexer Error on line "
                                                                       : "Parser Error on line ";
    std::string message = prefix + std::to_string(lineno) + ": " +
                          (failure->message.empty() ? "Unknown syntax error" : line);
    _last_syntax_error_by_widget[text_widget.path()] = message;
    _last_syntax_error = message;
  }
}

void ZEZOZO::_on_text_change(const tk::Text& text_widget, bool is_data) {
  _update_caret_position(text_widget);
  _schedule_highlight(text_widget, is_data);
}

void ZEZOZO::_schedule_highlight(const tk::Text& text_widget, bool is_data) {
  if (_shutting_down) {
    return;
  }
  _cancel_scheduled_highlight(text_widget, "fast");
  _cancel_scheduled_highlight(text_widget, "validate");
  auto pass = [this, text_widget, is_data](bool validate) {
    return [this, text_widget, is_data, validate] {
      _run_scheduled_highlight(text_widget, is_data, validate);
    };
  };
  if (is_data) {
    _highlight_after_ids[{text_widget.path(), "fast"}] =
        interp_.after(_highlight_debounce_ms, pass(false));
  }
  _highlight_after_ids[{text_widget.path(), "validate"}] =
      interp_.after(_highlight_validate_idle_ms, pass(true));
}

void ZEZOZO::_cancel_scheduled_highlight(const tk::Text& text_widget, const std::string& kind) {
  auto found = _highlight_after_ids.find({text_widget.path(), kind});
  if (found == _highlight_after_ids.end()) {
    return;
  }
  std::string id = found->second;
  _highlight_after_ids.erase(found);
  try {
    interp_.after_cancel(id);
  } catch (const std::exception&) {
  }
}

} // namespace kelvane
