// ZEZOZO: the IDE's one window and the owner of the state its subsystems share.
#pragma once

#include "kelvane_app/core/colour_spans.hpp"
#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/core/failure_log.hpp"
#include "kelvane_app/core/output_sessions.hpp"
#include "kelvane_app/core/pending_revisions.hpp"
#include "kelvane_app/core/session_file.hpp"
#include "kelvane_app/core/solver_worker.hpp"
#include "kelvane_app/find_replace.hpp"
#include "kelvane_app/menu_entries.hpp"
#include "kelvane_app/model_catalogue.hpp"
#include "kelvane_app/prompt_dialogs.hpp"
#include "kelvane_app/prompt_input.hpp"
#include "kelvane_app/records.hpp"
#include "kelvane_app/syntax.hpp"
#include "kelvane_app/tk/dialogs.hpp"
#include "kelvane_app/tk/text_index.hpp"
#include "kelvane_app/tk/widgets.hpp"

#include "zendro/genai/method_module.hpp"
#include "zendro/posix/safe_file.hpp"
#include "zendro/python/solver_choice.hpp"
#include "zendro/values/logger.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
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

// How wide a status field is drawn: its font's measure, what its label and gap add to the text,
// and the whole width of its full text.
struct StatusFieldSize {
  TextMeasure measure;
  long long chrome;
  long long natural;
};

// Opens a web address in the user's browser; throws on failure.
using BrowserOpener = std::function<void(const std::string& url)>;

using RunFileWriter =
    std::function<void(const zendro::Folder& tmp, const std::string& path, std::string_view text)>;

struct ZezozoOptions {
  bool debug = false;
  std::shared_ptr<tk::Dialogs> dialogs;        // the Tk message boxes when unset
  std::shared_ptr<const SyntaxToolkit> syntax; // the toolkit's lexers when unset
  BrowserOpener browser;                       // xdg-open (or open) when unset
  std::filesystem::path icon_path;             // the shipped icon when empty
  std::string solver_worker_program;           // this program again when empty
  ModelListers model_listers;                  // the toolkit's provider listings when empty
  // The module every assistant run calls; the chosen method's module when unset.
  std::shared_ptr<const zendro::genai::MethodModule> genai_method_module;
  // Whether the solver's Python can import gurobipy; the toolkit's cached probe when unset.
  std::function<bool()> gurobipy_importable;
  // Writes one of a solve's run files on its start's thread; write_run_text when unset.
  RunFileWriter write_run_file;
};

// What a long operation is started with.
struct ForegroundOperationRequest {
  OperationKind kind;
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
                            const std::string& solver_choice,
                            zendro::PreparedPython* prepared_python);

// What the assistant's submit button says and does while an operation of the given kind runs.
struct SubmitButtonState {
  std::string label;
  bool interrupts = false; // its command interrupts the running assistant request
  bool enabled = true;
};
SubmitButtonState submit_button_state(const std::string& mode_label,
                                      std::optional<OperationKind> running_kind);

// The toolkit's model listing of each provider.
ModelListers toolkit_model_listers();

// The file types offered when attaching images.
const tk::FileTypes& image_file_types();

struct Palette;
struct AssistantRun; // one generation or Ask request (assistant_runs.cpp)
class EditorFill;    // a text put into an editor a slice per event (editor_fill.hpp)
class DiffView;

// What the export's compile step gives back: the program text, or the failure's detail.
struct ExportCompilation {
  std::string program;
  std::optional<std::string> failure;
  zendro::SolverChoice solver = zendro::SolverChoice::gurobi; // the solver the program is for
};

// The editors' texts a command has taken for its run (trailing line feeds dropped), so that
// its new output session keeps them without reading the editors again: on a large text that
// takes Tk, and the copies, long enough to be felt.
struct EditorRunTexts {
  std::string model;
  std::string data;
};

// What a solve's start gives back from its thread: the failure's status text, or the run
// files written.
struct SolveStartOutcome {
  std::optional<std::string> failure;
  std::optional<std::string> unwritten_file; // the error box's text for a file not written
  bool model_written = false;
  bool data_written = false;
};

