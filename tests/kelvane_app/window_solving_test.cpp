// Solving in the window: the worker's answers, errors, deaths and stops, the guard, the
// elapsed time and the pre-solve checks. Solves run the core tests' worker program, whose
// job the solver name picks ("answer", "throw", "crash", "hang", "slow-start", ...).
#include "gui_fixture.hpp"
#include "kelvane_app/core/assistant_files.hpp"
#include "kelvane_app_core/process_groups.hpp"
#include "zendro/compiler/solve.hpp"
#include "zendro/posix/temp_folder.hpp"
#include "zendro/python/python_runner.hpp"
#include "zendro/scoped_environment.hpp"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// The window's solver check, answering only when the test says so. A window that waited for
// it on its own thread would wait 10 s, and the check then says it timed out.
class HeldSolverCheck {
public:
  HeldSolverCheck() = default;
  HeldSolverCheck(const HeldSolverCheck&) = delete;
  HeldSolverCheck& operator=(const HeldSolverCheck&) = delete;
  ~HeldSolverCheck() { answer(false); }

  std::function<bool()> probe() const {
    return [given = given_, timed_out = timed_out_] {
      if (given.wait_for(10s) == std::future_status::ready) {
        return given.get();
      }
      *timed_out = true;
      return false;
    };
  }
  void answer(bool gurobipy_importable) {
    if (!answered_) {
      answered_ = true;
      promise_.set_value(gurobipy_importable);
    }
  }
  bool timed_out() const { return *timed_out_; }

private:
  std::promise<bool> promise_;
  std::shared_future<bool> given_ = promise_.get_future().share();
  std::shared_ptr<std::atomic<bool>> timed_out_ = std::make_shared<std::atomic<bool>>(false);
  bool answered_ = false;
};

// The run-file writes of the window's solve starts, held until released as a long write is,
// then written as the window writes them.
class HeldRunFileWrites {
public:
  HeldRunFileWrites() = default;
  HeldRunFileWrites(const HeldRunFileWrites&) = delete;
  HeldRunFileWrites& operator=(const HeldRunFileWrites&) = delete;
  ~HeldRunFileWrites() { release(); }

  RunFileWriter writer() const {
    return [state = state_](const zendro::Folder& tmp, const std::string& path,
                            std::string_view text) {
      {
        std::unique_lock lock(state->mutex);
        ++state->waiting;
        state->released_cv.wait(lock, [&] { return state->released; });
        --state->waiting;
      }
      write_run_text(tmp, path, text);
      std::lock_guard lock(state->mutex);
      ++state->written;
    };
  }
  // A write waits for the release.
  bool writing() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting > 0;
  }
  int written() const {
    std::lock_guard lock(state_->mutex);
    return state_->written;
  }
  void release() {
    {
      std::lock_guard lock(state_->mutex);
      state_->released = true;
    }
    state_->released_cv.notify_all();
  }

