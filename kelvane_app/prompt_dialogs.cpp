/*
 * Builds the modal prompt dialogs on Tk, runs each until its window is gone and hands back what
 * was confirmed. The base constructor makes the window and text area; a derived constructor adds
 * its own rows and then calls add_buttons, which also binds the keys and takes the grab. OK stores
 * the text through accept, Cancel clears the result through reject, and both destroy the window,
 * which ends the tkwait that wait is blocked in. The image dialog keeps its paths in one vector
 * and redraws the list from it after each change.
 */
#include "kelvane_app/prompt_dialogs.hpp"

#include "kelvane_app/core/failure_log.hpp"
#include "kelvane_app/core/text_helpers.hpp"
#include "kelvane_app/prompt_input.hpp"
#include "kelvane_app/zezozo.hpp"

#include <algorithm>

namespace kelvane {
namespace {

// Pixels right of and below the main window's corner: a corner at 100, 80 gives the geometry
// "+140+120".
constexpr int kDialogOffset = 40;

// Both keys on every platform; on X11 Tk reads Command as Mod1.
constexpr const char* kConfirmSequences[] = {"<Control-Return>", "<Command-Return>"};

} // namespace

// Leaves the dialog without buttons, keys or grab; the derived constructor must finish with
// add_buttons, since only it knows which row is free.
PromptDialogBase::PromptDialogBase(tk::Interp& interp, const PromptDialogSetup& setup,
                                   int text_height)
    : interp_(interp) {
  dlg_ = tk::create_themed_toplevel(interp_, setup.path);
  interp_.call("wm", "title", dlg_.path(), setup.title);
  interp_.call("wm", "transient", dlg_.path(), ".");
  interp_.call("wm", "resizable", dlg_.path(), true, true);
  place_near_main_window();
  interp_.call("grid", "columnconfigure", dlg_.path(), 0, "-weight", 1);
  interp_.call("grid", "rowconfigure", dlg_.path(), 0, "-weight", 1);

  content_ = tk::create<tk::Widget>(interp_, "ttk::frame", dlg_.child("content"), "-padding", 8);
  interp_.call("grid", content_.path(), "-sticky", "nsew");
  interp_.call("grid", "columnconfigure", content_.path(), 0, "-weight", 1);
  // Only the text area's row has weight, so it takes the extra height when the window is resized.
  interp_.call("grid", "rowconfigure", content_.path(), 1, "-weight", 1);
  auto label = tk::create<tk::Widget>(interp_, "ttk::label", content_.child("prompt"), "-text",
                                      setup.prompt, "-anchor", "w", "-style", "TLabel");
  interp_.call("grid", label.path(), "-row", 0, "-column", 0, "-sticky", "ew", "-pady",
               tk::Obj::list({0, 6}));
  auto scrolled =
      tk::create_scrolled_text(interp_, content_.child("text"),
                               {"-wrap", "word", "-width", 100, "-height", text_height, "-font",
                                tk::Obj::list({setup.font_family, setup.font_size})});
  txt_ = scrolled.text;
  // An empty function is allowed and leaves the classic scrollbar in place.
  if (setup.use_themed_scrollbar) {
    setup.use_themed_scrollbar(txt_, scrolled.vbar);
  }
  interp_.call("grid", scrolled.frame.path(), "-row", 1, "-column", 0, "-sticky", "nsew");
  if (!setup.initial_text.empty()) {
    txt_.insert("1.0", setup.initial_text);
  }
  txt_.focus();
}

// The window goes first, then the commands its widgets and bindings name. An error from Tk is
// caught here because an exception leaving a destructor would end the program.
PromptDialogBase::~PromptDialogBase() {
  try {
    if (dlg_.exists()) {
      dlg_.destroy();
    }
  } catch (const std::exception&) {
    log_failure("Closing a prompt dialog");
  }
  for (const std::string& name : commands_) {
    interp_.delete_command(name);
  }
}

void PromptDialogBase::place_near_main_window() {
  try {
    // Lets Tk finish pending layout, so that the position read next is current.
    interp_.call("update", "idletasks");
    auto x = interp_.call("winfo", "rootx", ".").as_int() + kDialogOffset;
    auto y = interp_.call("winfo", "rooty", ".").as_int() + kDialogOffset;
    interp_.call("wm", "geometry", dlg_.path(), "+" + std::to_string(x) + "+" + std::to_string(y));
  } catch (const std::exception&) {
    log_failure("Placing a prompt dialog near the main window");
  }
}

// Registers the action with the interpreter and notes its name, so that the destructor can delete
// it; the action captures this dialog and must not outlive it.
std::string PromptDialogBase::command(tk::Action action) {
  std::string name = interp_.command(std::move(action));
  commands_.push_back(name);
  return name;
}

void PromptDialogBase::add_buttons(int row, int pady_above) {
  auto buttons = tk::create<tk::Widget>(interp_, "ttk::frame", content_.child("buttons"));
  interp_.call("grid", buttons.path(), "-row", row, "-column", 0, "-sticky", "e", "-pady",
               tk::Obj::list({pady_above, 0}));
  auto ok = tk::create<tk::Widget>(interp_, "ttk::button", buttons.child("ok"), "-text", "OK",
                                   "-command", command([this] { on_ok(); }));
  interp_.call("grid", ok.path(), "-row", 0, "-column", 0);
  auto cancel = tk::create<tk::Widget>(interp_, "ttk::button", buttons.child("cancel"), "-text",
                                       "Cancel", "-command", command([this] { on_cancel(); }));
  interp_.call("grid", cancel.path(), "-row", 0, "-column", 1, "-padx", tk::Obj::list({6, 0}));
  bind_keys();
}

// The keys sit on the window, so they act wherever the focus is; on the text area they also
// stop its class binding, which would put a line break into the text first.
void PromptDialogBase::bind_keys() {
  std::string cancel = command([this] { on_cancel(); });
  std::string ok = command([this] { on_ok(); });
  interp_.call("bind", dlg_.path(), "<Escape>", cancel);
  for (const char* sequence : kConfirmSequences) {
    interp_.call("bind", dlg_.path(), sequence, ok);
    // The text area's binding runs before the window's, and "break" stops that one too, so on_ok
    // runs once per key press.
    interp_.call("bind", txt_.path(), sequence, ok + "; break");
  }
  try {
    // Tk refuses a grab on a window that is not yet viewable, hence the second attempt on mapping.
    interp_.call("grab", "set", dlg_.path());
  } catch (const std::exception&) {
    // not viewable yet: take the grab once the window is mapped
    dlg_.bind("<Map>", [this] {
      try {
        interp_.call("grab", "set", dlg_.path());
      } catch (const std::exception&) {
        log_failure("Taking the grab for a prompt dialog");
      }
    });
  }
}

void PromptDialogBase::wait_closed() {
  // Waiting on a window that no longer exists is an error in Tk, so a closed dialog returns at
  // once. Otherwise tkwait runs the event loop, and the button and key callbacks fire inside this
  // call.
  if (dlg_.exists()) {
    interp_.call("tkwait", "window", dlg_.path());
  }
}

std::string PromptDialogBase::typed_text() const {
  // Tk ends the text with a line break of its own, which "end" includes; the strip removes it
  // along with typed trailing space, so "abc  " comes back as "abc".
  return rstrip_unicode_space(txt_.get("1.0", "end"));
}

void PromptDialogBase::on_ok() {
  // A call after closing does nothing, so the stored result stands.
  if (!dlg_.exists()) {
    return;
  }
  // The text must be read before destroy, which takes the text area with it.
  accept(typed_text());
  dlg_.destroy();
}

void PromptDialogBase::on_cancel() {
  if (!dlg_.exists()) {
    return;
  }
  // Closing the window by other means calls neither accept nor reject; the result is then still
  // none, as it began.
  reject();
  dlg_.destroy();
}

MultilinePromptDialog::MultilinePromptDialog(tk::Interp& interp, const PromptDialogSetup& setup)
    : PromptDialogBase(interp, setup, 20) {
  add_buttons(2, 8);
}

std::optional<std::string> MultilinePromptDialog::wait() {
  wait_closed();
  return result_;
}

ImagePromptDialog::ImagePromptDialog(tk::Interp& interp, const PromptDialogSetup& setup,
                                     ImageChooser choose_images)
    : PromptDialogBase(interp, setup, 16), choose_images_(std::move(choose_images)) {
  build_image_list();
  build_context_menu();
  // The image label and list take rows 2 and 3, so the buttons start at row 4.
  add_buttons(4, 10);
}

void ImagePromptDialog::build_image_list() {
  auto label =
      tk::create<tk::Widget>(interp_, "ttk::label", content().child("images_label"), "-text",
                             "Attached images:", "-anchor", "w", "-style", "TLabel");
  interp_.call("grid", label.path(), "-row", 2, "-column", 0, "-sticky", "ew", "-pady",
               tk::Obj::list({8, 4}));
  list_frame_ = tk::create<tk::Widget>(interp_, "ttk::frame", content().child("list_frame"));
  interp_.call("grid", list_frame_.path(), "-row", 3, "-column", 0, "-sticky", "ew");
  interp_.call("grid", "columnconfigure", list_frame_.path(), 0, "-weight", 1);
  // Without this option, selecting text in another widget would clear the list's selection on X11.
  file_list_ = tk::create<tk::Listbox>(interp_, "listbox", list_frame_.child("files"), "-height", 4,
                                       "-exportselection", 0);
  auto bar =
      tk::create<tk::Widget>(interp_, "ttk::scrollbar", list_frame_.child("vbar"), "-orient",
                             "vertical", "-command", tk::Obj::list({file_list_.path(), "yview"}));
  file_list_.configure("-yscrollcommand", tk::Obj::list({bar.path(), "set"}));
  interp_.call("grid", file_list_.path(), "-row", 0, "-column", 0, "-sticky", "ew");
  interp_.call("grid", bar.path(), "-row", 0, "-column", 1, "-sticky", "ns");
}

void ImagePromptDialog::build_context_menu() {
  ctx_ = tk::create<tk::Menu>(interp_, "menu", window().child("ctx"), "-tearoff", 0);
  ctx_.add_command("Attach Images...", command([this] { _add_images(); }));
  ctx_.add_command("Remove Selected", command([this] { _remove_selected(); }));
  ctx_.add_separator();
  ctx_.add_command("Clear All", command([this] { _clear_all(); }));
  // Tk fills in the pointer's y within the widget and its screen position; they arrive as strings
  // in the order _popup_ctx takes them.
  std::string popup = interp_.command([this](const std::vector<std::string>& args) {
    _popup_ctx(std::stoi(args.at(0)), std::stoi(args.at(1)), std::stoi(args.at(2)));
    return tk::Flow::proceed;
  });
  for (const std::string& target : {file_list_.path(), list_frame_.path()}) {
    for (const std::string& sequence : context_menu_events()) {
      interp_.call("bind", target, sequence, popup + " %y %X %Y");
    }
  }
}

void ImagePromptDialog::accept(const std::string& text) {
  // Copies the paths as they stand at confirmation, in list order.
  result_ = PromptInput{text, selected_paths_};
}

std::optional<PromptInput> ImagePromptDialog::wait() {
  wait_closed();
  return result_;
}

// Redraws all rows, which keeps row i equal to selected_paths_[i]; _remove_selected relies on
// that.
void ImagePromptDialog::_refresh_list() {
  try {
    file_list_.erase("0", "end");
    for (const std::string& path : selected_paths_) {
      file_list_.insert("end", path);
    }
  } catch (const std::exception&) {
    log_failure("Listing the chosen images");
  }
}

void ImagePromptDialog::_add_images() {
  std::vector<std::string> chosen = choose_images_();
  if (chosen.empty()) {
    return;
  }
  for (const std::string& path : chosen) {
    // Skips empty and already listed paths: with "a" listed, choosing "a" and "b" adds only "b".
    if (!path.empty() &&
        std::find(selected_paths_.begin(), selected_paths_.end(), path) == selected_paths_.end()) {
      selected_paths_.push_back(path);
    }
  }
  _refresh_list();
}

void ImagePromptDialog::_remove_selected() {
  try {
    // The row remembered from the last popup is the fallback; a current selection in the list
    // wins.
    std::optional<int> index = _last_popup_index;
    std::vector<int> selected = file_list_.selection();
    if (!selected.empty()) {
      index = selected.front();
    }
    if (!index) {
      return;
    }
    // Guards the erase against a stale row: with three paths only 0 to 2 pass.
    if (*index >= 0 && *index < static_cast<int>(selected_paths_.size())) {
      selected_paths_.erase(selected_paths_.begin() + *index);
    }
    // Rows below the removed one move up, so a kept index would point at a different path.
    _last_popup_index.reset();
    _refresh_list();
  } catch (const std::exception&) {
    log_failure("Removing the selected image");
  }
}

void ImagePromptDialog::_clear_all() {
  selected_paths_.clear();
  _last_popup_index.reset();
  _refresh_list();
}

void ImagePromptDialog::_popup_ctx(int y, int x_root, int y_root) {
  int rows = file_list_.size();
  _last_popup_index.reset();
  file_list_.call("selection", "clear", 0, "end");
  if (rows > 0) {
    // "nearest" gives the closest visible row even for a click below the last one, so with rows
    // present such a click picks a row too.
    auto row = static_cast<int>(file_list_.call("nearest", y).as_int());
    if (row >= 0 && row < rows) {
      file_list_.call("selection", "set", row);
      file_list_.call("activate", row);
      _last_popup_index = row;
    }
  }
  try {
    // The entries are addressed by their labels, which must match those in build_context_menu.
    ctx_.call("entryconfigure", "Remove Selected", "-state",
              _last_popup_index ? "normal" : "disabled");
    ctx_.call("entryconfigure", "Clear All", "-state",
              selected_paths_.empty() ? "disabled" : "normal");
  } catch (const std::exception&) {
    log_failure("Enabling the image list's menu entries");
  }
  // Declared before the popup, so its destructor runs after tk_popup returns or throws.
  tk::MenuGrabRelease release_grab{ctx_};
  interp_.call("tk_popup", ctx_.path(), x_root, y_root);
}

std::optional<std::string> ZEZOZO::_ask_multiline(const std::string& title,
                                                  const std::string& prompt,
                                                  const std::string& initial_text) {
  // The dialog lives for this one question; the answer is copied out before the destructor cleans
  // up.
  MultilinePromptDialog dialog(interp_, _prompt_dialog_setup(title, prompt, initial_text));
  return dialog.wait();
}

std::optional<PromptInput> ZEZOZO::_ask_prompt_with_images(const std::string& title,
                                                           const std::string& prompt,
                                                           const std::string& initial_text) {
  ImagePromptDialog dialog(interp_, _prompt_dialog_setup(title, prompt, initial_text),
                           [this] { return _ask_image_files(); });
  return dialog.wait();
}

PromptDialogSetup ZEZOZO::_prompt_dialog_setup(const std::string& title, const std::string& prompt,
                                               const std::string& initial_text) {
  // The values follow the field order of PromptDialogSetup. The growing counter gives each dialog
  // a window path of its own: after 4 comes ".prompt_dialog5".
  return {
      ".prompt_dialog" + std::to_string(++prompt_dialog_count_),
      title,
      prompt,
      initial_text,
      editor_font_family,
      current_font_size,
      [this](const tk::Text& text, tk::Widget& vbar) { _replace_scrolled_text_vbar(text, vbar); }};
}

} // namespace kelvane
