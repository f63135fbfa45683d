/*
 * Finds the model names whose values must come from data, checks which of them a data text
 * provides, and words a solve's outcome for display. Two passes of collect_declarations, one for
 * plain and one for indexed declarations, feed one NameList; missing_external_data then drops the
 * names that names_provided saw. The scans work on raw bytes and know nothing of comments or
 * string literals, which blank_spans can blank beforehand. Only SolveStartGate keeps state between
 * calls: one atomic value settles whether a start writes or is stopped.
 */
#include "kelvane_app/core/solve_support.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_set>

#include "kelvane_app/core/utf8.hpp"
#include "zendro/values/results_report.hpp"

namespace kelvane {
namespace {

using zendro::Value;

// Bytes from 0x80 up count as word bytes, so a keyword straight after a non-ASCII letter, as in
// "éint", has no word boundary before it. The cast matters: std::isalnum is undefined for negative
// char values.
bool is_word_byte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return std::isalnum(byte) != 0 || byte == '_' || byte >= 0x80;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_name_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool is_name_byte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool word_boundary_before(std::string_view text, std::size_t at) {
  return at == 0 || !is_word_byte(text[at - 1]);
}

std::size_t skip_spaces(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) {
    ++at;
  }
  return at;
}

// "\s*=\s*\.\.\." from at; the position after it, or nothing.
std::optional<std::size_t> match_external_marker(std::string_view text, std::size_t at) {
  at = skip_spaces(text, at);
  if (at >= text.size() || text[at] != '=') {
    return std::nullopt;
  }
  at = skip_spaces(text, at + 1);
  // `at` is at most text.size() here, so substr cannot throw; a tail shorter than three bytes just
  // compares unequal.
  if (text.substr(at, 3) != "...") {
    return std::nullopt;
  }
  return at + 3;
}

// Where "\[.*?\]" followed by the external marker ends, for a "[" at `at`: at the first "]"
// on the same line that the marker follows. Asked for positions in rising order, as the scan
// asks, it reads the text once in all.
class IndexedMarkers {
public:
  explicit IndexedMarkers(std::string_view text) : text_(text) {}

  std::optional<std::size_t> match(std::size_t at) {
    if (at >= text_.size() || text_[at] != '[') {
      return std::nullopt;
    }
    // No stop lies between from_ and stop_, so the cached stop answers for every start in that
    // range. In "c[I][J] = ...", the "[" at 1 skips the "]" at 3, which no marker follows, and
    // stops at 7; the "[" at 4 then reuses 7.
    if (at + 1 < from_ || at + 1 > stop_) {
      find_stop_from(at + 1);
    }
    // A stop at a line break or at the end of the text means no match; a stop at "]" was accepted
    // only with the marker after it.
    if (stop_ < text_.size() && text_[stop_] == ']') {
      return match_external_marker(text_, stop_ + 1);
    }
    return std::nullopt;
  }

private:
  // The first line break, or "]" with the marker after it, from `from` on.
  void find_stop_from(std::size_t from) {
    from_ = from;
    stop_ = from;
    while (stop_ < text_.size() && text_[stop_] != '\n' &&
           !(text_[stop_] == ']' && match_external_marker(text_, stop_ + 1))) {
      ++stop_;
    }
  }

