/*
 * Looks up loop bindings from the newest back, so an inner variable hides an outer namesake, and
 * lists them outermost first.
 */
#include "tests/e2e/scope.hpp"

namespace e2e {

// The pointer goes into the vector itself, so it must not be kept across a later push or pop.
const Binding* Scope::find(const std::string& name) const {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->name == name)
      return &*it;
  }
  return nullptr;
}

std::string Scope::describe() const {
  std::string text;
  for (const Binding& binding : bindings_) {
    if (!text.empty())
      text += ", ";
    text += binding.name + "=" + binding.value.str();
  }
  return text;
}

} // namespace e2e