private:
  struct State {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    int waiting = 0;
    int written = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class Solving : public GuiTest {
protected:
  // The window once its solver check has answered.
  ZEZOZO& open_window() {
    options.solver_worker_program = KELVANE_TEST_WORKER;
    ZEZOZO& window = start();
    EXPECT_TRUE(wait_for([&] { return !window._solver_check_pending; }));
    return window;
  }

  // The window while its solver check waits for the test.
  ZEZOZO& open_window_before(const HeldSolverCheck& check) {
    options.solver_worker_program = KELVANE_TEST_WORKER;
    options.gurobipy_importable = check.probe();
    return start();
  }

  void set_text(const tk::Text& editor, const std::string& text) {
    editor.erase("1.0", "end");
    editor.insert("end", text);
  }

  // The model editor tied to m.mod, saved as `saved`, then edited to `edited`.
  void edit_saved_model(const std::string& saved, const std::string& edited) {
    std::ofstream(work_dir / "m.mod") << saved;
    ide->model_file = (work_dir / "m.mod").string();
    set_text(ide->model_text, saved);
    ide->_mark_editor_saved(ide->model_text);
    set_text(ide->model_text, edited);
  }

  // Presses Solve and handles events until the start's checks and writes are done: the
  // solve's worker then runs, or the operation has failed.
  std::shared_ptr<ForegroundOperation> solve_with(const std::string& job) {
    ide->solver.set(job);
    ide->run_model();
    auto operation = ide->_active_operation;
    EXPECT_TRUE(wait_for([this] { return !ide->_starting_solve; }));
    return operation;
  }

  // Presses Solve with a data file tied, its check held, and waits until the start's thread
  // is inside that check.
  std::shared_ptr<ForegroundOperation>
  press_solve_while_the_data_check_holds(const std::string& job) {
    std::ofstream(work_dir / "d.dat") << "n = 1;";
    ide->data_file = (work_dir / "d.dat").string();
    set_text(ide->data_text, "n = 1;");
    syntax->hold();
    ide->solver.set(job);
    ide->run_model();
    EXPECT_TRUE(wait_for([this] { return syntax->data_checks == 1; }));
    return ide->_active_operation;
  }

  bool wait_until_idle(std::chrono::milliseconds limit = kProcessWait) {
    return wait_for([this] { return !ide->_active_operation; }, limit);
  }

  std::string console() { return ide->output_text.get("1.0", "end-1c"); }

  std::string session_text(const std::string& id) { return ide->output_sessions.text_of(id); }

  std::string run_menu_label() { return ide->run_menu.entry_label(0); }
};

TEST_F(Solving, AnAnswerIsReportedInTheConsoleTheSessionAndTheFile) {
  auto& window = open_window();
  auto operation = solve_with("answer");
  ASSERT_TRUE(operation);
  EXPECT_EQ(run_menu_label(), "Stop Model");
  EXPECT_EQ(window.model_text.cget("-state"), "disabled");
  ASSERT_TRUE(wait_until_idle());
  std::string report = "Solve: Solving model...\n"
                       "\nSolver: answer\n"
                       "\nStatus: OPTIMAL\n"
                       "Objective: 12.0\n"
                       "Solution:\n"
                       "  y: 1\n"
                       "  x: 0.30000000000000004\n"
                       "\nSolver Statistics (from 'stats' field):\n"
                       "  gap: nan\n"
                       "  nodes: 3\n"
                       "Message: None\n";
  EXPECT_EQ(session_text(operation->session_id), report);
  // The console follows once per batch, when the event loop is next idle.
  EXPECT_TRUE(wait_for([&] { return console() == report; })) << console();
  EXPECT_EQ(window.status_message_var->get(), "OPTIMAL");
  EXPECT_EQ(run_menu_label(), "Solve Model");
  EXPECT_EQ(window.run_menu.entrycget(0, "-accelerator"), "Ctrl+R");
  EXPECT_EQ(window.status_runtime_var->get(), "");
  EXPECT_EQ(window.model_text.cget("-state"), "normal");
  EXPECT_FALSE(window._solver_process);
  // The run files went to tmp/, and the session file holds the report after the batch.
  EXPECT_TRUE(std::filesystem::exists(work_dir / "tmp" / "temp_model.mod"));
  ASSERT_TRUE(wait_for([&] {
    return read_file(work_dir / ".zendro_session").find("  x: 0.30000000000000004\\n") !=
           std::string::npos;
  }));
}

TEST_F(Solving, AFailedSolveReachesTheSessionAndTheStatusBar) {
  auto& window = open_window();
  auto operation = solve_with("throw");
  ASSERT_TRUE(wait_until_idle());
  std::string text = session_text(operation->session_id);
  EXPECT_TRUE(text.starts_with("Solve: Solving model...\n\nError:\nbad model\n\n")) << text;
  EXPECT_TRUE(text.ends_with("\nValueError\n")) << text;
  EXPECT_EQ(window.status_message_var->get(), "Error running model");
  EXPECT_EQ(run_menu_label(), "Solve Model");
}

TEST_F(Solving, AWorkerThatDiesIsNoticedByThePoll) {
  auto& window = open_window();
  auto operation = solve_with("crash");
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(session_text(operation->session_id),
            "Solve: Solving model...\n\nError: Solver process terminated unexpectedly.\n");
  EXPECT_EQ(window.status_message_var->get(), "Error: Solver process terminated.");
  EXPECT_EQ(window.model_text.cget("-state"), "normal");
}

TEST_F(Solving, StopWhileTheWorkerStartsLeavesNoProcessAndASecondSolveCompletes) {
  auto& window = open_window();
  auto first = solve_with("hang");
  ASSERT_TRUE(window._solver_process);
  pid_t group = window._solver_process->pid();
  window.stop_model();
  EXPECT_TRUE(wait_for([&] { return live_group_members(group).empty(); }));
  EXPECT_EQ(session_text(first->session_id),
            "Solve: Solving model...\n\nExecution stopped by user.\n");
  EXPECT_EQ(window.status_message_var->get(), "Execution stopped.");
  EXPECT_EQ(run_menu_label(), "Solve Model");
  EXPECT_FALSE(window._active_operation);

  // The first solve's pending poll must not take the second solve's answer.
  auto second = solve_with("answer");
  ASSERT_TRUE(wait_until_idle());
  EXPECT_NE(session_text(second->session_id).find("Status: OPTIMAL"), std::string::npos);
  EXPECT_EQ(session_text(first->session_id),
            "Solve: Solving model...\n\nExecution stopped by user.\n");
}

TEST_F(Solving, AfterASolveAWorkerWaitsForTheNextSolveOfTheSameSolver) {
  auto& window = open_window();
  solve_with("answer");
  ASSERT_TRUE(wait_until_idle());
  ASSERT_TRUE(window._standby_worker);
  EXPECT_EQ(window._standby_worker->solver_choice(), "answer");
  const pid_t standby = window._standby_worker->pid();

  auto second = solve_with("answer");
  ASSERT_TRUE(window._solver_process);
  EXPECT_EQ(window._solver_process->pid(), standby);
  ASSERT_TRUE(wait_until_idle());
  EXPECT_NE(session_text(second->session_id).find("Status: OPTIMAL"), std::string::npos);

  // Another solver: the waiting worker goes, unused, and a new one solves.
  ASSERT_TRUE(window._standby_worker);
  const pid_t unused = window._standby_worker->pid();
  auto third = solve_with("throw");
  ASSERT_TRUE(window._solver_process);
  EXPECT_NE(window._solver_process->pid(), unused);
  EXPECT_TRUE(wait_for([&] { return live_group_members(unused).empty(); }));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_TRUE(session_text(third->session_id).find("bad model") != std::string::npos);
}

// The check says gurobipy works, so the first choice is "gurobi"; the test worker's standby for
// "scipy" starts a real Python.
TEST_F(Solving, AWorkerStartedWithTheWindowServesTheFirstSolveAndFollowsTheSolverChoice) {
  auto& window = open_window();
  ASSERT_TRUE(wait_for([&] { return window._standby_worker != nullptr; }));
  EXPECT_EQ(window._standby_worker->solver_choice(), "gurobi");
  const pid_t first = window._standby_worker->pid();

  // Choosing another solver in the menu replaces it; choosing the same one again keeps it.
  const std::string solver_menu = window.run_menu.path() + ".solver";
  window.interp().call(solver_menu, "invoke", "Scipy (HiGHS)");
  ASSERT_TRUE(window._standby_worker);
  EXPECT_EQ(window._standby_worker->solver_choice(), "scipy");
  EXPECT_TRUE(wait_for([&] { return live_group_members(first).empty(); }));
  const pid_t prepared = window._standby_worker->pid();
  window.interp().call(solver_menu, "invoke", "Scipy (HiGHS)");
  EXPECT_EQ(window._standby_worker->pid(), prepared);

  // Its Python runs in its group, started before any solve (with the HiGHS layer's processes,
  // once Python has begun to load the layer).
  EXPECT_TRUE(wait_for([&] { return live_group_members(prepared).size() >= 2; }));
  window.run_model();
  ASSERT_TRUE(wait_for([&] { return window._solver_process != nullptr; }));
  EXPECT_EQ(window._solver_process->pid(), prepared);
  EXPECT_TRUE(wait_until_idle());
}

TEST_F(Solving, ClosingTheWindowEndsTheWaitingWorker) {
  options.gurobipy_importable = [] { return false; };
  auto& window = open_window();
  ASSERT_TRUE(wait_for([&] { return window._standby_worker != nullptr; }));
  const pid_t standby = window._standby_worker->pid();
  window._on_close();
  EXPECT_FALSE(window._standby_worker);
  EXPECT_TRUE(wait_for([&] { return live_group_members(standby).empty(); }));
}

TEST_F(Solving, TheEventLoopRunsWhileTheWorkerComputes) {
  auto& window = open_window();
  solve_with("slow-start");
  int ticks = 0;
  std::function<void()> tick = [&] {
    ++ticks;
    window.interp().after(20, tick);
  };
  window.interp().after(20, tick);
  EXPECT_TRUE(wait_for([&] { return ticks >= 10; }));
  EXPECT_TRUE(window._solver_process && window._solver_process->is_alive());
  EXPECT_TRUE(window.status_runtime_var->get().starts_with("Elapsed 00:00:0"));
  window.stop_model();
}

TEST_F(Solving, TheElapsedTimeShowsOnlyWhileAWorkerLives) {
  auto& window = open_window();
  window._start_run_timer(); // no worker: the first tick stops the display at once
  EXPECT_EQ(window.status_runtime_var->get(), "");
  EXPECT_FALSE(window._run_timer_after_id.has_value());
  solve_with("slow-start");
  window._start_run_timer(); // a second start replaces the first chain
  EXPECT_EQ(window.status_runtime_var->get(), "Elapsed 00:00:00");
  ASSERT_TRUE(window._run_timer_after_id.has_value());
  std::string tick = *window._run_timer_after_id;
  EXPECT_NE(call({"after", "info"}).find(tick), std::string::npos);
  window.stop_model();
  EXPECT_EQ(window.status_runtime_var->get(), "");
  EXPECT_EQ(call({"after", "info"}).find(tick), std::string::npos);
}

TEST_F(Solving, ASecondOperationIsRefusedWithTheGuardsText) {
  auto& window = open_window();
  solve_with("slow-start");
  window.new_model();
  window.open_model();
  const std::string refusal =
      "Solve Model is already running. Wait for it to finish before starting Open Model.";
  ASSERT_GE(dialogs->calls.size(), 2u);
  EXPECT_EQ(dialogs->calls[0].title, "New Model");
  EXPECT_EQ(dialogs->calls[0].message,
            "Solve Model is already running. Wait for it to finish before starting New Model.");
  EXPECT_EQ(dialogs->calls[1].title, "Open Model");
  EXPECT_EQ(dialogs->calls[1].message, refusal);
  EXPECT_EQ(window.status_message_var->get(), refusal);
  window.run_model();
  EXPECT_EQ(dialogs->calls.back().title, "Solve Model");
  EXPECT_EQ(dialogs->calls.back().message, "Model is already running.");
  EXPECT_EQ(window.output_sessions._output_session_ids.size(), 1u);
  window.interrupt_active_operation();
  EXPECT_FALSE(window._active_operation);
  EXPECT_TRUE(
      wait_for([&] { return console().find("Execution stopped by user.") != std::string::npos; }));
}

TEST_F(Solving, ExternalDataMustBeInTheDataText) {
  auto& window = open_window();
  set_text(window.model_text, "int n = ...;\nfloat cost[I] = ...;\n");
  set_text(window.data_text, "cost = [1, 2];\n");
  solve_with("answer");
  EXPECT_FALSE(window._active_operation);
  EXPECT_FALSE(window._solver_process);
  EXPECT_EQ(window.status_message_var->get(), "Error: Data missing for: n");
  EXPECT_EQ(session_text(window.output_sessions._output_session_ids.front()),
            "Solve: Solving model...\n\nError: Data missing for: n\n");
  EXPECT_FALSE(std::filesystem::exists(work_dir / "tmp"));
}

TEST_F(Solving, ATiedDataFileIsCheckedByTheDataParser) {
  auto& window = open_window();
  std::ofstream(work_dir / "d.dat") << "n = ;";
  window.data_file = (work_dir / "d.dat").string();
  syntax->data_report.failure = SyntaxFailure{SyntaxFailure::Stage::parser, 1, "unexpected ';'"};
  solve_with("answer");
  EXPECT_FALSE(window._active_operation);
  EXPECT_EQ(window.status_message_var->get(),
            "Error: Data file failed to parse: Parser Error on line 1: unexpected ';'");
  EXPECT_EQ(syntax->data_checks, 1);
}

TEST_F(Solving, TiedFilesAreWrittenWithoutTrailingLineFeedsBeforeTheWorkerStarts) {
  auto& window = open_window();
  window.model_file = (work_dir / "m.mod").string();
  set_text(window.model_text, "dvar int x;\n\n\n");
  set_text(window.data_text, "n = 1;  ");
  solve_with("echo");
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(read_file(work_dir / "m.mod"), "dvar int x;");
  EXPECT_EQ(read_file(work_dir / "tmp" / "temp_data.dat"), "n = 1;  ");
}

TEST_F(Solving, TiedFilesAreRewrittenOnlyWhenTheyDifferAndTheWriteCountsAsASave) {
  auto& window = open_window();
  std::ofstream(work_dir / "m.mod", std::ios::binary) << "dvar int x;\r\n";
  std::ofstream(work_dir / "d.dat", std::ios::binary) << "n = 1;\n";
  window.model_file = (work_dir / "m.mod").string();
  window.data_file = (work_dir / "d.dat").string();
  set_text(window.model_text, "dvar int x;");
  set_text(window.data_text, "n = 2;");
  EXPECT_TRUE(window._has_unsaved_editor_text());
  solve_with("echo");
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(read_file(work_dir / "m.mod"), "dvar int x;\r\n");
  EXPECT_EQ(read_file(work_dir / "d.dat"), "n = 2;\n");
  EXPECT_FALSE(window._has_unsaved_editor_text());
  window._on_close();
  EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(Solving, AFailedWriteOfATiedFileIsShownAndKeepsTheTie) {
  auto& window = open_window();
  window.model_file = "/proc/version";
  set_text(window.model_text, "dvar int x;");
  solve_with("echo");
  EXPECT_FALSE(window._active_operation);
  ASSERT_EQ(dialogs->calls.size(), 1U);
  EXPECT_EQ(dialogs->calls[0].kind, "error");
  EXPECT_NE(dialogs->calls[0].message.find("version"), std::string::npos);
  EXPECT_NE(dialogs->calls[0].message.find("[Errno"), std::string::npos);
  EXPECT_EQ(window.model_file, "/proc/version");
  EXPECT_TRUE(window.status_message_var->get().starts_with("Error saving temp files: "));
}

TEST_F(Solving, ADeclarationCommentedOutIsNotMissingData) {
  options.syntax = zendro_syntax_toolkit();
  auto& window = open_window();
  set_text(window.model_text, "int n = ...;\n// float penalty = ...;\n/* float f[1..2] = ...; */\n"
                              "string s = \"int k = ...;\";\ndvar int x;\n");
  set_text(window.data_text, "n = 1;\n");
  solve_with("echo");
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(console().find("Data missing"), std::string::npos) << console();
  set_text(window.model_text, "int n = ...;\nfloat penalty = ...; // float other = ...;\n");
  solve_with("echo");
  EXPECT_EQ(window.status_message_var->get(), "Error: Data missing for: penalty");
}

// The lexer's failure, with its line, as the syntax field words it; no name inside a comment
// or a string is taken for missing data.
TEST_F(Solving, AModelTheLexerRejectsIsReportedWithTheLexersErrorAndLine) {
  options.syntax = zendro_syntax_toolkit();
  auto& window = open_window();
  set_text(window.model_text, "int n = ...;\n// float price = ...;\n/* int hidden = ...; */\n"
                              "string s = \"int q = ...;\";\ndvar int x;\nstring t = \"open;\n");
  set_text(window.data_text, "n = 1;\n");
  auto operation = solve_with("echo");
  ASSERT_TRUE(wait_until_idle());
  const std::string lexer_error = "Lexer Error on line 6: Unterminated string literal";
  EXPECT_EQ(window.status_message_var->get(), "Error: Model failed to parse: " + lexer_error);
  EXPECT_EQ(session_text(operation->session_id),
            "Solve: Solving model...\n\nError: Model failed to parse: " + lexer_error + "\n");
  EXPECT_FALSE(std::filesystem::exists(work_dir / "tmp"));
  window.highlight(window.model_text);
  ASSERT_TRUE(finish_colouring());
  EXPECT_EQ(window._last_syntax_error, lexer_error);
}

// The start's checks and writes run on a thread of their own, on the texts as they were when
// Solve was pressed, with the solver chosen then; meanwhile the window goes on and a second
// press starts nothing.
TEST_F(Solving, TheStartRunsOffTheWindowsThreadOnWhatSolveFound) {
  auto& window = open_window();
  set_text(window.model_text, "int n = ...;\ndvar int x;\n");
  auto operation = press_solve_while_the_data_check_holds("throw");
  ASSERT_TRUE(operation);
  EXPECT_EQ(run_menu_label(), "Stop Model");
  window.run_model();
  EXPECT_EQ(dialogs->calls.back().message, "Model is already running.");
  window.solver.set("answer");
  window.model_text.configure("-state", "normal");
  set_text(window.model_text, "int n = ...;\ndvar int y;\n");
  syntax->release();
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(read_file(work_dir / "tmp" / "temp_model.mod"), "int n = ...;\ndvar int x;");
  EXPECT_NE(session_text(operation->session_id).find("bad model"), std::string::npos)
      << session_text(operation->session_id);
  EXPECT_EQ(window.output_sessions._output_session_ids.size(), 1u);
}

// Stopped while checked, the start writes nothing and starts no worker; the next solve runs.
TEST_F(Solving, StoppingWhileTheStartIsCheckedEndsItAndTheNextSolveRuns) {
  auto& window = open_window();
  set_text(window.model_text, "int n = ...;\ndvar int x;\n");
  auto first = press_solve_while_the_data_check_holds("answer");
  window.stop_model();
  EXPECT_FALSE(window._active_operation);
  EXPECT_EQ(run_menu_label(), "Solve Model");
  EXPECT_EQ(window.model_text.cget("-state"), "normal");
  const std::string stopped = "Solve: Solving model...\n\nExecution stopped by user.\n";
  EXPECT_EQ(session_text(first->session_id), stopped);
  set_text(window.model_text, "int n = ...;\ndvar int z;\n");
  syntax->release();

  auto second = solve_with("answer");
  ASSERT_TRUE(wait_until_idle());
  EXPECT_NE(session_text(second->session_id).find("Status: OPTIMAL"), std::string::npos);
  EXPECT_EQ(session_text(first->session_id), stopped);
  EXPECT_EQ(read_file(work_dir / "tmp" / "temp_model.mod"), "int n = ...;\ndvar int z;");
}

TEST_F(Solving, ClosingWhileTheStartIsCheckedRecordsTheStop) {
  auto& window = open_window();
  press_solve_while_the_data_check_holds("answer");
  dialogs->yes_no_answers.push_back(true); // the data editor was never saved to its file
  window._on_close();
  EXPECT_NE(read_file(work_dir / ".zendro_session").find("Execution stopped by user."),
            std::string::npos);
  syntax->release();
  EXPECT_FALSE(window._solver_process);
}

// Stopped while it writes the run files, a start ends once they are written; a Solve pressed
// meanwhile waits for that end rather than being refused, and then runs.
TEST_F(Solving, ASolvePressedWhileAStoppedStartWritesRunsOnceTheWritesEnd) {
  HeldRunFileWrites writes;
  options.write_run_file = writes.writer();
  auto& window = open_window();
  set_text(window.model_text, "dvar int x;\n");
  window.solver.set("answer");
  window.run_model();
  auto first = window._active_operation;
  ASSERT_TRUE(wait_for([&] { return writes.writing(); }));
  window.stop_model();
  window.run_model();
  EXPECT_TRUE(dialogs->calls.empty()) << dialogs->calls.front().message;
  EXPECT_EQ(window.status_message_var->get(),
            "Solve: waiting for the stopped solve to finish writing its run files...");
  EXPECT_EQ(run_menu_label(), "Stop Model");

  writes.release();
  ASSERT_TRUE(wait_for([&] { return window.output_sessions._output_session_ids.size() == 2; }));
  auto second = window._active_operation;
  ASSERT_TRUE(second);
  ASSERT_TRUE(wait_until_idle());
  EXPECT_NE(session_text(second->session_id).find("Status: OPTIMAL"), std::string::npos)
      << session_text(second->session_id);
  EXPECT_EQ(session_text(first->session_id),
            "Solve: Solving model...\n\nExecution stopped by user.\n");
  EXPECT_EQ(window.status_message_var->get(), "OPTIMAL");
  EXPECT_EQ(run_menu_label(), "Solve Model");
}

// A stop drops the Solve that waits for a stopped start; what was refused meanwhile says no
// more once that start has ended.
TEST_F(Solving, AStopDropsTheWaitingSolveAndNoRefusalOutlivesTheStoppedStart) {
  HeldRunFileWrites writes;
  options.write_run_file = writes.writer();
  auto& window = open_window();
  window.solver.set("answer");
  window.run_model();
  auto first = window._active_operation;
  ASSERT_TRUE(wait_for([&] { return writes.writing(); }));
  window.stop_model();
  window.run_model();
  window.stop_model();
  EXPECT_EQ(window.status_message_var->get(), "Execution stopped.");
  EXPECT_EQ(run_menu_label(), "Solve Model");
  window.new_model();
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].message,
            "Solve Model is already running. Wait for it to finish before starting New Model.");

  writes.release();
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(window.status_message_var->get(), "Execution stopped.");
  EXPECT_EQ(window.output_sessions._output_session_ids.size(), 1u);
  EXPECT_EQ(session_text(first->session_id),
            "Solve: Solving model...\n\nExecution stopped by user.\n");
  EXPECT_EQ(window.model_text.cget("-state"), "normal");
}

