// The light and dark themes: palettes, the ttk themes, and the colouring of every widget.
#include "kelvane_app/palette.hpp"
#include "kelvane_app/zezozo.hpp"

#include <cctype>

namespace kelvane {

namespace {

// Any name but "darkly" gets the light palette.
const Palette& palette_for(const std::string& theme) {
  return theme == "darkly" ? kDark : kLight;
}

// The base look of one of our ttk themes, drawn from its palette (a constant of our own).
std::string theme_settings(const Palette& p) {
  // Turns a palette entry into a std::string, so that + joins text instead of being applied to two
  // char pointers.
  auto q = [](const char* colour) { return std::string(colour); };
  // The result is a Tcl script, one command per line, that "theme settings" runs. Colours go in
  // unquoted, so each must be a single Tcl word. The square brackets are Tcl command substitutions
  // that build the state and colour pairs when the script runs.
  return "ttk::style configure . -background " + q(p.root_bg) + " -foreground " + q(p.editor_fg) +
         " -fieldbackground " + q(p.editor_bg) + " -bordercolor " + q(p.inset_border) +
         " -lightcolor " + q(p.root_bg) + " -darkcolor " + q(p.root_bg) + " -troughcolor " +
         q(p.ttk_scrollbar_trough_bg) + " -selectbackground " + q(p.list_select_bg) +
         " -selectforeground " + q(p.sidebar_fg) + " -insertcolor " + q(p.caret_fg) + "\n" +
         "ttk::style configure TNotebook -background " + q(p.root_bg) + " -bordercolor " +
         q(p.inset_border) + "\n" + "ttk::style configure TNotebook.Tab -background " +
         q(p.root_bg) + " -foreground " + q(p.sidebar_muted) + " -bordercolor " +
         q(p.inset_border) + " -padding {12 4}\n" +
         "ttk::style map TNotebook.Tab -background [list selected " + q(p.editor_bg) +
         "] -foreground [list selected " + q(p.sidebar_fg) + "]\n" +
         "ttk::style configure TButton -background " + q(p.editor_bg) + " -foreground " +
         q(p.sidebar_fg) + "\n" + "ttk::style map TButton -background [list active " +
         q(p.list_select_bg) + "]\n";
}

// Taken by value because it is lowered in place. "focus" and "Button.focus" match;
// "Button.focusring" does not, as only the whole name or its last part counts.
bool is_focus_element(std::string name) {
  for (auto& c : name) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name == "focus" || name.ends_with(".focus");
}

} // namespace

void ZEZOZO::_create_themes() {
  for (const auto& [name, palette] : {std::pair{"flatly", &kLight}, std::pair{"darkly", &kDark}}) {
    // lsearch gives -1 for a missing name. Creating a theme that exists is an error in Tk, so only
    // creation is skipped; the settings below are applied either way, which lets this method run
    // again.
    if (interp_.call("lsearch", "-exact", interp_.call("ttk::style", "theme", "names"), name)
            .as_int() < 0) {
      interp_.call("ttk::style", "theme", "create", name, "-parent", "clam");
    }
    interp_.call("ttk::style", "theme", "settings", name, theme_settings(*palette));
  }
}

void ZEZOZO::set_theme(const std::string& theme_name) {
  // Unknown names are turned away before anything is changed or saved.
  if (theme_name != "flatly" && theme_name != "darkly") {
    return;
  }
  // Set ahead of the colouring, because _apply_theme_colors reads the theme's name from this
  // variable and not from an argument.
  theme_var.set(theme_name);
  try {
    style->theme_use(theme_name);
  } catch (const std::exception&) {
    // The switch fails when the theme has not been created yet. The themes are then made, the
    // style object is built anew and the switch is tried once more; a second failure goes to the
    // caller.
    _create_themes();
    style.emplace(interp_);
    style->theme_use(theme_name);
  }
  // Has to follow theme_use: ttk keeps styles and layouts per theme, so the named styles would
  // otherwise land in the theme being left.
  _apply_theme_colors();
  try {
    interp_.call("update", "idletasks");
  } catch (const std::exception&) {
    log_failure("Updating the window after the theme change");
  }
  // Both editors are highlighted again after the palette change; the flag tells the data text from
  // the model text.
  highlight(model_text, false);
  highlight(data_text, true);
  _save_settings();
}

// Can run before the whole window is built: most widgets are checked with built(), and some also
// with exists(), before they are touched. Classic Tk widgets get their colours directly, while ttk
// widgets get theirs through the named styles.
void ZEZOZO::_apply_theme_colors() {
  std::string theme = theme_var.get();
  _apply_macos_theme_appearance(theme);
  const Palette& p = palette_for(theme);
  try {
    interp_.call(".", "configure", "-bg", p.root_bg);
  } catch (const std::exception&) {
    log_failure("Setting the main window's background");
  }
  for (const auto* paned : {&editor_output_paned, &top_row_paned, &bottom_row_paned}) {
    if (paned->built() && paned->exists()) {
      paned->configure("-bg", p.paned_bg, "-bd", 0, "-relief", "flat", "-sashrelief", "flat");
    }
  }
  for (const auto* editor : {&model_text, &data_text}) {
    if (editor->built()) {
      editor->configure("-bg", p.editor_bg, "-fg", p.editor_fg, "-insertbackground", p.caret_fg,
                        "-relief", "flat", "-bd", 0, "-highlightbackground", p.inset_border,
                        "-highlightcolor", p.inset_border);
    }
  }
  // Failures here are logged and swallowed, so one bad style does not keep the widgets below from
  // being coloured.
  try {
    _apply_named_styles(p);
  } catch (const std::exception&) {
    log_failure("Applying the theme's styles");
  }
  if (status_bar.built() && status_bar.exists()) {
    status_bar.configure("-style", "StatusBar.TFrame");
  }
  if (editor_notebook.built() && editor_notebook.exists()) {
    editor_notebook.configure("-style", "TNotebook", "-padding", 0);
  }
  // The index is the field's number in the status bar's table, where 0 is the message; these style
  // names must agree with the ones given when the labels are created.
  for (std::size_t i = 0; i < status_bar_labels.size(); ++i) {
    if (status_bar_labels[i].exists()) {
      status_bar_labels[i].configure("-style",
                                     i == 0 ? "StatusBar.TLabel" : "StatusBarMeta.TLabel");
    }
  }
  for (const auto* editor : {&model_text, &data_text}) {
    if (editor->built()) {
      editor->tag_configure("ERROR", "-background", kErrorMarkBg, "-foreground", p.error_fg);
    }
  }
  if (output_text.built()) {
    output_text.configure("-bg", p.output_bg, "-fg", p.output_fg, "-highlightbackground",
                          p.inset_border, "-highlightcolor", p.inset_border, "-relief", "flat",
                          "-bd", 0);
  }
  if (genai_prompt_text.built()) {
    genai_prompt_text.configure("-bg", p.editor_bg, "-fg", p.editor_fg, "-insertbackground",
                                p.caret_fg, "-relief", "flat", "-bd", 0, "-highlightbackground",
                                p.inset_border, "-highlightcolor", p.inset_border);
    _configure_scrollbar_colours(genai_prompt_vbar, p);
  }
  if (genai_attachment_listbox.built()) {
    genai_attachment_listbox.configure(
        "-bg", p.sidebar_bg, "-fg", p.sidebar_fg, "-selectbackground", p.list_select_bg,
        "-selectforeground", p.sidebar_fg, "-relief", "flat", "-bd", 0, "-highlightthickness", 0);
  }
  if (sessions_surface.built()) {
    sessions_surface.configure("-bg", p.inset_border, "-highlightbackground", p.inset_border,
                               "-highlightcolor", p.inset_border);
    // The scrollbars in here are found by asking Tk for the surface's children, so they are told
    // apart by window class: "Scrollbar" is the classic widget, "TScrollbar" the ttk one.
    for (const tk::Obj& child :
         interp_.call("winfo", "children", sessions_surface.path()).elements(interp_.raw())) {
      std::string type = interp_.call("winfo", "class", child.str()).str();
      if (type == "Scrollbar" || type == "TScrollbar") {
        _configure_scrollbar_colours(tk::Widget(interp_, child.str()), p);
      }
    }
  }
  if (request_listbox.built()) {
    request_listbox.configure("-bg", p.sidebar_bg, "-fg", p.sidebar_fg, "-selectbackground",
                              p.list_select_bg, "-selectforeground", p.sidebar_fg, "-relief",
                              "flat", "-bd", 0, "-highlightthickness", 0);
  }
  // Bars not yet built may be passed on as they are, since _configure_scrollbar_colours turns
  // those into an empty optional.
  for (const tk::Widget* bar : {&model_vbar, &data_vbar, &output_vbar, &genai_prompt_vbar}) {
    _configure_scrollbar_colours(*bar, p);
  }
}

// The classic colours, which a themed bar refuses: it keeps the look of "TScrollbar".
void ZEZOZO::_configure_scrollbar_colours(const tk::Widget& scrollbar, const Palette& p) {
  _configure_tk_scrollbar(scrollbar.built() ? std::optional<tk::Widget>(scrollbar) : std::nullopt,
                          p.scrollbar_thumb_bg, p.scrollbar_active_bg, p.scrollbar_trough_bg,
                          p.inset_border);
}

void ZEZOZO::_apply_named_styles(const Palette& p) {
  // Needs the style object to have been filled already. The order matters below only for the
  // button layout, which is read before it is replaced.
  const tk::Style& s = *style;
  // Builds a Tk font description as a list, such as {family 13 bold}. A null weight is left out,
  // giving {family 9}, which Tk draws in normal weight.
  auto label_font = [this](int size, const char* weight) {
    std::vector<tk::Obj> font{interface_font_family, size};
    if (weight != nullptr) {
      font.emplace_back(weight);
    }
    return tk::Obj::list(font);
  };
  s.configure("Editor.TFrame", "-background", p.editor_bg);
  s.configure("Sidebar.TFrame", "-background", p.sidebar_bg);
  s.configure("SidebarHeader.TLabel", "-background", p.sidebar_bg, "-foreground", p.sidebar_fg,
              "-font", label_font(13, "bold"));
  s.configure("SidebarSection.TLabel", "-background", p.sidebar_bg, "-foreground", p.sidebar_fg,
              "-font", label_font(10, "bold"));
  s.configure("SidebarSubtle.TLabel", "-background", p.sidebar_bg, "-foreground", p.sidebar_muted,
              "-font", label_font(9, nullptr));
  for (const auto& [name, background, foreground] :
       {std::tuple{"GenaiMode.TButton", p.root_bg, p.sidebar_muted},
        std::tuple{"GenaiModeActive.TButton", p.list_select_bg, p.sidebar_fg}}) {
    s.configure(name, "-background", background, "-foreground", foreground, "-borderwidth", 0,
                "-focusthickness", 0, "-padding", tk::Obj::list({10, 5}), "-font",
                interface_button_font);
    s.map(name, "-background", {{"active", p.list_select_bg}, {"pressed", p.list_select_bg}});
  }
  // The layout is read from the current theme, so this is done again after each theme change.
  // Running it on a layout already stripped changes nothing, as no focus element is left to
  // remove.
  tk::Obj focus_free = _strip_focus_from_ttk_layout(s.layout("TButton"));
  for (const char* name : {"TButton", "GenaiMode.TButton", "GenaiModeActive.TButton"}) {
    s.set_layout(name, focus_free);
  }
  s.configure("StatusBar.TFrame", "-background", p.status_bg);
  s.configure("StatusBar.TLabel", "-background", p.status_bg, "-foreground", p.status_fg, "-font",
              interface_button_font);
  s.configure("StatusBarMeta.TLabel", "-background", p.status_bg, "-foreground", p.status_meta_fg,
              "-font", interface_button_font);
  s.configure("TScrollbar", "-background", p.ttk_scrollbar_bg, "-troughcolor",
              p.ttk_scrollbar_trough_bg, "-bordercolor", p.ttk_scrollbar_trough_bg, "-darkcolor",
              p.ttk_scrollbar_bg, "-lightcolor", p.ttk_scrollbar_bg, "-arrowcolor", p.editor_fg,
              "-gripcount", 0);
  s.map("TScrollbar", "-background",
        {{"active", p.ttk_scrollbar_active_bg}, {"pressed", p.ttk_scrollbar_active_bg}});
  // ttk takes the first state that matches, so "disabled" stands first: a disabled bar under the
  // pointer keeps its muted arrows.
  s.map("TScrollbar", "-arrowcolor", {{"disabled", p.sidebar_muted}, {"active", p.editor_fg}});
}

// A layout is a list of element names, each followed by its -option value pairs.
tk::Obj ZEZOZO::_strip_focus_from_ttk_layout(const tk::Obj& layout) {
  // Rebuilds one level of the layout and calls itself for each -children value. A focus element is
  // replaced by its children: {Button.focus -sticky nswe -children {Button.padding -sticky nswe}}
  // becomes {Button.padding -sticky nswe}. Dropping it together with its children would lose the
  // padding and label nested inside.
  std::vector<tk::Obj> words = layout.elements(interp_.raw());
  std::vector<tk::Obj> stripped;
  std::size_t i = 0;
  while (i < words.size()) {
    std::string name = words[i++].str();
    std::vector<tk::Obj> options;
    std::optional<tk::Obj> children;
    // Words starting with "-" belong to the element just read, two at a time; the next word
    // without one names a sibling. The i + 1 test makes sure that the option has a value to read.
    while (i + 1 < words.size() && words[i].str().starts_with("-")) {
      if (words[i].str() == "-children") {
        // The children come back already stripped, so focus elements nested at any depth are gone
        // before this level is put together.
        children = _strip_focus_from_ttk_layout(words[i + 1]);
      } else {
        options.push_back(words[i]);
        options.push_back(words[i + 1]);
      }
      i += 2;
    }
    if (is_focus_element(name)) {
      if (children) {
        // The children move up one level, in order, to the place the focus element held; its own
        // options, such as -sticky, go with it.
        for (auto& child : children->elements(interp_.raw())) {
          stripped.push_back(child);
        }
      }
      continue;
    }
    stripped.emplace_back(name);
    stripped.insert(stripped.end(), options.begin(), options.end());
    // The children are added back after the other options, so -children may end up later than it
    // stood; ttk reads options by name, not by place.
    if (children) {
      stripped.emplace_back("-children");
      stripped.push_back(*children);
    }
  }
  return tk::Obj::list(stripped);
}

} // namespace kelvane
