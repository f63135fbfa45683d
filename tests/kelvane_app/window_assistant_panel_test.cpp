/*
 * Exercises the assistant side panel and the prompt dialogs against a real Tk window, after
 * checking the plain text helpers they rely on. The tests drive the window kept in `ide` through
 * its own methods, button invocations and generated key or mouse events, then read back Tk
 * variables, widget options and the window's fields. File choosers and message boxes go through
 * the `dialogs` object, whose answers are queued beforehand and whose calls are recorded. Geometry
 * tests need the window mapped and its idle layout work finished before a width means anything.
 * Blocking dialogs are answered by timers set before the call.
 */
#include "gui_fixture.hpp"

#include "kelvane_app/core/text_helpers.hpp"
#include "kelvane_app/prompt_dialogs.hpp"

namespace kelvane::testing {
namespace {

TEST(PromptText, BlankMeansNothingButWhiteSpaceUnicodesIncluded) {
  // The escaped bytes are U+3000, the ideographic space, in UTF-8. A test that looked at one byte
  // at a time for ASCII white space would wrongly call this text non-blank.
  EXPECT_TRUE(is_blank("   \n\xE3\x80\x80\n"));
  EXPECT_FALSE(is_blank(" x "));
}

TEST(PromptText, SessionOutputBlockJoinsTheTextWithOneBlankLine) {
  struct Case {
    PromptInput input;
    std::string output;
    PromptInput expected;
  };
  // Trailing white space goes from both the prompt and the output before they are joined, so
  // "out\n\n" and "out" give the same block. An empty prompt gets no blank line in front of the
  // block, output that is blank adds no block at all, and the images pass through in each case.
  const Case cases[] = {
      {{"Q", {}}, "out\n\n", {"Q\n\n<session_output>\nout\n</session_output>", {}}},
      {{"Q  \n", {}}, "out", {"Q\n\n<session_output>\nout\n</session_output>", {}}},
      {{"", {"a.png"}}, "out", {"<session_output>\nout\n</session_output>", {"a.png"}}},
      {{"Q", {"a.png"}}, " \n ", {"Q", {"a.png"}}},
  };
  for (const auto& [input, output, expected] : cases) {
    SCOPED_TRACE(output);
    PromptInput got = append_session_output(input, output);
    EXPECT_EQ(got.text, expected.text);
    EXPECT_EQ(got.images, expected.images);
  }
}

TEST(PromptText, SummaryAndSubmitButtonFollowTheirTables) {
  EXPECT_EQ(attachment_summary(0), "No images attached");
  EXPECT_EQ(attachment_summary(1), "1 image attached");
  EXPECT_EQ(attachment_summary(2), "2 images attached");
  EXPECT_EQ(attachment_summary(12), "12 images attached");

  struct Case {
    std::optional<OperationKind> kind;
    std::string label;
    bool interrupts;
    bool enabled;
  };
  // With nothing running the button keeps its label and submits. A running assistant operation
  // turns it into an enabled Interrupt button, while a solve disables it and leaves the label
  // alone, because a solve is not interrupted from here.
  const Case cases[] = {
      {std::nullopt, "Ask", false, true},
      {OperationKind::genai_generate, "Interrupt", true, true},
      {OperationKind::genai_feedback, "Interrupt", true, true},
      {OperationKind::solve, "Ask", false, false},
  };
  for (const auto& [kind, label, interrupts, enabled] : cases) {
    // An empty kind has no number of its own, so -1 marks the idle case in a failure message.
    SCOPED_TRACE(kind ? static_cast<int>(*kind) : -1);
    SubmitButtonState state = submit_button_state("Ask", kind);
    EXPECT_EQ(state.label, label);
    EXPECT_EQ(state.interrupts, interrupts);
    EXPECT_EQ(state.enabled, enabled);
  }
}

// Adds reading helpers for the panel's widgets to the GUI fixture. They use `ide`, so a test must
// call `start()` before any of them.
class AssistantPanel : public GuiTest {
protected:
  // Tk names the geometry manager in charge of a widget and gives an empty string once it has been
  // taken off the grid. This tells shown from hidden even while the window is not mapped.
  bool gridded(const tk::Widget& widget) {
    return call({"winfo", "manager", widget.path()}) == "grid";
  }
  // The names come in the paned window's own order, so comparing the whole vector checks the
  // position of the panes as well as their presence.
  std::vector<std::string> panes(const tk::Widget& paned) {
    std::vector<std::string> names;
    for (const auto& pane : ide->interp().call(paned.path(), "panes").elements()) {
      names.push_back(pane.str());
    }
    return names;
  }
  std::vector<std::string> rows(const tk::Listbox& list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.size(); ++i) {
      texts.push_back(list.get(i));
    }
    return texts;
  }
  int width_of(const tk::Widget& widget) {
    // Tk works out geometry in idle callbacks. Without this flush the width would still be that of
    // the layout before the last change.
    ide->interp().call("update", "idletasks");
    return static_cast<int>(ide->interp().call("winfo", "width", widget.path()).as_int());
  }
  // Maps the window and waits until both side panels have taken their first width.
  void show_window() {
    ide->interp().call("update");
    pump_until([this] {
      // The flag alone is not enough: both panels must also have reached the initial width, or a
      // test that moves a sash could be overtaken by the settling still under way.
      return ide->_initial_main_pane_ratio_applied &&
             width_of(ide->genai_panel) == ide->_initial_genai_panel_width &&
             width_of(ide->genai_sessions_panel) == ide->_initial_genai_panel_width;
    });
  }
  // A right click at (x, y) inside the attachment list; the menu is taken down again.
  void right_click_attachments(int x, int y) {
    auto& window = *ide;
    const std::string& list = window.genai_attachment_listbox.path();
    // `-x` and `-y` decide which row is hit, while `-rootx` and `-rooty` are the screen position
    // the event reports. The latter stay at 10, 10 whichever row is aimed at.
    call({"event", "generate", list, "<Button-3>", "-x", std::to_string(x), "-y", std::to_string(y),
          "-rootx", "10", "-rooty", "10"});
    call({window.genai_attachment_menu.path(), "unpost"});
  }
  std::string menu_state(const std::string& label) {
    return call({ide->genai_attachment_menu.path(), "entrycget", label, "-state"});
  }
};

TEST_F(AssistantPanel, OpensInGenerateModeWithoutTheAttachOutputCheck) {
  auto& window = start();
  // The order matters here: the editor is the left pane and the assistant the right one.
  EXPECT_EQ(panes(window.top_row_paned),
            (std::vector<std::string>{window.editor_frame.path(), window.genai_panel.path()}));
  EXPECT_EQ(call({window.top_row_paned.path(), "panecget", window.genai_panel.path(), "-minsize"}),
            "180");
  EXPECT_EQ(window.genai_panel_mode_var.get(), "generate");
  EXPECT_EQ(window.genai_prompt_title_var.get(), "Describe the optimization problem");
  EXPECT_EQ(window.genai_submit_label_var.get(), "Generate");
  EXPECT_EQ(window.genai_attachment_summary_var.get(), "No images attached");
  EXPECT_FALSE(gridded(window.genai_attach_output_check));
  EXPECT_EQ(window.genai_generate_mode_button.cget("-style"), "GenaiModeActive.TButton");
  EXPECT_EQ(window.genai_ask_mode_button.cget("-style"), "GenaiMode.TButton");
  EXPECT_EQ(window.status_genai_var->get(), "GenAI: none");
  // With selection export on, selecting text in another widget would clear the selected row, and
  // removing the selected image would then find nothing to remove.
  EXPECT_EQ(window.genai_attachment_listbox.cget("-exportselection"), "0");
  EXPECT_EQ(window.genai_attachment_listbox.cget("-height"), "4");
  EXPECT_EQ(window.genai_prompt_text.cget("-height"), "12");
  EXPECT_EQ(call({"grid", "rowconfigure", call({"winfo", "parent", window.genai_mode_frame.path()}),
                  "0", "-minsize"}),
            "24");
}

TEST_F(AssistantPanel, ModeButtonsSwitchTitleLabelCheckAndStyles) {
  auto& window = start();
  // Set before the first switch, so that the check further down can show the value surviving while
  // the widget is hidden and shown again.
  window.genai_attach_output_var.set(true);
  call({window.genai_ask_mode_button.path(), "invoke"});
  EXPECT_EQ(window.genai_panel_mode_var.get(), "ask");
  EXPECT_EQ(window.genai_prompt_title_var.get(), "Ask about the current model and data");
  EXPECT_EQ(window.genai_submit_label_var.get(), "Ask");
  EXPECT_TRUE(gridded(window.genai_attach_output_check));
  EXPECT_EQ(window.genai_generate_mode_button.cget("-style"), "GenaiMode.TButton");
  EXPECT_EQ(window.genai_ask_mode_button.cget("-style"), "GenaiModeActive.TButton");

  call({window.genai_generate_mode_button.path(), "invoke"});
  EXPECT_EQ(window.genai_prompt_title_var.get(), "Describe the optimization problem");
  EXPECT_FALSE(gridded(window.genai_attach_output_check));
  call({window.genai_ask_mode_button.path(), "invoke"});
  EXPECT_TRUE(window.genai_attach_output_var.get()) << "the check keeps its value";
  // Tk remembers the cell after `grid remove` but loses it after `grid forget`. Coming back
  // without row 2 would put the check somewhere else in the panel.
  EXPECT_NE(call({"grid", "info", window.genai_attach_output_check.path()}).find("-row 2"),
            std::string::npos)
      << "it returns to its own cell";

  // The setter compares the exact lower-case names. Anything else is dropped without an error, and
  // the mode set before, here ask, stays.
  for (const char* ignored : {"Ask", "GENERATE", "", "other"}) {
    window._set_genai_panel_mode(ignored);
    EXPECT_EQ(window.genai_panel_mode_var.get(), "ask") << ignored;
  }
  // Writing the variable directly goes around the setter's check. The refresh then treats the
  // unknown value as generate for the label and the check, yet marks neither button as active,
  // since neither one's mode matches.
  window.genai_panel_mode_var.set("other");
  window._refresh_genai_panel_state();
  EXPECT_EQ(window.genai_submit_label_var.get(), "Generate");
  EXPECT_FALSE(gridded(window.genai_attach_output_check));
  EXPECT_EQ(window.genai_generate_mode_button.cget("-style"), "GenaiMode.TButton");
  EXPECT_EQ(window.genai_ask_mode_button.cget("-style"), "GenaiMode.TButton");
}

TEST_F(AssistantPanel, TheModeChangeHandlerDerivesThePanelFromTheMode) {
  auto& window = start();
  // Changes the variable alone and then calls the handler, which must bring the title, label and
  // check into line without help from a mode button.
  window.genai_panel_mode_var.set("ask");
  window._on_genai_mode_changed();
  EXPECT_EQ(window.genai_prompt_title_var.get(), "Ask about the current model and data");
  EXPECT_EQ(window.genai_submit_label_var.get(), "Ask");
  EXPECT_TRUE(gridded(window.genai_attach_output_check));
}

TEST_F(AssistantPanel, AttachingKeepsEachPathOnceInOrderAndShowsFileNames) {
  auto& window = start();
  // Each chooser call takes one queued answer. From the first, the empty path and the second
  // "/a/plan.png" are dropped, leaving three. The second answer adds just "/A/plan.png", because
  // paths are compared with case, which makes four.
  dialogs->files_answers.push_back({"/a/plan.png", "", "/b/plan.png", "/a/plan.png", "rel/x.jpg"});
  dialogs->files_answers.push_back({"/a/plan.png", "/A/plan.png"});
  // Runs the script bound to a double click directly, which consumes the first queued answer and
  // proves the binding leads to the chooser.
  call({"eval", call({"bind", window.genai_attachment_listbox.path(), "<Double-Button-1>"})});
  window._genai_add_images();
  EXPECT_EQ(window._genai_attachment_paths,
            (std::vector<std::string>{"/a/plan.png", "/b/plan.png", "rel/x.jpg", "/A/plan.png"}));
  // Rows show file names alone, so three of the four read the same. Row and path belong together
  // by index and not by text, which is why both lists must change in step.
  EXPECT_EQ(rows(window.genai_attachment_listbox),
            (std::vector<std::string>{"plan.png", "plan.png", "x.jpg", "plan.png"}));
  EXPECT_EQ(window.genai_attachment_summary_var.get(), "4 images attached");
  EXPECT_EQ(dialogs->calls.front().title, "Attach images");
  EXPECT_EQ(dialogs->last_file_types, image_file_types());

  window.genai_attachment_listbox.call("selection", "set", 1);
  window._genai_add_images(); // cancelled: nothing changes, not even the selection
  EXPECT_EQ(window.genai_attachment_listbox.selection(), std::vector<int>{1});
  // Row 1 stands for "/b/plan.png". Removing by the shown name instead of the index could take out
  // "/a/plan.png".
  window._genai_remove_selected_image();
  EXPECT_EQ(window._genai_attachment_paths,
            (std::vector<std::string>{"/a/plan.png", "rel/x.jpg", "/A/plan.png"}));
  EXPECT_TRUE(window.genai_attachment_listbox.selection().empty());
  window._genai_remove_selected_image(); // nothing selected: nothing happens
  EXPECT_EQ(window._genai_attachment_paths.size(), 3u);
  window._genai_clear_images();
  EXPECT_TRUE(window._genai_attachment_paths.empty());
  EXPECT_EQ(window.genai_attachment_listbox.size(), 0);
  EXPECT_EQ(window.genai_attachment_summary_var.get(), "No images attached");
}

TEST_F(AssistantPanel, RightClickSelectsOnlyTheRowUnderThePointer) {
  auto& window = start();
  // The list has to be on screen, because Tk gives no bounding box for a row that is not
  // displayed.
  show_window();
  // The list is still empty, so there is no row to hit and nothing to clear. Attaching stays
  // possible.
  right_click_attachments(5, 5);
  EXPECT_EQ(menu_state("Remove selected"), "disabled");
  EXPECT_EQ(menu_state("Clear all"), "disabled");
  EXPECT_EQ(menu_state("Attach images..."), "normal");

  dialogs->files_answers.push_back({"/p/a.png", "/p/b.png"});
  window._genai_add_images();
  // Called again so that the two new rows are laid out and drawn before their box is asked for.
  show_window();
  // Tk gives x, y, width and height in pixels. The width is that of the row's text and not of the
  // whole list, which the click beside the name depends on.
  auto box = window.genai_attachment_listbox.call("bbox", 1).elements();
  int x = static_cast<int>(box[0].as_int()), y = static_cast<int>(box[1].as_int());
  int w = static_cast<int>(box[2].as_int()), h = static_cast<int>(box[3].as_int());
  // Row 1 is the last row, so no row below it competes for the pixel at y + h.
  right_click_attachments(x, y + h); // the lower edge counts as inside
  EXPECT_EQ(window.genai_attachment_listbox.selection(), std::vector<int>{1});
  EXPECT_EQ(menu_state("Remove selected"), "normal");
  EXPECT_EQ(menu_state("Clear all"), "normal");

  // Still level with row 1 but 20 pixels past its text. Such a click counts as a miss and clears
  // the earlier selection, so that Remove selected cannot act on a row the user did not point at.
  right_click_attachments(x + w + 20, y + 1); // right of the short name
  EXPECT_TRUE(window.genai_attachment_listbox.selection().empty());
  EXPECT_EQ(menu_state("Remove selected"), "disabled");
  EXPECT_EQ(menu_state("Clear all"), "normal");

  right_click_attachments(x + 1, y + 1);
  call({window.genai_attachment_menu.path(), "invoke", "Remove selected"});
  EXPECT_EQ(window._genai_attachment_paths, std::vector<std::string>{"/p/a.png"});
  // A posted menu can hold a grab. One left behind would keep pointer input from the rest of the
  // window.
  EXPECT_EQ(call({"grab", "current"}), "");
}

TEST_F(AssistantPanel, PromptInputFromTextImagesAndSessionOutput) {
  auto& window = start();
  // Erases first, because inserting at 1.0 would otherwise put the new text in front of the old.
  auto set_prompt = [&](const std::string& text) {
    window.genai_prompt_text.erase("1.0", "end");
    window.genai_prompt_text.insert("1.0", text);
  };
  // Blank text without images is no prompt at all, which is told apart from a prompt whose text is
  // empty.
  set_prompt("   \n\n");
  EXPECT_FALSE(window._collect_genai_prompt_input().has_value());
  // One image is enough to make the same blank text a valid prompt, and its text then comes out as
  // an empty string instead of the white space.
  window._genai_attachment_paths.push_back("img/x.png");
  auto with_image = window._collect_genai_prompt_input();
  ASSERT_TRUE(with_image);
  EXPECT_EQ(with_image->text, "");
  EXPECT_EQ(with_image->images, std::vector<std::string>{"img/x.png"});
  window._genai_attachment_paths.clear();
  set_prompt("  two words\n\n");
  EXPECT_EQ(window._collect_genai_prompt_input()->text, "  two words");

  // Makes two output sessions, each starting with its heading as the first line. The returned id
  // says which session later text is added to.
  std::string older = window._clear_output("Older");
  window._append_output("older text\n", older);
  std::string viewed = window._clear_output("Viewed");
  window._append_output("viewed text\n\n", viewed);
  // The check is on but the panel is in generate mode, where its value must have no effect because
  // the check is hidden.
  window.genai_attach_output_var.set(true);
  EXPECT_EQ(window._collect_genai_prompt_input()->text, "  two words") << "generate mode";

  window._set_genai_panel_mode("ask");
  // With no row selected, the session being viewed supplies the output. Its two trailing newlines
  // are cut before the closing tag.
  window.request_listbox.call("selection", "clear", 0, "end");
  EXPECT_EQ(window._collect_genai_prompt_input()->text,
            "  two words\n\n<session_output>\nViewed\nviewed text\n</session_output>");
  // A selected row wins over the viewed session: row 1 is Older, although Viewed was opened last.
  window.request_listbox.call("selection", "set", 1);
  EXPECT_EQ(window._get_selected_output_session_text(), "Older\nolder text");
  // Overwrites the stored text directly, leaving the row selected, to reach the case where the
  // chosen session has nothing to offer.
  window.output_sessions._output_sessions.set(older, " \n");
  EXPECT_EQ(window._collect_genai_prompt_input()->text, "  two words")
      << "a selected session with blank text adds nothing and does not fall back";
  window.request_listbox.call("selection", "clear", 0, "end");
  // With neither a selected row nor a viewed session, the current session is the last one to be
  // tried. The order is selected, viewed, current.
  window.output_sessions._viewing_output_session_id.reset();
  EXPECT_EQ(window._get_selected_output_session_text(),
            rstrip_unicode_space(window.output_sessions.text_of(
                *window.output_sessions._current_output_session_id)));
}

TEST_F(AssistantPanel, ComposerIsClearedOnlyWhileItHoldsWhatWasSubmitted) {
  auto& window = start();
  window.genai_prompt_text.insert("1.0", "Plan the week\n");
  window._genai_attachment_paths.push_back("/p/a.png");
  window._refresh_genai_attachment_list();
  // A copy of text and images at the moment of submission. Clearing later compares the composer
  // with it, so that what the user typed in the meantime is not lost.
  ComposerContent submitted = window._genai_composer_content();

  // The composer now differs from the snapshot, so clearing must leave everything, the unchanged
  // image included. Text and images are kept or cleared together.
  window.genai_prompt_text.insert("end", "and the weekend");
  window._clear_genai_composer(submitted);
  EXPECT_EQ(window.genai_prompt_text.get("1.0", "end-1c"), "Plan the week\nand the weekend");
  EXPECT_EQ(window._genai_attachment_paths.size(), 1u);

  window.genai_prompt_text.erase("1.0", "end");
  // The snapshot was taken from "Plan the week\n" and this text has no newline. They still count
  // as equal, since trailing white space does not matter in the comparison.
  window.genai_prompt_text.insert("1.0", "Plan the week");
  window._clear_genai_composer(submitted);
  EXPECT_EQ(window.genai_prompt_text.get("1.0", "end-1c"), "");
  EXPECT_TRUE(window._genai_attachment_paths.empty());
  EXPECT_EQ(window.genai_attachment_listbox.size(), 0);
  EXPECT_EQ(window.genai_attachment_summary_var.get(), "No images attached");
}

TEST_F(AssistantPanel, HidingAndShowingKeepsThePanelAndTheSharedWidth) {
  auto& window = start();
  show_window();
  window.genai_prompt_text.insert("1.0", "half a question");
  // Sets the variable and then runs the handler, the order in which a Tk check entry acts when
  // clicked.
  window.show_genai_panel_var.set(false);
  window._toggle_genai_panel_visibility();
  EXPECT_FALSE(window._genai_panel_visible);
  EXPECT_EQ(panes(window.top_row_paned), std::vector<std::string>{window.editor_frame.path()});

  // Drags the lower sash while the upper panel is hidden. The new width has to be remembered so
  // that the upper panel can take it when it returns.
  window.bottom_row_paned.call("sash", "place", 0, 600, 0);
  window._sync_side_panel_width_from_bottom();
  int shared = window._side_panel_width;
  // Must differ from the initial 300, or the width check after reopening could not tell the shared
  // width from the first one.
  EXPECT_NE(shared, 300);

  window.genai_panel_mode_var.set("generate");
  // Tk's own Text binding for Control-i inserts a tab, which would replace selected text.
  // Selecting everything makes any such insertion show up in the comparison below.
  window.model_text.insert("1.0", "model text");
  window.model_text.call("tag", "add", "sel", "1.0", "end");
  window.model_text.mark_set("insert", "1.2");
  focus_editor(window.model_text);
  call({"event", "generate", window.model_text.path(), "<Control-i>"});
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "model text") << "no tab, no lost selection";
  EXPECT_TRUE(window._genai_panel_visible);
  EXPECT_TRUE(window.show_genai_panel_var.get());
  EXPECT_EQ(window.genai_panel_mode_var.get(), "ask");
  EXPECT_TRUE(gridded(window.genai_attach_output_check));
  EXPECT_EQ(window.genai_prompt_text.get("1.0", "end-1c"), "half a question");
  EXPECT_EQ(call({"focus"}), window.genai_prompt_text.path());
  EXPECT_EQ(width_of(window.genai_panel), shared);
  // A paned window drops a pane's options when the pane is taken out, so the minimum size has to
  // be given again when the panel is added back.
  EXPECT_EQ(call({window.top_row_paned.path(), "panecget", window.genai_panel.path(), "-minsize"}),
            "180");

