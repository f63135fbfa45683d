// The revised model and data an Ask brought back, held until the user applies or drops them.
#pragma once

#include "kelvane_app/core/assistant_files.hpp"
#include "kelvane_app/core/line_diff.hpp"

#include <optional>
#include <string>

namespace kelvane {

struct PendingRevisions {
  std::optional<std::string> revised_model; // none or empty: the model is not revised
  std::optional<std::string> revised_data;
  std::string current_model; // the editors' whole texts when the answer arrived
  std::string current_data;
  std::string model_path; // where the Ask saved the editors
  std::string data_path;
  std::string safe_ts;
  bool had_data_file = false;
  std::optional<std::string> session_id;
  std::string check_failure; // first line of why the revision fails the check; empty: it passes
  std::optional<BoundedDiff> model_difference =
      std::nullopt; // each revised text against the current one
  std::optional<BoundedDiff> data_difference = std::nullopt;
};

// True for a revised text that is there and not empty.
bool is_present(const std::optional<std::string>& revised);

// Compares each revised text with the current one, as much as a diff view shows, unless
// already compared. Its cost grows with the texts: the answer's thread runs it.
void compare_revisions(PendingRevisions& pending);

// "Pending revised model and data from Ask", naming the revised parts.
std::string pending_revisions_text(const PendingRevisions& pending);

} // namespace kelvane
