// Solving: the Solve command, the worker's answer, stopping, the report and the elapsed time.
#include "kelvane_app/core/assistant_files.hpp"
#include "kelvane_app/core/explanation.hpp"
#include "kelvane_app/core/failure_log.hpp"
#include "kelvane_app/core/solve_support.hpp"
#include "kelvane_app/core/text_files.hpp"
#include "kelvane_app/zezozo.hpp"

#include "zendro/compiler/solve.hpp"
#include "zendro/python/python_runner.hpp"

#include <tcl.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace kelvane {
namespace {

constexpr int POLL_MS = 100;

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += (text.empty() ? "" : ", ") + name;
  }
  return text;
}

std::string non_empty_or(const std::optional<std::string>& first,
                         const std::optional<std::string>& second, const std::string& fallback) {
  if (first && !first->empty()) {
    return *first;
  }
  return second && !second->empty() ? *second : fallback;
}

// Drains the worker's pipe as bytes arrive, so a large answer never blocks the worker.
// Where Solve writes an untitled editor's text.
std::string run_file_path(const char* name) {
  return (std::filesystem::current_path() / "tmp" / name).string();
}

// A failed solve's text naming the untitled editors rather than their temporary files.
std::string solve_error_text(const std::string& text) {
  return name_run_file(name_run_file(text, run_file_path("temp_model.mod"), "model"),
                       run_file_path("temp_data.dat"), "data");
}

// The data parser's complaint about the data text, or nothing when it parses.
std::optional<std::string> data_parse_failure(const SyntaxToolkit* syntax,
                                              const std::string& data) {
  if (syntax == nullptr) {
    return "the toolkit's data parser is not available";
  }
  SyntaxReport report = syntax->check_data(data);
  if (!report.failure) {
    return std::nullopt;
  }
  const SyntaxFailure& failure = *report.failure;
  std::string stage = failure.stage == SyntaxFailure::Stage::lexer ? "Lexer" : "Parser";
  return failure.lineno
             ? stage + " Error on line " + std::to_string(*failure.lineno) + ": " + failure.message
             : failure.message;
}

// What a solve's start checks and writes: the editors' whole texts as they were when Solve
// was pressed, and where they go.
struct SolveStartRequest {
  std::shared_ptr<const SyntaxToolkit> syntax;
  RunFileWriter write_run_file;
  std::string model_content;
  std::string data_content;
  bool check_data = false; // a data file is tied to the data editor and exists
  std::filesystem::path working_folder;
  std::string model_path;
  std::string data_path;
};

// The model text with the comments and strings the lexer finds blanked out; nothing once the
// start is stopped, or with the lexer's failure.
struct ModelDeclarations {
  std::string text;
  std::optional<std::string> failure;
};

std::optional<ModelDeclarations> model_declarations(const SyntaxToolkit* syntax,
                                                    std::string_view model,
                                                    const SolveStartGate& gate) {
  if (syntax == nullptr) {
    return ModelDeclarations{std::string(model), std::nullopt};
  }
  CommentAndStringSpans lexed =
      syntax->model_comment_and_string_spans(model, [&gate] { return gate.stopped(); });
  if (lexed.given_up) {
    return std::nullopt;
  }
  if (lexed.failure) {
    return ModelDeclarations{
        {}, "Error: Model failed to parse: " + syntax_failure_text(*lexed.failure)};
  }
  return ModelDeclarations{blank_spans(model, lexed.spans), std::nullopt};
}

