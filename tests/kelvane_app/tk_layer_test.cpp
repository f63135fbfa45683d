/*
 * Exercises the C++ layer over Tcl/Tk against a real interpreter and display. Each test gets its
 * own interpreter from the fixture, builds widgets in it and compares what the wrappers return
 * with what Tk itself reports. Timers, posted actions and background errors take effect only while
 * events are processed, so those tests pump the loop until a condition holds. Failures without a
 * caller land in `errors`, while direct calls throw TclError.
 */
#include "kelvane_app/tk/dialogs.hpp"
#include "kelvane_app/tk/keys.hpp"
#include "kelvane_app/tk/text_index.hpp"
#include "kelvane_app/tk/widgets.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kelvane::tk {
namespace {

using namespace std::chrono_literals;

class TkLayer : public ::testing::Test {
protected:
  TkLayer() {
    // Collecting messages instead of printing them lets a test assert on failures that happen
    // inside the event loop.
    interp.set_error_reporter([this](const std::string& message) { errors.push_back(message); });
  }

  // Pumps events until the condition holds or the time, which only ends a test that would
  // otherwise hang, runs out.
  bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition comes first, so work already done passes without pumping. Sleeping only when
    // no event was handled keeps a queue of events moving at full speed.
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      if (!interp.pump_once()) {
        std::this_thread::sleep_for(1ms);
      }
    }
    return true;
  }

  // Key events go to the window that has the focus, so the widget is laid out and mapped by the
  // first update before focus is forced on it.
  void show(const Widget& widget) {
    interp.call("pack", widget.path());
    interp.call("update");
    interp.call("focus", "-force", widget.path());
    interp.call("update");
  }

  Interp interp;
  std::vector<std::string> errors;
};

TEST_F(TkLayer, RegistersTheApplicationAsKelvaneWithAWindowOfClassKelvane) {
  // Tk appends " #2" and so on when another "kelvane" already runs on the display.
  EXPECT_EQ(interp.call("tk", "appname").str().rfind("kelvane", 0), 0u);
  EXPECT_EQ(interp.call("winfo", "name", ".").str(), "kelvane");
  EXPECT_EQ(interp.call("winfo", "class", ".").str(), "Kelvane");
}

TEST_F(TkLayer, ValuesWithTclSyntaxStayInert) {
  // Brackets, a dollar sign, an open brace and a final backslash would each run something or break
  // parsing if the text were ever read as a script.
  const std::string hostile = "[set ::pwned 1] $::env(HOME) {unbalanced \\";
  StringVar variable(interp, hostile);
  EXPECT_EQ(variable.get(), hostile);
  auto label = create<Widget>(interp, "ttk::label", ".l", "-text", hostile);
  EXPECT_EQ(label.cget("-text"), hostile);
  auto menu = create<Menu>(interp, "menu", ".m", "-tearoff", 0);
  menu.add_command(hostile, interp.command([] {}));
  EXPECT_EQ(menu.entry_label(0), hostile);
  // Checked last, after variable, label and menu have handled the string: had any of them
  // evaluated the bracketed part, ::pwned would now exist.
  EXPECT_EQ(interp.call("info", "exists", "::pwned").str(), "0");
}

TEST_F(TkLayer, TextRoundTripsThroughUtf8WithEmojiAndTagsTheRightRange) {
  auto text = create<Text>(interp, "text", ".t");
  const std::string content = "\xF0\x9F\x98\x80 param \xC3\xA9t\xC3\xA9\n";
  text.insert("1.0", content);
  // A Tk text widget always ends with a newline of its own; end-1c leaves that one out and keeps
  // the newline in `content`.
  EXPECT_EQ(text.get("1.0", "end-1c"), content);
  TextIndex index(content);
  // Offsets count code points: emoji 0, space 1, "param" 2 to 6, so the end is 7. The emoji fills
  // two Tk columns, which makes the indices 1.3 and 1.8.
  text.tag_add_ranges("PARAM", {index.at(2), index.at(7)});
  auto ranges = text.tag_ranges("PARAM");
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(text.get(ranges[0], ranges[1]), "param");
}

TEST_F(TkLayer, TagsManyRangesAcrossSeveralCalls) {
  auto text = create<Text>(interp, "text", ".t");
  std::string content;
  std::vector<std::string> indices;
  // Each x is tagged without its newline, so neighbouring ranges do not touch and Tk cannot merge
  // them. The 2500 lines must come back as 5000 indices.
  for (int line = 1; line <= 2500; ++line) {
    content += "x\n";
    indices.push_back(std::to_string(line) + ".0");
    indices.push_back(std::to_string(line) + ".1");
  }
  text.insert("1.0", content);
  text.tag_add_ranges("NAME", indices);
  EXPECT_EQ(text.tag_ranges("NAME").size(), indices.size());
}

