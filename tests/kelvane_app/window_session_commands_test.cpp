// The sessions list's commands: the context menu, preview, diff and restore of a snapshot,
// the diff views, rename and delete (rows found again by id), New Session, and Export.
#include "gui_fixture.hpp"

#include <filesystem>
#include <fstream>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// The value array is declared with three dots, so the model also needs data text; the export tests
// pair it with "value = [3, 5];".
const char* const kKnapsackModel = "range Items = 1..2;\n"
                                   "int value[Items] = ...;\n"
                                   "dvar boolean take[Items];\n"
                                   "maximize sum(i in Items) value[i] * take[i];\n"
                                   "subject to {\n"
                                   "  one: sum(i in Items) take[i] <= 1;\n"
                                   "}\n";

class SessionCommands : public GuiTest {
protected:
  // Erasing first makes this a replacement. Tk ignores edits to a disabled text widget, so the
  // text has to be set before an operation locks the editors.
  void set_text(const tk::Text& editor, const std::string& text) {
    editor.erase("1.0", "end");
    editor.insert("end", text);
  }
  // Setting the selection from code raises no selection event in Tk, so the console goes on
  // showing the session it showed before. The commands under test read the selection themselves.
  void select_row(int row) {
    ide->request_listbox.call("selection", "clear", 0, "end");
    ide->request_listbox.call("selection", "set", row);
  }
  std::string console() { return ide->output_text.get("1.0", "end-1c"); }
  std::vector<std::string> toplevels_titled(const std::string& title) {
    std::vector<std::string> found;
    for (const tk::Obj& child :
         ide->interp().call("winfo", "children", ".").elements(ide->interp().raw())) {
      std::string path = child.str();
      if (call({"winfo", "class", path}) == "Toplevel" && call({"wm", "title", path}) == title) {
        found.push_back(path);
      }
    }
    return found;
  }
  // Splits at line feeds and keeps empty lines. Text that ends with a line feed gives a last empty
  // string, so "a\n" becomes "a" and "", and an empty widget gives one empty string.
  std::vector<std::string> lines_of(const std::string& text_path) {
    std::vector<std::string> lines;
    std::string text = call({text_path, "get", "1.0", "end-1c"});
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
  }
  // Answers the next short-text dialog from inside its wait: sets the text and presses OK,
  // or cancels when answer is none.
  void answer_short_text(std::optional<std::string> answer,
                         std::function<void()> meanwhile = nullptr) {
    // The call that opens the dialog does not return until it is answered, so the answer has to be
    // scheduled before that call; the timer then fires inside the dialog's event loop. The
    // captures are copies because this helper has returned by then.
    ide->interp().after(50, [this, answer, meanwhile] {
      std::vector<std::string> open = toplevels_titled("Change label");
      ASSERT_EQ(open.size(), 1u); // the test then ends at its time-out
      std::string dialog = open[0];
      if (meanwhile) {
        meanwhile();
      }
      if (answer) {
        // The entry shows a Tcl variable. Its name is read from the widget, and setting the
        // variable changes the entry's text without any typing.
        call({"set", call({dialog + ".body.entry", "cget", "-textvariable"}), *answer});
        call({dialog + ".body.buttons.ok", "invoke"});
      } else {
        // Tk sends key events to the window that has the focus, so the entry takes the focus and
        // pending events are handled before Escape is generated.
        call({"focus", "-force", dialog + ".body.entry"});
        call({"update"});
        call({"event", "generate", dialog + ".body.entry", "<Escape>"});
      }
    });
  }
};

