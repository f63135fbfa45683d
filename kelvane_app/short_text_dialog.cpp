/*
 * Builds a modal window around one text entry and hands back what was typed. The constructor
 * creates the widgets and registers their callbacks, then wait() blocks in Tk's event loop until
 * the window is destroyed. The OK and Cancel paths each settle result_ first and destroy the
 * window second, since the destruction is what lets wait() return. Callback names gather in
 * commands_ so that the destructor can delete them.
 */
#include "kelvane_app/short_text_dialog.hpp"

#include "kelvane_app/core/failure_log.hpp"

namespace kelvane {

ShortTextDialog::ShortTextDialog(tk::Interp& interp, const std::string& title,
                                 const std::string& prompt, const std::string& initial_text)
    : text_var(interp, initial_text), interp_(interp) {
  window = tk::create_themed_toplevel(interp, tk::unused_path(interp, ".short_text"));
  interp.call("wm", "title", window.path(), title);
  interp.call("wm", "transient", window.path(), ".");
  interp.call("wm", "resizable", window.path(), 0, 0);
  // A window not mapped yet refuses the grab; it takes it once mapped.
  auto grab = [this] {
    try {
      interp_.call("grab", "set", window.path());
    } catch (const tk::TclError&) {
      log_failure("Taking the grab for a dialog");
    }
  };
  grab();
  // The lambda keeps its own copy of grab, because the local one ends with the constructor while
  // this callback runs later.
  commands_.push_back(interp.command([this, grab](const std::vector<std::string>& args) {
    // A binding on a toplevel also fires for the widgets inside it, so %W is compared with the
    // window's own path to skip their Map events.
    if (!args.empty() && args[0] == window.path()) {
      grab();
    }
    return tk::Flow::proceed;
  }));
  interp.call("bind", window.path(), "<Map>", commands_.back() + " %W");
  auto body = tk::create<tk::Widget>(interp, "ttk::frame", window.child("body"), "-padding", 12);
  interp.call("grid", body.path(), "-row", 0, "-column", 0, "-sticky", "nsew");
  interp.call("grid", "columnconfigure", window.path(), 0, "-weight", 1);
  interp.call("grid", "rowconfigure", window.path(), 0, "-weight", 1);
  interp.call("grid", "columnconfigure", body.path(), 0, "-weight", 1);
  auto label = tk::create<tk::Widget>(interp, "ttk::label", body.child("prompt"), "-text", prompt,
                                      "-anchor", "w", "-style", "TLabel");
  interp.call("grid", label.path(), "-row", 0, "-column", 0, "-sticky", "ew", "-pady",
              tk::Obj::list({0, 6}));
  entry = tk::create<tk::Widget>(interp, "ttk::entry", body.child("entry"), "-width", 48,
                                 "-textvariable", text_var.name());
  interp.call("grid", entry.path(), "-row", 1, "-column", 0, "-sticky", "ew");
  entry.focus();
  entry.call("selection", "range", 0, "end");
  auto buttons = tk::create<tk::Widget>(interp, "ttk::frame", body.child("buttons"));
  interp.call("grid", buttons.path(), "-row", 2, "-column", 0, "-sticky", "e", "-pady",
              tk::Obj::list({10, 0}));
  interp.call("ttk::button", buttons.child("ok"), "-text", "OK", "-command",
              _command([this] { on_ok(); }));
  interp.call("grid", buttons.child("ok"), "-row", 0, "-column", 0);
  interp.call("ttk::button", buttons.child("cancel"), "-text", "Cancel", "-command",
              _command([this] { on_cancel(); }));
  interp.call("grid", buttons.child("cancel"), "-row", 0, "-column", 1, "-padx",
              tk::Obj::list({6, 0}));
  interp.call("bind", window.path(), "<Return>", _command([this] { on_ok(); }));
  interp.call("bind", window.path(), "<Escape>", _command([this] { on_cancel(); }));
}

ShortTextDialog::~ShortTextDialog() {
  try {
    // Pressing OK or Cancel has already destroyed the window; it still exists here if wait() never
    // ran to its end. It goes before the commands its widgets and bindings call.
    if (window.exists()) {
      window.destroy();
    }
    for (const std::string& name : commands_) {
      interp_.delete_command(name);
    }
  } catch (const std::exception&) {
    log_failure("Closing a dialog");
  }
}

std::string ShortTextDialog::_command(tk::Action action) {
  commands_.push_back(interp_.command(std::move(action)));
  return commands_.back();
}

std::optional<std::string> ShortTextDialog::wait() {
  // tkwait raises an error for a window that does not exist, so a dialog already closed returns
  // its result at once.
  if (window.exists()) {
    interp_.call("tkwait", "window", window.path());
  }
  return result_;
}

void ShortTextDialog::on_ok() {
  // An empty entry still gives a value, the empty string, which callers can tell from the nullopt
  // of a cancel.
  result_ = text_var.get();
  window.destroy();
}

void ShortTextDialog::on_cancel() {
  result_.reset();
  window.destroy();
}

} // namespace kelvane