  std::string_view text_;
  // With stop_ at 0 the starting range is empty, so the first match call has to search.
  std::size_t from_ = 1; // stop_ is the first stop from here on
  std::size_t stop_ = 0;
};

struct Declaration {
  std::string name;
  std::size_t end;
};

// "\b(?:int|float|boolean|set)\s+NAME" followed by the plain or, given `indexed`, the
// indexed marker.
std::optional<Declaration> match_declaration(std::string_view text, std::size_t at,
                                             IndexedMarkers* indexed) {
  // `at` must lie inside the text, since text[at] is read below without a check;
  // collect_declarations ensures it.
  if (!word_boundary_before(text, at)) {
    return std::nullopt;
  }
  for (std::string_view type : {"int", "float", "boolean", "set"}) {
    if (text[at] != type.front() || text.substr(at, type.size()) != type) {
      continue;
    }
    std::size_t name_start = at + type.size();
    // The blank after the keyword is required, which rejects words that merely begin with one,
    // such as "integer".
    if (name_start >= text.size() || !is_space(text[name_start])) {
      continue;
    }
    name_start = skip_spaces(text, name_start);
    if (name_start >= text.size() || !is_name_start(text[name_start])) {
      continue;
    }
    std::size_t name_end = name_start;
    while (name_end < text.size() && is_name_byte(text[name_end])) {
      ++name_end;
    }
    auto end = indexed != nullptr ? indexed->match(skip_spaces(text, name_end))
                                  : match_external_marker(text, name_end);
    if (end) {
      return Declaration{std::string(text.substr(name_start, name_end - name_start)), *end};
    }
  }
  return std::nullopt;
}

// The names in first-found order, each once.
class NameList {
public:
  void add(std::string name) {
    // insert copies the name into seen_, so the original can still be moved into names_.
    if (seen_.insert(name).second) {
      names_.push_back(std::move(name));
    }
  }
  std::vector<std::string> take() { return std::move(names_); }

private:
  std::vector<std::string> names_;
  std::unordered_set<std::string> seen_;
};

void collect_declarations(std::string_view text, IndexedMarkers* indexed, NameList& names) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (auto found = match_declaration(text, at, indexed)) {
      names.add(std::move(found->name));
      // Resumes behind the marker, so no part of a matched declaration is scanned again.
      at = found->end;
    } else {
      ++at;
    }
  }
}

