// Output sessions, the sessions list and the session file.
#include "kelvane_app/core/session_file.hpp"
#include "kelvane_app/core/text_files.hpp"
#include "kelvane_app/core/text_helpers.hpp"
#include "kelvane_app/diff_views.hpp"
#include "kelvane_app/short_text_dialog.hpp"
#include "kelvane_app/zezozo.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace kelvane {
namespace {

// Keeps the output sessions, the list that shows them and the session file in step. The shared
// state is `output_sessions`; a row number of the listbox is used as an index into its ids, so
// whatever adds or removes a row must keep both in the same order. Starting a session records the
// editor texts with it, which the list's menu can later preview, compare or restore. Commands that
// open a dialog hold on to the session's id and look its row up again afterwards. Saving hands the
// state to `session_writer_`, and closing the program or clearing the history waits for that
// writer.
std::optional<std::string> snapshot_entry(const SessionArtifact& artifact) {
  if (std::holds_alternative<SessionArtifactUnset>(artifact)) {
    return std::nullopt;
  }
  const auto& given = std::get<std::optional<std::string>>(artifact);
  // An artifact that was given without a value is stored as the text "None", which keeps it apart
  // from one that was not set: unset gives nothing, an empty optional gives "None", and "x" gives
  // "x".
  return given ? *given : std::string("None");
}

// Stands between the timestamp and the label in a row's text. `_current_label_of` cuts off the
// timestamp plus this separator, so it has to match what the display text is built with; otherwise
// the rename box would offer the whole row.
constexpr const char* kLabelSeparator = " \xE2\x80\xA2 ";
// How long closing waits for the session file to be written.
constexpr std::chrono::milliseconds SESSION_SAVE_SHOWN_AFTER{300};

// Gives the index of the first match, or nothing when the id is gone: in {"a", "b", "c"}, "c" is
// at 2.
std::optional<std::size_t> row_of(const std::vector<std::string>& ids, const std::string& id) {
  auto found = std::find(ids.begin(), ids.end(), id);
  return found == ids.end()
             ? std::nullopt
             : std::optional<std::size_t>(static_cast<std::size_t>(found - ids.begin()));
}

} // namespace

// Nothing is erased, despite the name: a new session is begun and shown, and the earlier ones stay
// in the list.
std::string ZEZOZO::_clear_output(const std::string& header) {
  return _begin_new_output_session(header);
}

std::string ZEZOZO::_begin_new_output_session(const std::string& header,
                                              std::optional<EditorRunTexts> editor_texts) {
  std::string id = output_sessions.begin(header, SessionClock::now());
  // Texts handed in by the caller are stored as given; without them the editors are read at this
  // moment.
  if (editor_texts) {
    output_sessions._record_output_session_artifacts(id, std::move(editor_texts->model),
                                                     std::move(editor_texts->data));
  } else {
    _snapshot_output_session_artifacts(id);
  }
  // The new session goes in as row 0 and becomes the sole selection. Tk sends no <<ListboxSelect>>
  // for a selection made by a command, so the session is shown by the explicit call below.
  if (request_listbox.built() && request_listbox.exists()) {
    request_listbox.insert("0", output_sessions.display_of(id));
    request_listbox.call("selection", "clear", 0, "end");
    request_listbox.call("selection", "set", 0);
    request_listbox.call("activate", 0);
  }
  _show_output_session(id);
  return id;
}

void ZEZOZO::_show_output_session(const std::string& session_id) {
  _write_console(output_sessions.text_of(session_id), true);
  output_sessions._viewing_output_session_id = session_id;
  auto& current = output_sessions._current_output_session_id;
  // Viewing a session changes the viewed id only. The current id is filled in just when there is
  // none, so looking at an older session during a run does not move the current one.
  if (!current || current->empty()) {
    current = session_id;
  }
  _schedule_output_flush();
}

void ZEZOZO::_snapshot_output_session_artifacts(const std::optional<std::string>& session_id) {
  // Both editors must exist, so a snapshot is taken of the pair or not at all.
  if (!session_id || session_id->empty() || !model_text.built() || !data_text.built()) {
    return;
  }
  output_sessions._record_output_session_artifacts(session_id, _editor_run_text(model_text),
                                                   _editor_run_text(data_text));
}

