/*
 * Drives the model and data editors of a running window through a scripted syntax checker: a test
 * sets the report the checker will return, puts text in an editor, starts a pass and reads back
 * the Tk tags, the stored error and the status fields. A pass is asynchronous, so its results are
 * looked at after finish_colouring() or a pump_until(); reading straight after highlight() would
 * see the state from before. The checker's counters model_checks and data_checks show whether a
 * pass really asked for a check or was skipped, merged or dropped. Later tests cover the timers
 * behind edits, key bindings, focus, passes overtaken by an edit, and text replaced by the
 * program.
 */
#include "gui_fixture.hpp"

#include "kelvane_app/tk/keys.hpp"

#include <fstream>

namespace kelvane::testing {
namespace {

using Editors = GuiTest;

// One word per token kind after an emoji, and tokens covering each word.
SyntaxReport every_kind(std::string& text) {
  // The emoji is four bytes but one character, so with its space the first word starts at
  // character 2, not byte 5. Spans counted in bytes would put every tag three places off.
  text = "\xF0\x9F\x98\x80 ";
  SyntaxReport report;
  long long offset = 2;
  // The words are built from the colour table itself, so a kind added there is covered without
  // touching this test. The break after NAME also spreads the tokens over two lines, which makes
  // the offsets cross a line end.
  for (const auto& entry : TOKEN_COLORS) {
    std::string word = "w" + std::string(entry.kind);
    report.tokens.push_back({entry.kind, offset, static_cast<long long>(word.size())});
    text += word + (entry.kind == "NAME" ? "\n" : " ");
    // The extra 1 is the separator, a space or a line feed. Adding the byte size is right here
    // because the words are plain ASCII.
    offset += static_cast<long long>(word.size()) + 1;
  }
  // A kind without an entry in the colour table: the caller expects its character to stay
  // untagged.
  report.tokens.push_back({"SEMI", offset, 1});
  text += ";";
  return report;
}

TEST_F(Editors, ColoursEveryTokenKindOverItsSourceSpanAfterAnEmoji) {
  auto& window = start();
  std::string text;
  syntax->model_report = every_kind(text);
  window.model_text.insert("1.0", text);
  window.highlight(window.model_text);
  ASSERT_TRUE(finish_colouring());
  for (const auto& entry : TOKEN_COLORS) {
    EXPECT_EQ(range_text(window.model_text, std::string(entry.kind)), "w" + std::string(entry.kind))
        << entry.kind;
    EXPECT_EQ(window.model_text.tag_cget(std::string(entry.kind), "-foreground"), entry.color);
  }
  // Tk keeps a line feed of its own at the end of a text, so end-1c is that line feed and end-2c
  // is the closing semicolon.
  EXPECT_TRUE(window.model_text.tag_names(window.model_text.index("end-2c")).empty());
  // The checker receives the text up to "end", Tk's own final line feed included, hence the added
  // "\n" here and in later comparisons.
  EXPECT_EQ(syntax->last_model_code, text + "\n");
  EXPECT_EQ(window._last_syntax_error, std::nullopt);
  EXPECT_NE(window.model_text.tag_cget("COMMENT", "-font").find("italic"), std::string::npos);
}

TEST_F(Editors, LexerFailureMarksItsLineAndHidesTheColours) {
  auto& window = start();
  syntax->model_report.failure =
      SyntaxFailure{SyntaxFailure::Stage::lexer, 3, "Illegal character '$'\nmore detail"};
  window.model_text.insert("1.0", "a\nb\nc $\nd\n");
  window.highlight(window.model_text);
  ASSERT_TRUE(finish_colouring());
  EXPECT_EQ(range_text(window.model_text, "ERROR"), "c $");
  const std::string expected = "Lexer Error on line 3: Illegal character '$'";
  EXPECT_EQ(window._last_syntax_error, expected);
  // The error is held twice: once for the last pass and once per widget path. The second lets the
  // status field show the right message for whichever editor is in front.
  EXPECT_EQ(window._last_syntax_error_by_widget[window.model_text.path()], expected);
  window.model_text.mark_set("insert", "1.0");
  // Moving the insert mark from code raises no key event, so the caret and syntax fields have to
  // be refreshed by hand.
  window._update_caret_position(window.model_text);
  EXPECT_EQ(window.status_syntax_var->get(), expected);
  EXPECT_EQ(window.status_caret_var->get(), "Ln 1, Col 0");
}

TEST_F(Editors, ParserFailureKeepsTheColoursAndItsHintIsShortenedInTheStatus) {
  auto& window = start();
  // Spans are offset and length: 0 and 4 give "dvar", 5 and 1 give "x". Unlike a failure without
  // tokens, this report carries both, and the colours have to survive beside the ERROR tag.
  syntax->model_report.tokens = {{"DVAR", 0, 4}, {"NAME", 5, 1}};
  syntax->model_report.failure =
      SyntaxFailure{SyntaxFailure::Stage::parser, 2, "Unexpected '}' on line 2  Hint: close it"};
  window.model_text.insert("1.0", "dvar x\n}\n");
  window.highlight(window.model_text);
  ASSERT_TRUE(finish_colouring());
  EXPECT_EQ(range_text(window.model_text, "DVAR"), "dvar");
  EXPECT_EQ(range_text(window.model_text, "ERROR"), "}");
  window.model_text.mark_set("insert", "2.1");
  window._update_caret_position(window.model_text);
  EXPECT_EQ(window.status_syntax_var->get(), "Parser Error on line 2: Unexpected '}' on line 2");
  EXPECT_EQ(window.status_caret_var->get(), "Ln 2, Col 1");
}

TEST_F(Editors, FailureWithoutLineOrTextMarksLineOneAsUnknown) {
  auto& window = start();
  syntax->model_report.failure = SyntaxFailure{SyntaxFailure::Stage::parser, std::nullopt, ""};
  window.model_text.insert("1.0", "x\ny\n");
  window.highlight(window.model_text);
  ASSERT_TRUE(finish_colouring());
  EXPECT_EQ(range_text(window.model_text, "ERROR"), "x");
  EXPECT_EQ(window._last_syntax_error, "Parser Error on line 1: Unknown syntax error");
  // A message that is not empty but starts with a line feed has an empty first line. The fallback
  // text does not apply to it, so the stored error ends right after the colon and space.
  syntax->model_report.failure = SyntaxFailure{SyntaxFailure::Stage::lexer, 2, "\nsecond"};
  window.model_text.insert("end", "z"); // an unchanged text keeps its last check
  window.highlight(window.model_text);
  ASSERT_TRUE(finish_colouring());
  EXPECT_EQ(window._last_syntax_error, "Lexer Error on line 2: ");
}

TEST_F(Editors, ErrorLineAwayFromTheCaretIsStillReported) {
  auto& window = start();
  syntax->model_report.failure = SyntaxFailure{SyntaxFailure::Stage::parser, 7, "bad"};
  window.model_text.insert("1.0", "1\n2\n3\n4\n5\n6\n7\n8\n");
  window.highlight(window.model_text);
  ASSERT_TRUE(finish_colouring());
  window.model_text.mark_set("insert", "2.0");
  window._update_caret_position(window.model_text);
  EXPECT_EQ(window.status_syntax_var->get(), "Parser Error on line 7: bad");
  window._last_syntax_error_by_widget[window.model_text.path()] = "no line named";
  window._update_caret_position(window.model_text);
  EXPECT_EQ(window.status_syntax_var->get(), "Syntax Error on line 7");
}

TEST_F(Editors, ModelPassWithoutValidationChangesNothing) {
  auto& window = start();
  window.model_text.insert("1.0", "x\n");
  // The tag is planted by hand so that a pass which cleared the colours would be noticed. Model
  // colours come from the checker's tokens, so a model pass that may not ask the checker has
  // nothing to replace them with and must leave tags and error alone.
  window.model_text.call("tag", "add", "NAME", "1.0", "1.1");
  window._last_syntax_error = "kept";
  int checks = syntax->model_checks;
  window.highlight(window.model_text, false, false);
  EXPECT_EQ(syntax->model_checks, checks);
  EXPECT_EQ(range_text(window.model_text, "NAME"), "x");
  EXPECT_EQ(window._last_syntax_error, "kept");
}

TEST_F(Editors, DataColouringFindsWholeKeywordsAndNumbers) {
  auto& window = start();
  // Near misses for the keyword search: "parameter" and "settings" merely begin with a keyword,
  // "Param" and "TRUE" differ in case, and the last line's word goes on with an accented letter.
  // The words after the slashes are coloured all the same, as this search does not skip comments.
  window.data_text.insert("1.0", "param n = 3;\nset S = {x12, 1.5e3};\n"
                                 "c = 0; // true false Param TRUE parameter settings\n"
                                 "param\xC3\xA9 = \xD9\xA1\xD9\xA2;\n");
  window.highlight(window.data_text, true, false);
  ASSERT_TRUE(finish_colouring());
  EXPECT_EQ(window.data_text.tag_ranges("PARAM"), (std::vector<std::string>{"1.0", "1.5"}));
  EXPECT_EQ(window.data_text.tag_ranges("SET"), (std::vector<std::string>{"2.0", "2.3"}));
  EXPECT_EQ(window.data_text.tag_ranges("BOOLEAN"),
            (std::vector<std::string>{"3.10", "3.14", "3.15", "3.20"}));
  // Digits are matched wherever they stand: x12 gives 12, 1.5e3 gives 1.5 and 3 as two spans, and
  // digits outside ASCII count too.
  EXPECT_EQ(range_text(window.data_text, "NUMBER"), "3|12|1.5|3|0|\xD9\xA1\xD9\xA2");
  // Data colours are worked out without the checker, which is why a pass with validation off can
  // still colour.
  EXPECT_EQ(syntax->data_checks, 0);
}

TEST_F(Editors, QuickDataPassClearsTheErrorAndTheValidatingPassMarksItAgain) {
  auto& window = start();
  syntax->data_report.failure = SyntaxFailure{SyntaxFailure::Stage::parser, 1, "missing ;"};
  window.data_text.insert("1.0", "param n = 3\n");
  window.highlight(window.data_text, true, true);
  ASSERT_TRUE(finish_colouring());
  EXPECT_EQ(range_text(window.data_text, "ERROR"), "param n = 3");
  EXPECT_EQ(range_text(window.data_text, "NUMBER"), "3");
  // Same text, validation off: the mark and the per-widget error go, since this pass has no
  // verdict to support them. The next validating pass must bring the error back although the text
  // never changed.
  window.highlight(window.data_text, true, false);
  ASSERT_TRUE(finish_colouring());
  EXPECT_EQ(range_text(window.data_text, "ERROR"), "");
  EXPECT_EQ(window._last_syntax_error_by_widget[window.data_text.path()], std::nullopt);
  window.highlight(window.data_text, true, true);
  ASSERT_TRUE(finish_colouring());
  EXPECT_EQ(window._last_syntax_error, "Parser Error on line 1: missing ;");
}

TEST_F(Editors, EditsScheduleDebouncedPassesPerEditor) {
  auto& window = start();
  // A data edit sets two timers: "fast" for colouring alone and "validate" for the check. A model
  // edit sets just "validate", because a model pass without a check does nothing.
  window._on_text_change(window.data_text, true);
  auto data_fast = window._highlight_after_ids.at({window.data_text.path(), "fast"});
  auto data_validate = window._highlight_after_ids.at({window.data_text.path(), "validate"});
  window._on_text_change(window.model_text, false);
  EXPECT_FALSE(window._highlight_after_ids.contains({window.model_text.path(), "fast"}));
  auto model_validate = window._highlight_after_ids.at({window.model_text.path(), "validate"});
  // A second edit replaces both data timers and leaves the model's alone, as the timers are keyed
  // by editor path and purpose.
  window._on_text_change(window.data_text, true);
  EXPECT_NE(window._highlight_after_ids.at({window.data_text.path(), "fast"}), data_fast);
  EXPECT_NE(window._highlight_after_ids.at({window.data_text.path(), "validate"}), data_validate);
  EXPECT_EQ(window._highlight_after_ids.at({window.model_text.path(), "validate"}), model_validate);
  // "after info" lists the timers Tk still holds, so the old one must have been cancelled and not
  // merely forgotten in the map. Otherwise both edits would run their passes and the count below
  // would rise by two.
  auto pending = call({"after", "info"});
  EXPECT_EQ(pending.find(data_fast), std::string::npos);
  int checks_before = syntax->data_checks;
  ASSERT_TRUE(pump_until([&] { return syntax->data_checks > checks_before; }));
  EXPECT_EQ(syntax->data_checks, checks_before + 1);
}

TEST_F(Editors, ShuttingDownStopsSchedulingButNotTheCaretField) {
  auto& window = start();
  window._shutting_down = true;
  window.model_text.insert("1.0", "ab\ncd");
  window.model_text.mark_set("insert", "2.1");
  window._on_text_change(window.model_text);
  EXPECT_TRUE(window._highlight_after_ids.empty());
  EXPECT_EQ(window.status_caret_var->get(), "Ln 2, Col 1");
  int checks = syntax->model_checks;
  // Stands for a timer that fires after shutdown began: the pass has to return without asking the
  // checker.
  window._run_scheduled_highlight(window.model_text, false, true);
  EXPECT_EQ(syntax->model_checks, checks);
}

TEST_F(Editors, ScheduledPassRefreshesTheStatusOnlyForTheSelectedTab) {
  auto& window = start();
  syntax->data_report.failure = SyntaxFailure{SyntaxFailure::Stage::lexer, 1, "bad data"};
  window.data_text.insert("1.0", "oops\n");
  window._run_scheduled_highlight(window.data_text, true, true);
  ASSERT_TRUE(finish_colouring());
  // The failure belongs to the data editor while the model tab is in front, so the field keeps the
  // model's state. Selecting the data tab then brings the stored error up.
  EXPECT_EQ(window.status_syntax_var->get(), "Syntax OK");
  window.editor_notebook.select(window.data_frame);
  ASSERT_TRUE(pump_until([&] { return window.status_syntax_var->get() != "Syntax OK"; }));
  EXPECT_EQ(window.status_syntax_var->get(), "Lexer Error on line 1: bad data");
}

TEST_F(Editors, TabSwitchChecksTheEditorBroughtForward) {
  auto& window = start();
  // Lets the events from start-up run first, so that a check they cause is not taken for the tab
  // switch's.
  window.interp().call("update");
  int checks = syntax->data_checks;
  window.editor_notebook.select(window.data_frame);
  ASSERT_TRUE(pump_until([&] { return syntax->data_checks > checks; }));
  EXPECT_EQ(window._get_active_editor(), window.data_text);
  EXPECT_TRUE(pump_until([&] { return call({"focus"}) == window.data_text.path(); }));
}

TEST_F(Editors, ControlZUndoesOneStepAndControlShiftZRedoes) {
  auto& window = start();
  window.model_text.insert("end", "one");
  // The separator splits the two inserts into two undo steps; without it one Control-z would empty
  // the editor.
  window.model_text.call("edit", "separator");
  window.model_text.insert("end", " two");
  focus_editor(window.model_text);
  call({"event", "generate", window.model_text.path(), "<Control-z>"});
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "one");
  call({"event", "generate", window.model_text.path(), "<Control-Shift-Z>"});
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "one two");
  EXPECT_TRUE(window._highlight_after_ids.contains({window.model_text.path(), "validate"}));
}

