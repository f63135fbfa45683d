// The two modal prompt dialogs: a multi-line text, and a text with image files.
#pragma once

#include "kelvane_app/records.hpp"
#include "kelvane_app/tk/widgets.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

struct PromptDialogSetup {
  std::string path; // of the dialog window, a child of the main window
  std::string title;
  std::string prompt;
  std::string initial_text;
  std::string font_family;
  long long font_size = 12;
  // Puts the window's themed scrollbar in place of the text area's classic one.
  std::function<void(const tk::Text& text, tk::Widget& vbar)> use_themed_scrollbar;
};

// What both dialogs share: a transient window with the input grab near the main window's
// corner, a prompt over a text area, OK and Cancel at the right, Escape to cancel and
// Control+Return (Command+Return on macOS) to confirm.
class PromptDialogBase {
public:
  PromptDialogBase(const PromptDialogBase&) = delete;
  PromptDialogBase& operator=(const PromptDialogBase&) = delete;

  const tk::Widget& window() const { return dlg_; }
  const tk::Text& text() const { return txt_; }
  bool is_open() const { return dlg_.exists(); }
  void on_ok();
  void on_cancel();

protected:
  PromptDialogBase(tk::Interp& interp, const PromptDialogSetup& setup, int text_height);
  ~PromptDialogBase();

  // Grid row 2 onwards of the content frame belongs to the derived dialog; the buttons go in
  // the row given.
  const tk::Widget& content() const { return content_; }
  void add_buttons(int row, int pady_above);
  // Waits until the window is gone.
  void wait_closed();
  std::string command(tk::Action action);
  // The right-stripped text of the text area.
  std::string typed_text() const;
  virtual void accept(const std::string& text) = 0;
  virtual void reject() = 0;

  tk::Interp& interp_;

private:
  void place_near_main_window();
  void bind_keys();

  tk::Widget dlg_;
  tk::Widget content_;
  tk::Text txt_;
  std::vector<std::string> commands_;
};

class MultilinePromptDialog : public PromptDialogBase {
public:
  MultilinePromptDialog(tk::Interp& interp, const PromptDialogSetup& setup);
  // The confirmed text, or none when the dialog was cancelled or closed.
  std::optional<std::string> wait();
  const std::optional<std::string>& result() const { return result_; }

private:
  void accept(const std::string& text) override { result_ = text; }
  void reject() override { result_.reset(); }
  std::optional<std::string> result_;
};

class ImagePromptDialog : public PromptDialogBase {
public:
  using ImageChooser = std::function<std::vector<std::string>()>;
  ImagePromptDialog(tk::Interp& interp, const PromptDialogSetup& setup, ImageChooser choose_images);
  // The confirmed prompt input (plain text without images), or none when cancelled or closed.
  std::optional<PromptInput> wait();
  const std::optional<PromptInput>& result() const { return result_; }

  const tk::Listbox& file_list() const { return file_list_; }
  const tk::Menu& context_menu() const { return ctx_; }
  const std::vector<std::string>& selected_paths() const { return selected_paths_; }
  void _refresh_list();
  void _add_images();
  void _remove_selected();
  void _clear_all();
  // y is the pointer's row position in the list, x_root and y_root its screen position.
  void _popup_ctx(int y, int x_root, int y_root);

private:
  void build_image_list();
  void build_context_menu();
  void accept(const std::string& text) override;
  void reject() override { result_.reset(); }

  ImageChooser choose_images_;
  tk::Widget list_frame_;
  tk::Listbox file_list_;
  tk::Menu ctx_;
  std::vector<std::string> selected_paths_;
  std::optional<int> _last_popup_index;
  std::optional<PromptInput> result_;
};

} // namespace kelvane
