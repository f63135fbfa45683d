/*
 * Runs the window's AI requests (generate, ask, solve and explain) and the review and apply of
 * revisions against a fake method module, so no provider is contacted. A test puts its answer
 * function on the shared module, starts the window, submits a request and pumps the event loop
 * until the status line or session text shows the result. It then checks editors, files under the
 * work folder, dialogs and console text. The module's functions run while the test keeps pumping,
 * which is why tests that steer a run half way do so through atomics.
 */
#include "gui_fixture.hpp"

#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/editor_fill.hpp"
#include "zendro/genai/generated_files.hpp"
#include "zendro/genai/method_registry.hpp"

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace kelvane::testing {
namespace {
namespace genai = zendro::genai;

// A method module answering from the test's functions.
class ScriptedModule : public genai::MethodModule {
public:
  // The verbose-run test logs under a logger name that ends in this same key, so the two have to
  // change together.
  std::string_view key() const noexcept override { return "zendro_generative"; }
  std::string_view label() const noexcept override { return "Vorgate"; }
  std::string generative_solve(const genai::PromptInput& prompt, const std::string& model_path,
                               const std::string& data_path,
                               const genai::CallOptions& options) const override {
    // An empty std::function throws std::bad_function_call when called, so a test that gets as far
    // as a generate request must have set solve first. The same holds for feedback.
    return solve(prompt, model_path, data_path, options);
  }
  genai::Feedback generative_feedback(const genai::PromptInput& prompt,
                                      const std::string& model_path, const std::string& data_path,
                                      const genai::CallOptions& options) const override {
    return feedback(prompt, model_path, data_path, options);
  }

  // Public and replaceable, so one started window can be given a different answer for each case.
  // Lambdas that capture by reference need their locals to outlive the run that calls them.
  std::function<std::string(const genai::PromptInput&, const std::string&, const std::string&,
                            const genai::CallOptions&)>
      solve;
  std::function<genai::Feedback(const genai::PromptInput&, const std::string&, const std::string&,
                                const genai::CallOptions&)>
      feedback;
};

// Fixture that hands the scripted module to the window's options and holds the small helpers for
// prompts, session text and files.
class AssistantRuns : public GuiTest {
protected:
  // The initializer of module has run before this body, so options receives the very object that
  // the tests script later.
  AssistantRuns() { options.genai_method_module = module; }

  // Starts the window with a provider and model chosen. Tests that need a request without a model
  // call start() directly.
  ZEZOZO& start_with_model() {
    ZEZOZO& window = start();
    window._on_select_genai_model("openai", "gpt-test");
    return window;
  }
  void type_prompt(const std::string& text) {
    // A failed run leaves its prompt in the box. Without this erase, a second round typing "Plan"
    // would send "PlanPlan".
    ide->genai_prompt_text.erase("1.0", "end");
    ide->genai_prompt_text.insert("1.0", text);
  }
  std::string session_text() {
    // Reads the first session in the list; front() needs at least one, so call this after
    // something has opened a session.
    return ide->output_sessions.text_of(ide->output_sessions._output_session_ids.front());
  }
  bool status_is(const std::string& text) { return ide->status_var->get() == text; }
  void write(const std::filesystem::path& path, const std::string& text) {
    // Binary mode keeps line feeds as given on every platform, and the temporary stream closes at
    // the end of the statement, so the file is complete on return. An existing file is replaced.
    // If the parent folder is missing, the open fails silently and nothing is written.
    std::ofstream(path, std::ios::binary) << text;
  }

  std::shared_ptr<ScriptedModule> module = std::make_shared<ScriptedModule>();
};

TEST_F(AssistantRuns, GenerateLoadsTheGeneratedFilesAndReportsProgressWithoutKeys) {
  module->solve = [](const genai::PromptInput& prompt, const std::string& model_path,
                     const std::string& data_path, const genai::CallOptions& options) {
    EXPECT_EQ(prompt.text, "Plan a diet");
    EXPECT_EQ(options.llm_provider, "openai");
    // The first progress line has no line feed and the second brings its own. The session must
    // show exactly one after each, so the feed is added only where it is missing.
    options.progress("Asking with key sk-abcdefghijklmnopqrstuvwxyz0123456789");
    options.progress("Checked\n");
    genai::write_new_file(model_path, "dvar float+ x;\nminimize x;\n");
    // An empty data file is a valid result: the run still completes. A data file that is absent is
    // a failure, as the next test shows.
    genai::write_new_file(data_path, "");
    return std::string("Parsed and solved: optimal");
  };
  start_with_model();
  // The trailing blank lines must be gone by the time the module sees the prompt, which it
  // compares with "Plan a diet".
  type_prompt("Plan a diet\n\n");
  ide->_submit_genai_request();
  ASSERT_TRUE(pump_until([&] { return status_is("GenAI: generation complete"); }));

  // A Tk text widget always keeps one final line feed of its own; "end-1c" leaves that one out and
  // returns just the text put in.
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), "dvar float+ x;\nminimize x;\n");
  ASSERT_TRUE(ide->model_file);
  std::string name = std::filesystem::path(*ide->model_file).filename().string();
  // The middle of the name varies from run to run, so only its fixed start and its extension are
  // checked.
  EXPECT_TRUE(name.starts_with("gen_zendro_") && name.ends_with(".mod")) << name;
  EXPECT_EQ(std::filesystem::path(*ide->model_file).parent_path(), work_dir / "tmp");
  EXPECT_EQ(ide->editor_notebook.tab_text(ide->model_frame), "Model: " + name);
  std::string text = session_text();
  EXPECT_NE(text.find("\nPrompt:\nPlan a diet\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Asking with key [redacted]\nChecked\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("sk-abcdef"), std::string::npos);
  EXPECT_NE(text.find("\nGenAI: Generation complete.\n\nAssessment:\nParsed and solved: optimal\n"),
            std::string::npos)
      << text;
  // Success empties the prompt box, whereas failed and interrupted runs keep the prompt for
  // another try.
  EXPECT_EQ(ide->genai_prompt_text.get("1.0", "end-1c"), "");
  EXPECT_EQ(ide->_active_operation, nullptr);
}

TEST_F(AssistantRuns, GenerationThatLeavesNoUsableModelFailsAndKeepsEverything) {
  // One way for a generation to fail: what names the case in failure output, write_files plays the
  // module's part, and box is the exact text of the error dialog.
  struct Case {
    const char* what;
    std::function<void(const std::string&, const std::string&)> write_files;
    const char* box;
  };
  const Case cases[] = {
      {"only the model",
       [](const std::string& m, const std::string&) { genai::write_new_file(m, "dvar int y;"); },
       "FileError"},
      {"an empty model",
       [](const std::string& m, const std::string& d) {
         // The file exists but holds only a line feed, which counts as no model even though the
         // data file beside it is fine.
         genai::write_new_file(m, "\n");
         genai::write_new_file(d, "n = 1;");
       },
       "FileError"},
      {"a model that is not UTF-8",
       [](const std::string& m, const std::string& d) {
         // The byte 0xFF cannot occur anywhere in valid UTF-8, so reading this model as text has
         // to fail.
         genai::write_new_file(m, "dvar \xff;");
         genai::write_new_file(d, "");
       },
       "FileError"},
      {"a raising module",
       [](const std::string&, const std::string&) { throw std::invalid_argument(""); },
       "invalid_argument"},
  };
  start_with_model();
  ide->model_text.insert("1.0", "keep me");
  ide->_mark_editor_saved(ide->model_text);
  for (const Case& c : cases) {
    // Holding c by reference works because each round waits for its run to report an error before
    // the loop moves on and replaces solve.
    module->solve = [&c](const genai::PromptInput&, const std::string& model_path,
                         const std::string& data_path, const genai::CallOptions&) {
      c.write_files(model_path, data_path);
      return std::string();
    };
    // Cleared in each round so that the count of two below covers this case alone: the question
    // about replacing text, then the error.
    dialogs->calls.clear();
    dialogs->yes_no_answers = {true}; // replace the unsaved editor text
    type_prompt("Plan");
    ide->_submit_genai_request();
    ASSERT_TRUE(pump_until([&] { return status_is("GenAI: error"); })) << c.what;
    // An ASSERT rather than an EXPECT, since the lines below index into calls and would read past
    // its end if a dialog were missing.
    ASSERT_EQ(dialogs->calls.size(), 2u) << c.what;
    EXPECT_EQ(dialogs->calls[0].kind, "yes_no");
    EXPECT_EQ(dialogs->calls[1].title, "GenAI Error");
    // Compared for equality: the dialog carries the bare error type, while the session gets its
    // own line starting with "GenAI Error: ".
    EXPECT_EQ(dialogs->calls[1].message, c.box) << c.what;
    EXPECT_NE(session_text().find("\nGenAI Error: "), std::string::npos) << c.what;
    EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), "keep me") << c.what;
    EXPECT_EQ(ide->genai_prompt_text.get("1.0", "end-1c"), "Plan") << c.what;
    EXPECT_FALSE(ide->model_file) << c.what;
    // The next round waits for the same "GenAI: error" status. Left in place, it would end that
    // wait at once, before the new run had failed.
    ide->status_var->set("");
  }
}