class SolveStartGate;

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
  std::string _current_solver_choice{zendro::solver_name(zendro::SolverChoice::gurobi)};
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
  std::array<bool, 6> _status_field_cut{}; // shown with an ellipsis, by field
  std::string _status_tip_after;
  tk::Widget _status_tip; // the whole text of the cut field under the pointer
  std::optional<std::size_t> _status_tip_field;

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
  std::string _accelerator_text(const Accelerator& accelerator) const;
  void _add_menu_entries(const tk::Menu& menu, std::span<const MenuEntry> entries);
  std::function<void()> _make_theme_cmd(const std::string& theme);
  void _setup_status_bar();
  void _add_status_field(std::size_t column);
  std::string _status_field_text(std::size_t field) const;
  std::vector<StatusFieldSize> _measure_status_fields();
  // Shares the bar's width among the fields and cuts each text to its share.
  void _fit_status_bar();
  void _schedule_status_tip(std::size_t field);
  void _show_status_tip(std::size_t field);
  void _place_status_tip();
  void _refresh_status_tip();
  void _hide_status_tip();
  void _set_status_message(const std::string& message);
  void _refresh_status_context();
  // The syntax field of an editor whose text has no error mark.
  std::string _unmarked_syntax_text(const tk::Text& text_widget) const;
  std::string _label_for_method(const std::string& method_key) const;
  // True when closing would lose editor text (see _on_close).
  bool _has_unsaved_editor_text();
  // Records the text an editor was last read from or written to its file with.
  void _mark_editor_saved(const tk::Text& editor);
  // The same for an editor known to hold `text`, without reading it back.
  void _mark_editor_saved(const tk::Text& editor, std::string text);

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
  // Asks for the editor's pass, which every request made before it starts joins; the pass
  // runs once the event loop is idle, its lexing and checking on a worker thread.
  void highlight(const tk::Text& text_widget, bool is_data = false, bool validate = true);
  // highlight with the editor's whole text (its final line feed included) in hand: the pass
  // starts at once on it, without reading the editor, unless one is queued or running.
  void highlight_text(const tk::Text& text_widget, bool is_data, std::string text);
  // True while a pass of either editor waits to start or runs.
  bool colouring_pending() const;
  // True while the editor's text as it stands is being checked or about to be.
  bool syntax_check_under_way(const tk::Text& text_widget) const;
  // One pass per editor at a time, shared by whoever asks for it: requests made before it
  // starts join it, and the lexing and checking run on a worker thread against a snapshot.
  struct PassWork {
    bool colour = false;
    bool check = false;
  };
  struct EditorPass {
    PassWork wanted;         // asked for since the last pass started
    PassWork done;           // what the last applied pass did for the text as it still is
    bool queued = false;     // an idle callback will start it
    bool running = false;    // a worker holds a snapshot
    bool checking = false;   // and checks it
    bool debounced = false;  // the edits' timers will ask again
    unsigned generation = 0; // of the latest pass started; older outcomes are dropped
    std::shared_ptr<std::atomic<bool>> given_up; // set when a newer pass replaces it
  };
  struct PassOutcome {
    unsigned generation = 0;
    PassWork work;
    std::optional<ColourSpans> spans;
    std::optional<SyntaxFailure> failure;
    std::exception_ptr error;
    bool last = true; // the pass's last part
  };
  std::map<std::string, EditorPass> _editor_passes;
  // Colours lines first_line..last_line whole now, wherever the view is (tests read colours
  // away from the view through it).
  void colour_lines(const tk::Text& text_widget, long first_line, long last_line);
  // Colours what came into view. The editors' scroll commands call it after moving their
  // scrollbars; a replacement scrollbar must keep calling it.
  void _on_editor_view_changed(const tk::Text& text_widget);
  void _on_text_change(const tk::Text& text_widget, bool is_data = false);
  void _schedule_highlight(const tk::Text& text_widget, bool is_data);
  void _cancel_scheduled_highlight(const tk::Text& text_widget, const std::string& kind);
  void _run_scheduled_highlight(const tk::Text& text_widget, bool is_data, bool validate);
  void _update_caret_position(const tk::Text& text_widget);
  // Replaces the editor's text as one step of its undo history.
  void _replace_editor_text(const tk::Text& editor, const std::string& text);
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

  // ---- Find and Replace (find_replace.cpp)
  std::vector<std::unique_ptr<FindReplaceDialog>>
      find_replace_dialogs; // the open ones, last newest

  void _open_find_replace_dialog(bool replace = false);
  void _close_find_replace_dialogs();
  tk::Flow _find_shortcut();
  tk::Flow _replace_shortcut();
  tk::Dialogs& dialogs() { return *dialogs_; }

  // ---- Window layout and theming (layout.cpp, theme.cpp)
  tk::Widget editor_output_paned;
  tk::Widget top_row_paned;
  tk::Widget bottom_row_paned;

  void _setup_panes();
  void _place_side_panel_width(const tk::Widget& paned, int side_width);
  void _on_main_paned_configure();
  void _apply_initial_main_pane_ratio();
  void _stabilize_initial_side_panel_width(int attempts = 6);
  void _sync_side_panel_width(int side_width);
  void _sync_side_panel_width_from_top();
  void _sync_side_panel_width_from_bottom();
  // event_widget is the path of the widget the Configure event came from; none for a call
  // without an event.
  void _on_window_resize(const std::optional<std::string>& event_widget = std::nullopt);
  void _apply_panel_resize_sync();
  void _on_genai_prompt_configure();
  void _sync_genai_mode_width();
  void set_theme(const std::string& theme_name);
  void _apply_theme_colors();
  tk::Obj _strip_focus_from_ttk_layout(const tk::Obj& layout);

  // ---- Assistant panel and prompt composer (assistant_panel.cpp, attachments.cpp,
  //      prompt_dialogs.cpp)
  tk::StringVar genai_panel_mode_var{interp_, "generate"};
  tk::StringVar genai_prompt_title_var{interp_, "Describe the optimization problem"};
  tk::StringVar genai_submit_label_var{interp_, "Generate"};
  tk::StringVar genai_attachment_summary_var{interp_, "No images attached"};
  tk::BooleanVar genai_attach_output_var{interp_, false};
  tk::StringVar genai_pending_var{interp_, ""};
  std::vector<std::string> _genai_attachment_paths;
  tk::Widget genai_panel;
  tk::Widget genai_mode_frame;
  tk::Widget genai_generate_mode_button;
  tk::Widget genai_ask_mode_button;
  tk::Text genai_prompt_text;
  tk::Widget genai_prompt_frame; // holds the prompt text and its scrollbar; grid places it
  tk::Widget genai_prompt_vbar;
  tk::Widget genai_attach_output_check;
  tk::Listbox genai_attachment_listbox;
  tk::Menu genai_attachment_menu;
  tk::Widget genai_submit_button; // built with its command by the assistant runs

  void _setup_genai_panel(const tk::Widget& parent);
  void _build_genai_submit_row(const tk::Widget& body);
  void _set_genai_panel_mode(const std::string& mode);
  void _refresh_genai_mode_buttons();
  void _refresh_genai_panel_state();
  void _on_genai_mode_changed();
  std::optional<PromptInput> _collect_genai_prompt_input();
  std::string _get_selected_output_session_text();
  PromptInput _append_output_to_prompt_input(const PromptInput& prompt_input,
                                             const std::string& session_output) const;
  // What the composer holds now; a run keeps it to clear the composer after success.
  ComposerContent _genai_composer_content();
  // Empties the composer, unless it no longer holds what was submitted.
  void _clear_genai_composer(const ComposerContent& submitted);
  void _genai_add_images();
  void _genai_remove_selected_image();
  void _genai_clear_images();
  void _refresh_genai_attachment_list();
  // x and y are the pointer's position in the list, x_root and y_root on the screen.
  void _on_genai_attachment_right_click(int x, int y, int x_root, int y_root);
  void _set_genai_panel_visible(bool visible);
  void _toggle_genai_panel_visibility();
  void _open_genai_panel(const std::string& mode, const std::string& initial_text = "");
  void genai_generate();
  void genai_feedback();
  tk::Flow _genai_generate_shortcut();
  tk::Flow _genai_feedback_shortcut();
  // The two prompt dialogs; none when cancelled.
  std::optional<std::string> _ask_multiline(const std::string& title, const std::string& prompt,
                                            const std::string& initial_text = "");
  std::optional<PromptInput> _ask_prompt_with_images(const std::string& title,
                                                     const std::string& prompt,
                                                     const std::string& initial_text = "");

  // ---- Assistant models and methods (genai_menu.cpp, model_discovery.cpp)
  tk::Menu genai_menu;
  bool _genai_loading = false;
  ProviderModels _genai_provider_models;

  void _build_genai_model_menus_async();
  void _populate_genai_model_menus(const ProviderModels& provider_models);
  // Menu-item commands: command words that call the selection with their own arguments.
  tk::Obj _make_select_model_cmd(Provider provider, const std::string& model_name);
  tk::Obj _make_select_genai_method_cmd(const std::string& method_key);
  void _on_select_genai_model(const std::string& provider_key, const std::string& model_name);
  void _on_select_genai_method(const std::string& method_key);
  // The module of the chosen method, or the default one (with a warning in the log) when the
  // chosen key names none.
  const zendro::genai::MethodModule& _import_selected_genai_module();

  // ---- Assistant runs, revisions and the explanation (assistant_runs.cpp, revisions.cpp,
  //      explanation.cpp)
  std::optional<PendingRevisions> _genai_pending_revisions;
  tk::Widget genai_pending_frame;
  tk::Widget genai_preview_button;
  tk::Widget _genai_diff_preview_window;
  tk::Notebook _genai_diff_preview_notebook;
  std::map<std::string, tk::Text> _genai_diff_preview_texts; // "model", "data"
  tk::Widget genai_apply_button;
  tk::Widget genai_dismiss_button;

  void _submit_genai_request();
  tk::Flow _submit_genai_from_event();
  // The two runs; called once _submit_genai_request has found a model selected.
  void _run_genai_generate(const PromptInput& prompt_input);
  void _run_genai_feedback(const PromptInput& prompt_input);
  // Writes both editors for a run; the two paths, or none after the "Save Error" box.
  std::optional<std::pair<std::string, std::string>>
  _ensure_model_data_saved(const std::optional<std::string>& model_target = std::nullopt,
                           const std::optional<std::string>& data_target = std::nullopt);
  void _set_pending_genai_revisions(PendingRevisions pending);
  void _clear_pending_genai_revisions();
  void _apply_pending_genai_revisions();
  void _show_pending_genai_diff_preview();
  void _close_pending_genai_diff_preview();
  void _genai_solve_and_explain();
  tk::Flow _genai_solve_and_explain_shortcut();
  // Starts the explanation of a successful Solve & Explain; the operation stays active.
  void _start_solve_explanation(const std::shared_ptr<ForegroundOperation>& operation,
                                const zendro::Value& results);

  // ---- Foreground-operation guard (operation_guard.cpp)
  bool _ensure_no_active_operation(const std::string& requested_label);
  std::shared_ptr<ForegroundOperation>
  _start_foreground_operation(const ForegroundOperationRequest& request,
                              std::optional<EditorRunTexts> editor_texts = std::nullopt);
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
  // The session keeps the editors' texts: those given, else as the editors hold them now.
  std::string _begin_new_output_session(const std::string& header = "",
                                        std::optional<EditorRunTexts> editor_texts = std::nullopt);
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
  // Hands a copy of the state to the session file's writer thread and returns at once.
  void _save_session();
  // Returns once the session file holds every save asked for so far (or they have failed).
  void _wait_for_session_saves();
  void _wait_for_session_saves_before_closing();
  void _load_session();
  // Writes what appends left for the console and the session file, once per batch.
  void _flush_output_batch();

  // ---- Sessions list commands, line-diff views, New Session (sessions.cpp, diff_views.cpp)
  tk::Text _create_diff_preview_text(const tk::Widget& parent);
  void _configure_diff_preview_tags(const tk::Text& text_widget);
  void _populate_diff_preview_text(const tk::Text& text_widget, const std::string& original,
                                   const std::string& revised);
  void _show_session_model_preview();
  void _show_session_model_diff();
  void _restore_session_model();
  std::optional<std::string> _ask_short_text(const std::string& title, const std::string& prompt,
                                             const std::string& initial_text = "");
  void _rename_selected_request();
  void _delete_selected_request();
  void new_session();

  // ---- Scrollbars (scrollbars.cpp)
  tk::Widget output_vbar;

  void _configure_tk_scrollbar(const std::optional<tk::Widget>& scrollbar,
                               const std::string& thumb_bg, const std::string& active_bg,
                               const std::string& trough_bg, const std::string& border_color);
  void _replace_scrolled_text_vbar(const tk::Text& text_widget);
  // The same for a scrolled text of a dialog, whose bar the caller holds.
  void _replace_scrolled_text_vbar(const tk::Text& text_widget, tk::Widget& vbar);
  void _bind_autohide_vertical_scrollbar(const tk::Widget& widget,
                                         const std::optional<tk::Widget>& scrollbar,
                                         std::function<void()> on_toggle = nullptr);

  // ---- Export (export.cpp)
  void export_model();

  // ---- Solving (solving.cpp)
  std::unique_ptr<SolverWorker> _solver_process;
  // A worker started ahead for the next solve (Python already up): once the first solver
  // choice is known, after each solve and when the choice changes.
  std::unique_ptr<SolverWorker> _standby_worker;
  // Until the first solver check has answered.
  bool _solver_check_pending = true;
  // The window's check found gurobipy missing, and no Gurobi solve has succeeded since: no
  // standby worker is started for Gurobi meanwhile.
  bool _gurobipy_missing = false;
  // A Solve pressed before the check answered, started by the answer.
  std::function<void()> _solve_after_solver_check;
  // The start of the solve being checked and its files written, off the window's thread.
  std::shared_ptr<SolveStartGate> _starting_solve;
  // A start stopped while it wrote the run files: its operation ends once they are written.
  std::shared_ptr<SolveStartGate> _stopped_start_writing;
  // A Solve pressed meanwhile, pressed again once that start has ended.
  std::function<void()> _solve_after_stopped_start;
  // A close asked meanwhile, asked again once that start has ended.
  bool _close_after_stopped_start = false;
  RunFileWriter write_run_file_;
  std::unique_ptr<SolverWorker> _worker_for(const std::string& model_path,
                                            const std::string& data_path,
                                            const std::string& solver_choice);
  void _prepare_standby_worker(const std::string& solver_choice);
  // For the current choice, unless a solve runs or the window is closing.
  void _prepare_standby_worker_when_free();
  // Whether the Solver menu's choice is `choice`.
  bool _solver_is(zendro::SolverChoice choice);
  void _on_solver_choice_changed();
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
  // The first solver choice: SciPy where gurobipy cannot be imported. The answer comes from
  // a probe started with the window; a Solve pressed before it starts its worker once it comes.
  void _settle_initial_solver(bool gurobipy_importable);
  // A solve starts, waits for the solver check or its worker runs.
  bool _solve_in_progress();
  void _mark_run_files_saved(const SolveStartOutcome& outcome,
                             std::array<std::pair<std::string, std::string>, 2> written);
  void _continue_solve_start(const std::shared_ptr<ForegroundOperation>& operation,
                             const std::shared_ptr<SolveStartGate>& gate,
                             const SolveStartOutcome& outcome, const std::string& model_path,
                             const std::string& data_path);
  void _launch_solve(const std::shared_ptr<ForegroundOperation>& operation,
                     const std::string& model_path, const std::string& data_path);
  void _fail_solve_start(const std::shared_ptr<ForegroundOperation>& operation,
                         const std::string& message);
  // A Solve pressed while a stopped start still writes the run files waits for its end.
  void _solve_after_stopped_start_ends(std::function<void()> solve);
  // The end of a stopped start that was writing: a Solve or a close pressed meanwhile goes on.
  void _end_stopped_start(const std::shared_ptr<ForegroundOperation>& operation);
  // Before closing: a start that has not begun writing is stopped; true unless one is writing
  // the run files, whose end closes again.
  bool _settle_solve_start_before_closing();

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
  // Writes an editor's text into the file a run reads (Ask, Solve & Explain; Solve writes the
  // texts it took the same way, from its start's thread): a file in the working folder's tmp,
  // held open as `tmp`, is replaced by a plain file written through that descriptor
  // (write_run_text); another file is written only when it holds another text, keeping its
  // final line feed. Counts as a save when path is the editor's own file. Throws FileError.
  void write_editor_to_file(const tk::Text& editor, const std::string& path,
                            const zendro::Folder& tmp);
  void _change_font_size(long long size);
  std::function<void()> _make_change_font_cmd(long long size);
  void _bind_shortcuts();
  bool _dialog_holds_grab();

