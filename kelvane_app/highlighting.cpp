// Syntax colouring and checking, and the debounced re-colouring after edits.
#include "kelvane_app/zezozo.hpp"

#include <tcl.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace kelvane {
namespace {

// The code point at a byte of utf-8 text and the bytes it takes (a malformed byte stands for
// itself).
struct CodePoint {
  char32_t value;
  std::size_t bytes;
};

CodePoint code_point_at(std::string_view utf8, std::size_t at) {
  auto lead = static_cast<unsigned char>(utf8[at]);
  std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (at + extra >= utf8.size()) {
    extra = 0;
  }
  char32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    value = (value << 6) | (static_cast<unsigned char>(utf8[at + k]) & 0x3F);
  }
  return {value, extra + 1};
}

long line_of(const std::string& index) {
  return std::stol(index.substr(0, index.find('.')));
}

long column_of(const std::string& index) {
  auto dot = index.find('.');
  return dot == std::string::npos ? 0 : std::stol(index.substr(dot + 1));
}

bool is_word(char32_t c) {
  return Tcl_UniCharIsWordChar(static_cast<int>(c)) != 0;
}

bool is_digit(char32_t c) {
  return Tcl_UniCharIsDigit(static_cast<int>(c)) != 0;
}

// The tag's place in TOKEN_COLORS, or -1 for a kind that has no colour.
int tag_number(std::string_view kind) {
  static const std::unordered_map<std::string_view, int> numbers = [] {
    std::unordered_map<std::string_view, int> by_kind;
    for (std::size_t i = 0; i < TOKEN_COLORS.size(); ++i) {
      by_kind.emplace(TOKEN_COLORS[i].kind, static_cast<int>(i));
    }
    return by_kind;
  }();
  auto found = numbers.find(kind);
  return found == numbers.end() ? -1 : found->second;
}

// Spans of one colouring pass, placed by code-point offsets of a text that starts at the
// beginning of first_line, within the coloured columns of each line.
class SpanCollector {
public:
  explicit SpanCollector(const tk::TextIndex& index, long first_line = 1)
      : index_(index), first_line_(first_line) {}
  void add(std::string_view tag, long long start, long long end) {
    int number = tag_number(tag);
    if (number >= 0) {
      add_coloured_parts(spans_, {number, position(start), position(end)}, [this](long line) {
        return static_cast<long>(
            index_.line_columns(static_cast<std::size_t>(line - first_line_ + 1)));
      });
    }
  }
  std::vector<ColourSpan> take() { return std::move(spans_); }

private:
  TextPosition position(long long offset) const {
    auto [line, column] = index_.line_column(offset);
    return {static_cast<long>(line) + first_line_ - 1, static_cast<long>(column)};
  }
  const tk::TextIndex& index_;
  long first_line_;
  std::vector<ColourSpan> spans_;
};

std::vector<ColourSpan> token_spans(std::string_view code, const std::vector<SyntaxToken>& tokens,
                                    long first_line = 1) {
  tk::TextIndex index(code);
  SpanCollector ranges(index, first_line);
  for (const auto& token : tokens) {
    ranges.add(token.type, token.index, token.index + token.length);
  }
  return ranges.take();
}

// A walk over utf-8 text that keeps the line and the column (in the text widget's units: a
// character beyond the BMP takes two) it has reached.
class TextWalk {
public:
  explicit TextWalk(std::string_view text) : text_(text) {}
  bool at_end() const { return byte_ >= text_.size(); }
  char32_t next() const { return code_point_at(text_, byte_).value; }
  // The code point after the next one, or none at the end.
  std::optional<char32_t> after_next() const {
    std::size_t at = byte_ + code_point_at(text_, byte_).bytes;
    return at < text_.size() ? std::optional(code_point_at(text_, at).value) : std::nullopt;
  }
  void step() {
    CodePoint point = code_point_at(text_, byte_);
    byte_ += point.bytes;
    if (point.value == U'\n') {
      place_ = {place_.line + 1, 0};
    } else {
      place_.column += point.bytes == 4 ? 2 : 1;
    }
  }
  std::size_t byte() const { return byte_; }
  TextPosition place() const { return place_; }

private:
  std::string_view text_;
  std::size_t byte_ = 0;
  TextPosition place_;
};