TEST_F(AssistantRuns, InterruptDropsEveryLaterLineResultAndError) {
  // The handshake with the module: release holds it inside feedback until the interrupt has
  // happened, and finished says that its late progress line has been sent.
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  module->feedback = [&](const genai::PromptInput&, const std::string&, const std::string&,
                         const genai::CallOptions& options) {
    options.progress("before");
    while (!release) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    options.progress("after");
    finished = true;
    // Carries both an answer and a revised model, so a late result that slipped through would show
    // up as session text or as pending revisions.
    return genai::Feedback{"late", "late model", std::nullopt};
  };
  start_with_model();
  ide->_set_genai_panel_mode("ask");
  type_prompt("Why?");
  ide->_submit_genai_request();
  // Waiting for the first line proves that the module is already running, so the interrupt lands
  // in the middle of the call and not before it.
  ASSERT_TRUE(pump_until([&] { return session_text().find("before\n") != std::string::npos; }));
  ide->interrupt_active_operation();
  // Checked without pumping: the interrupt sets the status before it returns, while the module is
  // still blocked.
  EXPECT_EQ(ide->status_var->get(), "Ask interrupted.");
  release = true;
  ASSERT_TRUE(pump_until([&] { return finished.load(); }));
  // There is no event to wait for when nothing should happen, so the loop runs a while longer to
  // give a late line, result or error the chance to appear.
  pump_for(std::chrono::milliseconds(300));
  std::string text = session_text();
  // Matching the end of the text, not just part of it, rules out both "after" and "late" having
  // been added below the interrupt message.
  EXPECT_TRUE(text.ends_with("before\n\nOperation interrupted by user.\n")) << text;
  EXPECT_FALSE(ide->_genai_pending_revisions);
  EXPECT_TRUE(dialogs->calls.empty());
  EXPECT_EQ(ide->genai_prompt_text.get("1.0", "end-1c"), "Why?");
}