// The parameters hide the members of the same names: `model_text` and `data_text` are the given
// artifacts here, not the editors.
void ZEZOZO::_record_output_session_artifacts(const std::optional<std::string>& session_id,
                                              const SessionArtifact& model_text,
                                              const SessionArtifact& data_text) {
  output_sessions._record_output_session_artifacts(session_id, snapshot_entry(model_text),
                                                   snapshot_entry(data_text));
}

SessionSnapshot
ZEZOZO::_get_output_session_artifacts(const std::optional<std::string>& session_id) const {
  return output_sessions._get_output_session_artifacts(session_id);
}

void ZEZOZO::_setup_sessions_panel(const tk::Widget& parent) {
  genai_sessions_panel =
      tk::create<tk::Widget>(interp_, "ttk::frame", parent.child("sessions_panel"), "-style",
                             "Sidebar.TFrame", "-width", 300, "-padding", 0);
  parent.call("add", genai_sessions_panel.path(), "-minsize", 180);
  interp_.call("pack", "propagate", genai_sessions_panel.path(), 0);
  interp_.call("grid", "columnconfigure", genai_sessions_panel.path(), 0, "-weight", 1);
  interp_.call("grid", "rowconfigure", genai_sessions_panel.path(), 0, "-weight", 1);

  // A classic frame, because a themed one has no "-highlightthickness" to draw the thin border
  // with.
  sessions_surface = tk::create<tk::Widget>(interp_, "frame", genai_sessions_panel.child("surface"),
                                            "-bd", 0, "-highlightthickness", 1);
  interp_.call("grid", sessions_surface.path(), "-row", 0, "-column", 0, "-sticky", "nsew", "-padx",
               5, "-pady", 5);
  interp_.call("grid", "columnconfigure", sessions_surface.path(), 0, "-weight", 1);
  interp_.call("grid", "rowconfigure", sessions_surface.path(), 0, "-weight", 1);

  // With "-exportselection" 0 the row stays selected when text is selected in another widget. The
  // menu commands find their session through that selection.
  request_listbox =
      tk::create<tk::Listbox>(interp_, "listbox", sessions_surface.child("requests"),
                              "-exportselection", 0, "-height", 10, "-activestyle", "none");
  auto bar = tk::create<tk::Widget>(interp_, "ttk::scrollbar", sessions_surface.child("vbar"),
                                    "-orient", "vertical", "-command",
                                    tk::Obj::list({request_listbox.path(), "yview"}));
  request_listbox.configure("-yscrollcommand", tk::Obj::list({bar.path(), "set"}));
  interp_.call("grid", request_listbox.path(), "-row", 0, "-column", 0, "-sticky", "nsew");
  interp_.call("grid", bar.path(), "-row", 0, "-column", 1, "-sticky", "ns");
  // Has to follow the "grid" call for the bar, because the binding notes which geometry manager
  // holds the bar at this moment. It also puts its own "-yscrollcommand" in place of the one set
  // above.
  _bind_autohide_vertical_scrollbar(request_listbox, bar);
  request_listbox.bind("<<ListboxSelect>>", [this] { _on_request_select(); });

  request_context_menu =
      tk::create<tk::Menu>(interp_, "menu", ".request_context_menu", "-tearoff", 0);
  // Tk passes the values as text, in the order the bindings below name them; a call with another
  // number of arguments is ignored.
  std::string right_click = interp_.command([this](const std::vector<std::string>& args) {
    if (args.size() == 3) {
      _on_request_right_click(std::stoi(args[0]), std::stoi(args[1]), std::stoi(args[2]));
    }
    return tk::Flow::proceed;
  });
  for (const std::string& sequence : context_menu_events()) {
    // "%y" is the pointer's height inside the listbox, used to find the row, while "%X" and "%Y"
    // are screen coordinates, used to place the menu.
    interp_.call("bind", request_listbox.path(), sequence, right_click + " %y %X %Y");
  }
  _refresh_genai_panel_state();
}

void ZEZOZO::_on_request_select() {
  try {
    std::vector<int> selected = request_listbox.selection();
    // The event also arrives when the selection has become empty; the session on view then stays.
    if (selected.empty()) {
      return;
    }
    int row = selected.front();
    const auto& ids = output_sessions._output_session_ids;
    if (row < 0 || row >= static_cast<int>(ids.size())) {
      return;
    }
    std::string id = ids[static_cast<std::size_t>(row)];
    output_sessions._viewing_output_session_id = id;
    _show_output_session(id);
  } catch (const std::exception&) {
    log_failure("Showing the selected session");
  }
}