// The checks before a solve, in order: the tied data file's text parses, the model lexes,
// and the data text names every external parameter the model declares outside its comments
// and strings. The failure's status text, or nothing; a stop ends the checks at their next
// step (and the lex within a few thousand tokens).
std::optional<std::string> start_check_failure(const SolveStartRequest& request,
                                               const SolveStartGate& gate) {
  const SyntaxToolkit* syntax = request.syntax.get();
  const std::string_view model = without_trailing_newlines(request.model_content);
  const std::string_view data = without_trailing_newlines(request.data_content);
  if (request.check_data) {
    if (auto failure = data_parse_failure(syntax, std::string(data))) {
      return "Error: Data file failed to parse: " + *failure;
    }
  }
  if (gate.stopped()) {
    return std::nullopt;
  }
  std::optional<ModelDeclarations> declarations = model_declarations(syntax, model, gate);
  if (!declarations || gate.stopped()) {
    return std::nullopt;
  }
  if (declarations->failure) {
    return declarations->failure;
  }
  if (auto missing = missing_external_data(declarations->text, data); !missing.empty()) {
    return "Error: Data missing for: " + joined(missing);
  }
  return std::nullopt;
}

// Writes one run file; on failure, says so in the outcome and gives false.
bool write_run_file(const SolveStartRequest& request, const zendro::Folder& tmp,
                    const std::string& path, const std::string& content,
                    SolveStartOutcome& outcome) {
  try {
    request.write_run_file(tmp, path, content);
    return true;
  } catch (const FileError& error) {
    outcome.failure = std::string("Error saving temp files: ") + error.what();
    outcome.unwritten_file = "Could not save " + std::filesystem::path(path).filename().string() +
                             ".\n\n" + error.what();
    return false;
  }
}

// Writes the two run files unless the start was stopped first; a failure ends the writes.
SolveStartOutcome write_run_files(const SolveStartRequest& request, SolveStartGate& gate) {
  SolveStartOutcome outcome;
  if (!gate.begin_writing()) {
    return outcome;
  }
  std::optional<zendro::Folder> tmp;
  try {
    tmp.emplace(working_tmp_folder(request.working_folder));
  } catch (const FileError& error) {
    outcome.failure = std::string("Error saving temp files: ") + error.what();
    return outcome;
  }
  outcome.model_written =
      write_run_file(request, *tmp, request.model_path, request.model_content, outcome);
  outcome.data_written = outcome.model_written && write_run_file(request, *tmp, request.data_path,
                                                                 request.data_content, outcome);
  return outcome;
}

SolveStartOutcome failed_start(std::string failure) {
  SolveStartOutcome outcome;
  outcome.failure = std::move(failure);
  return outcome;
}

SolveStartOutcome checked_and_written(const SolveStartRequest& request, SolveStartGate& gate) {
  try {
    if (auto failure = start_check_failure(request, gate)) {
      return failed_start(*failure);
    }
    return write_run_files(request, gate);
  } catch (const std::exception& error) {
    return failed_start(std::string("Error starting solve: ") + error.what());
  }
}

// Gives a text's memory back at once (an assignment may keep it).
void release(std::string& text) {
  std::string().swap(text);
}

// The choice the worker was started with; a name of no solver fails the solve.
zendro::SolverChoice solver_for_solve(const std::string& solver_choice) {
  try {
    return zendro::solver_choice_of(solver_choice);
  } catch (const zendro::ValueError& error) {
    throw zendro::SolveError(error.what());
  }
}

double wall_clock_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// Without gurobipy the gurobi choice fails with one line that names the choice that works.
zendro::Value toolkit_solve(const std::string& model_file, const std::string& data_file,
                            const std::string& solver_choice,
                            zendro::PreparedPython* prepared_python) {
  const zendro::SolverChoice solver = solver_for_solve(solver_choice);
  try {
    zendro::SolveOptions options;
    options.prepared_python = prepared_python;
    return zendro::solve(model_file, data_file, solver, options);
  } catch (const zendro::SolveError& error) {
    if (solver != zendro::SolverChoice::gurobi ||
        error.cause() != zendro::SolveError::Cause::solver_unavailable) {
      throw;
    }
    throw zendro::SolveError("gurobipy cannot be imported by Python here: choose Solve > Solver > "
                             "\"Scipy (HiGHS)\" to solve without it.");
  }
}

