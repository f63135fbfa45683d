/*
 * Checks the logger tree, which follows the model of Python's logging: a handle is a name, and
 * handles of one name share their state. Most tests attach a collecting handler, log through the
 * same logger or a descendant, and compare the lines that arrived. Levels are filtered at the
 * logger where the record starts and again at the handler, while records climb to ancestors unless
 * propagation is off. Because that state outlives the handles, tests remove their handlers and set
 * levels back to NotSet before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "zendro/values/logger.hpp"

namespace zendro {
namespace {

struct Collected {
  std::vector<std::string> lines;
};

// The handler keeps a reference to collected, so it must be removed from its logger before
// collected goes out of scope. A line reads "DEBUG test.shared one".
std::shared_ptr<CallbackHandler> collecting(Collected& collected) {
  return std::make_shared<CallbackHandler>([&collected](const LogRecord& record) {
    collected.lines.push_back(std::string(log_level_name(record.level)) + " " + record.logger_name +
                              " " + record.message);
  });
}

TEST(Logger, HandlesOfOneNameShareLevelAndHandlers) {
  Logger first("test.shared");
  Logger second("test.shared");
  first.set_level(LogLevel::Debug);
  EXPECT_EQ(second.level(), LogLevel::Debug);
  Collected collected;
  auto handler = collecting(collected);
  second.add_handler(handler);
  // The level was set through first and the handler added through second, so this arrives only if
  // both are shared.
  first.debug("one");
  second.remove_handler(handler);
  first.debug("two");
  EXPECT_EQ(collected.lines, (std::vector<std::string>{"DEBUG test.shared one"}));
}

TEST(Logger, RecordsPassUpToAncestorHandlersAtTheOriginsLevel) {
  Logger parent("test.tree");
  Logger child("test.tree.module.part");
  Collected collected;
  auto handler = collecting(collected);
  parent.add_handler(handler);

  child.debug("hidden: the effective level comes from the root (warning)");
  parent.set_level(LogLevel::Debug);
  // level gives the logger's own setting, which is still unset; effective_level takes it from the
  // nearest ancestor that has one, here "test.tree".
  EXPECT_EQ(child.level(), LogLevel::NotSet);
  EXPECT_EQ(child.effective_level(), LogLevel::Debug);
  child.debug("inherited");
  child.set_level(LogLevel::Error);
  child.warning("hidden by the child's own level");
  child.set_level(LogLevel::NotSet);

  // The handler's own threshold applies after the logger has let the record through.
  handler->set_level(LogLevel::Info);
  child.debug("hidden by the handler's level");
  child.info("passes the handler");

  // Without propagation the record never climbs to the parent, where the handler sits.
  child.set_propagate(false);
  child.error("stays with the child");
  child.set_propagate(true);
  parent.remove_handler(handler);
  parent.set_level(LogLevel::NotSet);

  EXPECT_EQ(collected.lines,
            (std::vector<std::string>{"DEBUG test.tree.module.part inherited",
                                      "INFO test.tree.module.part passes the handler"}));
}

TEST(Logger, AnAncestorMadeLaterBecomesTheParent) {
  Logger leaf("test.late.a.b");
  Collected collected;
  // Made after the leaf on purpose: the existing leaf has to be linked to the new logger between
  // it and the root.
  Logger middle("test.late.a");
  auto handler = collecting(collected);
  middle.add_handler(handler);
  middle.set_level(LogLevel::Info);
  leaf.info("reaches the later ancestor");
  middle.remove_handler(handler);
  middle.set_level(LogLevel::NotSet);
  EXPECT_EQ(collected.lines,
            (std::vector<std::string>{"INFO test.late.a.b reaches the later ancestor"}));
}

TEST(Logger, DefaultFormatAddsTheExceptionOnTheNextLine) {
  Logger logger("test.format");
  std::vector<std::string> formatted;
  class Formatting : public LogHandler {
  public:
    explicit Formatting(std::vector<std::string>& out) : out_(out) {}
    // Keeps the text that the inherited format makes of the record, so the default format itself
    // is tested.
    void emit(const LogRecord& record) override { out_.push_back(format(record)); }

  private:
    std::vector<std::string>& out_;
  };
  auto formatting = std::make_shared<Formatting>(formatted);
  logger.add_handler(formatting);
  logger.error("plain");
  logger.exception("Save failed", std::invalid_argument("bad path"));
  logger.remove_handler(formatting);
  EXPECT_EQ(formatted,
            (std::vector<std::string>{"plain", "Save failed\nstd::invalid_argument: bad path"}));
}

TEST(Logger, SinkBelongsToItsHandleAndGoesWithIt) {
  Collected collected;
  {
    // The inner scope ends the owner's life, and with it the sink.
    Logger owner("test.sink");
    owner.set_sink([&collected](LogLevel level, const std::string& name, const std::string& text) {
      collected.lines.push_back(std::string(log_level_name(level)) + " " + name + " " + text);
    });
    // Another handle of the same name reaches the sink while the owner lives.
    Logger("test.sink").error("seen");
  }
  Logger("test.sink").error("after the owner is gone"); // to stderr, not the sink
  EXPECT_EQ(collected.lines, (std::vector<std::string>{"ERROR test.sink seen"}));
}

TEST(Logger, UnhandledWarningsGoToStandardError) {
  ::testing::internal::CaptureStderr();
  // No handler is attached, so the warning falls back to standard error as level, name and
  // message; info stays below the root's warning level.
  Logger("test.stderr").warning("careful");
  Logger("test.stderr").info("not shown");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "WARNING:test.stderr:careful\n");
}

TEST(Logger, HandlersMayComeAndGoWhileOtherThreadsLog) {
  Logger logger("test.threads");
  logger.set_level(LogLevel::Debug);
  std::atomic<int> received{0};
  // Several writers may run the callback at once, hence the atomic counter.
  auto handler = std::make_shared<CallbackHandler>([&received](const LogRecord&) { ++received; });
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&] {
      // A child of "test.threads", so its records must climb to the logger whose handlers are
      // changing, and it inherits the debug level.
      Logger own("test.threads.worker");
      while (!stop)
        own.debug("tick");
    });
  }
  for (int i = 0; i < 200; ++i) {
    logger.add_handler(handler);
    logger.remove_handler(handler);
  }
  // The short spells above may have caught no record, so the handler now stays until one arrives.
  logger.add_handler(handler);
  while (received == 0)
    std::this_thread::yield();
  // Must come before the joins, since the writers loop until they see it.
  stop = true;
  for (std::thread& writer : writers)
    writer.join();
  logger.remove_handler(handler);
  logger.set_level(LogLevel::NotSet);
  EXPECT_GT(received.load(), 0);
}

} // namespace
} // namespace zendro
