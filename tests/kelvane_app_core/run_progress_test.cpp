/*
 * Checks the pieces that carry a run's progress to the display. progress_line makes a message end
 * in a line feed and cuts it when it is too long, ProgressBatch gathers lines from several threads
 * until one take fetches them, and VerboseLogCapture lowers a logger's level to Debug while it
 * lives. The batch test adds from real threads and takes after they have ended, which makes the
 * number of wake-ups exact.
 */
#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/core/run_progress.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kelvane {
namespace {

// A line feed is added just where the text does not end in one; a carriage return does not count
// as an ending.
TEST(ProgressLine, EndsWithExactlyTheLineFeedsItHad) {
  EXPECT_EQ(progress_line("a"), "a\n");
  EXPECT_EQ(progress_line("a\n"), "a\n");
  EXPECT_EQ(progress_line("a\n\n"), "a\n\n");
  EXPECT_EQ(progress_line("a\r"), "a\r\n");
  EXPECT_EQ(progress_line(""), "\n");
}

TEST(ProgressLine, AMessageOverTheConsoleLimitIsCut) {
  std::string line = progress_line(std::string(3u << 20, 'r'));
  EXPECT_EQ(line, std::string(CONSOLE_TEXT_LIMIT, 'r') +
                      "\n\n[Only the first 1.0 MB of this 3.0 MB message is shown here.]\n");
}

// add returns true when its line starts a new batch, and false while a take is already due. That
// way 8000 lines from four threads ask for one take.
TEST(ProgressBatch, AsksForOneTakePerBatchAndKeepsEveryLineInOrder) {
  ProgressBatch batch;
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  std::vector<std::thread> threads;
  std::atomic<int> wakeups{0};
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads are starting.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        if (batch.add(std::to_string(t) + ":" + std::to_string(i) + "\n")) {
          ++wakeups;
        }
      }
    });
  }
  std::string taken;
  while (wakeups.load() == 0) {
    std::this_thread::yield();
  }
  for (auto& thread : threads) {
    thread.join();
  }
  taken += batch.take();
  EXPECT_EQ(batch.take(), "");
  EXPECT_EQ(wakeups.load(), 1); // nothing was taken in between
  // Lines of different threads may mix in any way, so the order is checked per thread: next[t] is
  // the number expected from thread t.
  std::vector<int> next(kThreads, 0);
  std::size_t start = 0;
  int lines = 0;
  while (start < taken.size()) {
    std::size_t end = taken.find('\n', start);
    std::string line = taken.substr(start, end - start);
    int t = std::stoi(line.substr(0, line.find(':')));
    EXPECT_EQ(std::stoi(line.substr(line.find(':') + 1)), next[t]++);
    start = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kLines);
  // The take emptied the batch, so the next line has to ask for a new one.
  EXPECT_TRUE(batch.add("x"));
}

TEST(VerboseLogCapture, OverlappingCapturesRestoreTheLevelFoundFirst) {
  zendro::Logger logger("kelvane.test.capture");
  logger.set_level(zendro::LogLevel::Warning);
  std::vector<std::string> first_lines;
  std::vector<std::string> second_lines;
  auto first_handler = std::make_shared<zendro::CallbackHandler>(
      [&](const zendro::LogRecord& record) { first_lines.push_back(record.message); });
  auto second_handler = std::make_shared<zendro::CallbackHandler>(
      [&](const zendro::LogRecord& record) { second_lines.push_back(record.message); });
  {
    // Held by pointer so that it can end before the second capture, which scopes alone would not
    // allow.
    auto first = std::make_unique<VerboseLogCapture>("kelvane.test.capture", first_handler);
    EXPECT_EQ(logger.level(), zendro::LogLevel::Debug);
    // A child's record also reaches the handler of its parent logger.
    zendro::Logger("kelvane.test.capture.child").debug("to the first");
    {
      VerboseLogCapture second("kelvane.test.capture", second_handler);
      first.reset(); // the interrupted run ends first
      EXPECT_EQ(logger.level(), zendro::LogLevel::Debug);
      logger.debug("to the second");
    }
  }
  // The level goes back to the Warning found by the first capture, not to the Debug that the
  // second one found when it began.
  EXPECT_EQ(logger.level(), zendro::LogLevel::Warning);
  logger.debug("to nobody");
  EXPECT_EQ(first_lines, std::vector<std::string>{"to the first"});
  EXPECT_EQ(second_lines, std::vector<std::string>{"to the second"});
}

} // namespace
} // namespace kelvane