// The tag of a data keyword, or -1 for any other word.
int data_keyword_tag(std::string_view word) {
  static const int param = tag_number("PARAM");
  static const int set = tag_number("SET");
  static const int boolean = tag_number("BOOLEAN");
  if (word == "param") {
    return param;
  }
  if (word == "set") {
    return set;
  }
  return word == "true" || word == "false" ? boolean : -1;
}

// Steps over \d+(\.\d+)? with any decimal digit; the walk stands on a digit.
void step_over_number(TextWalk& walk) {
  while (!walk.at_end() && is_digit(walk.next())) {
    walk.step();
  }
  std::optional<char32_t> after_point = walk.at_end() ? std::nullopt : walk.after_next();
  if (!walk.at_end() && walk.next() == U'.' && after_point && is_digit(*after_point)) {
    walk.step();
    while (!walk.at_end() && is_digit(walk.next())) {
      walk.step();
    }
  }
}

// Four keywords as whole words, and the numbers wherever they stand (inside words too), in
// one walk over the text; within the coloured columns of each line.
std::vector<ColourSpan> data_spans(std::string_view code) {
  static const int number = tag_number("NUMBER");
  std::vector<ColourSpan> spans;
  auto add = [&spans](const ColourSpan& span) {
    if (auto part = coloured_part(span)) {
      spans.push_back(*part);
    }
  };
  TextWalk walk(code);
  bool after_word = false;
  while (!walk.at_end()) {
    TextPosition start = walk.place();
    char32_t point = walk.next();
    if (is_digit(point)) {
      step_over_number(walk);
      add({number, start, walk.place()});
      after_word = true;
      continue;
    }
    if (is_word(point) && !after_word) {
      TextWalk word_end = walk;
      while (!word_end.at_end() && is_word(word_end.next())) {
        word_end.step();
      }
      int keyword = data_keyword_tag(code.substr(walk.byte(), word_end.byte() - walk.byte()));
      if (keyword >= 0) {
        add({keyword, start, word_end.place()});
        walk = word_end;
        after_word = true;
        continue;
      }
    }
    after_word = is_word(point);
    walk.step();
  }
  return spans;
}

std::string line_start(long line) {
  return std::to_string(line) + ".0";
}

std::size_t byte_of_line(std::string_view code, long line) {
  std::size_t at = 0;
  for (long passed = 1; passed < line && at < code.size(); ++passed) {
    std::size_t end = code.find('\n', at);
    at = end == std::string_view::npos ? code.size() : end + 1;
  }
  return at;
}

// The model's lines in the region, lexed from the text up to their end; only the spans in
// the region's columns, so that many long lines in view cost no more than their parts in it.
std::vector<ColourSpan> model_spans_in(const SyntaxToolkit& syntax, const tk::Text& text_widget,
                                       const TextRegion& region) {
  std::string code = text_widget.get("1.0", line_start(region.last_line + 1));
  std::size_t from = byte_of_line(code, region.first_line);
  std::vector<ColourSpan> spans =
      token_spans(std::string_view(code).substr(from), syntax.model_colour_tokens(code, from),
                  region.first_line);
  std::erase_if(spans, [&region](const ColourSpan& span) {
    return span.start.line == span.end.line &&
           (span.end.column <= region.first_column || span.start.column >= region.end_column);
  });
  return spans;
}

