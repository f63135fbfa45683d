// Model and data files, New Model, the font size and the shortcuts of these commands.
#include "kelvane_app/core/assistant_files.hpp"
#include "kelvane_app/core/text_files.hpp"
#include "kelvane_app/core/text_helpers.hpp"
#include "kelvane_app/tk/keys.hpp"
#include "kelvane_app/zezozo.hpp"

#include <algorithm>

namespace kelvane {
namespace {

// These two lists must stay above kModelFile and kDataFile, which hold references to them and are
// initialised in the order written.
const tk::FileTypes kModelFileTypes{{"Model files", "*.mod"}, {"All files", "*.*"}};
const tk::FileTypes kDataFileTypes{{"Data files", "*.dat"}, {"All files", "*.*"}};

// What differs between the two editors in wording, extension and file types. Opening and saving
// pick one of the two rows and otherwise share their code.
struct EditorFile {
  const char* open_label;
  const char* caption;
  const char* extension;
  const tk::FileTypes& file_types;
  const char* unsaved_question;
};

const EditorFile kModelFile{
    "Open Model", "Model", ".mod", kModelFileTypes,
    "The model has unsaved changes.\n\nDiscard them and open another file?"};
const EditorFile kDataFile{"Open Data", "Data", ".dat", kDataFileTypes,
                           "The data has unsaved changes.\n\nDiscard them and open another file?"};

} // namespace

// Reading to "end" includes the newline Tk keeps after the last line. The strip takes it off along
// with the user's own trailing ones, so "x;\n\n" gives "x;".
std::string ZEZOZO::_editor_run_text(const tk::Text& editor) const {
  return strip_trailing_newlines(editor.get("1.0", "end"));
}

// Compares texts instead of trusting a modified flag: changing 5 to 6 in an opened file counts as
// unsaved, and changing it back does not. An editor without a file is unsaved as soon as it holds
// text, and a destroyed one has nothing to lose.
bool ZEZOZO::_editor_has_unsaved_text(const tk::Text& editor,
                                      const std::optional<std::string>& file) {
  if (!editor.exists()) {
    return false;
  }
  std::string text = editor.get("1.0", "end-1c");
  if (!file) {
    return !text.empty();
  }
  // A tied file without a recorded text counts as unsaved, so the user is asked once too often
  // rather than losing text.
  auto saved = _saved_editor_text.find(editor.path());
  return saved == _saved_editor_text.end() || saved->second != text;
}

void ZEZOZO::open_model() {
  _open_editor_file(true);
}

void ZEZOZO::open_data() {
  _open_editor_file(false);
}

void ZEZOZO::_open_editor_file(bool is_model) {
  const EditorFile& kind = is_model ? kModelFile : kDataFile;
  tk::Text& editor = is_model ? model_text : data_text;
  // A reference to the member itself: assigning to it further down ties the new file to the
  // editor.
  std::optional<std::string>& file = is_model ? model_file : data_file;
  if (!_ensure_no_active_operation(kind.open_label)) {
    return;
  }
  // Checked anew after each dialog, since events are still handled while one is open and an
  // operation or the shutdown may have begun.
  auto still_idle = [this] { return !_shutting_down && !_active_operation; };
  if (_editor_has_unsaved_text(editor, file) &&
      (!dialogs_->ask_yes_no(kind.open_label, kind.unsaved_question) || !still_idle())) {
    return;
  }
  std::optional<std::string> path = dialogs_->open_file("", kind.file_types);
  if (!path || path->empty() || !still_idle()) {
    return;
  }
  std::string text;
  try {
    // Read before the editor is touched, so a file that cannot be read leaves the old text and its
    // tied file in place.
    text = read_text_file(*path);
  } catch (const FileError& error) {
    dialogs_->error(kind.open_label, "Could not open " + base_name(*path) + ".\n\n" + error.what());
    return;
  }
  _load_editor_text(editor, text);
  file = *path;
  highlight(editor, !is_model);
  editor_notebook.set_tab_text(is_model ? model_frame : data_frame,
                               std::string(kind.caption) + ": " + base_name(*path));
  editor_notebook.select(is_model ? model_frame : data_frame);
  on_tab_changed();
}

// A file's text replaces the editor's: no undo step leads back to the text before, and the
// caret starts where the view does.
void ZEZOZO::_load_editor_text(const tk::Text& editor, const std::string& text) {
  editor.erase("1.0", "end");
  editor.insert("end", text);
  // Has to follow the insert: reset any earlier, the undo history would still hold the insertion
  // of the file's text.
  editor.call("edit", "reset");
  editor.mark_set("insert", "1.0");
  editor.see("insert");
  _mark_editor_saved(editor);
}

// Writes the text as it stands, trailing newlines included. The path may be a copy for a run and
// not the tied file. The editor then keeps its unsaved state, as the user's own file has not
// changed.
void ZEZOZO::write_editor_to_file(const tk::Text& editor, const std::string& path,
                                  const zendro::Folder& tmp) {
  write_run_text(tmp, path, editor.get("1.0", "end-1c"));
  std::optional<std::string> tied = editor == model_text ? model_file : data_file;
  if (tied && *tied == path) {
    _mark_editor_saved(editor);
  }
}

void ZEZOZO::save_model() {
  _save_editor(true, false);
}

void ZEZOZO::save_data() {
  _save_editor(false, false);
}

void ZEZOZO::save_model_as() {
  _save_editor(true, true);
}

void ZEZOZO::save_data_as() {
  _save_editor(false, true);
}

// Writes the editor to its file through a temporary file, so a crash never leaves half a model.
// Save asks for a path only when none is tied and writes the model text as it is; Save As
// always asks, and it and Save Data drop the trailing line feeds.
void ZEZOZO::_save_editor(bool is_model, bool save_as) {
  const EditorFile& kind = is_model ? kModelFile : kDataFile;
  tk::Text& editor = is_model ? model_text : data_text;
  std::optional<std::string>& file = is_model ? model_file : data_file;
  bool strip = save_as || !is_model;
  // A copy, unlike the reference above: a cancelled dialog or a failed write leaves the tied file
  // as it was.
  std::optional<std::string> path = file;
  if (save_as || !path || path->empty()) {
    path = dialogs_->save_file("", kind.extension, kind.file_types);
    if (!path || path->empty()) {
      return;
    }
  }
  std::string text = strip ? _editor_run_text(editor) : editor.get("1.0", "end-1c");
  try {
    // The tied file, the saved text and the session change only after this has succeeded, so a
    // failed save still counts as unsaved.
    write_file_atomically(*path, text);
  } catch (const FileError& error) {
    dialogs_->error(save_as ? "Save As" : "Save",
                    "Could not save " + base_name(*path) + ".\n\n" + error.what());
    return;
  }
  file = *path;
  _mark_editor_saved(editor);
  try {
    editor_notebook.set_tab_text(is_model ? model_frame : data_frame,
                                 std::string(kind.caption) + ": " + base_name(*path));
  } catch (const tk::TclError&) {
    // The file is written by now, so a plain Save goes on to the session without its caption. Save
    // As passes the error up instead, and save_current_buffer_as logs it when the call came from
    // there.
    if (save_as) {
      throw;
    }
  }
  _save_session();
}

// Tab 0 holds the model. If the shown tab cannot be told, or its save throws, both editors are
// saved so that neither text is left out.
tk::Flow ZEZOZO::save_current_buffer() {
  try {
    editor_notebook.selected_index() == 0 ? save_model() : save_data();
  } catch (const std::exception&) {
    save_model();
    save_data();
  }
  return tk::Flow::stop;
}

// Unlike the plain save there is no fallback to both editors, which would ask for two paths in a
// row; the failure is only logged.
tk::Flow ZEZOZO::save_current_buffer_as() {
  try {
    editor_notebook.selected_index() == 0 ? save_model_as() : save_data_as();
  } catch (const std::exception&) {
    log_failure("Saving the shown editor under a new name");
  }
  return tk::Flow::stop;
}

void ZEZOZO::new_model() {
  if (!_ensure_no_active_operation("New Model")) {
    return;
  }
  if (_has_unsaved_editor_text() &&
      (!dialogs_->ask_yes_no("New Model", "The model or data has unsaved changes.\n\n"
                                          "Discard them and start a new model?") ||
       _shutting_down || _active_operation)) {
    return;
  }
  model_text.erase("1.0", "end");
  data_text.erase("1.0", "end");
  // Without a tied file an empty editor counts as saved, so the cleared editors raise no question,
  // and the next save asks for a path.
  model_file.reset();
  data_file.reset();
  editor_notebook.set_tab_text(model_frame, "Model");
  editor_notebook.set_tab_text(data_frame, "Data");
  editor_notebook.select(model_frame);
  highlight(model_text);
  highlight(data_text, true);
  status_var->set("New model created. Ready.");
  _write_console("New model created. Ready.\n", true);
}

tk::Flow ZEZOZO::_new_model_shortcut() {
  new_model();
  return tk::Flow::stop;
}

void ZEZOZO::_change_font_size(long long size) {
  current_font_size = size;
  try {
    font_size_var->set(size);
  } catch (const std::exception&) {
    log_failure("Marking the font size chosen");
  }
  tk::Obj editor_font = tk::Obj::list({editor_font_family, size});
  // Above 10 the console is one size smaller than the editors: 12 gives 11 and 11 gives 10, while
  // 10 and below stay as they are.
  tk::Obj console_font = tk::Obj::list({editor_font_family, size > 10 ? size - 1 : size});
  model_text.configure("-font", editor_font);
  data_text.configure("-font", editor_font);
  output_text.configure("-font", console_font);
  // A font set on a tag overrides the widget's, so comments would keep the old size if this were
  // left out.
  model_text.tag_configure("COMMENT", "-font", tk::Obj::list({editor_font_family, size, "italic"}));
  // The assistant's prompt may not have been built yet, and there is then no widget to configure.
  if (genai_prompt_text.built()) {
    genai_prompt_text.configure("-font", editor_font);
  }
  _update_caret_position(model_text);
  _apply_theme_colors();
  _sync_genai_mode_width();
  _save_settings();
}

std::function<void()> ZEZOZO::_make_change_font_cmd(long long size) {
  return [this, size] { _change_font_size(size); };
}

// While a message box or a file dialog holds the grab, the window's shortcuts would act
// behind it. A Find and Replace dialog keeps them.
bool ZEZOZO::_dialog_holds_grab() {
  // Without a window argument Tk lists the grabs on all displays of the application. With no grab
  // the loop does not run and the answer is false.
  for (const tk::Obj& grabbed : interp_.call("grab", "current").elements()) {
    // The grab may be held by a widget inside a dialog, so its toplevel is what gets compared.
    std::string top = interp_.call("winfo", "toplevel", grabbed).str();
    bool find_dialog = std::any_of(find_replace_dialogs.begin(), find_replace_dialogs.end(),
                                   [&](const auto& dialog) { return dialog->dlg.path() == top; });
    if (top != "." && !find_dialog) {
      return true;
    }
  }
  return false;
}

// Save, New Model, Solve, opening the assistant panel, and Find.
void ZEZOZO::_bind_shortcuts() {
  struct Shortcut {
    const char* key;
    tk::Flow (ZEZOZO::*handler)();
  };
  // The handlers share one signature, so a new shortcut needs just a row here. Keys are in lower
  // case, as Tk tells "s" from "S".
  const Shortcut shortcuts[] = {
      {"s", &ZEZOZO::save_current_buffer},
      {"n", &ZEZOZO::_new_model_shortcut},
      {"r", &ZEZOZO::_run_model_shortcut},
      {"g", &ZEZOZO::_genai_generate_shortcut},
      {"i", &ZEZOZO::_genai_feedback_shortcut},
      {"f", &ZEZOZO::_find_shortcut},
      {"e", &ZEZOZO::_genai_solve_and_explain_shortcut},
  };
  std::vector<std::string> modifiers{"Control"};
  if (kMacOS) {
    modifiers.emplace_back("Command");
  }
  for (const std::string& modifier : modifiers) {
    for (const Shortcut& shortcut : shortcuts) {
      // The handler is copied into the closure because the table is local and gone when the key is
      // pressed. The grab is checked at each press, and with a dialog in front the key goes on to
      // other bindings.
      tk::bind_app_key(interp_, "<" + modifier + "-" + shortcut.key + ">",
                       [this, handler = shortcut.handler](const std::vector<std::string>&) {
                         return _dialog_holds_grab() ? tk::Flow::proceed : (this->*handler)();
                       });
    }
  }
}

} // namespace kelvane