// Checks the menu twice: over an empty list, where the three snapshot commands are disabled but
// Change label and Delete entry stay normal, and over a row whose session has a model snapshot.
TEST_F(SessionCommands, TheContextMenuEnablesSnapshotCommandsOnlyForASnapshot) {
  auto& window = start();
  window._on_request_right_click(5, 100, 100);
  call({window.request_context_menu.path(), "unpost"});
  EXPECT_EQ(window._last_request_popup_index, std::nullopt);
  auto states = [&] {
    std::vector<std::string> found;
    // Covers entries 0 to 5, with the separator at 3. A separator has no label to ask for, so it
    // gets a fixed mark.
    for (int i = 0; i <= 5; ++i) {
      found.push_back(window.request_context_menu.entry_type(i) == "separator"
                          ? "---"
                          : window.request_context_menu.entry_label(i) + ":" +
                                window.request_context_menu.entrycget(i, "-state"));
    }
    return found;
  };
  EXPECT_EQ(states(),
            (std::vector<std::string>{"Preview:disabled", "Diff:disabled", "Restore:disabled",
                                      "---", "Change label:normal", "Delete entry:normal"}));
  window._clear_output("Solve: Solving model...");
  window._record_output_session_artifacts(window.output_sessions._current_output_session_id,
                                          std::optional<std::string>("m"));
  window._on_request_right_click(200, 100, 100);
  call({window.request_context_menu.path(), "unpost"});
  EXPECT_EQ(window._last_request_popup_index, 0);
  EXPECT_EQ(states()[0], "Preview:normal");
  EXPECT_EQ(states()[2], "Restore:normal");
}

TEST_F(SessionCommands, DiffViewsShowMarkedTaggedLinesInTheThemeAndFont) {
  auto& window = start();
  window._change_font_size(16);
  auto page = tk::create<tk::Widget>(window.interp(), "toplevel", ".page");
  tk::Text view = window._create_diff_preview_text(page);
  EXPECT_EQ(call({"lindex", view.cget("-font"), "1"}), "15");
  EXPECT_EQ(view.cget("-wrap"), "none");
  window._populate_diff_preview_text(view, "gone\nsame\nold", "new");
  window._populate_diff_preview_text(view, "keep\nx = 1;\n", "keep\nx = 2;\n\n");
  EXPECT_EQ(lines_of(view.path()),
            (std::vector<std::string>{"--- Historical", "+++ Current", "", "  keep", "- x = 1;",
                                      "+ x = 2;", "+ ", ""}));
  EXPECT_EQ(view.tag_names("5.0"), (std::vector<std::string>{"diff_remove"}));
  EXPECT_EQ(view.tag_names("6.0"), (std::vector<std::string>{"diff_add"}));
  EXPECT_EQ(view.tag_names("4.0"), (std::vector<std::string>{"diff_context"}));
  EXPECT_EQ(view.tag_names("1.0"), (std::vector<std::string>{"diff_header"}));
  EXPECT_EQ(view.cget("-bg"), "#ffffff");
  // The view is read-only once filled. The next fill still changes its text, so filling has to
  // enable the view first and disable it again afterwards.
  EXPECT_EQ(view.cget("-state"), "disabled");
  window.theme_var.set("darkly");
  window._populate_diff_preview_text(view, "", "");
  EXPECT_EQ(lines_of(view.path()),
            (std::vector<std::string>{"--- Historical", "+++ Current", "", ""}));
  EXPECT_EQ(view.cget("-bg"), "#1f2329");
  EXPECT_EQ(view.tag_cget("diff_add", "-background"), "#12261b");
}

TEST_F(SessionCommands, ColouringADiffViewFollowsTheTheme) {
  auto& window = start();
  auto page = tk::create<tk::Widget>(window.interp(), "toplevel", ".page");
  tk::Text view = window._create_diff_preview_text(page);
  struct Case {
    const char* theme;
    std::vector<std::string> colours; // bg, fg, caret, header fg, add bg/fg, remove bg/fg, context
  };
  const Case cases[] = {
      {"darkly",
       {"#1f2329", "#e6edf3", "#e6edf3", "#8b949e", "#12261b", "#7ee787", "#30151b", "#ffa198",
        "#e6edf3"}},
      {"flatly",
       {"#ffffff", "#24292f", "#24292f", "#57606a", "#e6ffec", "#1a7f37", "#ffebe9", "#cf222e",
        "#24292f"}},
  };
  // Both themes are applied to the same view, dark first, so the light pass also shows that no
  // dark colour is left behind in the nine options read.
  for (const auto& [theme, colours] : cases) {
    SCOPED_TRACE(theme);
    window.theme_var.set(theme);
    window._configure_diff_preview_tags(view);
    EXPECT_EQ(
        (std::vector<std::string>{
            view.cget("-bg"), view.cget("-fg"), view.cget("-insertbackground"),
            view.tag_cget("diff_header", "-foreground"), view.tag_cget("diff_add", "-background"),
            view.tag_cget("diff_add", "-foreground"), view.tag_cget("diff_remove", "-background"),
            view.tag_cget("diff_remove", "-foreground"),
            view.tag_cget("diff_context", "-foreground")}),
        colours);
  }
}

