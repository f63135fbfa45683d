// One scripted conversation per method: each asserts the method's own sequence of requests.
#include "method_fixture.hpp"
#include "zendro/genai/model_check.hpp"
#include "zendro/genai/reply_reader.hpp"

namespace zendro::genai::testing {
namespace {

using MethodGeneration = MethodConversation;

// The objective is that of kGoodModel with kGoodData: with n = 3 the caps add up to 1 + 2 + 3 = 6.
const std::string kSolvedSummary =
    "Checked with zendro: the model and data parse, the data matches the declarations, and the "
    "scipy solve ended OPTIMAL with objective 6.0.";

// Runs the check itself to get the message, so the tests compare what a method sent with the exact
// text the check gives for the same model and data.
std::string parser_message() {
  return check_model(kBrokenModel, kGoodData).error;
}

// The assessment is one line about the method followed by the check's summary. The words around
// the fenced blocks do not reach the files, which hold the two blocks exactly.
TEST_F(MethodGeneration, StandardSendsOneRequestAndWritesTheCheckedModel) {
  reply("Here you are.\n" + fenced(kGoodModel, kGoodData));
  const std::string assessment = solve("zendro_standard");

  EXPECT_EQ(assessment, "Standard: one request for the model and data.\n" + kSolvedSummary);
  const auto messages = conversations();
  // The size assertions stop the test before the indexing below could run past the end.
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_EQ(messages[0].size(), 2u);
  EXPECT_EQ(messages[0][0]["role"], "system");
  EXPECT_TRUE(contains(messages[0][0]["content"], "range Items = 1..n;")) << "teaches the dialect";
  EXPECT_EQ(messages[0][1]["content"], "Maximise x under caps.");
  EXPECT_EQ(read(path("gen.mod")), kGoodModel);
  EXPECT_EQ(read(path("gen.dat")), kGoodData);
  EXPECT_TRUE(progress_has("Requesting a model from openai test-model..."));
  EXPECT_TRUE(progress_has("Check passed: OPTIMAL, objective 6.0"));
}

// The first draft fails in the parser and the second passes, so one repair round is enough. The
// files must hold the repaired model and not the draft.
TEST_F(MethodGeneration, VorgateSendsTheExactParserMessageBackAndKeepsTheRepair) {
  reply("Plan: ...\n" + fenced(kBrokenModel, kGoodData));
  reply("Fixed.\n" + fenced(kGoodModel, kGoodData));
  const std::string assessment = solve("zendro_generative");

  const auto messages = conversations();
  ASSERT_EQ(messages.size(), 2u);
  // This method adds its planning instruction to the user's message, whereas the standard method
  // sends the prompt unchanged.
  EXPECT_TRUE(contains(messages[0][1]["content"], "First plan the formulation briefly"));
  // The four messages are the system prompt, the request, the failed reply and the check's error.
  // The model thus sees its own draft next to the reason it was refused.
  ASSERT_EQ(messages[1].size(), 4u) << "the repair continues the conversation";
  EXPECT_TRUE(contains(messages[1][2]["content"], kBrokenModel));
  EXPECT_TRUE(contains(messages[1][3]["content"], "The zendro check failed: " + parser_message()));
  EXPECT_TRUE(parser_message().starts_with("Parser Error on line 4 of the model: "))
      << parser_message();
  EXPECT_TRUE(progress_has("Checking: " + parser_message()));
  EXPECT_TRUE(progress_has("Repair round 1 of 4"));
  EXPECT_EQ(read(path("gen.mod")), kGoodModel);
  EXPECT_TRUE(assessment.ends_with(kSolvedSummary)) << assessment;
}

// Five requests are the first draft and four repairs. No reply is left for a sixth, which would
// get the server's error status. The broken model is still written, and the assessment ends with
// the error that remains.
TEST_F(MethodGeneration, VorgateStopsAfterFourRepairsAndSaysWhatRemains) {
  for (int i = 0; i < 5; ++i)
    reply(fenced(kBrokenModel, kGoodData));
  const std::string assessment = solve("zendro_generative");
  EXPECT_EQ(server.requests().size(), 5u);
  EXPECT_TRUE(progress_has("Repair round 4 of 4"));
  EXPECT_EQ(read(path("gen.mod")), kBrokenModel) << "the files hold the last attempt";
  EXPECT_TRUE(assessment.ends_with("Checked with zendro: " + parser_message())) << assessment;
}

TEST_F(MethodGeneration, ChainOfThoughtReasonsFirstThenWrites) {
  // Set before the replies are queued, since they are shaped for the provider of that moment.
  provider = "ollama";
  reply("1. Sets: I = 1..n\n2. Parameters: n = 3 ...");
  reply(fenced(kGoodModel, kGoodData));
  solve("zendro_chain_of_thought");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto first = requests[0].json()["messages"];
  const auto second = requests[1].json()["messages"];
  EXPECT_TRUE(contains(first[1]["content"], "reason step by step under these headings"));
  ASSERT_EQ(second.size(), 4u);
  // The first reply comes back word for word as the third message, so the model writes its code
  // from its own reasoning and not from the prompt alone.
  EXPECT_EQ(second[2]["content"], "1. Sets: I = 1..n\n2. Parameters: n = 3 ...");
  EXPECT_EQ(second[3]["content"],
            "Now write the model and data that implement exactly this reasoning.");
  EXPECT_EQ(read(path("gen.mod")), kGoodModel);
}

// The three candidates fail in different ways or not at all: the first does not parse, the second
// passes, and the third holds no model. The third is dropped with a progress line and does not
// fail the whole call.
TEST_F(MethodGeneration, TreeOfThoughtsKeepsTheValidCandidate) {
  reply(fenced(kBrokenModel, kGoodData));
  reply(fenced(kGoodModel, kGoodData));
  reply("No idea, sorry.");
  const std::string assessment = solve("zendro_tree_of_thoughts");

  const std::vector<std::string> asked = last_messages();
  ASSERT_EQ(asked.size(), 3u);
  // The prompts are numbered from 1, so request 0 must begin with "Candidate 1 of 3: ".
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(asked[i].starts_with("Candidate " + std::to_string(i + 1) + " of 3: ")) << asked[i];
  EXPECT_TRUE(progress_has("Dropping candidate 3 of 3: The reply holds no model; it began: No "
                           "idea, sorry."));
  EXPECT_EQ(read(path("gen.mod")), kGoodModel);
  EXPECT_TRUE(assessment.ends_with(kSolvedSummary)) << assessment;
}

// Four roles answer in turn, each in a request of its own: the interpreter's reading goes to the
// modelling expert, the model goes to the data expert, and the check's summary goes to the
// reviewer. The reply "APPROVED" ends the sequence, so no fifth request is made.
TEST_F(MethodGeneration, ChainOfExpertsPassesWorkFromRoleToRole) {
  provider = "google";
  reply("Decide x[i] for i in 1..3, each at most i; maximise the total.");
  reply("```model\n" + kGoodModel + "```");
  reply("```data\n" + kGoodData + "```");
  reply("APPROVED");
  solve("zendro_chain_of_experts");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  // Google bodies carry the system text in a field of its own, outside the turns, so turn 0 is
  // already the user's.
  const auto system = [&](std::size_t i) {
    return requests[i].json()["systemInstruction"]["parts"][0]["text"].get<std::string>();
  };
  const auto user = [&](std::size_t i) {
    return requests[i].json()["contents"][0]["parts"][0]["text"].get<std::string>();
  };
  EXPECT_TRUE(system(0).starts_with("You are the problem interpreter"));
  EXPECT_TRUE(system(1).starts_with("You are the modelling expert"));
  EXPECT_TRUE(contains(user(1), "each at most i; maximise the total."));
  EXPECT_TRUE(system(2).starts_with("You are the data expert"));
  EXPECT_TRUE(contains(user(2), kGoodModel));
  EXPECT_TRUE(system(3).starts_with("You are the reviewing expert"));
  EXPECT_TRUE(contains(user(3), kSolvedSummary));
  EXPECT_TRUE(progress_has("The reviewer approved the model."));
  EXPECT_EQ(read(path("gen.mod")), kGoodModel);
  EXPECT_EQ(read(path("gen.dat")), kGoodData);
}

// The requests are an attempt, a reflection on its rejection, and a second attempt. The first
// attempt gets the bare prompt, as there is no lesson yet.
TEST_F(MethodGeneration, ReflexionRetriesWithItsReflectionInThePrompt) {
  reply(fenced(kBrokenModel, kGoodData));
  reply("The declaration of x lacks its semicolon; end every declaration with one.");
  reply(fenced(kGoodModel, kGoodData));
  solve("zendro_reflexion");

  const std::vector<std::string> asked = last_messages();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], "Maximise x under caps.");
  EXPECT_TRUE(contains(asked[1], "Why it was rejected: " + parser_message())) << asked[1];
  EXPECT_TRUE(asked[2].starts_with(
      "Lessons from earlier failed attempts:\n1. The declaration of x lacks its semicolon"))
      << asked[2];
  // Two messages mean system prompt and user message: the lesson travels inside the new prompt,
  // and the failed draft is not carried along as history.
  EXPECT_EQ(conversations()[2].size(), 2u) << "each attempt starts afresh";
  EXPECT_EQ(read(path("gen.mod")), kGoodModel);
}