void ZEZOZO::_on_request_right_click(int y, int x_root, int y_root) {
  tk::MenuGrabRelease release_grab{request_context_menu};
  // Tk gives the closest row, so a click below the last row picks that last row; an empty list
  // gives -1.
  int row = static_cast<int>(request_listbox.call("nearest", y).as_int());
  request_listbox.call("selection", "clear", 0, "end");
  if (row >= 0) {
    request_listbox.call("selection", "set", row);
    request_listbox.call("activate", row);
    // Remembered as a fallback for the menu commands, in case the listbox has no selection when
    // they run. Without a row it is reset, so that no earlier click is used.
    _last_request_popup_index = row;
  } else {
    _last_request_popup_index.reset();
  }
  _populate_request_context_menu(_get_selected_request_session_id());
  interp_.call("tk_popup", request_context_menu.path(), x_root, y_root);
}

// The entries are made anew at each click, so their state fits the session clicked. Lacking a
// snapshot disables Preview, Diff and Restore, while the label can still be changed and the entry
// deleted.
void ZEZOZO::_populate_request_context_menu(const std::optional<std::string>& session_id) {
  request_context_menu.call("delete", 0, "end");
  const char* state =
      _get_output_session_artifacts(session_id).has_snapshot() ? "normal" : "disabled";
  // The callbacks are registered once and reused, as registering them at each click would pile up
  // commands in the interpreter. Their order matters: 0 to 2 match `snapshot_labels`, 3 renames
  // and 4 deletes.
  if (session_menu_commands_.empty()) {
    for (auto command : {&ZEZOZO::_show_session_model_preview, &ZEZOZO::_show_session_model_diff,
                         &ZEZOZO::_restore_session_model, &ZEZOZO::_rename_selected_request,
                         &ZEZOZO::_delete_selected_request}) {
      session_menu_commands_.push_back(_command([this, command] { (this->*command)(); }));
    }
  }
  const char* snapshot_labels[] = {"Preview", "Diff", "Restore"};
  for (std::size_t i = 0; i < 3; ++i) {
    request_context_menu.call("add", "command", "-label", snapshot_labels[i], "-state", state,
                              "-command", session_menu_commands_[i]);
  }
  request_context_menu.add_separator();
  request_context_menu.add_command("Change label", session_menu_commands_[3]);
  request_context_menu.add_command("Delete entry", session_menu_commands_[4]);
}

std::optional<std::string> ZEZOZO::_get_selected_request_session_id() {
  std::optional<int> index = _last_request_popup_index;
  if (request_listbox.built() && request_listbox.exists()) {
    std::vector<int> selected = request_listbox.selection();
    if (!selected.empty()) {
      // A live selection wins over the remembered row of the last right click.
      index = selected.front();
    }
  }
  const auto& ids = output_sessions._output_session_ids;
  // The remembered row may be out of date after deletions. With three ids only 0 to 2 are
  // accepted, and anything else counts as no session.
  if (!index || *index < 0 || *index >= static_cast<int>(ids.size())) {
    return std::nullopt;
  }
  return ids[static_cast<std::size_t>(*index)];
}

std::string ZEZOZO::_session_file_path() const {
  // The qualified name picks the free function; without it the method would call itself without
  // end.
  return kelvane::_session_file_path();
}

void ZEZOZO::_save_session() {
  session_writer_.request({_session_file_path(), output_sessions, model_file, data_file});
  // During shutdown each save is waited for as well, so that the program does not end with the
  // write still under way.
  if (_shutting_down) {
    _wait_for_session_saves_before_closing();
  }
}

void ZEZOZO::_wait_for_session_saves() {
  session_writer_.wait_until_written();
}

