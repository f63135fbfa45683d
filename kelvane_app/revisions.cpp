// Pending revisions of an Ask: the bar that names them, applying them as new files in the
// editors, and dropping them.
#include "kelvane_app/core/assistant_files.hpp"
#include "kelvane_app/zezozo.hpp"

namespace kelvane {
namespace {

// Carries an answer's revised texts from arrival until they are applied or dismissed. Setting them
// compares and stores them, shows the bar in the sidebar and opens the review window; applying
// writes new files, loads them into the editors and then clears; dismissing goes straight to
// clearing. These steps share the optional `_genai_pending_revisions`, and its presence is what
// allows an apply. Clearing empties it, hides the bar and closes the review window, so the three
// go away together.
std::string first_set(const std::string& preferred, const std::optional<std::string>& fallback) {
  if (!preferred.empty()) {
    return preferred;
  }
  return fallback.value_or("");
}

// The bar's second line, for a revision that fails the check; it wraps at the bar's width.
std::string check_failure_text(const PendingRevisions& pending) {
  return "It did not pass its check: " + pending.check_failure;
}

// Edits count only in a text that the answer revises, because the other editor is not overwritten.
// A Tk text read up to "end" includes the final newline that Tk adds, so `captured` must have been
// read the same way, or an untouched editor would look edited.
bool edited_since(const std::optional<std::string>& revised, const tk::Text& editor,
                  const std::string& captured) {
  return is_present(revised) && editor.get("1.0", "end") != captured;
}

} // namespace

void ZEZOZO::_build_genai_pending_bar(const tk::Widget& body) {
  genai_pending_frame = tk::create<tk::Widget>(interp_, "ttk::frame", body.child("pending"),
                                               "-style", "Sidebar.TFrame");
  interp_.call("grid", genai_pending_frame.path(), "-row", 4, "-column", 0, "-sticky", "ew",
               "-pady", tk::Obj::list({10, 0}));
  interp_.call("grid", "columnconfigure", genai_pending_frame.path(), 0, "-weight", 1);
  auto label = tk::create<tk::Widget>(interp_, "ttk::label", genai_pending_frame.child("label"),
                                      "-textvariable", genai_pending_var.name(), "-style",
                                      "SidebarSection.TLabel");
  interp_.call("grid", label.path(), "-row", 0, "-column", 0, "-sticky", "w");
  _wrap_to_width_of(genai_pending_frame, label);
  auto check = tk::create<tk::Widget>(interp_, "ttk::label", genai_pending_frame.child("check"),
                                      "-style", "SidebarSubtle.TLabel");
  interp_.call("grid", check.path(), "-row", 1, "-column", 0, "-sticky", "w");
  // "grid remove" hides the label but remembers its cell, so that a later "grid configure" with
  // just its name puts it back in row 1.
  interp_.call("grid", "remove", check.path());
  _wrap_to_width_of(genai_pending_frame, check);
  auto actions = tk::create<tk::Widget>(interp_, "ttk::frame", genai_pending_frame.child("actions"),
                                        "-style", "Sidebar.TFrame");
  interp_.call("grid", actions.path(), "-row", 2, "-column", 0, "-sticky", "e", "-pady",
               tk::Obj::list({6, 0}));
  genai_preview_button =
      tk::create<tk::Widget>(interp_, "ttk::button", actions.child("review"), "-text", "Review",
                             "-command", _command([this] { _show_pending_genai_diff_preview(); }));
  interp_.call("grid", genai_preview_button.path(), "-row", 0, "-column", 0);
  genai_apply_button =
      tk::create<tk::Widget>(interp_, "ttk::button", actions.child("apply"), "-text", "Apply",
                             "-command", _command([this] { _apply_pending_genai_revisions(); }));
  interp_.call("grid", genai_apply_button.path(), "-row", 0, "-column", 1, "-padx",
               tk::Obj::list({6, 0}));
  genai_dismiss_button =
      tk::create<tk::Widget>(interp_, "ttk::button", actions.child("dismiss"), "-text", "Dismiss",
                             "-command", _command([this] { _clear_pending_genai_revisions(); }));
  interp_.call("grid", genai_dismiss_button.path(), "-row", 0, "-column", 2, "-padx",
               tk::Obj::list({6, 0}));
  // The bar starts hidden. Its row, padding and stickiness are remembered, so naming the frame in
  // a plain "grid" call is enough to show it.
  interp_.call("grid", "remove", genai_pending_frame.path());
}

// An answer's revisions come compared from its thread; others are compared here.
void ZEZOZO::_set_pending_genai_revisions(PendingRevisions pending) {
  // This works on the by-value parameter, before anything is stored. Revisions already held are
  // replaced without a question.
  compare_revisions(pending);
  // The bar's text is taken here because the next line moves `pending` away.
  genai_pending_var.set(pending_revisions_text(pending));
  _genai_pending_revisions = std::move(pending);
  if (genai_pending_frame.built()) {
    const PendingRevisions& held = *_genai_pending_revisions;
    std::string check = genai_pending_frame.child("check");
    interp_.call(check, "configure", "-text", check_failure_text(held));
    // With no check failure the label is hidden, so the bare prefix set just above is not seen;
    // otherwise the label returns to its remembered cell.
    interp_.call("grid", held.check_failure.empty() ? "remove" : "configure", check);
    interp_.call("grid", genai_pending_frame.path());
  }
  _show_pending_genai_diff_preview();
}

// Serves both Dismiss and the end of a successful apply. It destroys the review window, where that
// window's own Close button would only hide it.
void ZEZOZO::_clear_pending_genai_revisions() {
  _genai_pending_revisions.reset();
  genai_pending_var.set("");
  if (genai_pending_frame.built()) {
    interp_.call("grid", "remove", genai_pending_frame.path());
  }
  _close_pending_genai_diff_preview();
}

void ZEZOZO::_apply_pending_genai_revisions() {
  if (!_genai_pending_revisions || !_ensure_no_active_operation("Apply revisions")) {
    return;
  }
  // Works on a copy: events handled while the question is open may reset the member, and
  // references into it would then dangle.
  PendingRevisions pending = *_genai_pending_revisions;
  // The question is put only if an edit would be lost. With just the model revised, changes in the
  // data editor do not raise it.
  if ((edited_since(pending.revised_model, model_text, pending.current_model) ||
       edited_since(pending.revised_data, data_text, pending.current_data)) &&
      !dialogs_->ask_yes_no("GenAI", "The editors changed since the answer arrived. Applying "
                                     "the revisions replaces those edits. Apply anyway?")) {
    return;
  }
  // The question ran a nested event loop: the revisions may be gone or an operation running.
  if (!_genai_pending_revisions || _active_operation) {
    return;
  }
  try {
    zendro::Folder tmp = working_tmp_folder(std::filesystem::current_path());
    // A file is written for the model even when only the data was revised, and it then takes the
    // editor's present text. Unrevised data is passed as an empty string. Each path prefers the
    // one held with the revisions and falls back to the file the editor is tied to.
    RevisionFilesRequest request{is_present(pending.revised_model) ? *pending.revised_model
                                                                   : model_text.get("1.0", "end"),
                                 pending.revised_data.value_or(""),
                                 first_set(pending.model_path, model_file),
                                 first_set(pending.data_path, data_file),
                                 first_set(pending.safe_ts, std::nullopt),
                                 pending.had_data_file};
    // Revisions without a timestamp of their own take the present time.
    if (request.safe_ts.empty()) {
      request.safe_ts = safe_timestamp(local_session_timestamp());
    }
    // The files are written while the argument is evaluated, so a write that throws gets here
    // before either editor has changed.
    _load_revisions_into_editors(pending, write_revision_files(tmp, request));
  } catch (const std::exception& error) {
    std::string message = std::string("Applying the revisions failed: ") + error.what();
    // The revisions stay pending after a failure, so the user can correct the cause and press
    // Apply again.
    dialogs_->error("GenAI", message);
    _append_output("\n" + message + "\n", pending.session_id);
    return;
  }
  _append_output("\nRevisions applied to editors.\n", pending.session_id);
  status_var->set("GenAI: revisions applied");
  _clear_pending_genai_revisions();
  // Saved last, because the session file also records `model_file` and `data_file`, which the load
  // has just changed.
  _save_session();
}

// The model editor is tied to its new file whether revised or not, the data editor only when
// the data was revised; only a revised editor gets the new text.
void ZEZOZO::_load_revisions_into_editors(const PendingRevisions& pending,
                                          const RevisionFiles& files) {
  // The references let one loop body serve both editors: assigning to `tied_file` changes the
  // member `model_file` or `data_file` itself.
  struct Part {
    std::optional<std::string> path;
    const std::optional<std::string>& text;
    tk::Text& editor;
    std::optional<std::string>& tied_file;
    tk::Widget& page;
    const char* caption;
  };
  for (const Part& part :
       {Part{files.model_path, pending.revised_model, model_text, model_file, model_frame,
             "Model: "},
        Part{files.data_path, pending.revised_data, data_text, data_file, data_frame, "Data: "}}) {
    // Without a path the editor keeps its text, its tie and its tab caption.
    if (!part.path) {
      continue;
    }
    if (is_present(part.text)) {
      _replace_editor_text(part.editor, *part.text);
    }
    part.tied_file = *part.path;
    // The editor now matches its file: it holds the revised text, or, for an unrevised model, the
    // text the file was written from.
    _mark_editor_saved(part.editor);
    // Only the file name is shown: a model path "tmp/a.txt" gives the tab "Model: a.txt".
    editor_notebook.set_tab_text(
        part.page, part.caption + std::filesystem::path(*part.path).filename().string());
  }
  // Recorded after the loop, so that the session's snapshot holds the texts as they stand once the
  // revisions are in.
  if (pending.session_id) {
    _record_output_session_artifacts(pending.session_id,
                                     std::optional(_editor_run_text(model_text)),
                                     std::optional(_editor_run_text(data_text)));
  }
  highlight(model_text, false);
  highlight(data_text, true);
}

} // namespace kelvane
