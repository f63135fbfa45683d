#include "kelvane_app/core/pending_revisions.hpp"

namespace kelvane {

bool is_present(const std::optional<std::string>& revised) {
  return revised && !revised->empty();
}

std::string pending_revisions_text(const PendingRevisions& pending) {
  std::string parts;
  if (is_present(pending.revised_model)) {
    parts = "model";
  }
  if (is_present(pending.revised_data)) {
    parts += parts.empty() ? "data" : " and data";
  }
  return "Pending revised " + parts + " from Ask";
}

} // namespace kelvane