// The close sequence waits for the whole history to be written, however long that takes,
// saying so in the status bar once it takes a while. Only a failed write loses it, and the
// user is told why.
void ZEZOZO::_wait_for_session_saves_before_closing() {
  // The first wait lasts up to 300 ms and shows nothing, so a quick save does not flash a message.
  if (!session_writer_.wait_until_written(SESSION_SAVE_SHOWN_AFTER)) {
    status_var->set("Saving the session history before closing...");
    do {
      // "update idletasks" redraws the status bar but handles no clicks or keys, so no other
      // command can start in the middle of closing.
      interp_.call("update", "idletasks");
    } while (!session_writer_.wait_until_written(SESSION_SAVE_SHOWN_AFTER));
  }
  if (std::optional<std::string> failure = session_writer_.last_failure()) {
    std::string notice = "The session file " + std::string(SESSION_FILE_NAME) +
                         " could not be written before closing (" + *failure +
                         "); the latest history is lost.";
    logger_.error("Failed to save .zendro_session\n" + notice);
    _report_to_user(notice);
    dialogs_->error("Exit", notice);
  }
}

void ZEZOZO::_on_session_saved(const std::optional<std::string>& notice) {
  // A notice equal to the last one is not repeated, and a save without a notice clears the memory.
  // Given "full", "full", nothing, "full", the user is told at the first and the fourth save.
  if (notice && notice != session_save_notice_) {
    _report_to_user(*notice);
  }
  session_save_notice_ = notice;
}

void ZEZOZO::_load_session() {
  SessionLoad load = SessionFile(logger_).load();
  // Notices are reported even when nothing could be restored; in that case the present sessions
  // stay as they are.
  for (const std::string& notice : load.notices) {
    _report_to_user(notice);
  }
  if (!load.restored) {
    return;
  }
  RestoredSession& restored = *load.restored;
  // Must come before the move below, which takes the ids out of `restored.sessions`.
  session_writer_.own_sessions(restored.sessions._output_session_ids, load.copied);
  // The ids from before the load are kept aside, because the assignment overwrites them. They are
  // put back only where the file named none.
  std::optional<std::string> current = output_sessions._current_output_session_id;
  std::optional<std::string> viewing = output_sessions._viewing_output_session_id;
  output_sessions = std::move(restored.sessions);
  if (!output_sessions._current_output_session_id) {
    output_sessions._current_output_session_id = current;
  }
  if (!output_sessions._viewing_output_session_id) {
    output_sessions._viewing_output_session_id = viewing;
  }
  const auto& ids = output_sessions._output_session_ids;
  const auto& viewed = output_sessions._viewing_output_session_id;
  // A viewed id that was put back need not be among the loaded ones, so it is looked up before it
  // decides the selected row.
  bool viewed_listed = viewed && std::find(ids.begin(), ids.end(), *viewed) != ids.end();
  if (request_listbox.built() && request_listbox.exists()) {
    request_listbox.erase("0", "end");
    std::vector<std::string> rows;
    rows.reserve(ids.size());
    for (const std::string& id : ids) {
      rows.push_back(output_sessions.display_of(id));
    }
    request_listbox.insert_all("end", rows);
    // With ids {"a", "b", "c"} and "b" viewed the position is 1. A viewed id outside the list
    // falls back to row 0, and an empty list with nothing viewed selects no row.
    auto position = viewed_listed ? std::find(ids.begin(), ids.end(), *viewed) - ids.begin() : 0;
    if (viewed_listed || !ids.empty()) {
      request_listbox.call("selection", "clear", 0, "end");
      request_listbox.call("selection", "set", static_cast<long long>(position));
      request_listbox.call("activate", static_cast<long long>(position));
    }
  }
  // The viewed session is preferred, then the first in the list, and with neither the console is
  // left alone. The value is a copy, since the viewed id itself is assigned below.
  std::optional<std::string> shown = viewed        ? viewed
                                     : ids.empty() ? std::nullopt
                                                   : std::optional<std::string>(ids.front());
  if (shown && output_text.built() && output_text.exists()) {
    if (!output_sessions._current_output_session_id) {
      output_sessions._current_output_session_id = shown;
    }
    output_sessions._viewing_output_session_id = shown;
    _write_console(output_sessions.text_of(*shown), true);
  }
  if (restored.model_file) {
    _restore_editor_file(restored.model_file, true);
  }
  if (restored.data_file) {
    _restore_editor_file(restored.data_file, false);
  }
  // The captions come from the members, which `_restore_editor_file` has just settled. A file that
  // was turned down therefore leaves the plain "Model" or "Data" instead of the name from the
  // session file.
  if (editor_notebook.built()) {
    editor_notebook.set_tab_text(model_frame, model_file ? "Model: " + base_name(*model_file)
                                                         : std::string("Model"));
    editor_notebook.set_tab_text(data_frame, data_file ? "Data: " + base_name(*data_file)
                                                       : std::string("Data"));
  }
}