TEST_F(AssistantRuns, AskHoldsRevisionsThatApplyWritesAsNewFiles) {
  module->feedback = [](const genai::PromptInput& prompt, const std::string& model_path,
                        const std::string& data_path, const genai::CallOptions&) {
    EXPECT_EQ(prompt.text, "Tighten it");
    // The editor holds "dvar int x;" and two line feeds, yet the file given to the module ends at
    // the semicolon: trailing line feeds are dropped on saving.
    EXPECT_EQ(read_file(model_path), "dvar int x;");
    EXPECT_EQ(read_file(data_path), "");
    // The data revision is empty text over an empty data editor and counts as no revision: the
    // pending label names the model alone, and data_file stays unset after the apply.
    return genai::Feedback{"Looks fine", "dvar int+ x;\n", ""};
  };
  start_with_model();
  write(work_dir / "plan.mod", "old");
  ide->model_file = (work_dir / "plan.mod").string();
  ide->model_text.insert("1.0", "dvar int x;\n\n");
  ide->_set_genai_panel_mode("ask");
  type_prompt("Tighten it");
  ide->_submit_genai_request();
  ASSERT_TRUE(pump_until([&] { return status_is("GenAI: feedback complete"); }));
  EXPECT_EQ(read_file(work_dir / "plan.mod"), "dvar int x;"); // saved for the request
  EXPECT_NE(session_text().find("\nFeedback:\nLooks fine\n"), std::string::npos);
  ASSERT_TRUE(ide->_genai_pending_revisions);
  EXPECT_EQ(ide->genai_pending_var.get(), "Pending revised model from Ask");
  // Unlike the saved file, this keeps the editor's exact contents: the two typed line feeds plus
  // the widget's own final one, three in all.
  EXPECT_EQ(ide->_genai_pending_revisions->current_model, "dvar int x;\n\n\n");
  // "winfo manager" gives an empty string for a widget that no geometry manager has placed, so
  // "grid" means that the pending bar is laid out in the window.
  EXPECT_EQ(call({"winfo", "manager", ide->genai_pending_frame.path()}), "grid");

  ide->_apply_pending_genai_revisions();
  ASSERT_TRUE(ide->model_file);
  std::filesystem::path applied = *ide->model_file;
  EXPECT_EQ(applied.parent_path(), work_dir / "tmp");
  // The new name starts with the stem of the file the model came from: plan.mod leads to plan_ and
  // a suffix, in the tmp folder instead of beside the original.
  EXPECT_TRUE(applied.filename().string().starts_with("plan_")) << applied;
  EXPECT_EQ(read_file(applied), "dvar int+ x;\n");
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), "dvar int+ x;\n");
  EXPECT_FALSE(ide->data_file); // data not revised: still tied to nothing
  EXPECT_NE(session_text().find("\nRevisions applied to editors.\n"), std::string::npos);
  EXPECT_EQ(ide->status_var->get(), "GenAI: revisions applied");
  EXPECT_FALSE(ide->_genai_pending_revisions);
  EXPECT_EQ(ide->genai_pending_var.get(), "");
  EXPECT_EQ(read_file(work_dir / "plan.mod"), "dvar int x;"); // the user's file is untouched
}

