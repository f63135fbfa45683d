// The model and data editors: tabs, tags, caret status, selection, undo and redo.
#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/core/text_helpers.hpp"
#include "kelvane_app/palette.hpp"
#include "kelvane_app/tk/keys.hpp"
#include "kelvane_app/zezozo.hpp"

#include <algorithm>

namespace kelvane {
namespace {

// The action runs before the answer is given, so an exception from it leaves without a Flow value.
tk::Flow stop_after(const std::function<void()>& action) {
  action();
  return tk::Flow::stop;
}

// Takes the part before the dot, so "12.5" gives 12; std::stoi throws when no number stands there.
int line_of(const std::string& index) {
  return std::stoi(index.substr(0, index.find('.')));
}

bool names_line(const std::string& message, int line) {
  return message.find("line " + std::to_string(line)) != std::string::npos;
}

} // namespace

void ZEZOZO::_setup_editors(const tk::Widget& parent) {
  editor_frame = tk::create<tk::Widget>(interp_, "ttk::frame", parent.child("editor_frame"),
                                        "-relief", "flat", "-borderwidth", 0);
  // The parent has to be a classic Tk panedwindow, whose add command takes -stretch.
  parent.call("add", editor_frame.path(), "-stretch", "always");
  editor_notebook = tk::create<tk::Notebook>(
      interp_, "ttk::notebook", editor_frame.child("notebook"), "-style", "Editor.TNotebook");
  interp_.call("pack", editor_notebook.path(), "-fill", "both", "-expand", 1);

  // The page, editor and bar are members taken by reference, because _follow_editor_view keeps the
  // address of vbar beyond this call.
  auto build_page = [this](const std::string& name, tk::Widget& page, tk::Text& editor,
                           tk::Widget& vbar) {
    page = tk::create<tk::Widget>(interp_, "ttk::frame", editor_notebook.child(name), "-style",
                                  "Editor.TFrame");
    auto scrolled = tk::create_scrolled_text(
        interp_, page.child("editor"),
        {"-wrap", "none", "-undo", true, "-font",
         tk::Obj::list({editor_font_family, current_font_size}), "-bg", kLight.editor_bg, "-fg",
         kLight.editor_fg, "-insertbackground", kLight.caret_fg, "-relief", "flat", "-bd", 0});
    interp_.call("pack", scrolled.frame.path(), "-fill", "both", "-expand", 1, "-padx", 5, "-pady",
                 5);
    editor = scrolled.text;
    vbar = scrolled.vbar;
    tk::use_app_keys(editor);
    _follow_editor_view(editor, vbar);
  };
  build_page("model", model_frame, model_text, model_vbar);
  // By the time a key or button is released, the widget has handled the press, so the handler sees
  // the new text and caret.
  model_text.bind("<KeyRelease>", [this] { _on_text_change(model_text, false); });
  model_text.bind("<ButtonRelease-1>", [this] { _on_text_change(model_text, false); });
  model_text.bind("<Control-Key-a>", [this](const auto&) { return _select_all_model(); });
  build_page("data", data_frame, data_text, data_vbar);
  data_text.bind("<KeyRelease>", [this] { _on_text_change(data_text, true); });
  data_text.bind("<ButtonRelease-1>", [this] { _on_text_change(data_text, true); });
  data_text.bind("<Control-Key-a>", [this](const auto&) { return _select_all_data(); });

  auto undo = [this](const auto&) { return _undo_shortcut(); };
  auto redo = [this](const auto&) { return _redo_shortcut(); };
  for (const auto* editor : {&model_text, &data_text}) {
    editor->bind("<Control-z>", undo);
    // With Shift held the key normally arrives as Z, but Caps Lock can turn it into z, so both
    // spellings are bound.
    editor->bind("<Control-Shift-Z>", redo);
    editor->bind("<Control-Shift-z>", redo);
  }
  if (kMacOS) {
    for (const auto* editor : {&model_text, &data_text}) {
      editor->bind("<Command-z>", undo);
      editor->bind("<Command-Shift-Z>", redo);
    }
  }
  editor_notebook.add(model_frame, "Model");
  editor_notebook.add(data_frame, "Data");
  editor_notebook.bind("<<NotebookTabChanged>>", [this] { on_tab_changed(); });
}

// The scrollbar follows the view as before, and what scrolls into sight gets its colours.
// vbar is the editor's bar attribute, read at each move: a themed bar that replaces the
// classic one is followed too.
void ZEZOZO::_follow_editor_view(const tk::Text& editor, const tk::Widget& vbar) {
  // Builds the callback for one axis; Tk passes it the first and last visible fractions of the
  // view. The horizontal axis passes nullptr because there is no bar to move, only the view change
  // to report. The bar is held by pointer, so the member must outlive the command.
  auto moved = [this, editor](const tk::Widget* bar) {
    return [this, editor, bar](const std::vector<std::string>& fractions) {
      if (bar != nullptr && bar->built()) {
        bar->call("set", fractions.at(0), fractions.at(1));
      }
      _on_editor_view_changed(editor);
      return tk::Flow::proceed;
    };
  };
  editor.configure("-yscrollcommand", interp_.command(moved(&vbar)));
  editor.configure("-xscrollcommand", interp_.command(moved(nullptr)));
}

void ZEZOZO::_setup_tag_configs() {
  for (const auto& [kind, color] : TOKEN_COLORS) {
    model_text.tag_configure(std::string(kind), "-foreground", std::string(color));
    data_text.tag_configure(std::string(kind), "-foreground", std::string(color));
  }
  // Tk ranks a newly made tag above the existing ones, so making ERROR after the token kinds lets
  // its foreground win where both cover the same text.
  model_text.tag_configure("ERROR", "-background", kErrorMarkBg, "-foreground", kLight.error_fg);
  data_text.tag_configure("ERROR", "-background", kErrorMarkBg, "-foreground", kLight.error_fg);
  // The size is fixed when this runs, so the italic font has to be configured again after a change
  // of font size.
  model_text.tag_configure("COMMENT", "-font",
                           tk::Obj::list({editor_font_family, current_font_size, "italic"}));
}

// The pass ends by showing the caret and syntax fields of the selected tab's editor.
void ZEZOZO::_run_scheduled_highlight(const tk::Text& text_widget, bool is_data, bool validate) {
  // A scheduled pass can come due after its widget was destroyed.
  if (_shutting_down || !text_widget.exists()) {
    return;
  }
  // Only a validating pass clears the mark, and it does so before highlighting, so the mark is
  // down even if highlight() throws.
  if (validate) {
    _editor_passes[text_widget.path()].debounced = false;
  }
  highlight(text_widget, is_data, validate);
}

void ZEZOZO::_update_caret_position(const tk::Text& text_widget) {
  if (!text_widget.exists()) {
    status_syntax_var->set("Syntax OK");
    status_caret_var->set("Ln 1, Col 0");
    return;
  }
  try {
    std::string index = text_widget.index("insert");
    auto dot = index.find('.');
    int caret_line = dot == std::string::npos ? 1 : std::stoi(index.substr(0, dot));
    int caret_col = dot == std::string::npos ? 0 : std::stoi(index.substr(dot + 1));
    std::vector<int> error_lines;
    auto ranges = text_widget.tag_ranges("ERROR");
    // The ranges come as a flat list of start and end indexes, hence the step of two.
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
      for (int line = line_of(ranges[i]); line <= line_of(ranges[i + 1]); ++line) {
        error_lines.push_back(line);
      }
    }
    // The widget's own entry, even an empty one, takes precedence over the shared last error.
    std::optional<std::string> last_error = _last_syntax_error;
    if (auto found = _last_syntax_error_by_widget.find(text_widget.path());
        found != _last_syntax_error_by_widget.end()) {
      last_error = found->second;
    }
    std::optional<std::string> error_msg;
    if (!error_lines.empty()) {
      bool on_caret =
          std::find(error_lines.begin(), error_lines.end(), caret_line) != error_lines.end();
      int line = on_caret ? caret_line : error_lines.front();
      error_msg = last_error && !last_error->empty() && names_line(*last_error, line)
                      ? _strip_hint(last_error)
                      : "Syntax Error on line " + std::to_string(line);
    }
    status_caret_var->set("Ln " + std::to_string(caret_line) + ", Col " +
                          std::to_string(caret_col));
    _refresh_status_context();
    status_syntax_var->set(error_msg && !error_msg->empty()
                               ? shortened_for_display(*error_msg, STATUS_TEXT_LIMIT)
                               : _unmarked_syntax_text(text_widget));
  } catch (const tk::TclError&) {
    // The widget can vanish after the check at the top, so a Tcl error gives the same neutral
    // fields as a missing widget.
    status_syntax_var->set("Syntax OK");
    status_caret_var->set("Ln 1, Col 0");
  } catch (const std::exception& error) {
    status_syntax_var->set("Status error");
    status_caret_var->set("Ln ?, Col ?");
    status_var->set(std::string("Error updating status: ") + error.what());
  }
}

