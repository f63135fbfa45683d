// The assistant's runs against hostile surroundings: links planted where Ask saves the editors,
// and answers just under the provider clients' size cap.
#include "gui_fixture.hpp"

#include "kelvane_app/core/display_text.hpp"

#include "zendro_genai/fake_provider.hpp"

#include <fstream>

namespace kelvane::testing {
namespace {
using zendro::genai::testing::chat_reply;
using zendro::genai::testing::FakeProviderServer;
using zendro::genai::testing::ProviderEnvironment;

// About `bytes` of prose in lines of 80 characters.
std::string prose(std::size_t bytes) {
  std::string line(79, 'w');
  for (std::size_t i = 5; i < line.size(); i += 6) {
    line[i] = ' ';
  }
  line += '\n';
  std::string text;
  text.reserve(bytes + line.size());
  while (text.size() < bytes) {
    text += line;
  }
  return text;
}

class AssistantSafety : public GuiTest {
protected:
  AssistantSafety() {
    options.model_listers = {
        {kelvane::Provider::openai, [] { return std::vector<std::string>{"test-model"}; }}};
  }

  void ask(const std::string& question) {
    ide->_on_select_genai_model("openai", "test-model");
    ide->genai_method_var->set("zendro_standard");
    ide->_set_genai_panel_mode("ask");
    ide->genai_prompt_text.insert("1.0", question);
    ide->_submit_genai_request();
  }
  std::string session_text() {
    return ide->output_sessions.text_of(ide->output_sessions._output_session_ids.front());
  }

  FakeProviderServer server;
  ProviderEnvironment environment{server};
};

// Ask saves untitled editors into tmp: a planted link there is refused with the save's error
// box, nothing is written through it and nothing is asked.
TEST_F(AssistantSafety, AskRefusesLinksPlantedInTmp) {
  start();
  ide->model_text.insert("1.0", "dvar float+ x;\nminimize x;");
  std::filesystem::path outside = work_dir.parent_path() / (work_dir.filename().string() + "-out");
  std::filesystem::create_directory(outside);
  const std::vector<PlantedLink> cases = links_planted_in_tmp(work_dir, outside);
  for (const PlantedLink& c : cases) {
    c.plant();
    dialogs->calls.clear();
    ide->genai_prompt_text.erase("1.0", "end");
    ask("Is it bounded?");
    EXPECT_FALSE(ide->_active_operation) << c.planted;
    ASSERT_EQ(dialogs->calls.size(), 1u) << c.planted;
    EXPECT_EQ(dialogs->calls[0].title, "Save Error");
    EXPECT_EQ(dialogs->calls[0].message, "Failed to write temp files: " + c.refusal);
    EXPECT_EQ(read_file(outside / "victim"), "keep") << c.planted;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside),
                            std::filesystem::directory_iterator()),
              1)
        << c.planted << ": a file was written outside";
  }
  EXPECT_TRUE(server.requests().empty());
  std::filesystem::remove_all(outside);
}

// An answer just under the clients' cap reaches the console and the session cut to a bounded
// start with a note naming the file that keeps it whole.
TEST_F(AssistantSafety, AnAnswerNearTheSizeCapIsShownCutAndKeptWholeInAFile) {
  start();
  std::string answer = prose(30u << 20);
  answer.pop_back(); // the reply's prose is kept without its final line feed
  server.queue({200, chat_reply("openai", answer), {}});
  ask("Why?");
  ASSERT_TRUE(pump_until([&] { return ide->status_var->get() == "GenAI: feedback complete"; },
                         std::chrono::seconds(120)))
      << ide->status_var->get();
  std::string text = session_text();
  std::string note = "\n[Only the first 1.0 MB of this 30.0 MB answer is shown here; the whole "
                     "answer is in '";
  std::size_t at = text.find(note);
  ASSERT_NE(at, std::string::npos) << text.substr(text.size() - 300);
  std::size_t path_end = text.find("'.]\n", at + note.size());
  ASSERT_NE(path_end, std::string::npos);
  std::string kept = text.substr(at + note.size(), path_end - at - note.size());
  EXPECT_EQ(std::filesystem::path(kept).parent_path(), work_dir / "tmp");
  std::string whole = read_file(kept);
  EXPECT_TRUE(whole == answer) << whole.size() << " bytes kept of " << answer.size();
  EXPECT_LT(text.size(), CONSOLE_TEXT_LIMIT + 4096);
  EXPECT_LT(ide->output_text.get("1.0", "end").size(), CONSOLE_TEXT_LIMIT + 8192);
  EXPECT_NE(text.find(answer.substr(0, 4096)), std::string::npos);
}

// A long revision is reviewed cut as well: the review shows the difference's first lines and
// says how many there are; applying still takes the whole text.
TEST_F(AssistantSafety, ALongRevisionIsReviewedCutAndAppliedWhole) {
  start();
  std::string model = "dvar float+ x;\nminimize x;\n";
  std::string comments = prose(3u << 20);
  for (std::size_t at = 0; at < comments.size(); at += 80) {
    comments[at] = '/';
    comments[at + 1] = '/';
  }
  server.queue({200, chat_reply("openai", "Here:\n```model\n" + model + comments + "```\n"), {}});
  ask("Shorter?");
  ASSERT_TRUE(pump_until([&] { return ide->status_var->get() == "GenAI: feedback complete"; },
                         std::chrono::seconds(120)))
      << ide->status_var->get();
  ASSERT_EQ(ide->_genai_diff_preview_texts.count("model"), 1u);
  std::string review = ide->_genai_diff_preview_texts.at("model").get("1.0", "end-1c");
  EXPECT_LT(review.size(), CONSOLE_TEXT_LIMIT + 4096);
  // The empty editor's one line removed; the model's two lines and the comments added.
  std::size_t lines = 1 + 2 + comments.size() / 80;
  EXPECT_TRUE(review.ends_with(" of the " + std::to_string(lines) +
                               " lines of this difference are shown here.]\n"))
      << review.substr(review.size() - 200);
  ide->_apply_pending_genai_revisions();
  EXPECT_EQ(read_file(*ide->model_file).size(), (model + comments).size());
}

} // namespace
} // namespace kelvane::testing
