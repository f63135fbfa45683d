// Output sessions, the sessions list and the session file.
#include "kelvane_app/core/session_file.hpp"
#include "kelvane_app/core/text_files.hpp"
#include "kelvane_app/zezozo.hpp"

#include <algorithm>

namespace kelvane {
namespace {

std::optional<std::string> snapshot_entry(const SessionArtifact& artifact) {
  if (std::holds_alternative<SessionArtifactUnset>(artifact)) {
    return std::nullopt;
  }
  const auto& given = std::get<std::optional<std::string>>(artifact);
  return given ? *given : std::string("None");
}

std::string base_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

} // namespace

std::string ZEZOZO::_clear_output(const std::string& header) {
  return _begin_new_output_session(header);
}

std::string ZEZOZO::_begin_new_output_session(const std::string& header) {
  std::string id = output_sessions.begin(header, SessionClock::now());
  _snapshot_output_session_artifacts(id);
  if (request_listbox.built()) {
    try {
      request_listbox.insert("0", output_sessions.display_of(id));
      request_listbox.call("selection", "clear", 0, "end");
      request_listbox.call("selection", "set", 0);
      request_listbox.call("activate", 0);
    } catch (const tk::TclError&) {
    }
  }
  _show_output_session(id);
  return id;
}

void ZEZOZO::_show_output_session(const std::string& session_id) {
  _write_console(output_sessions.text_of(session_id), true);
  output_sessions._viewing_output_session_id = session_id;
  auto& current = output_sessions._current_output_session_id;
  if (!current || current->empty()) {
    current = session_id;
  }
  _schedule_output_flush();
}

void ZEZOZO::_snapshot_output_session_artifacts(const std::optional<std::string>& session_id) {
  if (!session_id || session_id->empty() || !model_text.built() || !data_text.built()) {
    return;
  }
  output_sessions._record_output_session_artifacts(session_id, _editor_run_text(model_text),
                                                   _editor_run_text(data_text));
}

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

  sessions_surface = tk::create<tk::Widget>(interp_, "frame", genai_sessions_panel.child("surface"),
                                            "-bd", 0, "-highlightthickness", 1);
  interp_.call("grid", sessions_surface.path(), "-row", 0, "-column", 0, "-sticky", "nsew", "-padx",
               5, "-pady", 5);
  interp_.call("grid", "columnconfigure", sessions_surface.path(), 0, "-weight", 1);
  interp_.call("grid", "rowconfigure", sessions_surface.path(), 0, "-weight", 1);

  request_listbox =
      tk::create<tk::Listbox>(interp_, "listbox", sessions_surface.child("requests"),
                              "-exportselection", 0, "-height", 10, "-activestyle", "none");
  auto bar = tk::create<tk::Widget>(interp_, "ttk::scrollbar", sessions_surface.child("vbar"),
                                    "-orient", "vertical", "-command",
                                    tk::Obj::list({request_listbox.path(), "yview"}));
  request_listbox.configure("-yscrollcommand", tk::Obj::list({bar.path(), "set"}));
  interp_.call("grid", request_listbox.path(), "-row", 0, "-column", 0, "-sticky", "nsew");
  interp_.call("grid", bar.path(), "-row", 0, "-column", 1, "-sticky", "ns");
  request_listbox.bind("<<ListboxSelect>>", [this] { _on_request_select(); });

  request_context_menu =
      tk::create<tk::Menu>(interp_, "menu", ".request_context_menu", "-tearoff", 0);
  std::string right_click = interp_.command([this](const std::vector<std::string>& args) {
    if (args.size() == 3) {
      _on_request_right_click(std::stoi(args[0]), std::stoi(args[1]), std::stoi(args[2]));
    }
    return tk::Flow::proceed;
  });
  std::vector<std::string> sequences{"<Button-3>"};
  if (kMacOS) {
    sequences.insert(sequences.end(), {"<Button-2>", "<Control-Button-1>"});
  }
  for (const std::string& sequence : sequences) {
    interp_.call("bind", request_listbox.path(), sequence, right_click + " %y %X %Y");
  }
  _refresh_genai_panel_state();
}

void ZEZOZO::_on_request_select() {
  try {
    std::vector<int> selected = request_listbox.selection();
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
  }
}

void ZEZOZO::_on_request_right_click(int y, int x_root, int y_root) {
  struct ReleaseGrab {
    tk::Menu& menu;
    ~ReleaseGrab() {
      try {
        menu.interp().call("grab", "release", menu.path());
      } catch (const std::exception&) {
      }
    }
  } release{request_context_menu};
  int row = static_cast<int>(request_listbox.call("nearest", y).as_int());
  request_listbox.call("selection", "clear", 0, "end");
  if (row >= 0) {
    request_listbox.call("selection", "set", row);
    request_listbox.call("activate", row);
    _last_request_popup_index = row;
  } else {
    _last_request_popup_index.reset();
  }
  _populate_request_context_menu(_get_selected_request_session_id());
  // The session commands come with their own issue; an empty menu is not posted.
  if (request_context_menu.last_index()) {
    request_context_menu.call("tk_popup", x_root, y_root);
  }
}

// Preview, Diff, Restore, Change label and Delete entry are added with their commands.
void ZEZOZO::_populate_request_context_menu(const std::optional<std::string>&) {
  try {
    request_context_menu.call("delete", 0, "end");
  } catch (const tk::TclError&) {
  }
}

std::optional<std::string> ZEZOZO::_get_selected_request_session_id() {
  std::optional<int> index = _last_request_popup_index;
  try {
    std::vector<int> selected = request_listbox.selection();
    if (!selected.empty()) {
      index = selected.front();
    }
  } catch (const std::exception&) {
  }
  const auto& ids = output_sessions._output_session_ids;
  if (!index || *index < 0 || *index >= static_cast<int>(ids.size())) {
    return std::nullopt;
  }
  return ids[static_cast<std::size_t>(*index)];
}

std::string ZEZOZO::_session_file_path() const {
  return kelvane::_session_file_path();
}

void ZEZOZO::_save_session() {
  SessionFile(logger_).save(output_sessions, model_file, data_file);
}

void ZEZOZO::_load_session() {
  SessionLoad load = SessionFile(logger_).load();
  for (const std::string& notice : load.notices) {
    _report_to_user(notice);
  }
  if (!load.restored) {
    return;
  }
  RestoredSession& restored = *load.restored;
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
  bool viewed_listed = viewed && std::find(ids.begin(), ids.end(), *viewed) != ids.end();
  if (request_listbox.built()) {
    try {
      request_listbox.erase("0", "end");
      for (const std::string& id : ids) {
        request_listbox.insert("end", output_sessions.display_of(id));
      }
      auto position = viewed_listed ? std::find(ids.begin(), ids.end(), *viewed) - ids.begin() : 0;
      if (viewed_listed || !ids.empty()) {
        request_listbox.call("selection", "clear", 0, "end");
        request_listbox.call("selection", "set", static_cast<long long>(position));
        request_listbox.call("activate", static_cast<long long>(position));
      }
    } catch (const tk::TclError&) {
    }
  }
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
  RestoredFile file = read_restored_file(*path, is_model ? "model" : "data");
  if (file.notice) {
    _report_to_user(*file.notice);
  }
  attribute = file.path;
  if (!file.path) {
    return;
  }
  try {
    _load_editor_text(editor, file.text);
  } catch (const tk::TclError&) {
    attribute.reset();
  }
}

void ZEZOZO::_report_to_user(const std::string& notice) {
  _write_console(notice + "\n", false);
  if (status_var) {
    status_var->set(notice);
  }
}

} // namespace kelvane