// Cuts the message at its hint, so "bad token Hint: close it" becomes "bad token". A missing or
// empty message comes back as it is, and one without a hint is only trimmed.
std::optional<std::string> ZEZOZO::_strip_hint(const std::optional<std::string>& message) {
  if (!message || message->empty()) {
    return message;
  }
  std::string trimmed = strip(*message);
  for (const char* marker : {" Hint:", "\nHint:"}) {
    auto found = trimmed.find(marker);
    if (found != std::string::npos) {
      return rstrip(trimmed.substr(0, found));
    }
  }
  return trimmed;
}

// Goes by the selected tab and falls back to the model editor when the tab can't be read, so
// callers get an editor even then.
tk::Text ZEZOZO::_get_active_editor() {
  try {
    return _editor_for_tab(editor_notebook.selected_index());
  } catch (const std::exception&) {
    return model_text;
  }
}

// Keyboard focus decides first, and the selected tab decides when the focus is elsewhere, such as
// in another field. Unlike _get_active_editor, this lets a failure to read the tab reach the
// caller.
tk::Text ZEZOZO::_get_active_text_widget() {
  std::string focused = interp_.call("focus").str();
  if (focused == model_text.path()) {
    return model_text;
  }
  if (focused == data_text.path()) {
    return data_text;
  }
  return _editor_for_tab(editor_notebook.selected_index());
}