  call({"event", "generate", window.genai_prompt_text.path(), "<Control-g>"});
  EXPECT_EQ(window.genai_panel_mode_var.get(), "generate");
  EXPECT_EQ(window.genai_prompt_text.get("1.0", "end-1c"), "half a question") << "no tab";

  // An unknown mode leaves the mode as it was, but the text given with it still replaces the
  // prompt.
  window._open_genai_panel("elsewhere", "new text");
  EXPECT_EQ(window.genai_panel_mode_var.get(), "generate");
  EXPECT_EQ(window.genai_prompt_text.get("1.0", "end-1c"), "new text");
}

TEST_F(AssistantPanel, SidePanelsShareOneWidthAfterDragsAndResizes) {
  auto& window = start();
  show_window();
  EXPECT_TRUE(window._initial_main_pane_ratio_applied);
  EXPECT_EQ(width_of(window.genai_panel), 300);
  EXPECT_EQ(width_of(window.genai_sessions_panel), 300);

  int row_width = width_of(window.top_row_paned);
  // The panel gets what is left to the right of the sash. In a row of 1200 pixels the sash goes to
  // 774, and 774 + 6 + 420 makes 1200.
  window.top_row_paned.call("sash", "place", 0, row_width - 420 - 6, 0);
  window._sync_side_panel_width_from_top();
  EXPECT_EQ(window._side_panel_width, 420);
  EXPECT_EQ(width_of(window.genai_sessions_panel), 420);

  // Tk reports a width of 1 for a widget that has not been laid out yet. Taking it as a drag would
  // shrink both panels, so the shared width stays at 420.
  window._sync_side_panel_width(1);
  EXPECT_EQ(window._side_panel_width, 420);

  // Drops any pending id, so that the assertion after the loop shows these calls scheduled the
  // work themselves.
  window._panel_resize_after_id.reset();
  for (int i = 0; i < 20; ++i) {
    window._on_window_resize(std::string("."));
  }
  // A binding on the toplevel also receives the events of the widgets inside it, so the handler
  // needs the path to tell a window resize from a child's.
  window._on_window_resize(window.genai_prompt_text.path()); // a child's event: ignored
  ASSERT_TRUE(window._panel_resize_after_id.has_value());
  window.top_row_paned.call("sash", "place", 0, 300, 0); // the row moved by the resize
  // The id is cleared when the delayed step runs. Waiting for that, and not for a fixed time, is
  // what makes the width check below meaningful.
  EXPECT_TRUE(pump_until([&] { return !window._panel_resize_after_id.has_value(); }));
  EXPECT_EQ(width_of(window.genai_panel), 420);

  call({"wm", "geometry", ".", "1400x700"});
  // Both conditions are needed: the id can be empty before the new size has arrived, and the size
  // can be right while the delayed step is still due.
  ASSERT_TRUE(pump_until([&] {
    return call({"winfo", "width", "."}) == "1400" && !window._panel_resize_after_id.has_value();
  }));
  EXPECT_EQ(width_of(window.genai_panel), 420);
  EXPECT_EQ(width_of(window.genai_sessions_panel), 420);
}

