// The paned layout of the window body.
#include "kelvane_app/zezozo.hpp"

#include <algorithm>

namespace kelvane {
namespace {

tk::Widget create_paned(tk::Interp& interp, const std::string& path, const char* orient) {
  return tk::create<tk::Widget>(interp, "panedwindow", path, "-orient", orient, "-sashrelief",
                                "flat", "-bd", 0, "-bg", "#e9ecef", "-sashwidth", 6, "-showhandle",
                                false, "-relief", "flat");
}

} // namespace

void ZEZOZO::_setup_panes() {
  editor_output_paned = create_paned(interp_, ".editor_output_paned", "vertical");
  interp_.call("pack", editor_output_paned.path(), "-fill", "both", "-expand", 1, "-padx", 5,
               "-pady", 5);
  top_row_paned = create_paned(interp_, editor_output_paned.child("top_row"), "horizontal");
  editor_output_paned.call("add", top_row_paned.path(), "-stretch", "always");
  bottom_row_paned = create_paned(interp_, editor_output_paned.child("bottom_row"), "horizontal");
  editor_output_paned.call("add", bottom_row_paned.path(), "-minsize", 150);
  _setup_editors(top_row_paned);
  _setup_output(bottom_row_paned);
  _setup_sessions_panel(bottom_row_paned);
}

void ZEZOZO::_place_side_panel_width(const tk::Widget& paned, int side_width) {
  long long width = 0;
  try {
    width = interp_.call("winfo", "width", paned.path()).as_int();
  } catch (const std::exception&) {
    return;
  }
  if (width <= 1) {
    return;
  }
  long long sash = 0;
  try {
    sash = paned.call("cget", "-sashwidth").as_int();
  } catch (const std::exception&) {
    sash = 0;
  }
  long long left = std::max<long long>(200, width - side_width - sash);
  try {
    paned.call("sash", "place", 0, left, 0);
  } catch (const std::exception&) {
  }
}

} // namespace kelvane