TEST_F(AssistantRuns, DataOnlyRevisionStillWritesTheModelFileAndTiesTheModelEditorToIt) {
  start_with_model();
  write(work_dir / "plan.mod", "m");
  ide->model_file = (work_dir / "plan.mod").string();
  ide->model_text.insert("1.0", "m");
  // The first two values are the revised model and data, where nullopt means not revised. The next
  // two are the editor texts they were based on, each with the widget's final line feed, so "\n"
  // stands for an empty data editor.
  ide->_set_pending_genai_revisions({std::nullopt, "n = 2;", "m\n", "\n", *ide->model_file,
                                     (work_dir / "tmp/temp_data.dat").string(),
                                     "2024-05-01_14-03-22", false, std::nullopt, ""});
  EXPECT_EQ(ide->genai_pending_var.get(), "Pending revised data from Ask");
  ide->_apply_pending_genai_revisions();
  // The name is built from the stem of the model's path and the stamp stored in the revisions, not
  // from the clock at the time of applying: plan.mod and 2024-05-01_14-03-22 give
  // plan_2024-05-01_14-03-22.mod.
  const std::filesystem::path model = work_dir / "tmp/plan_2024-05-01_14-03-22.mod";
  // An empty optional compares unequal to a string, so this line also fails cleanly if no file was
  // set.
  EXPECT_EQ(ide->model_file, model.string());
  EXPECT_EQ(read_file(model), "m\n"); // the editor's text and the widget's final newline
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), "m");
  EXPECT_EQ(ide->editor_notebook.tab_text(ide->model_frame), "Model: plan_2024-05-01_14-03-22.mod");
  EXPECT_EQ(ide->data_file, (work_dir / "tmp/plan_2024-05-01_14-03-22.dat").string());
  EXPECT_EQ(ide->editor_notebook.tab_text(ide->data_frame), "Data: plan_2024-05-01_14-03-22.dat");
  EXPECT_EQ(ide->data_text.get("1.0", "end-1c"), "n = 2;");
  EXPECT_EQ(read_file(work_dir / "plan.mod"), "m"); // the user's file is untouched
}

TEST_F(AssistantRuns, ApplyIsRefusedDuringAnOperationAndAsksBeforeDroppingNewEdits) {
  start_with_model();
  ide->model_text.insert("1.0", "m");
  // The base text "m\n" equals the editor's "m" plus the final line feed, so the editor counts as
  // unchanged and the running operation alone can stop the first apply.
  ide->_set_pending_genai_revisions(
      {"revised", std::nullopt, "m\n", "\n", "", "", "ts", false, std::nullopt, ""});
  // Started by hand with no work behind it, so it stays active until the test finishes it
  // explicitly.
  auto operation =
      ide->_start_foreground_operation({OperationKind::solve, "Solve Model", "h", "s", std::nullopt,
                                        std::nullopt, std::nullopt, false});
  ide->_apply_pending_genai_revisions();
  EXPECT_TRUE(ide->_genai_pending_revisions);
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), "m");
  ide->_finish_foreground_operation(operation);

  // The editor now reads "m edited" and no longer matches the base text "m\n", so applying would
  // lose an edit and has to ask first.
  ide->model_text.insert("end", " edited");
  dialogs->calls.clear();
  dialogs->yes_no_answers = {false};
  ide->_apply_pending_genai_revisions();
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].kind, "yes_no");
  EXPECT_TRUE(ide->_genai_pending_revisions);
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), "m edited");

  // A failed apply says so and keeps the revisions pending.
  write(work_dir / "tmp", "a file where the folder should be");
  // With a plain file named tmp in the way, the folder for the new files cannot be made, so the
  // apply fails after the user has agreed to it.
  dialogs->calls.clear();
  dialogs->yes_no_answers = {true};
  ide->_apply_pending_genai_revisions();
  ASSERT_EQ(dialogs->calls.size(), 2u);
  EXPECT_EQ(dialogs->calls[1].kind, "error");
  EXPECT_EQ(dialogs->calls[1].title, "GenAI");
  // What follows the prefix depends on the platform's error text, so only the start is compared.
  EXPECT_TRUE(dialogs->calls[1].message.starts_with("Applying the revisions failed: "));
  EXPECT_NE(ide->output_sessions.text_of(*ide->output_sessions._current_output_session_id)
                .find("\nApplying the revisions failed: "),
            std::string::npos);
  EXPECT_TRUE(ide->_genai_pending_revisions);
  // The editor is unchanged, so a failed apply must not touch it before the files are written.
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), "m edited");
}

TEST_F(AssistantRuns, ARefusedAskWritesNoFile) {
  start_with_model();
  write(work_dir / "plan.mod", "on disk");
  ide->model_file = (work_dir / "plan.mod").string();
  ide->model_text.insert("1.0", "in the editor");
  // An active solve is what makes the window refuse the ask.
  auto operation =
      ide->_start_foreground_operation({OperationKind::solve, "Solve Model", "h", "s", std::nullopt,
                                        std::nullopt, std::nullopt, false});
  ide->_run_genai_feedback({"Why?", {}});
  // An accepted ask saves the editor over the model's file first, so the old contents here show
  // that the refusal comes before any saving.
  EXPECT_EQ(read_file(work_dir / "plan.mod"), "on disk");
  EXPECT_FALSE(std::filesystem::exists(work_dir / "tmp" / "temp_data.dat"));
  EXPECT_EQ(ide->_active_operation, operation);
}