TEST_F(SessionCommands, PreviewAndDiffOpenOnePagePerSnapshotEntry) {
  auto& window = start();
  set_text(window.model_text, "a\nb");
  set_text(window.data_text, "d = 1;");
  std::string id = window._clear_output("Solve: Solving model...");
  // Replaces the model text recorded from the editor, "a\nb", with "a\nold", so history and editor
  // differ in their second line. SESSION_ARTIFACT_UNSET leaves the recorded data text as it is.
  window._record_output_session_artifacts(id, std::optional<std::string>("a\nold"),
                                          SESSION_ARTIFACT_UNSET);
  // Recording std::nullopt would store the text "None", so the data text is taken out of the
  // snapshot directly. With no data text the notebook gets a model page alone.
  window.output_sessions._output_session_artifacts.find(id)->edit().data_text.reset();
  window._show_session_model_preview();
  window._show_session_model_diff();
  ASSERT_EQ(toplevels_titled("Preview Session Model").size(), 1u);
  ASSERT_EQ(toplevels_titled("Diff Against Current Model").size(), 1u);
  std::string preview = toplevels_titled("Preview Session Model")[0];
  EXPECT_EQ(call({preview + ".notebook", "tabs"}), preview + ".notebook.model");
  EXPECT_EQ(call({preview + ".notebook", "tab", "0", "-text"}), "Model");
  EXPECT_EQ(call({preview + ".notebook.model.diff.text", "get", "1.0", "end-1c"}), "a\nold");
  std::string diff = toplevels_titled("Diff Against Current Model")[0];
  // Tk computes a window's size when idle, so that work is done before the geometry is read. The
  // first seven characters are the size; the screen position follows them and is not checked.
  call({"update", "idletasks"});
  EXPECT_EQ(call({"wm", "geometry", diff}).substr(0, 7), "980x700");
  EXPECT_EQ(
      lines_of(diff + ".notebook.model.diff.text"),
      (std::vector<std::string>{"--- Historical", "+++ Current", "", "  a", "- old", "+ b", ""}));
  call({diff + ".close", "invoke"});
  EXPECT_TRUE(toplevels_titled("Diff Against Current Model").empty());

  select_row(0);
  window.output_sessions._output_session_artifacts.erase(id);
  window._show_session_model_diff();
  ASSERT_FALSE(dialogs->calls.empty());
  EXPECT_EQ(dialogs->calls.back().title, "Models");
  EXPECT_EQ(dialogs->calls.back().message,
            "No saved model/data pair is associated with the selected session.");
}

// Declines the question once, accepts it once, and then tries again during an operation. The
// answers are used in the order given, so the first restore leaves the edited text in place.
TEST_F(SessionCommands, RestorePutsTheSnapshotBackAndIsRefusedWhileAnOperationRuns) {
  auto& window = start();
  set_text(window.model_text, "saved model");
  set_text(window.data_text, "saved data");
  window._clear_output("Solve: Solving model...");
  set_text(window.model_text, "edited");
  window.model_file = "/tmp/m.mod";
  dialogs->yes_no_answers = {false, true};
  window._restore_session_model();
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "edited");
  window._restore_session_model();
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "saved model");
  // The restored text no longer belongs to the opened file, so the path is dropped and both tabs
  // name the snapshot instead.
  EXPECT_EQ(window.model_file, std::nullopt);
  EXPECT_EQ(window.editor_notebook.tab_text(window.model_frame), "Model: session snapshot");
  EXPECT_EQ(window.editor_notebook.tab_text(window.data_frame), "Data: session snapshot");
  EXPECT_EQ(window.status_message_var->get(), "Model restored from session");

  // Comes before the operation starts, because a running assistant operation disables the editors
  // and Tk would ignore the change.
  set_text(window.model_text, "edited again");
  window._start_foreground_operation({OperationKind::genai_generate, "Generate Model & Data",
                                      "GenAI: ...", "GenAI: generating ...", std::nullopt,
                                      std::nullopt, std::nullopt, false});
  // The operation began a session of its own at row 0, which pushed the one with the snapshot to
  // row 1.
  select_row(1);
  window._restore_session_model();
  EXPECT_EQ(dialogs->calls.back().title, "Restore Model");
  EXPECT_EQ(dialogs->calls.back().message,
            "Generate Model & Data is already running. Wait for it to finish before starting "
            "Restore Model.");
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "edited again");
  EXPECT_NE(window.status_message_var->get(), "Model restored from session");
}

