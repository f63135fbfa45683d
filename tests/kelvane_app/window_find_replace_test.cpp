// The Find and Replace dialog against real editors: marking, wrapping in every mode, the
// current-match rule of Replace, Replace All as one undo step, regex errors and the keys.
#include "gui_fixture.hpp"

namespace kelvane::testing {
namespace {

class FindReplace : public GuiTest {
protected:
  // Starts a window of its own, so a test that loops over cases drops the last one with
  // ide.reset() before calling this again. The returned dialog belongs to that window and must not
  // be used after the reset.
  FindReplaceDialog& open(const std::string& model, const std::string& find,
                          const std::string& replace = "") {
    auto& window = start();
    window.model_text.insert("1.0", model);
    window._open_find_replace_dialog();
    FindReplaceDialog& dialog = *window.find_replace_dialogs.back();
    dialog.fg_var.set(find);
    dialog.rp_var.set(replace);
    return dialog;
  }
  // Key events reach the widget that holds the focus.
  void press(const tk::Widget& widget, const std::string& sequence) {
    // The first update maps the window so that the forced focus can land, and the second lets the
    // focus change take effect before the key is sent.
    call({"update"});
    call({"focus", "-force", widget.path()});
    call({"update"});
    call({"event", "generate", widget.path(), sequence});
  }
  std::string model() { return ide->model_text.get("1.0", "end-1c"); }
  std::string marked() { return range_text(ide->model_text, "find_match"); }
  // Tk lists a tag's ranges as start and end in turn, so element 0 is the start of the first
  // match. With nothing marked, at() throws and the test fails there.
  std::string match_start() { return ide->model_text.tag_ranges("find_match").at(0); }
};

TEST_F(FindReplace, TheDialogIsBuiltAsTheMenuAndShortcutOpenIt) {
  auto& window = start();
  auto edit = tk::Menu(window.interp(), window.menubar.child("edit"));
  // Tk counts separators as entries too, so adding anything above this item in the Edit menu
  // shifts the index.
  edit.invoke(4); // Replace...
  ASSERT_EQ(window.find_replace_dialogs.size(), 1u);
  FindReplaceDialog& dialog = *window.find_replace_dialogs.back();
  EXPECT_EQ(call({"wm", "title", dialog.dlg.path()}), "Find and Replace");
  EXPECT_EQ(call({"wm", "resizable", dialog.dlg.path()}), "0 0");
  call({"update"});
  // Asks which widget gets the focus when the dialog has it, so the result does not depend on the
  // window manager having activated the dialog.
  EXPECT_EQ(call({"focus", "-lastfor", dialog.dlg.path()}), dialog.find_entry.path());
  EXPECT_FALSE(dialog.regex_var.get());
  EXPECT_FALSE(dialog.case_var.get());
  std::vector<std::string> captions;
  for (int i = 0; i < 5; ++i) {
    // The buttons are reached by their widget names b0 to b4, in the order of the captions below.
    // The other tests close a dialog through b4, so a new order here breaks them too.
    captions.push_back(call({dialog.btn_frame.child("b" + std::to_string(i)), "cget", "-text"}));
  }
  EXPECT_EQ(captions,
            (std::vector<std::string>{"Prev", "Next", "Replace", "Replace All", "Close"}));
  // The find shortcut works with the focus in the dialog and opens a second dialog.
  press(dialog.find_entry, "<Control-f>");
  ASSERT_EQ(window.find_replace_dialogs.size(), 2u);
  EXPECT_EQ(call({"grab", "current"}), window.find_replace_dialogs.back()->dlg.path());
  call({window.find_replace_dialogs.back()->btn_frame.child("b4"), "invoke"});
  // A closed dialog stays in the window's list and only stops being open, which is why back()
  // still finds it here.
  EXPECT_FALSE(window.find_replace_dialogs.back()->is_open());
}

TEST_F(FindReplace, TheReplaceHandlerOpensTheSameDialogAndStopsTheEvent) {
  auto& window = start();
  // Returning stop keeps Tk from running the later bindings for the same key, such as those of the
  // text widget itself.
  EXPECT_EQ(window._replace_shortcut(), tk::Flow::stop);
  ASSERT_EQ(window.find_replace_dialogs.size(), 1u);
  EXPECT_TRUE(window.find_replace_dialogs.back()->is_open());
  EXPECT_EQ(call({"wm", "title", window.find_replace_dialogs.back()->dlg.path()}),
            "Find and Replace");
}

TEST_F(FindReplace, OpeningIsRefusedWhileAnOperationRuns) {
  auto& window = start();
  window._start_foreground_operation({OperationKind::genai_generate, "Generate Model & Data",
                                      "GenAI: ...", "GenAI: generating ...", std::nullopt,
                                      std::nullopt, std::nullopt, false});
  window._open_find_replace_dialog();
  // Nothing may be added to the list on refusal. The user is told through a message that carries
  // the title of the dialog that did not open.
  EXPECT_TRUE(window.find_replace_dialogs.empty());
  ASSERT_FALSE(dialogs->calls.empty());
  EXPECT_EQ(dialogs->calls.back().title, "Find and Replace");
}

TEST_F(FindReplace, NextAndPrevMarkOneMatchAndWrapInEveryMode) {
  struct Case {
    std::string find;
    bool regex;
  };
  // Each case has the same three matches, at 1.0, 2.2 and 3.0, because case_var stays off. The
  // capital COST shows that the case setting reaches regex mode as well.
  for (const Case& c : {Case{"cost", false}, Case{"c.st", true}, Case{"COST", true}}) {
    SCOPED_TRACE(c.find);
    FindReplaceDialog& dialog = open("cost\nx Cost\ncost y", c.find);
    dialog.regex_var.set(c.regex);
    dialog._find_next();
    EXPECT_EQ(match_start(), "1.0");
    dialog._find_next();
    EXPECT_EQ(match_start(), "2.2");
    EXPECT_EQ(marked(), "Cost");
    EXPECT_EQ(range_text(ide->model_text, "sel"), "Cost");
    // The caret goes to the end of the match, 2.2 plus four characters.
    EXPECT_EQ(ide->model_text.index("insert"), "2.6");
    dialog._find_next();
    // The first of these two steps reaches 3.0 and the second has nothing below it, so it goes
    // round to 1.0.
    dialog._find_next();
    EXPECT_EQ(match_start(), "1.0") << "Next wraps to the top";
    dialog._find_prev();
    EXPECT_EQ(match_start(), "3.0") << "Prev wraps to the end";
    // Two indices are one start and one end, so the marks of the earlier matches were removed.
    EXPECT_EQ(ide->model_text.tag_ranges("find_match").size(), 2u);
    EXPECT_EQ(ide->model_text.tag_cget("find_match", "-background"), "#ffe58f");
    ide.reset();
  }
}

TEST_F(FindReplace, CaseSensitivityEmojiAndTheDataTabAreHonoured) {
  FindReplaceDialog& dialog = open("", "Total");
  ide->data_text.insert("1.0", "\xF0\x9F\x98\x80 total = 3;\nTotal = 4;");
  ide->editor_notebook.select(ide->data_frame);
  dialog.case_var.set(true);
  dialog._find_next();
  EXPECT_EQ(ide->data_text.tag_ranges("find_match").at(0), "2.0");
  dialog.case_var.set(false);
  dialog.fg_var.set("total");
  dialog._find_prev();
  auto ranges = ide->data_text.tag_ranges("find_match");
  // The emoji is four bytes in UTF-8 but two columns here, so with the space after it the word
  // starts at column 3, not at byte offset 5.
  EXPECT_EQ(ranges.at(0), "1.3") << "an emoji takes two Tk columns";
  EXPECT_EQ(ide->data_text.get(ranges[0], ranges[1]), "total");
  EXPECT_TRUE(ide->model_text.tag_ranges("find_match").empty());
}

TEST_F(FindReplace, EmptyMatchesNeverStopNextOrMultiplyReplaceAll) {
  // The pattern also matches the empty string at each position, such as before the a. Next has to
  // pass those over to reach xx, and Replace All must put in one dash, not one between all the
  // letters.
  FindReplaceDialog& dialog = open("ab\nxx c", "x*");
  dialog.regex_var.set(true);
  dialog.rp_var.set("-");
  dialog._find_next();
  EXPECT_EQ(marked(), "xx");
  dialog._replace_all();
  EXPECT_EQ(model(), "ab\n- c");
  // An empty Find field matches nothing at all: neither command changes the text, leaves a mark or
  // raises an error.
  dialog.fg_var.set("");
  dialog._replace_all();
  dialog._find_next();
  EXPECT_EQ(model(), "ab\n- c");
  EXPECT_TRUE(ide->model_text.tag_ranges("find_match").empty());
}

// A selection that is not a match is never replaced unseen: the first press only marks the
// next match, the second replaces it. A selected match, or any selection while the Find field
// is empty, is replaced at once.
TEST_F(FindReplace, ReplaceReplacesOnlyWhatTheUserSees) {
  struct Case {
    std::string find;
    std::string selected_from;
    std::string selected_to;
    std::string after_first;
    std::string after_second;
  };
  // In row 1 the selected "one" is no match, so the first press only marks "two" at 1.4 and the
  // second replaces it. In row 2 the selection is the last "two", replaced at once; the second
  // press then goes round to the first "two" and just marks it. In row 3 the empty Find field
  // accepts any selection, and once that is used up nothing is left to replace. Row 4 has neither
  // a match nor a selection.
  const Case cases[] = {
      {"two", "1.0", "1.3", "one two three two", "one X three two"},
      {"two", "1.14", "1.17", "one two three X", "one two three X"},
      {"", "1.0", "1.3", "X two three two", "X two three two"},
      {"", "", "", "one two three two", "one two three two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.find + " " + c.selected_from);
    FindReplaceDialog& dialog = open("one two three two", c.find, "X");
    if (!c.selected_from.empty()) {
      ide->model_text.call("tag", "add", "sel", c.selected_from, c.selected_to);
    }
    std::string before = model();
    for (const std::string& after : {c.after_first, c.after_second}) {
      dialog._replace_one();
      EXPECT_EQ(model(), after);
      // Unchanged text means that the press replaced nothing. It must then have marked and
      // selected the next match, so that the user sees what a further press will replace.
      if (after == before && !c.find.empty()) {
        EXPECT_EQ(marked(), c.find) << "a press that replaces nothing shows the match";
        EXPECT_EQ(range_text(ide->model_text, "sel"), c.find);
      }
      before = after;
    }
    ide.reset();
  }
}

TEST_F(FindReplace, AReplacementClearsTheMarkAndTheNextPressShowsTheNextMatch) {
  FindReplaceDialog& dialog = open("keep a\nvalue b\nvalue c", "value", "V");
  dialog._find_next();
  dialog._replace_one();
  EXPECT_EQ(model(), "keep a\nV b\nvalue c");
  // With the selection gone the next press has no match to act on, so it searches and marks 3.0
  // instead of replacing a match the user has not been shown.
  EXPECT_TRUE(ide->model_text.tag_ranges("find_match").empty());
  EXPECT_TRUE(ide->model_text.tag_ranges("sel").empty());
  dialog._replace_one();
  EXPECT_EQ(model(), "keep a\nV b\nvalue c");
  EXPECT_EQ(match_start(), "3.0");
  dialog._replace_one();
  EXPECT_EQ(model(), "keep a\nV b\nV c");
}

// The text is read once for a run of searches, as soon as the dialog opens, and again after
// anything changes it (the program, the dialog's own replacements and its undo key), at the
// next search or as soon as the window is idle.
TEST_F(FindReplace, SearchesReadTheTextOnceUntilItChanges) {
  FindReplaceDialog& dialog = open("ab ab ab", "ab", "xy");
  int reads = 0;
  // Tcl hands an enter trace the full command about to run as its first argument. Looking for the
  // exact indices counts only reads of the whole text and leaves out inserts, tag calls and
  // partial reads.
  std::string counter = ide->interp().command([&](const std::vector<std::string>& args) {
    reads += args.at(0).find(" get 1.0 end-1c") != std::string::npos ? 1 : 0;
    return tk::Flow::proceed;
  });
  call({"trace", "add", "execution", ide->model_text.path(), "enter", counter});
  // Reads of the text during one step of the dialog (the colouring reads it on its own).
  auto reads_in = [&](const std::function<void()>& step) {
    reads = 0;
    step();
    return reads;
  };
  auto unmark = [&] {
    // Without a mark or a selection, Prev starts from the end of the text. The checks after an
    // unmark rely on this: in "ab ab ab ab" the last match is at 1.9.
    ide->model_text.tag_remove("find_match", "1.0", "end");
    ide->model_text.tag_remove("sel", "1.0", "end");
  };
  EXPECT_EQ(reads_in([&] { call({"update"}); }), 1) << "read while the Find text is typed";
  EXPECT_EQ(reads_in([&] { dialog._find_next(); }), 0);
  // The matches are at 1.0, 1.3 and 1.6. The first Next took 1.0, these two reach 1.6, and the
  // Prev after them returns to 1.3, all from the copy read when the window was idle.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(reads_in([&] { dialog._find_next(); }), 0);
  }
  EXPECT_EQ(reads_in([&] { dialog._find_prev(); }), 0);
  EXPECT_EQ(match_start(), "1.3");
  ide->model_text.insert("1.0", "ab ");
  unmark();
  EXPECT_EQ(reads_in([&] { dialog._find_prev(); }), 1);
  EXPECT_EQ(match_start(), "1.9") << "the program's insertion is seen";
  // The replacement works from the copy that Prev has just read. It then changes the text, so the
  // next search has to read again.
  EXPECT_EQ(reads_in([&] { dialog._replace_one(); }), 0);
  EXPECT_EQ(model(), "ab ab ab xy");
  EXPECT_EQ(reads_in([&] { dialog._find_prev(); }), 1);
  EXPECT_EQ(match_start(), "1.6") << "the replacement is seen";
  // The events are handled before the key is sent and not after it, so no idle moment follows the
  // undo and the next Prev must do the reading itself.
  press(dialog.find_entry, "<Control-z>");
  EXPECT_EQ(model(), "ab ab ab ab");
  unmark();
  EXPECT_EQ(reads_in([&] { dialog._find_prev(); }), 1);
  EXPECT_EQ(match_start(), "1.9") << "the undo is seen";
  // This time the events are handled before the search, so the read falls in the idle moment and
  // Next needs none. It goes on from the mark at 1.9 to the new match at 1.12.
  ide->model_text.insert("end", " ab");
  EXPECT_EQ(reads_in([&] { call({"update"}); }), 1) << "read again once the window is idle";
  EXPECT_EQ(reads_in([&] { dialog._find_next(); }), 0);
  EXPECT_EQ(match_start(), "1.12");
  // The counter's own trace must go before the check below, which expects no trace at all. Its
  // command is deleted only after that, so no trace is left calling a missing command, and before
  // the local count it refers to goes out of scope.
  call({"trace", "remove", "execution", ide->model_text.path(), "enter", counter});
  ide->interp().delete_command(counter);
  call({dialog.btn_frame.child("b4"), "invoke"});
  EXPECT_EQ(call({"trace", "info", "execution", ide->model_text.path()}), "")
      << "a closed dialog no longer watches the editor";
}

TEST_F(FindReplace, RegexReplaceExpandsGroupsAndPlainModeInsertsLiterally) {
  // Group 1 is the name and group 2 the digit, so the template swaps them: "Y = 2" becomes "2 =
  // Y".
  FindReplaceDialog& dialog = open("x = 1;\nY = 2;", "(\\w) = (\\d)", "\\2 = \\1");
  dialog.regex_var.set(true);
  dialog._find_next();
  dialog._find_next();
  dialog._replace_one();
  EXPECT_EQ(model(), "x = 1;\n2 = Y;");
  dialog._replace_all();
  EXPECT_EQ(model(), "1 = x;\n2 = Y;");
  dialog.regex_var.set(false);
  dialog.fg_var.set("X");
  dialog.rp_var.set("\\1\\n");
  dialog._replace_all();
  EXPECT_EQ(model(), "1 = \\1\\n;\n2 = Y;");
}

TEST_F(FindReplace, ReplaceAllIsOneUndoStepAndReportsTheChange) {
  FindReplaceDialog& dialog = open("a b a b a", "a", "zz");
  // Empties the undo stack, so the single undo below can only take back what Replace All did. All
  // three replacements must vanish with it.
  ide->model_text.call("edit", "reset");
  int checks = syntax->model_checks;
  dialog._replace_all();
  EXPECT_EQ(model(), "zz b zz b zz");
  // The syntax check runs later from the event loop, not inside Replace All, so the test has to
  // wait for the count to rise.
  pump_until([&] { return syntax->model_checks > checks; });
  EXPECT_GT(syntax->model_checks, checks);
  press(dialog.find_entry, "<Control-z>");
  EXPECT_EQ(model(), "a b a b a");
  EXPECT_EQ(dialog.fg_var.get(), "a") << "the undo key acts on the editor, not the entry";
  press(dialog.find_entry, "<Control-y>");
  EXPECT_EQ(model(), "zz b zz b zz");
}

TEST_F(FindReplace, AnInvalidPatternOrTemplateShowsTheRegexErrorAndChangesNothing) {
  FindReplaceDialog& dialog = open("(a) b", "(", "x");
  dialog.regex_var.set(true);
  dialog._find_next();
  dialog._find_prev();
  dialog._replace_all();
  dialog.fg_var.set("(a)");
  dialog.rp_var.set("\\3");
  dialog._replace_all();
  // Searching needs only the pattern, which is valid now, so this marks the "a" without an error.
  // Replace then has a match to act on and must fail on the template, because the pattern has one
  // group and no third.
  dialog._find_next();
  dialog._replace_one();
  EXPECT_EQ(model(), "(a) b");
  // The bad pattern fails three times, in Next, Prev and Replace All. The bad template fails
  // twice, in Replace All and Replace.
  ASSERT_EQ(dialogs->calls.size(), 5u);
  for (const auto& shown : dialogs->calls) {
    EXPECT_EQ(shown.kind + "|" + shown.title + "|" + shown.message,
              "error|Regex error|Invalid regular expression");
  }
  EXPECT_TRUE(dialog.is_open());
}

TEST_F(FindReplace, CatastrophicBacktrackingEndsWithAMessageNotAFreeze) {
  // The run of 5000 letters can be split between the two nested repeats in a huge number of ways,
  // and each fails at the "!" before the end. The search has to give up and report it.
  FindReplaceDialog& dialog = open(std::string(5000, 'a') + "!", "(a+)+$");
  dialog.regex_var.set(true);
  dialog._find_next();
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].title, "Regex error");
  EXPECT_NE(dialogs->calls[0].message.find("backtracking"), std::string::npos);
}

