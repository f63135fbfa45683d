// The images attached to the next assistant prompt: the list, its rows and its context menu.
#include "kelvane_app/zezozo.hpp"

#include <algorithm>

namespace kelvane {
namespace {

// The final component of a path: what follows its last separator.
std::string final_component(const std::string& path) {
  // With "shots/a.png" the separator is at 5 and "a.png" is returned; a path without '/' comes
  // back whole, and one that ends in '/' gives an empty name.
  auto separator = path.find_last_of('/');
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Appends each new, non-empty path once, keeping the order of the choice.
void append_new_paths(std::vector<std::string>& paths, const std::vector<std::string>& chosen) {
  for (const std::string& path : chosen) {
    // The search also sees paths pushed earlier in this loop, so repeats within one choice are
    // dropped too: [a] with chosen [b, a, b] becomes [a, b]. Paths are compared as text, so two
    // spellings of one file count as two entries.
    if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) {
      paths.push_back(path);
    }
  }
}

} // namespace

const tk::FileTypes& image_file_types() {
  static const tk::FileTypes types{
      {"Image files", "*.png *.jpg *.jpeg *.webp *.bmp *.gif *.tif *.tiff"},
      {"All files", "*.*"},
  };
  return types;
}

// A dialog that fails is logged and answered with an empty list, which _genai_add_images treats
// like a choice of nothing: the attachments stay as they were.
std::vector<std::string> ZEZOZO::_ask_image_files() {
  try {
    return dialogs_->open_files("Attach images", image_file_types());
  } catch (const std::exception&) {
    log_failure("Choosing image files");
    return {};
  }
}

void ZEZOZO::_build_genai_attachment_list(const tk::Widget& composer) {
  auto attachments = tk::create<tk::Widget>(interp_, "ttk::frame", composer.child("attachments"),
                                            "-style", "Sidebar.TFrame");
  interp_.call("grid", attachments.path(), "-row", 3, "-column", 0, "-sticky", "ew", "-pady",
               tk::Obj::list({8, 0}));
  interp_.call("grid", "columnconfigure", attachments.path(), 0, "-weight", 1);
  auto summary =
      tk::create<tk::Widget>(interp_, "ttk::label", attachments.child("summary"), "-textvariable",
                             genai_attachment_summary_var.name(), "-style", "SidebarSubtle.TLabel");
  interp_.call("grid", summary.path(), "-row", 0, "-column", 0, "-sticky", "w");

  // With exportselection off, selecting text in another widget does not clear the selected row,
  // which _genai_remove_selected_image reads later.
  genai_attachment_listbox =
      tk::create<tk::Listbox>(interp_, "listbox", attachments.child("images"), "-height", 4,
                              "-exportselection", 0, "-activestyle", "none");
  interp_.call("grid", genai_attachment_listbox.path(), "-row", 1, "-column", 0, "-sticky", "ew",
               "-pady", tk::Obj::list({4, 0}));

  genai_attachment_menu =
      tk::create<tk::Menu>(interp_, "menu", ".genai_attachment_menu", "-tearoff", 0);
  genai_attachment_menu.add_command("Attach images...", _command([this] { _genai_add_images(); }));
  // The labels of this entry and of "Clear all" double as their menu indexes in
  // _on_genai_attachment_right_click, so a label changed here must be changed there too.
  genai_attachment_menu.add_command("Remove selected",
                                    _command([this] { _genai_remove_selected_image(); }));
  genai_attachment_menu.add_separator();
  genai_attachment_menu.add_command("Clear all", _command([this] { _genai_clear_images(); }));

  // Tk fills in %x %y %X %Y from the binding below and passes them as strings: first the position
  // within the listbox, then the position on the screen. The order must match the handler's
  // parameters.
  std::string right_click = interp_.command([this](const std::vector<std::string>& args) {
    _on_genai_attachment_right_click(std::stoi(args.at(0)), std::stoi(args.at(1)),
                                     std::stoi(args.at(2)), std::stoi(args.at(3)));
    return tk::Flow::proceed;
  });
  for (const std::string& sequence : context_menu_events()) {
    interp_.call("bind", genai_attachment_listbox.path(), sequence, right_click + " %x %y %X %Y");
  }
  genai_attachment_listbox.bind("<Double-Button-1>", [this] { _genai_add_images(); });
}

void ZEZOZO::_genai_add_images() {
  std::vector<std::string> chosen = _ask_image_files();
  if (chosen.empty()) {
    return;
  }
  append_new_paths(_genai_attachment_paths, chosen);
  _refresh_genai_attachment_list();
}

// Rebuilds every row from _genai_attachment_paths, so row i always stands for path i; removal
// relies on this. Rows show only the final component, so two files of the same name in different
// folders look alike. The panel state is refreshed even when the listbox has not been built.
void ZEZOZO::_refresh_genai_attachment_list() {
  if (genai_attachment_listbox.built()) {
    genai_attachment_listbox.erase("0", "end");
    for (const std::string& path : _genai_attachment_paths) {
      genai_attachment_listbox.insert("end", final_component(path));
    }
  }
  _refresh_genai_panel_state();
}

void ZEZOZO::_genai_remove_selected_image() {
  if (!genai_attachment_listbox.built()) {
    return;
  }
  std::vector<int> selected = genai_attachment_listbox.selection();
  if (selected.empty()) {
    return;
  }
  // One call removes one entry, the topmost selected: with rows 2 and 4 selected, path 2 goes.
  int index = *std::min_element(selected.begin(), selected.end());
  // The index comes from the widget and not from the vector, so it is checked against the vector
  // before the erase.
  if (index >= 0 && index < static_cast<int>(_genai_attachment_paths.size())) {
    _genai_attachment_paths.erase(_genai_attachment_paths.begin() + index);
  }
  _refresh_genai_attachment_list();
}

void ZEZOZO::_genai_clear_images() {
  _genai_attachment_paths.clear();
  _refresh_genai_attachment_list();
}

void ZEZOZO::_on_genai_attachment_right_click(int x, int y, int x_root, int y_root) {
  if (!genai_attachment_listbox.built()) {
    return;
  }
  // Lives until the function returns, so it is destroyed after tk_popup, and also when one of the
  // calls below throws.
  tk::MenuGrabRelease release_grab{genai_attachment_menu};
  int rows = genai_attachment_listbox.size();
  // Clearing first means that a click beside the rows leaves nothing selected.
  genai_attachment_listbox.call("selection", "clear", 0, "end");
  bool target = false;
  if (rows > 0) {
    // "nearest" gives the closest visible row even for a click below the last one, so the row's
    // box has to confirm the hit. With a single row whose box is 2 1 80 17, a click at y 40 still
    // yields row 0, but 40 > 18 and it is not a target.
    auto row = genai_attachment_listbox.call("nearest", y).as_int();
    std::vector<tk::Obj> box = genai_attachment_listbox.call("bbox", row).elements();
    // Tk returns an empty box for a row that is not visible; that counts as no hit.
    if (box.size() == 4) {
      auto bx = box[0].as_int(), by = box[1].as_int(), bw = box[2].as_int(), bh = box[3].as_int();
      if (by <= y && y <= by + bh && bx <= x && x <= bx + bw) {
        genai_attachment_listbox.call("selection", "set", row);
        genai_attachment_listbox.call("activate", row);
        target = true;
      }
    }
  }
  bool has_entries = !_genai_attachment_paths.empty();
  genai_attachment_menu.call("entryconfigure", "Remove selected", "-state",
                             target ? "normal" : "disabled");
  genai_attachment_menu.call("entryconfigure", "Clear all", "-state",
                             has_entries ? "normal" : "disabled");
  // The popup is placed by screen coordinates, while the hit test above needs those relative to
  // the listbox.
  interp_.call("tk_popup", genai_attachment_menu.path(), x_root, y_root);
}

} // namespace kelvane