TEST_F(AssistantPanel, ADragWhileTheFirstWidthSettlesIsKept) {
  auto& window = start();
  show_window();
  int row_width = width_of(window.top_row_paned);
  window.top_row_paned.call("sash", "place", 0, row_width - 420 - 6, 0);
  window._sync_side_panel_width_from_top();
  // By now the user's 420 has replaced the initial width. A late settling step that applied the
  // first width again would undo the drag.
  window._stabilize_initial_side_panel_width(); // a settling step that was still due
  EXPECT_EQ(width_of(window.genai_panel), 420);
  EXPECT_EQ(width_of(window.genai_sessions_panel), 420);
}

TEST_F(AssistantPanel, ModeRowLeavesTheScrollbarWidthAndMatchesThePromptParity) {
  auto& window = start();
  show_window();
  window._sync_genai_mode_width();
  int prompt_width = width_of(window.genai_prompt_text);
  // Takes the larger of the requested and the actual width, because a scrollbar that is not laid
  // out reports less than it will need.
  long long bar =
      std::max(window.interp().call("winfo", "reqwidth", window.genai_prompt_vbar.path()).as_int(),
               static_cast<std::int64_t>(width_of(window.genai_prompt_vbar)));
  // Two equal buttons and the gap must fill the prompt's width exactly. For 400 pixels that is 198
  // + 4 + 198, and for 401 it is 198 + 5 + 198. A fixed gap would leave one button a pixel wider.
  std::string gap = prompt_width % 2 == 0 ? "4" : "5";
  EXPECT_EQ(call({"grid", "columnconfigure", window.genai_mode_frame.path(), "1", "-minsize"}),
            gap);
  // The padding is a pair, nothing on the left and the scrollbar's width on the right, so the mode
  // row ends where the prompt text ends.
  EXPECT_EQ(window.interp()
                .call("dict", "get",
                      window.interp().call("grid", "info", window.genai_mode_frame.path()), "-padx")
                .str(),
            "0 " + std::to_string(bar));
  // Equal buttons on either side of the gap.
  EXPECT_EQ(width_of(window.genai_generate_mode_button), width_of(window.genai_ask_mode_button));
}

