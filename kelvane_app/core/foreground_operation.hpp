// The record of the one long operation that runs (a solve or an assistant request).
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kelvane {

// Records are told apart by identity (the shared pointer), never by their fields: two
// records with equal fields are two operations.
struct ForegroundOperation {
  std::string kind;
  std::string label;
  std::string session_id;
  std::optional<std::string> solver_choice;
  std::optional<std::string> model_file;
  std::optional<std::string> data_file;
  bool explain_after_solve = false;
  bool cancel_requested = false;
};

using ForegroundOperationPtr = std::shared_ptr<ForegroundOperation>;

// The text a command is refused with while another operation runs.
inline std::string refusal_message(const std::string& active_label,
                                   const std::string& requested_label) {
  return active_label + " is already running. Wait for it to finish before starting " +
         requested_label + ".";
}

} // namespace kelvane
