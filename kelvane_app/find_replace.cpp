// The Find and Replace dialog. Searching and replacing go through TextSearch over the
// editor's whole text, read once and kept until the editor's text changes; offsets cross to
// Tk through the text's line starts both ways.
#include "kelvane_app/find_replace.hpp"

#include "kelvane_app/core/text_search.hpp"
#include "kelvane_app/palette.hpp"
#include "kelvane_app/tk/keys.hpp"
#include "kelvane_app/zezozo.hpp"

#include <algorithm>
#include <string_view>

namespace kelvane {

// An editor's text as one string and the conversions between its Tk indices ("line.column")
// and utf-8 byte offsets.
struct EditorText {
  // "end-1c" leaves out the newline Tk adds after the last line, so the string is just what the
  // user sees.
  explicit EditorText(const tk::Text& editor)
      : text(editor.get("1.0", "end-1c")), lines(text.view()) {}

  // Takes a plain "line.column" such as "3.7", split at the dot into 3 and 7. Marks like "insert"
  // must go through the widget's index call first, as stoul throws on them.
  std::size_t byte_at(const std::string& line_column) const {
    std::size_t dot = line_column.find('.');
    return lines.byte_at(text.view(), std::stoul(line_column.substr(0, dot)),
                         std::stoul(line_column.substr(dot + 1)));
  }
  // Tk counts columns in characters and the offset counts bytes: in "éa" the a is at column 1 but
  // at byte 2. Both ways therefore need the text as well as the line starts.
  std::string tk_index(std::size_t byte) const {
    auto [line, column] = lines.line_column(text.view(), byte);
    return std::to_string(line) + "." + std::to_string(column);
  }

  // Must be declared before lines: members are initialised in this order, and lines is built from
  // the text.
  SearchText text;
  TextLines lines;
};

namespace {

// Kept apart from the selection so that the last match can be found again after the user has
// selected something else: Next goes on from its end, Prev from its start.
constexpr const char* kMatchTag = "find_match";

// Calls of a text widget that leave its text as it is.
bool keeps_text(std::string_view call) {
  // A subcommand not listed here counts as a change, abbreviations included. A wrong guess in that
  // direction costs one more reading; in the other it would leave searches on an outdated text.
  static constexpr std::string_view kReading[] = {
      "bbox", "cget",  "compare", "configure", "count", "debug", "dlineinfo", "dump",
      "get",  "index", "mark",    "search",    "see",   "tag",   "xview",     "yview"};
  // Gives the word behind the first space at or after the position. For ".t insert 1.0 x" and 0
  // that is "insert"; with no space left it is empty, which is not in the list.
  auto word_after = [&call](std::size_t from) {
    std::size_t begin = call.find(' ', from);
    if (begin == std::string_view::npos) {
      return std::string_view();
    }
    std::size_t end = call.find(' ', begin + 1);
    return call.substr(begin + 1, end == std::string_view::npos ? end : end - begin - 1);
  };
  std::string_view subcommand = word_after(0);
  // "edit" has both kinds: undo and redo change the text, while separator, reset and modified do
  // not. In ".t edit undo" the second search starts at the e of "edit" and so finds "undo".
  if (subcommand == "edit") {
    std::string_view action = word_after(call.find(' ') + 1);
    return action != "undo" && action != "redo";
  }
  return std::find(std::begin(kReading), std::end(kReading), subcommand) != std::end(kReading);
}

// Tk returns the ranges as start and end in turn, so fewer than two entries mean no selection. Of
// several ranges the first is used.
std::optional<std::pair<std::string, std::string>> selection_of(const tk::Text& editor) {
  auto ranges = editor.tag_ranges("sel");
  if (ranges.size() < 2) {
    return std::nullopt;
  }
  return std::pair{ranges[0], ranges[1]};
}

std::optional<std::string> first_range_start(const tk::Text& editor, const char* tag) {
  auto ranges = editor.tag_ranges(tag);
  return ranges.empty() ? std::nullopt : std::optional<std::string>(ranges[0]);
}

std::optional<std::string> first_range_end(const tk::Text& editor, const char* tag) {
  auto ranges = editor.tag_ranges(tag);
  return ranges.size() < 2 ? std::nullopt : std::optional<std::string>(ranges[1]);
}

bool has_focus(tk::Interp& interp, const tk::Text& editor) {
  return interp.call("focus").str() == editor.path();
}

} // namespace

// Watches the editor's widget command from the first read on: any call that can change the
// text drops the text read, and it is read anew once the window is idle, before the next
// search asks for it.
class ReadText {
public:
  ReadText(tk::Interp& interp, const tk::Text& editor) : interp_(interp), editor_(editor) {
    watcher_ = interp_.command([this](const std::vector<std::string>& args) {
      if (!args.empty() && !keeps_text(args[0])) {
        _on_change();
      }
      return tk::Flow::proceed;
    });
    // An "enter" trace runs before the widget command does its work. The old text can be dropped
    // at that point, but the new one is not there yet, which is why the reading waits for idle.
    interp_.call("trace", "add", "execution", editor_.path(), "enter", watcher_);
  }
  // Both the idle callback and the trace point to this object and have to go before it does. The
  // trace is removed before its command is deleted, or the widget would call a command that no
  // longer exists. A destroyed widget has taken its trace along.
  ~ReadText() {
    try {
      interp_.after_cancel(reread_id_);
      if (editor_.exists()) {
        interp_.call("trace", "remove", "execution", editor_.path(), "enter", watcher_);
      }
      interp_.delete_command(watcher_);
    } catch (const std::exception&) {
      log_failure("Ending the watch of an editor's text");
    }
  }
  // The trace and the idle callback hold this object's address, so it must not be copied or moved.
  ReadText(const ReadText&) = delete;
  ReadText& operator=(const ReadText&) = delete;

