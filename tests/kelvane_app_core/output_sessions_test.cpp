/*
 * Checks OutputSessions, which keeps the text, label, timestamp, display text and snapshot of each
 * output session under an identifier made from its starting time. begin puts a new session at the
 * front of the list and makes it current and viewed; append then adds text to the session named or
 * falls back on the newest. Snapshots are recorded by a separate call and may exist for an
 * identifier that has no session. The tests pass fixed clock readings so that identifiers can be
 * compared as plain text, and look into the stored maps directly.
 */
#include "kelvane_app/core/output_sessions.hpp"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

using namespace std::chrono;
const std::string BULLET = " \xE2\x80\xA2 ";

// 2026-03-04 05:06:07.000089 UTC.
SessionClock::time_point sample_time() {
  // The small microsecond part makes sure that the identifier is padded to six digits.
  return SessionClock::time_point(seconds(1772600767) + microseconds(89));
}

class OutputSessionsTest : public ::testing::Test {
protected:
  // Timestamps are in local time, so the zone is fixed to make the expected texts hold on any
  // machine; tzset makes the C library read the new value.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  OutputSessions sessions;
};

// The label comes from the word before the colon, without regard to case or leading blanks;
// "Solver:" is not "Solve:" and gets the general label. For GenAI the rest of the header decides
// between Generate, Ask and plain GenAI.
TEST(SessionLabel, FromHeader) {
  const std::pair<const char*, const char*> cases[] = {
      {"Solve: Solving model...", "Solve"},
      {"  SOLVE: x", "Solve"},
      {"GenAI: Generating model and data...", "Generate"},
      {"GenAI: Requesting feedback...", "Ask"},
      {"GenAI: something else", "GenAI"},
      {"Export model...", "Export"},
      {"", "Session"},
      {"Solver: no colon after solve", "Session"},
  };
  for (const auto& [header, label] : cases) {
    EXPECT_EQ(OutputSessions::_label_for_output_session(header), label) << header;
  }
}

TEST_F(OutputSessionsTest, TimestampsAndIdentifierFormats) {
  EXPECT_EQ(local_timestamp(sample_time()), "2026-03-04 05:06:07");
  EXPECT_EQ(local_timestamp_micro(sample_time()), "2026-03-04 05:06:07.000089");
}

TEST_F(OutputSessionsTest, BeginningStoresTheSessionFirstAndMakesItCurrentAndViewed) {
  std::string first = sessions.begin("Solve: Solving model...", sample_time());
  std::string second = sessions.begin("", sample_time() + seconds(1));
  EXPECT_EQ(first, "2026-03-04 05:06:07.000089");
  EXPECT_EQ(sessions._output_session_ids, (std::vector<std::string>{second, first}));
  // A header becomes the first line of the session's text, while an empty one adds nothing, not
  // even a line feed.
  EXPECT_EQ(sessions.text_of(first), "Solve: Solving model...\n");
  EXPECT_EQ(sessions.text_of(second), "");
  EXPECT_EQ(*sessions._output_session_label.find(second), "Session");
  EXPECT_EQ(*sessions._output_session_timestamp.find(first), "2026-03-04 05:06:07");
  EXPECT_EQ(sessions.display_of(first), "2026-03-04 05:06:07" + BULLET + "Solve");
  EXPECT_EQ(sessions._current_output_session_id, second);
  EXPECT_EQ(sessions._viewing_output_session_id, second);
  EXPECT_FALSE(sessions._get_output_session_artifacts(first).has_snapshot());
}

// The second session moves on by a microsecond, from 89 to 90. With equal identifiers the two
// would share one entry in every map.
TEST_F(OutputSessionsTest, OneClockReadingStillGivesDistinctIdentifiers) {
  std::string a = sessions.begin("Solve: a", sample_time());
  std::string b = sessions.begin("Solve: b", sample_time());
  EXPECT_NE(a, b);
  EXPECT_EQ(b, "2026-03-04 05:06:07.000090");
  EXPECT_EQ(sessions._output_session_ids.size(), 2u);
  EXPECT_EQ(sessions.text_of(a), "Solve: a\n");
}

// Display texts show whole seconds, so sessions begun milliseconds apart would look the same
// without a number.
TEST_F(OutputSessionsTest, DisplayTextsAreMadeUniqueWithTheSmallestFreeNumber) {
  std::string t = "2026-03-04 05:06:07" + BULLET + "Solve";
  std::string a = sessions.begin("Solve: x", sample_time());
  std::string b = sessions.begin("Solve: x", sample_time() + milliseconds(1));
  std::string c = sessions.begin("Solve: x", sample_time() + milliseconds(2));
  EXPECT_EQ(sessions.display_of(a), t);
  EXPECT_EQ(sessions.display_of(b), t + " (2)");
  EXPECT_EQ(sessions.display_of(c), t + " (3)");
  // A relabel to the same label does not count the session's own text as taken.
  EXPECT_EQ(sessions._make_output_session_display("2026-03-04 05:06:07", "Solve", a), t);
  // With the first text gone its plain form is free again, so the next session takes that and not
  // "(4)".
  sessions._output_session_display.erase(a);
  std::string d = sessions.begin("Solve: x", sample_time() + milliseconds(3));
  EXPECT_EQ(sessions.display_of(d), t);
}

