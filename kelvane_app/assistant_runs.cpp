// The assistant's two runs: Generate Model & Data and Ask, each on a thread of its own that
// reports progress, its result or its error to the run's output session on the Tk thread.
#include "kelvane_app/core/assistant_files.hpp"
#include "kelvane_app/core/run_progress.hpp"
#include "kelvane_app/core/text_files.hpp"
#include "kelvane_app/editor_fill.hpp"
#include "kelvane_app/zezozo.hpp"

#include "zendro/genai/model_check.hpp"
#include "zendro/genai/secret_redaction.hpp"
#include "zendro/posix/temp_folder.hpp"
#include "zendro/values/text_lines.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <typeinfo>

namespace kelvane {
namespace genai = zendro::genai;
namespace {

constexpr int kProgressTakeMs = 50;

std::string unqualified_type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);
  std::size_t colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

genai::PromptInput module_prompt(const PromptInput& prompt_input) {
  genai::PromptInput prompt{prompt_input.text, {}};
  for (const std::string& path : prompt_input.images) {
    prompt.images.push_back({path});
  }
  return prompt;
}

bool is_set(const std::optional<std::string>& value) {
  return value && !value->empty();
}

std::string file_name_of(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// A generated file as text: missing, unreadable or not UTF-8 is an error.
std::string read_generated_file(const std::string& path) {
  std::string text = read_text_file(path);
  if (!is_valid_utf8(text)) {
    throw FileError("The generated file is not UTF-8 text: '" + path + "'");
  }
  return text;
}

// Why the model and data that `texts` gives fail the toolkit's check, or why the check could
// not run, in one line; empty when they pass. The run's own outcome stands either way; an
// interrupted run's check ends it with zendro::ProcessCancelled.
template <typename Texts>
std::string check_failure_of(Texts texts,
                             const std::shared_ptr<const zendro::Cancellation>& cancellation) {
  try {
    auto [model, data] = texts();
    genai::CheckOptions options;
    options.cancellation = cancellation;
    genai::CheckReport report = genai::check_model(model, data, options);
    if (report.passed) {
      return "";
    }
    return std::string(zendro::first_line(report.error.empty() ? report.summary() : report.error,
                                          zendro::LineBreaks::newline));
  } catch (const zendro::ProcessCancelled&) {
    throw;
  } catch (const std::exception& error) {
    return std::string(zendro::first_line(std::string("The check could not run: ") + error.what(),
                                          zendro::LineBreaks::newline));
  }
}

// The toolkit's methods log every progress line they report. While their log is forwarded,
// the report that comes right after its own log record is that line again, and is dropped.
class LoggedLineEcho {
public:
  void logged(const std::string& text) {
    std::lock_guard lock(mutex_);
    last_logged_ = text;
  }
  bool is_echo(const std::string& line) {
    std::lock_guard lock(mutex_);
    bool echo = last_logged_ == line;
    last_logged_.reset();
    return echo;
  }

private:
  std::mutex mutex_;
  std::optional<std::string> last_logged_;
};

} // namespace

// What one run shares between the Tk thread and its worker. The Tk thread fixes the inputs
// before the worker starts; the worker fills the outcome before it posts the result step.
struct AssistantRun {
  bool generate = true;
  std::shared_ptr<ForegroundOperation> operation;
  const genai::MethodModule* module = nullptr;
  genai::PromptInput prompt;
  ComposerContent submitted;
  std::optional<std::string> model_name;
  std::optional<std::string> provider;
  bool verbose = false;
  std::string safe_ts;
  std::string model_path;
  std::string data_path;
  bool had_data_file = false;
  ProgressBatch progress;

