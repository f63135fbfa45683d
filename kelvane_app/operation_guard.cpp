// One long operation at a time: refusal, start, finish by identity, editor lock, interrupt.
#include "kelvane_app/zezozo.hpp"

namespace kelvane {

// The answer depends only on whether the slot is empty on entry. A refusal goes to the status bar
// and then to a box, each in its own try, so a failure in one neither hides the other nor turns
// the refusal into a start.
bool ZEZOZO::_ensure_no_active_operation(const std::string& requested_label) {
  if (!_active_operation) {
    return true;
  }
  // Built before the box opens, as the text copies the label while the operation is certain to
  // exist.
  std::string message = _active_operation->label +
                        " is already running. Wait for it to finish before starting " +
                        requested_label + ".";
  try {
    status_var->set(message);
  } catch (const std::exception&) {
    log_failure("Showing the refusal in the status bar");
  }
  try {
    dialogs_->info(requested_label, message);
  } catch (const std::exception&) {
    log_failure("Showing the refusal");
  }
  // The box runs a nested event loop: whatever ran there may have ended the operation, but
  // this request was refused all the same.
  return false;
}

std::shared_ptr<ForegroundOperation>
ZEZOZO::_start_foreground_operation(const ForegroundOperationRequest& request,
                                    std::optional<EditorRunTexts> editor_texts) {
  // The check comes first, so a refused request begins no output session.
  if (!_ensure_no_active_operation(request.label)) {
    return nullptr;
  }
  std::string session_id = _begin_new_output_session(request.header, std::move(editor_texts));
  auto operation = std::make_shared<ForegroundOperation>(
      request.kind, request.label, session_id, request.solver_choice, request.model_file,
      request.data_file, request.explain_after_solve);
  // Set before the refresh, which derives the editor lock and the menu from this slot.
  _active_operation = operation;
  status_var->set(request.status);
  _refresh_foreground_operation_ui();
  return operation;
}

void ZEZOZO::_finish_foreground_operation(const std::shared_ptr<ForegroundOperation>& operation) {
  // Compares identity, not content: a late finish from an interrupted operation must not clear a
  // newer one, and a second finish does nothing.
  if (!operation || _active_operation != operation) {
    return;
  }
  _active_operation.reset();
  _refresh_foreground_operation_ui();
}

void ZEZOZO::_refresh_foreground_operation_ui() {
  _set_editors_locked(_active_operation != nullptr);
  if (_genai_loading && _genai_provider_models.models.empty()) {
    _show_genai_loading_with_interrupt();
  } else if (genai_menu.built()) {
    _populate_genai_model_menus(_genai_provider_models);
  }
  _refresh_genai_panel_state();
}

// While discovery runs, the menu offers the running operation's interrupt below the
// loading line.
void ZEZOZO::_show_genai_loading_with_interrupt() {
  try {
    _show_genai_loading_menu();
    if (_active_operation) {
      genai_menu.add_separator();
      genai_menu.add_command("Interrupt " + _active_operation->label, _genai_interrupt_command);
    }
    _set_genai_cascade_state("normal");
  } catch (const std::exception&) {
    log_failure("Offering the interrupt in the GenAI menu");
  }
}

void ZEZOZO::_set_editors_locked(bool locked) {
  const std::string target = locked ? "disabled" : "normal";
  for (const auto* editor : {&model_text, &data_text}) {
    // Touches an editor only when it is built, still exists and has the other state, so repeated
    // refreshes cost no configure call.
    if (editor->built() && editor->exists() && editor->cget("-state") != target) {
      editor->configure("-state", target);
    }
  }
}

void ZEZOZO::interrupt_active_operation() {
  // This copy keeps the record alive after the finish below empties the slot.
  std::shared_ptr<ForegroundOperation> operation = _active_operation;
  if (!operation) {
    return;
  }
  // A solve that is starting or has a live process is left to stop_model; a solve in neither state
  // falls through to the general cancellation.
  if (operation->kind == OperationKind::solve &&
      (_starting_solve || (_solver_process && _solver_process->is_alive()))) {
    stop_model();
    return;
  }
  // Raised before the cancellation, so a thread which that wakes already finds the flag set.
  operation->cancel_requested = true;
  operation->cancellation->cancel();
  _append_output("\nOperation interrupted by user.\n", operation->session_id);
  status_var->set(operation->label + " interrupted.");
  _finish_foreground_operation(operation);
}

} // namespace kelvane
