/*
 * Checks that log_failure, called inside a catch block, writes one warning that says what failed
 * and why. It is not handed the exception, so it has to be called while that exception is still
 * being handled. The fixture collects the records of the window logger for the tests to read.
 */
#include <gtest/gtest.h>

#include "kelvane_app/core/failure_log.hpp"
#include "zendro/values/logger.hpp"

#include <memory>
#include <stdexcept>
#include <vector>

namespace kelvane {
namespace {

class FailureLog : public ::testing::Test {
protected:
  FailureLog() { logger.add_handler(capture); }
  // The handler's callback holds a pointer to this fixture, so it must not stay on the logger
  // after the fixture is gone.
  ~FailureLog() override { logger.remove_handler(capture); }

  zendro::Logger logger{kWindowLoggerName};
  std::vector<zendro::LogRecord> records;
  std::shared_ptr<zendro::CallbackHandler> capture = std::make_shared<zendro::CallbackHandler>(
      [this](const zendro::LogRecord& record) { records.push_back(record); });
};

TEST_F(FailureLog, SaysWhatFailedAndWhyAsAWarning) {
  try {
    throw std::invalid_argument("bad window path name \".x\"");
  } catch (const std::exception&) {
    log_failure("Setting the window background");
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].logger_name, "zendro.kelvane_app");
  EXPECT_EQ(records[0].level, zendro::LogLevel::Warning);
  EXPECT_EQ(records[0].message, "Setting the window background failed");
  EXPECT_EQ(records[0].exception_text, "std::invalid_argument: bad window path name \".x\"");
}

TEST_F(FailureLog, NamesAFailureThatIsNoExceptionUnknown) {
  try {
    // An int has no what() to report, which leaves the fixed text.
    throw 42;
  } catch (...) {
    log_failure("Finishing the explanation");
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "Finishing the explanation failed");
  EXPECT_EQ(records[0].exception_text, "unknown error");
}

} // namespace
} // namespace kelvane
