// The menu bar and the accelerator texts.
#include "kelvane_app/zezozo.hpp"

#include "zendro/posix/install_paths.hpp"

namespace kelvane {
namespace {

struct HelpLink {
  const char* label;
  const char* document;
};

// Our own documentation, shipped with the program.
constexpr HelpLink kHelpLinks[] = {
    {"User Guide", "user-guide.html"},
    {"Examples", "examples.html"},
    {"GitHub", "index.html"},
};

struct ThemeChoice {
  const char* label;
  const char* theme;
};

constexpr ThemeChoice kThemeChoices[] = {
    {"Light (Flatly)", "flatly"},
    {"Dark (Darkly)", "darkly"},
};

struct SolverChoice {
  const char* label;
  const char* solver;
};

constexpr SolverChoice kSolverChoices[] = {
    {"Gurobi", "gurobi"},
    {"Scipy (HiGHS)", "scipy"},
};

struct FontSizeChoice {
  const char* label;
  int size;
};

constexpr FontSizeChoice kFontSizeChoices[] = {
    {"Small (10)", 10},
    {"Medium (12)", 12},
    {"Large (14)", 14},
    {"Extra Large (16)", 16},
};

std::string document_url(const char* document) {
  return "file://" + (zendro::help_pages_dir() / document).string();
}

} // namespace

std::string ZEZOZO::_accel(const std::string& key) const {
  return std::string(kMacOS ? "Cmd" : "Ctrl") + "+" + key;
}

std::function<void()> ZEZOZO::_make_theme_cmd(const std::string& theme) {
  return [this, theme] { interp_.after_idle([this, theme] { set_theme(theme); }); };
}

void ZEZOZO::_setup_menu() {
  menubar = tk::create<tk::Menu>(interp_, "menu", ".menubar");
  auto submenu = [this](const tk::Widget& parent, const std::string& name) {
    return tk::create<tk::Menu>(interp_, "menu", parent.child(name), "-tearoff", 0);
  };

  auto file_menu = submenu(menubar, "file");
  file_menu.add_command("New Model", _command([this] { new_model(); }), _accel("N"));
  file_menu.add_command("New Session", _command([this] { new_session(); }));
  file_menu.add_separator();
  file_menu.add_command("Open Model...", _command([this] { open_model(); }));
  file_menu.add_command("Open Data...", _command([this] { open_data(); }));
  file_menu.add_separator();
  file_menu.add_command("Save", _command([this] { save_current_buffer(); }), _accel("S"));
  file_menu.add_command("Save As...", _command([this] { save_current_buffer_as(); }));
  file_menu.add_command("Export model...", _command([this] { export_model(); }));
  file_menu.add_separator();
  file_menu.add_command("Exit", _command([this] { _on_close(); }));
  menubar.add_cascade("File", file_menu);

  auto edit_menu = submenu(menubar, "edit");
  edit_menu.add_command("Undo", _command([this] { _undo(); }), _accel("Z"));
  edit_menu.add_command("Redo", _command([this] { _redo(); }), "Shift+" + _accel("Z"));
  edit_menu.add_separator();
  edit_menu.add_command("Find...", _command([this] { _open_find_replace_dialog(); }), _accel("F"));
  edit_menu.add_command("Replace...", _command([this] { _open_find_replace_dialog(true); }));
  menubar.add_cascade("Edit", edit_menu);

  run_menu = submenu(menubar, "run");
  run_model_command_ = _command([this] { run_model(); });
  stop_model_command_ = _command([this] { stop_model(); });
  run_menu.add_command("Solve Model", run_model_command_, _accel("R"));
  auto solver_menu = submenu(run_menu, "solver");
  for (const auto& choice : kSolverChoices) {
    solver_menu.add_radiobutton(choice.label, solver.name(), choice.solver,
                                _command([this] { _refresh_status_context(); }));
  }
  run_menu.add_cascade("Solver", solver_menu);
  menubar.add_cascade("Solve", run_menu);

  _register_genai_menu_commands();
  genai_menu = submenu(menubar, "genai");
  genai_menu.call("add", "command", "-label", "Loading models...", "-state", "disabled");
  menubar.add_cascade("GenAI", genai_menu);

  auto settings_menu = submenu(menubar, "settings");
  auto font_menu = submenu(settings_menu, "font_size");
  for (const auto& choice : kFontSizeChoices) {
    font_menu.add_radiobutton(choice.label, font_size_var->name(), choice.size,
                              _command(_make_change_font_cmd(choice.size)));
  }
  settings_menu.add_cascade("Font Size", font_menu);
  auto theme_menu = submenu(settings_menu, "theme");
  for (const auto& choice : kThemeChoices) {
    theme_menu.add_radiobutton(choice.label, theme_var.name(), choice.theme,
                               _command(_make_theme_cmd(choice.theme)));
  }
  settings_menu.add_cascade("Theme", theme_menu);
  menubar.add_cascade("Settings", settings_menu);

  auto help_menu = submenu(menubar, "help");
  for (const auto& link : kHelpLinks) {
    help_menu.add_command(link.label,
                          _command([this, url = document_url(link.document)] { _open_url(url); }));
  }
  help_menu.add_separator();
  help_menu.add_command("About", _command([this] { show_about(); }));
  menubar.add_cascade("Help", help_menu);

  interp_.call(".", "configure", "-menu", menubar.path());
}

} // namespace kelvane