TEST_F(Editors, EditMenuUndoActsOnTheSelectedTabWhenTheFocusIsElsewhere) {
  auto& window = start();
  window.data_text.insert("end", "param");
  window.editor_notebook.select(window.data_frame);
  call({"focus", "."});
  window._undo();
  EXPECT_EQ(window.data_text.get("1.0", "end-1c"), "");
  // Tk raises an error when its undo stack is empty, and _undo() has to swallow it.
  window._undo(); // nothing left to undo: no error
  window._redo();
  EXPECT_EQ(window.data_text.get("1.0", "end-1c"), "param");
}

TEST_F(Editors, ControlASelectsEverythingAndParksTheCaret) {
  auto& window = start();
  window.model_text.insert("1.0", "line one\nline two");
  window.model_text.mark_set("insert", "2.3");
  focus_editor(window.model_text);
  call({"event", "generate", window.model_text.path(), "<Control-a>"});
  // The selection runs to "end" and so takes in Tk's final line feed. The caret moves to the start
  // instead of staying at 2.3.
  EXPECT_EQ(window.model_text.get("sel.first", "sel.last"), "line one\nline two\n");
  EXPECT_EQ(window.model_text.index("insert"), "1.0");
}

TEST_F(Editors, EditorsPutTheApplicationKeysBeforeTheTextClass) {
  auto& window = start();
  for (const auto* editor : {&window.model_text, &window.data_text}) {
    // Tk runs bindings in the order of these tags, and a handler that stops the event keeps the
    // later tags from seeing it. Behind "Text", an application shortcut would run after the class
    // had already changed the text.
    auto tags = window.interp().call("bindtags", editor->path()).elements();
    ASSERT_GE(tags.size(), 3u);
    EXPECT_EQ(tags[1].str(), "KelvaneKeys");
    EXPECT_EQ(tags[2].str(), "Text");
  }
}

