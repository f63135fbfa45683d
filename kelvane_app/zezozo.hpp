// ZEZOZO: the IDE's one window and the owner of the state its subsystems share.
#pragma once

#include "kelvane_app/core/output_sessions.hpp"
#include "kelvane_app/core/solver_worker.hpp"
#include "kelvane_app/records.hpp"
#include "kelvane_app/syntax.hpp"
#include "kelvane_app/tk/dialogs.hpp"
#include "kelvane_app/tk/text_index.hpp"
#include "kelvane_app/tk/widgets.hpp"

#include "zendro/values/logger.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane {

// The status-bar message as a string-variable-shaped object.
class StatusVarProxy {
public:
  StatusVarProxy(std::function<void(const std::string&)> setter,
                 std::function<std::string()> getter)
      : setter_(std::move(setter)), getter_(std::move(getter)) {}
  void set(const std::string& value) const { setter_(value); }
  std::string get() const { return getter_(); }

private:
  std::function<void(const std::string&)> setter_;
  std::function<std::string()> getter_;
};

// Opens a web address in the user's browser; throws on failure.
using BrowserOpener = std::function<void(const std::string& url)>;

struct ZezozoOptions {
  bool debug = false;
  std::shared_ptr<tk::Dialogs> dialogs;        // the Tk message boxes when unset
  std::shared_ptr<const SyntaxToolkit> syntax; // the toolkit's lexers when unset
  BrowserOpener browser;                       // xdg-open (or open) when unset
  std::filesystem::path icon_path;             // the shipped icon when empty
  std::string solver_worker_program;           // the built kelvane program when empty
};

// What a long operation is started with.
struct ForegroundOperationRequest {
  std::string kind;
  std::string label;
  std::string header;
  std::string status;
  std::optional<std::string> solver_choice;
  std::optional<std::string> model_file;
  std::optional<std::string> data_file;
  bool explain_after_solve = false;
};

// The solve job of the kelvane program's worker role: the toolkit's solve.
zendro::Value toolkit_solve(const std::string& model_file, const std::string& data_file,
                            const std::string& solver_choice);

struct Palette;

class ZEZOZO {
  tk::Interp interp_; // first: every Tk variable and widget below needs it

public:
  explicit ZEZOZO(ZezozoOptions options = {});
  ~ZEZOZO();
  ZEZOZO(const ZEZOZO&) = delete;
  ZEZOZO& operator=(const ZEZOZO&) = delete;

  tk::Interp& interp() { return interp_; }
  void mainloop() { interp_.mainloop(); }

  // ---- Application shell (shell.cpp, settings.cpp, status.cpp, menus.cpp, icon.cpp, macos.cpp)
  bool debug;
  std::optional<std::string> model_file;
  std::optional<std::string> data_file;
  long long current_font_size = 12;
  std::string editor_font_family;
  std::string interface_font_family;
  std::string interface_button_font = "TkDefaultFont";
  tk::StringVar solver;
  tk::StringVar theme_var;
  tk::BooleanVar show_genai_panel_var;
  std::string _current_solver_choice = "gurobi";
  bool _initial_main_pane_ratio_applied = false;
  int _initial_genai_panel_width = 300;
  int _side_panel_width = 300;
  bool _genai_panel_visible = true;
  std::optional<std::string> _panel_resize_after_id;
  std::optional<tk::BooleanVar> verbose_llm_var;
  std::optional<tk::IntVar> font_size_var;
  std::vector<std::pair<std::string, std::string>> _genai_methods;
  std::optional<tk::StringVar> genai_method_var;
  std::optional<std::string> _desired_genai_provider;
  std::optional<std::string> _desired_genai_model;
  tk::StringVar genai_selection_var;
  std::optional<std::string> genai_provider;
  std::optional<std::string> genai_model;
  std::shared_ptr<ForegroundOperation> _active_operation;
  std::optional<tk::Style> style;
  std::filesystem::path _config_path;
  bool _shutting_down = false;

  tk::Menu menubar;
  std::optional<tk::StringVar> status_message_var;
  std::optional<tk::StringVar> status_syntax_var;
  std::optional<tk::StringVar> status_caret_var;
  std::optional<tk::StringVar> status_solver_var;
  std::optional<tk::StringVar> status_genai_var;
  std::optional<tk::StringVar> status_runtime_var;
  std::optional<StatusVarProxy> status_var;
  tk::Widget status_bar;
  std::vector<tk::Widget> status_bar_labels;

