// The review window of an Ask's pending revisions: one line-diff tab per revised text, against
// the editor text of the moment the answer arrived. Closing only hides it.
#include "kelvane_app/diff_views.hpp"
#include "kelvane_app/zezozo.hpp"

namespace kelvane {

// Shows the held revisions in one toplevel that is built on demand and reused. Each show refills
// the tabs from the revisions and then raises the window, building it first when the handle is
// unset or the window is gone. The window, its notebook and the map of text handles are shared
// members: building sets them, filling replaces the pages, and closing from code resets them. The
// Close button and the title bar only withdraw the window, so the next show can bring it back. A
// failure to build or fill tears the window down, while a failure to raise it is just logged.
void ZEZOZO::_show_pending_genai_diff_preview() {
  if (!_genai_pending_revisions) {
    return;
  }
  try {
    if (!_genai_diff_preview_window.built() || !_genai_diff_preview_window.exists()) {
      _build_genai_diff_preview_window();
    }
    _fill_genai_diff_preview_tabs(*_genai_pending_revisions);
  } catch (const std::exception&) {
    log_failure("Showing the review window");
    _close_pending_genai_diff_preview(); // a half-filled window is not left on screen
    return;
  }
  try {
    interp_.call("wm", "deiconify", _genai_diff_preview_window.path());
    interp_.call("raise", _genai_diff_preview_window.path());
    interp_.call("focus", "-force", _genai_diff_preview_window.path());
  } catch (const std::exception&) {
    log_failure("Raising the review window");
  }
}

// A window whose build fails part way is destroyed again, so no stray window stays behind.
void ZEZOZO::_build_genai_diff_preview_window() {
  // The counter gives each build a new widget path, so a rebuilt window cannot collide with an
  // earlier one.
  auto window =
      tk::create_themed_toplevel(interp_, ".genai_review" + std::to_string(++review_window_count_));
  try {
    interp_.call("wm", "title", window.path(), "Review Ask Changes");
    interp_.call("wm", "geometry", window.path(), "980x700");
    interp_.call("wm", "transient", window.path(), ".");
    // A themed frame fills the window, so its background follows the theme.
    auto body = tk::create<tk::Widget>(interp_, "ttk::frame", window.child("body"));
    interp_.call("pack", body.path(), "-fill", "both", "-expand", 1);
    interp_.call("grid", "rowconfigure", body.path(), 0, "-weight", 1);
    interp_.call("grid", "columnconfigure", body.path(), 0, "-weight", 1);
    auto notebook = tk::create<tk::Notebook>(interp_, "ttk::notebook", body.child("notebook"));
    interp_.call("grid", notebook.path(), "-row", 0, "-column", 0, "-sticky", "nsew", "-padx", 10,
                 "-pady", tk::Obj::list({10, 8}));
    auto footer = tk::create<tk::Widget>(interp_, "ttk::frame", body.child("footer"));
    interp_.call("grid", footer.path(), "-row", 1, "-column", 0, "-sticky", "ew", "-padx", 10,
                 "-pady", tk::Obj::list({0, 10}));
    // Column 0 of the footer stays empty and takes the spare width, which pushes both buttons to
    // the right edge.
    interp_.call("grid", "columnconfigure", footer.path(), 0, "-weight", 1);
    tk::Obj withdraw = tk::Obj::list({"wm", "withdraw", window.path()});
    auto close = tk::create<tk::Widget>(interp_, "ttk::button", footer.child("close"), "-text",
                                        "Close", "-command", withdraw);
    interp_.call("grid", close.path(), "-row", 0, "-column", 1);
    auto apply = tk::create<tk::Widget>(interp_, "ttk::button", footer.child("apply"), "-text",
                                        "Apply revisions", "-command",
                                        _command([this] { _apply_pending_genai_revisions(); }));
    interp_.call("grid", apply.path(), "-row", 0, "-column", 2, "-padx", tk::Obj::list({6, 0}));
    interp_.call("wm", "protocol", window.path(), "WM_DELETE_WINDOW", withdraw);
    // The members are set only once every widget exists, so they never name a window that the
    // handler below destroys.
    _genai_diff_preview_window = window;
    _genai_diff_preview_notebook = notebook;
    _genai_diff_preview_texts.clear();
  } catch (...) {
    if (window.exists()) {
      window.destroy();
    }
    throw;
  }
}

void ZEZOZO::_fill_genai_diff_preview_tabs(const PendingRevisions& pending) {
  const tk::Notebook& notebook = _genai_diff_preview_notebook;
  // "forget" only takes the page out of the notebook; "destroy" removes the page widget and the
  // text inside it.
  for (const tk::Obj& page : notebook.call("tabs").elements(interp_.raw())) {
    notebook.call("forget", page);
    interp_.call("destroy", page);
  }
  _genai_diff_preview_texts.clear();
  struct Tab {
    const char* label;
    const char* key;
    const std::optional<BoundedDiff>& difference;
  };
  bool dark = theme_var.get() == "darkly";
  for (const Tab& tab : {Tab{"Model", "model", pending.model_difference},
                         Tab{"Data", "data", pending.data_difference}}) {
    // A text without a difference gets no tab, so a revision of the model alone shows just
    // "Model".
    if (!tab.difference) {
      continue;
    }
    // Page names draw on the same counter as the windows: if the window took 1, the pages are
    // "model_tab2" and "data_tab3", and the next fill goes on from 4.
    auto frame = tk::create<tk::Widget>(
        interp_, "ttk::frame",
        notebook.child(std::string(tab.key) + "_tab" + std::to_string(++review_window_count_)),
        "-padding", 0);
    DiffView view = DiffView::create(interp_, frame, editor_font_family, current_font_size);
    view.show_bounded_difference(*tab.difference, dark);
    notebook.add(frame, tab.label);
    _genai_diff_preview_texts.emplace(tab.key, view.text());
  }
}

void ZEZOZO::_close_pending_genai_diff_preview() {
  // The handle is copied out and the members are reset before the window goes, so even a failing
  // destroy leaves them empty and the next show builds afresh.
  tk::Widget window = _genai_diff_preview_window;
  _genai_diff_preview_texts.clear();
  _genai_diff_preview_notebook = tk::Notebook();
  _genai_diff_preview_window = tk::Widget();
  if (window.built() && window.exists()) {
    window.destroy();
  }
}

} // namespace kelvane