TEST_F(Editors, ShortcutsOnTheApplicationTagRunBeforeTheTextClass) {
  auto& window = start();
  int asked = 0;
  tk::bind_app_key(window.interp(), "<Control-i>", [&](const std::vector<std::string>&) {
    ++asked;
    // Tk's Text class inserts a tab on Control-i. Stopping the event here keeps that binding from
    // running, so the text stays "abc".
    return tk::Flow::stop;
  });
  window.model_text.insert("1.0", "abc");
  focus_editor(window.model_text);
  call({"event", "generate", window.model_text.path(), "<Control-i>"});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "abc");
}

TEST_F(Editors, ActiveTextWidgetFollowsTheFocusFirst) {
  auto& window = start();
  window.editor_notebook.select(window.data_frame);
  // Handling the tab switch first matters because it moves the focus into the editor itself; done
  // later, it would undo the focus set on the next line.
  window.interp().call("update");
  call({"focus", "-force", "."});
  EXPECT_EQ(window._get_active_text_widget(), window.data_text);
  window.editor_notebook.select(window.model_frame);
  window.interp().call("update");
  focus_editor(window.model_text);
  EXPECT_EQ(window._get_active_text_widget(), window.model_text);
  EXPECT_EQ(window._get_active_editor(), window.model_text);
}

