#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zendro/posix/child_process.hpp"
#include "zendro/posix/temp_folder.hpp"

namespace zendro {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

ProcessSpec shell(std::string script) {
  ProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", std::move(script)};
  spec.env = environment_with("ZENDRO_TEST_VALUE", "yes");
  return spec;
}

TEST(ChildProcess, CollectsBothStreamsWithoutStalling) {
  // A megabyte on standard error before anything on standard output: a reader that waited
  // for standard output first would leave the child blocked on a full pipe.
  ProcessResult result = run_process(shell("head -c 1048576 /dev/zero | tr '\\0' e >&2;"
                                           "head -c 1048576 /dev/zero | tr '\\0' o; echo done"));
  EXPECT_TRUE(result.exited_with(0));
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.err, std::string(1048576, 'e'));
  EXPECT_EQ(result.out, std::string(1048576, 'o') + "done\n");
}

TEST(ChildProcess, ReportsHowItEnded) {
  struct Case {
    const char* script;
    int exit_code;
    const char* description;
  };
  const Case cases[] = {
      {"exit 0", 0, "exited with code 0"},
      {"exit 3", 3, "exited with code 3"},
      {"kill -9 $$", -1, "was killed by signal 9 (Killed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ProcessResult result = run_process(shell(c.script));
    EXPECT_EQ(result.describe_end(), c.description);
    EXPECT_EQ(result.exited_with(c.exit_code), c.exit_code >= 0);
  }
}

TEST(ChildProcess, RunsInTheGivenFolderWithTheGivenEnvironment) {
  TempFolder folder("zendro-test-");
  ProcessSpec spec = shell("pwd; echo \"$ZENDRO_TEST_VALUE\"; cat; echo end");
  spec.cwd = folder.path();
  ProcessResult result = run_process(spec);
  EXPECT_EQ(result.out, folder.path().string() + "\nyes\nend\n");
}

TEST(ChildProcess, EnvironmentWithReplacesTheVariable) {
  ASSERT_EQ(::setenv("ZENDRO_TEST_VALUE", "old", 1), 0);
  std::vector<std::string> env = environment_with("ZENDRO_TEST_VALUE", "new");
  EXPECT_EQ(std::count(env.begin(), env.end(), "ZENDRO_TEST_VALUE=new"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "ZENDRO_TEST_VALUE=old"), 0);
  ::unsetenv("ZENDRO_TEST_VALUE");
}

TEST(ChildProcess, InheritsOnlyTheStandardDescriptors) {
  int leaked = ::open("/dev/null", O_RDONLY); // not close-on-exec
  ASSERT_GE(leaked, 0);
  ProcessResult result = run_process(shell("ls /proc/$$/fd"));
  ::close(leaked);
  EXPECT_EQ(result.out, "0\n1\n2\n");
}

TEST(ChildProcess, StaysInTheCallersProcessGroup) {
  ProcessResult result = run_process(shell("cut -d' ' -f5 /proc/$$/stat"));
  EXPECT_EQ(result.out, std::to_string(::getpgrp()) + "\n");
}

TEST(ChildProcess, StartsWithDefaultSignalHandling) {
  // The caller ignores SIGTERM and blocks SIGINT; the child must still obey both.
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGTERM, &ignore, &saved), 0);
  sigset_t block;
  sigset_t saved_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &saved_mask), 0);
  ProcessResult term = run_process(shell("kill -TERM $$; sleep 1; echo survived"));
  ProcessResult interrupt = run_process(shell("kill -INT $$; sleep 1; echo survived"));
  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  ::sigaction(SIGTERM, &saved, nullptr);
  EXPECT_EQ(term.describe_end(), "was killed by signal 15 (Terminated)");
  EXPECT_EQ(interrupt.describe_end(), "was killed by signal 2 (Interrupt)");
}

TEST(ChildProcess, KillsAChildThatRunsPastItsTimeout) {
  const char* scripts[] = {
      "sleep 30",
      "exec >&- 2>&-; sleep 30", // closes its pipes, then keeps running
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    ProcessSpec spec = shell(script);
    spec.timeout = milliseconds(300);
    auto started = Clock::now();
    ProcessResult result = run_process(spec);
    EXPECT_TRUE(result.timed_out);
    EXPECT_FALSE(result.exited_with(0));
    EXPECT_EQ(result.describe_end(), "was stopped at its time limit");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  }
}

TEST(ChildProcess, AFastChildBeatsItsTimeout) {
  ProcessSpec spec = shell("echo quick");
  spec.timeout = milliseconds(20000);
  ProcessResult result = run_process(spec);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, "quick\n");
}

TEST(ChildProcess, AMissingProgramThrows) {
  ProcessSpec spec;
  spec.argv = {"/nonexistent/zendro-program"};
  EXPECT_THROW(run_process(spec), std::system_error);
}

TEST(TempFolder, IsPrivateAndRemovedWithItsContents) {
  std::filesystem::path kept;
  {
    TempFolder folder("zendro-test-");
    kept = folder.path();
    EXPECT_EQ(kept.filename().string().rfind("zendro-test-", 0), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::filesystem::create_directory(kept / "inner");
    std::ofstream(kept / "inner" / "file.txt") << "text";
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

} // namespace
} // namespace zendro
