// The paned layout of the window body and the common width of its two side panels.
#include "kelvane_app/palette.hpp"
#include "kelvane_app/zezozo.hpp"

#include <algorithm>

namespace kelvane {
namespace {

// Both rows and the outer window get the same sash of 6 pixels with no handle;
// _place_side_panel_width reads that width back from the widget instead of repeating the number.
tk::Widget create_paned(tk::Interp& interp, const std::string& path, const char* orient) {
  return tk::create<tk::Widget>(interp, "panedwindow", path, "-orient", orient, "-sashrelief",
                                "flat", "-bd", 0, "-bg", kLight.paned_bg, "-sashwidth", 6,
                                "-showhandle", false, "-relief", "flat");
}

// Tk reports 1 for a widget it has not laid out yet, so callers treat a result of 1 or less as
// "not known yet".
long long widget_width(tk::Interp& interp, const tk::Widget& widget) {
  return interp.call("winfo", "width", widget.path()).as_int();
}

// The width the widget asks for, which is known even while it is not on screen.
long long requested_width(tk::Interp& interp, const tk::Widget& widget) {
  return interp.call("winfo", "reqwidth", widget.path()).as_int();
}

// The smallest window: the editor, the side panels at their least width and a status bar
// whose message still has room.
constexpr int kWindowMinWidth = 640;
constexpr int kWindowMinHeight = 480;

} // namespace

// An outer vertical paned window holds two horizontal rows: the editors with the assistant panel
// above, the output with the sessions panel below. Each builder must run before the calls that
// replace the scrollbars of the text widgets it makes, and the bindings come last, when the panels
// they measure have been set up.
void ZEZOZO::_setup_panes() {
  interp_.call("wm", "minsize", ".", kWindowMinWidth, kWindowMinHeight);
  editor_output_paned = create_paned(interp_, ".editor_output_paned", "vertical");
  interp_.call("pack", editor_output_paned.path(), "-fill", "both", "-expand", 1, "-padx", 5,
               "-pady", 5);
  top_row_paned = create_paned(interp_, editor_output_paned.child("top_row"), "horizontal");
  editor_output_paned.call("add", top_row_paned.path(), "-stretch", "always");
  bottom_row_paned = create_paned(interp_, editor_output_paned.child("bottom_row"), "horizontal");
  // The output row cannot be dragged lower than 150 pixels.
  editor_output_paned.call("add", bottom_row_paned.path(), "-minsize", 150);
  _setup_editors(top_row_paned);
  _replace_scrolled_text_vbar(model_text);
  _replace_scrolled_text_vbar(data_text);
  _setup_genai_panel(top_row_paned);
  _replace_scrolled_text_vbar(genai_prompt_text);
  // The row of mode buttons leaves room for this scrollbar, so its alignment is handed over as the
  // callback.
  _bind_autohide_vertical_scrollbar(genai_prompt_text, genai_prompt_vbar,
                                    [this] { _sync_genai_mode_width(); });
  _setup_output(bottom_row_paned);
  _replace_scrolled_text_vbar(output_text);
  _setup_sessions_panel(bottom_row_paned);
  top_row_paned.bind(
      "<Configure>", [this] { _on_main_paned_configure(); }, true);
  // Releasing the button ends a sash drag; only then is the new width carried to the other row,
  // not during the drag.
  top_row_paned.bind(
      "<ButtonRelease-1>", [this] { _sync_side_panel_width_from_top(); }, true);
  bottom_row_paned.bind(
      "<ButtonRelease-1>", [this] { _sync_side_panel_width_from_bottom(); }, true);
}

// Tk places a sash by its distance from the left, so the wanted width of the right panel is turned
// into an x position. A row of 1000 pixels, a panel of 300 and a sash of 6 put sash 0 at 694.
void ZEZOZO::_place_side_panel_width(const tk::Widget& paned, int side_width) {
  long long width = widget_width(interp_, paned);
  // Without a layout there is nothing to measure against; a later call places the sash.
  if (width <= 1) {
    return;
  }
  long long sash = 0;
  try {
    sash = paned.call("cget", "-sashwidth").as_int();
  } catch (const std::exception&) {
    sash = 0;
  }
  // The left side keeps at least 200 pixels, at the panel's expense: in a row of 450, 450 - 300 -
  // 6 gives 144, so the sash goes to 200 and about 244 remain for the panel.
  long long left = std::max<long long>(200, width - side_width - sash);
  try {
    paned.call("sash", "place", 0, left, 0);
  } catch (const std::exception&) {
    log_failure("Placing the side panel's sash");
  }
}

// Runs at every size change of the top row, but the flag lets the first width through only once.
// Until that has worked, each event is another try.
void ZEZOZO::_on_main_paned_configure() {
  if (!_initial_main_pane_ratio_applied) {
    _apply_initial_main_pane_ratio();
  }
}

void ZEZOZO::_apply_initial_main_pane_ratio() {
  if (!top_row_paned.built() || !top_row_paned.exists()) {
    return;
  }
  try {
    // Lets Tk finish pending geometry work, so that the widths read next are current.
    interp_.call("update", "idletasks");
    long long top = widget_width(interp_, top_row_paned);
    long long bottom = bottom_row_paned.built() ? widget_width(interp_, bottom_row_paned) : top;
    // Leaves the flag unset, so the next <Configure> event tries again.
    if (top <= 1 || bottom <= 1) {
      return;
    }
    _sync_side_panel_width(_initial_genai_panel_width);
    _initial_main_pane_ratio_applied = true;
    // One placement may not hold while the window is still settling, so the result is checked once
    // Tk is idle.
    interp_.after_idle([this] { _stabilize_initial_side_panel_width(); });
  } catch (const std::exception&) {
    log_failure("Giving the side panels their first width");
  }
}

// A width chosen meanwhile (a sash dragged) ends the settling: the first width does not
// undo it.
void ZEZOZO::_stabilize_initial_side_panel_width(int attempts) {
  if (_side_panel_width != _initial_genai_panel_width) {
    return;
  }
  long long assistant = 0;
  long long sessions = 0;
  try {
    interp_.call("update", "idletasks");
    _sync_side_panel_width(_initial_genai_panel_width);
    // A panel that is not built counts as having the right width already, so it cannot keep the
    // retries going.
    assistant =
        genai_panel.built() ? widget_width(interp_, genai_panel) : _initial_genai_panel_width;
    sessions = genai_sessions_panel.built() ? widget_width(interp_, genai_sessions_panel)
                                            : _initial_genai_panel_width;
  } catch (const std::exception&) {
    log_failure("Settling the side panels' first width");
    return;
  }
  // The limit matters because a narrow window may never grant the first width, as the left side
  // keeps its 200 pixels. Starting with attempts at 2, the width is placed at most three times, 10
  // ms apart.
  if (attempts <= 0 ||
      (assistant == _initial_genai_panel_width && sessions == _initial_genai_panel_width)) {
    return;
  }
  interp_.after(10, [this, attempts] { _stabilize_initial_side_panel_width(attempts - 1); });
}

// The one place that changes the common width: it stores the value, then moves the sash of both
// rows. While the assistant panel is hidden only the bottom row moves, but the stored width still
// changes. Widths of 1 or less are refused, so a panel without a layout cannot overwrite a good
// value.
void ZEZOZO::_sync_side_panel_width(int side_width) {
  if (side_width <= 1) {
    return;
  }
  _side_panel_width = side_width;
  if (_genai_panel_visible && top_row_paned.built() && top_row_paned.exists()) {
    _place_side_panel_width(top_row_paned, _side_panel_width);
  }
  if (bottom_row_paned.built() && bottom_row_paned.exists()) {
    _place_side_panel_width(bottom_row_paned, _side_panel_width);
  }
}

// The assistant panel's width after a drag becomes the common one. A hidden panel has no
// meaningful width and is ignored.
void ZEZOZO::_sync_side_panel_width_from_top() {
  if (!_genai_panel_visible || !genai_panel.built()) {
    return;
  }
  try {
    interp_.call("update", "idletasks");
    _sync_side_panel_width(static_cast<int>(widget_width(interp_, genai_panel)));
  } catch (const std::exception&) {
    log_failure("Following the assistant panel's width");
  }
}

// Works even while the assistant panel is hidden; the width is stored for both rows all the same.
void ZEZOZO::_sync_side_panel_width_from_bottom() {
  if (!genai_sessions_panel.built()) {
    return;
  }
  try {
    interp_.call("update", "idletasks");
    _sync_side_panel_width(static_cast<int>(widget_width(interp_, genai_sessions_panel)));
  } catch (const std::exception&) {
    log_failure("Following the sessions panel's width");
  }
}

// A binding on the main window also receives the events of the widgets inside it, so those that
// name another widget are dropped.
void ZEZOZO::_on_window_resize(const std::optional<std::string>& event_widget) {
  if (event_widget && *event_widget != ".") {
    return;
  }
  // Each event of a burst cancels the timer before it, so the panels are adjusted once, 10 ms
  // after the last one.
  if (_panel_resize_after_id) {
    interp_.after_cancel(*_panel_resize_after_id);
  }
  _panel_resize_after_id = interp_.after(10, [this] { _apply_panel_resize_sync(); });
}

void ZEZOZO::_apply_panel_resize_sync() {
  // The timer has fired, so its id is forgotten before a later resize could try to cancel it.
  _panel_resize_after_id.reset();
  try {
    interp_.call("update", "idletasks");
    // A sash keeps its distance from the left, so a new window width needs a new position: for a
    // panel of 300, a row growing from 1000 to 1200 moves the sash from 694 to 894.
    _sync_side_panel_width(_side_panel_width);
    _sync_genai_mode_width();
  } catch (const std::exception&) {
    log_failure("Resizing the side panels with the window");
  }
}

void ZEZOZO::_on_genai_prompt_configure() {
  interp_.after_idle([this] { _sync_genai_mode_width(); });
}

// Keeps the mode buttons in line with the prompt box below them: the row leaves the width of
// the prompt's scrollbar free on its right, and the gap between the buttons takes the parity
// of the prompt's width.
void ZEZOZO::_sync_genai_mode_width() {
  if (!genai_mode_frame.built() || !genai_prompt_text.built()) {
    return;
  }
  try {
    long long prompt_width = widget_width(interp_, genai_prompt_text);
    long long scrollbar_width = 0;
    // The larger of the two widths counts, since a scrollbar not yet laid out reports 1 although
    // it asks for more.
    if (genai_prompt_vbar.built()) {
      scrollbar_width = std::max(requested_width(interp_, genai_prompt_vbar),
                                 widget_width(interp_, genai_prompt_vbar));
    }
    // Gives 4 for an even prompt width and 5 for an odd one: 300 gives 4, 301 gives 5. Adding 2
    // before the second remainder keeps the result from going negative when the width is below 4,
    // as in C++ -3 % 2 is -1.
    long long gap = 4 + (((prompt_width - 4) % 2) + 2) % 2;
    interp_.call("grid", "columnconfigure", genai_mode_frame.path(), 1, "-minsize", gap);
    interp_.call("grid", "configure", genai_mode_frame.path(), "-padx",
                 tk::Obj::list({0LL, scrollbar_width}));
  } catch (const std::exception&) {
    log_failure("Lining up the mode buttons with the prompt box");
  }
}

} // namespace kelvane