TEST(EditorHelpers, StripHintCutsAtTheFirstMarker) {
  using Opt = std::optional<std::string>;
  // A marker counts only with a blank or line feed before it, so a message that starts with
  // "Hint:" is kept whole. In the last case the cut falls at " Hint: c" although "\nHint:" comes
  // earlier: the form with a space wins over the one with a line feed. Blanks at the end go too,
  // which turns "  " into an empty string, while no message stays no message.
  const std::pair<Opt, Opt> cases[] = {
      {std::nullopt, std::nullopt},
      {Opt("  "), Opt("")},
      {Opt("Hint: x"), Opt("Hint: x")},
      {Opt("Error a  Hint: b"), Opt("Error a")},
      {Opt("Error a \nHint: b"), Opt("Error a")},
      {Opt("a\nHint: b Hint: c"), Opt("a\nHint: b")},
  };
  for (const auto& [message, expected] : cases) {
    EXPECT_EQ(ZEZOZO::_strip_hint(message), expected) << message.value_or("<none>");
  }
}

TEST_F(Editors, TreeSelectionShowsTheModelEditorWithItsCaret) {
  auto& window = start();
  window.model_text.insert("1.0", "x\nyz");
  window.model_text.call("mark", "set", "insert", "2.2");
  window.editor_notebook.select(window.data_frame);
  call({"update"});
  window.on_tree_select();
  EXPECT_EQ(window.editor_notebook.selected_index(), 0);
  EXPECT_EQ(window.status_caret_var->get(), "Ln 2, Col 2");
}

