// Questions about an open model: the answer, and revisions that were themselves checked.
#include "method_fixture.hpp"
#include "zendro/genai/model_check.hpp"

namespace zendro::genai::testing {
namespace {

using MethodFeedback = MethodConversation;

// The single queued reply holds no fenced block, so both revision fields stay empty and no check
// sentence is added to the text.
TEST_F(MethodFeedback, AnAnswerWithoutRevisionIsReturnedAsItStands) {
  reply("Each x[i] sits at its cap i, so the total is 1 + 2 + 3 = 6.");
  const Feedback feedback = ask("zendro_standard", kGoodModel, kGoodData);
  EXPECT_EQ(feedback.feedback, "Each x[i] sits at its cap i, so the total is 1 + 2 + 3 = 6.");
  EXPECT_FALSE(feedback.revised_model);
  EXPECT_FALSE(feedback.revised_data);
  // Message 0 is the system prompt and message 1 the user's turn, which carries the fenced model
  // and data first and the question at its very end.
  const auto messages = conversations().at(0);
  EXPECT_TRUE(contains(messages[1]["content"], fenced(kGoodModel, kGoodData)));
  EXPECT_TRUE(messages[1]["content"].get<std::string>().ends_with("Why is the objective 6?"));
}

// The fenced block is cut out of the feedback text and returned as the revised model, and the
// result of its check is appended in its place. Doubling the objective of 1 + 2 + 3 = 6 gives the
// 12.0 in the expected text. No data block was sent, so the revision is checked with the current
// data.
TEST_F(MethodFeedback, ACheckedRevisionComesBackWithItsCheck) {
  reply("Double the objective:\n```model\n" + kRevisedModel + "```");
  const Feedback feedback = ask("zendro_standard", kGoodModel, kGoodData);
  EXPECT_EQ(feedback.revised_model, kRevisedModel);
  EXPECT_FALSE(feedback.revised_data);
  EXPECT_EQ(feedback.feedback,
            "Double the objective:\n\nRevision Checked with zendro: the model and data parse, the "
            "data matches the declarations, and the scipy solve ended OPTIMAL with objective "
            "12.0.");
}

// Both replies carry the same broken model, so the one retry cannot help. The broken revision is
// still returned, with the check's error in the text so that the reader is warned. The words kept
// are those of the first reply, "Fix:", not "Again:".
TEST_F(MethodFeedback, AFailingRevisionIsRetriedOnceThenReturnedWithItsFailure) {
  reply("Fix:\n```model\n" + kBrokenModel + "```");
  reply("Again:\n```model\n" + kBrokenModel + "```");
  const Feedback feedback = ask("zendro_standard", kGoodModel, kGoodData);
  // Running the same check here gives the exact error text, so the expectations below follow the
  // parser's wording.
  const std::string error = check_model(kBrokenModel, kGoodData).error;
  ASSERT_EQ(server.requests().size(), 2u) << "one retry";
  EXPECT_TRUE(contains(last_messages()[1], "The zendro check failed: " + error));
  // The retry continues the conversation: system prompt, question, first reply, then the failure
  // message.
  EXPECT_EQ(conversations()[1].size(), 4u);
  EXPECT_EQ(feedback.revised_model, kBrokenModel);
  EXPECT_EQ(feedback.feedback,
            "Fix:\n\nThe proposed revision does not pass the check. Checked with zendro: " + error);
}

// The retry may change the data as well as the model. With n = 2 the caps add up to 1 + 2 = 3, and
// the doubled objective makes that the 6.0 expected at the end of the feedback.
TEST_F(MethodFeedback, AFailingRevisionRepairedOnRetryIsKept) {
  reply("Fix:\n```model\n" + kBrokenModel + "```");
  reply("Sorry, here:\n```model\n" + kRevisedModel + "```\n```data\nn = 2;\n```");
  const Feedback feedback = ask("zendro_standard", kGoodModel, kGoodData);
  EXPECT_EQ(feedback.revised_model, kRevisedModel);
  EXPECT_EQ(feedback.revised_data, "n = 2;\n");
  EXPECT_TRUE(feedback.feedback.ends_with("OPTIMAL with objective 6.0.")) << feedback.feedback;
}

// Three broken revisions and a good one make four requests: the question and three repair rounds.
// That is one round short of the limit, so the loop must end because the check passed.
TEST_F(MethodFeedback, VorgateRepairsARevisionForUpToFourRounds) {
  for (int i = 0; i < 3; ++i)
    reply("```model\n" + kBrokenModel + "```");
  reply("```model\n" + kRevisedModel + "```");
  const Feedback feedback = ask("zendro_generative", kGoodModel, kGoodData);
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_TRUE(progress_has("Repair round 3 of 4"));
  EXPECT_EQ(feedback.revised_model, kRevisedModel);
}

// Candidate A fails its check, B proposes no revision and C passes. C must win over B as well as
// over A, although nothing in B was found wrong.
TEST_F(MethodFeedback, TreeOfThoughtsPrefersTheCandidateWhoseRevisionPasses) {
  reply("Candidate A:\n```model\n" + kBrokenModel + "```");
  reply("Candidate B: nothing to change.");
  reply("Candidate C:\n```model\n" + kRevisedModel + "```");
  const Feedback feedback = ask("zendro_tree_of_thoughts", kGoodModel, kGoodData);
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_TRUE(feedback.feedback.starts_with("Candidate C:")) << feedback.feedback;
  EXPECT_EQ(feedback.revised_model, kRevisedModel);
}

// Runs each method through its scripted replies and compares how the last message of each request
// begins. None of the replies holds a revision, so no repair or reflection follows, and the last
// reply comes back unchanged as the feedback.
TEST_F(MethodFeedback, EachMethodAsksInItsOwnSequence) {
  struct Case {
    std::string key;
    std::vector<std::string> replies;
    std::vector<std::string> request_starts; // of each request's last message
  };
  const std::vector<Case> cases{
      {"zendro_chain_of_thought",
       {"Reasoning.", "Answer."},
       {"Before answering, reason step by step", "Now answer the question from this reasoning"}},
      {"zendro_chain_of_experts",
       {"It asks why.", "Because.", "Final: because."},
       {"The current model and data", "The interpreter's reading of the question:\n\nIt asks why.",
        "The modelling expert's answer:\n\nBecause."}},
      {"zendro_quiller",
       {"| Kind | Name |\n|---|---|\n| variable | x |", "Answer."},
       {"Write a table of the model below", "A table of the current model:"}},
      {"zendro_reflexion", {"Answer."}, {"The current model and data"}},
  };
  for (const Case& scenario : cases) {
    SCOPED_TRACE(scenario.key);
    // The server's log grows across the cases, so each case looks only at the requests after this
    // count.
    const std::size_t before = server.requests().size();
    for (const std::string& text : scenario.replies)
      reply(text);
    const Feedback feedback = ask(scenario.key, kGoodModel, kGoodData);
    EXPECT_EQ(feedback.feedback, scenario.replies.back());
    const std::vector<std::string> asked = last_messages();
    // Stops here on a wrong count, because the loop below indexes the requests by position.
    ASSERT_EQ(asked.size() - before, scenario.request_starts.size());
    for (std::size_t i = 0; i < scenario.request_starts.size(); ++i)
      EXPECT_TRUE(asked[before + i].starts_with(scenario.request_starts[i])) << asked[before + i];
  }
}

// Three requests are expected: the answer, a reflection on why its revision was rejected, and a
// new answer whose prompt opens with that reflection as a numbered lesson.
TEST_F(MethodFeedback, ReflexionReflectsOnAFailingRevisionAndAnswersAgain) {
  reply("```model\n" + kBrokenModel + "```");
  reply("The semicolon after the variable is missing.");
  reply("Fixed.\n```model\n" + kRevisedModel + "```");
  const Feedback feedback = ask("zendro_reflexion", kGoodModel, kGoodData);
  const std::vector<std::string> asked = last_messages();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_TRUE(contains(asked[1], "Why it was rejected: Parser Error on line 4"));
  EXPECT_TRUE(asked[2].starts_with(
      "Lessons from earlier failed attempts:\n1. The semicolon after the variable is missing."));
  EXPECT_EQ(feedback.revised_model, kRevisedModel);
}

// The explanation after a solve: a plain-text prompt and no progress callback.
TEST_F(MethodFeedback, TheExplanationFormNeedsNoProgressCallback) {
  reply("In plain words: make as much as the caps allow.");
  // The temporary streams close at the end of their statements, so both files are complete on disk
  // before the method reads them.
  std::ofstream(path("m.mod")) << kGoodModel;
  std::ofstream(path("d.dat")) << kGoodData;
  const Feedback feedback = default_method_module().generative_feedback(
      PromptInput{"Translate the following optimization solution ...", {}}, path("m.mod"),
      path("d.dat"), CallOptions{std::string("test-model"), std::string("openai"), {}});
  EXPECT_EQ(feedback.feedback, "In plain words: make as much as the caps allow.");
}

} // namespace
} // namespace zendro::genai::testing