// A path from the session file is outside input: only a regular file reaches the editor.
void ZEZOZO::_restore_editor_file(const std::optional<std::string>& path, bool is_model) {
  std::optional<std::string>& attribute = is_model ? model_file : data_file;
  tk::Text& editor = is_model ? model_text : data_text;
  // The path is dereferenced without a test, so callers must pass one that is set, as
  // `_load_session` does.
  RestoredFile file = read_restored_file(*path, is_model ? "model" : "data");
  if (file.notice) {
    _report_to_user(*file.notice);
  }
  // The editor is tied to what the reader returned, not to the path asked for. With no path
  // returned the tie is cleared and the editor's text is not touched.
  attribute = file.path;
  if (!file.path) {
    return;
  }
  try {
    _load_editor_text(editor, file.text);
  } catch (const tk::TclError&) {
    // The editor did not take the text, so it must not stay tied to a file whose content it does
    // not show.
    attribute.reset();
  }
}

void ZEZOZO::_report_to_user(const std::string& notice) {
  _write_console(notice + "\n", false);
  // `status_var` can be null, so the console gets the notice in either case and the status bar
  // only when it is there.
  if (status_var) {
    status_var->set(notice);
  }
}

// ---- The sessions list's commands: preview, diff, restore, rename, delete, New Session.

// A window of Model and Data pages for a session's snapshot; the caller fills the pages.
struct ZEZOZO::SnapshotWindow {
  tk::Widget window;
  tk::Notebook notebook;
};

ZEZOZO::SnapshotWindow ZEZOZO::_open_snapshot_window(const std::string& title) {
  SnapshotWindow shown;
  // An unused path is chosen for each window, so several snapshots can be open side by side.
  shown.window = tk::create_themed_toplevel(interp_, tk::unused_path(interp_, ".session_snapshot"));
  interp_.call("wm", "title", shown.window.path(), title);
  interp_.call("wm", "geometry", shown.window.path(), "980x700");
  interp_.call("wm", "transient", shown.window.path(), ".");
  // Row 0 takes the spare height for the notebook; row 1 is left for the Close button, which is
  // added after the pages.
  interp_.call("grid", "rowconfigure", shown.window.path(), 0, "-weight", 1);
  interp_.call("grid", "columnconfigure", shown.window.path(), 0, "-weight", 1);
  shown.notebook =
      tk::create<tk::Notebook>(interp_, "ttk::notebook", shown.window.child("notebook"));
  interp_.call("grid", shown.notebook.path(), "-row", 0, "-column", 0, "-sticky", "nsew", "-padx",
               10, "-pady", tk::Obj::list({10, 8}));
  return shown;
}

DiffView ZEZOZO::_add_snapshot_page(const SnapshotWindow& shown, const std::string& caption) {
  // The page's widget name follows from the caption, so a window can take each caption once; a
  // second "Model" page would claim the same path.
  std::string name = caption == "Model" ? "model" : "data";
  auto page = tk::create<tk::Widget>(interp_, "ttk::frame", shown.notebook.child(name), "-padding",
                                     tk::Obj::list({0, 0, 0, 0}));
  DiffView view(_create_diff_preview_text(page));
  shown.notebook.add(page, caption);
  return view;
}

void ZEZOZO::_add_snapshot_close_button(const SnapshotWindow& shown) {
  std::string close = shown.window.child("close");
  // The command is a plain Tcl "destroy" that needs no callback into this class. Unlike the review
  // window, a closed snapshot window is gone, and the next request builds another.
  interp_.call("ttk::button", close, "-text", "Close", "-command",
               tk::Obj::list({"destroy", shown.window.path()}));
  interp_.call("grid", close, "-row", 1, "-column", 0, "-sticky", "e", "-padx", 10, "-pady",
               tk::Obj::list({0, 10}));
}

// The selected session's snapshot, or nothing after the "Models" box when it has none.
std::optional<SessionSnapshot> ZEZOZO::_selected_session_snapshot() {
  SessionSnapshot snapshot = _get_output_session_artifacts(_get_selected_request_session_id());
  if (!snapshot.has_snapshot()) {
    dialogs_->info("Models", "No saved model/data pair is associated with the selected session.");
    return std::nullopt;
  }
  return snapshot;
}