  std::string assessment;
  std::string model_code;
  std::string data_code;
  // The texts again, copied on the worker: the session's record and the editors' colouring
  // passes take them without a copy on the Tk thread.
  std::string recorded_model;
  std::string recorded_data;
  std::string passed_model; // as the editor gives it, with its final line feed
  std::string passed_data;
  genai::Feedback feedback;
  std::string check_failure; // first line of why the result fails the check; empty: it passes
  std::string error_type;
  std::string error_text;
};

namespace {

// The failure being handled, noted in the run for its error report.
void note_failure(AssistantRun& run) {
  try {
    throw;
  } catch (const std::exception& error) {
    run.error_type = unqualified_type_name(typeid(error));
    run.error_text = genai::redact(error.what());
  } catch (...) {
    run.error_type = "UnknownError";
  }
}

// The module's call, with its log forwarded as progress while verbose logging is on.
template <typename Call>
auto call_module(const AssistantRun& run, const std::shared_ptr<LoggedLineEcho>& echo,
                 const genai::Progress& deliver, Call call) {
  std::optional<VerboseLogCapture> capture;
  if (run.verbose) {
    capture.emplace(run.module->name(), std::make_shared<zendro::CallbackHandler>(
                                            [echo, deliver](const zendro::LogRecord& record) {
                                              std::string text = record.message;
                                              if (!record.exception_text.empty()) {
                                                text += "\n" + record.exception_text;
                                              }
                                              echo->logged(text);
                                              deliver(text);
                                            }));
  }
  return call();
}

// The module writes into a private folder, so an interrupted run leaves nothing in tmp; the
// run that goes on claims the first free pair of names there.
void generate_files(AssistantRun& run, const genai::CallOptions& options,
                    const std::shared_ptr<LoggedLineEcho>& echo, const genai::Progress& deliver) {
  zendro::TempFolder staging(GENERATE_FOLDER_PREFIX);
  std::string name = "gen_zendro_" + run.safe_ts;
  std::string model_path = (staging.path() / (name + ".mod")).string();
  std::string data_path = (staging.path() / (name + ".dat")).string();
  std::string assessment = call_module(run, echo, deliver, [&] {
    return run.module->generative_solve(run.prompt, model_path, data_path, options);
  });
  run.model_code = read_generated_file(model_path);
  run.data_code = read_generated_file(data_path);
  if (run.model_code.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw FileError("The generated model is empty");
  }
  run.recorded_model = run.model_code;
  run.recorded_data = run.data_code;
  run.passed_model = run.model_code + "\n";
  run.passed_data = run.data_code + "\n";
  if (run.operation->cancel_requested) {
    return;
  }
  run.assessment = console_form_of_answer(std::filesystem::current_path(), "assessment",
                                          run.safe_ts, assessment);
  run.check_failure = check_failure_of([&] { return std::pair(run.model_code, run.data_code); },
                                       run.operation->cancellation);
  GeneratedPair pair = create_generated_pair(working_tmp_folder(std::filesystem::current_path()),
                                             run.safe_ts, run.model_code, run.data_code);
  run.model_path = pair.model_path;
  run.data_path = pair.data_path;
}

// The revision an Ask proposes, checked as applying it would leave the model and data.
void ask_feedback(AssistantRun& run, const genai::CallOptions& options,
                  const std::shared_ptr<LoggedLineEcho>& echo, const genai::Progress& deliver) {
  run.feedback = call_module(run, echo, deliver, [&] {
    return run.module->generative_feedback(run.prompt, run.model_path, run.data_path, options);
  });
  if (run.operation->cancel_requested) {
    return;
  }
  run.feedback.feedback = console_form_of_answer(std::filesystem::current_path(), "feedback",
                                                 run.safe_ts, run.feedback.feedback);
  const genai::Feedback& answer = run.feedback;
  if (!is_present(answer.revised_model) && !is_present(answer.revised_data)) {
    return;
  }
  run.check_failure = check_failure_of(
      [&] {
        return std::pair(is_present(answer.revised_model) ? *answer.revised_model
                                                          : read_text_file(run.model_path),
                         is_present(answer.revised_data) ? *answer.revised_data
                                                         : read_text_file(run.data_path));
      },
      run.operation->cancellation);
}

} // namespace

void ZEZOZO::_submit_genai_request() {
  if (!is_set(genai_provider) || !is_set(genai_model)) {
    dialogs_->warning("GenAI", "No GenAI model selected.");
    return;
  }
  std::optional<PromptInput> prompt_input = _collect_genai_prompt_input();
  if (!prompt_input) {
    status_var->set("GenAI: enter a prompt or attach an image");
    return;
  }
  if (genai_panel_mode_var.get() == "ask") {
    _run_genai_feedback(*prompt_input);
  } else {
    _run_genai_generate(*prompt_input);
  }
}

tk::Flow ZEZOZO::_submit_genai_from_event() {
  _submit_genai_request();
  return tk::Flow::stop;
}

const genai::MethodModule& ZEZOZO::_genai_run_module() {
  const genai::MethodModule& chosen = _import_selected_genai_module();
  return genai_method_module_ ? *genai_method_module_ : chosen;
}

void ZEZOZO::_run_genai_generate(const PromptInput& prompt_input) {
  if (_has_unsaved_editor_text() &&
      !dialogs_->ask_yes_no("Generate Model & Data",
                            "The editors hold unsaved text that the generated model and data "
                            "will replace. Generate anyway?")) {
    return;
  }
  auto run = std::make_shared<AssistantRun>();
  run->module = &_genai_run_module();
  std::string method = genai_method_var ? genai_method_var->get() : "";
  run->operation = _start_foreground_operation(
      {OperationKind::genai_generate, "Generate Model & Data",
       "GenAI: Generating model and data...",
       "GenAI: generating with " + *genai_provider + " \u2022 " + *genai_model +
           " \u2022 method=" + _label_for_method(method) + " ...",
       std::nullopt, std::nullopt, std::nullopt, false});
  if (!run->operation) {
    return;
  }
  run->prompt = module_prompt(prompt_input);
  _append_output(_format_prompt_for_output("Prompt", prompt_input), run->operation->session_id);
  _start_genai_run(run);
}

void ZEZOZO::_run_genai_feedback(const PromptInput& prompt_input) {
  // A refused Ask writes nothing: a running operation may be reading those files.
  if (!_ensure_no_active_operation("Ask")) {
    return;
  }
  bool had_data_file = is_set(data_file) && std::filesystem::exists(*data_file);
  auto paths = _ensure_model_data_saved();
  if (!paths) {
    return;
  }
  auto run = std::make_shared<AssistantRun>();
  run->generate = false;
  run->module = &_genai_run_module();
  run->operation = _start_foreground_operation(
      {OperationKind::genai_feedback, "Ask", "GenAI: Requesting feedback...",
       "GenAI: requesting feedback...", std::nullopt, paths->first, paths->second, false});
  if (!run->operation) {
    return;
  }
  run->generate = false;
  run->had_data_file = had_data_file;
  run->model_path = paths->first;
  run->data_path = paths->second;
  run->prompt = module_prompt(prompt_input);
  _append_output(_format_prompt_for_output("Question", prompt_input), run->operation->session_id);
  _start_genai_run(run);
}

// The steps both runs share once their operation has started: drop pending revisions, fix the
// run's values, and hand the module call to a thread.
void ZEZOZO::_start_genai_run(const std::shared_ptr<AssistantRun>& run) {
  _clear_pending_genai_revisions();
  const auto& stamps = output_sessions._output_session_timestamp;
  const std::string* stamp = stamps.find(run->operation->session_id);
  run->safe_ts = safe_timestamp(stamp != nullptr ? *stamp : local_session_timestamp());
  run->submitted = _genai_composer_content();
  run->model_name = genai_model;
  run->provider = genai_provider;
  run->verbose = verbose_llm_var && verbose_llm_var->get();

  tk::MainThreadPoster poster = interp_.poster();
  genai::Progress deliver = [this, run, poster](const std::string& message) {
    if (run->operation->cancel_requested) {
      return;
    }
    if (run->progress.add(genai::redact(progress_line(message)))) {
      poster.post([this, run] {
        interp_.after(kProgressTakeMs, [this, run] { _take_genai_progress(run); });
      });
    }
  };
  auto echo = std::make_shared<LoggedLineEcho>();
  genai::Progress progress = [echo, deliver](const std::string& message) {
    if (!echo->is_echo(message)) {
      deliver(message);
    }
  };
  std::thread([this, run, poster, progress, echo, deliver] {
    try {
      genai::CallOptions options{run->model_name, run->provider, progress,
                                 run->operation->cancellation};
      if (run->generate) {
        generate_files(*run, options, echo, deliver);
      } else {
        ask_feedback(*run, options, echo, deliver);
      }
      if (run->operation->cancel_requested) {
        return;
      }
      poster.post([this, run] {
        run->generate ? _finish_genai_generate(run) : _finish_genai_feedback(run);
      });
    } catch (...) {
      note_failure(*run);
      poster.post([this, run] { _report_genai_error(run); });
    }
  }).detach();
}

void ZEZOZO::_take_genai_progress(const std::shared_ptr<AssistantRun>& run) {
  std::string lines = run->progress.take();
  if (!lines.empty()) {
    _append_output(lines, run->operation->session_id);
  }
}

void ZEZOZO::_report_genai_error(const std::shared_ptr<AssistantRun>& run) {
  _take_genai_progress(run);
  if (run->operation->cancel_requested) {
    return;
  }
  _finish_foreground_operation(run->operation);
  std::string shown = run->generate || run->error_text.empty() ? run->error_type : run->error_text;
  dialogs_->error("GenAI Error", shown);
  _append_output("\nGenAI Error: " + run->error_text + "\n", run->operation->session_id);
  status_var->set("GenAI: error");
}

// The generated texts go into the editors a slice per event while the operation still holds
// them locked, so a long model never holds the window; an interrupt meanwhile gives the
// editors their texts back.
void ZEZOZO::_finish_genai_generate(const std::shared_ptr<AssistantRun>& run) {
  _take_genai_progress(run);
  if (run->operation->cancel_requested) {
    return;
  }
  auto fills = std::make_shared<std::vector<EditorFill>>();
  fills->emplace_back(model_text, run->model_code);
  fills->emplace_back(data_text, run->data_code);
  _fill_generated_editors(run, fills);
}

void ZEZOZO::_fill_generated_editors(const std::shared_ptr<AssistantRun>& run,
                                     const std::shared_ptr<std::vector<EditorFill>>& fills) {
  if (run->operation->cancel_requested) {
    for (EditorFill& fill : *fills) {
      fill.revert();
    }
    return;
  }
  auto unfilled = std::find_if(fills->begin(), fills->end(),
                               [](const EditorFill& fill) { return !fill.filled(); });
  if (unfilled == fills->end()) {
    _complete_genai_generate(run);
    return;
  }
  unfilled->step();
  interp_.after(0, [this, run, fills] { _fill_generated_editors(run, fills); });
}

void ZEZOZO::_complete_genai_generate(const std::shared_ptr<AssistantRun>& run) {
  const std::string& session = run->operation->session_id;
  _finish_foreground_operation(run->operation);
  model_file = run->model_path;
  data_file = run->data_path;
  _mark_editor_saved(model_text, std::move(run->model_code));
  _mark_editor_saved(data_text, std::move(run->data_code));
  output_sessions._record_output_session_artifacts(session, std::move(run->recorded_model),
                                                   std::move(run->recorded_data));
  editor_notebook.set_tab_text(model_frame, "Model: " + file_name_of(run->model_path));
  editor_notebook.set_tab_text(data_frame, "Data: " + file_name_of(run->data_path));
  highlight_text(model_text, false, std::move(run->passed_model));
  highlight_text(data_text, true, std::move(run->passed_data));
  _append_output("\nGenAI: Generation complete.\n", session);
  if (!run->assessment.empty()) {
    _append_output("\nAssessment:\n" + run->assessment + "\n", session);
  }
  if (run->check_failure.empty()) {
    status_var->set("GenAI: generation complete");
  } else {
    std::string failed = "generated model did not pass its check: " + run->check_failure;
    _append_output("\nGenAI: The " + failed + "\n", session);
    status_var->set("GenAI: the " + failed);
  }
  _clear_genai_composer(run->submitted);
  _save_session();
}

// Revisions are compared with the editors' texts of this moment on a thread of their own, so
// the window never waits on the answer's size; the Ask ends once they are compared.
void ZEZOZO::_finish_genai_feedback(const std::shared_ptr<AssistantRun>& run) {
  _take_genai_progress(run);
  if (run->operation->cancel_requested) {
    return;
  }
  genai::Feedback& feedback = run->feedback;
  if (!is_present(feedback.revised_model) && !is_present(feedback.revised_data)) {
    _complete_genai_feedback(run, std::nullopt);
    return;
  }
  auto pending = std::make_shared<PendingRevisions>(PendingRevisions{
      std::move(feedback.revised_model), std::move(feedback.revised_data),
      model_text.get("1.0", "end"), data_text.get("1.0", "end"), run->model_path, run->data_path,
      run->safe_ts, run->had_data_file, run->operation->session_id, run->check_failure});
  std::thread([this, run, pending, poster = interp_.poster()] {
    try {
      compare_revisions(*pending);
      poster.post([this, run, pending] { _complete_genai_feedback(run, std::move(*pending)); });
    } catch (...) {
      note_failure(*run);
      poster.post([this, run] { _report_genai_error(run); });
    }
  }).detach();
}

void ZEZOZO::_complete_genai_feedback(const std::shared_ptr<AssistantRun>& run,
                                      std::optional<PendingRevisions> pending) {
  if (run->operation->cancel_requested) {
    return;
  }
  const std::string& session = run->operation->session_id;
  _finish_foreground_operation(run->operation);
  _append_output("\nFeedback:\n" + run->feedback.feedback + "\n", session);
  if (pending) {
    _set_pending_genai_revisions(std::move(*pending));
  }
  _clear_genai_composer(run->submitted);
  status_var->set(run->check_failure.empty()
                      ? "GenAI: feedback complete"
                      : "GenAI: the revision did not pass its check: " + run->check_failure);
  _save_session();
}

std::optional<std::pair<std::string, std::string>>
ZEZOZO::_ensure_model_data_saved(const std::optional<std::string>& model_target,
                                 const std::optional<std::string>& data_target) {
  try {
    zendro::Folder tmp = working_tmp_folder(std::filesystem::current_path());
    auto choose = [&](const std::optional<std::string>& target,
                      const std::optional<std::string>& tied, const char* fallback) {
      if (is_set(target)) {
        return *target;
      }
      return is_set(tied) ? *tied : tmp.path_of(fallback);
    };
    std::string model_path = choose(model_target, model_file, "temp_model.mod");
    std::string data_path = choose(data_target, data_file, "temp_data.dat");
    write_editor_to_file(model_text, model_path, tmp);
    write_editor_to_file(data_text, data_path, tmp);
    return std::pair(model_path, data_path);
  } catch (const std::exception& error) {
    dialogs_->error("Save Error", std::string("Failed to write temp files: ") + error.what());
    return std::nullopt;
  }
}

} // namespace kelvane
