/*
 * Hands the message to std::runtime_error and keeps the optional line number beside it.
 */
#include "zendro/values/semantic_error.hpp"

namespace zendro {

SemanticError::SemanticError(const std::string& message, std::optional<int> lineno)
    : std::runtime_error(message), lineno_(lineno) {}

} // namespace zendro