TEST_F(AssistantPanel, FontSizeAndThemeReachThePromptAndTheList) {
  auto& window = start();
  window._change_font_size(16);
  // The font is a list of family and size, so index 1 is the size.
  EXPECT_EQ(window.interp().call("lindex", window.genai_prompt_text.call("cget", "-font"), 1).str(),
            "16");
  window.set_theme("darkly");
  EXPECT_EQ(window.genai_prompt_text.cget("-bg"), "#2b3035");
  EXPECT_EQ(window.genai_prompt_text.cget("-insertbackground"), "#e9ecef");
  EXPECT_EQ(window.genai_attachment_listbox.cget("-bg"), "#2b3035");
  EXPECT_EQ(window.genai_attachment_listbox.cget("-selectbackground"), "#334155");
  // A second theme shows that the colours are applied on each change and not just the first time.
  window.set_theme("flatly");
  EXPECT_EQ(window.genai_prompt_text.cget("-bg"), "#ffffff");
}

class PromptDialogs : public AssistantPanel {
protected:
  // The window path is fixed, so two dialogs made from this setup cannot exist at the same time.
  PromptDialogSetup setup(const std::string& initial = "") {
    return {".test_dialog", "Title", "Say it", initial, "Courier", 12, nullptr};
  }
  void show(const PromptDialogBase& dialog) {
    // The first update maps the dialog so that it can take the focus, and the last one delivers
    // the focus change. Tk sends generated key events to the widget with the focus, so without
    // this order the keys could go elsewhere.
    ide->interp().call("update");
    call({"focus", "-force", dialog.text().path()});
    ide->interp().call("update");
  }
};

