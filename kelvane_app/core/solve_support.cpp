#include "kelvane_app/core/solve_support.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>

#include "kelvane_app/core/utf8.hpp"
#include "zendro/values/results_report.hpp"

namespace kelvane {
namespace {

using zendro::Value;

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
  if (text.substr(at, 3) != "...") {
    return std::nullopt;
  }
  return at + 3;
}

// "\[.*?\]" then the external marker: the lazy part ends at the first "]" on the same line
// after which the marker follows.
std::optional<std::size_t> match_indexed_marker(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '[') {
    return std::nullopt;
  }
  for (std::size_t close = at + 1; close < text.size() && text[close] != '\n'; ++close) {
    if (text[close] != ']') {
      continue;
    }
    if (auto end = match_external_marker(text, close + 1)) {
      return end;
    }
  }
  return std::nullopt;
}

struct Declaration {
  std::string name;
  std::size_t end;
};

// "\b(?:int|float|boolean|set)\s+NAME" followed by the plain or the indexed marker.
std::optional<Declaration> match_declaration(std::string_view text, std::size_t at, bool indexed) {
  if (!word_boundary_before(text, at)) {
    return std::nullopt;
  }
  for (std::string_view type : {"int", "float", "boolean", "set"}) {
    if (text[at] != type.front() || text.substr(at, type.size()) != type) {
      continue;
    }
    std::size_t name_start = at + type.size();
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
    auto end = indexed ? match_indexed_marker(text, skip_spaces(text, name_end))
                       : match_external_marker(text, name_end);
    if (end) {
      return Declaration{std::string(text.substr(name_start, name_end - name_start)), *end};
    }
  }
  return std::nullopt;
}

void collect_declarations(std::string_view text, bool indexed, std::vector<std::string>& names) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (auto found = match_declaration(text, at, indexed)) {
      if (std::find(names.begin(), names.end(), found->name) == names.end()) {
        names.push_back(found->name);
      }
      at = found->end;
    } else {
      ++at;
    }
  }
}

// "\bNAME\s*(=|\[)" anywhere in the data text.
bool data_provides(std::string_view data, const std::string& name) {
  for (std::size_t at = data.find(name); at != std::string_view::npos;
       at = data.find(name, at + 1)) {
    if (!word_boundary_before(data, at)) {
      continue;
    }
    std::size_t next = skip_spaces(data, at + name.size());
    if (next < data.size() && (data[next] == '=' || data[next] == '[')) {
      return true;
    }
  }
  return false;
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
    text_line(*status);
  }
  if (const Value* solution = entry(results, "solution");
      solution && solution->truthy() && !solution->is_dict()) {
    throw zendro::AttributeError(std::string("'") + solution->type_name() +
                                 "' object has no attribute 'items'");
  }
}

constexpr zendro::ReportWording kReportWording{
    "\n", "\nSolver Statistics (from 'stats' field):", "",
    "\nNo detailed solver statistics available from zendro.solve."};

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
    if (point < point_) {
      point_ = 0;
      byte_ = 0;
    }
    while (point_ < point && byte_ < utf8_.size()) {
      ++byte_;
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
  std::vector<std::string> names;
  collect_declarations(model_text, false, names);
  collect_declarations(model_text, true, names);
  return names;
}

std::string blank_spans(std::string_view utf8,
                        const std::vector<std::pair<long long, long long>>& spans) {
  std::string out(utf8);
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
  for (const std::string& name : external_parameter_names(model_text)) {
    if (!data_provides(data_text, name)) {
      missing.push_back(name);
    }
  }
  return missing;
}

std::vector<std::string> solve_report_lines(const Value& results, const std::string& solver_label) {
  check_report_shape(results);
  return zendro::results_report_lines(results, solver_label, kReportWording);
}

std::string solve_status_text(const Value& results) {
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
  replace_all(text, editor + " file " + quoted, "the " + editor + " editor");
  replace_all(text, quoted, "<" + editor + " editor>");
  return text;
}

std::string format_elapsed(double seconds) {
  long long total = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Elapsed %02lld:%02lld:%02lld", total / 3600,
                (total % 3600) / 60, total % 60);
  return buffer;
}

} // namespace kelvane