void ZEZOZO::_show_session_model_preview() {
  auto snapshot = _selected_session_snapshot();
  if (!snapshot) {
    return;
  }
  try {
    SnapshotWindow shown = _open_snapshot_window("Preview Session Model");
    // A half that was not saved gets no page, so the window may show "Model" or "Data" alone.
    for (const auto& [caption, text] :
         {std::pair{"Model", snapshot->model_text}, std::pair{"Data", snapshot->data_text}}) {
      if (text) {
        _add_snapshot_page(shown, caption).show_text(text->get());
      }
    }
    _add_snapshot_close_button(shown);
  } catch (const std::exception&) {
    log_failure("Showing the session's model preview");
  }
}

void ZEZOZO::_show_session_model_diff() {
  auto snapshot = _selected_session_snapshot();
  if (!snapshot) {
    return;
  }
  try {
    SnapshotWindow shown = _open_snapshot_window("Diff Against Current Model");
    // The editors are read once, when the window opens, and the loop passes pointers so that the
    // texts are not copied again. Later edits do not change a diff already on screen.
    std::string current_model = model_text.get("1.0", "end");
    std::string current_data = data_text.get("1.0", "end");
    for (const auto& [caption, saved, current] :
         {std::tuple{"Model", snapshot->model_text, &current_model},
          std::tuple{"Data", snapshot->data_text, &current_data}}) {
      if (saved) {
        tk::Text view = _add_snapshot_page(shown, caption).text();
        _populate_diff_preview_text(view, saved->get(), *current);
      }
    }
    _add_snapshot_close_button(shown);
  } catch (const std::exception&) {
    log_failure("Showing the session's model diff");
  }
}

// Refused like every other command that replaces the editor texts while an operation runs:
// the locked editors would not take the snapshot.
void ZEZOZO::_restore_session_model() {
  // The snapshot is fetched before the question, so the answer applies to the session selected
  // when the command was chosen, even if the selection moves meanwhile.
  auto snapshot = _selected_session_snapshot();
  if (!snapshot || !_ensure_no_active_operation("Restore Model")) {
    return;
  }
  if (!dialogs_->ask_yes_no("Restore Model",
                            "Restore the selected model/data pair into the editors?")) {
    return;
  }
  // Checked again because the question handles events while it is open: an operation may have
  // started or the program may have begun to close.
  if (_shutting_down || !_ensure_no_active_operation("Restore Model")) {
    return;
  }
  // Each half is restored by itself; an editor whose half was not saved keeps its text, its file
  // and its caption.
  if (snapshot->model_text) {
    model_text.erase("1.0", "end");
    model_text.insert("end", snapshot->model_text->get());
    // The text no longer comes from the file the editor was tied to, so the tie is dropped instead
    // of linking the snapshot to that file.
    model_file.reset();
    editor_notebook.set_tab_text(model_frame, "Model: session snapshot");
  }
  if (snapshot->data_text) {
    data_text.erase("1.0", "end");
    data_text.insert("end", snapshot->data_text->get());
    data_file.reset();
    editor_notebook.set_tab_text(data_frame, "Data: session snapshot");
  }
  highlight(model_text, false);
  highlight(data_text, true);
  status_var->set("Model restored from session");
}

std::optional<std::string> ZEZOZO::_ask_short_text(const std::string& title,
                                                   const std::string& prompt,
                                                   const std::string& initial_text) {
  ShortTextDialog dialog(interp_, title, prompt, initial_text);
  return dialog.wait();
}

// Finds the text to offer in the rename box. A stored label comes first, then the row's text
// without its leading timestamp and separator, then the whole row's text, and last "Session". With
// timestamp T, a row of T, the separator and "Solve" yields "Solve".
std::string ZEZOZO::_current_label_of(const std::string& session_id,
                                      const std::string& timestamp) const {
  const auto& labels = output_sessions._output_session_label;
  if (const std::string* label = labels.find(session_id); label && !label->empty()) {
    return *label;
  }
  const std::string* shown = output_sessions._output_session_display.find(session_id);
  std::string display = shown ? *shown : "";
  std::string prefix = timestamp + kLabelSeparator;
  if (display.starts_with(prefix)) {
    return display.substr(prefix.size());
  }
  return display.empty() ? "Session" : display;
}

