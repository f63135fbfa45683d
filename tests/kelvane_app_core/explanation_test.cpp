/*
 * Checks how optimization results become text for an explanation. explanation_json is held to the
 * output of Python's json module with sorted keys and an indent of two; explanation_prompt puts
 * that JSON after a fixed instruction, and explanation_text also uses the JSON form when there is
 * no feedback to show.
 */
#include "kelvane_app/core/explanation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvane {
namespace {
using zendro::Value;

TEST(ExplanationJson, SortsKeysIndentsAndEscapesAsPythonsJsonDoes) {
  Value results = Value::dict({
      {Value("status"), Value("optimal")},
      {Value("solution"), Value::dict({{Value("x"), Value(2.0)}, {Value("b"), Value::list()}})},
      {Value("message"), Value("caf\xc3\xa9 \xf0\x9f\x98\x80 \"q\"\n")},
      {Value("objective_value"), Value(std::numeric_limits<double>::quiet_NaN())},
      {Value("stats"), Value::dict({})},
  });
  // The emoji lies beyond 16 bits and so is escaped as a surrogate pair, NaN is written bare, and
  // empty containers stay on one line.
  EXPECT_EQ(explanation_json(results),
            "{\n"
            "  \"message\": \"caf\\u00e9 \\ud83d\\ude00 \\\"q\\\"\\n\",\n"
            "  \"objective_value\": NaN,\n"
            "  \"solution\": {\n"
            "    \"b\": [],\n"
            "    \"x\": 2.0\n"
            "  },\n"
            "  \"stats\": {},\n"
            "  \"status\": \"optimal\"\n"
            "}");
  Value numbers = Value::dict({{Value(10), Value(true)},
                               {Value(2.5), Value()},
                               {Value(-1), Value(-std::numeric_limits<double>::infinity())}});
  // Number keys are sorted by value before they become strings; sorted as text, "10" would come
  // before "2.5".
  EXPECT_EQ(explanation_json(numbers),
            "{\n  \"-1\": -Infinity,\n  \"2.5\": null,\n  \"10\": true\n}");
}

TEST(ExplanationJson, FailsOnKeysJsonCannotHoldOrSort) {
  // A tuple cannot be a JSON object key, and in the second case a string and a number have no
  // order to sort by.
  Value pair_keys = Value::dict({{Value::tuple({Value("a"), Value(1)}), Value(3.0)}});
  EXPECT_THROW(explanation_json(pair_keys), zendro::TypeError);
  Value mixed = Value::dict({{Value("a"), Value(1)}, {Value(1), Value(2)}});
  EXPECT_THROW(explanation_json(mixed), zendro::TypeError);
}

TEST(ExplanationPrompt, FallsBackToTheDefaultTextForm) {
  const std::string head =
      "Translate the following optimization solution into clear, non-technical language "
      "targeting a lay user. Include key findings and suggested next steps.\n\nSolution:\n";
  EXPECT_EQ(explanation_prompt(Value::dict({{Value("status"), Value("optimal")}})),
            head + "{\n  \"status\": \"optimal\"\n}");
  // The tuple key sits one level down and still makes the JSON form fail; the prompt then holds
  // the value's str() instead of passing the error on.
  Value pair_keys = Value::dict(
      {{Value("solution"), Value::dict({{Value::tuple({Value("a"), Value(1)}), Value(3.0)}})}});
  EXPECT_EQ(explanation_prompt(pair_keys), head + pair_keys.str());
}

TEST(ExplanationText, IsTheFeedbackElseTheWholeAnswerAsJson) {
  EXPECT_EQ(explanation_text("plain words", std::nullopt, std::nullopt), "plain words");
  // Empty feedback counts as none, but is still written as "" in the JSON, whereas the missing
  // model becomes null.
  EXPECT_EQ(explanation_text("", std::nullopt, "d"),
            "{\n  \"feedback\": \"\",\n  \"revised_data\": \"d\",\n  \"revised_model\": null\n}");
}

} // namespace
} // namespace kelvane