// The data's lines in the region, each within the region's columns and the coloured ones, so
// a very long line costs no more than its part in view.
std::vector<ColourSpan> data_spans_in(const tk::Text& text_widget, const TextRegion& region) {
  std::vector<ColourSpan> spans;
  long end_column = std::min(region.end_column, COLOURED_COLUMNS);
  if (region.first_column >= end_column) {
    return spans;
  }
  for (long line = region.first_line; line <= region.last_line; ++line) {
    std::string at = std::to_string(line) + ".";
    for (ColourSpan span : data_spans(text_widget.get(at + std::to_string(region.first_column),
                                                      at + std::to_string(end_column)))) {
      span.start = {line, span.start.column + region.first_column};
      span.end = {line, span.end.column + region.first_column};
      spans.push_back(span);
    }
  }
  return spans;
}

// Spans gathered by tag and added with one call per tag.
class TagBatch {
public:
  TagBatch() : indices_(TOKEN_COLORS.size()) {}
  void add(const ColourSpan& span) {
    auto& tag_indices = indices_[static_cast<std::size_t>(span.tag)];
    tag_indices.push_back(index_text(span.start));
    tag_indices.push_back(index_text(span.end));
  }
  void apply(const tk::Text& text_widget) const {
    for (std::size_t tag = 0; tag < indices_.size(); ++tag) {
      if (!indices_[tag].empty()) {
        text_widget.tag_add_ranges(std::string(TOKEN_COLORS[tag].kind), indices_[tag]);
      }
    }
  }

private:
  static std::string index_text(const TextPosition& at) {
    return std::to_string(at.line) + "." + std::to_string(at.column);
  }
  std::vector<std::vector<std::string>> indices_;
};

} // namespace

// What a pass found in its snapshot of the text: the spans to colour and the first failure.
ZEZOZO::PassOutcome ZEZOZO::_compute_pass(const SyntaxToolkit& syntax, const std::string& code,
                                          bool is_data, PassWork work) {
  PassOutcome outcome;
  outcome.work = work;
  std::vector<SyntaxToken> tokens;
  if (!is_data) {
    SyntaxReport report = syntax.check_model(code);
    outcome.failure = std::move(report.failure);
    tokens = std::move(report.tokens);
  } else if (work.check) {
    outcome.failure = syntax.check_data(code).failure;
  }
  if (work.colour) {
    outcome.spans.emplace(is_data ? data_spans(code) : token_spans(code, tokens));
  }
  return outcome;
}

void ZEZOZO::highlight(const tk::Text& text_widget, bool is_data, bool validate) {
  if (!is_data && !validate) {
    return;
  }
  EditorPass& pass = _editor_passes[text_widget.path()];
  pass.wanted.colour = true;
  pass.wanted.check = pass.wanted.check || validate;
  _queue_pass(text_widget, is_data);
  if (syntax_check_under_way(text_widget)) {
    _show_pass_status(text_widget);
  }
}

void ZEZOZO::highlight_text(const tk::Text& text_widget, bool is_data, std::string text) {
  EditorPass& pass = _editor_passes[text_widget.path()];
  if (pass.queued || pass.running || _shutting_down) {
    highlight(text_widget, is_data);
    return;
  }
  pass.wanted = {true, true};
  _start_pass(text_widget, is_data, std::move(text));
}

bool ZEZOZO::colouring_pending() const {
  return std::any_of(_editor_passes.begin(), _editor_passes.end(),
                     [](const auto& entry) { return entry.second.queued || entry.second.running; });
}

// A check is under way when the editor's pass checks, or when a check is asked for, to
// follow the pass that waits to start or runs, of a text not checked as it stands.
bool ZEZOZO::syntax_check_under_way(const tk::Text& text_widget) const {
  auto found = _editor_passes.find(text_widget.path());
  if (found == _editor_passes.end()) {
    return false;
  }
  const EditorPass& pass = found->second;
  if (pass.checking) {
    return true;
  }
  return (pass.queued || pass.running) && pass.wanted.check &&
         (!pass.done.check || text_widget.call("edit", "modified").as_int() != 0);
}

