// Loop variables in force while a statement or an aggregate is evaluated.
#pragma once

#include <string>
#include <vector>

#include "zendro/values/value.hpp"

namespace e2e {

struct Binding {
  std::string name;
  zendro::Value value;
  std::string tuple_type; // tuple type of the element when it iterates over a set of tuples
};

class Scope {
public:
  void push(Binding binding) { bindings_.push_back(std::move(binding)); }
  void pop() { bindings_.pop_back(); }
  // Innermost binding of `name`, or nullptr.
  const Binding* find(const std::string& name) const;
  const std::vector<Binding>& bindings() const { return bindings_; }
  bool empty() const { return bindings_.empty(); }
  // "i=1, p=North"
  std::string describe() const;

private:
  std::vector<Binding> bindings_;
};

} // namespace e2e