TEST_F(AssistantRuns, VerboseRunsForwardTheModulesLogAndRestoreItsLevel) {
  module->feedback = [](const genai::PromptInput&, const std::string&, const std::string&,
                        const genai::CallOptions&) {
    // This logger sits below the module's own in the dotted hierarchy, and its message is at debug
    // level. It reaches the session only if the run lowers the parent's level and forwards what
    // the children log.
    zendro::Logger("zendro.genai.zendro_generative.step")
        .debug("token AIzaSyA1234567890abcdefghijklmnopqrstu");
    return genai::Feedback{"ok", std::nullopt, std::nullopt};
  };
  zendro::Logger logger("zendro.genai.zendro_generative");
  // A level that would hold back debug messages, set before the run so that the check at the end
  // can tell a restored level from one left lowered.
  logger.set_level(zendro::LogLevel::Warning);
  start_with_model();
  ide->verbose_llm_var->set(true);
  ide->_run_genai_feedback({"Why?", {}});
  ASSERT_TRUE(pump_until([&] { return status_is("GenAI: feedback complete"); }));
  std::string text = session_text();
  EXPECT_NE(text.find("token [redacted]\n"), std::string::npos) << text;
  EXPECT_EQ(logger.level(), zendro::LogLevel::Warning);
}

// The console says why the request failed, keys redacted: first with no model chosen, where
// the default method itself refuses, then for a provider's refusal.
TEST_F(AssistantRuns, SolveAndExplainSolvesThenSaysWhyTheRequestFailed) {
  struct Case {
    const char* what;
    std::function<genai::Feedback(const genai::PromptInput&, const std::string&, const std::string&,
                                  const genai::CallOptions&)>
        feedback;
    std::string reason;
  };
  // Both cases run in the same window, one after the other, and differ only in how the explanation
  // request fails.
  const Case cases[] = {
      {"no model",
       [](const genai::PromptInput& prompt, const std::string& model_path,
          const std::string& data_path, const genai::CallOptions& options) {
         EXPECT_FALSE(options.llm_provider);
         EXPECT_FALSE(options.model_name);
         // Passes the call on to the real default module, so the reason printed is its own wording
         // and not one made up by the test.
         return genai::default_method_module().generative_feedback(prompt, model_path, data_path,
                                                                   options);
       },
       "No GenAI model selected."},
      {"refused",
       [](const genai::PromptInput&, const std::string&, const std::string&,
          const genai::CallOptions&) -> genai::Feedback {
         // The lambda only throws, so its return type is spelled out; deduced, it would be void
         // and would not fit the function's signature.
         throw std::runtime_error("401: key AIzaSyA1234567890abcdefghijklmnopqrstu refused");
       },
       "401: key [redacted] refused"},
  };
  // Set before start(), like the other options, so that the window is created with the test's
  // solver worker.
  options.solver_worker_program = KELVANE_TEST_WORKER;
  start();
  ide->model_text.insert("1.0", "dvar int x;");
  ide->solver.set("answer");
  for (const Case& c : cases) {
    module->feedback = c.feedback;
    ide->_genai_solve_and_explain();
    // Checked before any pumping: with no file open, the model is tied to temp_model.mod by the
    // time the call returns.
    EXPECT_EQ(ide->model_file, (work_dir / "tmp" / "temp_model.mod").string());
    // One operation spans both the solve and the explanation, so its end means that the
    // explanation's outcome has been printed too.
    ASSERT_TRUE(pump_until([&] { return !ide->_active_operation; })) << c.what;
    // A failed explanation is reported in the console alone, unlike a failed generation, which
    // also opens an error dialog.
    EXPECT_TRUE(dialogs->calls.empty());
    std::string text = session_text();
    EXPECT_NE(text.find("OPTIMAL"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n[GenAI] Requesting explanation...\n"
                               "\n[GenAI] Error requesting explanation:\n" +
                               c.reason + "\n"))
        << c.what << ": " << text;
  }
}