// Every request made before the pass starts joins it.
void ZEZOZO::_queue_pass(const tk::Text& text_widget, bool is_data) {
  EditorPass& pass = _editor_passes[text_widget.path()];
  if (pass.queued || _shutting_down) {
    return;
  }
  pass.queued = true;
  interp_.after_idle([this, text_widget, is_data] { _start_pass(text_widget, is_data); });
}

// Takes a snapshot and hands it to a worker; what the text already has is not done again.
// A pass that still runs takes a request for its own text over when it ends, and one that
// only colours (the view is coloured from the text meanwhile); a pass of an older text gives
// way at once to a check of the new one. The lines in view are coloured first, from the text.
void ZEZOZO::_start_pass(const tk::Text& text_widget, bool is_data,
                         std::optional<std::string> text) {
  EditorPass& pass = _editor_passes[text_widget.path()];
  pass.queued = false;
  if (_shutting_down || !text_widget.exists()) {
    return;
  }
  bool unchanged = text_widget.call("edit", "modified").as_int() == 0;
  if (pass.running && (unchanged || !pass.wanted.check)) {
    return;
  }
  PassWork wanted = std::exchange(pass.wanted, {});
  PassWork work{wanted.colour && !(unchanged && pass.done.colour),
                wanted.check && !(unchanged && pass.done.check)};
  if (!work.colour && !work.check) {
    if (!wanted.check && pass.done.check) {
      _clear_syntax_mark(text_widget); // a quick pass drops the last check's mark
    }
    _show_pass_status(text_widget);
    return;
  }
  EditorColouring& colouring = _editor_colouring[text_widget.path()];
  if (!unchanged) {
    pass.done = {};
    colouring.stale = true;
  }
  if (work.colour && colouring.stale) {
    _colour_view_from_text(text_widget, is_data);
  }
  std::string code = text ? std::move(*text) : text_widget.get("1.0", "end");
  text_widget.call("edit", "modified", 0);
  _run_pass(text_widget, is_data, std::move(code), work);
}

// The worker posts its outcome, the data's colours before its slower check; a worker whose
// pass was given up stops before its next part.
void ZEZOZO::_run_pass(const tk::Text& text_widget, bool is_data, std::string code, PassWork work) {
  EditorPass& pass = _editor_passes[text_widget.path()];
  if (pass.given_up) {
    pass.given_up->store(true);
  }
  auto given_up = std::make_shared<std::atomic<bool>>(false);
  pass.given_up = given_up;
  pass.running = true;
  pass.checking = work.check;
  unsigned generation = ++pass.generation;
  std::thread([this, poster = interp_.poster(), syntax = syntax_, code = std::move(code),
               text_widget, is_data, work, given_up, generation] {
    auto hand_over = [&](PassWork part, bool last) {
      if (given_up->load()) {
        return;
      }
      auto outcome = std::make_shared<PassOutcome>();
      try {
        *outcome = _compute_pass(*syntax, code, is_data, part);
      } catch (...) {
        outcome->work = part;
        outcome->error = std::current_exception();
      }
      outcome->last = last;
      outcome->generation = generation;
      poster.post([this, outcome, text_widget, is_data] {
        _apply_pass(text_widget, is_data, std::move(*outcome));
      });
    };
    if (is_data && work.colour && work.check) {
      hand_over({true, false}, false);
      hand_over({false, true}, true);
    } else {
      hand_over(work, true);
    }
  }).detach();
}

