// The seam through which the IDE asks the user: message boxes and file dialogs.
#pragma once

#include "kelvane_app/tk/interp.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::tk {

// (label, pattern) pairs such as ("OPL model", "*.mod").
using FileTypes = std::vector<std::pair<std::string, std::string>>;

// The outcome of a three-button question. TkDialogs maps every result other than yes or no to
// cancel.
enum class Answer { yes, no, cancel };

// Callers hold this interface rather than Tk itself, so another implementation can answer in place
// of real windows. A cancelled single-file dialog is an empty optional, which callers must test
// before using the path.
class Dialogs {
public:
  // Virtual so that deleting an implementation through a Dialogs pointer runs the right
  // destructor.
  virtual ~Dialogs() = default;
  virtual void info(const std::string& title, const std::string& message) = 0;
  virtual void warning(const std::string& title, const std::string& message) = 0;
  virtual void error(const std::string& title, const std::string& message) = 0;
  // Two outcomes only: TkDialogs returns true for "yes" and false for anything else.
  virtual bool ask_yes_no(const std::string& title, const std::string& message) = 0;
  virtual Answer ask_yes_no_cancel(const std::string& title, const std::string& message) = 0;
  // The patterns in file_types become the dialog's filter choices, in the order given.
  virtual std::optional<std::string> open_file(const std::string& title,
                                               const FileTypes& file_types) = 0;
  // default_extension completes a name typed without one.
  virtual std::optional<std::string> save_file(const std::string& title,
                                               const std::string& default_extension,
                                               const FileTypes& file_types) = 0;
  // Several files at once, in the order the dialog gives them; empty when cancelled.
  virtual std::vector<std::string> open_files(const std::string& title,
                                              const FileTypes& file_types) = 0;
  // A save dialog without a title that proposes initial_file.
  virtual std::optional<std::string> save_file_named(const std::string& initial_file,
                                                     const std::string& default_extension,
                                                     const FileTypes& file_types) = 0;
};

// The production dialogs: tk_messageBox, tk_getOpenFile and tk_getSaveFile over the root.
class TkDialogs : public Dialogs {
public:
  // Keeps a reference, so the interpreter must outlive this object. The root window must also
  // exist when a dialog opens, since each one names "." as its parent.
  explicit TkDialogs(Interp& interp) : interp_(interp) {}
  void info(const std::string& title, const std::string& message) override;
  void warning(const std::string& title, const std::string& message) override;
  void error(const std::string& title, const std::string& message) override;
  bool ask_yes_no(const std::string& title, const std::string& message) override;
  Answer ask_yes_no_cancel(const std::string& title, const std::string& message) override;
  std::optional<std::string> open_file(const std::string& title,
                                       const FileTypes& file_types) override;
  std::optional<std::string> save_file(const std::string& title,
                                       const std::string& default_extension,
                                       const FileTypes& file_types) override;
  std::vector<std::string> open_files(const std::string& title,
                                      const FileTypes& file_types) override;
  std::optional<std::string> save_file_named(const std::string& initial_file,
                                             const std::string& default_extension,
                                             const FileTypes& file_types) override;

private:
  // Shared by all message and question functions. icon and type are Tk's own words, such as
  // "question" and "yesno"; the result is the pressed button's name, such as "ok" or "cancel".
  std::string message_box(const std::string& icon, const std::string& type,
                          const std::string& title, const std::string& message);
  // Borrowed, not owned.
  Interp& interp_;
};

} // namespace kelvane::tk