TEST_F(FindReplace, ReturnRunsNextShiftReturnPrevAndTheMarkOutlivesTheDialog) {
  FindReplaceDialog& first = open("one two one", "one");
  press(first.find_entry, "<Return>");
  EXPECT_EQ(match_start(), "1.0");
  // The keys work from the Replace field as well. Going back from 1.0 wraps to the last match at
  // 1.8.
  press(first.replace_entry, "<Shift-Return>");
  EXPECT_EQ(match_start(), "1.8");
  call({first.btn_frame.child("b4"), "invoke"});
  EXPECT_EQ(marked(), "one");
  ide->_open_find_replace_dialog();
  FindReplaceDialog& second = *ide->find_replace_dialogs.back();
  EXPECT_EQ(second.fg_var.get(), "");
  // A new dialog starts with an empty Find field and takes nothing over from the first, so only
  // the mark left in the editor tells it where to go on.
  second.fg_var.set("one");
  second._find_next();
  EXPECT_EQ(match_start(), "1.0") << "continues after the old mark, wrapping";
}

// Closing the window ends a used and closed dialog and an open one while Tk still has the
// main window: nothing reports a failure on the way out.
TEST_F(FindReplace, ClosingTheWindowEndsItsDialogsWithoutAFailure) {
  FindReplaceDialog& used = open("x = 1;", "x");
  used._find_next();
  call({used.btn_frame.child("b4"), "invoke"});
  ide->_open_find_replace_dialog();
  std::vector<std::string> failures;
  // The handler writes to the local list of failures, so it has to be removed before that list
  // goes away.
  auto handler = std::make_shared<zendro::CallbackHandler>(
      [&](const zendro::LogRecord& record) { failures.push_back(record.message); });
  zendro::Logger logger(kWindowLoggerName);
  logger.add_handler(handler);
  dialogs->yes_no_answers.push_back(true); // discard the unsaved model
  ide->_on_close();
  // Closing the window empties the list, unlike closing a single dialog, which leaves its entry in
  // place.
  EXPECT_TRUE(ide->find_replace_dialogs.empty());
  // The window is destroyed while the handler still listens, so a failure logged during that step
  // counts as well.
  ide.reset();
  logger.remove_handler(handler);
  // GoogleTest evaluates the streamed part only when the check fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(failures.empty()) << failures.front();
}

} // namespace
} // namespace kelvane::testing