// The first run, interrupted, finishes while the second waits; the second finds its first
// choice of names taken, as by another run of the same second.
TEST_F(AssistantRuns, AnInterruptedGenerateWritesNothingAndTheNextTakesAFreeName) {
  // Counts the calls that have entered the module. The test waits on it, so that the second
  // request is submitted only after the first is known to be inside.
  std::atomic<int> started{0};
  std::atomic<bool> release_first{false};
  std::atomic<bool> release_second{false};
  std::string first_folder;
  module->solve = [&](const genai::PromptInput&, const std::string& model_path,
                      const std::string& data_path, const genai::CallOptions&) {
    // Reading the count and raising it later is no race here, because the second call cannot begin
    // until the test has seen the count reach 1.
    bool first = started == 0;
    if (first) {
      // Stored before the count is raised: the test reads this plain string only after seeing the
      // new count, and that order is what makes the read well defined.
      first_folder = std::filesystem::path(model_path).parent_path().string();
    }
    ++started;
    std::atomic<bool>& release = first ? release_first : release_second;
    while (!release) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The second run claims its own file name in tmp before returning, so moving its result there
    // collides and has to fall back to a name ending in _1. The folder is created first because no
    // earlier run has made it.
    if (!first) {
      std::filesystem::create_directories(work_dir / "tmp");
      write(work_dir / "tmp" / std::filesystem::path(model_path).filename(), "taken");
    }
    genai::write_new_file(model_path, first ? "dvar float+ a;\nminimize a;\n"
                                            : "dvar float+ b;\nminimize b;\n");
    genai::write_new_file(data_path, "");
    return std::string();
  };
  start_with_model();
  type_prompt("Plan");
  ide->_submit_genai_request();
  ASSERT_TRUE(pump_until([&] { return started == 1; }));
  ide->interrupt_active_operation();
  type_prompt("Plan again");
  // Accepted although the first module call is still blocked: the interrupt frees the window at
  // once and does not wait for the call to return.
  ide->_submit_genai_request();
  ASSERT_TRUE(pump_until([&] { return started == 2; }));

  release_first = true;
  // The module writes into a folder of its own per run. That folder's removal is the sign that the
  // interrupted run has completely ended, so an empty tmp afterwards means that nothing was
  // delivered.
  ASSERT_TRUE(pump_until([&] { return !std::filesystem::exists(first_folder); }));
  auto generated_files = [&] {
    std::vector<std::string> names;
    // With an error_code, a missing folder yields an empty iteration instead of an exception, so
    // "no folder" and "no files" both count as empty.
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(work_dir / "tmp", missing)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  };
  EXPECT_TRUE(generated_files().empty());

  release_second = true;
  ASSERT_TRUE(pump_until([&] { return status_is("GenAI: generation complete"); }))
      << ide->status_var->get();
  ASSERT_TRUE(ide->model_file);
  std::string name = std::filesystem::path(*ide->model_file).filename().string();
  EXPECT_TRUE(name.starts_with("gen_zendro_") && name.ends_with("_1.mod")) << name;
  EXPECT_EQ(read_file(*ide->model_file), "dvar float+ b;\nminimize b;\n");
  // The three are the file marked "taken", the generated model with _1 in its name, and the data
  // file.
  EXPECT_EQ(generated_files().size(), 3u);
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), "dvar float+ b;\nminimize b;\n");
  EXPECT_TRUE(dialogs->calls.empty());
}

// A generated model of several slices reaches the editor whole, as one undo step back to the
// text before; an interrupt while it goes in gives the editors their texts back.
TEST_F(AssistantRuns, ALongGeneratedModelGoesInWholeOrNotAtAll) {
  // Grown to at least three slices, so that filling the editor takes several steps and an
  // interrupt can fall between them.
  std::string model = "dvar float+ x;\nminimize x;\n";
  while (model.size() < 3 * EditorFill::kSliceBytes) {
    // Each line is 246 bytes and contains a two-byte and a three-byte character, so a cut made at
    // a plain byte count could split one. The final comparison of the whole text would reveal
    // that.
    model +=
        "// caf\xC3\xA9 at 5 \xE2\x82\xAC, no line feed for a while: " + std::string(200, 'w') +
        "\n";
  }
  module->solve = [&](const genai::PromptInput&, const std::string& model_path,
                      const std::string& data_path, const genai::CallOptions&) {
    genai::write_new_file(model_path, model);
    genai::write_new_file(data_path, "// none\n");
    return std::string();
  };
  start_with_model();
  // Expects both editors to be empty, since it inserts at the start; that is why they are erased
  // before the second call.
  auto generate = [&] {
    ide->model_text.insert("1.0", "keep me");
    ide->data_text.insert("1.0", "and me");
    dialogs->yes_no_answers.push_back(true); // the editors hold unsaved text
    type_prompt("Plan");
    ide->_submit_genai_request();
  };

  generate();
  // The first change in the model editor means that the fill has begun but, with several slices to
  // go, need not have ended.
  ASSERT_TRUE(wait_for([&] { return ide->model_text.get("1.0", "end-1c") != "keep me"; }));
  EXPECT_EQ(ide->model_text.cget("-state"), "disabled"); // still locked while it goes in
  ide->interrupt_active_operation();
  // Time for any slice still scheduled to go in, which would spoil the restored texts checked
  // next.
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), "keep me");
  EXPECT_EQ(ide->data_text.get("1.0", "end-1c"), "and me");
  EXPECT_FALSE(ide->model_file);
  EXPECT_EQ(ide->status_var->get(), "Generate Model & Data interrupted.");

  ide->model_text.erase("1.0", "end");
  ide->data_text.erase("1.0", "end");
  generate();
  ASSERT_TRUE(wait_for([&] { return status_is("GenAI: generation complete"); }))
      << ide->status_var->get() << session_text();
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), model);
  EXPECT_EQ(ide->data_text.get("1.0", "end-1c"), "// none\n");
  EXPECT_EQ(ide->model_text.cget("-state"), "normal");
  // Text loaded from the generated files counts as saved, though it never passed through the
  // user's own save.
  EXPECT_FALSE(ide->_has_unsaved_editor_text());
  ide->model_text.edit_undo();
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), "keep me");
}