// The table has a budget constraint that kGoodModel lacks, so the comparison must name it, both to
// the model in the third request and in the progress lines. The reply "CONSISTENT" accepts the
// model all the same, and it is written unchanged.
TEST_F(MethodGeneration, QuillerWritesFromItsTableAndComparesTheTwo) {
  const std::string table = "| Kind | Name | Indexed over | Domain | Meaning |\n"
                            "|---|---|---|---|---|\n"
                            "| set | I | | 1..n | items |\n"
                            "| variable | x | I | float+ | amounts |\n"
                            "| constraint | cap | I | | x[i] <= i |\n"
                            "| constraint | budget | | | total at most 5 |\n";
  reply(table);
  reply(fenced(kGoodModel, kGoodData));
  reply("CONSISTENT");
  solve("zendro_quiller");

  const std::vector<std::string> asked = last_messages();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_TRUE(contains(asked[0], "First write a table of the model, no code"));
  EXPECT_TRUE(contains(asked[1], "The model table:\n\n" + table));
  EXPECT_TRUE(contains(asked[2], "Names of the model table missing from the model: budget."));
  EXPECT_TRUE(contains(asked[2], kSolvedSummary));
  EXPECT_TRUE(
      progress_has("Consistency: Names of the model table missing from the model: budget."));
  EXPECT_EQ(read(path("gen.mod")), kGoodModel);
}