void ZEZOZO::on_tab_changed() {
  tk::Text editor = _editor_for_tab(editor_notebook.selected_index());
  // Moving the focus along with the tab makes undo and redo act on the editor in view, since
  // _get_active_text_widget asks for the focus first.
  editor.focus();
  highlight(editor, _is_data_editor(editor));
  _update_caret_position(editor);
}

void ZEZOZO::on_tree_select() {
  // Selecting a tab that is already selected raises no tab change event, so the focus, highlight
  // and status are updated here too.
  editor_notebook.select(model_frame);
  model_text.focus();
  highlight(model_text, false);
  _update_caret_position(model_text);
}

void ZEZOZO::_select_all(const tk::Text& editor) {
  editor.call("tag", "add", "sel", "1.0", "end");
  // The caret goes to the start, so see() scrolls to the top of the text, not to the end of the
  // selection.
  editor.mark_set("insert", "1.0");
  editor.see("insert");
}

tk::Flow ZEZOZO::_select_all_model() {
  return stop_after([this] { _select_all(model_text); });
}

tk::Flow ZEZOZO::_select_all_data() {
  return stop_after([this] { _select_all(data_text); });
}

tk::Flow ZEZOZO::_undo_shortcut() {
  return stop_after([this] { _undo(); });
}

tk::Flow ZEZOZO::_redo_shortcut() {
  return stop_after([this] { _redo(); });
}

void ZEZOZO::_undo_or_redo(bool undo) {
  tk::Text editor = _get_active_text_widget();
  // Tk's undo and redo raise an error when their stack is empty, hence the test. The change
  // handler runs either way.
  if (undo ? editor.can_undo() : editor.can_redo()) {
    undo ? editor.edit_undo() : editor.edit_redo();
  }
  _on_text_change(editor, _is_data_editor(editor));
}

void ZEZOZO::_undo() {
  _undo_or_redo(true);
}

void ZEZOZO::_redo() {
  _undo_or_redo(false);
}

std::string ZEZOZO::_index_from_pos(const std::string& text, long long pos) {
  return tk::TextIndex(text).at(pos);
}

// Replaces the whole text as one undo step. With automatic separators on, Tk would put one between
// the deletion and the insertion, and a single undo would leave the editor empty. The editor must
// be in the normal state, as a disabled one ignores both edits.
void ZEZOZO::_replace_editor_text(const tk::Text& editor, const std::string& text) {
  std::string automatic = editor.cget("-autoseparators");
  editor.configure("-autoseparators", 0);
  editor.call("edit", "separator");
  editor.erase("1.0", "end");
  editor.insert("end", text);
  editor.call("edit", "separator");
  // Puts back the value read at the start, so typing is split into undo steps as it was before.
  editor.configure("-autoseparators", automatic);
  highlight(editor, _is_data_editor(editor));
}

} // namespace kelvane
