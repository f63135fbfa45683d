/*
 * Diffs the revised texts against the editors' texts and words the notice naming the revised
 * parts; both steps count an empty revision as none, through is_present.
 */
#include "kelvane_app/core/pending_revisions.hpp"

#include "kelvane_app/core/display_text.hpp"

namespace kelvane {

bool is_present(const std::optional<std::string>& revised) {
  return revised && !revised->empty();
}

void compare_revisions(PendingRevisions& pending) {
  auto compare = [](const std::string& current, const std::optional<std::string>& revised,
                    std::optional<BoundedDiff>& difference) {
    // A difference already held is kept, so a text changed after the first call is not compared
    // again.
    if (is_present(revised) && !difference) {
      difference = bounded_line_diff(current, *revised, CONSOLE_TEXT_LIMIT);
    }
  };
  compare(pending.current_model, pending.revised_model, pending.model_difference);
  compare(pending.current_data, pending.revised_data, pending.data_difference);
}

std::string pending_revisions_text(const PendingRevisions& pending) {
  std::string parts;
  if (is_present(pending.revised_model)) {
    parts = "model";
  }
  if (is_present(pending.revised_data)) {
    // Both revised gives "model and data"; data alone gives "data".
    parts += parts.empty() ? "data" : " and data";
  }
  return "Pending revised " + parts + " from Ask";
}

} // namespace kelvane
