// Opening and saving files: failures shown with their reason, ties kept, a fresh undo
// history and the caret at the start after a file is read in.
#include "gui_fixture.hpp"

#include <fstream>

namespace kelvane::testing {
namespace {

// Dialogs are scripted: a path put in file_answers is the user's choice for the next file dialog,
// and what was shown is read back from calls.
class Files : public GuiTest {
protected:
  void write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // the test opens it. Binary mode keeps the bytes as given.
    std::ofstream(work_dir / name, std::ios::binary) << bytes;
  }
  std::string path(const std::string& name) { return (work_dir / name).string(); }
  ZEZOZO& with_model_open() {
    auto& window = start();
    write("a.mod", "dvar int a;\n");
    dialogs->file_answers = {path("a.mod")};
    window.open_model();
    return window;
  }
  void expect_error_naming(const std::string& name, const std::string& reason) {
    // Only the newest dialog is examined, so call this right after the failing step. The assertion
    // keeps back() off an empty list, but it returns from this helper alone and the test goes on.
    ASSERT_FALSE(dialogs->calls.empty());
    const auto& shown = dialogs->calls.back();
    EXPECT_EQ(shown.kind, "error");
    EXPECT_NE(shown.message.find(name), std::string::npos) << shown.message;
    EXPECT_NE(shown.message.find(reason), std::string::npos) << shown.message;
  }
};

TEST_F(Files, OpenOfANonUtf8FileShowsWhyAndKeepsTheEditor) {
  auto& window = with_model_open();
  // A lone E9 byte starts a three-byte sequence in UTF-8, and the space after it cannot continue
  // one, so decoding has to fail.
  write("latin1.mod", "int caf\xE9 = 1;\n");
  dialogs->file_answers = {path("latin1.mod")};
  window.open_model();
  expect_error_naming("latin1.mod", "Not UTF-8 text");
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "dvar int a;\n");
  EXPECT_EQ(window.model_file, path("a.mod"));
  EXPECT_EQ(window.editor_notebook.tab_text(window.model_frame), "Model: a.mod");
}

TEST_F(Files, SavesToAPlaceThatCannotBeWrittenShowWhyAndKeepTheTie) {
  auto& window = with_model_open();
  // The added line makes the editor differ from the file, so the unsaved check further down shows
  // that a failed save does not count as a save.
  window.model_text.insert("end", "dvar int b;");
  dialogs->file_answers = {"/proc/version"};
  window.save_model_as();
  expect_error_naming("version", "[Errno");
  EXPECT_EQ(window.model_file, path("a.mod"));
  EXPECT_EQ(window.editor_notebook.tab_text(window.model_frame), "Model: a.mod");
  EXPECT_TRUE(window._has_unsaved_editor_text());

  // Setting the field gives the data editor a tie without a dialog. The failed save must leave
  // that tie alone too.
  window.data_file = "/proc/version";
  window.save_data();
  expect_error_naming("version", "[Errno");
  EXPECT_EQ(window.data_file, "/proc/version");
  EXPECT_EQ(read_file(work_dir / "a.mod"), "dvar int a;\n");
}

TEST_F(Files, AfterOpenUndoNeverBringsBackThePreviousTextAndTheCaretIsAtTheStart) {
  auto& window = with_model_open();
  window.model_text.insert("end", "\ndvar int typed;");
  write("b.mod", "dvar int b;\ndvar int c;\n");
  dialogs->yes_no_answers = {true};
  dialogs->file_answers = {path("b.mod")};
  window.open_model();
  EXPECT_EQ(window.model_text.index("insert"), "1.0");
  EXPECT_EQ(window.status_caret_var->get(), "Ln 1, Col 0");
  // Were the load itself undoable, the first undo would take it back and the second could reach
  // the typed line.
  window._undo();
  window._undo();
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "dvar int b;\ndvar int c;\n");
}

TEST_F(Files, AKeyReleasedOverTheModelAfterOpeningDataShowsTheDataCaret) {
  auto& window = start();
  window.model_text.insert("1.0", "dvar int a;\ndvar int b;");
  window.model_text.mark_set("insert", "2.4");
  write("d.dat", "n = 1;\n");
  dialogs->file_answers = {path("d.dat")};
  window.open_data();
  window._on_text_change(window.model_text, false); // the menu key's release
  EXPECT_EQ(window.status_caret_var->get(), "Ln 1, Col 0");
}

} // namespace
} // namespace kelvane::testing

namespace kelvane::testing {
namespace {

using Shortcuts = GuiTest;

TEST_F(Shortcuts, GlobalKeysDoNothingWhileADialogHoldsTheGrab) {
  auto& window = start();
  focus_editor(window.model_text);
  call({"toplevel", ".modal_dialog"});
  call({"entry", ".modal_dialog.entry"});
  call({"pack", ".modal_dialog.entry"});
  // Tk refuses a grab on a window that is not viewable yet, so the dialog has to be mapped first.
  call({"update"});
  call({"grab", "set", ".modal_dialog"});
  for (const char* key : {"<Control-n>", "<Control-s>", "<Control-r>"}) {
    call({"event", "generate", ".modal_dialog.entry", key});
    call({"event", "generate", window.model_text.path(), key});
  }
  EXPECT_TRUE(dialogs->calls.empty());
  EXPECT_FALSE(window._active_operation);
  EXPECT_EQ(window.status_message_var->get(), "Ready");
  // The same key works once the grab is gone, so the silence above came from the grab and not from
  // a missing binding.
  call({"grab", "release", ".modal_dialog"});
  call({"event", "generate", window.model_text.path(), "<Control-n>"});
  EXPECT_EQ(window.status_message_var->get(), "New model created. Ready.");
}

} // namespace
} // namespace kelvane::testing