TEST_F(AssistantRuns, ReviewWindowShowsOneDiffTabPerRevisionAndCloseOnlyHidesIt) {
  start_with_model();
  ide->model_text.insert("1.0", "a\nb");
  ide->data_text.insert("1.0", "n = 1;");
  ide->_set_pending_genai_revisions({"a\nB\n", "n = 2;", "a\nb\n", "n = 1;\n", "", "",
                                     "2024-05-01_14-03-22", false, std::nullopt, ""});
  // Setting the revisions has already opened the review. This copy keeps the widget's path, so the
  // test can still ask about the window once the member has been reset.
  tk::Widget window = ide->_genai_diff_preview_window;
  ASSERT_TRUE(window.built() && window.exists());
  EXPECT_EQ(call({"wm", "title", window.path()}), "Review Ask Changes");
  std::vector<std::string> labels;
  for (const tk::Obj& page : ide->_genai_diff_preview_notebook.call("tabs").elements()) {
    labels.push_back(ide->_genai_diff_preview_notebook.call("tab", page, "-text").str());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Model", "Data"}));
  ASSERT_EQ(ide->_genai_diff_preview_texts.size(), 2u);
  std::string model_diff = ide->_genai_diff_preview_texts.at("model").get("1.0", "end-1c");
  EXPECT_NE(model_diff.find("b"), std::string::npos) << model_diff;
  EXPECT_NE(model_diff.find("B"), std::string::npos) << model_diff;

  ide->interp().call(window.child("body.footer.close"), "invoke");
  // Withdrawn means hidden but still existing, with the revisions left pending, so the review can
  // be shown again without being rebuilt.
  EXPECT_EQ(call({"wm", "state", window.path()}), "withdrawn");
  EXPECT_TRUE(ide->_genai_pending_revisions);
  ide->_show_pending_genai_diff_preview();
  EXPECT_EQ(ide->_genai_diff_preview_window, window); // the same window again
  EXPECT_EQ(call({"wm", "state", window.path()}), "normal");

  ide->interp().call(window.child("body.footer.apply"), "invoke");
  // Applying, in contrast to closing, destroys the window and clears the stored widgets, so that
  // no later call reaches for ones that are gone.
  EXPECT_FALSE(window.exists());
  EXPECT_FALSE(ide->_genai_diff_preview_window.built());
  EXPECT_TRUE(ide->_genai_diff_preview_texts.empty());
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), "a\nB\n");
}

// The answer's thread compares a revision; the window shows the start of that comparison.
TEST_F(AssistantRuns, AnAsksRevisionComesComparedAndTheReviewShowsOnlyItsStart) {
  std::string revised;
  for (int line = 0; line < 60000; ++line) {
    revised += "// revised line " + std::to_string(line) + "\n";
  }
  module->feedback = [&](const genai::PromptInput&, const std::string&, const std::string&,
                         const genai::CallOptions&) {
    return genai::Feedback{"Longer", revised, std::nullopt};
  };
  start_with_model();
  // With the widget's final line feed this equals the first revised line, so the comparison has 1
  // unchanged line and 59999 added ones, 60000 in total.
  ide->model_text.insert("1.0", "// revised line 0");
  ide->_set_genai_panel_mode("ask");
  type_prompt("Grow it");
  ide->_submit_genai_request();
  ASSERT_TRUE(pump_until([&] { return status_is("GenAI: feedback complete"); }));
  ASSERT_TRUE(ide->_genai_pending_revisions);
  // A reference into the pending revisions, valid only while they are neither replaced nor
  // cleared.
  const std::optional<BoundedDiff>& difference = ide->_genai_pending_revisions->model_difference;
  ASSERT_TRUE(difference);
  EXPECT_EQ(difference->total_lines, 60000u);
  EXPECT_EQ(difference->lines.front(), (DiffLine{LineChange::same, "// revised line 0"}));
  // The stored list is cut short while total_lines keeps the full count, which lets the note at
  // the end of the review give both numbers.
  EXPECT_LT(difference->lines.size(), difference->total_lines);
  EXPECT_FALSE(ide->_genai_pending_revisions->data_difference);

  std::string shown = ide->_genai_diff_preview_texts.at("model").get("1.0", "end-1c");
  // The extra 1000 leaves room for the heading lines and the closing note around the limited text.
  EXPECT_LT(shown.size(), CONSOLE_TEXT_LIMIT + 1000);
  EXPECT_TRUE(shown.ends_with("[Only the first " + std::to_string(difference->lines.size()) +
                              " of the 60000 lines of this difference are shown here.]\n"))
      << shown.substr(shown.size() - 200);
}

