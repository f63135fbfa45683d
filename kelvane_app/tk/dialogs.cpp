/*
 * Turns each dialog request into one Tk command and its string result into a C++ value. The
 * message functions differ only in the icon and button set they hand to message_box, which returns
 * the name of the pressed button. The single-path choosers pass their result through chosen_path,
 * while open_files splits a Tcl list instead. Each call returns once the user has answered, and a
 * Tcl failure leaves as TclError.
 */
#include "kelvane_app/tk/dialogs.hpp"

namespace kelvane::tk {
namespace {

// Each pair becomes a two-element Tcl list, so ("Text files", "*.txt") reaches Tk as {Text files}
// *.txt. Building real lists keeps a label with spaces in one piece.
Obj file_types_list(const FileTypes& file_types) {
  std::vector<Obj> entries;
  for (const auto& [label, pattern] : file_types) {
    entries.push_back(Obj::list({label, pattern}));
  }
  return Obj::list(entries);
}

// Tk reports a cancelled file dialog as an empty string, which becomes nullopt here.
std::optional<std::string> chosen_path(const Obj& result) {
  std::string path = result.str();
  if (path.empty()) {
    return std::nullopt;
  }
  return path;
}

} // namespace

std::string TkDialogs::message_box(const std::string& icon, const std::string& type,
                                   const std::string& title, const std::string& message) {
  return interp_
      .call("tk_messageBox", "-parent", ".", "-icon", icon, "-type", type, "-title", title,
            "-message", message)
      .str();
}

void TkDialogs::info(const std::string& title, const std::string& message) {
  message_box("info", "ok", title, message);
}

void TkDialogs::warning(const std::string& title, const std::string& message) {
  message_box("warning", "ok", title, message);
}

void TkDialogs::error(const std::string& title, const std::string& message) {
  message_box("error", "ok", title, message);
}

bool TkDialogs::ask_yes_no(const std::string& title, const std::string& message) {
  return message_box("question", "yesno", title, message) == "yes";
}

// Whatever is neither "yes" nor "no" counts as cancel, so an unexpected result picks the answer
// that commits to nothing.
Answer TkDialogs::ask_yes_no_cancel(const std::string& title, const std::string& message) {
  std::string answer = message_box("question", "yesnocancel", title, message);
  if (answer == "yes") {
    return Answer::yes;
  }
  return answer == "no" ? Answer::no : Answer::cancel;
}

std::optional<std::string> TkDialogs::open_file(const std::string& title,
                                                const FileTypes& file_types) {
  return chosen_path(interp_.call("tk_getOpenFile", "-parent", ".", "-title", title, "-filetypes",
                                  file_types_list(file_types)));
}

// Tk adds default_extension when the name the user typed has no extension.
std::optional<std::string> TkDialogs::save_file(const std::string& title,
                                                const std::string& default_extension,
                                                const FileTypes& file_types) {
  return chosen_path(interp_.call("tk_getSaveFile", "-parent", ".", "-title", title,
                                  "-defaultextension", default_extension, "-filetypes",
                                  file_types_list(file_types)));
}

std::optional<std::string> TkDialogs::save_file_named(const std::string& initial_file,
                                                      const std::string& default_extension,
                                                      const FileTypes& file_types) {
  return chosen_path(interp_.call("tk_getSaveFile", "-parent", ".", "-initialfile", initial_file,
                                  "-defaultextension", default_extension, "-filetypes",
                                  file_types_list(file_types)));
}

std::vector<std::string> TkDialogs::open_files(const std::string& title,
                                               const FileTypes& file_types) {
  // With -multiple the result is a Tcl list, not one path, so it goes through elements(): str() on
  // the whole would give the list's quoted form. A cancelled dialog gives an empty string, which
  // reads as a list of no elements and yields an empty vector.
  Obj chosen = interp_.call("tk_getOpenFile", "-parent", ".", "-multiple", true, "-title", title,
                            "-filetypes", file_types_list(file_types));
  std::vector<std::string> paths;
  for (const Obj& path : chosen.elements(interp_.raw())) {
    paths.push_back(path.str());
  }
  return paths;
}

} // namespace kelvane::tk