TEST_F(TkLayer, CallbackExceptionsReachTheReporterAndNotTcl) {
  // A timer has no caller to receive the exception, so the reporter is the place where it has to
  // show up.
  interp.after(0, [] { throw std::runtime_error("boom in timer"); });
  ASSERT_TRUE(pump_until([&] { return !errors.empty(); }));
  EXPECT_NE(errors.front().find("boom in timer"), std::string::npos);
  // A command called directly reports the failure to its caller as a Tcl error.
  std::string name = interp.command([]() -> void { throw std::runtime_error("direct"); });
  EXPECT_THROW(interp.call(name), TclError);
}

TEST_F(TkLayer, TimersFireInOrderAndCancelledOnesNever) {
  std::vector<int> fired;
  bool idle_ran = false;
  // The later timer is registered first, so order of registration would give {2, 1} and fail.
  interp.after(100, [&] { fired.push_back(2); });
  interp.after(50, [&] { fired.push_back(1); });
  std::string cancelled = interp.after(1, [&] { fired.push_back(99); });
  interp.after_idle([&] { idle_ran = true; });
  interp.after_cancel(cancelled);
  // Cancelling twice, or with an id that was never issued, must be harmless, as it is with Tcl's
  // own "after cancel".
  interp.after_cancel(cancelled);
  interp.after_cancel("after#nonsense");
  // Timers due together fire by deadline, so the cancelled 1 ms one would come first.
  ASSERT_TRUE(pump_until([&] { return fired.size() >= 2 && idle_ran; }, 60s));
  EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

TEST_F(TkLayer, PostToMainRunsActionsOnTheTkThreadInPostingOrder) {
  std::vector<int> order;
  auto main_thread = std::this_thread::get_id();
  bool all_on_main = true;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      interp.post_to_main([&, i] {
        all_on_main = all_on_main && std::this_thread::get_id() == main_thread;
        order.push_back(i);
      });
    }
  });
  // Joining before any pumping means all 50 actions are queued first, and that posting may not
  // wait for the Tk thread, or the join would hang. The actions then run inside the pump, so
  // `order` needs no lock.
  worker.join();
  ASSERT_TRUE(pump_until([&] { return order.size() == 50; }));
  EXPECT_TRUE(all_on_main);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST_F(TkLayer, VariablesHoldTheirTypes) {
  StringVar text(interp, "a");
  IntVar number(interp, 12);
  BooleanVar flag(interp, true);
  text.set("b \xE2\x80\xA2 c");
  number.set(-7);
  flag.set(false);
  EXPECT_EQ(text.get(), "b \xE2\x80\xA2 c");
  EXPECT_EQ(number.get(), -7);
  EXPECT_FALSE(flag.get());
  // Writes through Tcl, behind the wrapper's back; a value that is no integer must throw on
  // reading and not turn into some default number.
  interp.call("set", number.name(), "twelve");
  EXPECT_THROW(number.get(), TclError);
}

TEST_F(TkLayer, MenuHelpersReportEntriesAndEmptiness) {
  auto menu = create<Menu>(interp, "menu", ".m", "-tearoff", 0);
  // An empty menu has no last index at all, which keeps it distinct from a menu whose last index
  // is 0.
  EXPECT_EQ(menu.last_index(), std::nullopt);
  int invoked = 0;
  menu.add_command("Run", interp.command([&] { ++invoked; }), "Ctrl+R");
  menu.add_separator();
  // The separator counts as an entry, so two entries make the last index 1.
  EXPECT_EQ(menu.last_index(), 1);
  EXPECT_EQ(menu.entrycget(0, "-accelerator"), "Ctrl+R");
  EXPECT_EQ(menu.entry_type(1), "separator");
  // A separator has no label option, so asking for one is an error and not an empty string.
  EXPECT_THROW(menu.entry_label(1), TclError);
  menu.invoke(0);
  EXPECT_EQ(invoked, 1);
}

TEST_F(TkLayer, UnbuiltWidgetIsReportedAsSuch) {
  Widget missing;
  EXPECT_FALSE(missing.built());
  EXPECT_FALSE(missing.exists());
  EXPECT_THROW(missing.call("configure"), TclError);
  auto frame = create<Widget>(interp, "frame", ".f");
  EXPECT_TRUE(frame.exists());
  // The C++ object outlives its Tk window, so exists() has to reflect the window's state and not
  // the handle's.
  frame.destroy();
  EXPECT_FALSE(frame.exists());
}

TEST_F(TkLayer, AppKeysRunBeforeTextClassBindingsSoControlIInsertsNoTab) {
  auto text = create<Text>(interp, "text", ".t");
  use_app_keys(text);
  // Tk handles an event tag by tag in this order. The application's tag must stand before Text,
  // whose own Control-i binding inserts a tab.
  auto tags = interp.call("bindtags", text.path()).elements();
  ASSERT_GE(tags.size(), 3u);
  EXPECT_EQ(tags[1].str(), kAppKeysTag);
  EXPECT_EQ(tags[2].str(), "Text");
  int calls = 0;
  bind_app_key(interp, "<Control-i>", [&](const std::vector<std::string>&) {
    ++calls;
    // Stopping here keeps the event from the Text class binding, which is what leaves the widget
    // empty below.
    return Flow::stop;
  });
  show(text);
  interp.call("event", "generate", text.path(), "<Control-i>");
  interp.call("update");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(text.get("1.0", "end-1c"), "");
}