  void _init_settings_storage();
  nlohmann::json _load_settings();
  void _save_settings();
  void _apply_loaded_settings(const nlohmann::json& settings);
  void _on_close();
  void _open_url(const std::string& url);
  void show_about();
  std::string about_text() const;
  void _set_icon();
  void _configure_macos_application_identity(const std::string& app_name);
  void _apply_macos_theme_appearance(const std::string& theme_name);
  void _setup_menu();
  std::string _accel(const std::string& key) const;
  std::function<void()> _make_theme_cmd(const std::string& theme);
  void _setup_status_bar();
  void _set_status_message(const std::string& message);
  void _refresh_status_context();
  std::string _label_for_method(const std::string& method_key) const;
  // True when closing would lose editor text (see _on_close).
  bool _has_unsaved_editor_text();
  // Records the text an editor was last read from or written to its file with.
  void _mark_editor_saved(const tk::Text& editor);

  // ---- Model and data editors (editors.cpp, highlighting.cpp)
  tk::Widget editor_frame;
  tk::Notebook editor_notebook;
  tk::Widget model_frame;
  tk::Widget data_frame;
  tk::Text model_text;
  tk::Text data_text;
  tk::Widget model_vbar;
  tk::Widget data_vbar;
  int _highlight_debounce_ms = 150;
  int _highlight_validate_idle_ms = 800;
  std::map<std::pair<std::string, std::string>, std::string> _highlight_after_ids;
  std::map<std::string, std::optional<std::string>> _last_syntax_error_by_widget;
  std::optional<std::string> _last_syntax_error;
  std::map<std::string, std::string> _saved_editor_text;

  void _setup_editors(const tk::Widget& parent);
  void _setup_tag_configs();
  void highlight(const tk::Text& text_widget, bool is_data = false, bool validate = true);
  void _on_text_change(const tk::Text& text_widget, bool is_data = false);
  void _schedule_highlight(const tk::Text& text_widget, bool is_data);
  void _cancel_scheduled_highlight(const tk::Text& text_widget, const std::string& kind);
  void _run_scheduled_highlight(const tk::Text& text_widget, bool is_data, bool validate);
  void _update_caret_position(const tk::Text& text_widget);
  tk::Text _get_active_editor();
  tk::Text _get_active_text_widget();
  void on_tab_changed();
  void on_tree_select();
  tk::Flow _select_all_model();
  tk::Flow _select_all_data();
  tk::Flow _undo_shortcut();
  tk::Flow _redo_shortcut();
  void _undo();
  void _redo();
  static std::string _index_from_pos(const std::string& text, long long pos);
  static std::optional<std::string> _strip_hint(const std::optional<std::string>& message);

  // ---- Window layout and theming (layout.cpp, theme.cpp)
  tk::Widget editor_output_paned;
  tk::Widget top_row_paned;
  tk::Widget bottom_row_paned;

  void _setup_panes();
  void _place_side_panel_width(const tk::Widget& paned, int side_width);
  void set_theme(const std::string& theme_name);
  void _apply_theme_colors();
  tk::Obj _strip_focus_from_ttk_layout(const tk::Obj& layout);

  // ---- Foreground-operation guard (operation_guard.cpp)
  bool _ensure_no_active_operation(const std::string& requested_label);
  std::shared_ptr<ForegroundOperation>
  _start_foreground_operation(const ForegroundOperationRequest& request);
  void _finish_foreground_operation(const std::shared_ptr<ForegroundOperation>& operation);
  void _refresh_foreground_operation_ui();
  void _set_editors_locked(bool locked);
  void interrupt_active_operation();

  // ---- Output console and sessions (console.cpp, sessions.cpp)
  OutputSessions output_sessions; // _output_sessions, _output_session_ids, ... and the two ids
  tk::Widget output_frame;
  tk::Text output_text;
  tk::Widget genai_sessions_panel;
  tk::Widget sessions_surface;
  tk::Listbox request_listbox;
  tk::Menu request_context_menu;
  std::optional<int> _last_request_popup_index;

