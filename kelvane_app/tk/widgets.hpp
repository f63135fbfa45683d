// Widget handles by path name, with typed helpers for the widgets the IDE uses.
#pragma once

#include "kelvane_app/tk/interp.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::tk {

// A handle to a Tk widget by its path. A default-constructed handle is "not built yet".
class Widget {
public:
  Widget() = default;
  Widget(Interp& interp, std::string path) : interp_(&interp), path_(std::move(path)) {}

  bool built() const noexcept { return interp_ != nullptr; }
  const std::string& path() const noexcept { return path_; }
  Interp& interp() const;
  // The path of a child of this widget with the given name.
  std::string child(const std::string& name) const;

  template <class... Args> Obj call(const Args&... args) const {
    return interp().call(path_, args...);
  }
  template <class... Args> void configure(const Args&... options) const {
    call("configure", options...);
  }
  std::string cget(const std::string& option) const { return call("cget", option).str(); }
  bool exists() const;
  void destroy() const;
  void focus() const { interp().call("focus", path_); }

  // Binds a handler on this widget; add keeps the bindings already there.
  void bind(const std::string& sequence, Handler handler, bool add = false) const;
  void bind(const std::string& sequence, Action action, bool add = false) const;

  bool operator==(const Widget& other) const { return built() && path_ == other.path_; }

private:
  Interp* interp_ = nullptr;
  std::string path_;
};

// Creates a widget of the given Tcl class command ("text", "ttk::frame", ...) at path.
template <class W, class... Args>
W create(Interp& interp, const std::string& type, const std::string& path, const Args&... opts) {
  interp.call(type, path, opts...);
  return W(interp, path);
}

// base followed by the first number that names no existing window (".find_replace2").
std::string unused_path(Interp& interp, const std::string& base);

class Text : public Widget {
public:
  using Widget::Widget;
  std::string get(const std::string& from, const std::string& to) const;
  void insert(const std::string& index, const std::string& text) const;
  void erase(const std::string& from, const std::string& to) const;
  std::string index(const std::string& index) const { return call("index", index).str(); }
  void mark_set(const std::string& mark, const std::string& index) const;
  void see(const std::string& index) const { call("see", index); }
  void tag_remove(const std::string& tag, const std::string& from, const std::string& to) const;
  // Adds the tag over consecutive (start, end) pairs of indices, at most 2000 indices a call.
  void tag_add_ranges(const std::string& tag, const std::vector<std::string>& indices) const;
  std::vector<std::string> tag_ranges(const std::string& tag) const;
  std::vector<std::string> tag_names(const std::string& index) const;
  template <class... Args> void tag_configure(const std::string& tag, const Args&... opts) const {
    call("tag", "configure", tag, opts...);
  }
  std::string tag_cget(const std::string& tag, const std::string& option) const;
  bool can_undo() const { return call("edit", "canundo").as_bool(); }
  bool can_redo() const { return call("edit", "canredo").as_bool(); }
  void edit_undo() const { call("edit", "undo"); }
  void edit_redo() const { call("edit", "redo"); }
};

// Tk's scrolled text composite: a frame holding the text and its vertical scrollbar.
struct ScrolledText {
  Widget frame;
  Text text;
  Widget vbar;
};
ScrolledText create_scrolled_text(Interp& interp, const std::string& frame_path,
                                  const std::vector<Obj>& text_options);

class Menu : public Widget {
public:
  using Widget::Widget;
  void add_command(const std::string& label, const std::string& command,
                   const std::string& accelerator = "") const;
  void add_separator() const { call("add", "separator"); }
  void add_cascade(const std::string& label, const Menu& submenu) const;
  void add_radiobutton(const std::string& label, const std::string& variable, const Obj& value,
                       const std::string& command) const;
  // Index of the last entry, or none for an empty menu.
  std::optional<int> last_index() const;
  std::string entry_label(int index) const { return entrycget(index, "-label"); }
  std::string entrycget(int index, const std::string& option) const;
  std::string entry_type(int index) const { return call("type", index).str(); }
  template <class... Args> void entryconfigure(int index, const Args&... opts) const {
    call("entryconfigure", index, opts...);
  }
  void invoke(int index) const { call("invoke", index); }
};

// A toplevel window whose own background follows the ttk theme; a plain one keeps Tk's grey.
Widget create_themed_toplevel(Interp& interp, const std::string& path);

// Releases a popup menu's grab when the scope that posted it ends, however it ends.
class MenuGrabRelease {
public:
  explicit MenuGrabRelease(const Menu& menu) : menu_(menu) {}
  MenuGrabRelease(const MenuGrabRelease&) = delete;
  MenuGrabRelease& operator=(const MenuGrabRelease&) = delete;
  ~MenuGrabRelease();

private:
  const Menu& menu_;
};

class Notebook : public Widget {
public:
  using Widget::Widget;
  void add(const Widget& page, const std::string& caption) const;
  std::string selected() const { return call("select").str(); }
  void select(const Widget& page) const { call("select", page.path()); }
  int index_of(const std::string& tab) const;
  int selected_index() const { return index_of(selected()); }
  std::string tab_text(const Widget& page) const;
  void set_tab_text(const Widget& page, const std::string& caption) const;
};

class Listbox : public Widget {
public:
  using Widget::Widget;
  void insert(const std::string& index, const std::string& item) const;
  // Inserts the items, in their order, at index in one call.
  void insert_all(const std::string& index, const std::vector<std::string>& items) const;
  void erase(const std::string& from, const std::string& to) const;
  std::string get(int index) const { return call("get", index).str(); }
  int size() const { return static_cast<int>(call("size").as_int()); }
  std::vector<int> selection() const;
};

// Global Tcl variables behind -textvariable and -variable.
class Variable {
public:
  Variable(Interp& interp, const Obj& initial);
  const std::string& name() const noexcept { return name_; }

protected:
  Obj raw_get() const;
  void raw_set(const Obj& value) const;

private:
  Interp* interp_;
  std::string name_;
};

class StringVar : public Variable {
public:
  StringVar(Interp& interp, const std::string& initial = "") : Variable(interp, initial) {}
  std::string get() const { return raw_get().str(); }
  void set(const std::string& value) const { raw_set(value); }
};

class IntVar : public Variable {
public:
  IntVar(Interp& interp, std::int64_t initial = 0)
      : Variable(interp, static_cast<long long>(initial)) {}
  std::int64_t get() const { return raw_get().as_int(); }
  void set(std::int64_t value) const { raw_set(static_cast<long long>(value)); }
};

class BooleanVar : public Variable {
public:
  BooleanVar(Interp& interp, bool initial = false) : Variable(interp, initial) {}
  bool get() const { return raw_get().as_bool(); }
  void set(bool value) const { raw_set(value); }
};

// The ttk style engine.
class Style {
public:
  explicit Style(Interp& interp) : interp_(&interp) {}
  template <class... Args> void configure(const std::string& style, const Args&... opts) const {
    interp_->call("ttk::style", "configure", style, opts...);
  }
  std::string lookup(const std::string& style, const std::string& option) const;
  // Sets a state map: for each option, (state, value) pairs tried in order.
  void map(const std::string& style, const std::string& option,
           const std::vector<std::pair<std::string, std::string>>& states) const;
  Obj layout(const std::string& style) const;
  void set_layout(const std::string& style, const Obj& layout) const;
  void theme_use(const std::string& theme) const;
  std::string theme_in_use() const;

private:
  Interp* interp_;
};

} // namespace kelvane::tk