// The review shows a difference handed to it as it is, without comparing the texts again.
TEST_F(AssistantRuns, TheReviewShowsAHandedDifferenceWithoutComparingAgain) {
  start_with_model();
  PendingRevisions pending{"b\n", std::nullopt,          "a\n", "",           "",
                           "",    "2024-05-01_14-03-22", false, std::nullopt, ""};
  // Comparing "a" with "b" could never give a line reading "handed", so seeing it proves that this
  // difference was used. One line stored out of a stated total of 3 also brings up the closing
  // note.
  pending.model_difference = BoundedDiff{{{LineChange::added, "handed"}}, 3};
  ide->_set_pending_genai_revisions(pending);
  EXPECT_EQ(ide->_genai_diff_preview_texts.at("model").get("1.0", "end-1c"),
            "--- Historical\n+++ Current\n\n+ handed\n\n[Only the first 1 of the 3 lines of "
            "this difference are shown here.]\n");
}

// A Tk command that fails while the review window is built or filled leaves no window behind.
TEST_F(AssistantRuns, AReviewWindowThatFailsPartWayLeavesNoWindow) {
  start_with_model();
  ide->model_text.insert("1.0", "a");
  // The two commands fail at different stages: without ttk::notebook the tabs cannot be made, and
  // without text there is nothing to hold a difference.
  for (const std::string command : {"ttk::notebook", "text"}) {
    // Renaming a Tcl command away makes every call to it fail until it is renamed back, which must
    // happen before the checks and the retry below.
    call({"rename", command, "kept_" + command});
    ide->_set_pending_genai_revisions(
        {"b\n", std::nullopt, "a\n", "", "", "", "2024-05-01_14-03-22", false, std::nullopt, ""});
    call({"rename", "kept_" + command, command});
    EXPECT_EQ(call({"winfo", "children", "."}).find(".genai_review"), std::string::npos) << command;
    EXPECT_FALSE(ide->_genai_diff_preview_window.built()) << command;
    EXPECT_TRUE(ide->_genai_diff_preview_texts.empty()) << command;
    // Losing the window must not lose the revisions, since the review is opened again from them.
    EXPECT_TRUE(ide->_genai_pending_revisions) << command;

    ide->_show_pending_genai_diff_preview(); // Review works again once Tk does
    tk::Widget window = ide->_genai_diff_preview_window;
    ASSERT_TRUE(window.built() && window.exists()) << command;
    EXPECT_EQ(ide->_genai_diff_preview_texts.size(), 1u) << command;
    // Drops the revisions and their review, so that the next command starts without a window from
    // this round.
    ide->_clear_pending_genai_revisions();
  }
}

TEST_F(AssistantRuns, SolveAndExplainExplainsASuccessfulSolveInTheSolvesSession) {
  // Counts the calls to the module over both solves, to show at the end that the failed one asked
  // for nothing.
  std::atomic<int> requests{0};
  module->feedback = [&](const genai::PromptInput& prompt, const std::string& model_path,
                         const std::string&, const genai::CallOptions& options) {
    ++requests;
    EXPECT_TRUE(prompt.text.starts_with("Translate the following optimization solution"));
    EXPECT_NE(prompt.text.find("\"status\": \"OPTIMAL\""), std::string::npos) << prompt.text;
    EXPECT_EQ(model_path, (work_dir / "tmp" / "temp_model.mod").string());
    EXPECT_EQ(options.model_name, "gpt-test");
    // The explanation passes no progress callback, so a module has to test for one before calling
    // it.
    EXPECT_FALSE(options.progress);
    return genai::Feedback{"In plain words: all is well.", std::nullopt, std::nullopt};
  };
  options.solver_worker_program = KELVANE_TEST_WORKER;
  start_with_model();
  ide->model_text.insert("1.0", "dvar int x;");
  ide->solver.set("answer");
  ide->_genai_solve_and_explain();
  EXPECT_EQ(ide->model_file, (work_dir / "tmp" / "temp_model.mod").string());
  EXPECT_EQ(ide->editor_notebook.tab_text(ide->data_frame), "Data: temp_data.dat");
  ASSERT_TRUE(pump_until([&] { return !ide->_active_operation; }));
  EXPECT_EQ(ide->status_var->get(), "GenAI: explanation complete");
  std::string text = session_text();
  // The two positions are compared below, because both texts could be present and still be in the
  // wrong order.
  std::size_t asked = text.find("\n[GenAI] Requesting explanation...\n");
  std::size_t shown = text.find("\n[GenAI] Explanation:\nIn plain words: all is well.\n");
  EXPECT_NE(asked, std::string::npos) << text;
  EXPECT_NE(shown, std::string::npos) << text;
  EXPECT_LT(asked, shown);

  // With this solver the run yields no successful solution, so the explanation is skipped and the
  // console says so.
  ide->solver.set("not-a-record");
  ide->_genai_solve_and_explain();
  ASSERT_TRUE(pump_until([&] { return !ide->_active_operation; }));
  EXPECT_NE(session_text().find("\n[GenAI] Skipping explanation because solve did not produce a "
                                "successful solution.\n"),
            std::string::npos)
      << session_text();
  // Still 1 after two solves: the skipped explanation never reached the module.
  EXPECT_EQ(requests.load(), 1);
}

} // namespace
} // namespace kelvane::testing