TEST_F(OutputSessionsTest, ABeginningKeepsASnapshotRecordedEarlierForItsIdentifier) {
  std::string id = local_timestamp_micro(sample_time());
  sessions._record_output_session_artifacts(id, "model", std::nullopt);
  // The identifier is taken by the snapshot, so the beginning moves on by a microsecond.
  std::string begun = sessions.begin("Solve: x", sample_time());
  EXPECT_NE(begun, id);
  // The earlier snapshot stays under its own identifier, untouched by the new session.
  EXPECT_EQ(sessions._get_output_session_artifacts(id).model_text, "model");
}

// A missing text leaves the stored entry as it was, whereas an empty one is a value and is stored.
// Without an identifier nothing is recorded, so "s" and "t" remain the two entries.
TEST_F(OutputSessionsTest, RecordingASnapshotChangesOnlyTheGivenEntries) {
  sessions._record_output_session_artifacts("s", "m1", "d1");
  sessions._record_output_session_artifacts("s", "m2", std::nullopt);
  SessionSnapshot snapshot = sessions._get_output_session_artifacts("s");
  EXPECT_EQ(snapshot.model_text, "m2");
  EXPECT_EQ(snapshot.data_text, "d1");
  sessions._record_output_session_artifacts("t", std::nullopt, "");
  EXPECT_FALSE(sessions._get_output_session_artifacts("t").model_text.has_value());
  EXPECT_EQ(sessions._get_output_session_artifacts("t").data_text, "");
  sessions._record_output_session_artifacts("", "ignored", std::nullopt);
  sessions._record_output_session_artifacts(std::nullopt, "ignored", std::nullopt);
  EXPECT_EQ(sessions._output_session_artifacts.size(), 2u);
  EXPECT_FALSE(sessions._get_output_session_artifacts(std::nullopt).has_snapshot());
}

// Compares addresses, not contents. The same text is shared between sessions and also between the
// model and data roles: the data text of "b" uses the buffer of both model texts.
TEST_F(OutputSessionsTest, EqualSnapshotTextsShareOneBuffer) {
  sessions._record_output_session_artifacts("a", std::string("model"), std::string("data"));
  sessions._record_output_session_artifacts("b", std::string("model"), std::string("model"));
  // Refers to the stored snapshots themselves, since the getter returns a copy.
  const SessionSnapshot& a = sessions._output_session_artifacts.find("a")->get();
  const SessionSnapshot& b = sessions._output_session_artifacts.find("b")->get();
  EXPECT_EQ(&a.model_text->get(), &b.model_text->get());
  EXPECT_EQ(&a.model_text->get(), &b.data_text->get());
  EXPECT_EQ(*a.data_text, "data");
}

TEST_F(OutputSessionsTest, AReadSnapshotIsACopy) {
  sessions._record_output_session_artifacts("s", "m", "d");
  SessionSnapshot copy = sessions._get_output_session_artifacts("s");
  copy.model_text = "changed";
  EXPECT_EQ(sessions._get_output_session_artifacts("s").model_text, "m");
}

// append returns the identifier it wrote to, which tells the caller where text without a target
// went; an empty identifier counts as none.
TEST_F(OutputSessionsTest, AppendingFindsItsTarget) {
  std::string older = sessions.begin("Solve: a", sample_time());
  std::string newer = sessions.begin("Solve: b", sample_time() + seconds(1));
  EXPECT_EQ(sessions.append("x", older), older);
  EXPECT_EQ(sessions.append("y", std::string()), newer);
  EXPECT_EQ(sessions.append("z", std::nullopt), newer);
  EXPECT_EQ(sessions.text_of(older), "Solve: a\nx");
  EXPECT_EQ(sessions.text_of(newer), "Solve: b\nyz");
  // An unknown identifier gets a text entry of its own, but is not added to the list and has no
  // label.
  EXPECT_EQ(sessions.append("w", std::string("unlisted")), "unlisted");
  EXPECT_EQ(sessions.text_of("unlisted"), "w");
  EXPECT_EQ(sessions._output_session_ids.size(), 2u);
  EXPECT_FALSE(sessions._output_session_label.contains("unlisted"));
}

// With no session to fall back on, the result is empty and no entry is created for the text.
TEST_F(OutputSessionsTest, AppendingWithoutAnySessionDropsTheText) {
  EXPECT_EQ(sessions.append("lost", std::nullopt), std::nullopt);
  EXPECT_TRUE(sessions._output_sessions.empty());
}

} // namespace
} // namespace kelvane