// A pass whose text changed meanwhile is dropped: the edit's own timers ask again, or,
// without them, the pass starts over. A pass may come in parts, the last one ends it. The
// outcome of a pass that gave way to a newer one is dropped too.
void ZEZOZO::_apply_pass(const tk::Text& text_widget, bool is_data, PassOutcome outcome) {
  EditorPass& pass = _editor_passes[text_widget.path()];
  if (outcome.generation != pass.generation) {
    return;
  }
  if (outcome.last) {
    pass.running = false;
    pass.checking = false;
  }
  if (_shutting_down || !text_widget.exists()) {
    return;
  }
  if (text_widget.call("edit", "modified").as_int() != 0) {
    pass.done = {};
    pass.wanted.colour = true;
    pass.wanted.check = pass.wanted.check || outcome.work.check;
    if (outcome.last && !pass.debounced) {
      _queue_pass(text_widget, is_data);
    }
    return;
  }
  if (outcome.error) {
    std::rethrow_exception(outcome.error);
  }
  if (outcome.spans) {
    _replace_colouring(text_widget, std::move(*outcome.spans));
    pass.done.colour = true;
  }
  if (outcome.work.check || outcome.last) {
    _clear_syntax_mark(text_widget);
  }
  if (outcome.failure && outcome.work.check) {
    _mark_syntax_error(text_widget, *outcome.failure);
  }
  pass.done.check = outcome.work.check;
  if (!outcome.last) {
    return;
  }
  if (pass.wanted.colour || pass.wanted.check) {
    _queue_pass(text_widget, is_data);
  } else {
    _show_pass_status(text_widget);
  }
}

// The lines in view get their colours from the text as it stands, whatever the size of the
// whole; the whole text's follow from the worker. No margin: this runs after every key.
void ZEZOZO::_colour_view_from_text(const tk::Text& text_widget, bool is_data) {
  TextRegion region = _view_region(text_widget);
  TagBatch batch;
  for (const ColourSpan& span : is_data ? data_spans_in(text_widget, region)
                                        : model_spans_in(*syntax_, text_widget, region)) {
    batch.add(span);
  }
  for (const auto& entry : TOKEN_COLORS) {
    text_widget.tag_remove(std::string(entry.kind), line_start(region.first_line),
                           line_start(region.last_line + 1));
  }
  batch.apply(text_widget);
}

void ZEZOZO::_clear_syntax_mark(const tk::Text& text_widget) {
  text_widget.tag_remove("ERROR", "1.0", "end");
  _last_syntax_error_by_widget[text_widget.path()] = std::nullopt;
  _last_syntax_error.reset();
  _editor_passes[text_widget.path()].done.check = false;
}

void ZEZOZO::_show_pass_status(const tk::Text& text_widget) {
  try {
    if (text_widget == _get_active_editor()) {
      _update_caret_position(text_widget);
    }
  } catch (const std::exception&) {
    log_failure("Showing the caret position");
  }
}

void ZEZOZO::_mark_syntax_error(const tk::Text& text_widget, const SyntaxFailure& failure) {
  long long lineno = failure.lineno.value_or(1);
  text_widget.call("tag", "add", "ERROR", std::to_string(lineno) + ".0",
                   std::to_string(lineno) + ".end");
  std::string message = syntax_failure_text(failure);
  _last_syntax_error_by_widget[text_widget.path()] = message;
  _last_syntax_error = message;
}

// Drops the old pass's tags and colours what is in view now; the rest follows the view.
// Each tag goes only from where its ranges run: a sweep from the start to the end of a long
// text costs Tk a walk over all of it.
void ZEZOZO::_replace_colouring(const tk::Text& text_widget, ColourSpans spans) {
  for (const auto& entry : TOKEN_COLORS) {
    const std::string tag(entry.kind);
    const std::vector<tk::Obj> first = text_widget.call("tag", "nextrange", tag, "1.0").elements();
    const std::vector<tk::Obj> last = text_widget.call("tag", "prevrange", tag, "end").elements();
    if (first.size() == 2 && last.size() == 2) {
      text_widget.tag_remove(tag, first[0].str(), last[1].str());
    }
  }
  EditorColouring& colouring = _editor_colouring[text_widget.path()];
  colouring.spans = std::move(spans);
  colouring.stale = false;
  _colour_region(text_widget, _visible_region(text_widget));
}