TEST(EditorHelpers, IndexFromPosition) {
  EXPECT_EQ(ZEZOZO::_index_from_pos("", 5), "1.0");
  EXPECT_EQ(ZEZOZO::_index_from_pos("ab\ncd", -1), "1.0");
  EXPECT_EQ(ZEZOZO::_index_from_pos("ab\ncd", 3), "2.0");
  EXPECT_EQ(ZEZOZO::_index_from_pos("ab\ncd", 99), "2.2");
}

TEST_F(Editors, SidePanelWidthMovesTheSashButKeepsTwoHundredPixelsLeft) {
  auto& window = start();
  auto row = tk::create<tk::Widget>(window.interp(), "panedwindow", ".row", "-orient", "horizontal",
                                    "-sashwidth", 6, "-bd", 0);
  for (const char* name : {".row.left", ".row.right"}) {
    window.interp().call("frame", name);
    row.call("add", name);
  }
  // The sash is placed from the row's real width, so the row must be mapped and laid out before
  // the first call.
  call({"place", ".row", "-x", "0", "-y", "0", "-width", "1000", "-height", "100"});
  window.interp().call("update");
  window._place_side_panel_width(row, 300);
  window.interp().call("update");
  // 1000 wide, less 300 for the panel and 6 for the sash, leaves 694. A panel of 900 would leave
  // 94, so the left side is held at 200.
  EXPECT_EQ(row.call("sash", "coord", 0).elements()[0].str(), "694");
  window._place_side_panel_width(row, 900);
  window.interp().call("update");
  EXPECT_EQ(row.call("sash", "coord", 0).elements()[0].str(), "200");
  auto unmapped = tk::create<tk::Widget>(window.interp(), "panedwindow", ".other");
  // A row that was never laid out has no usable width yet; the call just has to get through
  // without an error.
  window._place_side_panel_width(unmapped, 300);
}

