// The assistant's runs end to end: the toolkit's methods against the provider server of the
// assistant tests on 127.0.0.1.
#include "gui_fixture.hpp"

#include "tests/process_table.hpp"
#include "zendro_genai/fake_provider.hpp"
#include "zendro_genai/sample_models.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace kelvane::testing {
namespace {
using zendro::genai::testing::chat_reply;
using zendro::genai::testing::FakeProviderServer;
using zendro::genai::testing::ProviderEnvironment;

using zendro::genai::testing::kBrokenModel;
using zendro::genai::testing::kGoodData;
using zendro::genai::testing::kGoodModel;
using zendro::genai::testing::kLevelsData;
using zendro::genai::testing::kLevelsModel;
using zendro::genai::testing::kRevisedModel;

// A 1x1 PNG picture.
const unsigned char kPixel[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
    0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A market split problem: a few dense rows over binary columns, which the check's solve
// works at until its time limit.
const std::string kMarketSplitModel = "int m = ...;\n"
                                      "int n = ...;\n"
                                      "range M = 1..m;\n"
                                      "range N = 1..n;\n"
                                      "int a[M][N] = ...;\n"
                                      "int d[M] = ...;\n"
                                      "dvar boolean x[N];\n"
                                      "dvar float+ over[M];\n"
                                      "dvar float+ under[M];\n"
                                      "minimize sum(i in M) (over[i] + under[i]);\n"
                                      "subject to {\n"
                                      "  forall(i in M)\n"
                                      "    split: sum(j in N) a[i][j] * x[j] + under[i] - "
                                      "over[i] == d[i];\n"
                                      "}\n";

// Builds the data text for the market split model from a fixed seed, so repeated runs with the
// same standard library get the same numbers. Each target in `d` is half its row's sum, rounded
// down. One row with 10 and 25 would give "a = [[10, 25]]" and "d = [17]".
std::string market_split_data(int rows, int columns) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> coefficient(0, 99);
  std::string a = "a = [";
  std::string d = "d = [";
  for (int i = 0; i < rows; ++i) {
    int sum = 0;
    a += i > 0 ? ",\n  [" : "[";
    for (int j = 0; j < columns; ++j) {
      int value = coefficient(random);
      sum += value;
      a += (j > 0 ? ", " : "") + std::to_string(value);
    }
    a += "]";
    // Half the sum asks for a choice of columns that splits the row evenly, which keeps the target
    // within reach of binary choices and far from the trivial all or none.
    d += (i > 0 ? ", " : "") + std::to_string(sum / 2);
  }
  return "m = " + std::to_string(rows) + ";\nn = " + std::to_string(columns) + ";\n" + a + "];\n" +
         d + "];\n";
}

// Recognises a check by its command line. The arguments there are separated by zero bytes, so the
// whole file is read into a string and searched as one. If the process has already gone, the file
// does not open, the string stays empty and the answer is no.
bool runs_a_check(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  try {
    std::string words(std::istreambuf_iterator<char>(file), {});
    return words.find("--model-check-role") != std::string::npos;
  } catch (const std::ios_base::failure&) {
    return false; // the process ended while its command line was read (ESRCH)
  }
}

// The check processes this test's window started, alive, and their own children once these
// run a program of their own (the solve's Python).
struct Checks {
  std::vector<pid_t> checks;
  std::vector<pid_t> solves;

  // Joins both lists so that a caller can follow the checks and their solves by pid after the
  // family tree has changed.
  std::vector<pid_t> all() const {
    std::vector<pid_t> pids = checks;
    pids.insert(pids.end(), solves.begin(), solves.end());
    return pids;
  }
};

// Goes over one snapshot of the process table twice. The checks must all be known before their
// children can be matched, since the table may list a child ahead of its parent.
Checks running_checks() {
  const std::vector<test_support::ProcessEntry> table = test_support::process_table();
  Checks found;
  for (const test_support::ProcessEntry& entry : table) {
    // Limits the search to direct children of this test process, so checks started by another test
    // program on the machine are not counted.
    if (entry.parent == ::getpid() && !entry.ended() && runs_a_check(entry.pid)) {
      found.checks.push_back(entry.pid);
    }
  }
  for (const test_support::ProcessEntry& entry : table) {
    // A child that has been forked but has not started its own program still shows the check's
    // command line. It is left out here and turns up as a solve once that program runs.
    if (!entry.ended() && !runs_a_check(entry.pid) &&
        std::find(found.checks.begin(), found.checks.end(), entry.parent) != found.checks.end()) {
      found.solves.push_back(entry.pid);
    }
  }
  return found;
}

// A process without an entry counts as ended, and so does one whose entry remains but reports its
// end. An empty list gives true, so callers must make sure they have something to wait for.
bool all_ended(const std::vector<pid_t>& pids) {
  return std::all_of(pids.begin(), pids.end(), [](pid_t pid) {
    auto entry = test_support::process_entry("/proc/" + std::to_string(pid));
    return !entry || entry->ended();
  });
}

// Runs the window against a local provider server. The model list comes from a fixed function, set
// in the constructor because the options have to be in place before `start()` builds the window.
class AssistantWithProvider : public GuiTest {
protected:
  AssistantWithProvider() {
    options.model_listers = {
        {kelvane::Provider::openai, [] { return std::vector<std::string>{"test-model"}; }}};
  }