TEST_F(SessionCommands, RenameTrimsChecksLengthAndRenamesTheRowOfItsSessionId) {
  auto& window = start();
  std::string older = window._clear_output("Solve: Solving model...");
  std::string newer = window._clear_output("Export model...");
  select_row(1);
  // The euro sign takes three bytes in UTF-8. The trimmed label has 49 characters in 51 bytes, so
  // it passes the limit of 50 only if characters are counted and not bytes. With its two leading
  // spaces and the tab the answer has 52 characters, so trimming has to come before the length
  // check.
  answer_short_text("  Fifty \xE2\x82\xAC " + std::string(41, 'x') + "\t");
  window._rename_selected_request();
  std::string label = "Fifty \xE2\x82\xAC " + std::string(41, 'x');
  EXPECT_EQ(*window.output_sessions._output_session_label.find(older), label);
  std::string timestamp = *window.output_sessions._output_session_timestamp.find(older);
  EXPECT_EQ(window.request_listbox.get(1), timestamp + " \xE2\x80\xA2 " + label);
  EXPECT_EQ(window.request_listbox.selection(), (std::vector<int>{1}));

  // The first answer is one character over the limit. The second is an em space between plain
  // spaces, so trimming has to know Unicode white space to find it empty.
  for (const auto& [answer, message] :
       {std::pair{std::string(51, 'y'), "The session label cannot exceed 50 characters."},
        std::pair{std::string(" \xE2\x80\x83 "), "The session label cannot be empty."}}) {
    select_row(1);
    answer_short_text(answer);
    window._rename_selected_request();
    EXPECT_EQ(dialogs->calls.back().message, message);
    EXPECT_EQ(*window.output_sessions._output_session_label.find(older), label);
  }
  select_row(1);
  answer_short_text(std::nullopt);
  window._rename_selected_request();
  EXPECT_EQ(*window.output_sessions._output_session_label.find(older), label);

  // While the dialog is open a new session pushes the row down; the rename follows its id.
  select_row(0);
  answer_short_text("Renamed", [&] { window._clear_output("Solve: Solving model..."); });
  window._rename_selected_request();
  EXPECT_EQ(window.request_listbox.get(1), window.output_sessions.display_of(newer));
  EXPECT_TRUE(window.request_listbox.get(1).ends_with(" \xE2\x80\xA2 Renamed"));
}

// Deletes the session from inside the rename dialog's wait and then presses OK. Storing the label
// without looking the id up first would bring back entries for a session that is no longer in the
// list.
TEST_F(SessionCommands, ARenameOfASessionDeletedMeanwhileStoresNothing) {
  auto& window = start();
  std::string id = window._clear_output("Solve: Solving model...");
  select_row(0);
  answer_short_text("Late", [&] {
    dialogs->yes_no_answers = {true};
    window._delete_selected_request();
  });
  window._rename_selected_request();
  EXPECT_EQ(window.output_sessions._output_session_label.find(id), nullptr);
  EXPECT_EQ(window.output_sessions._output_session_display.find(id), nullptr);
  EXPECT_EQ(window.request_listbox.size(), 0);
}