TEST_F(MethodGeneration, AReplyWithoutAModelFailsAndWritesNothing) {
  reply("I would rather talk about the weather.");
  // The message is compared inside the handler, so a throw assertion alone would not do. FAIL()
  // ends the test if the call returns normally, and an exception of another type passes the
  // handler by and fails the test too.
  try {
    solve("zendro_standard");
    FAIL();
  } catch (const ReplyError& error) {
    EXPECT_STREQ(error.what(),
                 "The reply holds no model; it began: I would rather talk about the weather.");
  }
  EXPECT_FALSE(std::filesystem::exists(path("gen.mod")));
}

// A reply is queued because the test leaves open whether the refusal comes before or after the
// request. What counts is that the call throws and the user's text is still there.
TEST_F(MethodGeneration, ExistingTargetFilesAreNeverOverwritten) {
  std::ofstream(path("gen.mod")) << "user's own";
  reply(fenced(kGoodModel, kGoodData));
  EXPECT_THROW(solve("zendro_standard"), std::runtime_error);
  EXPECT_EQ(read(path("gen.mod")), "user's own");
}

// The file exists and is not empty, so the refusal cannot be put down to a missing image. The
// empty request log shows that it comes before the provider is contacted.
TEST_F(MethodGeneration, ImagesAreRefusedBeforeAnyRequest) {
  const std::string bmp = path("scan.bmp");
  std::ofstream(bmp, std::ios::binary) << "BM6....";
  EXPECT_THROW(solve("zendro_generative", PromptInput{"from the picture", {PromptImage{bmp}}}),
               std::runtime_error);
  EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace zendro::genai::testing
