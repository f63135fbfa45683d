// The menu bar and the accelerator texts.
#include "kelvane_app/menu_entries.hpp"
#include "kelvane_app/zezozo.hpp"

#include "zendro/posix/install_paths.hpp"

namespace kelvane {
namespace {

// The lambdas capture nothing, so they convert to plain function pointers and the table can be a
// compile-time constant; the window arrives as an argument. The key is only the text shown in the
// menu: Tk does not bind it, so the shortcut itself needs its own binding.
constexpr MenuEntry kFileMenu[] = {
    {"New Model", {"N"}, [](ZEZOZO& w) { w.new_model(); }},
    {"New Session", {}, [](ZEZOZO& w) { w.new_session(); }},
    kSeparator,
    {"Open Model...", {}, [](ZEZOZO& w) { w.open_model(); }},
    {"Open Data...", {}, [](ZEZOZO& w) { w.open_data(); }},
    kSeparator,
    {"Save", {"S"}, [](ZEZOZO& w) { w.save_current_buffer(); }},
    {"Save As...", {}, [](ZEZOZO& w) { w.save_current_buffer_as(); }},
    {"Export model...", {}, [](ZEZOZO& w) { w.export_model(); }},
    kSeparator,
    {"Exit", {}, [](ZEZOZO& w) { w._on_close(); }},
};

// Both find entries open the same dialog; Replace passes true. Redo is shown as "Shift+Ctrl+Z", or
// "Shift+Cmd+Z" on macOS.
constexpr MenuEntry kEditMenu[] = {
    {"Undo", {"Z"}, [](ZEZOZO& w) { w._undo(); }},
    {"Redo", {"Z", true}, [](ZEZOZO& w) { w._redo(); }},
    kSeparator,
    {"Find...", {"F"}, [](ZEZOZO& w) { w._open_find_replace_dialog(); }},
    {"Replace...", {}, [](ZEZOZO& w) { w._open_find_replace_dialog(true); }},
};

// The Solver cascade follows.
constexpr MenuEntry kSolveMenu[] = {
    {SOLVE_LABEL, kSolveAccelerator, [](ZEZOZO& w) { w.run_model(); }},
};

// After the help links.
constexpr MenuEntry kHelpMenuEnd[] = {
    kSeparator,
    {"About", {}, [](ZEZOZO& w) { w.show_about(); }},
};

// The document is a file name inside the directory of the help pages.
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

// The theme string is both the radio button's value in theme_var and the name given to set_theme,
// so the two cannot drift apart.
struct ThemeChoice {
  const char* label;
  const char* theme;
};

constexpr ThemeChoice kThemeChoices[] = {
    {"Light (Flatly)", "flatly"},
    {"Dark (Darkly)", "darkly"},
};

// The enum value is turned into its text by zendro::solver_name when the menu is built, and that
// text is what the solver variable holds.
struct SolverMenuChoice {
  const char* label;
  zendro::SolverChoice solver;
};

constexpr SolverMenuChoice kSolverMenuChoices[] = {
    {"Gurobi", zendro::SolverChoice::gurobi},
    {"Scipy (HiGHS)", zendro::SolverChoice::scipy},
};

// The size serves as the radio button's value and as the argument of its command.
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

// Shift is put before the result of _accel: key "Z" with shift reads "Shift+Ctrl+Z", key "S"
// without it "Ctrl+S". Without a key the text is empty.
std::string ZEZOZO::_accelerator_text(const Accelerator& accelerator) const {
  if (accelerator.key == nullptr) {
    return "";
  }
  return (accelerator.shift ? "Shift+" : "") + _accel(accelerator.key);
}

// Adds the entries in table order, after whatever the menu already holds. A null label decides for
// a separator, and the entry's command is then not looked at.
void ZEZOZO::_add_menu_entries(const tk::Menu& menu, std::span<const MenuEntry> entries) {
  for (const MenuEntry& entry : entries) {
    if (entry.label == nullptr) {
      menu.add_separator();
    } else {
      // The function pointer is copied into the closure, while the window is captured by address
      // and so must outlive the menu.
      menu.add_command(entry.label, _command([this, command = entry.command] { command(*this); }),
                       _accelerator_text(entry.accelerator));
    }
  }
}

// The change waits until Tk is idle, so it does not run inside the menu's own callback. The name
// is copied into both closures, because they outlive the argument.
std::function<void()> ZEZOZO::_make_theme_cmd(const std::string& theme) {
  return [this, theme] { interp_.after_idle([this, theme] { set_theme(theme); }); };
}

// Builds each menu as a child of its parent, fills it and hooks it in as a cascade, in the order
// the titles appear in the bar. The Tk variables behind the radio buttons, among them the one
// font_size_var points to, must exist before this runs.
void ZEZOZO::_setup_menu() {
  menubar = tk::create<tk::Menu>(interp_, "menu", ".menubar");
  // Turning tear-off off also keeps Tk from putting an extra entry at index 0, so a menu's own
  // entries start there.
  auto submenu = [this](const tk::Widget& parent, const std::string& name) {
    return tk::create<tk::Menu>(interp_, "menu", parent.child(name), "-tearoff", 0);
  };

  auto file_menu = submenu(menubar, "file");
  _add_menu_entries(file_menu, kFileMenu);
  menubar.add_cascade("File", file_menu);

  auto edit_menu = submenu(menubar, "edit");
  _add_menu_entries(edit_menu, kEditMenu);
  menubar.add_cascade("Edit", edit_menu);

  run_menu = submenu(menubar, "run");
  _add_menu_entries(run_menu, kSolveMenu);
  // Reads back the command Tk holds for the solve entry, so that it can be restored after the
  // entry has served to stop a solve. The entry must already be in the menu, as value() throws
  // when no index is found.
  run_model_command_ = run_menu.entrycget(_find_run_stop_menu_index().value(), "-command");
  stop_model_command_ = _command([this] { stop_model(); });
  auto solver_menu = submenu(run_menu, "solver");
  for (const auto& choice : kSolverMenuChoices) {
    // Tk sets the shared variable before it runs the command, so the handler needs no argument to
    // learn the choice.
    solver_menu.add_radiobutton(choice.label, solver.name(),
                                std::string(zendro::solver_name(choice.solver)),
                                _command([this] { _on_solver_choice_changed(); }));
  }
  run_menu.add_cascade("Solver", solver_menu);
  menubar.add_cascade("Solve", run_menu);

  _register_genai_menu_commands();
  genai_menu = submenu(menubar, "genai");
  // A placeholder that cannot be chosen.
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
    // The address is worked out once, while the menu is built, and kept in the closure.
    help_menu.add_command(link.label,
                          _command([this, url = document_url(link.document)] { _open_url(url); }));
  }
  _add_menu_entries(help_menu, kHelpMenuEnd);
  menubar.add_cascade("Help", help_menu);

  // Attached last, when the bar has all its cascades.
  interp_.call(".", "configure", "-menu", menubar.path());
}

} // namespace kelvane