TEST_F(PromptDialogs, MultilineOkKeepsLeadingSpacesAndCancelGivesNone) {
  auto& window = start();
  {
    // The blocks reuse one window path, so the previous dialog has to be gone before the next is
    // built. The scopes see to that.
    MultilinePromptDialog dialog(window.interp(), setup());
    EXPECT_EQ(call({"wm", "title", ".test_dialog"}), "Title");
    EXPECT_EQ(call({"wm", "transient", ".test_dialog"}), ".");
    dialog.text().insert("1.0", "  first\nsecond\n\n\n");
    show(dialog);
    // Puts the cursor inside "first". A line break inserted by the key would split the word and
    // show in the result.
    dialog.text().mark_set("insert", "1.4");
    call({"event", "generate", dialog.text().path(), "<Control-Return>"});
    EXPECT_FALSE(dialog.is_open());
    EXPECT_EQ(dialog.result(), std::optional<std::string>("  first\nsecond"));
  }
  {
    MultilinePromptDialog dialog(window.interp(), setup("draft"));
    EXPECT_EQ(dialog.text().get("1.0", "end-1c"), "draft");
    // The cursor stands after the five characters of the initial text, ready for typing on.
    EXPECT_EQ(dialog.text().index("insert"), "1.5");
    show(dialog);
    call({"event", "generate", dialog.text().path(), "<Escape>"});
    EXPECT_FALSE(dialog.is_open());
    EXPECT_EQ(dialog.result(), std::nullopt);
  }
  {
    MultilinePromptDialog dialog(window.interp(), setup());
    // Confirming blank text gives an empty string, which callers can tell from the missing value
    // that a cancel gives.
    dialog.text().insert("1.0", " \n ");
    dialog.on_ok();
    EXPECT_EQ(dialog.result(), std::optional<std::string>(""));
  }
  {
    MultilinePromptDialog dialog(window.interp(), setup());
    show(dialog);
    EXPECT_EQ(call({"winfo", "rootx", ".test_dialog"}),
              std::to_string(std::stoi(call({"winfo", "rootx", "."})) + 40));
    EXPECT_EQ(call({"winfo", "rooty", ".test_dialog"}),
              std::to_string(std::stoi(call({"winfo", "rooty", "."})) + 40));
    // If both keys leaked through, the second would put the mode back to generate and hide the
    // first. The focus check still catches that, because opening the panel moves the focus to its
    // prompt.
    call({"event", "generate", dialog.text().path(), "<Control-i>"});
    call({"event", "generate", dialog.text().path(), "<Control-g>"});
    EXPECT_EQ(window.genai_panel_mode_var.get(), "generate");
    EXPECT_EQ(call({"focus"}), dialog.text().path()) << "the panel keys stay out of a dialog";
  }
  // `_ask_multiline` does not return until its dialog closes, so the action has to be scheduled
  // before the call and runs inside its event loop. The number in the path goes up with each
  // dialog, hence `.prompt_dialog2` further down.
  window.interp().after(50, [&] {
    window.interp().call("destroy", ".prompt_dialog1"); // closed by the window manager
  });
  EXPECT_EQ(window._ask_multiline("T", "P", "typed"), std::nullopt);
  std::string bar_class;
  // The widget class is read while the dialog is open, since the scrollbar no longer exists once
  // the call has returned.
  window.interp().after(50, [&] {
    bar_class = call({"winfo", "class", ".prompt_dialog2.content.text.vbar"});
    window.interp().call(".prompt_dialog2.content.buttons.ok", "invoke");
  });
  EXPECT_EQ(window._ask_multiline("T", "P", "typed\n"), std::optional<std::string>("typed"));
  EXPECT_EQ(bar_class, "TScrollbar") << "the text area has the themed scrollbar";
}