  // Queues one successful answer in the provider's reply format. It has to be called before the
  // request is submitted, and once for each request the run will make.
  void reply(const std::string& text) { server.queue({200, chat_reply("openai", text), {}}); }
  // Reads the first session in the id list, which these tests take to be that of the latest run.
  std::string session_text() {
    return ide->output_sessions.text_of(ide->output_sessions._output_session_ids.front());
  }
  // Keeps the event loop going while it waits, and compares the whole status text. A status left
  // over from an earlier run would match at once, so a test that repeats the same run must reset
  // it.
  bool wait_for_status(const std::string& status) {
    return pump_until([&] { return ide->status_var->get() == status; }, std::chrono::seconds(60));
  }

  void start_with_model() {
    start();
    ide->_on_select_genai_model("openai", "test-model");
    ide->genai_method_var->set("zendro_standard");
  }
  // Inserts without erasing, which relies on the composer having been cleared by the run before.
  void ask(const std::string& question) {
    ide->_set_genai_panel_mode("ask");
    ide->genai_prompt_text.insert("1.0", question);
    ide->_submit_genai_request();
  }
  // Moves on by one character after each hit, so overlapping matches count separately: "aa" is
  // found twice in "aaa".
  std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++found;
    }
    return found;
  }

  // The server is declared before the environment that refers to it, so it is constructed first
  // and destroyed last.
  FakeProviderServer server;
  ProviderEnvironment environment{server};
};

TEST_F(AssistantWithProvider, GenerateFromADescriptionWithAnImageThenAskApplyAndUndo) {
  start();
  ide->_on_select_genai_model("openai", "test-model");
  ide->genai_method_var->set("zendro_standard");
  // The temporary stream is closed at the end of this statement, so the picture is completely on
  // disk before the request reads it.
  std::ofstream(work_dir / "sketch.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(kPixel), sizeof kPixel);
  ide->_genai_attachment_paths = {(work_dir / "sketch.png").string()};
  ide->genai_prompt_text.insert("1.0", "Maximise x under caps.");
  reply("Here you are.\n```model\n" + kGoodModel + "```\n\n```data\nn = 3;\n```\n");
  ide->_submit_genai_request();
  ASSERT_TRUE(wait_for_status("GenAI: generation complete")) << session_text();
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), kGoodModel);
  EXPECT_EQ(ide->data_text.get("1.0", "end-1c"), "n = 3;\n");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The image travels inside the request body as a base64 data URL, not as a path, which would
  // mean nothing to the provider.
  EXPECT_NE(requests[0].body.find("data:image/png;base64,"), std::string::npos);
  EXPECT_EQ(session_text().find(ProviderEnvironment::kOpenAIKey), std::string::npos);
  EXPECT_TRUE(ide->_genai_attachment_paths.empty());

  ide->_set_genai_panel_mode("ask");
  ide->genai_prompt_text.insert("1.0", "Double the objective?");
  reply("Double the objective:\n```model\n" + kRevisedModel + "```");
  ide->_submit_genai_request();
  ASSERT_TRUE(wait_for_status("GenAI: feedback complete")) << session_text();
  // An answer to a question does not touch the editors. The revision is held here until it is
  // applied.
  ASSERT_TRUE(ide->_genai_pending_revisions);
  EXPECT_EQ(ide->_genai_pending_revisions->revised_model, kRevisedModel);
  // Copied because applying the revision ties the editor to a new file, and the old name is needed
  // to show the difference.
  std::string generated_model = *ide->model_file;

  ide->_apply_pending_genai_revisions();
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), kRevisedModel);
  EXPECT_NE(*ide->model_file, generated_model);
  EXPECT_EQ(read_file(*ide->model_file), kRevisedModel);
  ide->_undo();
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), kGoodModel); // one step back to the earlier text
}