// A stop while the start lexes the model gives the lex up within a few thousand tokens; the
// start writes nothing and the next Solve runs.
TEST_F(Solving, AStopWhileTheModelIsLexedGivesTheLexUp) {
  auto& window = open_window();
  std::string model;
  for (int k = 0; k < 5000; ++k) {
    model += "dvar int x" + std::to_string(k) + ";\n";
  }
  set_text(window.model_text, model);
  std::promise<void> stop;
  std::atomic<bool> lexing = false;
  syntax->on_lex = [&lexing, stopped = stop.get_future().share()] {
    lexing = true;
    stopped.wait_for(kProcessWait);
  };
  window.solver.set("answer");
  window.run_model();
  ASSERT_TRUE(wait_for([&] { return lexing.load(); }));
  window.stop_model();
  stop.set_value();
  ASSERT_TRUE(wait_for([&] { return syntax->lexes_given_up == 1; }));
  syntax->on_lex = nullptr;
  EXPECT_FALSE(std::filesystem::exists(work_dir / "tmp" / "temp_model.mod"));

  auto second = solve_with("answer");
  ASSERT_TRUE(wait_until_idle());
  EXPECT_NE(session_text(second->session_id).find("Status: OPTIMAL"), std::string::npos);
  EXPECT_EQ(syntax->lexes_given_up, 1);
}

