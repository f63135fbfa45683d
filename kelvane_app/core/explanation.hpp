// The texts of the explanation after a solve: the solution as the assistant reads it, the
// request, and the explanation shown.
#pragma once

#include "zendro/values/value.hpp"

#include <optional>
#include <string>

namespace kelvane {

// Whether a solve earns an explanation: a non-empty solution, or a status of "optimal",
// "feasible", "optimal solution", "feasible solution" or "success" (any case).
bool solve_succeeded(const zendro::Value& results) noexcept;

// The value as JSON: two-space indentation, keys sorted, non-ASCII as \u escapes, NaN and the
// infinities as NaN, Infinity and -Infinity. Raises TypeError for a key that is not text, a
// number, a truth value or none, or keys that cannot be sorted together.
std::string explanation_json(const zendro::Value& value);

// The request: the fixed instruction and the solve results (their JSON form, else their
// default text form).
std::string explanation_prompt(const zendro::Value& results);

// What the assistant answered, as shown: its feedback when there is one, else the JSON form
// of the whole answer.
std::string explanation_text(const std::string& feedback,
                             const std::optional<std::string>& revised_model,
                             const std::optional<std::string>& revised_data);

} // namespace kelvane