bool toolkit_gurobipy_importable() {
  try {
    return zendro::python_module_importable("gurobipy");
  } catch (const std::exception&) {
    return false;
  }
}

// The probe runs on its own thread; its answer comes back to the window as an event, so
// nothing on the window's thread ever waits for it.
void ZEZOZO::_start_initial_solver_probe(std::function<bool()> gurobipy_importable) {
  if (!gurobipy_importable) {
    gurobipy_importable = toolkit_gurobipy_importable;
  }
  initial_solver_probe_ = std::async(std::launch::async, [this, poster = interp_.poster(),
                                                          probe = std::move(gurobipy_importable)] {
    const bool importable = [&probe] {
      try {
        return probe();
      } catch (...) {
        return false; // a check that cannot answer counts as gurobipy missing
      }
    }();
    poster.post([this, importable] { _settle_initial_solver(importable); });
  });
}

void ZEZOZO::_settle_initial_solver(bool gurobipy_importable) {
  if (_shutting_down) {
    return;
  }
  _solver_check_pending = false;
  _gurobipy_missing = !gurobipy_importable;
  if (_gurobipy_missing && _solver_is(zendro::SolverChoice::gurobi)) {
    solver.set(std::string(zendro::solver_name(zendro::SolverChoice::scipy)));
    _refresh_status_context();
  }
  if (_solve_after_solver_check) {
    std::function<void()> launch = std::move(_solve_after_solver_check);
    _solve_after_solver_check = nullptr;
    launch();
    return;
  }
  interp_.after_idle([this] { _prepare_standby_worker_when_free(); });
}

bool ZEZOZO::_solve_in_progress() {
  return _starting_solve || _solve_after_solver_check || _solve_after_stopped_start ||
         (_solver_process && _solver_process->is_alive());
}

// The checks and the writing of the run files grow with the texts: they run on a thread of
// their own, on the texts as they are now, and the solve goes on when they are done. The
// editors stay locked meanwhile.
void ZEZOZO::run_model(bool explain_after_solve,
                       const std::optional<std::string>& model_file_override,
                       const std::optional<std::string>& data_file_override) {
  if (_solve_in_progress()) {
    dialogs_->info(SOLVE_LABEL, "Model is already running.");
    return;
  }
  if (_stopped_start_writing) {
    _solve_after_stopped_start_ends(
        [=, this] { run_model(explain_after_solve, model_file_override, data_file_override); });
    return;
  }
  // Each editor is read once: a large text takes Tk a while to hand over.
  SolveStartRequest request;
  request.syntax = syntax_;
  request.write_run_file = write_run_file_;
  request.model_content = model_text.get("1.0", "end-1c");
  request.data_content = data_text.get("1.0", "end-1c");
  EditorRunTexts run_texts{strip_trailing_newlines(request.model_content),
                           strip_trailing_newlines(request.data_content)};
  // Until the solver check answers, the choice may still change: the report names the solver
  // the solve was started with.
  std::optional<std::string> solver_choice =
      _solver_check_pending ? std::nullopt : std::optional(solver.get());
  auto operation = _start_foreground_operation(
      {OperationKind::solve, SOLVE_LABEL, "Solve: Solving model...", "Solving model...",
       solver_choice, model_file_override, data_file_override, explain_after_solve},
      std::move(run_texts));
  if (!operation) {
    return;
  }
  try {
    request.check_data = data_file && !data_file->empty() && std::filesystem::exists(*data_file);
    request.working_folder = std::filesystem::current_path();
    request.model_path =
        non_empty_or(model_file_override, model_file, run_file_path("temp_model.mod"));
    request.data_path = non_empty_or(data_file_override, data_file, run_file_path("temp_data.dat"));
    auto gate = std::make_shared<SolveStartGate>();
    _starting_solve = gate;
    _set_run_menu_running(true); // Stop works while the start is checked
    std::thread([this, poster = interp_.poster(), operation, gate,
                 request = std::move(request)]() mutable {
      auto outcome = std::make_shared<SolveStartOutcome>(checked_and_written(request, *gate));
      // Only what was written is kept for the window's thread: a stopped start frees its
      // copy of the texts here.
      if (!outcome->model_written) {
        release(request.model_content);
      }
      if (!outcome->data_written) {
        release(request.data_content);
      }
      poster.post([this, operation, gate, outcome, request = std::move(request)]() mutable {
        _mark_run_files_saved(*outcome, {{{request.model_path, std::move(request.model_content)},
                                          {request.data_path, std::move(request.data_content)}}});
        _continue_solve_start(operation, gate, *outcome, request.model_path, request.data_path);
      });
    }).detach();
  } catch (const std::exception& error) {
    _starting_solve.reset();
    _set_run_menu_running(false);
    _fail_solve_start(operation, std::string("Error starting solve: ") + error.what());
  }
}

