/*
 * Runs real shell scripts, forked children and the command-line solver to pin down how child
 * processes are started, limited, stopped and cleaned up. Most tests fill a ProcessSpec through
 * `shell`, pass it to `run_process` and compare the ProcessResult with exact text that the script
 * printed. The lifeline and stop-signal tests fork by hand and judge the raw wait status, and the
 * last test signals a whole solve and inspects its process tree and run folder. The tests share
 * process-wide state: environment variables, signal handling and the set of live children. A test
 * that leaves a child behind can therefore upset a later one that expects none.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/process_table.hpp"
#include "zendro/posix/child_process.hpp"
#include "zendro/posix/temp_folder.hpp"

// POSIX leaves this declaration to the program. It has to stand at global scope, because inside
// the namespace it would declare a different variable.
extern char** environ;

namespace zendro {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The script travels as one argument, so the shell does the parsing, and `$$` in it is the id of
// the process that was started. Callers adjust the returned spec (timeout, cwd, memory_limit and
// so on) before running it.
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
  // Both sizes are 1 MiB, well beyond the usual 64 KiB a Linux pipe holds, so the child can finish
  // only if both pipes are drained while it runs.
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
    // For the killed script the right-hand side is false: a child ended by a signal must not count
    // as having exited, even when asked about code -1.
    EXPECT_EQ(result.exited_with(c.exit_code), c.exit_code >= 0);
  }
}

TEST(ChildProcess, RunsInTheGivenFolderWithTheGivenEnvironment) {
  TempFolder folder("zendro-test-");
  // `cat` copies standard input, so "end" appears directly after the variable only if the child's
  // input is empty and already at its end. An input left open would hang the script here.
  ProcessSpec spec = shell("pwd; echo \"$ZENDRO_TEST_VALUE\"; cat; echo end");
  spec.cwd = folder.path();
  ProcessResult result = run_process(spec);
  EXPECT_EQ(result.out, folder.path().string() + "\nyes\nend\n");
}

TEST(ChildProcess, EnvironmentWithReplacesTheVariable) {
  // The variable is set beforehand so that the inherited environment already has an entry. Merely
  // appending the new value would leave two entries, which the two counts below would reveal.
  ASSERT_EQ(::setenv("ZENDRO_TEST_VALUE", "old", 1), 0);
  std::vector<std::string> env = environment_with("ZENDRO_TEST_VALUE", "new");
  EXPECT_EQ(std::count(env.begin(), env.end(), "ZENDRO_TEST_VALUE=new"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "ZENDRO_TEST_VALUE=old"), 0);
  ::unsetenv("ZENDRO_TEST_VALUE");
}

TEST(ChildProcess, InheritsOnlyTheStandardDescriptors) {
  int leaked = ::open("/dev/null", O_RDONLY); // not close-on-exec
  ASSERT_GE(leaked, 0);
  // The listing is of process `$$`, the one that was started, so a descriptor that slipped through
  // would add a line to the output.
  ProcessResult result = run_process(shell("ls /proc/$$/fd"));
  ::close(leaked);
  EXPECT_EQ(result.out, "0\n1\n2\n");
}

TEST(ChildProcess, StaysInTheCallersProcessGroup) {
  // Field 5 of /proc/PID/stat is the process group. Cutting at spaces works because the command
  // name in field 2, "(sh)", contains none.
  ProcessResult result = run_process(shell("cut -d' ' -f5 /proc/$$/stat"));
  EXPECT_EQ(result.out, std::to_string(::getpgrp()) + "\n");
}

TEST(ChildProcess, StartsWithDefaultSignalHandling) {
  // The caller ignores SIGTERM and blocks SIGINT; the child must still obey both.
  struct sigaction ignore {};
  struct sigaction saved {};
  // An ignored signal stays ignored across exec and so does the blocked mask, whereas handlers are
  // reset. The launcher thus has two separate things to undo, and each gets its own signal here.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGTERM, &ignore, &saved), 0);
  sigset_t block;
  sigset_t saved_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &saved_mask), 0);
  // A shell that still ignored or blocked the signal would go on to print "survived" and exit
  // normally. Both children run before the caller's handling is put back, and the checks come
  // after that, so a failure cannot leave the test program with altered signals.
  ProcessResult term = run_process(shell("kill -TERM $$; sleep 1; echo survived"));
  ProcessResult interrupt = run_process(shell("kill -INT $$; sleep 1; echo survived"));
  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  ::sigaction(SIGTERM, &saved, nullptr);
  EXPECT_EQ(term.describe_end(), "was killed by signal 15 (Terminated)");
  EXPECT_EQ(interrupt.describe_end(), "was killed by signal 2 (Interrupt)");
}

// Children that would run for half a minute.
const char* const kLingeringChildren[] = {
    "sleep 30",
    "exec >&- 2>&-; sleep 30", // closes its pipes, then keeps running
};

TEST(ChildProcess, KillsAChildThatRunsPastItsTimeout) {
  for (const char* script : kLingeringChildren) {
    SCOPED_TRACE(script);
    ProcessSpec spec = shell(script);
    // The second script makes both output pipes reach end of file at once while the shell lives
    // on. The timeout therefore has to cover the wait for the exit as well as the reading.
    spec.timeout = milliseconds(300);
    auto started = Clock::now();
    ProcessResult result = run_process(spec);
    EXPECT_TRUE(result.timed_out);
    EXPECT_FALSE(result.exited_with(0));
    EXPECT_EQ(result.describe_end(), "was stopped at its time limit");
    // Ten seconds is far above the 300 ms timeout, to allow for a slow machine, yet well below the
    // 30 s sleep, so it tells a killed child from one that ran out.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  }
}

TEST(ChildProcess, ACancelledChildIsKilledAndReaped) {
  for (const char* script : kLingeringChildren) {
    SCOPED_TRACE(script);
    ProcessSpec spec = shell(script);
    auto cancellation = std::make_shared<Cancellation>();
    spec.cancellation = cancellation;
    StartedProcess process(spec);
    std::thread canceller([&] {
      std::this_thread::sleep_for(milliseconds(200));
      cancellation->cancel();
    });
    auto started = Clock::now();
    // EXPECT_THROW catches the exception, so the join below is reached. Destroying a thread that
    // is still joinable would end the whole test program.
    EXPECT_THROW(process.finish({}), ProcessCancelled);
    canceller.join();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    // Killing alone is not enough: until it is waited for, a dead child stays in the process table
    // as a zombie of this process.
    EXPECT_TRUE(test_support::children_of(::getpid()).empty());
  }
}

TEST(ChildProcess, NoChildStartsOnceCancelled) {
  ProcessSpec spec = shell("sleep 30");
  auto cancellation = std::make_shared<Cancellation>();
  cancellation->cancel();
  cancellation->cancel(); // raising it again changes nothing
  spec.cancellation = cancellation;
  // The exception comes from the constructor, without any call to `finish`.
  EXPECT_THROW(StartedProcess{spec}, ProcessCancelled);
  EXPECT_TRUE(test_support::children_of(::getpid()).empty());
  // A cancellation not raised leaves the child to run to its end.
  spec.cancellation = std::make_shared<Cancellation>();
  spec.argv = {"/bin/sh", "-c", "echo done"};
  EXPECT_EQ(run_process(spec).out, "done\n");
}

TEST(ChildProcess, AFastChildBeatsItsTimeout) {
  ProcessSpec spec = shell("echo quick");
  spec.timeout = milliseconds(20000);
  ProcessResult result = run_process(spec);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, "quick\n");
}

// The limit holds soft and hard (the child cannot lift it), and never rises above what the
// child would inherit: a child of the child gets the lower of the two.
TEST(ChildProcess, StartsUnderItsMemoryLimit) {
  // `ulimit -v` counts in KiB, so 1536 MiB reads back as 1536 * 1024 = 1572864 for both limits.
  // The inner shell lowers its soft limit to 1048576, then asks for 2097152, which is above the
  // hard limit and so is refused.
  ProcessSpec spec = shell("ulimit -S -v; ulimit -H -v; "
                           "sh -c 'ulimit -S -v 1048576; ulimit -S -v; "
                           "ulimit -S -v 2097152 2>/dev/null || echo refused'");
  spec.memory_limit = 1536ULL * 1024 * 1024;
  const ProcessResult result = run_process(spec);
  EXPECT_TRUE(result.exited_with(0)) << result.err;
  EXPECT_EQ(result.out, "1572864\n1572864\n1048576\nrefused\n");
}

TEST(ChildProcess, MemorySizesAsMessagesGiveThem) {
  EXPECT_EQ(memory_size_text(200ULL * 1024 * 1024), "200 MB");
  EXPECT_EQ(memory_size_text(1ULL << 30), "1 GB");
  // Units are powers of 1024 and the result is rounded to one decimal: 700 / 1024 is about 0.68,
  // so 3.68 becomes "3.7 GB". Whole sizes carry no decimal.
  EXPECT_EQ(memory_size_text(3ULL * (1ULL << 30) + 700ULL * 1024 * 1024), "3.7 GB");
  EXPECT_GT(physical_memory(), 0U);
}

TEST(ChildProcess, AWaitForInputEndsAtItsDeadline) {
  const Pipe pipe = make_pipe();
  const auto started = Clock::now();
  // `pipe` keeps the write end open, so the empty pipe is neither readable nor at end of file and
  // the wait has to run to its deadline.
  EXPECT_FALSE(wait_readable(pipe.read.get(), started + milliseconds(100)));
  EXPECT_GE(Clock::now() - started, milliseconds(100));
  write_all(pipe.write.get(), "x");
  EXPECT_TRUE(wait_readable(pipe.read.get(), Clock::now() + std::chrono::seconds(10)));
}

TEST(ChildProcess, AMissingProgramThrows) {
  ProcessSpec spec;
  spec.argv = {"/nonexistent/zendro-program"};
  // A program that cannot be started surfaces as an exception in the caller, not as a
  // ProcessResult with some exit code.
  EXPECT_THROW(run_process(spec), std::system_error);
}

TEST(ChildProcess, ALifelineReachesTheChildAtItsNumber) {
  ProcessSpec spec = shell("ls /proc/$$/fd");
  spec.lifeline_fd = 3;
  EXPECT_EQ(run_process(spec).out, "0\n1\n2\n3\n");
  // Started with a memory limit (forked, not spawned), it holds no other descriptor either.
  spec.memory_limit = 1ULL << 32;
  EXPECT_EQ(run_process(spec).out, "0\n1\n2\n3\n");
  // Clearing the limit puts the rejected numbers through the path without a memory cap. Of these,
  // 0 and 2 would collide with the child's standard streams.
  spec.memory_limit.reset();
  for (int number : {0, 2, 10}) {
    spec.lifeline_fd = number;
    EXPECT_THROW(run_process(spec), std::invalid_argument) << number;
  }
}

// Waits up to ten seconds for a forked child to end; its wait status.
std::optional<int> wait_for_end(pid_t pid) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (Clock::now() < deadline) {
    // With WNOHANG, waitpid returns 0 while the child still runs, so this polls every 10 ms. The
    // status is the raw one, to be read with WIFSIGNALED and WTERMSIG.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return status;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  // An empty result means the child had to be killed here. It has been reaped as well, so no child
  // is left over for later tests.
  return std::nullopt;
}

TEST(Lifeline, TheChildGetsItsSignalWhenTheParentsEndCloses) {
  // before: the parent's end closes while the child watches; after: it had closed already.
  for (bool closed_before_watch : {false, true}) {
    SCOPED_TRACE(closed_before_watch ? "closed before the watch" : "closed while watched");
    auto lifeline = std::make_unique<Lifeline>();
    // Two pipes fix the order of events across the fork: `ready` tells the parent that the watch
    // is in place, and `go` tells the child that the parent's end has closed.
    std::array<int, 2> ready{};
    std::array<int, 2> go{};
    ASSERT_EQ(::pipe(ready.data()), 0);
    ASSERT_EQ(::pipe(go.data()), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child first closes its inherited copy of the write end. While any copy is open the pipe
    // does not reach end of file, so the child would keep its own lifeline alive. It leaves
    // through `_exit`, which skips the exit handlers and buffered output copied from the test
    // program.
    if (pid == 0) {
      ::close(lifeline->write_end());
      char byte = 0;
      if (closed_before_watch && ::read(go[0], &byte, 1) != 1) {
        ::_exit(2);
      }
      // In the closed-before case the signal may strike before the byte below is written, which is
      // why the parent does not read `ready` in that branch.
      end_with_parent(lifeline->read_end(), SIGKILL);
      if (::write(ready[1], "r", 1) != 1) {
        ::_exit(2);
      }
      ::sleep(30);
      ::_exit(0);
    }
    if (closed_before_watch) {
      // The end must be closed before the go byte is sent; the other way round, the child could
      // begin its watch while the lifeline was still open.
      lifeline.reset();
      ASSERT_EQ(::write(go[1], "g", 1), 1);
    } else {
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
      lifeline.reset();
    }
    const std::optional<int> status = wait_for_end(pid);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) {
      ::close(fd);
    }
    ASSERT_TRUE(status.has_value()) << "the child outlived its lifeline";
    // A child that missed the signal would sleep for 30 s, beyond the ten seconds of
    // `wait_for_end`, or exit with a plain code; neither passes as a death by SIGKILL.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << *status;
  }
}

TEST(StopSignals, EndTheChildAndUnwindWhileAChildRuns) {
  // This acts on the test program itself, which is about to receive the signals. Under their
  // default action the first one would end it.
  defer_stop_signals_to_children();
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const auto started = Clock::now();
    try {
      // `$PPID` is the test program, so the child signals its own parent while `run_process` waits
      // for it. The sleep keeps the child alive, so a prompt return shows that it was stopped.
      run_process(shell("kill -" + std::to_string(signal) + " $PPID; sleep 30"));
      ADD_FAILURE() << "no StopRequested";
    } catch (const StopRequested& stop) {
      EXPECT_EQ(stop.signal, signal);
    }
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  }
}

TEST(StopSignals, EndTheProcessAtOnceWhenNoChildRuns) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Done in a forked child because the expected outcome is the death of the process. If the
      // signal were merely noted, `_exit(0)` would follow and the status would show a normal exit.
      defer_stop_signals_to_children();
      ::raise(signal);
      ::_exit(0);
    }
    const std::optional<int> status = wait_for_end(pid);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << signal;
  }
}

TEST(TempFolder, IsPrivateAndRemovedWithItsContents) {
  std::filesystem::path kept;
  {
    TempFolder folder("zendro-test-");
    kept = folder.path();
    // `rfind` with position 0 matches only at the start of the name. The owner's process id sits
    // between the prefix and the random part, and the cleanup of abandoned folders judges by that
    // id.
    EXPECT_EQ(kept.filename().string().rfind("zendro-test-" + std::to_string(::getpid()) + "-", 0),
              0u);
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A nested file makes sure that removal goes through the whole tree; removing just an empty
    // directory would fail.
    std::filesystem::create_directory(kept / "inner");
    std::ofstream(kept / "inner" / "file.txt") << "text";
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

// Sets TMPDIR to a folder of the test's own until the end of the scope.
class PrivateTemporaryFolder {
public:
  // `folder_` is built before this body runs, so it lies in the usual temporary place and not
  // inside itself. Child processes given this environment inherit the setting too.
  PrivateTemporaryFolder() { ::setenv("TMPDIR", folder_.path().c_str(), 1); }
  ~PrivateTemporaryFolder() { ::unsetenv("TMPDIR"); }
  // A copy would clear TMPDIR when it was destroyed, while the original was still in use.
  PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
  PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return folder_.path(); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted to make the list comparable. Entries
    // inside subfolders are not listed.
    std::sort(names.begin(), names.end());
    return names;
  }

private:
  TempFolder folder_{"zendro-tmpdir-test-"};
};

TEST(TempFolder, AbandonedRunFoldersOfEndedProcessesAreRemoved) {
  PrivateTemporaryFolder tmp;
  const pid_t ended = test_support::ended_process_id();
  const std::string ended_run = std::string(kRunFolderPrefix) + std::to_string(ended) + "-abc123";
  const std::string live_run =
      std::string(kRunFolderPrefix) + std::to_string(::getpid()) + "-abc123";
  const std::vector<std::string> kept = {
      live_run,                                            // its owner still runs
      "tmp",                                               // not a run folder
      "zendro-other-" + std::to_string(ended) + "-abc123", // another prefix
      std::string(kRunFolderPrefix) + "abc",               // no owner in its name
  };
  for (const std::string& name : kept) {
    std::filesystem::create_directory(tmp.path() / name);
  }
  std::filesystem::create_directories(tmp.path() / ended_run / "inner");
  std::ofstream(tmp.path() / ended_run / "inner" / "model.py") << "x = 1\n";
  // Five folders exist, and one has both the run prefix and the id of an ended process. It is not
  // empty, so its removal must be recursive.
  EXPECT_EQ(remove_abandoned_run_folders(), 1u);
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tmp.entries(), expected);

  // Any prefix a TempFolder was made with, and never the empty one.
  EXPECT_EQ(remove_abandoned_folders(""), 0u);
  EXPECT_EQ(remove_abandoned_folders("zendro-other-"), 1u);
  std::erase(expected, "zendro-other-" + std::to_string(ended) + "-abc123");
  EXPECT_EQ(tmp.entries(), expected);
}

// ---- zendro solve, stopped by each signal while Python runs HiGHS ----

// A market-split model: hard for branch and bound, so HiGHS is still busy when signalled.
constexpr const char* kHardModel = R"(int n = ...;
int m = ...;
range I = 1..n;
range J = 1..m;
int a[J][I] = ...;
int b[J] = ...;
dvar boolean x[I];
dvar int s[J];
minimize sum(j in J) s[j];
subject to {
  forall(j in J) sum(i in I) a[j][i]*x[i] + s[j] == b[j];
  forall(j in J) s[j] >= 0;
}
)";

// Builds 5 rows of 40 coefficients, matching a[J][I] in the model with m = 5 and n = 40. The seed
// is fixed, so the instance is the same on each run.
std::string hard_data() {
  std::string rows;
  std::string sums;
  unsigned state = 12345;
  for (int j = 0; j < 5; ++j) {
    int total = 0;
    rows += j == 0 ? "[" : ",\n[";
    for (int i = 0; i < 40; ++i) {
      // A linear congruential step that relies on unsigned wrap-around. The low bits of such a
      // generator are weak, so the value is taken from bit 16 up: the first state is 3554416254,
      // shifted 54236, which gives coefficient 36.
      state = state * 1103515245u + 12345u;
      int coefficient = static_cast<int>((state >> 16) % 100);
      total += coefficient;
      rows += (i == 0 ? "" : ",") + std::to_string(coefficient);
    }
    rows += "]";
    // Each target is half of its row's sum, rounded down, so the solver must find a subset that
    // splits every row nearly in half at the same time.
    sums += (j == 0 ? "" : ",") + std::to_string(total / 2);
  }
  return "n = 40;\nm = 5;\na = [" + rows + "];\nb = [" + sums + "];\n";
}

// True once the process has gone (or is a zombie nobody reaps yet), within ten seconds.
bool ends_soon(pid_t pid) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A missing stat file means the process has gone. Otherwise the state letter follows the
    // parenthesis that closes the command name, so ") Z" marks a zombie.
    if (!std::getline(stat_file, line) || line.find(") Z") != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

// Spawns the solver without waiting, so the test holds its id to signal and later reaps it through
// `wait_for_end`. Returns -1 if the spawn fails.
pid_t start_cli_solve(const std::filesystem::path& model, const std::filesystem::path& data) {
  std::vector<std::string> words = {ZENDRO_CLI_PATH, "solve",    model.string(),
                                    data.string(),   "--solver", "scipy"};
  std::vector<char*> argv;
  // The loop must take references: argv points into the strings held by `words`, and pointers into
  // copies would dangle before the spawn.
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // Passing `environ` hands on the TMPDIR set by PrivateTemporaryFolder, which puts the solver's
  // run folder where the test can see it. posix_spawn returns the error number itself instead of
  // setting errno.
  const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// True when the solve's run folder holds the program, handed to Python.
bool holds_program(const PrivateTemporaryFolder& tmp) {
  const std::vector<std::string> runs = tmp.entries();
  // Expects the private folder to contain one solve's run folder and nothing else, so two solves
  // must not share it.
  return runs.size() == 1 && std::filesystem::exists(tmp.path() / runs.front() / "model.py");
}

// The Python process of a solve, once it has started and holds its run folder (and, with
// `handed_program`, once it has its program).
std::optional<pid_t> python_of(pid_t solve, const PrivateTemporaryFolder& tmp,
                               bool handed_program) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    const std::vector<pid_t> children = test_support::children_of(solve);
    // A child alone is not enough, since the run folder must exist before its removal can be
    // tested. The wait ends with an empty result after 60 s.
    if (!children.empty() && !tmp.entries().empty() && (!handed_program || holds_program(tmp))) {
      std::this_thread::sleep_for(milliseconds(300)); // into the import or the solve
      return children.front();
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  return std::nullopt;
}

// A solve stopped while its files compile (its Python started ahead, importing or waiting) and
// one stopped while HiGHS runs.
struct SolvePhase {
  const char* name;
  std::filesystem::path model;
  std::filesystem::path data;
  // Selects whether `python_of` waits for model.py, and is also the value the test then expects
  // from `holds_program`.
  bool handed_program;
};

TEST(PythonStopSignals, EachSignalEndsPythonAndTheRunFolderGoes) {
  TempFolder inputs("zendro-signal-test-");
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // solver opens it.
  std::ofstream(inputs.path() / "hard.mod") << kHardModel;
  std::ofstream(inputs.path() / "hard.dat") << hard_data();
  // Nobody writes to this pipe: reading the model never ends, so the compile is still going.
  ASSERT_EQ(::mkfifo((inputs.path() / "endless.mod").c_str(), 0600), 0);
  const SolvePhase phases[] = {
      {"compiling", inputs.path() / "endless.mod", inputs.path() / "hard.dat", false},
      {"solving", inputs.path() / "hard.mod", inputs.path() / "hard.dat", true},
  };
  for (const SolvePhase& phase : phases) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
      SCOPED_TRACE(std::string(phase.name) + ", " + ::strsignal(signal));
      // Made afresh for each signal and before the solver starts, because the solver inherits
      // TMPDIR at its start.
      PrivateTemporaryFolder tmp;
      const pid_t solve = start_cli_solve(phase.model, phase.data);
      ASSERT_GT(solve, 0);
      const std::optional<pid_t> python = python_of(solve, tmp, phase.handed_program);
      ASSERT_TRUE(python.has_value()) << "Python never started";
      // Confirms that the signal will hit the intended phase: during compilation the run folder
      // exists but has no program yet.
      ASSERT_EQ(holds_program(tmp), phase.handed_program);
      // Python, the HiGHS layer's keeper and its two workers.
      std::vector<pid_t> processes;
      const auto deadline = Clock::now() + std::chrono::seconds(60);
      // The ids must be gathered before the signal. Once the solver has died, its orphans get
      // another parent and can no longer be found as its descendants.
      while ((processes = test_support::descendants_of(solve)).size() < 4 &&
             Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(20));
      }
      ::kill(solve, signal);
      const std::optional<int> status = wait_for_end(solve);
      ASSERT_TRUE(status.has_value());
      // Even after tidying up, the solver must die of the signal itself and not exit with a code,
      // so that its caller can see why it ended.
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
      // SIGKILL gives the solver no chance to run any code, so in that case Python has to end
      // without its help.
      EXPECT_TRUE(ends_soon(*python)) << "Python outlived zendro solve";
      if (signal == SIGKILL) {
        // Nothing could tidy up: the next start removes the abandoned folder.
        EXPECT_EQ(tmp.entries().size(), 1u);
        EXPECT_EQ(remove_abandoned_run_folders(), 1u);
      } else {
        EXPECT_EQ(processes.size(), 4u);
        for (pid_t pid : processes) { // ended and reaped by zendro, none left to PID 1
          // Checked once, with no grace period: the solver has to have reaped these before it
          // ended itself, so not even a zombie entry may remain.
          EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << pid;
        }
      }
      EXPECT_TRUE(tmp.entries().empty());
    }
  }
}

} // namespace
} // namespace zendro
