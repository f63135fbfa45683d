// The Find and Replace dialog: one per opening, searching the active editor.
#pragma once

#include "kelvane_app/tk/widgets.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class ZEZOZO;
class TextSearch;
struct EditorText;
class ReadText;

class FindReplaceDialog {
public:
  // Builds the dialog over the main window, takes the grab and focuses the Find field.
  explicit FindReplaceDialog(ZEZOZO& ide);
  ~FindReplaceDialog();
  FindReplaceDialog(const FindReplaceDialog&) = delete;
  FindReplaceDialog& operator=(const FindReplaceDialog&) = delete;

  // False once Close or the window manager has destroyed the window.
  bool is_open() const;

  tk::Flow _find_next();
  tk::Flow _find_prev();
  void _replace_one();
  void _replace_all();
  void _highlight_match(const std::string& start_idx, const std::string& end_idx);
  tk::Flow _dlg_undo();
  tk::Flow _dlg_redo();

  tk::Widget dlg;
  tk::StringVar fg_var;
  tk::StringVar rp_var;
  tk::BooleanVar regex_var;
  tk::BooleanVar case_var;
  tk::Widget find_entry;
  tk::Widget replace_entry;
  tk::Widget btn_frame;

private:
  void _build_fields();
  void _build_buttons();
  void _bind_keys();
  void _take_grab();
  void _forget_texts_when_closed();
  std::string _command(tk::Handler handler);
  std::string _command(tk::Action action);
  // The compiled search of the current fields; shows the regex error box and gives nothing
  // when the pattern is invalid.
  std::unique_ptr<TextSearch> _search();
  void _show_search_error(const std::exception& error);
  // The editor's text, read at the first search and again after each change of it.
  const EditorText& _text_of(const tk::Text& editor);
  void _prefetch_text();
  // Replaces the range as one undo step and reports the change.
  void _replace_range(const tk::Text& editor, const std::pair<std::string, std::string>& range,
                      const std::string& replacement);
  void _after_replacement(const tk::Text& editor);

  ZEZOZO& ide_;
  std::vector<std::string> commands_;
  std::string prefetch_id_;
  std::map<std::string, std::unique_ptr<ReadText>> read_texts_; // by editor path
};

} // namespace kelvane