// The press is kept, not refused: the stopped start only finishes its writes.
void ZEZOZO::_solve_after_stopped_start_ends(std::function<void()> solve) {
  _solve_after_stopped_start = std::move(solve);
  status_var->set("Solve: waiting for the stopped solve to finish writing its run files...");
  _set_run_menu_running(true); // Stop drops the waiting Solve
}

// A run file written to the file tied to its editor counts as a save of what it holds.
void ZEZOZO::_mark_run_files_saved(const SolveStartOutcome& outcome,
                                   std::array<std::pair<std::string, std::string>, 2> written) {
  if (_shutting_down) {
    return;
  }
  if (outcome.model_written && model_file && *model_file == written[0].first) {
    _mark_editor_saved(model_text, std::move(written[0].second));
  }
  if (outcome.data_written && data_file && *data_file == written[1].first) {
    _mark_editor_saved(data_text, std::move(written[1].second));
  }
}

// The start's outcome on the window's thread. A start stopped meanwhile only ends its
// operation, which the stop has done unless the writes were under way.
void ZEZOZO::_continue_solve_start(const std::shared_ptr<ForegroundOperation>& operation,
                                   const std::shared_ptr<SolveStartGate>& gate,
                                   const SolveStartOutcome& outcome, const std::string& model_path,
                                   const std::string& data_path) {
  if (_shutting_down) {
    return;
  }
  if (_starting_solve != gate) {
    if (_stopped_start_writing == gate) {
      _stopped_start_writing.reset();
      _end_stopped_start(operation);
      return;
    }
    _finish_foreground_operation(operation);
    return;
  }
  _starting_solve.reset();
  if (outcome.failure) {
    _set_run_menu_running(false);
    _fail_solve_start(operation, *outcome.failure);
    if (outcome.unwritten_file) {
      dialogs_->error(SOLVE_LABEL, *outcome.unwritten_file);
    }
    return;
  }
  if (_solver_check_pending) {
    _solve_after_solver_check = [this, operation, model_path, data_path] {
      _launch_solve(operation, model_path, data_path);
    };
    return;
  }
  _launch_solve(operation, model_path, data_path);
}

void ZEZOZO::_end_stopped_start(const std::shared_ptr<ForegroundOperation>& operation) {
  _finish_foreground_operation(operation);
  status_var->set("Execution stopped."); // what was refused or waited for meanwhile is over
  if (_close_after_stopped_start) {
    _close_after_stopped_start = false;
    _solve_after_stopped_start = nullptr; // a close kept open leaves no Solve waiting
    _set_run_menu_running(false);
    _on_close();
    return;
  }
  if (_solve_after_stopped_start) {
    std::function<void()> solve = std::move(_solve_after_stopped_start);
    _solve_after_stopped_start = nullptr;
    solve();
  }
}

