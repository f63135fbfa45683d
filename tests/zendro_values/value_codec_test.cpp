/*
 * Checks the text codec from three sides. A file written by Python is decoded, inspected value by
 * value, and encoded back to the same text. Tables of small values and texts then pin down the
 * exact output of encode, what decode makes of unusual input, and the message and position of each
 * error. The last tests build lists around kCodecMaxDepth to show where nesting stops being
 * accepted. Results are mostly compared through repr(), which shows the type as well as the value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "zendro/values/value.hpp"
#include "zendro/values/value_codec.hpp"

namespace {

using zendro::decode;
using zendro::Dict;
using zendro::encode;
using zendro::Value;

// Binary mode keeps the bytes as they are on disk, which the exact text comparison needs. A file
// that cannot be opened gives an empty string, so the failure shows up later, as decode's
// "Expecting value" error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string golden_text() {
  return read_file(std::string(KELVANE_TEST_DATA_DIR) + "/codec_golden.json");
}

// Depth counts the lists themselves: the innermost empty list is level 1 and the loop adds depth -
// 1 wrappers, so 3 gives [[[]]].
Value nested_lists(int depth) {
  Value v = Value::list();
  for (int i = 1; i < depth; ++i)
    v = Value::list({v});
  return v;
}

TEST(CodecGolden, DecodesWhatPythonWrote) {
  const Value record = decode(golden_text());
  const Value& solution = record["solution"];
  EXPECT_TRUE(solution["x[1]"].is_int());
  EXPECT_TRUE(solution["x[2]"].is_float());
  EXPECT_TRUE(solution["w"].is_float());
  EXPECT_EQ(solution["big"].as_double(), 1e16);
  EXPECT_EQ(solution["z"].as_double(), 2.5e-07);
  const Value& stats = record["stats"];
  // NaN compares unequal to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(stats["gap"].as_double()));
  EXPECT_EQ(stats["bound"].as_double(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(stats["lower"].as_double(), -std::numeric_limits<double>::infinity());
  // -0.0 == 0.0 holds, so only the sign bit shows that the minus survived.
  EXPECT_TRUE(std::signbit(stats["neg_zero"].as_double()));
  EXPECT_EQ(stats["tiny"].as_double(), 5e-324);
  EXPECT_EQ(stats["int_max"].as_int(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(stats["int_min"].as_int(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(record["message"].as_str(),
            "Caf\u00e9 \u20ac \U0001F600 tab\there \"quoted\" back\\slash /\x01\x7f");
  EXPECT_EQ(record["empty"].repr(), "{'list': [], 'dict': {}, 'text': ''}");
  EXPECT_EQ(record["nested"].repr(), "[[1, [2, [3, []]]], {'b': None, 'a': True, 'c': False}]");
  // The keys come back in the order of the text, not sorted.
  EXPECT_EQ(record["zebra_first"].repr(), "{'z': 1, 'a': 2, 'm': 3}");
  EXPECT_EQ(record.as_dict().keys().front().as_str(), "status");
}

TEST(CodecGolden, EncodesBackToPythonsExactText) {
  const std::string text = golden_text();
  // encode ends without a line feed while the file has one, hence the added "\n".
  EXPECT_EQ(encode(decode(text)) + "\n", text);
}

// Values JSON cannot carry survive the record form: its exact text, and a decode that gives
// the same value back (same repr: int stays int, tuple stays tuple, key forms kept).
TEST(CodecRecordForm, RoundTripsWhatJsonLoses) {
  const struct {
    Value value;
    const char* text;
  } cases[] = {
      {Value(1.0), "1.0"},
      {Value(1e16), "1e+16"},
      {Value(-0.0), "-0.0"},
      {Value(1), "1"},
      {Value(true), "true"},
      {Value(), "null"},
      {Value::tuple(), "()"},
      {Value::tuple({1}), "(1,)"},
      {Value::tuple({1, "a", Value::tuple({2.5})}), "(1, \"a\", (2.5,))"},
      {Value::list({Value::tuple({Value::tuple()})}), "[((),)]"},
      {Value::dict({{1, "i"}, {2.5, "f"}, {true, "b"}, {Value(), 0}}),
       "{1: \"b\", 2.5: \"f\", null: 0}"},
      {Value::dict({{Value::tuple({"a", 1}), Value::list({1})}, {"1", 1}}),
       "{(\"a\", 1): [1], \"1\": 1}"},
      {Value::dict({{"z", 1}, {"a", 2}}), "{\"z\": 1, \"a\": 2}"},
      {Value(std::string("a\x80z\xff", 4)), "\"a\\udc80z\\udcff\""},
      {Value("\xed\xa0\x80"), "\"\\ud800\""},
      {Value(std::string("nul\0end", 7)), "\"nul\\u0000end\""},
      {Value("q\"b\\s\t \x7f~\xc3\xa9\xf0\x9f\x98\x80"
             "end"),
       R"("q\"b\\s\t \u007f~\u00e9\ud83d\ude00end")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.value), c.text);
    const Value back = decode(c.text);
    EXPECT_EQ(back.repr(), c.value.repr()) << c.text;
    // Encoding the decoded value again shows that the text is stable, not just readable.
    EXPECT_EQ(encode(back), c.text);
  }
}

TEST(CodecRecordForm, KeepsEveryFloatExactly) {
  // The values include the smallest subnormal, the largest finite double and the smallest normal
  // one. 9007199254740993.0 is 2^53 + 1, which a double cannot hold; the literal is already
  // rounded to 9007199254740992.0 before encode sees it.
  for (double d : {0.1, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 2.2250738585072014e-308,
                   123456789012345678.0, -1e-7, 9007199254740993.0}) {
    const Value back = decode(encode(Value(d)));
    ASSERT_TRUE(back.is_float());
    EXPECT_EQ(back.as_double(), d);
  }
}

TEST(CodecDecode, ReadsPythonJsonForms) {
  const struct {
    const char* text;
    const char* repr;
  } cases[] = {
      {R"("\ud83d\ude00")", "'\U0001F600'"},
      {R"("\u00E9\/\b\f\n\r\t\"\\")", "'\u00e9/\\x08\\x0c\\n\\r\\t\"\\\\'"},
      {R"("\ud83d")", "'\\ud83d'"},
      {R"("\ud83dx")", "'\\ud83dx'"},
      {R"("\ud83d\u0041")", "'\\ud83dA'"},
      {R"("\udc80")", "'\\udc80'"},
      {"\"caf\xc3\xa9\"", "'caf\u00e9'"},
      {"1e400", "inf"},
      {"-1e400", "-inf"},
      {"1e-400", "0.0"},
      {"-0", "0"},
      {"-0.0", "-0.0"},
      {"2E3", "2000.0"},
      {"1.5e+2", "150.0"},
      {" \t\r\n[1 ,2 ] \n", "[1, 2]"},
      {R"({"a": 1, "a": 2, "b": 3})", "{'a': 2, 'b': 3}"},
      {R"({(1, 2): "p", "k": 0, (1.0, 2): "q", 1: 5, true: 6})", "{(1, 2): 'q', 'k': 0, 1: 6}"},
      {"[NaN, -Infinity]", "[nan, -inf]"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode(c.text).repr(), c.repr) << c.text;
  // In memory the escape is the single byte 0x80 again, the reverse of what encode does with such
  // a byte.
  EXPECT_EQ(decode(R"("\udc80")").as_str(), "\x80");
}

TEST(CodecDecode, RepeatedKeysLeaveEveryKeyFindable) {
  // Six pairs leave four entries. "d" is the sixth pair but the fourth entry, so looking it up
  // shows that repeats do not disturb the positions of later keys.
  const Value dict = decode(R"({"a": 1, "b": 2, "a": 3, "c": 4, "b": 5, "d": 6})");
  ASSERT_EQ(dict.size(), 4u);
  const struct {
    const char* key;
    int value;
  } cases[] = {{"a", 3}, {"b", 5}, {"c", 4}, {"d", 6}};
  for (const auto& c : cases)
    EXPECT_EQ(dict[c.key], Value(c.value)) << c.key;
  EXPECT_EQ(dict.find(Value("e")), nullptr);
}

TEST(CodecDecode, RejectsMalformedTextWithPosition) {
  // Columns count from 1 and chars from 0. Both count characters, not bytes: in "\"\xc3\xa9\" x"
  // the x is char 4 although it is byte 5. A number ends where its grammar ends, so "01" is a
  // complete 0 followed by extra data at char 1. A parenthesis around one value needs a comma to
  // be a tuple, which is why "(1)" fails at the closing one.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Expecting value: line 1 column 1 (char 0)"},
      {"01", "Extra data: line 1 column 2 (char 1)"},
      {"1.", "Extra data: line 1 column 2 (char 1)"},
      {".5", "Expecting value: line 1 column 1 (char 0)"},
      {"-", "Expecting value: line 1 column 1 (char 0)"},
      {"+1", "Expecting value: line 1 column 1 (char 0)"},
      {"-NaN", "Expecting value: line 1 column 1 (char 0)"},
      {"[1,]", "Expecting value: line 1 column 4 (char 3)"},
      {"[1 2]", "Expecting ',' delimiter: line 1 column 4 (char 3)"},
      {"[1", "Expecting ',' delimiter: line 1 column 3 (char 2)"},
      {"{\"a\":1,}", "Expecting property name enclosed in double quotes: line 1 column 8 (char 7)"},
      {"{", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
      {"{\"a\" 1}", "Expecting ':' delimiter: line 1 column 6 (char 5)"},
      {"\"\\x\"", "Invalid \\escape: line 1 column 2 (char 1)"},
      {"\"\\u12\"", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
      {"\"a\nb\"", "Invalid control character at: line 1 column 3 (char 2)"},
      {"\"abc", "Unterminated string starting at: line 1 column 1 (char 0)"},
      {"nul", "Expecting value: line 1 column 1 (char 0)"},
      {"[\n  1\n  x]", "Expecting ',' delimiter: line 3 column 3 (char 8)"},
      {"\"\xc3\xa9\" x", "Extra data: line 1 column 5 (char 4)"},
      {"(1)", "Expecting ',' delimiter: line 1 column 3 (char 2)"},
      {"(1, 2,)", "Expecting value: line 1 column 7 (char 6)"},
      {"(,)", "Expecting value: line 1 column 2 (char 1)"},
      {"{[1]: 2}", "Unhashable key of type 'list': line 1 column 2 (char 1)"},
      {"9223372036854775808", "Integer out of 64-bit range: line 1 column 1 (char 0)"},
  };
  for (const auto& c : cases) {
    try {
      decode(c.text);
      // Records the failure without leaving the loop, so the remaining rows are still checked.
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const zendro::ValueError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.text;
    }
  }
}

TEST(CodecDepth, ReadsAndWritesUpToTheLimit) {
  // Exactly the limit must still work in both directions; the next test goes one level further.
  const Value deepest = nested_lists(zendro::kCodecMaxDepth);
  const std::string text = encode(deepest);
  EXPECT_EQ(text,
            std::string(zendro::kCodecMaxDepth, '[') + std::string(zendro::kCodecMaxDepth, ']'));
  EXPECT_EQ(encode(decode(text)), text);
}

TEST(CodecDepth, RefusesDeeperNestingCleanly) {
  EXPECT_THROW(encode(nested_lists(zendro::kCodecMaxDepth + 1)), zendro::ValueError);
  EXPECT_THROW(zendro::json_dumps_sorted(nested_lists(zendro::kCodecMaxDepth + 1)),
               zendro::ValueError);
  // With 200000 openers, a decoder that recursed without a limit could run out of stack before
  // reaching the end. Only the error type is checked here, not the message.
  for (const char open : {'[', '(', '{'}) {
    const std::string hostile(200000, open);
    EXPECT_THROW(decode(hostile), zendro::ValueError) << open;
  }
  // The brackets are balanced, so depth is the only fault. The first 1000 openers, chars 0 to 999,
  // are accepted and the one at char 1000 is refused, which gives column 1001. The expected
  // message holds the limit as a literal and must change with kCodecMaxDepth.
  const std::string one_too_deep =
      std::string(zendro::kCodecMaxDepth + 1, '[') + std::string(zendro::kCodecMaxDepth + 1, ']');
  try {
    decode(one_too_deep);
    ADD_FAILURE() << "accepted nesting past the limit";
  } catch (const zendro::ValueError& error) {
    EXPECT_STREQ(error.what(), "Nesting deeper than 1000 levels: line 1 column 1001 (char 1000)");
  }
}

} // namespace
