/*
 * Decides whether solve results earn an explanation, builds the request text around them, and
 * chooses the text shown for the answer. The JSON in both texts comes from one recursive writer:
 * append_json chooses by the kind of value, the object and array writers call it back for their
 * elements, and all of them append to one string while depth carries the indentation. A key that
 * cannot be written throws; explanation_json lets that pass to its caller.
 */
#include "kelvane_app/core/explanation.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace kelvane {
namespace {

using zendro::Value;

// Pads to four hex digits but does not cut longer codes, so code must be at most 0xffff to give a
// valid JSON escape. append_json_string splits larger ones first.
void append_escaped_code(std::string& out, std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(code));
  out += text;
}

// Expects i on the lead byte of a multi-byte sequence and leaves it on the last byte, so that the
// caller's ++i reaches the next character.
std::uint32_t decode_utf8(const std::string& text, std::size_t& i) {
  auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
  // The mask drops the length bits of the lead byte. For 0xc3 0xa9 the length is 2, 0xff >> 3 is
  // 0x1f, the lead leaves 3, and (3 << 6) | 0x29 gives 0xe9.
  std::uint32_t code = lead & (0xff >> (length + 1));
  for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
    code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
  }
  i += length - 1;
  return code;
}

void append_json_string(std::string& out, const std::string& text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
    case '"':
      out += "\\\"";
      // Here continue belongs to the for loop, not the switch, so a character written as a short
      // escape skips the general branches below.
      continue;
    case '\\':
      out += "\\\\";
      continue;
    case '\n':
      out += "\\n";
      continue;
    case '\r':
      out += "\\r";
      continue;
    case '\t':
      out += "\\t";
      continue;
    case '\b':
      out += "\\b";
      continue;
    case '\f':
      out += "\\f";
      continue;
    default:
      break;
    }
    if (c < 0x20) {
      append_escaped_code(out, c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      std::uint32_t code = decode_utf8(text, i);
      if (code >= 0x10000) {
        code -= 0x10000;
        append_escaped_code(out, 0xd800 + (code >> 10));
        append_escaped_code(out, 0xdc00 + (code & 0x3ff));
      } else {
        append_escaped_code(out, code);
      }
    }
  }
  out += '"';
}

// Integers are written from their integer form, since a double could round those beyond 2^53.
std::string json_number(const Value& value) {
  if (value.is_int()) {
    return std::to_string(value.as_int());
  }
  double number = value.as_double();
  if (std::isnan(number)) {
    return "NaN";
  }
  if (std::isinf(number)) {
    return number > 0 ? "Infinity" : "-Infinity";
  }
  return zendro::float_repr(number);
}

std::string key_text(const Value& key) {
  if (key.is_str()) {
    return key.as_str();
  }
  if (key.is_bool()) {
    return key.as_bool() ? "true" : "false";
  }
  if (key.is_none()) {
    return "null";
  }
  if (key.is_number()) {
    return json_number(key);
  }
  throw zendro::TypeError(std::string("keys must be str, int, float, bool or None, not ") +
                          key.type_name());
}

// Declared ahead because the object and array writers and append_json call each other.
void append_json(std::string& out, const Value& value, int depth);

void append_newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void append_json_object(std::string& out, const zendro::Dict& dict, int depth) {
  if (dict.empty()) {
    out += "{}";
    return;
  }
  std::vector<const zendro::Dict::Item*> items;
  for (const auto& item : dict) {
    // The result is dropped on purpose: the call throws for an unsupported key before the sort
    // compares it and before any part of this object is written.
    key_text(item.first);
    items.push_back(&item);
  }
  // The keys are compared as values, not as the texts key_text makes of them. The pointers stay
  // valid because dict does not change here.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto* a, const auto* b) { return zendro::less(a->first, b->first); });
  out += '{';
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += i == 0 ? "" : ",";
    append_newline(out, depth + 1);
    append_json_string(out, key_text(items[i]->first));
    out += ": ";
    append_json(out, items[i]->second, depth + 1);
  }
  append_newline(out, depth);
  out += '}';
}

void append_json_array(std::string& out, const zendro::List& items, int depth) {
  // Written at once, since the code below would put the two brackets on separate lines.
  if (items.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += i == 0 ? "" : ",";
    append_newline(out, depth + 1);
    append_json(out, items[i], depth + 1);
  }
  append_newline(out, depth);
  out += ']';
}

void append_json(std::string& out, const Value& value, int depth) {
  switch (value.kind()) {
  case Value::Kind::None:
    out += "null";
    break;
  case Value::Kind::Bool:
    out += value.as_bool() ? "true" : "false";
    break;
  case Value::Kind::Int:
  case Value::Kind::Float:
    out += json_number(value);
    break;
  case Value::Kind::Str:
    append_json_string(out, value.as_str());
    break;
  // JSON has no tuple, so both kinds of sequence become arrays.
  case Value::Kind::List:
  case Value::Kind::Tuple:
    append_json_array(out, value.items(), depth);
    break;
  case Value::Kind::Dict:
    append_json_object(out, value.as_dict(), depth);
    break;
  }
}

} // namespace

// A truthy solution decides alone, whatever the status says. A missing, none or empty one is not
// yet a failure, as the status is then looked at.
bool solve_succeeded(const Value& results) noexcept {
  if (!results.is_dict()) {
    return false;
  }
  const Value* solution = results.find(Value("solution"));
  if (solution != nullptr && !solution->is_none() && solution->truthy()) {
    return true;
  }
  const Value* status = results.find(Value("status"));
  if (status == nullptr || !status->is_str()) {
    return false; // only a text can name a good status
  }
  std::string text = status->as_str();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The whole text is compared, so "Optimal" passes once lowercased, while "infeasible" does not,
  // though it contains "feasible".
  for (const char* good :
       {"optimal", "feasible", "optimal solution", "feasible solution", "success"}) {
    if (text == good) {
      return true;
    }
  }
  return false;
}

std::string explanation_json(const Value& value) {
  std::string out;
  append_json(out, value, 0);
  return out;
}

std::string explanation_prompt(const Value& results) {
  std::string solution;
  try {
    // Assigned only after the JSON is complete, so a throw part way leaves no half-written text in
    // the request.
    solution = explanation_json(results);
  } catch (const std::exception&) {
    solution = results.str();
  }
  return "Translate the following optimization solution into clear, non-technical language "
         "targeting a lay user. Include key findings and suggested next steps.\n\nSolution:\n" +
         solution;
}

std::string explanation_text(const std::string& feedback,
                             const std::optional<std::string>& revised_model,
                             const std::optional<std::string>& revised_data) {
  if (!feedback.empty()) {
    return feedback;
  }
  auto text_or_none = [](const std::optional<std::string>& text) {
    return text ? Value(*text) : Value();
  };
  // Reached only with empty feedback, so that entry is an empty string. A revision that is absent
  // is written as null, which tells it apart from an empty one.
  return explanation_json(Value::dict({{Value("feedback"), Value(feedback)},
                                       {Value("revised_model"), text_or_none(revised_model)},
                                       {Value("revised_data"), text_or_none(revised_data)}}));
}

} // namespace kelvane