// Closing while the start writes the edited text into the model's own file: the write ends
// first, and the unsaved-changes question is asked of the files as it left them (here
// nothing is unsaved, so nothing is asked).
TEST_F(Solving, ClosingWhileTheStartWritesTheModelFileWaitsForTheWrite) {
  HeldRunFileWrites writes;
  options.write_run_file = writes.writer();
  auto& window = open_window();
  edit_saved_model("dvar int x;", "dvar int y;\n");
  window.solver.set("answer");
  window.run_model();
  ASSERT_TRUE(wait_for([&] { return writes.writing(); }));
  window._on_close();
  EXPECT_TRUE(dialogs->calls.empty()) << dialogs->calls.front().message;
  EXPECT_FALSE(window._shutting_down);

  writes.release();
  ASSERT_TRUE(wait_for([&] { return window._shutting_down; }));
  EXPECT_TRUE(dialogs->calls.empty());
  EXPECT_EQ(read_file(work_dir / "m.mod"), "dvar int y;");
}

// What is still unsaved once the write has ended is asked about; kept open, the window has
// ended the stopped start and says so.
TEST_F(Solving, ClosingWhileTheStartWritesAsksOnceTheWriteHasEndedAndMayStayOpen) {
  HeldRunFileWrites writes;
  options.write_run_file = writes.writer();
  auto& window = open_window();
  set_text(window.data_text, "n = 1;\n"); // no file of its own: unsaved whatever Solve writes
  window.solver.set("answer");
  window.run_model();
  ASSERT_TRUE(wait_for([&] { return writes.writing(); }));
  dialogs->yes_no_answers.push_back(false);
  window._on_close();
  EXPECT_EQ(window.status_message_var->get(), "Closing once the solve's run files are written...");
  EXPECT_TRUE(dialogs->calls.empty());

  writes.release();
  ASSERT_TRUE(wait_for([&] { return !dialogs->calls.empty(); }));
  EXPECT_EQ(dialogs->calls[0].title, "Exit");
  EXPECT_FALSE(window._shutting_down);
  EXPECT_FALSE(window._active_operation);
  EXPECT_EQ(window.status_message_var->get(), "Execution stopped.");
  EXPECT_EQ(run_menu_label(), "Solve Model");
  EXPECT_EQ(window.data_text.cget("-state"), "normal");
  EXPECT_EQ(read_file(work_dir / "tmp" / "temp_data.dat"), "n = 1;");
}

