// Solve & Explain: the editors saved and tied to their files, a solve, and for a successful
// solve the default assistant method's explanation in the solve's own session.
#include "kelvane_app/core/explanation.hpp"
#include "kelvane_app/zezozo.hpp"

#include "zendro/genai/method_registry.hpp"
#include "zendro/genai/secret_redaction.hpp"

#include <thread>

namespace kelvane {
namespace genai = zendro::genai;
namespace {

// Folds an empty string into nullopt, so a setting left blank and one not set at all reach the
// call options alike: "" becomes nullopt, "abc" stays "abc".
std::optional<std::string> non_empty(const std::optional<std::string>& value) {
  return value && !value->empty() ? value : std::nullopt;
}

} // namespace

// Without a chosen model the solve still runs; its explanation request then goes without a
// provider and model, and the session says the request failed and why.
void ZEZOZO::_genai_solve_and_explain() {
  // Refused before anything is written: a running worker may be reading those files.
  if (_solver_process && _solver_process->is_alive()) {
    dialogs_->info("Solve Model", "Model is already running.");
    return;
  }
  if (!_ensure_no_active_operation("Solve Model")) {
    return;
  }
  // No paths means nothing was settled to solve: the command ends here with the tied files and tab
  // captions as they were.
  auto paths = _ensure_model_data_saved();
  if (!paths) {
    return;
  }
  model_file = paths->first;
  data_file = paths->second;
  // Captions and colours are decoration. They sit in separate try blocks, so a failure in one is
  // logged and holds back neither the other nor the solve.
  try {
    editor_notebook.set_tab_text(
        model_frame, "Model: " + std::filesystem::path(*model_file).filename().string());
    editor_notebook.set_tab_text(data_frame,
                                 "Data: " + std::filesystem::path(*data_file).filename().string());
  } catch (const std::exception&) {
    log_failure("Naming the editor tabs after the saved files");
  }
  try {
    highlight(model_text, false);
    highlight(data_text, true);
  } catch (const std::exception&) {
    log_failure("Colouring the editors");
  }
  run_model(true, paths->first, paths->second);
}

tk::Flow ZEZOZO::_genai_solve_and_explain_shortcut() {
  _genai_solve_and_explain();
  return tk::Flow::stop;
}

// Must be called on the Tk thread. The request runs on a detached thread that holds its own copies
// of the results and options, and a share of the operation. Widget work goes back through the
// poster.
void ZEZOZO::_start_solve_explanation(const std::shared_ptr<ForegroundOperation>& operation,
                                      const zendro::Value& results) {
  // The thread captures this by reference. That refers to the method object itself, not to a local
  // of this function, so the object has to outlive the request.
  const genai::MethodModule& module =
      genai_method_module_ ? *genai_method_module_ : genai::default_method_module();
  genai::CallOptions options{non_empty(genai_model), non_empty(genai_provider), {}};
  tk::MainThreadPoster poster = interp_.poster();
  std::thread([this, &module, options, poster, operation, results] {
    // The text is copied into the posted closure, because the caller's string may be gone by the
    // time the Tk thread runs it.
    auto append = [&](const std::string& text) {
      poster.post([this, operation, text] { _append_output(text, operation->session_id); });
    };
    auto finish = [&] {
      poster.post([this, operation] { _finish_foreground_operation(operation); });
    };
    try {
      if (operation->cancel_requested) {
        return;
      }
      std::string prompt = explanation_prompt(results);
      std::string model_path = operation->model_file.value_or("");
      std::string data_path = operation->data_file.value_or("");
      if (operation->cancel_requested) {
        return;
      }
      append("\n[GenAI] Requesting explanation...\n");
      genai::Feedback answer;
      try {
        // Blocks until the answer is there. The inner try keeps a failed request, whose reason the
        // session shows, apart from the other failures caught at the end of the thread.
        answer = module.generative_feedback({prompt, {}}, model_path, data_path, options);
      } catch (const std::exception& error) {
        // Redacted once, before the message goes to either the log or the session, so both show
        // the same text.
        std::string reason = genai::redact(error.what());
        logger_.warning("Explanation request failed: " + reason);
        append("\n[GenAI] Error requesting explanation:\n" + reason + "\n");
        finish();
        return;
      }
      if (operation->cancel_requested) {
        finish();
        return;
      }
      append("\n[GenAI] Explanation:\n" +
             explanation_text(answer.feedback, answer.revised_model, answer.revised_data) + "\n");
      poster.post([this] { status_var->set("GenAI: explanation complete"); });
      finish();
    } catch (...) {
      // An exception leaving a thread function ends the whole program, so nothing may get past
      // this point. Reporting can throw too, hence the second try around it.
      log_failure("Explaining the solution");
      try {
        append("\n[GenAI] Explanation failed.\n");
        finish();
      } catch (...) {
        log_failure("Reporting the failed explanation");
      }
    }
  }).detach();
}

} // namespace kelvane
