// The seven reasoning methods, compiled in and found by key. A key (for instance one read
// from the settings file) is only ever looked up here; it never names a file or a library.
#pragma once

#include <span>
#include <stdexcept>
#include <string_view>

#include "zendro/genai/method_module.hpp"

namespace zendro::genai {

inline constexpr std::string_view kDefaultMethodKey = "zendro_generative";

struct MethodEntry {
  std::string_view label;
  std::string_view key;
};

// (label, key) of the seven methods in menu order, the default ("Vorgate") first.
std::span<const MethodEntry> method_table() noexcept;

// A key that names no method; the text is "No module named 'zendro.genai.<key>'".
class UnknownMethodError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The module of `key`. Throws UnknownMethodError.
const MethodModule& import_method_module(std::string_view key);

// The module of kDefaultMethodKey.
const MethodModule& default_method_module();

} // namespace zendro::genai