  // Reads the editor if no text is held. The reference is good until the editor's next change,
  // which destroys what it refers to, so don't keep it across an edit.
  const EditorText& text() {
    if (!text_) {
      text_.emplace(editor_);
    }
    return *text_;
  }

private:
  void _on_change() {
    text_.reset();
    // An id means a reading is already waiting: ten keystrokes before the window is idle lead to
    // one reading, not ten.
    if (reread_id_.empty()) {
      reread_id_ = interp_.after_idle([this] {
        // Cleared first, so that a change from here on can schedule the next reading.
        reread_id_.clear();
        _reread();
      });
    }
  }

  void _reread() {
    try {
      // The editor may have been destroyed between the change and this idle moment.
      if (editor_.exists()) {
        text();
      }
    } catch (const std::exception&) {
      log_failure("Reading the editor's text for Find");
    }
  }

  tk::Interp& interp_;
  tk::Text editor_;
  std::string watcher_;
  std::string reread_id_;
  std::optional<EditorText> text_;
};

FindReplaceDialog::FindReplaceDialog(ZEZOZO& ide)
    : fg_var(ide.interp()), rp_var(ide.interp()), regex_var(ide.interp(), false),
      case_var(ide.interp(), false), ide_(ide) {
  tk::Interp& interp = ide_.interp();
  // Several of these dialogs can be open at once, so the path must be one not in use yet.
  dlg = tk::create_themed_toplevel(interp, tk::unused_path(interp, ".find_replace"));
  interp.call("wm", "title", dlg.path(), "Find and Replace");
  interp.call("wm", "transient", dlg.path(), ".");
  interp.call("wm", "resizable", dlg.path(), 0, 0);
  _take_grab();
  _forget_texts_when_closed();
  _bind_keys();
  _build_fields();
  _build_buttons();
  find_entry.focus();
  // Left to idle time so that reading a long text does not hold up building the window. The id is
  // kept because the callback points to this dialog and the destructor has to cancel it.
  prefetch_id_ = interp.after_idle([this] { _prefetch_text(); });
}

// The order matters: the pending prefetch is cancelled first, then the window is destroyed while
// the command bound to its <Destroy> event still exists, and the commands go last. Errors are
// logged, as an exception leaving a destructor would end the program.
FindReplaceDialog::~FindReplaceDialog() {
  try {
    ide_.interp().after_cancel(prefetch_id_);
    if (dlg.exists()) {
      dlg.destroy();
    }
    for (const std::string& name : commands_) {
      ide_.interp().delete_command(name);
    }
  } catch (const std::exception&) {
    log_failure("Closing the Find and Replace dialog");
  }
}

// If Tk cannot be asked, the dialog counts as closed, and the next opening of a dialog drops it
// from the list.
bool FindReplaceDialog::is_open() const {
  try {
    return dlg.exists();
  } catch (const std::exception&) {
    return false;
  }
}

// Notes the name of each command made for this dialog so that the destructor can delete it; Tk
// would otherwise keep the command and the closure with its pointer to the dialog.
std::string FindReplaceDialog::_command(tk::Handler handler) {
  commands_.push_back(ide_.interp().command(std::move(handler)));
  return commands_.back();
}

std::string FindReplaceDialog::_command(tk::Action action) {
  commands_.push_back(ide_.interp().command(std::move(action)));
  return commands_.back();
}

// A window the window manager has not mapped yet refuses a grab and may lose the focus
// given before; both are taken again when it maps.
void FindReplaceDialog::_take_grab() {
  tk::Interp& interp = ide_.interp();
  // A refused grab is logged and nothing more, since the <Map> binding below tries again.
  auto take = [this] {
    try {
      ide_.interp().call("grab", "set", dlg.path());
    } catch (const tk::TclError&) {
      log_failure("Taking the grab for the Find and Replace dialog");
    }
  };
  take();
  interp.call("bind", dlg.path(), "<Map>", _command([this, take](const auto& args) {
                                             // A toplevel's bindings also fire for events of the
                                             // widgets inside it. %W puts the event's window in
                                             // args[0], and comparing it leaves just the dialog's
                                             // own mapping.
                                             if (!args.empty() && args[0] == dlg.path()) {
                                               take();
                                               find_entry.focus();
                                             }
                                             return tk::Flow::proceed;
                                           }) + " %W");
}

// A closed dialog keeps no text and no watch on the editors.
void FindReplaceDialog::_forget_texts_when_closed() {
  ide_.interp().call("bind", dlg.path(), "<Destroy>",
                     _command([this](const auto& args) {
                       // The entries and buttons send <Destroy> through this binding too. Clearing
                       // at the dialog's own event ends the watches, since each ReadText removes
                       // its trace when it goes.
                       if (!args.empty() && args[0] == dlg.path()) {
                         read_texts_.clear();
                       }
                       return tk::Flow::proceed;
                     }) + " %W");
}

void FindReplaceDialog::_bind_keys() {
  tk::Interp& interp = ide_.interp();
  std::string undo = _command([this](const auto&) { return _dlg_undo(); });
  std::string redo = _command([this](const auto&) { return _dlg_redo(); });
  // With Caps Lock on, Control and z arrive as a capital Z, hence the second undo row. With Shift
  // held Tk prefers the more specific <Control-Shift-Z>, so that one redoes.
  std::vector<std::pair<const char*, std::string*>> keys{{"<Control-z>", &undo},
                                                         {"<Control-Z>", &undo},
                                                         {"<Control-Shift-Z>", &redo},
                                                         {"<Control-y>", &redo}};
  if (kMacOS) {
    keys.insert(keys.end(), {{"<Command-z>", &undo},
                             {"<Command-Z>", &undo},
                             {"<Command-Shift-Z>", &redo},
                             {"<Command-y>", &redo}});
  }
  for (const auto& [sequence, command] : keys) {
    interp.call("bind", dlg.path(), sequence, *command);
  }
  interp.call("bind", dlg.path(), "<Return>",
              _command([this](const auto&) { return _find_next(); }));
  interp.call("bind", dlg.path(), "<Shift-Return>",
              _command([this](const auto&) { return _find_prev(); }));
}

void FindReplaceDialog::_build_fields() {
  tk::Interp& interp = ide_.interp();
  auto label = [&](const std::string& name, const std::string& text) {
    return tk::create<tk::Widget>(interp, "ttk::label", dlg.child(name), "-text", text);
  };
  auto entry = [&](const std::string& name, const tk::StringVar& variable) {
    auto widget = tk::create<tk::Widget>(interp, "ttk::entry", dlg.child(name), "-width", 40,
                                         "-textvariable", variable.name());
    tk::use_app_keys(widget);
    return widget;
  };
  // Both entries are created before the other widgets because Tab follows the order of creation:
  // Find, then Replace.
  find_entry = entry("find", fg_var);
  replace_entry = entry("replace", rp_var);
  interp.call("grid", label("find_label", "Find:").path(), "-row", 0, "-column", 0, "-sticky", "w",
              "-padx", 6, "-pady", tk::Obj::list({8, 2}));
  interp.call("grid", find_entry.path(), "-row", 0, "-column", 1, "-columnspan", 3, "-padx", 6,
              "-pady", tk::Obj::list({8, 2}));
  interp.call("grid", label("replace_label", "Replace:").path(), "-row", 1, "-column", 0, "-sticky",
              "w", "-padx", 6, "-pady", 2);
  interp.call("grid", replace_entry.path(), "-row", 1, "-column", 1, "-columnspan", 3, "-padx", 6,
              "-pady", 2);
  auto check = [&](const std::string& name, const std::string& text, const tk::BooleanVar& var,
                   int column) {
    auto widget = tk::create<tk::Widget>(interp, "ttk::checkbutton", dlg.child(name), "-text", text,
                                         "-variable", var.name());
    interp.call("grid", widget.path(), "-row", 2, "-column", column, "-sticky", "w", "-padx", 6);
  };
  check("regex", "Regex", regex_var, 1);
  check("case", "Case sensitive", case_var, 2);
}

void FindReplaceDialog::_build_buttons() {
  tk::Interp& interp = ide_.interp();
  btn_frame = tk::create<tk::Widget>(interp, "ttk::frame", dlg.child("buttons"));
  interp.call("grid", btn_frame.path(), "-row", 3, "-column", 0, "-columnspan", 4, "-pady", 8);
  const std::pair<const char*, tk::Action> buttons[] = {
      {"Prev", [this] { _find_prev(); }},      {"Next", [this] { _find_next(); }},
      {"Replace", [this] { _replace_one(); }}, {"Replace All", [this] { _replace_all(); }},
      {"Close", [this] { dlg.destroy(); }},
  };
  int column = 0;
  for (const auto& [caption, action] : buttons) {
    // The names run from "b0" to "b4". The captions would not do as names, since a Tk window name
    // may not begin with a capital letter.
    std::string name = "b" + std::to_string(column);
    interp.call("ttk::button", btn_frame.child(name), "-text", caption, "-command",
                _command(action));
    interp.call("grid", btn_frame.child(name), "-row", 0, "-column", column++, "-padx", 4);
  }
}

// Built anew from the fields for each command, so changed options take effect at once. A null
// result means the error has already been shown and the caller just stops.
std::unique_ptr<TextSearch> FindReplaceDialog::_search() {
  try {
    return std::make_unique<TextSearch>(SearchSpec{fg_var.get(), regex_var.get(), case_var.get()});
  } catch (const SearchError& error) {
    _show_search_error(error);
    return nullptr;
  }
}

void FindReplaceDialog::_show_search_error(const std::exception& error) {
  const auto* search_error = dynamic_cast<const SearchError*>(&error);
  // A pattern that is valid but too complex gets its own message; other errors share the fixed
  // one.
  bool too_complex =
      search_error != nullptr && search_error->kind() == SearchError::Kind::too_complex;
  ide_.dialogs().error("Regex error",
                       too_complex ? search_error->what() : "Invalid regular expression");
}

// The first request for an editor sets up its watch, and later ones reuse it. The reference lasts
// until that editor's text changes.
const EditorText& FindReplaceDialog::_text_of(const tk::Text& editor) {
  auto& read = read_texts_[editor.path()];
  if (!read) {
    read = std::make_unique<ReadText>(ide_.interp(), editor);
  }
  return read->text();
}

// While the Find text is being typed: the first search then finds the text already read.
void FindReplaceDialog::_prefetch_text() {
  if (!is_open()) {
    return;
  }
  try {
    _text_of(ide_._get_active_editor());
  } catch (const std::exception&) {
    log_failure("Reading the editor's text for Find");
  }
}

tk::Flow FindReplaceDialog::_find_next() {
  if (fg_var.get().empty()) {
    return tk::Flow::stop;
  }
  tk::Text w = ide_._get_active_editor();
  // Goes on behind the last marked match: with 2.4 to 2.7 marked the search starts at 2.7. Without
  // a mark it starts at the caret if the editor has the focus, otherwise at the top.
  std::string start =
      first_range_end(w, kMatchTag).value_or(has_focus(ide_.interp(), w) ? "insert" : "1.0");
  auto search = _search();
  if (!search) {
    return tk::Flow::stop;
  }
  try {
    const EditorText& text = _text_of(w);
    // With no match the marks, the selection and the caret stay where they are.
    if (auto match = search->next(text.text, text.byte_at(w.index(start)))) {
      _highlight_match(text.tk_index(match->begin), text.tk_index(match->end));
    }
  } catch (const SearchError& error) {
    _show_search_error(error);
  }
  return tk::Flow::stop;
}

tk::Flow FindReplaceDialog::_find_prev() {
  if (fg_var.get().empty()) {
    return tk::Flow::stop;
  }
  tk::Text w = ide_._get_active_editor();
  // Counts back from the start of the marked match, then from that of the selection, and last from
  // the caret or the top as in _find_next.
  std::string start = first_range_start(w, kMatchTag)
                          .value_or(first_range_start(w, "sel").value_or(
                              has_focus(ide_.interp(), w) ? "insert" : "1.0"));
  auto search = _search();
  if (!search) {
    return tk::Flow::stop;
  }
  try {
    const EditorText& text = _text_of(w);
    if (auto match = search->previous(text.text, text.byte_at(w.index(start)))) {
      _highlight_match(text.tk_index(match->begin), text.tk_index(match->end));
    }
  } catch (const SearchError& error) {
    _show_search_error(error);
  }
  return tk::Flow::stop;
}

// With a Find text, the selection is replaced only when it is a match; otherwise this press
// finds and marks the next match, and the next press replaces it. Without a Find text there
// is nothing to find, and the selection is replaced by the Replace text as it stands.
void FindReplaceDialog::_replace_one() {
  tk::Text w = ide_._get_active_editor();
  auto selection = selection_of(w);
  if (fg_var.get().empty()) {
    if (selection) {
      _replace_range(w, *selection, rp_var.get());
    }
    return;
  }
  auto search = _search();
  if (!search) {
    return;
  }
  // Stays empty when nothing is selected or the selection is not a match; both cases lead to the
  // search below.
  std::optional<std::string> replacement;
  try {
    if (selection) {
      const EditorText& text = _text_of(w);
      replacement = search->replacement_for(
          text.text, {text.byte_at(selection->first), text.byte_at(selection->second)},
          rp_var.get());
    }
  } catch (const SearchError& error) {
    _show_search_error(error);
    return;
  }
  if (!replacement) {
    // With the old mark gone, _find_next starts from the caret or the top instead of behind the
    // previous match.
    w.tag_remove(kMatchTag, "1.0", "end");
    _find_next();
    return;
  }
  _replace_range(w, *selection, *replacement);
}

void FindReplaceDialog::_replace_range(const tk::Text& editor,
                                       const std::pair<std::string, std::string>& range,
                                       const std::string& replacement) {
  // The separators on both sides make the replacement an undo step of its own, not joined to
  // typing before or after it. The replace call also drops the text read, through the trace in
  // ReadText.
  editor.call("edit", "separator");
  editor.call("replace", range.first, range.second, replacement);
  editor.call("edit", "separator");
  _after_replacement(editor);
}

void FindReplaceDialog::_replace_all() {
  tk::Text w = ide_._get_active_editor();
  if (fg_var.get().empty()) {
    return;
  }
  auto search = _search();
  if (!search) {
    return;
  }
  Replaced replaced;
  try {
    replaced = search->replace_all(_text_of(w).text, rp_var.get());
  } catch (const SearchError& error) {
    _show_search_error(error);
    return;
  }
  // Replacing the whole text would carry the caret along, so its line and column are noted and set
  // again afterwards. They are a position, not a place in the content: if the text before them
  // grew or shrank, the caret stands by other words.
  std::string caret = w.index("insert");
  w.call("edit", "separator");
  // One call for the whole text, so a single undo takes back all replacements together.
  w.call("replace", "1.0", "end-1c", replaced.text);
  w.call("edit", "separator");
  w.mark_set("insert", caret);
  _after_replacement(w);
}

void FindReplaceDialog::_after_replacement(const tk::Text& editor) {
  editor.tag_remove(kMatchTag, "1.0", "end");
  editor.tag_remove("sel", "1.0", "end");
  // The replacement is already made at this point, so a failure in the follow-up work is logged
  // and not reported as a failed replacement.
  try {
    ide_._on_text_change(editor, editor == ide_.data_text);
  } catch (const std::exception&) {
    log_failure("Checking the editor after a replacement");
  }
}

void FindReplaceDialog::_highlight_match(const std::string& start_idx, const std::string& end_idx) {
  tk::Text w = ide_._get_active_editor();
  w.tag_remove(kMatchTag, "1.0", "end");
  w.tag_remove("sel", "1.0", "end");
  // The match gets both tags: find_match tells the next search where to go on, and "sel" makes it
  // the selection that _replace_one tests and replaces. Tag calls count as reading, so the text
  // read is kept.
  w.call("tag", "add", kMatchTag, start_idx, end_idx);
  w.call("tag", "add", "sel", start_idx, end_idx);
  w.tag_configure(kMatchTag, "-background", kFindMatchBg);
  w.mark_set("insert", end_idx);
  w.see(start_idx);
}

// Undoes in the editor through the main window although the dialog has the focus. Returning stop
// ends the handling of the key here.
tk::Flow FindReplaceDialog::_dlg_undo() {
  ide_._undo();
  return tk::Flow::stop;
}

tk::Flow FindReplaceDialog::_dlg_redo() {
  ide_._redo();
  return tk::Flow::stop;
}

// ---- ZEZOZO's side: opening dialogs and the find shortcut.

void ZEZOZO::_open_find_replace_dialog(bool /*replace: the same dialog either way*/) {
  if (!_ensure_no_active_operation("Find and Replace")) {
    return;
  }
  // Closing a dialog destroys its window but leaves the object in the list; those left over are
  // removed here, before the next one is added.
  std::erase_if(find_replace_dialogs, [](const auto& dialog) { return !dialog->is_open(); });
  find_replace_dialogs.push_back(std::make_unique<FindReplaceDialog>(*this));
}

// The dialogs end while the main window exists: closing one asks Tk about its window.
void ZEZOZO::_close_find_replace_dialogs() {
  find_replace_dialogs.clear();
}

tk::Flow ZEZOZO::_find_shortcut() {
  _open_find_replace_dialog(false);
  return tk::Flow::stop;
}

tk::Flow ZEZOZO::_replace_shortcut() {
  _open_find_replace_dialog(true);
  return tk::Flow::stop;
}

} // namespace kelvane