// What came back is loaded so the user can mend it, but the window says it failed its check.
TEST_F(AssistantWithProvider, AFailingModelOrRevisionLoadsAndSaysItDidNotPassItsCheck) {
  start_with_model();
  ide->genai_prompt_text.insert("1.0", "Maximise x under caps.");
  reply("```model\n" + kBrokenModel + "```\n```data\n" + kGoodData + "```\n");
  ide->_submit_genai_request();
  // The parser's message follows this prefix and can vary, so the wait below looks at the start of
  // the status and not at the whole text.
  const std::string generated = "GenAI: the generated model did not pass its check: ";
  ASSERT_TRUE(pump_until([&] { return ide->status_var->get().starts_with(generated); },
                         std::chrono::seconds(60)))
      << ide->status_var->get() << session_text();
  std::string status = ide->status_var->get();
  EXPECT_TRUE(status.substr(generated.size()).starts_with("Parser Error on line 4")) << status;
  // The status holds a single line, so a message of several lines has to be shortened or joined
  // before it gets there.
  EXPECT_EQ(status.find('\n'), std::string::npos) << status;
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), kBrokenModel);
  EXPECT_NE(session_text().find("\nGenAI: The generated model did not pass its check: Parser"),
            std::string::npos)
      << session_text();

  // A revision that still fails after its repair round.
  reply("Try this:\n```model\n" + kBrokenModel + "```");
  // The second answer is for the repair round. Without it queued, the run would have no reply to
  // its second request.
  reply("Again:\n```model\n" + kBrokenModel + "```");
  ask("Fix it?");
  const std::string revision = "GenAI: the revision did not pass its check: ";
  ASSERT_TRUE(pump_until([&] { return ide->status_var->get().starts_with(revision); },
                         std::chrono::seconds(60)))
      << ide->status_var->get() << session_text();
  // The bare error text is kept because the label in the pending frame must repeat exactly this
  // message.
  std::string failure = ide->status_var->get().substr(revision.size());
  EXPECT_TRUE(failure.starts_with("Parser Error on line 4")) << failure;
  ASSERT_TRUE(ide->_genai_pending_revisions);
  EXPECT_EQ(ide->genai_pending_var.get(), "Pending revised model from Ask");
  const std::string check_label = ide->genai_pending_frame.child("check");
  EXPECT_EQ(call({"winfo", "manager", check_label}), "grid");
  EXPECT_EQ(call({check_label, "cget", "-text"}), "It did not pass its check: " + failure);
  // One request came from the Generate and two from the Ask, its first answer and one repair. The
  // broken Generate was therefore loaded without a repair request.
  EXPECT_EQ(server.requests().size(), 3u);

  // A revision that passes says nothing more than the Part's texts.
  reply("Better:\n```model\n" + kGoodModel + "```");
  // This answer passes, so the failure label from the previous revision must leave the grid.
  // Otherwise it would accuse the new one.
  ask("And now?");
  ASSERT_TRUE(wait_for_status("GenAI: feedback complete")) << ide->status_var->get();
  EXPECT_EQ(ide->genai_pending_var.get(), "Pending revised model from Ask");
  EXPECT_EQ(call({"winfo", "manager", check_label}), "");
}

TEST_F(AssistantWithProvider, AnAskAnsweredWithDataAloneStillWritesAndTiesTheModelFile) {
  start_with_model();
  // Fills the editors as typed text, with no file opened, so applying the answer has to create
  // both files.
  ide->model_text.insert("1.0", kGoodModel);
  ide->data_text.insert("1.0", kGoodData);
  reply("Use four:\n```data\nn = 4;\n```");
  ask("Four items?");
  ASSERT_TRUE(wait_for_status("GenAI: feedback complete")) << session_text();
  ASSERT_TRUE(ide->_genai_pending_revisions);
  // The text names just the part that came back, although applying it also writes the unchanged
  // model.
  EXPECT_EQ(ide->genai_pending_var.get(), "Pending revised data from Ask");

  ide->_apply_pending_genai_revisions();
  // Both paths are optional values, so they are checked together before being read below.
  ASSERT_TRUE(ide->model_file && ide->data_file);
  std::filesystem::path model = *ide->model_file;
  std::filesystem::path data = *ide->data_file;
  EXPECT_EQ(model.parent_path(), work_dir / "tmp");
  EXPECT_TRUE(model.filename().string().starts_with("temp_model_")) << model;
  EXPECT_EQ(model.extension(), ".mod");
  EXPECT_EQ(read_file(model), kGoodModel + "\n"); // with the widget's final newline
  EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), kGoodModel);
  EXPECT_EQ(ide->editor_notebook.tab_text(ide->model_frame), "Model: " + model.filename().string());
  EXPECT_EQ(data.stem(), model.stem()); // no data file was open: named after the model
  EXPECT_EQ(read_file(data), "n = 4;\n");
  EXPECT_EQ(ide->editor_notebook.tab_text(ide->data_frame), "Data: " + data.filename().string());
}