TEST_F(SessionCommands, DeleteFindsItsRowAgainByIdAndShowsTheSessionThatTakesItsPlace) {
  auto& window = start();
  std::string first = window._clear_output("Solve: Solving model...");
  window._append_output("first text\n", first);
  std::string second = window._clear_output("Export model...");
  select_row(1);
  dialogs->yes_no_answers = {true};
  // A new session arrives while the question is open and moves every row down.
  std::string third;
  dialogs->while_asking = [&] { third = window._clear_output("Solve: Solving model..."); };
  window._delete_selected_request();
  // The list was second, first and became third, second, first during the question, which moved
  // the chosen session from row 1 to row 2. Deleting row 1 would have lost the second session. The
  // deleted row was the last, so the selection falls back to the new last row, 1, and its session
  // is shown.
  EXPECT_EQ(window.output_sessions._output_session_ids, (std::vector<std::string>{third, second}));
  EXPECT_EQ(window.output_sessions._output_sessions.find(first), nullptr);
  EXPECT_EQ(window.request_listbox.size(), 2);
  EXPECT_EQ(window.request_listbox.selection(), (std::vector<int>{1}));
  EXPECT_EQ(window.output_sessions._viewing_output_session_id, second);
  EXPECT_EQ(window.status_message_var->get(), "Session deleted.");

  auto operation = window._start_foreground_operation(
      {OperationKind::genai_generate, "Generate Model & Data", "GenAI: ...",
       "GenAI: generating ...", std::nullopt, std::nullopt, std::nullopt, false});
  select_row(0);
  window._delete_selected_request();
  EXPECT_EQ(dialogs->calls.back().message,
            "The active output session cannot be deleted while its operation is running.");
  // Ends the operation so that the loop below can delete its session too.
  window._finish_foreground_operation(operation);

  // The row count is read once, so the loop ends after that many passes even if a deletion is
  // refused. Each pass queues its own yes.
  for (int left = window.request_listbox.size(); left > 0; --left) {
    select_row(0);
    dialogs->yes_no_answers = {true};
    window._delete_selected_request();
  }
  EXPECT_EQ(console(), "");
  EXPECT_TRUE(window.request_listbox.selection().empty());
  // The file is written after the command returns, so its content is waited for; an empty object
  // shows that the last deletion was saved too.
  EXPECT_TRUE(pump_until([&] {
    return read_file(work_dir / ".zendro_session").find("\"output_sessions\": {}") !=
           std::string::npos;
  }));
}

TEST_F(SessionCommands, NewSessionEmptiesEverythingAndRemovesTheSessionFile) {
  auto& window = start();
  set_text(window.model_text, "model");
  window.model_file = "/tmp/m.mod";
  window._clear_output("Solve: Solving model...");
  ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(work_dir / ".zendro_session"); }));
  dialogs->yes_no_answers = {false, true};
  window.new_session();
  EXPECT_EQ(window.request_listbox.size(), 1);
  window.new_session();
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "");
  EXPECT_EQ(window.model_file, std::nullopt);
  EXPECT_EQ(window.request_listbox.size(), 0);
  EXPECT_TRUE(window.output_sessions._output_session_ids.empty());
  EXPECT_EQ(window.output_sessions._current_output_session_id, std::nullopt);
  EXPECT_EQ(console(), "Session cleared.\n");
  EXPECT_EQ(window.status_message_var->get(), "Session cleared.");
  // Checked without handling further events, so the file has to be gone when new_session()
  // returns.
  EXPECT_FALSE(std::filesystem::exists(work_dir / ".zendro_session"));
  EXPECT_EQ(window.editor_notebook.tab_text(window.model_frame), "Model");
}