// Closing while the start is still checked stops it first: the question, answered while the
// check ends, leaves the model's file as it was.
TEST_F(Solving, ClosingWhileTheStartIsCheckedStopsItBeforeAsking) {
  HeldRunFileWrites writes;
  writes.release();
  options.write_run_file = writes.writer();
  auto& window = open_window();
  edit_saved_model("int n = ...;", "int n = ...;\ndvar int y;\n");
  press_solve_while_the_data_check_holds("answer");
  std::weak_ptr<SolveStartGate> start = window._starting_solve;
  dialogs->yes_no_answers.push_back(true);
  dialogs->while_asking = [&] {
    syntax->release();
    EXPECT_TRUE(wait_for([&] { return writes.written() > 0 || start.expired(); }));
  };
  window._on_close();
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].title, "Exit");
  EXPECT_EQ(read_file(work_dir / "m.mod"), "int n = ...;");
  EXPECT_EQ(writes.written(), 0);
}

// The solve's start reads the model's declarations without its syntax check, which on a large
// model takes long enough to hold the window.
TEST_F(Solving, StartsWhileTheModelsCheckIsStillRunning) {
  auto& window = open_window();
  syntax->hold();
  set_text(window.model_text, "int n = ...;\ndvar int x;\n");
  std::promise<void> started;
  // Ends the test rather than the window's wait should the start wait for the held check.
  auto released_for_the_start = std::async(std::launch::async, [&, done = started.get_future()] {
    const bool stuck = done.wait_for(kProcessWait) == std::future_status::timeout;
    syntax->release();
    return stuck;
  });
  solve_with("echo");
  started.set_value();
  EXPECT_FALSE(released_for_the_start.get());
  EXPECT_EQ(window.status_message_var->get(), "Error: Data missing for: n");
}

TEST_F(Solving, WithoutGurobipyTheFirstChoiceIsScipyAndTheStatusBarSaysSo) {
  options.gurobipy_importable = [] { return false; };
  auto& window = open_window();
  ASSERT_TRUE(wait_for([&] { return window.solver.get() == "scipy"; }));
  EXPECT_EQ(window.status_solver_var->get(), "Solver: SciPy");
}

// Solve pressed before the solver check answers: the window goes on at once, shows the solve
// as running, and starts its worker when the answer comes.
TEST_F(Solving, ASolvePressedBeforeTheSolverCheckStartsOnItsAnswerWithoutBlockingTheWindow) {
  HeldSolverCheck check;
  auto& window = open_window_before(check);
  call({"update"});
  window.run_model();
  EXPECT_FALSE(check.timed_out());
  auto operation = window._active_operation;
  ASSERT_TRUE(operation);
  EXPECT_EQ(run_menu_label(), "Stop Model");
  EXPECT_FALSE(window._solver_process);
  EXPECT_FALSE(window._standby_worker);
  window.run_model(); // a second press starts nothing
  EXPECT_EQ(dialogs->calls.back().message, "Model is already running.");
  EXPECT_EQ(window._active_operation, operation);

  check.answer(true);
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(window.solver.get(), "gurobi");
  EXPECT_EQ(window.status_solver_var->get(), "Solver: Gurobi");
  std::string text = session_text(operation->session_id);
  EXPECT_TRUE(text.starts_with("Solve: Solving model...\n\nSolver: gurobi\n\nStatus: OPTIMAL\n"))
      << text;
  EXPECT_EQ(window.output_sessions._output_session_ids.size(), 1u);
  // The next solve finds a worker waiting for it.
  EXPECT_TRUE(wait_for([&] { return window._standby_worker != nullptr; }));
}