void ZEZOZO::_colour_region(const tk::Text& text_widget, const TextRegion& region) {
  auto found = _editor_colouring.find(text_widget.path());
  if (found == _editor_colouring.end() || found->second.stale) {
    return;
  }
  TagBatch batch;
  found->second.spans.colour(region, [&](const ColourSpan& span) { batch.add(span); });
  batch.apply(text_widget);
}

void ZEZOZO::colour_lines(const tk::Text& text_widget, long first_line, long last_line) {
  _colour_region(text_widget, {first_line, last_line, 0, std::numeric_limits<long>::max()});
}

void ZEZOZO::_on_editor_view_changed(const tk::Text& text_widget) {
  if (_shutting_down || !_view_colouring_pending.insert(text_widget.path()).second) {
    return;
  }
  interp_.after_idle([this, text_widget] {
    _view_colouring_pending.erase(text_widget.path());
    if (_shutting_down || !text_widget.exists()) {
      return;
    }
    if (_editor_colouring[text_widget.path()].stale) {
      _colour_view_from_text(text_widget, _is_data_editor(text_widget));
    } else {
      _colour_region(text_widget, _visible_region(text_widget));
    }
  });
}

// The lines in view and the columns shown on them. Before the editor is drawn, the first
// screenful of a plain window.
TextRegion ZEZOZO::_view_region(const tk::Text& text_widget) {
  constexpr TextRegion kUndrawn{1, 60, 0, 300};
  int width = interp_.call("winfo", "width", text_widget.path()).as_int();
  int height = interp_.call("winfo", "height", text_widget.path()).as_int();
  std::vector<std::string> box;
  for (const tk::Obj& field : text_widget.call("dlineinfo", "@0,0").elements()) {
    box.push_back(field.str());
  }
  if (width <= 1 || height <= 1 || box.size() < 4) {
    return kUndrawn;
  }
  int line_height = std::max(1, std::stoi(box[3]));
  TextRegion region{line_of(text_widget.index("@0,0")),
                    line_of(text_widget.index("@0," + std::to_string(height))),
                    std::numeric_limits<long>::max(), 0};
  for (int y = std::stoi(box[1]) + line_height / 2; y < height; y += line_height) {
    std::string at = "," + std::to_string(y);
    std::string left = text_widget.index("@0" + at);
    std::string right = text_widget.index("@" + std::to_string(width) + at);
    region.first_column = std::min(region.first_column, column_of(left));
    region.end_column = std::max(region.end_column, column_of(right) + 1);
  }
  if (region.first_column > region.end_column) {
    region.first_column = region.end_column = 0;
  }
  return region;
}

// The view widened by half a view on every side.
TextRegion ZEZOZO::_visible_region(const tk::Text& text_widget) {
  TextRegion region = _view_region(text_widget);
  long line_margin = (region.last_line - region.first_line) / 2 + 10;
  long column_margin = (region.end_column - region.first_column) / 2 + 40;
  return {std::max(1L, region.first_line - line_margin), region.last_line + line_margin,
          std::max(0L, region.first_column - column_margin), region.end_column + column_margin};
}

void ZEZOZO::_on_text_change(const tk::Text& text_widget, bool is_data) {
  if (text_widget.call("edit", "modified").as_int() != 0) {
    _editor_colouring[text_widget.path()].stale = true;
    _on_editor_view_changed(text_widget);
  }
  // A key released over the editor of a tab just left (a menu chosen with the keyboard
  // switched tabs) must not show that editor's caret.
  if (text_widget == _get_active_editor()) {
    _update_caret_position(text_widget);
  }
  _schedule_highlight(text_widget, is_data);
}

void ZEZOZO::_schedule_highlight(const tk::Text& text_widget, bool is_data) {
  if (_shutting_down) {
    return;
  }
  _editor_passes[text_widget.path()].debounced = true;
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
  interp_.after_cancel(id);
}

} // namespace kelvane