// Opening a file asks for a pass from the open, from on_tab_changed and from the tab's event;
// they share one. Going back to a tab whose text did not change checks nothing again.
TEST_F(Editors, OpeningAFileChecksItOnceAndATabSwitchDoesNotCheckItAgain) {
  auto& window = start();
  call({"update"});
  ASSERT_TRUE(finish_colouring());
  // The data file goes first so that the model tab is in front afterwards, and selecting the data
  // tab below is a real switch.
  for (bool is_model : {false, true}) {
    auto path = work_dir / (is_model ? "opened.mod" : "opened.dat");
    std::ofstream(path) << (is_model ? "dvar x\n" : "param n = 3;\n");
    dialogs->file_answers.push_back(path.string());
    std::atomic<int>& checks = is_model ? syntax->model_checks : syntax->data_checks;
    int before = checks;
    is_model ? window.open_model() : window.open_data();
    call({"update"});
    ASSERT_TRUE(finish_colouring());
    EXPECT_EQ(checks, before + 1) << path;
  }
  EXPECT_EQ(range_text(window.data_text, "PARAM"), "param");
  EXPECT_EQ(range_text(window.data_text, "NUMBER"), "3");
  int data_checks = syntax->data_checks;
  // Any further data check would return this failure and show it in the status field, so an
  // unwanted check is caught by the text as well as by the count.
  syntax->data_report.failure = SyntaxFailure{SyntaxFailure::Stage::parser, 1, "never asked"};
  window.editor_notebook.select(window.data_frame);
  call({"update"});
  ASSERT_TRUE(finish_colouring());
  EXPECT_EQ(syntax->data_checks, data_checks);
  EXPECT_EQ(window.status_syntax_var->get(), "Syntax OK");
}

// The pass takes its snapshot, the text changes before its outcome is back: the outcome is
// dropped and a pass over the new text follows.
TEST_F(Editors, APassWhoseTextChangedMeanwhileIsDroppedAndRunsAgain) {
  auto& window = start();
  call({"update"}); // the start's own passes and its handlers that update the window
  ASSERT_TRUE(finish_colouring());
  window.data_text.insert("1.0", "n = 1;\n");
  int before = syntax->data_checks;
  window.highlight(window.data_text, true);
  // Waits until the pass is under way, so that the next insert falls between its snapshot and its
  // outcome. Inserting sooner would simply put the new words into the snapshot.
  ASSERT_TRUE(pump_until([&] { return window._editor_passes[window.data_text.path()].running; }));
  window.data_text.insert("1.0", "param 22 ");
  ASSERT_TRUE(finish_colouring());
  // One check for the dropped pass and one for its repeat. The colours must fit "param 22 n = 1;",
  // where spans from the old snapshot would lie nine columns too far left.
  EXPECT_EQ(syntax->data_checks, before + 2);
  EXPECT_EQ(range_text(window.data_text, "PARAM"), "param");
  EXPECT_EQ(range_text(window.data_text, "NUMBER"), "22|1");
}