void ZEZOZO::_rename_selected_request() {
  std::optional<std::string> session_id = _get_selected_request_session_id();
  if (!session_id || session_id->empty()) {
    return;
  }
  const std::string* stored = output_sessions._output_session_timestamp.find(*session_id);
  // A session without a stored timestamp uses its id in that place, both for cutting the old label
  // out and for building the new row.
  std::string timestamp = stored ? *stored : *session_id;
  std::optional<std::string> answer = _ask_short_text(
      "Change label",
      "Enter a short label (max 50 characters):", _current_label_of(*session_id, timestamp));
  if (!answer || _shutting_down) {
    return;
  }
  // Outer blanks go before the checks, so an answer of spaces alone is refused as empty and blanks
  // at the ends do not count towards the 50.
  std::string label = strip_unicode_space(*answer);
  if (label.empty()) {
    dialogs_->error("Change label", "The session label cannot be empty.");
    return;
  }
  // Counts code points, not bytes: fifty letters "é" take 100 bytes in UTF-8 and still pass, and a
  // fifty-first character is refused.
  if (code_point_count(label) > 50) {
    dialogs_->error("Change label", "The session label cannot exceed 50 characters.");
    return;
  }
  // The session may have gone while the dialog was open: nothing is stored for it then.
  std::optional<std::size_t> row = row_of(output_sessions._output_session_ids, *session_id);
  if (!row) {
    return;
  }
  // One string goes both to the stored display and to the listbox, so a later reload of the rows
  // shows the same text.
  std::string display = output_sessions._make_output_session_display(timestamp, label, *session_id);
  output_sessions._output_session_label.set(*session_id, label);
  output_sessions._output_session_display.set(*session_id, display);
  if (request_listbox.exists()) {
    auto at = static_cast<int>(*row);
    // A listbox row cannot be changed in place, so it is deleted and inserted again at the same
    // index. Deleting it drops its selection, which is why the row is selected again.
    request_listbox.call("delete", at);
    request_listbox.call("insert", at, display);
    request_listbox.call("selection", "clear", 0, "end");
    request_listbox.call("selection", "set", at);
    request_listbox.call("activate", at);
  }
  _save_session();
}

void ZEZOZO::_delete_selected_request() {
  std::optional<std::string> sid = _get_selected_request_session_id();
  if (!sid) {
    return;
  }
  // The running operation still refers to this session by its id, so the entry has to outlive it.
  if (_active_operation && _active_operation->session_id == *sid) {
    try {
      dialogs_->info("Delete Session",
                     "The active output session cannot be deleted while its operation is "
                     "running.");
    } catch (const std::exception&) {
      log_failure("Telling why the session cannot be deleted");
    }
    return;
  }
  if (!dialogs_->ask_yes_no("Delete Session", "Delete the selected session?") || _shutting_down) {
    return;
  }
  // Rows may have moved while the question was open: the session is found again by its id.
  std::optional<std::size_t> row = row_of(output_sessions._output_session_ids, *sid);
  if (!row) {
    return;
  }
  try {
    // The session is removed first; the second call then works on the shortened list, where the
    // old row number already points at the following session.
    _forget_output_session(*row, *sid);
    _show_after_deletion(*row);
    status_var->set("Session deleted.");
  } catch (const std::exception& error) {
    logger_.error(std::string("Failed to delete session: ") + error.what());
  }
}

// Callers must pass a row found for this very id, since the ids and the listbox are cut by row and
// the maps by id. `sid` must not refer to an element of the id list: the erase shifts the
// elements, and the lookups after it would use another session's id.
void ZEZOZO::_forget_output_session(std::size_t row, const std::string& sid) {
  auto& ids = output_sessions._output_session_ids;
  ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(row));
  output_sessions._output_sessions.erase(sid);
  output_sessions._output_session_display.erase(sid);
  output_sessions._output_session_label.erase(sid);
  output_sessions._output_session_timestamp.erase(sid);
  output_sessions._output_session_artifacts.erase(sid);
  // Neither the current nor the viewed id may go on naming the removed session; a reset one is
  // filled again when another session is shown.
  for (auto* id :
       {&output_sessions._current_output_session_id, &output_sessions._viewing_output_session_id}) {
    if (*id == sid) {
      id->reset();
    }
  }
  if (request_listbox.exists()) {
    request_listbox.call("delete", static_cast<int>(row));
  }
}