TEST_F(TkLayer, ScrolledTextIsFrameTextAndScrollbar) {
  auto scrolled = create_scrolled_text(interp, ".editor", {"-undo", true, "-wrap", "none"});
  EXPECT_EQ(scrolled.text.path(), ".editor.text");
  EXPECT_EQ(scrolled.vbar.path(), ".editor.vbar");
  EXPECT_EQ(scrolled.text.cget("-undo"), "1");
  // "Scrollbar" is the class of the classic widget; the themed one would report "TScrollbar".
  EXPECT_EQ(interp.call("winfo", "class", scrolled.vbar.path()).str(), "Scrollbar");
  scrolled.text.insert("1.0", "one");
  // The separator splits the two inserts into undo steps, so a single undo takes back " two" and
  // leaves "one".
  scrolled.text.call("edit", "separator");
  scrolled.text.insert("end", " two");
  scrolled.text.edit_undo();
  EXPECT_EQ(scrolled.text.get("1.0", "end-1c"), "one");
}

TEST_F(TkLayer, NotebookAndListboxHelpers) {
  auto notebook = create<Notebook>(interp, "ttk::notebook", ".nb");
  auto first = create<Widget>(interp, "ttk::frame", ".nb.a");
  auto second = create<Widget>(interp, "ttk::frame", ".nb.b");
  notebook.add(first, "Model");
  notebook.add(second, "Data");
  notebook.select(second);
  EXPECT_EQ(notebook.selected_index(), 1);
  notebook.set_tab_text(first, "Model: a [b].mod");
  EXPECT_EQ(notebook.tab_text(first), "Model: a [b].mod");
  auto list = create<Listbox>(interp, "listbox", ".lb");
  list.insert("end", "{odd} item");
  list.insert("end", "second");
  list.call("selection", "set", 1);
  EXPECT_EQ(list.size(), 2);
  EXPECT_EQ(list.get(0), "{odd} item");
  EXPECT_EQ(list.selection(), std::vector<int>{1});
  // Inserted before index 1, the batch pushes "second" from 1 to 4. The empty batch after it must
  // leave the size at 5.
  list.insert_all("1", {"[x] $y", "", "last \\"});
  list.insert_all("end", {});
  EXPECT_EQ(list.size(), 5);
  EXPECT_EQ(list.get(1), "[x] $y");
  EXPECT_EQ(list.get(2), "");
  EXPECT_EQ(list.get(3), "last \\");
  EXPECT_EQ(list.get(4), "second");
}

TEST_F(TkLayer, ProductionDialogsPassTextAsSeparateWords) {
  // These procs replace Tk's dialog commands: they store their arguments and return at once, so no
  // window waits for a user. "yes" must become true and the empty file name nullopt.
  interp.eval("proc tk_messageBox {args} { set ::box_args $args; return yes }");
  interp.eval("proc tk_getOpenFile {args} { set ::open_args $args; return {} }");
  TkDialogs dialogs(interp);
  EXPECT_TRUE(dialogs.ask_yes_no("Close [x]", "Discard $y?"));
  auto args = interp.eval("return $::box_args");
  // Reading the arguments as a dict works only if each option value arrived as one word, despite
  // its spaces and brackets.
  EXPECT_EQ(interp.call("dict", "get", args, "-title").str(), "Close [x]");
  EXPECT_EQ(interp.call("dict", "get", args, "-message").str(), "Discard $y?");
  EXPECT_EQ(dialogs.open_file("Open", {{"OPL model", "*.mod"}}), std::nullopt);
  auto open_args = interp.eval("return $::open_args");
  auto types = interp.call("dict", "get", open_args, "-filetypes").elements();
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].elements()[0].str(), "OPL model");
}

TEST_F(TkLayer, BackgroundErrorsNeverOpenTheDialog) {
  auto button = create<Widget>(interp, "button", ".b", "-command", "error {from script}");
  // Run from a timer, the button's failing script has no caller, so Tcl treats it as a background
  // error.
  interp.call("after", 0, Obj::list({button.path(), "invoke"}));
  ASSERT_TRUE(pump_until([&] { return !errors.empty(); }));
  EXPECT_EQ(errors.front(), "from script");
  // The button is the one child expected; Tk's default error dialog would add a second.
  EXPECT_EQ(interp.call("winfo", "children", ".").elements().size(), 1u);
}

} // namespace
} // namespace kelvane::tk