TEST_F(Solving, StoppingASolveThatWaitsForTheSolverCheckStartsNoWorkerOnItsAnswer) {
  HeldSolverCheck check;
  auto& window = open_window_before(check);
  auto operation = solve_with("answer");
  ASSERT_TRUE(operation);
  window.stop_model();
  EXPECT_EQ(session_text(operation->session_id),
            "Solve: Solving model...\n\nExecution stopped by user.\n");
  EXPECT_EQ(run_menu_label(), "Solve Model");
  EXPECT_FALSE(window._active_operation);

  check.answer(true);
  ASSERT_TRUE(wait_for([&] { return window._standby_worker != nullptr; }));
  EXPECT_FALSE(window._solver_process);
  call({"update"}); // what the answer set going has run
  EXPECT_EQ(session_text(operation->session_id),
            "Solve: Solving model...\n\nExecution stopped by user.\n");
  // The files were written but no solve ran: a new press solves.
  auto second = solve_with("answer");
  ASSERT_TRUE(wait_until_idle());
  EXPECT_NE(session_text(second->session_id).find("Status: OPTIMAL"), std::string::npos);
}

TEST_F(Solving, ClosingTheWindowWhileASolveWaitsForTheSolverCheckStartsNothingOnItsAnswer) {
  HeldSolverCheck check;
  auto& window = open_window_before(check);
  solve_with("answer");
  window._on_close();
  EXPECT_NE(read_file(work_dir / ".zendro_session").find("Execution stopped by user."),
            std::string::npos);
  // The event loop has ended with the window: its answer is handed over here.
  const std::string timers = call({"after", "info"});
  window._settle_initial_solver(true);
  EXPECT_FALSE(window._solver_process);
  EXPECT_FALSE(window._standby_worker);
  EXPECT_EQ(call({"after", "info"}), timers);
}

// Where the check found gurobipy missing, a chosen Gurobi gets no worker ahead (it could not
// prepare); its solve says what is wrong, and one that succeeds shows gurobipy has come.
TEST_F(Solving, NoWorkerIsStartedAheadForGurobiWhileGurobipyIsKnownMissing) {
  options.gurobipy_importable = [] { return false; };
  auto& window = open_window();
  ASSERT_TRUE(wait_for([&] { return window._standby_worker != nullptr; }));
  const pid_t scipy_standby = window._standby_worker->pid();
  window.interp().call(window.run_menu.path() + ".solver", "invoke", "Gurobi");
  EXPECT_FALSE(window._standby_worker);
  EXPECT_TRUE(wait_for([&] { return live_group_members(scipy_standby).empty(); }));

  auto operation = solve_with("gurobi"); // the test worker answers as if gurobipy works
  ASSERT_TRUE(wait_until_idle());
  EXPECT_NE(session_text(operation->session_id).find("Status: OPTIMAL"), std::string::npos);
  ASSERT_TRUE(window._standby_worker);
  EXPECT_EQ(window._standby_worker->solver_choice(), "gurobi");
}

TEST_F(Solving, AFailureCreatingTheRunFilesFinishesTheOperation) {
  auto& window = open_window();
  std::ofstream(work_dir / "tmp") << "a plain file in the way";
  solve_with("answer");
  EXPECT_FALSE(window._active_operation);
  EXPECT_TRUE(window.status_message_var->get().starts_with("Error saving temp files: "));
  EXPECT_EQ(window.model_text.cget("-state"), "normal");
  EXPECT_EQ(run_menu_label(), "Solve Model");
}

TEST_F(Solving, AnUnreadableAnswerFinishesTheOperationWithAnError) {
  auto& window = open_window();
  auto operation = solve_with("garbage");
  ASSERT_TRUE(wait_until_idle());
  EXPECT_NE(session_text(operation->session_id).find("could not be read"), std::string::npos);
  EXPECT_EQ(window.status_message_var->get(), "Error running model");
}

TEST_F(Solving, AnAnswerTheReportCannotShowFinishesTheOperationWithAnError) {
  auto& window = open_window();
  auto operation = solve_with("not-a-record");
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(session_text(operation->session_id),
            "Solve: Solving model...\n\nError showing the results: results must be a mapping, "
            "not list\n");
  EXPECT_EQ(window.status_message_var->get(), "Error running model");
  EXPECT_EQ(window.model_text.cget("-state"), "normal");
}

TEST_F(Solving, ClosingWithNothingRunningAddsNoStopLine) {
  auto& window = open_window();
  std::string id = window._clear_output("Export model...");
  window._on_close();
  EXPECT_EQ(window.output_sessions.text_of(id), "Export model...\n");
  EXPECT_EQ(read_file(work_dir / ".zendro_session").find("Execution stopped"), std::string::npos);
}

TEST_F(Solving, ClosingDuringASolveStopsItAndRecordsTheStop) {
  auto& window = open_window();
  solve_with("hang");
  pid_t group = window._solver_process->pid();
  window._on_close();
  EXPECT_TRUE(wait_for([&] { return live_group_members(group).empty(); }));
  EXPECT_NE(read_file(work_dir / ".zendro_session").find("Execution stopped by user."),
            std::string::npos);
}

// The real road: the kelvane program as worker, the toolkit's solve, Python and HiGHS.
class ToolkitSolving : public Solving {
protected:
  void SetUp() override { open_knapsack(); }

  void open_knapsack() {
    auto& window = start();
    set_text(window.model_text, "range Items = 1..4;\n"
                                "int value[Items] = ...;\n"
                                "int weight[Items] = ...;\n"
                                "int capacity = ...;\n"
                                "dvar boolean take[Items];\n"
                                "maximize sum(i in Items) value[i] * take[i];\n"
                                "subject to {\n"
                                "  fit: sum(i in Items) weight[i] * take[i] <= capacity;\n"
                                "}\n");
    set_text(window.data_text, "value = [10, 13, 7, 8];\n"
                               "weight = [3, 4, 2, 3];\n"
                               "capacity = 7;\n");
  }
};

