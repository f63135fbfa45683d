// A small modal dialog asking for one line of text (the session label).
#pragma once

#include "kelvane_app/tk/widgets.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class ShortTextDialog {
public:
  // Builds the dialog over the main window with the entry holding initial_text, selected.
  ShortTextDialog(tk::Interp& interp, const std::string& title, const std::string& prompt,
                  const std::string& initial_text);
  ~ShortTextDialog();
  ShortTextDialog(const ShortTextDialog&) = delete;
  ShortTextDialog& operator=(const ShortTextDialog&) = delete;

  // Runs the event loop until the window is gone; the text OK took, or nothing.
  std::optional<std::string> wait();

  void on_ok();
  void on_cancel();

  tk::Widget window;
  tk::Widget entry;
  tk::StringVar text_var;

private:
  std::string _command(tk::Action action);

  tk::Interp& interp_;
  std::optional<std::string> result_;
  std::vector<std::string> commands_;
};

} // namespace kelvane