private:
  void _create_settings_variables(const nlohmann::json& settings);
  void _apply_named_styles(const Palette& palette);
  void _configure_scrollbar_colours(const tk::Widget& scrollbar, const Palette& palette);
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
  nlohmann::ordered_json unknown_settings_ = nlohmann::ordered_json::object();
  std::optional<std::string> settings_notice_; // a settings file set aside at start
  void _keep_unknown_settings(const nlohmann::ordered_json& document);

  // Assistant panel
  std::string _genai_interrupt_command;
  std::string _genai_submit_command; // registered by the assistant runs with the submit button
  void _build_genai_mode_row(const tk::Widget& body);
  void _build_genai_composer(const tk::Widget& body);
  void _wrap_to_width_of(const tk::Widget& container, const tk::Widget& label);
  void _build_genai_attachment_list(const tk::Widget& composer);
  // The image files the user chooses in the open dialog; none when cancelled or failed.
  std::vector<std::string> _ask_image_files();
  bool _focus_in_main_window();
  PromptDialogSetup _prompt_dialog_setup(const std::string& title, const std::string& prompt,
                                         const std::string& initial_text);
  int prompt_dialog_count_ = 0;

  // Assistant models and methods
  ModelListers model_listers_;
  std::string select_model_command_;
  std::string select_method_command_;
  std::string toggle_genai_panel_command_;
  std::string save_settings_command_;
  std::vector<tk::Menu> genai_submenus_; // of the last build, destroyed by the next
  int genai_submenu_count_ = 0;
  void _register_genai_menu_commands();
  void _set_genai_cascade_state(const char* state);
  void _clear_genai_menu();
  tk::Menu _new_genai_submenu();
  void _show_genai_loading_menu();
  void _add_provider_menu(Provider provider, const std::vector<std::string>& models);
  void _add_genai_method_menu();
  void _settle_genai_selection();
  // Uses the model for this run of the program without making it the remembered choice.
  void _use_automatic_genai_model(Provider provider, const std::string& model_name);
  void _on_genai_models_discovered(const ProviderModels& provider_models);
  void _show_genai_loading_with_interrupt();

  // Assistant runs
  std::shared_ptr<const zendro::genai::MethodModule> genai_method_module_;
  std::string solve_and_explain_command_;
  int review_window_count_ = 0;
  void _build_genai_diff_preview_window();
  void _fill_genai_diff_preview_tabs(const PendingRevisions& pending);
  void _build_genai_pending_bar(const tk::Widget& body);
  const zendro::genai::MethodModule& _genai_run_module();
  void _start_genai_run(const std::shared_ptr<AssistantRun>& run);
  void _take_genai_progress(const std::shared_ptr<AssistantRun>& run);
  void _finish_genai_generate(const std::shared_ptr<AssistantRun>& run);
  void _fill_generated_editors(const std::shared_ptr<AssistantRun>& run,
                               const std::shared_ptr<std::vector<EditorFill>>& fills);
  void _complete_genai_generate(const std::shared_ptr<AssistantRun>& run);
  void _finish_genai_feedback(const std::shared_ptr<AssistantRun>& run);
  void _complete_genai_feedback(const std::shared_ptr<AssistantRun>& run,
                                std::optional<PendingRevisions> pending);
  void _report_genai_error(const std::shared_ptr<AssistantRun>& run);
  void _load_revisions_into_editors(const PendingRevisions& pending, const RevisionFiles& files);

  // Output console and sessions
  zendro::Logger logger_{kWindowLoggerName};
  std::string pending_console_text_; // appended to the viewed session, not yet in the console
  bool output_flush_scheduled_ = false;
  std::size_t console_column_ = 0; // characters on the console's last line
  void _schedule_output_flush();
  void _write_console(const std::string& text, bool replace);
  void _restore_editor_file(const std::optional<std::string>& path, bool is_model);
  void _report_to_user(const std::string& notice);
  // A save's notice (a failure, or sessions left out) is told once, until a save has none.
  std::optional<std::string> session_save_notice_;
  void _on_session_saved(const std::optional<std::string>& notice);
  // After every member its writes read from, so that it is stopped (what waits written) first.
  SessionWriter session_writer_{
      logger_, [this, poster = interp_.poster()](const std::optional<std::string>& notice) {
        poster.post([this, notice] { _on_session_saved(notice); });
      }};

  // The attribute holding a scrolled text's vertical bar, or none for another widget.
  tk::Widget* _vbar_of(const tk::Text& text_widget);

  // Sessions list commands and export
  struct SnapshotWindow;
  std::vector<std::string> session_menu_commands_; // Preview, Diff, Restore, rename, delete
  SnapshotWindow _open_snapshot_window(const std::string& title);
  DiffView _add_snapshot_page(const SnapshotWindow& shown, const std::string& caption);
  void _add_snapshot_close_button(const SnapshotWindow& shown);
  std::optional<SessionSnapshot> _selected_session_snapshot();
  std::string _current_label_of(const std::string& session_id, const std::string& timestamp) const;
  void _forget_output_session(std::size_t row, const std::string& sid);
  void _show_after_deletion(std::size_t row);
  void _clear_editors_for_new_session();
  std::optional<std::string> _remove_session_files();
  void _finish_export(const std::shared_ptr<ForegroundOperation>& operation,
                      const ExportCompilation& compiled, const std::string& status_before);
  void _report_export_compile_failure(const std::string& detail, const std::string& session_id);
  void _report_unexpected_export_error(const std::string& detail,
                                       const std::optional<std::string>& session_id = {});

  // Solving
  std::string solver_worker_program_;
  // The probe's thread, joined when the window goes (the probe may use what its caller owns).
  std::future<void> initial_solver_probe_;
  void _start_initial_solver_probe(std::function<bool()> gurobipy_importable);
  std::uint64_t worker_generation_ = 0; // of the worker in _solver_process
  // The poll of the current solve, run at once when its worker's pipe holds the whole answer.
  std::function<void()> _poll_current_solver;
  void _watch_worker_pipe(bool watch);
  // Tcl's file handler for the worker's pipe; `ide` is the window.
  static void _on_worker_readable(void* ide, int mask);
  void _take_worker_answer(const std::shared_ptr<ForegroundOperation>& operation);
  std::string run_model_command_;
  std::string stop_model_command_;

  // Colouring: the spans of the last pass and what of them is tagged; a pass covers the
  // view and the view's changes colour the rest as it comes into sight.
  struct EditorColouring {
    ColourSpans spans;
    bool stale = false; // the text changed since the pass
  };
  std::map<std::string, EditorColouring> _editor_colouring;
  std::set<std::string> _view_colouring_pending;
  static PassOutcome _compute_pass(const SyntaxToolkit& syntax, const std::string& code,
                                   bool is_data, PassWork work);
  void _queue_pass(const tk::Text& text_widget, bool is_data);
  void _start_pass(const tk::Text& text_widget, bool is_data,
                   std::optional<std::string> text = std::nullopt);
  void _run_pass(const tk::Text& text_widget, bool is_data, std::string code, PassWork work);
  void _apply_pass(const tk::Text& text_widget, bool is_data, PassOutcome outcome);
  void _colour_view_from_text(const tk::Text& text_widget, bool is_data);
  void _clear_syntax_mark(const tk::Text& text_widget);
  void _show_pass_status(const tk::Text& text_widget);
  void _follow_editor_view(const tk::Text& editor, const tk::Widget& vbar);
  void _replace_colouring(const tk::Text& text_widget, ColourSpans spans);
  void _colour_region(const tk::Text& text_widget, const TextRegion& region);
  TextRegion _view_region(const tk::Text& text_widget);
  TextRegion _visible_region(const tk::Text& text_widget);
  void _mark_syntax_error(const tk::Text& text_widget, const SyntaxFailure& failure);

  // Model files
  void _open_editor_file(bool is_model);
  void _load_editor_text(const tk::Text& editor, const std::string& text);
  void _save_editor(bool is_model, bool save_as);
  bool _editor_has_unsaved_text(const tk::Text& editor, const std::optional<std::string>& file);
  std::string _editor_run_text(const tk::Text& editor) const;
};

} // namespace kelvane