TEST_F(PromptDialogs, TheImagePromptReturnsTheTextAndTheChosenImages) {
  auto& window = start();
  dialogs->files_answers.push_back({"/p/a.png", "/p/b.png"});
  // The menu entry runs the queued file choice before OK is pressed, both within the one timer
  // callback.
  window.interp().after(50, [&] {
    window.interp().call(".prompt_dialog1.ctx", "invoke", "Attach Images...");
    window.interp().call(".prompt_dialog1.content.buttons.ok", "invoke");
  });
  std::optional<PromptInput> answer = window._ask_prompt_with_images("T", "P", "typed\n");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "typed");
  EXPECT_EQ(answer->images, (std::vector<std::string>{"/p/a.png", "/p/b.png"}));
  window.interp().after(
      50, [&] { window.interp().call(".prompt_dialog2.content.buttons.cancel", "invoke"); });
  EXPECT_EQ(window._ask_prompt_with_images("T", "P"), std::nullopt);
}

TEST_F(PromptDialogs, ImageDialogGathersItsOwnListAndReturnsARecord) {
  auto& window = start();
  std::deque<std::vector<std::string>> choices{{"/p/a.png", "/p/b.png", "/p/a.png", ""},
                                               {"/p/b.png", "/p/c.png"}};
  // Stands in for the file chooser. Once the prepared choices are used up it returns an empty
  // list, which is what a cancelled chooser gives.
  auto choose = [&] {
    std::vector<std::string> next;
    if (!choices.empty()) {
      next = choices.front();
      choices.pop_front();
    }
    return next;
  };
  ImagePromptDialog dialog(window.interp(), setup(), choose);
  // The first choice adds a and b, dropping the repeated and the empty path. The second adds just
  // c, because b is already listed.
  dialog._add_images();
  dialog._add_images();
  EXPECT_EQ(dialog.selected_paths(),
            (std::vector<std::string>{"/p/a.png", "/p/b.png", "/p/c.png"}));
  EXPECT_EQ(rows(dialog.file_list()),
            (std::vector<std::string>{"/p/a.png", "/p/b.png", "/p/c.png"}));
  dialog._add_images(); // cancelled
  EXPECT_EQ(dialog.selected_paths().size(), 3u);

  window.interp().call("update");
  // Unlike the panel's list, a click past the rows here picks the nearest one, so y = 1000 lands
  // on c in row 2.
  dialog._popup_ctx(1000, 10, 10); // below the last row: the nearest row, the last
  call({dialog.context_menu().path(), "unpost"});
  EXPECT_EQ(call({dialog.context_menu().path(), "entrycget", "Remove Selected", "-state"}),
            "normal");
  // Without a selection the removal has to use the row remembered from the menu, which takes out
  // c.
  dialog.file_list().call("selection", "clear", 0, "end");
  dialog._remove_selected(); // falls back on the right-clicked row
  EXPECT_EQ(dialog.selected_paths(), (std::vector<std::string>{"/p/a.png", "/p/b.png"}));
  EXPECT_EQ(window._genai_attachment_paths.size(), 0u) << "the panel's list is untouched";

  dialog.text().insert("1.0", "\n");
  show(dialog);
  call({"event", "generate", dialog.window().path(), "<Control-Return>"});
  ASSERT_TRUE(dialog.result());
  EXPECT_EQ(dialog.result()->text, "");
  EXPECT_EQ(dialog.result()->images, (std::vector<std::string>{"/p/a.png", "/p/b.png"}));
}

