// The error the generator raises when the model and its data do not fit together.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace zendro {

class SemanticError : public std::runtime_error {
public:
  explicit SemanticError(const std::string& message, std::optional<int> lineno = std::nullopt);

  // The model line the error refers to, when one is known.
  const std::optional<int>& lineno() const noexcept { return lineno_; }

private:
  std::optional<int> lineno_;
};

} // namespace zendro