// The words of the data text that "\bNAME\s*(=|\[)" finds for NAME: each run of word bytes
// followed by blanks and "=" or "[".
std::unordered_set<std::string_view> names_provided(std::string_view data) {
  // The views point into `data`, which must outlive the set.
  std::unordered_set<std::string_view> provided;
  std::size_t at = 0;
  while (at < data.size()) {
    if (!is_word_byte(data[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < data.size() && is_word_byte(data[end])) {
      ++end;
    }
    std::size_t next = skip_spaces(data, end);
    if (next < data.size() && (data[next] == '=' || data[next] == '[')) {
      provided.insert(data.substr(at, end - at));
    }
    // `next` is past the run and its blanks, so each run is taken whole: "ab = 1" provides "ab"
    // and not "b".
    at = next;
  }
  return provided;
}

const Value* entry(const Value& results, const char* key) {
  return results.find(Value(key));
}

std::string text_line(const Value& text) {
  if (!text.is_str()) {
    throw zendro::TypeError(std::string("can only concatenate str (not \"") + text.type_name() +
                            "\") to str");
  }
  return text.as_str();
}

// Raises for a record the report cannot show, with Python's own texts for such a record.
void check_report_shape(const Value& results) {
  if (!results.is_dict()) {
    throw zendro::TypeError(std::string("results must be a mapping, not ") + results.type_name());
  }
  if (const Value* status = entry(results, "status")) {
    // Called only for its TypeError; the returned text is dropped.
    text_line(*status);
  }
  // A falsy solution, such as an empty one, passes whatever its type.
  if (const Value* solution = entry(results, "solution");
      solution && solution->truthy() && !solution->is_dict()) {
    throw zendro::AttributeError(std::string("'") + solution->type_name() +
                                 "' object has no attribute 'items'");
  }
}

constexpr zendro::ReportWording kReportWording{
    "\n", "\nSolver Statistics (from 'stats' field):", "",
    "\nNo detailed solver statistics available from zendro.solve."};

// Searching resumes behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, or the search would match forever.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The byte offsets of code points in a text (clamped to its ends), found by walking on from
// the point asked for last: spans met in order cost one pass over the text.
class CodePointBytes {
public:
  explicit CodePointBytes(std::string_view utf8) : utf8_(utf8) {}

  std::size_t byte_of(long long point) {
    // The walk only goes forward, so an earlier point restarts it from the beginning. A negative
    // point ends up at byte 0.
    if (point < point_) {
      point_ = 0;
      byte_ = 0;
    }
    while (point_ < point && byte_ < utf8_.size()) {
      ++byte_;
      // Continuation bytes belong to the code point just entered: in "aéb", point 1 is byte 1 and
      // point 2 is byte 3.
      while (byte_ < utf8_.size() &&
             is_utf8_continuation(static_cast<unsigned char>(utf8_[byte_]))) {
        ++byte_;
      }
      ++point_;
    }
    return byte_;
  }

private:
  std::string_view utf8_;
  long long point_ = 0;
  std::size_t byte_ = 0;
};

} // namespace

std::vector<std::string> external_parameter_names(std::string_view model_text) {
  NameList names;
  // Both passes share `names`, so a name found by both is kept once, and names from plain
  // declarations come before those found only as indexed.
  collect_declarations(model_text, nullptr, names);
  IndexedMarkers indexed(model_text);
  collect_declarations(model_text, &indexed, names);
  return names.take();
}

std::string blank_spans(std::string_view utf8,
                        const std::vector<std::pair<long long, long long>>& spans) {
  std::string out(utf8);
  // Walks the original text, not `out`: a blanked two-byte character becomes two spaces, which
  // would shift the code-point count. The byte length stays the same, so offsets fit both.
  CodePointBytes bytes(utf8);
  for (const auto& [start, end] : spans) {
    const std::size_t first = bytes.byte_of(start);
    for (std::size_t byte = first, last = bytes.byte_of(end); byte < last; ++byte) {
      if (out[byte] != '\n') {
        out[byte] = ' ';
      }
    }
  }
  return out;
}

std::vector<std::string> missing_external_data(std::string_view model_text,
                                               std::string_view data_text) {
  std::vector<std::string> missing;
  const std::unordered_set<std::string_view> provided = names_provided(data_text);
  for (const std::string& name : external_parameter_names(model_text)) {
    if (!provided.contains(name)) {
      missing.push_back(name);
    }
  }
  return missing;
}

// Succeeds only from `checking`, so one caller at most ever gets true and the state then stays
// put. The strong exchange never fails spuriously, so false means that the state had already been
// settled.
bool SolveStartGate::leave_checking_for(State next) {
  State expected = State::checking;
  return state_.compare_exchange_strong(expected, next);
}

bool SolveStartGate::begin_writing() {
  return leave_checking_for(State::writing);
}

// A second stop also returns false, although the first one took effect; stopped() tells the two
// cases apart.
bool SolveStartGate::stop_before_writing() {
  return leave_checking_for(State::stopped);
}

bool SolveStartGate::stopped() const {
  return state_.load() == State::stopped;
}

std::vector<std::string> solve_report_lines(const Value& results, const std::string& solver_label) {
  // Runs before any line is built, so a malformed record throws instead of giving a partial
  // report.
  check_report_shape(results);
  return zendro::results_report_lines(results, solver_label, kReportWording);
}

std::string solve_status_text(const Value& results) {
  // An empty message falls through to the status, whereas an empty status is returned as it is.
  if (const Value* message = entry(results, "message"); message && message->truthy()) {
    return text_line(*message);
  }
  if (const Value* status = entry(results, "status")) {
    return text_line(*status);
  }
  return "Done";
}

std::string name_run_file(std::string text, const std::string& run_path,
                          const std::string& editor) {
  std::string quoted = zendro::str_repr(run_path);
  // The longer phrase must go first; otherwise the second replacement would leave "model file
  // <model editor>". Only mentions quoted exactly as str_repr writes the path are found.
  replace_all(text, editor + " file " + quoted, "the " + editor + " editor");
  replace_all(text, quoted, "<" + editor + " editor>");
  return text;
}

std::string format_elapsed(double seconds) {
  // NaN fails the comparison too and shows as zero. For 3725.9 the total is 3725, giving "Elapsed
  // 01:02:05"; from 100 hours on, the hour field simply grows wider.
  long long total = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Elapsed %02lld:%02lld:%02lld", total / 3600,
                (total % 3600) / 60, total % 60);
  return buffer;
}

} // namespace kelvane