// Both keys act on every platform (on X11 Tk reads Command as Mod1), and neither puts a line
// break into the text.
TEST_F(PromptDialogs, ControlAndCommandReturnSubmitThePromptAndConfirmTheDialogs) {
  auto& window = start();
  show_window();
  for (const std::string key : {"<Control-Return>", "<Command-Return>"}) {
    SCOPED_TRACE(key);
    // Forgets the calls of the previous key, so that the count of one belongs to this key alone.
    dialogs->calls.clear();
    window.genai_prompt_text.erase("1.0", "end");
    window.genai_prompt_text.insert("1.0", "Plan a diet");
    call({"focus", "-force", window.genai_prompt_text.path()});
    window.interp().call("update");
    call({"event", "generate", window.genai_prompt_text.path(), key});
    ASSERT_EQ(dialogs->calls.size(), 1u); // submitted: no model is chosen yet
    EXPECT_EQ(dialogs->calls[0].message, "No GenAI model selected.");
    // A refused submission leaves the prompt in place for another try, and the unchanged text also
    // shows that no line break was inserted.
    EXPECT_EQ(window.genai_prompt_text.get("1.0", "end-1c"), "Plan a diet");
    {
      MultilinePromptDialog dialog(window.interp(), setup("typed"));
      show(dialog);
      call({"event", "generate", dialog.text().path(), key});
      EXPECT_FALSE(dialog.is_open());
      EXPECT_EQ(dialog.result(), std::optional<std::string>("typed"));
    }
    {
      ImagePromptDialog dialog(window.interp(), setup("typed"),
                               [] { return std::vector<std::string>(); });
      show(dialog);
      call({"event", "generate", dialog.text().path(), key});
      EXPECT_FALSE(dialog.is_open());
      ASSERT_TRUE(dialog.result());
      EXPECT_EQ(dialog.result()->text, "typed");
    }
  }
}

} // namespace
} // namespace kelvane::testing
