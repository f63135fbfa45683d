// Scrollbars: themed bars beside the scrolled texts, covering none of their text, bars that
// hide while the content fits, and the colours the themes give them.
#include "gui_fixture.hpp"

#include <sstream>

namespace kelvane::testing {
namespace {

class Scrollbars : public GuiTest {
protected:
  // Tells how a widget is placed: "pack", "grid" or an empty string when no manager holds it,
  // which is how the tests see a hidden bar.
  std::string manager(const tk::Widget& widget) {
    return call({"winfo", "manager", widget.path()});
  }
  // Sends a scroll notification as the widget would.
  void notify(const tk::Widget& widget, const std::string& first, const std::string& last) {
    // The option holds a command prefix that can have several words, such as a bar's path and
    // "set". Running it through eval splits those words again before the two fractions are added.
    call({"eval", widget.cget("-yscrollcommand"), first, last});
  }
};

TEST_F(Scrollbars, ScrolledTextsCarryAThemedBarBesideTheTextOnce) {
  auto& window = start();
  for (const auto& [text, bar] :
       {std::pair{&window.model_text, &window.model_vbar},
        std::pair{&window.data_text, &window.data_vbar},
        std::pair{&window.output_text, &window.output_vbar},
        std::pair{&window.genai_prompt_text, &window.genai_prompt_vbar}}) {
    SCOPED_TRACE(text->path());
    EXPECT_EQ(call({"winfo", "class", bar->path()}), "TScrollbar");
    EXPECT_EQ(call({"winfo", "parent", bar->path()}), call({"winfo", "parent", text->path()}));
    std::string before = bar->path();
    // A second replacement must find the themed bar already there and keep it; a new path would
    // mean that a second bar had been made.
    window._replace_scrolled_text_vbar(*text);
    EXPECT_EQ(bar->path(), before);
  }
  // The console's text drives its bar directly, so its command is just the bar's own.
  EXPECT_EQ(window.output_text.cget("-yscrollcommand"), window.output_vbar.path() + " set");
  EXPECT_EQ(manager(window.model_vbar), "pack");
}

// Typing at the end of a long editor line and a console line that wraps: every character
// stays inside the text's own area, which no bar covers, in both themes and at the narrowest
// window.
TEST_F(Scrollbars, NothingTypedOrWrittenLiesUnderABar) {
  auto& window = start();
  auto right_edge = [&](const tk::Widget& widget) {
    return std::stoi(call({"winfo", "rootx", widget.path()})) +
           std::stoi(call({"winfo", "width", widget.path()}));
  };
  auto left_edge = [&](const tk::Widget& widget) {
    return std::stoi(call({"winfo", "rootx", widget.path()}));
  };
  // The right end of the character at `index`, in screen pixels; 0 when it is not shown.
  auto char_right = [&](const tk::Text& text, const std::string& index) {
    // Tk gives x, y, width and height relative to the text widget, or nothing for a character out
    // of view. Adding the widget's left edge on the screen makes the result comparable with the
    // edges above; 0 is free to mean "not shown".
    std::string box = text.call("bbox", index).str();
    if (box.empty()) {
      return 0;
    }
    std::istringstream fields(box);
    int x = 0;
    int y = 0;
    int width = 0;
    fields >> x >> y >> width;
    return left_edge(text) + x + width;
  };
  window._clear_output(std::string(30, ' ') +
                       "a console line that is longer than the console is wide, so that it "
                       "wraps, and wraps again at each width");
  // Output reaches the console through the event loop, so wait for the line's last word before
  // measuring anything.
  ASSERT_TRUE(
      pump_until([&] { return window.output_text.get("1.0", "1.end").ends_with("width"); }));
  for (const char* theme : {"flatly", "darkly"}) {
    for (const char* geometry : {"640x700", "900x700", "1400x800"}) { // 640: the least width
      SCOPED_TRACE(std::string(theme) + " " + geometry);
      window.set_theme(theme);
      call({"wm", "geometry", ".", geometry});
      // Typing before the resize and the panels' sync land would scroll for the old width.
      ASSERT_TRUE(wait_for([&] {
        return call({"winfo", "width", "."}) + "x" + call({"winfo", "height", "."}) == geometry &&
               !window._panel_resize_after_id.has_value();
      }));
      call({"update"});
      focus_editor(window.model_text);
      window.model_text.erase("1.0", "end");
      window.model_text.insert("1.0", "dvar float+ " + std::string(300, 'x'));
      // Tk's own final newline is the last character, so the caret goes just before it and the
      // typed keys land after the last x.
      window.model_text.mark_set("insert", "end-1c");
      for (const char* key : {"<KeyPress-a>", "<KeyPress-b>", "<KeyPress-c>"}) {
        // Key events go to the widget that has the focus, so focus_editor has to come before them.
        call({"event", "generate", window.model_text.path(), key});
      }
      call({"update"});
      EXPECT_TRUE(window.model_text.get("1.0", "end-1c").ends_with("xabc"));
      EXPECT_LE(right_edge(window.model_text), left_edge(window.model_vbar));
      // The character just before the caret is the "c" typed last. It lies more than 300 columns
      // in, so it is in view only if the text scrolled sideways with the typing.
      int caret_right = char_right(window.model_text, "insert -1c");
      EXPECT_GT(caret_right, 0) << "the last typed character is in view";
      EXPECT_LE(caret_right, right_edge(window.model_text));

      EXPECT_LE(right_edge(window.output_text), left_edge(window.output_vbar));
      // Back to the top, so that the whole wrapped first line can be measured; a result of 0 below
      // would mean that part of it is out of view.
      window.output_text.see("1.0");
      call({"update"});
      std::string line = window.output_text.get("1.0", "1.end");
      for (std::size_t column = 0; column < line.size(); ++column) {
        // Blanks are left out, as there is nothing to read in them that a bar could cover.
        if (line[column] != ' ') {
          std::string at = "1." + std::to_string(column);
          int right = char_right(window.output_text, at);
          EXPECT_GT(right, 0) << at;
          EXPECT_LE(right, left_edge(window.output_vbar)) << at;
        }
      }
    }
  }
}

// The editors' scroll hook (colouring what comes into view) stays in place after the
// replacement and moves the themed bar.
TEST_F(Scrollbars, TheEditorScrollHookDrivesTheThemedBarAndStillColours) {
  auto& window = start();
  window.editor_notebook.select(window.data_frame);
  focus_editor(window.data_text);
  std::string rows;
  for (int i = 0; i < 3000; ++i) {
    rows += "  [1, 2, 3],\n";
  }
  window.data_text.insert("1.0", rows);
  window.highlight(window.data_text, true, false);
  call({"update"});
  window.data_text.see("2500.3");
  auto tags = [&] { return window.data_text.tag_names("2500.3"); };
  EXPECT_TRUE(pump_until([&] {
    auto names = tags();
    return std::find(names.begin(), names.end(), "NUMBER") != names.end();
  }));
  call({"update"});
  EXPECT_EQ(call({"winfo", "class", window.data_vbar.path()}), "TScrollbar");
  // Equal fractions show that the hook passes each scroll on to the bar besides colouring.
  EXPECT_EQ(call({window.data_vbar.path(), "get"}), call({window.data_text.path(), "yview"}));
}

TEST_F(Scrollbars, AutohideShowsTheBarOnlyWhileTheContentOverflows) {
  auto& window = start();
  auto frame = tk::create<tk::Widget>(window.interp(), "toplevel", ".holder");
  // A small window of its own, with a list and a bar placed by grid, so that nothing else in the
  // main window triggers the callback.
  auto list = tk::create<tk::Widget>(window.interp(), "listbox", ".holder.list");
  auto bar = tk::create<tk::Widget>(window.interp(), "ttk::scrollbar", ".holder.bar");
  call({"grid", list.path(), "-row", "0", "-column", "0", "-sticky", "nsew"});
  call({"grid", bar.path(), "-row", "0", "-column", "1", "-sticky", "ns"});
  int toggles = 0;
  window._bind_autohide_vertical_scrollbar(list, bar, [&] { ++toggles; });
  call({"update"}); // mapped and drawn, the first evaluation run: the list sends nothing more
  EXPECT_EQ(manager(bar), "") << "an empty list fits";
  // Hiding the bar on the first evaluation counts as a change and gives the first toggle.
  EXPECT_EQ(toggles, 1);
  struct Case {
    const char* first;
    const char* last;
    bool shown;
  };
  // The bar hides when the first fraction is at or below 0 and the last at or above 1, so values
  // outside the range still count as fitting. A value that cannot be read hides it as well, while
  // "nan" reads as a number that meets neither condition and shows it.
  const Case cases[] = {{"0.0", "0.9999", true}, {"0.0", "0.9999", true}, {"-0.1", "1.2", false},
                        {"0.0001", "1.0", true}, {"", "1.0", false},      {"nan", "1.0", true},
                        {"abc", "0.5", false},   {" 0.2 ", "0.5", true}};
  // Starts from the hidden bar and its one toggle. The cases go shown, shown, hidden, shown,
  // hidden, shown, hidden, shown: seven changes, so eight toggles at the end. The repeated second
  // case must add none.
  int expected_toggles = 1;
  bool was_shown = false;
  for (const Case& c : cases) {
    notify(list, c.first, c.last);
    expected_toggles += c.shown != was_shown ? 1 : 0;
    was_shown = c.shown;
    EXPECT_EQ(manager(bar), c.shown ? "grid" : "") << c.first << " " << c.last;
  }
  // The bar has to return to the cell it was first given, not to a default one, which would put it
  // over the list.
  EXPECT_NE(call({"grid", "info", bar.path()}).find("-column 1"), std::string::npos);
  EXPECT_EQ(call({bar.path(), "get"}), "0.2 0.5") << "the slider follows every notification";
  EXPECT_EQ(toggles, 1) << "no toggle call runs inside a notification";
  // The callbacks were put off until the loop is idle; this runs them without handling other
  // events.
  call({"update", "idletasks"});
  EXPECT_EQ(toggles, expected_toggles) << "one toggle call per change";
}

TEST_F(Scrollbars, APackedBarComesBackWithItsSideAndFill) {
  auto& window = start();
  auto text = tk::create<tk::Widget>(window.interp(), "text", ".packed_text");
  auto bar = tk::create<tk::Widget>(window.interp(), "ttk::scrollbar", ".packed_bar");
  call({"pack", bar.path(), "-side", "left", "-fill", "both", "-padx", "4"});
  // Binds without a callback, which is optional, and to a bar that was packed before the binding.
  window._bind_autohide_vertical_scrollbar(text, bar);
  notify(text, "0.0", "1.0");
  EXPECT_EQ(manager(bar), "");
  notify(text, "0.0", "0.5");
  std::string info = call({"pack", "info", bar.path()});
  EXPECT_NE(info.find("-side left"), std::string::npos) << info;
  EXPECT_NE(info.find("-fill both"), std::string::npos) << info;
  // Side and fill are taken over from the first packing, but the padding is not: 4 was given and 0
  // comes back.
  EXPECT_NE(info.find("-padx 0"), std::string::npos) << info;
  window._bind_autohide_vertical_scrollbar(text, std::nullopt);
  // Binding without a bar must leave the earlier scroll command in place instead of clearing it.
  EXPECT_NE(text.cget("-yscrollcommand"), "");
}

// The prompt's bar sits beside the text too: hidden while the prompt fits, back on the
// text's right when it overflows, and the prompt's wrapping follows the room it leaves.
TEST_F(Scrollbars, ThePromptsBarComesBackBesideItsText) {
  auto& window = start();
  const tk::Text& prompt = window.genai_prompt_text;
  const tk::Widget& bar = window.genai_prompt_vbar;
  call({"update"});
  // The bar is hidden only once the text has reported its view, so the empty prompt is waited for
  // before it is filled.
  ASSERT_TRUE(pump_until([&] { return manager(bar).empty(); }));
  for (int i = 0; i < 40; ++i) {
    prompt.insert("end", "a line of the prompt\n");
  }
  ASSERT_TRUE(pump_until([&] { return manager(bar) == "pack"; }));
  call({"update"});
  auto rootx = [&](const tk::Widget& widget) {
    return std::stoi(call({"winfo", "rootx", widget.path()}));
  };
  // Tk reports a width of 1 for a widget that has not been laid out, so anything more shows that
  // the bar really has its place.
  EXPECT_GT(std::stoi(call({"winfo", "width", bar.path()})), 1);
  // The text's right edge meets the bar's left edge exactly: no overlap and no gap between them.
  EXPECT_EQ(rootx(prompt) + std::stoi(call({"winfo", "width", prompt.path()})), rootx(bar));
  prompt.erase("1.0", "end");
  EXPECT_TRUE(pump_until([&] { return manager(bar).empty(); }));
}

TEST_F(Scrollbars, TheSessionsListHidesItsBarWhileAllRowsShow) {
  auto& window = start();
  call({"update"});
  std::string bar = window.sessions_surface.child("vbar");
  // The list places its bar with grid, unlike the prompt's, so the shown state below is "grid" and
  // the hidden one an empty string.
  EXPECT_EQ(call({"winfo", "manager", bar}), "");
  for (int i = 0; i < 40; ++i) {
    // Repeated until the rows cannot all fit, which has to bring the bar back without any
    // scrolling by the user.
    window._clear_output("Solve: Solving model...");
  }
  EXPECT_TRUE(pump_until([&] { return call({"winfo", "manager", bar}) == "grid"; }));
}

TEST_F(Scrollbars, ClassicColouringTakesClassicBarsAndLeavesThemedOnesAlone) {
  auto& window = start();
  auto classic = tk::create<tk::Widget>(window.interp(), "scrollbar", ".classic");
  window._configure_tk_scrollbar(classic, "#111111", "#222222", "#333333", "#444444");
  EXPECT_EQ(classic.cget("-bg"), "#111111");
  EXPECT_EQ(classic.cget("-troughcolor"), "#333333");
  EXPECT_EQ(classic.cget("-highlightcolor"), "#444444");
  EXPECT_EQ(classic.cget("-elementborderwidth"), "0");
  // Themed scrollbars have no such colour options, and Tk reports an error for an unknown one.
  // There is nothing to compare here: the call must simply return without throwing.
  window._configure_tk_scrollbar(window.model_vbar, "#111111", "#222222", "#333333", "#444444");
  classic.destroy();
  // The handle still holds the path of the destroyed widget. This call and the one without a
  // widget must both do nothing and not fail.
  window._configure_tk_scrollbar(classic, "#111111", "#222222", "#333333", "#444444");
  window._configure_tk_scrollbar(std::nullopt, "#111111", "#222222", "#333333", "#444444");
}

TEST_F(Scrollbars, ThemesColourTheScrollbarStyleAndTheSessionsFrame) {
  auto& window = start();
  // The colour under the theme the window starts with, read first so that the next check shows a
  // real change.
  EXPECT_EQ(window.sessions_surface.cget("-bg"), "#ced4da");
  window.set_theme("darkly");
  EXPECT_EQ(window.sessions_surface.cget("-bg"), "#495057");
  // Themed bars take their colours from the shared style, so this one lookup stands for all of
  // them, while the sessions frame is a plain widget that set_theme has to recolour itself.
  EXPECT_EQ(window.style->lookup("TScrollbar", "-background"), "#495057");
  EXPECT_EQ(window.style->lookup("TScrollbar", "-troughcolor"), "#2b3035");
  EXPECT_EQ(call({"winfo", "class", window.output_vbar.path()}), "TScrollbar");
}

} // namespace
} // namespace kelvane::testing