// The folder is made after start(), so loading does not meet it. Removing the session file must
// neither delete a folder of that name nor report it as an error.
TEST_F(SessionCommands, NewSessionLeavesAFolderInTheFilesPlaceAlone) {
  auto& window = start();
  std::filesystem::create_directory(work_dir / ".zendro_session");
  dialogs->yes_no_answers = {true};
  window.new_session();
  EXPECT_EQ(window.status_message_var->get(), "Session cleared.");
  EXPECT_EQ(console(), "Session cleared.\n");
  EXPECT_EQ(window.request_listbox.size(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(work_dir / ".zendro_session"));
}

class Export : public SessionCommands {
protected:
  // An export ends by clearing _active_operation. Events are pumped while waiting because the
  // outcome is handled in the window; the 30 seconds leave time for the compile.
  bool wait_for_export() {
    return pump_until([this] { return !ide->_active_operation; }, 30s);
  }
};

TEST_F(Export, AProgramIsCompiledOffTheWindowThreadAndSavedWithoutItsLastLine) {
  auto& window = start();
  set_text(window.model_text, kKnapsackModel);
  set_text(window.data_text, "value = [3, 5];\n");
  window.model_file = (work_dir / "knap.mod").string();
  window.solver.set("scipy");
  dialogs->file_answers = {(work_dir / "out.py").string()};
  window.export_model();
  ASSERT_TRUE(window._active_operation);
  EXPECT_EQ(window._active_operation->label, "Export model");
  ASSERT_TRUE(wait_for_export());
  ASSERT_EQ(dialogs->calls.back().kind, "save_file_named");
  // The suggested name joins the model file's stem and the solver: knap.mod with scipy gives
  // knap_scipy.py.
  EXPECT_EQ(dialogs->calls.back().message, "knap_scipy.py");
  std::string program = read_file(work_dir / "out.py");
  EXPECT_NE(program.find("import"), std::string::npos);
  EXPECT_FALSE(program.ends_with("\n"));
  EXPECT_EQ(program.find("results_container['gurobi_output'] = results"), std::string::npos);
  EXPECT_EQ(window.status_message_var->get(),
            "Exported model to " + (work_dir / "out.py").string());
  EXPECT_EQ(console(), "Export model...\n");
  EXPECT_EQ(*window.output_sessions._output_session_label.find(
                *window.output_sessions._current_output_session_id),
            "Export");
}

TEST_F(Export, ACompileFailureIsReportedAndNothingIsSaved) {
  auto& window = start();
  set_text(window.model_text, "dvar int x\nminimize x;");
  window.export_model();
  ASSERT_TRUE(wait_for_export());
  // Console text arrives in batches, so it may still be on its way when the operation has ended.
  EXPECT_TRUE(pump_until([&] {
    return console().starts_with("Export model...\n\nExport failed:\n");
  })) << console();
  EXPECT_TRUE(window.status_message_var->get().starts_with("Error: Export failed: "));
  ASSERT_FALSE(dialogs->calls.empty());
  EXPECT_EQ(dialogs->calls.back().kind, "error");
  EXPECT_EQ(dialogs->calls.back().title, "Export model");
  EXPECT_TRUE(dialogs->calls.back().message.starts_with("Export failed:\n"));
}

TEST_F(Export, BlankModelCancelledDialogAndUnwritableFolder) {
  auto& window = start();
  // White space alone counts as an empty model. The export is refused before an operation starts,
  // though its session has already begun, so the console has the first line.
  set_text(window.model_text, "  \n\t\n");
  window.status_var->set("before");
  window.export_model();
  EXPECT_FALSE(window._active_operation);
  EXPECT_EQ(dialogs->calls.back().kind + "|" + dialogs->calls.back().message,
            "warning|Model editor is empty.");
  EXPECT_EQ(window.status_message_var->get(), "before");
  EXPECT_EQ(console(), "Export model...\n");

  set_text(window.model_text, kKnapsackModel);
  set_text(window.data_text, "value = [3, 5];\n");
  window.export_model(); // the save dialog is cancelled
  ASSERT_TRUE(wait_for_export());
  EXPECT_EQ(dialogs->calls.back().message, "model_gurobi.py");
  EXPECT_EQ(window.status_message_var->get(), "before");

  // The parent folder does not exist, so the compile succeeds and the write fails. That is
  // reported as an unexpected error, in words that differ from those for a failed compile.
  dialogs->file_answers = {(work_dir / "no such folder" / "out.py").string()};
  window.export_model();
  ASSERT_TRUE(wait_for_export());
  EXPECT_TRUE(pump_until([&] {
    return console().find("\nUnexpected export error:\nFileError: ") != std::string::npos;
  })) << console();
  EXPECT_TRUE(window.status_message_var->get().starts_with("Export failed: FileError: "));
  EXPECT_TRUE(dialogs->calls.back().message.starts_with("Unexpected error:\n"));
}

} // namespace
} // namespace kelvane::testing