void ZEZOZO::_fail_solve_start(const std::shared_ptr<ForegroundOperation>& operation,
                               const std::string& message) {
  status_var->set(message);
  _append_output("\n" + message + "\n", operation->session_id);
  _finish_foreground_operation(operation);
}

// Starts the worker for the files of a solve whose operation still runs.
void ZEZOZO::_launch_solve(const std::shared_ptr<ForegroundOperation>& operation,
                           const std::string& model_path, const std::string& data_path) {
  if (_active_operation != operation) {
    return; // stopped while it waited
  }
  // The choice made when Solve was pressed, unless the solver check settled it since.
  std::string solver_choice = operation->solver_choice.value_or(solver.get());
  _current_solver_choice = solver_choice;
  try {
    _solver_process = _worker_for(model_path, data_path, solver_choice);
    std::uint64_t generation = ++worker_generation_;
    _poll_current_solver = [this, operation, generation] { _poll_solver(operation, generation); };
    _watch_worker_pipe(true);
    _set_run_menu_running(true);
    _start_run_timer();
    interp_.after(POLL_MS, [this, operation, generation] { _poll_solver(operation, generation); });
  } catch (const std::exception& error) {
    _cleanup_solver_ipc();
    _set_run_menu_running(false);
    _stop_run_timer();
    _fail_solve_start(operation, std::string("Error starting solve: ") + error.what());
  }
}

// Only the poll of the worker that is current may take an answer: a poll left over from a
// stopped solve ends here without touching the next solve.
void ZEZOZO::_poll_solver(const std::shared_ptr<ForegroundOperation>& operation,
                          std::uint64_t worker_generation) {
  if (!_solver_process || worker_generation != worker_generation_) {
    return;
  }
  SolverWorker::State state = _solver_process->poll();
  if (state == SolverWorker::State::Running) {
    interp_.after(POLL_MS, [this, operation, worker_generation] {
      _poll_solver(operation, worker_generation);
    });
    return;
  }
  std::optional<std::string> session =
      operation ? std::optional(operation->session_id) : std::nullopt;
  if (state == SolverWorker::State::Died) {
    _set_run_menu_running(false);
    _append_output("\nError: Solver process terminated unexpectedly.\n", session);
    _stop_run_timer();
    status_var->set("Error: Solver process terminated.");
    _cleanup_solver_ipc();
    _finish_foreground_operation(operation);
    return;
  }
  _take_worker_answer(operation);
}

// The standby worker when it was prepared for this solver and takes the files, else a new one.
std::unique_ptr<SolverWorker> ZEZOZO::_worker_for(const std::string& model_path,
                                                  const std::string& data_path,
                                                  const std::string& solver_choice) {
  std::unique_ptr<SolverWorker> standby = std::move(_standby_worker);
  if (standby && standby->solver_choice() == solver_choice &&
      standby->hand_over(model_path, data_path)) {
    return standby;
  }
  return SolverWorker::start(solver_worker_program_, model_path, data_path, solver_choice);
}

// Starts the worker for the next solve now, so that it finds Python ready; one already
// waiting for this solver is kept. A failure here only costs the next solve its head start:
// that solve starts its own worker and reports what fails.
void ZEZOZO::_prepare_standby_worker(const std::string& solver_choice) {
  if (zendro::parse_solver_choice(solver_choice) == zendro::SolverChoice::gurobi &&
      _gurobipy_missing) {
    _standby_worker.reset(); // it could not prepare: the solve finds out again and says why
    return;
  }
  if (_standby_worker && _standby_worker->solver_choice() == solver_choice &&
      _standby_worker->is_alive()) {
    return;
  }
  _standby_worker.reset();
  try {
    _standby_worker = SolverWorker::start_standby(solver_worker_program_, solver_choice);
  } catch (const std::system_error&) {
    log_failure("Starting a solver worker ahead");
  }
}