// Local servers take placeholder keys; the answer reaches the editors as the provider wrote it.
TEST_F(AssistantWithProvider, GenerateWithAPlaceholderKeyBringsTheAnswerUnaltered) {
  start_with_model();
  // Keys like these are also ordinary letters or words. Blanking out each place where the key
  // occurs would damage an answer that happens to contain it.
  for (const char* key : {"x", "none", "EMPTY"}) {
    environment.set("OPENAI_API_KEY", key);
    ide->genai_prompt_text.insert("1.0", "Cap each risk level.");
    reply("```model\n" + kLevelsModel + "```\n```data\n" + kLevelsData + "```\n");
    // Each round ends in the same status. Without this reset the second round's wait would succeed
    // at once, before its answer had arrived.
    ide->status_var->set("");
    ide->_submit_genai_request();
    ASSERT_TRUE(wait_for_status("GenAI: generation complete")) << key << session_text();
    EXPECT_EQ(ide->model_text.get("1.0", "end-1c"), kLevelsModel) << key;
    EXPECT_EQ(ide->data_text.get("1.0", "end-1c"), kLevelsData) << key;
    EXPECT_EQ(session_text().find("[redacted]"), std::string::npos) << key << session_text();
  }
}

// Interrupting a Generate while its check solves kills the check and its solve: repeated, no
// more than the current run's check is ever alive, and none once it is interrupted.
TEST_F(AssistantWithProvider, AnInterruptedRunStopsItsCheck) {
  start_with_model();
  // Checks that earlier tests left to end on their own are gone first.
  ASSERT_TRUE(wait_for([] { return running_checks().checks.empty(); }, std::chrono::seconds(60)));
  for (int round = 0; round < 3; ++round) {
    // An interrupted run need not have cleared its prompt, so the text is erased here to start
    // each round from the same one.
    ide->genai_prompt_text.erase("1.0", "end");
    ide->genai_prompt_text.insert("1.0", "Split the market.");
    // Six dense rows over 40 binary columns keep the solve busy long enough to be found running
    // and interrupted.
    reply("```model\n" + kMarketSplitModel + "```\n```data\n" + market_split_data(6, 40) + "```\n");
    ide->_submit_genai_request();
    Checks running;
    ASSERT_TRUE(wait_for([&] {
      // Keeps the last snapshot for the checks below. Waiting for a solve, and not just for a
      // check, makes sure the interruption hits while a grandchild process exists.
      running = running_checks();
      return !running.solves.empty();
    })) << round;
    // A second check here would be one that an earlier round had left running.
    EXPECT_EQ(running.checks.size(), 1u) << round;
    ide->interrupt_active_operation();
    // Follows the pids saved before the interruption. A new search finds solves through their
    // parent, so it would miss one that outlived its check.
    EXPECT_TRUE(wait_for([&] { return all_ended(running.all()); }, std::chrono::seconds(5)))
        << round;
    EXPECT_TRUE(running_checks().checks.empty()) << round;
  }
}

TEST_F(AssistantWithProvider, VerboseLogsShowEachProgressLineOnce) {
  start_with_model();
  // Switched on before submitting so that it covers the run from its first line.
  ide->verbose_llm_var->set(true);
  ide->genai_prompt_text.insert("1.0", "Maximise x under caps.");
  reply("```model\n" + kGoodModel + "```\n```data\n" + kGoodData + "```\n");
  ide->_submit_genai_request();
  ASSERT_TRUE(wait_for_status("GenAI: generation complete")) << session_text();
  std::string text = session_text();
  // These lines could reach the session both as progress and through the verbose log. A count of
  // one rules out the line appearing twice as well as its being missing.
  EXPECT_EQ(count(text, "Requesting a model from openai test-model...\n"), 1u) << text;
  EXPECT_EQ(count(text, "Checking the model and data with zendro...\n"), 1u) << text;
  EXPECT_EQ(count(text, "Wrote the model and data.\n"), 1u) << text;
  EXPECT_EQ(count(text, "Reply ("), 1u) << text; // the debug record comes through the log
}

} // namespace
} // namespace kelvane::testing