  void _setup_output(const tk::Widget& parent);
  void _append_output(const std::string& text,
                      const std::optional<std::string>& session_id = std::nullopt);
  std::string _format_prompt_for_output(const std::string& label,
                                        const PromptInput& prompt_input) const;
  std::string _clear_output(const std::string& header = "");
  std::string _begin_new_output_session(const std::string& header = "");
  void _show_output_session(const std::string& session_id);
  void _snapshot_output_session_artifacts(const std::optional<std::string>& session_id);
  void _record_output_session_artifacts(const std::optional<std::string>& session_id,
                                        const SessionArtifact& model_text = SESSION_ARTIFACT_UNSET,
                                        const SessionArtifact& data_text = SESSION_ARTIFACT_UNSET);
  SessionSnapshot _get_output_session_artifacts(const std::optional<std::string>& session_id) const;
  void _setup_sessions_panel(const tk::Widget& parent);
  void _on_request_select();
  // y is the pointer's row position in the list, x_root and y_root its screen position.
  void _on_request_right_click(int y, int x_root, int y_root);
  void _populate_request_context_menu(const std::optional<std::string>& session_id);
  std::optional<std::string> _get_selected_request_session_id();
  std::string _session_file_path() const;
  void _save_session();
  void _load_session();
  // Writes what appends left for the console and the session file, once per batch.
  void _flush_output_batch();

  // ---- Solving (solving.cpp)
  std::unique_ptr<SolverWorker> _solver_process;
  std::optional<double> _run_started_at;
  std::optional<std::string> _run_timer_after_id;
  tk::Menu run_menu;

  void run_model(bool explain_after_solve = false,
                 const std::optional<std::string>& model_file_override = std::nullopt,
                 const std::optional<std::string>& data_file_override = std::nullopt);
  // worker_generation tells the worker the poll belongs to (one more per started worker).
  void _poll_solver(const std::shared_ptr<ForegroundOperation>& operation,
                    std::uint64_t worker_generation);
  void stop_model();
  void _cleanup_solver_ipc();
  void _display_solve_results(const zendro::Value& results,
                              const std::optional<std::string>& session_id = std::nullopt,
                              const std::optional<std::string>& solver_choice = std::nullopt);
  void _start_run_timer(const std::string& base_msg = "Solving model...");
  void _tick_run_timer();
  void _stop_run_timer();
  std::optional<int> _find_run_stop_menu_index();
  void _set_run_menu_running(bool running);
  tk::Flow _run_model_shortcut();

  // ---- Model files, font size and New Model (files.cpp)
  void open_model();
  void open_data();
  void save_model();
  void save_data();
  void save_model_as();
  void save_data_as();
  tk::Flow save_current_buffer();
  tk::Flow save_current_buffer_as();
  void new_model();
  tk::Flow _new_model_shortcut();
  void _change_font_size(long long size);
  std::function<void()> _make_change_font_cmd(long long size);
  void _bind_shortcuts();

private:
  void _create_settings_variables(const nlohmann::json& settings);
  void _apply_named_styles(const Palette& palette);
  void _create_themes();
  void _select_all(const tk::Text& editor);
  void _undo_or_redo(bool undo);
  bool _is_data_editor(const tk::Text& editor) const { return editor == data_text; }
  tk::Text _editor_for_tab(int index) const { return index == 0 ? model_text : data_text; }
  std::string _command(std::function<void()> action);

  std::shared_ptr<tk::Dialogs> dialogs_;
  std::shared_ptr<const SyntaxToolkit> syntax_;
  BrowserOpener browser_;
  std::filesystem::path icon_path_;
  std::optional<std::string> pending_theme_;

  // Output console and sessions
  zendro::Logger logger_{"zendro.kelvane_app"};
  std::string pending_console_text_; // appended to the viewed session, not yet in the console
  bool output_flush_scheduled_ = false;
  void _schedule_output_flush();
  void _write_console(const std::string& text, bool replace);
  void _restore_editor_file(const std::optional<std::string>& path, bool is_model);
  void _report_to_user(const std::string& notice);

  // Solving
  std::string solver_worker_program_;
  std::uint64_t worker_generation_ = 0; // of the worker in _solver_process
  void _watch_worker_pipe(bool watch);
  void _finish_solve_ui();
  void _take_worker_answer(const std::shared_ptr<ForegroundOperation>& operation);
  std::string run_model_command_;
  std::string stop_model_command_;
  // Writes the two run files; the failure's text, or nothing.
  std::optional<std::string> _write_run_files(const std::string& model_path,
                                              const std::string& model,
                                              const std::string& data_path,
                                              const std::string& data);

  // Model files
  void _open_editor_file(bool is_model);
  void _save_editor(bool is_model, bool save_as);
  bool _editor_has_unsaved_text(const tk::Text& editor, const std::optional<std::string>& file);
  std::string _editor_run_text(const tk::Text& editor) const;
};

} // namespace kelvane