// While a solve runs its answer starts the next standby worker, for the choice made by then.
void ZEZOZO::_prepare_standby_worker_when_free() {
  if (!_shutting_down && !_solve_in_progress()) {
    _prepare_standby_worker(solver.get());
  }
}

bool ZEZOZO::_solver_is(zendro::SolverChoice choice) {
  return zendro::parse_solver_choice(solver.get()) == choice;
}

void ZEZOZO::_on_solver_choice_changed() {
  _refresh_status_context();
  _prepare_standby_worker_when_free();
}

void ZEZOZO::_take_worker_answer(const std::shared_ptr<ForegroundOperation>& operation) {
  SolverMessage message = *_solver_process->message();
  _solver_process->wait_for(std::chrono::milliseconds(100));
  _cleanup_solver_ipc();
  if (message.tag == MessageTag::success &&
      zendro::parse_solver_choice(_current_solver_choice) == zendro::SolverChoice::gurobi) {
    _gurobipy_missing = false; // installed since the window's check
  }
  _prepare_standby_worker_when_free();
  _set_run_menu_running(false);
  _stop_run_timer();
  std::optional<std::string> session =
      operation ? std::optional(operation->session_id) : std::nullopt;
  try {
    if (message.tag == MessageTag::success) {
      _display_solve_results(message.payload, session,
                             operation ? operation->solver_choice : std::nullopt);
    } else {
      _append_output("\nError:\n" + solve_error_text(message.payload.str()) + "\n", session);
      status_var->set("Error running model");
    }
  } catch (const std::exception& error) {
    _append_output(std::string("\nError showing the results: ") + error.what() + "\n", session);
    status_var->set("Error running model");
  }
  if (operation && operation->explain_after_solve) {
    if (message.tag == MessageTag::success && solve_succeeded(message.payload)) {
      _start_solve_explanation(operation, message.payload); // it finishes the operation
      return;
    }
    _append_output("\n[GenAI] Skipping explanation because solve did not produce a successful "
                   "solution.\n",
                   session);
  }
  _finish_foreground_operation(operation);
}

void ZEZOZO::stop_model() {
  bool stopped_solve = false;
  if (_solver_process && _solver_process->is_alive()) {
    try {
      _solver_process->stop(std::chrono::milliseconds(1000));
    } catch (const std::exception&) {
      log_failure("Stopping the solver");
    }
    stopped_solve = true;
  }
  // A start whose writes are under way ends its operation once they are done.
  if (_starting_solve) {
    if (!_starting_solve->stop_before_writing()) {
      _stopped_start_writing = _starting_solve;
    }
    _starting_solve.reset();
    stopped_solve = true;
  }
  const bool dropped_waiting_solve = _solve_after_stopped_start != nullptr;
  _solve_after_stopped_start = nullptr;
  _solve_after_solver_check = nullptr;
  _cleanup_solver_ipc();
  _stop_run_timer();
  std::shared_ptr<ForegroundOperation> operation = _active_operation;
  // Only a run that was actually stopped is told so; a close with nothing running adds no line,
  // nor does a second stop of a start that still writes.
  if (stopped_solve || (operation && !_stopped_start_writing)) {
    _append_output("\nExecution stopped by user.\n",
                   operation ? std::optional(operation->session_id) : std::nullopt);
  }
  if (stopped_solve || operation || dropped_waiting_solve) {
    status_var->set("Execution stopped.");
  }
  _set_run_menu_running(false);
  if (!_stopped_start_writing) {
    _finish_foreground_operation(operation);
  }
}

bool ZEZOZO::_settle_solve_start_before_closing() {
  if (_starting_solve) {
    stop_model();
  }
  if (!_stopped_start_writing) {
    return true;
  }
  _close_after_stopped_start = true;
  status_var->set("Closing once the solve's run files are written...");
  return false;
}

void ZEZOZO::_cleanup_solver_ipc() {
  _watch_worker_pipe(false);
  _solver_process.reset();
}

