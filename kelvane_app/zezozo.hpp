// ZEZOZO: the IDE's one window and the owner of the state its subsystems share.
#pragma once

#include "kelvane_app/records.hpp"
#include "kelvane_app/syntax.hpp"
#include "kelvane_app/tk/dialogs.hpp"
#include "kelvane_app/tk/text_index.hpp"
#include "kelvane_app/tk/widgets.hpp"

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
};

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
};

} // namespace kelvane