void ZEZOZO::_show_after_deletion(std::size_t row) {
  int count = request_listbox.size();
  if (count > 0) {
    // Picks the session that moved up into the gap, or the new last one. Of four rows, deleting
    // row 1 selects row 1 again, while deleting row 3 leaves three rows and selects min(3, 2) = 2.
    int new_index = std::min(static_cast<int>(row), count - 1);
    request_listbox.call("selection", "clear", 0, "end");
    request_listbox.call("selection", "set", new_index);
    request_listbox.call("activate", new_index);
    // `at` throws if the listbox has more rows than there are ids, and the caller logs that
    // instead of reading past the end. The id is copied because showing the session assigns the
    // viewed id.
    std::string new_sid =
        output_sessions._output_session_ids.at(static_cast<std::size_t>(new_index));
    output_sessions._viewing_output_session_id = new_sid;
    // If the deleted session was also the current one, this call makes the session shown the
    // current one too.
    _show_output_session(new_sid);
    return;
  }
  // No session is left: the view and the console are emptied, and the empty history is saved.
  output_sessions._viewing_output_session_id.reset();
  _write_console("", true);
  _save_session();
}

void ZEZOZO::new_session() {
  if (!_ensure_no_active_operation("New Session")) {
    return;
  }
  if (!dialogs_->ask_yes_no("New Session", "Are you sure you want to proceed? This will clear "
                                           "the current editors and session history.")) {
    return;
  }
  // The first check spares the user a pointless question; this one covers what began while the
  // question was open.
  if (_shutting_down || !_ensure_no_active_operation("New Session")) {
    return;
  }
  try {
    _clear_editors_for_new_session();
    output_sessions = OutputSessions();
    // A file that cannot be removed does not stop the clearing: the reason is kept and joined to
    // the closing message in the console and the status bar.
    std::optional<std::string> removal_failure = _remove_session_files();
    if (request_listbox.built() && request_listbox.exists()) {
      request_listbox.erase("0", "end");
    }
    std::string notice =
        removal_failure ? "Session file could not be removed: " + *removal_failure : std::string();
    _write_console("Session cleared.\n" + (notice.empty() ? "" : notice + "\n"), true);
    status_var->set(notice.empty() ? "Session cleared." : notice);
  } catch (const std::exception& error) {
    logger_.error(std::string("Error while creating new session: ") + error.what());
    // Showing the error can itself throw, so it has its own handler and nothing escapes from the
    // command.
    try {
      dialogs_->error("Session Error", std::string("Failed to clear session: ") + error.what());
    } catch (const std::exception&) {
      log_failure("Reporting the failed session clearing");
    }
  }
}

void ZEZOZO::_clear_editors_for_new_session() {
  for (const tk::Text* editor : {&model_text, &data_text}) {
    if (editor->exists()) {
      editor->erase("1.0", "end");
    }
  }
  // Dropping the ties keeps the emptied editors from being linked to the files they had open.
  model_file.reset();
  data_file.reset();
  // The tabs and the colouring are guarded separately, so a failure in one still lets the other
  // run and does not stop the new session. The texts and file ties are already cleared by now.
  try {
    editor_notebook.set_tab_text(model_frame, "Model");
    editor_notebook.set_tab_text(data_frame, "Data");
    editor_notebook.select(model_frame);
  } catch (const tk::TclError&) {
    log_failure("Resetting the editor tabs");
  }
  try {
    highlight(model_text, false);
    highlight(data_text, true);
    _update_caret_position(model_text);
  } catch (const std::exception&) {
    log_failure("Colouring the cleared editors");
  }
}

// Removes the session file; the reason on failure.
std::optional<std::string> ZEZOZO::_remove_session_files() {
  _wait_for_session_saves(); // a write under way would bring the file back
  std::string path = _session_file_path();
  std::error_code error;
  // `symlink_status` looks at the entry itself, so a link to a folder does not count as a folder
  // here, and the removal below takes away the link and not its target.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
    return std::nullopt; // a folder of that name is the user's, not a session file
  }
  std::filesystem::remove(path, error);
  // A file that was not there is no error for `remove`, so clearing a session that was never saved
  // counts as success.
  if (!error) {
    return std::nullopt;
  }
  logger_.error("Failed to remove .zendro_session file during new_session: " + error.message());
  return error.message();
}

} // namespace kelvane