void ZEZOZO::_watch_worker_pipe(bool watch) {
  if (!_solver_process) {
    return;
  }
  if (watch) {
    Tcl_CreateFileHandler(_solver_process->answer_fd(), TCL_READABLE, _on_worker_readable, this);
  } else {
    Tcl_DeleteFileHandler(_solver_process->answer_fd());
  }
}

// Reads what the worker sent; once its answer is whole (or its pipe closed) the poll runs
// without waiting for its next turn. A poll left over finds no worker, or another one.
void ZEZOZO::_on_worker_readable(void* ide, int /*mask*/) {
  auto& window = *static_cast<ZEZOZO*>(ide);
  SolverWorker* worker = window._solver_process.get();
  if (worker == nullptr) {
    return;
  }
  worker->read_available();
  if (worker->reading_done()) {
    Tcl_DeleteFileHandler(worker->answer_fd());
    window.interp_.after_idle(window._poll_current_solver);
  }
}

void ZEZOZO::_display_solve_results(const zendro::Value& results,
                                    const std::optional<std::string>& session_id,
                                    const std::optional<std::string>& solver_choice) {
  std::string label =
      solver_choice && !solver_choice->empty() ? *solver_choice : _current_solver_choice;
  for (const std::string& line : solve_report_lines(results, label)) {
    _append_output(line, session_id);
  }
  status_var->set(solve_status_text(results));
}

void ZEZOZO::_start_run_timer(const std::string&) {
  _stop_run_timer();
  status_runtime_var->set("Elapsed 00:00:00");
  try {
    _run_started_at = static_cast<double>(interp_.call("clock", "seconds").as_int());
  } catch (const std::exception&) {
    _run_started_at = wall_clock_seconds();
  }
  _tick_run_timer();
}

void ZEZOZO::_tick_run_timer() {
  if (!_solver_process || !_solver_process->is_alive()) {
    _stop_run_timer();
    return;
  }
  double now = 0;
  try {
    now = static_cast<double>(interp_.call("clock", "seconds").as_int());
  } catch (const std::exception&) {
    now = wall_clock_seconds();
  }
  double started = _run_started_at && *_run_started_at != 0 ? *_run_started_at : now;
  status_runtime_var->set(format_elapsed(now - started));
  _run_timer_after_id = interp_.after(1000, [this] { _tick_run_timer(); });
}

void ZEZOZO::_stop_run_timer() {
  if (_run_timer_after_id && !_run_timer_after_id->empty()) {
    interp_.after_cancel(*_run_timer_after_id);
  }
  _run_timer_after_id.reset();
  _run_started_at.reset();
  if (status_runtime_var) {
    status_runtime_var->set("");
  }
}

std::optional<int> ZEZOZO::_find_run_stop_menu_index() {
  if (!run_menu.built() || !run_menu.exists()) {
    return std::nullopt;
  }
  std::optional<int> last = run_menu.last_index();
  for (int i = 0; last && i <= *last; ++i) {
    if (run_menu.entry_type(i) != "command") {
      continue;
    }
    std::string label = run_menu.entry_label(i);
    if (label == SOLVE_LABEL || label == STOP_LABEL) {
      return i;
    }
  }
  return std::nullopt;
}

void ZEZOZO::_set_run_menu_running(bool running) {
  std::optional<int> index = _find_run_stop_menu_index();
  if (!index) {
    return;
  }
  if (running) {
    run_menu.entryconfigure(*index, "-label", STOP_LABEL, "-command", stop_model_command_,
                            "-accelerator", "");
  } else {
    run_menu.entryconfigure(*index, "-label", SOLVE_LABEL, "-command", run_model_command_,
                            "-accelerator", _accelerator_text(kSolveAccelerator));
  }
}

tk::Flow ZEZOZO::_run_model_shortcut() {
  if (!_solve_in_progress()) {
    run_model();
  }
  return tk::Flow::stop;
}

} // namespace kelvane