TEST_F(ToolkitSolving, ScipyFindsTheKnownOptimumAndTheReportReachesConsoleAndFile) {
  auto operation = solve_with("scipy");
  ASSERT_TRUE(operation);
  ASSERT_TRUE(wait_until_idle(60s));
  std::string text = session_text(operation->session_id);
  for (const char* line :
       {"\nSolver: scipy\n", "\nStatus: OPTIMAL\n", "Objective: 23.0\n",
        "Solution:\n  take[1]: 1.0\n  take[2]: 1.0\n  take[3]: 0.0\n"
        "  take[4]: 0.0\n",
        "\nSolver Statistics (from 'stats' field):\n", "Message: Optimal solution found.\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
  }
  EXPECT_EQ(ide->status_message_var->get(), "Optimal solution found.");
  EXPECT_TRUE(wait_for([&] { return console() == text; }));
  EXPECT_TRUE(wait_for([&] {
    return read_file(work_dir / ".zendro_session").find("  take[2]: 1.0\\n") != std::string::npos;
  }));
}

// Gurobi's answer where it stops before its proof (at a gap or a limit), given by a gurobipy on
// PYTHONPATH that reports the HiGHS layer's optimum as found but not proven optimal (status 13).
class ToolkitSolvingUnproven : public ToolkitSolving {
protected:
  static std::filesystem::path stand_in_folder(const zendro::TempFolder& folder) {
    std::ofstream(folder.path() / "gurobipy.py")
        << "import importlib.util\n"
           "_spec = importlib.util.spec_from_file_location('gurobipy_highs', "
        << zendro::Value((zendro::python_dir() / "gurobipy_highs.py").string()).repr()
        << ")\n"
           "_layer = importlib.util.module_from_spec(_spec)\n"
           "_spec.loader.exec_module(_layer)\n"
           "globals().update({name: getattr(_layer, name) for name in _layer.__all__})\n"
           "\n"
           "class Model(_layer.Model):\n"
           "    def optimize(self):\n"
           "        super().optimize()\n"
           "        if self._status == GRB.OPTIMAL:\n"
           "            self._status = GRB.SUBOPTIMAL\n";
    return folder.path();
  }

  zendro::TempFolder folder_{"kelvane-unproven-gurobi-"};
  test_support::ScopedEnvironment python_path_{"PYTHONPATH", stand_in_folder(folder_).string()};
  // Python's answer that it imports gurobipy stays with this test's cache, not the user's.
  test_support::ScopedEnvironment cache_{"XDG_CACHE_HOME", (folder_.path() / "cache").string()};
};

TEST_F(ToolkitSolvingUnproven, APointNotProvenOptimalIsShownWithItsObjectiveAndStatus) {
  auto operation = solve_with("gurobi");
  ASSERT_TRUE(operation);
  ASSERT_TRUE(wait_until_idle(60s));
  const std::string text = session_text(operation->session_id);
  EXPECT_NE(text.find("\nSolver: gurobi\n\nStatus: OPTIMIZATION_STATUS_13\nObjective: 23.0\n"
                      "Solution:\n  take[1]: 1.0\n  take[2]: 1.0\n  take[3]: 0.0\n"
                      "  take[4]: 0.0\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("Message: A solution was found but it is not proven optimal.\n"))
      << text;
  EXPECT_EQ(ide->status_message_var->get(), "A solution was found but it is not proven optimal.");
  EXPECT_TRUE(wait_for([&] { return console() == text; }));
}

TEST_F(ToolkitSolving, AnErrorStartsWithTheLineInTheUsersFileOrEditorSaidOnce) {
  struct Case {
    const char* model_file; // none: the model editor is untitled
    const char* model_line_4;
    const char* data_line_2;
    std::string first_line;
  };
  const std::string knapsack = (work_dir / "knapsack.mod").string();
  const Case cases[] = {
      {nullptr, "int capacity = ... ...;", "weight = [3, 4, 2, 3];",
       "Parser Error on line 4 of the model editor: "},
      {"knapsack.mod", "int capacity = ... ...;", "weight = [3, 4, 2, 3];",
       "Parser Error on line 4 of model file '" + knapsack + "': "},
      {nullptr, "int capacity = ...;", "weight = [3, 4, 2, 3;",
       "Parser Error on line 2 of the data editor: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    ide->model_file = c.model_file ? std::optional(knapsack) : std::nullopt;
    ide->model_text.erase("4.0", "4.end");
    ide->model_text.insert("4.0", c.model_line_4);
    ide->data_text.erase("2.0", "2.end");
    ide->data_text.insert("2.0", c.data_line_2);
    auto operation = solve_with("scipy");
    ASSERT_TRUE(wait_until_idle(60s));
    std::string text = session_text(operation->session_id);
    std::string head = "Solve: Solving model...\n\nError:\n";
    ASSERT_TRUE(text.starts_with(head + c.first_line)) << text;
    std::string first = text.substr(head.size(), text.find('\n', head.size()) - head.size());
    EXPECT_EQ(text.find(first, head.size() + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("temp_"), std::string::npos) << text;
    EXPECT_EQ(ide->status_message_var->get(), "Error running model");
  }
}

// Handed to a new worker, or to the standby that could not prepare Python for it.
TEST_F(ToolkitSolving, GurobiWithoutGurobipyReportsTheErrorInTheSessionAndStatusBar) {
  for (bool standby_ready : {false, true}) {
    SCOPED_TRACE(standby_ready ? "standby" : "new worker");
    std::optional<pid_t> standby;
    if (standby_ready) {
      ASSERT_TRUE(wait_for([&] { return ide->_standby_worker != nullptr; }));
      EXPECT_EQ(ide->_standby_worker->solver_choice(), "gurobi");
      standby = ide->_standby_worker->pid();
    }
    auto operation = solve_with("gurobi");
    if (standby) {
      ASSERT_TRUE(ide->_solver_process);
      EXPECT_EQ(ide->_solver_process->pid(), *standby);
    }
    ASSERT_TRUE(wait_until_idle(60s));
    std::string text = session_text(operation->session_id);
    EXPECT_TRUE(text.starts_with("Solve: Solving model...\n\nError:\ngurobipy cannot be imported "
                                 "by Python here: choose Solve > Solver > \"Scipy (HiGHS)\" to "
                                 "solve without it.\n"))
        << text;
    EXPECT_EQ(ide->status_message_var->get(), "Error running model");
    EXPECT_EQ(ide->model_text.cget("-state"), "normal");
  }
}

// A standby worker handed the files right after a change of solver started it, or while its
// Python still imports, gives the one right answer; the worker it replaced is gone.
TEST_F(ToolkitSolving, AStandbyHandedTheFilesBeforeItIsReadyGivesTheAnswer) {
  const std::string solver_menu = ide->run_menu.path() + ".solver";
  ASSERT_TRUE(wait_for([&] { return ide->_standby_worker != nullptr; }));
  for (bool python_started : {false, true}) {
    SCOPED_TRACE(python_started ? "while Python imports" : "right after the change");
    ide->interp().call(solver_menu, "invoke", "Gurobi");
    ASSERT_TRUE(ide->_standby_worker);
    const pid_t replaced = ide->_standby_worker->pid();
    ide->interp().call(solver_menu, "invoke", "Scipy (HiGHS)");
    ASSERT_TRUE(ide->_standby_worker);
    const pid_t standby = ide->_standby_worker->pid();
    if (python_started) {
      ASSERT_TRUE(wait_for([&] { return live_group_members(standby).size() >= 2; }));
    }
    ide->run_model();
    ASSERT_TRUE(wait_for([&] { return ide->_solver_process != nullptr; }));
    EXPECT_EQ(ide->_solver_process->pid(), standby);
    ASSERT_TRUE(wait_until_idle(60s));
    std::string text = session_text(ide->output_sessions._output_session_ids.back());
    EXPECT_NE(text.find("\nSolver: scipy\n\nStatus: OPTIMAL\nObjective: 23.0\n"), std::string::npos)
        << text;
    EXPECT_TRUE(wait_for([&] { return live_group_members(replaced).empty(); }));
    EXPECT_TRUE(wait_for([&] { return live_group_members(standby).empty(); }));
  }
}

TEST_F(ToolkitSolving, StoppingASolveHandedToAStandbyStillPreparingLeavesNoProcess) {
  ASSERT_TRUE(wait_for([&] { return !ide->_solver_check_pending; }));
  ide->interp().call(ide->run_menu.path() + ".solver", "invoke", "Scipy (HiGHS)");
  ASSERT_TRUE(ide->_standby_worker);
  const pid_t standby = ide->_standby_worker->pid();
  ASSERT_TRUE(wait_for([&] { return live_group_members(standby).size() >= 2; }));
  ide->run_model();
  ASSERT_TRUE(wait_for([&] { return ide->_solver_process != nullptr; }));
  EXPECT_EQ(ide->_solver_process->pid(), standby);
  auto operation = ide->_active_operation;
  ide->stop_model();
  EXPECT_TRUE(wait_for([&] { return live_group_members(standby).empty(); }));
  EXPECT_EQ(session_text(operation->session_id),
            "Solve: Solving model...\n\nExecution stopped by user.\n");

  auto second = solve_with("scipy");
  ASSERT_TRUE(wait_until_idle(60s));
  EXPECT_NE(session_text(second->session_id).find("Objective: 23.0\n"), std::string::npos);
}

class ToolkitSolvingBeforeTheCheck : public ToolkitSolving {
protected:
  void SetUp() override {
    options.gurobipy_importable = check.probe();
    open_knapsack();
  }
  HeldSolverCheck check;
};

// Pressed before the check found gurobipy missing: the solve runs with the choice the answer
// makes.
TEST_F(ToolkitSolvingBeforeTheCheck, ASolvePressedBeforeTheCheckRunsWithTheSolverItSettles) {
  ide->run_model();
  EXPECT_FALSE(check.timed_out());
  auto operation = ide->_active_operation;
  ASSERT_TRUE(operation);
  EXPECT_FALSE(ide->_solver_process);
  check.answer(false);
  ASSERT_TRUE(wait_until_idle(60s));
  std::string text = session_text(operation->session_id);
  EXPECT_TRUE(text.starts_with("Solve: Solving model...\n\nSolver: scipy\n\nStatus: OPTIMAL\n"
                               "Objective: 23.0\n"))
      << text;
  EXPECT_EQ(ide->status_solver_var->get(), "Solver: SciPy");
}

// Links planted in the working folder's tmp: Solve writes nothing through them, leaves them in
// place and says why in the session and the status bar.
TEST_F(Solving, LinksPlantedInTmpAreRefusedAndNothingIsWrittenThroughThem) {
  auto& window = open_window();
  std::filesystem::path outside = work_dir.parent_path() / (work_dir.filename().string() + "-out");
  std::filesystem::create_directory(outside);
  std::filesystem::path tmp = work_dir / "tmp";
  const std::vector<PlantedLink> cases = links_planted_in_tmp(work_dir, outside);
  set_text(window.model_text, "dvar int x;");
  set_text(window.data_text, "n = 1;");
  for (const PlantedLink& c : cases) {
    c.plant();
    dialogs->calls.clear();
    solve_with("answer");
    EXPECT_FALSE(window._active_operation) << c.planted;
    EXPECT_EQ(window.status_message_var->get(), "Error saving temp files: " + c.refusal)
        << c.planted;
    std::string text = session_text(window.output_sessions._output_session_ids.front());
    EXPECT_EQ(text, "Solve: Solving model...\n\nError saving temp files: " + c.refusal + "\n");
    EXPECT_EQ(read_file(outside / "victim"), "keep") << c.planted;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside),
                            std::filesystem::directory_iterator()),
              1)
        << c.planted << ": a file was written outside";
    EXPECT_TRUE(std::filesystem::is_symlink(tmp) ||
                std::filesystem::is_symlink(tmp / "temp_model.mod") ||
                std::filesystem::is_symlink(tmp / "temp_data.dat"))
        << c.planted << ": the planted link is gone";
  }
  std::filesystem::remove_all(outside);
}

// The worker's solve: a gurobi solve without gurobipy says which choice works; other failures
// keep their own message, and a name of no solver fails as such.
TEST(ToolkitSolve, OnlyAMissingGurobipyIsToldToChooseTheOtherSolver) {
  if (zendro::python_module_importable("gurobipy")) {
    GTEST_SKIP() << "gurobipy is installed here";
  }
  const zendro::TempFolder folder("kelvane-test-");
  const auto write = [&folder](const char* name, const std::string& text) {
    std::ofstream(folder.path() / name) << text;
    return (folder.path() / name).string();
  };
  const std::string model = write("m.mod", "dvar float+ x;\nminimize x;\n");
  const std::string broken = write("broken.mod", "dvar float+ x\nminimize x;\n");
  const std::string data = write("d.dat", "");
  const auto failure = [](const std::string& model_file, const std::string& data_file,
                          const std::string& solver) {
    try {
      toolkit_solve(model_file, data_file, solver, nullptr);
    } catch (const zendro::SolveError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(failure(model, data, "gurobi"),
            "gurobipy cannot be imported by Python here: choose Solve > Solver > \"Scipy "
            "(HiGHS)\" to solve without it.");
  const std::string parse_failure = failure(broken, data, "scipy");
  EXPECT_NE(parse_failure.find("Parser Error"), std::string::npos) << parse_failure;
  EXPECT_EQ(failure(broken, data, "gurobi"), parse_failure);
  EXPECT_EQ(failure(model, data, "cplex"),
            "Unknown solver 'cplex': choose \"gurobi\" or \"scipy\".");
}

} // namespace
} // namespace kelvane::testing