// While the user types, a dropped pass waits for the timers of the edit instead.
TEST_F(Editors, ADroppedPassDuringTypingLeavesTheNextPassToTheTimers) {
  auto& window = start();
  call({"update"});
  ASSERT_TRUE(finish_colouring());
  window.data_text.insert("1.0", "n = 1;\n");
  window._on_text_change(window.data_text, true);
  int before = syntax->data_checks;
  window.highlight(window.data_text, true);
  ASSERT_TRUE(pump_until([&] { return window._editor_passes[window.data_text.path()].running; }));
  window.data_text.insert("1.0", "2");
  // Unlike the test before, the edit is reported as typing, so timers are pending when the outcome
  // is dropped. An immediate repeat would be wasted, since the validate timer brings a pass
  // anyway.
  window._on_text_change(window.data_text, true);
  ASSERT_TRUE(pump_until([&] { return !window._editor_passes[window.data_text.path()].running; }));
  // Long enough for an immediate repeat to show up in the count, yet meant to end before the
  // validate timer fires.
  pump_for(std::chrono::milliseconds(50));
  EXPECT_EQ(syntax->data_checks, before + 1); // the dropped pass only
  // the key coloured the line in view from the new text; the dropped outcome left it so
  EXPECT_EQ(range_text(window.data_text, "NUMBER"), "2|1");
  ASSERT_TRUE(pump_until([&] { return syntax->data_checks > before + 1; }));
  ASSERT_TRUE(finish_colouring());
  EXPECT_EQ(range_text(window.data_text, "NUMBER"), "2|1");
}

// The syntax field follows a text the program put in, without a key pressed.
class ReplacedText : public GuiTest {
protected:
  // Leaves the window showing a parser error while the checker's next answer is already good, so
  // "Syntax OK" can appear only if the new text is really checked. It uses EXPECT throughout
  // because gtest's ASSERT macros return without a value and cannot stand in a function that
  // returns a reference.
  ZEZOZO& start_with_broken_model() {
    auto& window = start();
    syntax->model_report.failure = SyntaxFailure{SyntaxFailure::Stage::parser, 1, "broken"};
    window.model_text.insert("1.0", "broken\n");
    window.highlight(window.model_text);
    EXPECT_TRUE(finish_colouring());
    EXPECT_EQ(window.status_syntax_var->get(), "Parser Error on line 1: broken");
    syntax->model_report.failure.reset();
    return window;
  }
  void expect_checked_and_ok(ZEZOZO& window, const std::string& text) {
    ASSERT_TRUE(finish_colouring());
    EXPECT_EQ(window.model_text.get("1.0", "end-1c"), text);
    // Proves that the check ran on the new text; the status alone could be left from some other
    // pass.
    EXPECT_EQ(syntax->last_model_code, text + "\n");
    EXPECT_EQ(range_text(window.model_text, "ERROR"), "");
    EXPECT_EQ(window.status_syntax_var->get(), "Syntax OK");
  }
};

TEST_F(ReplacedText, RestoringASessionShowsTheRestoredTextsCheck) {
  auto& window = start_with_broken_model();
  window.model_text.erase("1.0", "end");
  window.model_text.insert("end", "dvar int x;");
  // Starts an output session, which keeps the model text of this moment, "dvar int x;". The text
  // put in afterwards is what the restore has to replace.
  window._clear_output("Solve: Solving model...");
  window.model_text.erase("1.0", "end");
  window.model_text.insert("end", "broken");
  syntax->model_report.failure = SyntaxFailure{SyntaxFailure::Stage::parser, 1, "broken"};
  window.highlight(window.model_text);
  ASSERT_TRUE(finish_colouring());
  ASSERT_EQ(window.status_syntax_var->get(), "Parser Error on line 1: broken");
  syntax->model_report.failure.reset();
  // Agrees to the question that restoring asks before it replaces the editor's text.
  dialogs->yes_no_answers = {true};
  window._restore_session_model();
  expect_checked_and_ok(window, "dvar int x;");
}

TEST_F(ReplacedText, AppliedRevisionShowsTheRevisedTextsCheck) {
  auto& window = start_with_broken_model();
  // The revision changes the model and has none for the data. "broken\n\n" and "\n" are the
  // editors' present texts with Tk's final line feed, so the revision still matches what it was
  // made from.
  window._set_pending_genai_revisions({"dvar int+ x;", std::nullopt, "broken\n\n", "\n", "", "",
                                       "2024-05-01_14-03-22", false, std::nullopt, ""});
  window._apply_pending_genai_revisions();
  expect_checked_and_ok(window, "dvar int+ x;");
}

} // namespace
} // namespace kelvane::testing
