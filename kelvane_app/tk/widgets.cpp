/*
 * Wraps Tk widgets as thin handles: most methods send one Tcl command to the widget's path and
 * convert the reply, so the state lives in Tk and not in the C++ object. Handlers become Tcl
 * commands through Interp before a binding refers to them. Methods with a variable number of
 * arguments build a word list for call_words. Variable reads and writes its Tcl variable through
 * the C API, and Style talks to ttk::style.
 */
#include "kelvane_app/tk/widgets.hpp"

#include <algorithm>

namespace kelvane::tk {
namespace {

// Must stay even: indices come in start and end pairs, and an odd limit would split a pair between
// two calls.
constexpr std::size_t kTagIndicesPerCall = 2000;

std::vector<std::string> strings_of(const Obj& list) {
  std::vector<std::string> out;
  for (const auto& item : list.elements()) {
    out.push_back(item.str());
  }
  return out;
}

// A binding script that calls the command with the event's widget path.
std::string binding_script(Interp& interp, Handler handler, bool add) {
  std::string name = interp.command(std::move(handler));
  return (add ? "+" : "") + name + " %W";
}

} // namespace

// Stops a handle that has no interpreter yet with an error instead of a null dereference.
Interp& Widget::interp() const {
  if (interp_ == nullptr) {
    throw TclError("widget not built yet");
  }
  return *interp_;
}

// The root's path is already a dot, so "text" under "." is ".text", while under ".main" it is
// ".main.text".
std::string Widget::child(const std::string& name) const {
  return path_ == "." ? "." + name : path_ + "." + name;
}

// built() comes first because interp() throws for a handle with no interpreter; such a widget
// simply does not exist.
bool Widget::exists() const {
  return built() && interp().call("winfo", "exists", path_).as_bool();
}

void Widget::destroy() const {
  interp().call("destroy", path_);
}

// With add, the script starts with "+", which makes Tk append it to the sequence's existing
// binding; without it the binding is replaced.
void Widget::bind(const std::string& sequence, Handler handler, bool add) const {
  interp().call("bind", path_, sequence, binding_script(interp(), std::move(handler), add));
}

// For handlers that need no arguments and have no wish to stop the event: later bindings go on.
void Widget::bind(const std::string& sequence, Action action, bool add) const {
  bind(
      sequence,
      [action = std::move(action)](const std::vector<std::string>&) {
        action();
        return Flow::proceed;
      },
      add);
}

// Tries base1, base2 and so on until Tk knows no such window. The name is not reserved, so create
// the widget before asking again with the same base.
std::string unused_path(Interp& interp, const std::string& base) {
  for (int number = 1;; ++number) {
    std::string path = base + std::to_string(number);
    if (!interp.call("winfo", "exists", path).as_bool()) {
      return path;
    }
  }
}

// The character at `to` is left out: "1.0" to "1.3" returns columns 0, 1 and 2. erase and
// tag_remove treat their ranges the same way.
std::string Text::get(const std::string& from, const std::string& to) const {
  return call("get", from, to).str();
}

void Text::insert(const std::string& index, const std::string& text) const {
  call("insert", index, text);
}

void Text::erase(const std::string& from, const std::string& to) const {
  call("delete", from, to);
}

void Text::mark_set(const std::string& mark, const std::string& index) const {
  call("mark", "set", mark, index);
}

void Text::tag_remove(const std::string& tag, const std::string& from,
                      const std::string& to) const {
  call("tag", "remove", tag, from, to);
}

// indices is a flat run of start, end, start, end. It is sent in batches: 4500 indices make three
// calls of 2000, 2000 and 500. An empty vector makes no call.
void Text::tag_add_ranges(const std::string& tag, const std::vector<std::string>& indices) const {
  for (std::size_t start = 0; start < indices.size(); start += kTagIndicesPerCall) {
    std::size_t end = std::min(indices.size(), start + kTagIndicesPerCall);
    std::vector<Obj> words{Obj(path()), Obj("tag"), Obj("add"), Obj(tag)};
    words.reserve(words.size() + (end - start));
    for (std::size_t i = start; i < end; ++i) {
      words.emplace_back(indices[i]);
    }
    interp().call_words(words);
  }
}

// Returns the same flat start and end sequence that tag_add_ranges takes; empty when no text has
// the tag.
std::vector<std::string> Text::tag_ranges(const std::string& tag) const {
  return strings_of(call("tag", "ranges", tag));
}

std::vector<std::string> Text::tag_names(const std::string& index) const {
  return strings_of(call("tag", "names", index));
}

std::string Text::tag_cget(const std::string& tag, const std::string& option) const {
  return call("tag", "cget", tag, option).str();
}

ScrolledText create_scrolled_text(Interp& interp, const std::string& frame_path,
                                  const std::vector<Obj>& text_options) {
  ScrolledText scrolled;
  scrolled.frame = create<Widget>(interp, "frame", frame_path);
  std::string text_path = scrolled.frame.child("text");
  std::string vbar_path = scrolled.frame.child("vbar");
  // The text widget does not exist yet, which is fine because Tk only stores this command until
  // the bar is used.
  scrolled.vbar = create<Widget>(interp, "scrollbar", vbar_path, "-orient", "vertical", "-command",
                                 Obj::list({text_path, "yview"}));
  std::vector<Obj> words{Obj("text"), Obj(text_path)};
  words.insert(words.end(), text_options.begin(), text_options.end());
  // Comes after the caller's options, so this link to the scrollbar wins over a -yscrollcommand
  // among them.
  words.emplace_back("-yscrollcommand");
  words.emplace_back(Obj::list({vbar_path, "set"}));
  interp.call_words(words);
  scrolled.text = Text(interp, text_path);
  // Packed before the text, so the scrollbar keeps its space when the frame becomes too small for
  // both. The frame itself is left for the caller to place.
  interp.call("pack", vbar_path, "-side", "right", "-fill", "y");
  interp.call("pack", text_path, "-side", "left", "-fill", "both", "-expand", true);
  return scrolled;
}

// The accelerator is only text shown beside the label; the key itself must be bound separately.
void Menu::add_command(const std::string& label, const std::string& command,
                       const std::string& accelerator) const {
  call("add", "command", "-label", label, "-command", command, "-accelerator", accelerator);
}

void Menu::add_cascade(const std::string& label, const Menu& submenu) const {
  call("add", "cascade", "-label", label, "-menu", submenu.path());
}

// Tk stores value in the variable before it runs command, so the command can read the new choice.
void Menu::add_radiobutton(const std::string& label, const std::string& variable, const Obj& value,
                           const std::string& command) const {
  call("add", "radiobutton", "-label", label, "-variable", variable, "-value", value, "-command",
       command);
}

// A toplevel is a classic widget that ignores ttk themes, so it takes the themed frame's
// background. The colour is read once, and a later theme change does not update it.
Widget create_themed_toplevel(Interp& interp, const std::string& path) {
  Obj background = interp.call("ttk::style", "lookup", "TFrame", "-background");
  return create<Widget>(interp, "toplevel", path, "-background", background);
}

MenuGrabRelease::~MenuGrabRelease() {
  if (menu_.exists()) { // a menu gone with its window holds no grab
    menu_.interp().call("grab", "release", menu_.path());
  }
}

// Entries count from 0, so a menu of three gives 2. Tk answers "none" for an empty menu, which
// stoi could not parse.
std::optional<int> Menu::last_index() const {
  std::string last = call("index", "end").str();
  if (last == "none") {
    return std::nullopt;
  }
  return std::stoi(last);
}

std::string Menu::entrycget(int index, const std::string& option) const {
  return call("entrycget", index, option).str();
}

void Notebook::add(const Widget& page, const std::string& caption) const {
  call("add", page.path(), "-text", caption);
}

int Notebook::index_of(const std::string& tab) const {
  return static_cast<int>(call("index", tab).as_int());
}

std::string Notebook::tab_text(const Widget& page) const {
  return call("tab", page.path(), "-text").str();
}

void Notebook::set_tab_text(const Widget& page, const std::string& caption) const {
  call("tab", page.path(), "-text", caption);
}

void Listbox::insert(const std::string& index, const std::string& item) const {
  call("insert", index, item);
}

// Adds all items with one command instead of one per item, keeping their order.
void Listbox::insert_all(const std::string& index, const std::vector<std::string>& items) const {
  std::vector<Obj> words{path(), "insert", index};
  words.reserve(items.size() + words.size());
  words.insert(words.end(), items.begin(), items.end());
  interp().call_words(words);
}

// Unlike Text::erase, the row at `to` is removed as well: "0" to "2" deletes three rows.
void Listbox::erase(const std::string& from, const std::string& to) const {
  call("delete", from, to);
}

// Row numbers count from 0; the vector is empty when nothing is selected.
std::vector<int> Listbox::selection() const {
  std::vector<int> rows;
  for (const auto& item : call("curselection").elements()) {
    rows.push_back(static_cast<int>(item.as_int()));
  }
  return rows;
}

// Sets the value at once, so the Tcl variable exists before a widget or raw_get refers to it.
Variable::Variable(Interp& interp, const Obj& initial)
    : interp_(&interp), name_(interp.new_variable_name()) {
  raw_set(initial);
}

Obj Variable::raw_get() const {
  Tcl_Obj* value =
      Tcl_GetVar2Ex(interp_->raw(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  if (value == nullptr) {
    throw TclError(to_utf8(Tcl_GetObjResult(interp_->raw())));
  }
  // Takes a reference of its own, so the value survives a later change of the variable.
  return Obj(value);
}

void Variable::raw_set(const Obj& value) const {
  // Writing also triggers the variable's traces, through which linked widgets update.
  // TCL_LEAVE_ERR_MSG puts the error text where the throw below reads it.
  if (Tcl_SetVar2Ex(interp_->raw(), name_.c_str(), nullptr, value.get(),
                    TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr) {
    throw TclError(to_utf8(Tcl_GetObjResult(interp_->raw())));
  }
}

std::string Style::lookup(const std::string& style, const std::string& option) const {
  return interp_->call("ttk::style", "lookup", style, option).str();
}

// Tk uses the first state that matches, so put specific states before general ones. The pairs are
// flattened: ("active", "red"), ("disabled", "grey") become a list of four elements, and a state
// such as "pressed !disabled" stays one element.
void Style::map(const std::string& style, const std::string& option,
                const std::vector<std::pair<std::string, std::string>>& states) const {
  std::vector<Obj> flat;
  for (const auto& [state, value] : states) {
    flat.emplace_back(state);
    flat.emplace_back(value);
  }
  interp_->call("ttk::style", "map", style, option, Obj::list(flat));
}

// Returned as a Tcl value, not text, so the nested layout can go back through set_layout without
// being rebuilt.
Obj Style::layout(const std::string& style) const {
  return interp_->call("ttk::style", "layout", style);
}

void Style::set_layout(const std::string& style, const Obj& layout) const {
  interp_->call("ttk::style", "layout", style, layout);
}

void Style::theme_use(const std::string& theme) const {
  interp_->call("ttk::style", "theme", "use", theme);
}

// Without a theme name, the same subcommand reports the current theme instead of changing it.
std::string Style::theme_in_use() const {
  return interp_->call("ttk::style", "theme", "use").str();
}

} // namespace kelvane::tk
