/*
 * Checks the solver frames in memory first, then the solver worker as a real child process. A
 * process case starts KELVANE_TEST_WORKER with a job name that picks how the child behaves, polls
 * until the state leaves Running, and compares the state and message it ends with. The cases on
 * stopping, dropping and killing also look in /proc and in a private temporary folder, because
 * what they check is what stays behind. Process ids are read while the worker object still exists,
 * and a condition another process brings about is mostly waited for rather than tested once.
 */
#include "kelvane_app/core/solver_worker.hpp"

#include "process_groups.hpp"

#include <array>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using State = SolverWorker::State;

// The job travels in the place of the solver name. The default file names need not exist, since
// the test jobs do not open them.
std::unique_ptr<SolverWorker> start_job(const std::string& job, const std::string& model = "m.mod",
                                        const std::string& data = "d.dat") {
  return SolverWorker::start(KELVANE_TEST_WORKER, model, data, job);
}

// The limits only end a test that would otherwise hang: a loaded machine is slow.
State poll_until_done(SolverWorker& worker, std::chrono::milliseconds timeout = 60s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polling once before the loop gives a real state even when the time is already up. A timeout
  // returns Running, which fails the callers' comparison with Answered or Died.
  State state = worker.poll();
  while (state == State::Running && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    state = worker.poll();
  }
  return state;
}

// The condition is tested before the clock, so it runs at least once, and it may run many times. A
// lambda that assigns a captured variable therefore leaves the value of its last try.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A process that has ended keeps its /proc entry until its parent reaps it, so false here means
// ended and reaped. has_ended below is the weaker test.
bool process_entry_exists(pid_t pid) {
  return std::filesystem::exists("/proc/" + std::to_string(pid));
}

TEST(SolverFrames, AFrameIsTakenOnlyOnceWhole) {
  std::string frame = encode_solver_frame({MessageTag::success, zendro::Value::dict({{"a", 1}})});
  FrameBuffer buffer;
  // Feeding single bytes cuts the frame at each possible place, inside the length as well as
  // inside the body. The bound stops one byte short, and that last byte must complete the message.
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    buffer.append(&frame[i], 1);
    ASSERT_FALSE(buffer.take_message().has_value()) << "after " << i + 1 << " bytes";
  }
  buffer.append(&frame.back(), 1);
  std::optional<SolverMessage> message = buffer.take_message();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->tag, MessageTag::success);
  EXPECT_EQ(message->payload.repr(), "{'a': 1}");
}

TEST(SolverFrames, AFrameThatIsNotATaggedPairIsAnError) {
  // A list instead of a tuple, a tuple whose tag name is unknown, and a tuple whose tag is no
  // string.
  for (const std::string body : {"[1, 2]", "('done', 1)", "(1, 2)"}) {
    SCOPED_TRACE(body);
    // The length is eight bytes, highest first. Seven zeros and one size byte are enough for these
    // short bodies: "[1, 2]" has 6 bytes, so its prefix is seven zeros and a 6.
    std::string frame(7, '\0');
    frame.push_back(static_cast<char>(body.size()));
    FrameBuffer buffer;
    frame += body;
    buffer.append(frame.data(), frame.size());
    std::optional<SolverMessage> message = buffer.take_message();
    // The bad frame has to come out as a message of its own; an empty result would look like a
    // frame still on its way.
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->tag, MessageTag::error);
    EXPECT_NE(message->payload.as_str().find("could not be read"), std::string::npos);
  }
}

TEST(SolverFrames, TagNamesReadBackAsTheirTagAndNoOtherNameIsOne) {
  const std::pair<MessageTag, std::string_view> named[] = {
      {MessageTag::success, "success"}, {MessageTag::error, "error"}, {MessageTag::files, "files"}};
  for (const auto& [tag, name] : named) {
    EXPECT_EQ(message_tag_name(tag), name);
    EXPECT_EQ(parse_message_tag(name), tag) << name;
  }
  // Near misses: no text, another case, one letter too many and one too few.
  for (const std::string_view other : {"", "Success", "errors", "file"}) {
    EXPECT_EQ(parse_message_tag(other), std::nullopt) << other;
  }
}

TEST(SolverWorkerRole, OtherCommandLinesReturnAtOnce) {
  std::string program = "kelvane";
  std::string other = "--kelvane-internal-solver-worker";
  char* plain[] = {program.data(), nullptr};
  // The role's flag with nothing after it, which must not be enough to take the role. The job
  // passed below is empty, as neither call may get as far as running one.
  char* short_line[] = {program.data(), other.data(), nullptr};
  run_worker_role_if_requested(1, plain, {});
  run_worker_role_if_requested(2, short_line, {});
  SUCCEED() << "still running after both calls";
}

TEST(SolverWorker, TheResultsRecordArrivesUnchanged) {
  auto worker = start_job("answer");
  ASSERT_EQ(poll_until_done(*worker), State::Answered);
  const SolverMessage& message = *worker->message();
  EXPECT_EQ(message.tag, MessageTag::success);
  // The text pins several things at once: the order of the keys (y before x), a double that needs
  // 17 digits, a NaN and a None.
  EXPECT_EQ(message.payload.repr(),
            "{'status': 'OPTIMAL', 'objective_value': 12.0, 'solution': {'y': 1, 'x': "
            "0.30000000000000004}, 'stats': {'gap': nan, 'nodes': 3}, 'message': None}");
  // Whole numbers and floats must stay different types across the pipe: 1 is still an integer and
  // 12.0 does not shrink to 12.
  EXPECT_TRUE(message.payload["solution"]["y"].is_int());
  EXPECT_TRUE(message.payload["objective_value"].is_float());
}

TEST(SolverWorker, PathsReachTheJobAsTheyAre) {
  // Spaces, both kinds of quotes, a dollar sign, brackets and braces would show any step that goes
  // through a shell or quotes badly; the data path adds UTF-8 sequences of two and four bytes.
  std::string model = "/tmp/a folder/it's \"$HOME\" [x] {y}.mod";
  std::string data = "/tmp/caf\xC3\xA9 \xF0\x9F\x98\x80.dat";
  auto worker = start_job("echo", model, data);
  ASSERT_EQ(poll_until_done(*worker), State::Answered);
  EXPECT_EQ(worker->message()->payload, zendro::Value::tuple({model, data}));
}

TEST(SolverWorker, AFailingSolveAnswersWithItsMessageOnceAndWhereItArose) {
  struct Case {
    const char* job;
    const char* last_line;
    const char* message;
  };
  for (const Case& c : {Case{"throw", "\nValueError", "bad model"},
                        Case{"throw-runtime", "\nstd::runtime_error", "no solver"}}) {
    SCOPED_TRACE(c.job);
    auto worker = start_job(c.job);
    ASSERT_EQ(poll_until_done(*worker), State::Answered);
    EXPECT_EQ(worker->message()->tag, MessageTag::error);
    // The text is laid out as the message, an empty line, the trace with the solve call in it, and
    // the exception's type as the last line.
    std::string text = worker->message()->payload.as_str();
    EXPECT_TRUE(text.starts_with(std::string(c.message) + "\n\n")) << text;
    EXPECT_NE(text.find("solve('m.mod', 'd.dat', solver='" + std::string(c.job) + "')"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(c.last_line)) << text;
    // The message stands at position 0, so a search from 1 finds only a second copy.
    EXPECT_EQ(text.find(c.message, 1), std::string::npos) << "said twice: " << text;
  }
}

TEST(SolverWorker, EndingWithoutAWholeFrameIsADeath) {
  // One job kills itself, one exits with status 0 and sends nothing, and one announces 256 bytes
  // (length bytes ending in 1, 0) but sends 3. A clean exit status does not make an answer.
  for (const char* job : {"crash", "exit", "half-frame"}) {
    SCOPED_TRACE(job);
    auto worker = start_job(job);
    EXPECT_EQ(poll_until_done(*worker), State::Died);
    // The pipe can end while the process is still exiting (a sanitizer's exit checks).
    EXPECT_TRUE(eventually([&] { return !worker->is_alive(); }));
    EXPECT_FALSE(worker->message().has_value());
  }
}

TEST(SolverWorker, AnUnreadableFrameIsAnErrorAnswer) {
  // The first job sends a complete frame whose five bytes are "hello". The second sends only a
  // length starting with 0x7f, far beyond any memory, so it must be refused on the length alone
  // and not waited for.
  for (const char* job : {"garbage", "huge-length"}) {
    SCOPED_TRACE(job);
    auto worker = start_job(job);
    ASSERT_EQ(poll_until_done(*worker), State::Answered);
    EXPECT_EQ(worker->message()->tag, MessageTag::error);
    EXPECT_NE(worker->message()->payload.as_str().find("could not be read"), std::string::npos);
  }
}

TEST(SolverWorker, AnAnswerLargerThanThePipeArrivesWhole) {
  // 100000 entries do not fit in a pipe's buffer, so the worker blocks in its write until this
  // side reads. Polling has to drain the pipe while the worker still runs, or neither side would
  // get on.
  auto worker = start_job("large");
  ASSERT_EQ(poll_until_done(*worker), State::Answered);
  const zendro::Value& solution = worker->message()->payload["solution"];
  EXPECT_EQ(solution.size(), 100000u);
  // The job stores i * 0.5, so the last entry is 99999 * 0.5 = 49999.5.
  EXPECT_EQ(solution["x[99999]"], zendro::Value(49999.5));
}

TEST(SolverWorker, TheWorkerInheritsOnlyItsPipe) {
  // Without the flag a plain exec would pass this descriptor on, and it would show up as an extra
  // number in the job's list.
  int leaked = ::open("/dev/null", O_RDONLY); // no close-on-exec
  ASSERT_GE(leaked, 0);
  auto worker = start_job("descriptors");
  ::close(leaked);
  ASSERT_EQ(poll_until_done(*worker), State::Answered);
  // 3: the answer pipe, 4: the lifeline; 5 and 6: the worker's own stop-signal pipe.
  EXPECT_EQ(worker->message()->payload.repr(), "[0, 1, 2, 3, 4, 5, 6]");
}

TEST(SolverWorker, StopEndsTheWholeGroupIncludingAStubbornChild) {
  auto worker = start_job("hang");
  pid_t group = worker->pid();
  // The worker and the child it forks, which ignores SIGTERM. Stopping before both exist would not
  // test the stubborn one. The worker's pid serves as the group's id.
  ASSERT_TRUE(eventually([&] { return live_group_members(group).size() == 2; }));
  worker->stop();
  EXPECT_FALSE(worker->is_alive());
  // The stubborn child is not a child of this process, so its end cannot be waited for directly
  // and is polled.
  EXPECT_TRUE(eventually([&] { return live_group_members(group).empty(); }))
      << live_group_members(group).size() << " left";
  // No answer was ever sent, so a stopped worker reads as Died.
  EXPECT_EQ(worker->poll(), State::Died);
}

TEST(SolverWorker, StopRightAfterTheStartLeavesNothingBehind) {
  // This job sleeps for ten minutes, so only the stop can end it in time. Nothing is waited for in
  // between: the stop may arrive while the worker is still setting itself up.
  auto worker = start_job("slow-start");
  pid_t group = worker->pid();
  // Taken after the start, so the limit below measures the stop alone.
  auto begun = std::chrono::steady_clock::now();
  worker->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 2500ms);
  EXPECT_FALSE(worker->is_alive());
  EXPECT_TRUE(eventually([&] { return live_group_members(group).empty(); }));
}

TEST(SolverWorker, AnEndedWorkerIsReapedWhenAskedIfAlive) {
  auto worker = start_job("exit");
  pid_t pid = worker->pid();
  ASSERT_TRUE(worker->wait_for(10s));
  EXPECT_FALSE(worker->is_alive());
  // Tested once, without waiting: when is_alive has said no, the exit status must already have
  // been collected.
  EXPECT_FALSE(process_entry_exists(pid));
}

TEST(SolverWorker, ADroppedWorkerIsStillReaped) {
  auto worker = start_job("answer");
  ASSERT_EQ(poll_until_done(*worker), State::Answered);
  // Read before the reset, as the object is gone afterwards while its process may still be
  // exiting.
  pid_t pid = worker->pid();
  worker.reset();
  EXPECT_TRUE(eventually([&] { return !process_entry_exists(pid); }));
}

TEST(SolverWorker, AProgramThatCannotStartIsReported) {
  try {
    // The failure must come out of the start itself, not later as a worker that died. A
    // system_error's text joins the given words with the system's own, hence the two searches.
    SolverWorker::start("/nonexistent/kelvane", "m", "d", "scipy");
    FAIL() << "started a missing program";
  } catch (const std::system_error& error) {
    EXPECT_NE(std::string(error.what()).find("cannot start the solver worker"), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("No such file"), std::string::npos);
  }
}

// ---- the worker's Python run ----

// TMPDIR set to a folder of the test's own, so the run folders can be watched.
class PrivateTemporaryFolder {
public:
  // make() runs before TMPDIR is changed, so the folder itself lies in the usual temporary folder.
  // Processes started from now on inherit the setting, so an object must exist before the worker
  // it is to watch.
  PrivateTemporaryFolder() : folder_(make()) { ::setenv("TMPDIR", folder_.c_str(), 1); }
  ~PrivateTemporaryFolder() {
    ::unsetenv("TMPDIR");
    std::filesystem::remove_all(folder_);
  }
  PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
  PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;
  bool empty() const { return std::filesystem::is_empty(folder_); }

private:
  static std::string make() {
    // mkdtemp overwrites the six X's in place, so it needs a string of its own to write to. The
    // returned pointer leads into that string and is copied before the string goes away.
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-tmp-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }
  std::string folder_;
};

// The first live child of a process, from /proc.
std::optional<pid_t> child_of(pid_t parent) {
  const std::vector<pid_t> children = test_support::children_of(parent);
  return children.empty() ? std::nullopt : std::optional<pid_t>(children.front());
}

// In the stat line the state letter follows the name's closing parenthesis, so ") Z" marks a
// process that has ended but is not reaped. It counts as ended here, because an orphan is reaped
// by another process in its own time. A missing file counts too.
bool has_ended(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  return !std::getline(stat_file, line) || line.find(") Z") != std::string::npos;
}

// The worker's Python process once it runs in its folder.
std::optional<pid_t> python_of(pid_t worker, const PrivateTemporaryFolder& tmp) {
  std::optional<pid_t> python;
  bool started = eventually(
      [&] {
        // Each try stores its result in the outer variable, so the child returned below is the one
        // that met the condition. A child alone is not enough: its run folder must be there as
        // well.
        python = child_of(worker);
        return python && !tmp.empty();
      },
      60s);
  // The process and the folder appear before the interpreter has reached the program; the pause
  // makes it likely that a stop hits a running program.
  std::this_thread::sleep_for(300ms); // into the program
  return started ? python : std::nullopt;
}

TEST(SolverWorker, StopDuringThePythonRunEndsItAndRemovesItsFolder) {
  PrivateTemporaryFolder tmp;
  // The job's Python program loops forever, so only the stop can end it.
  auto worker = start_job("python");
  const std::optional<pid_t> python = python_of(worker->pid(), tmp);
  ASSERT_TRUE(python.has_value());
  worker->stop();
  EXPECT_FALSE(worker->is_alive());
  EXPECT_TRUE(eventually([&] { return has_ended(*python); }));
  // Not polled: the folder must be gone by the time the stopped worker is.
  EXPECT_TRUE(tmp.empty());
}

// The solve's Python, the HiGHS layer's keeper and the keeper's two workers have all ended and
// been reaped by the time the stopped worker has: none is left to PID 1, which may be slow to
// reap it.
TEST(SolverWorker, StopLeavesNoProcessOfTheSolveNotEvenOneToReap) {
  PrivateTemporaryFolder tmp;
  auto worker = start_job("python");
  ASSERT_TRUE(python_of(worker->pid(), tmp).has_value());
  std::vector<pid_t> solve;
  ASSERT_TRUE(eventually([&] {
    // Read afresh on each try, so the list holds the four processes that ended the wait.
    solve = test_support::descendants_of(worker->pid());
    return solve.size() == 4;
  }));
  worker->stop();
  ASSERT_FALSE(worker->is_alive());
  for (pid_t pid : solve) {
    // Even an ended process that nobody has reaped would fail here, which is why this does not use
    // has_ended.
    EXPECT_FALSE(process_entry_exists(pid)) << "process " << pid << " of the solve was left";
  }
}

// A stand-in window process running a worker; its pid and the worker's.
std::pair<pid_t, pid_t> start_window(const std::string& job) {
  std::array<int, 2> out{};
  EXPECT_EQ(::pipe(out.data()), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The window's standard output becomes the pipe, over which it prints its worker's pid.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> words = {KELVANE_TEST_WORKER, "--test-window", job};
  std::vector<char*> argv;
  // By reference, since argv must point into the strings in words, which stay alive until the
  // spawn is done.
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  pid_t window = -1;
  EXPECT_EQ(::posix_spawn(&window, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char byte = 0;
  // Stops at the line's end, as the window keeps its end of the pipe open and waits, and the end
  // of the data would not come. If it dies before printing, the read ends the loop, because this
  // side's copy of the write end is closed.
  while (::read(out[0], &byte, 1) == 1 && byte != '\n') {
    text += byte;
  }
  ::close(out[0]);
  // With nothing read the worker's pid is -1, which the caller checks before it uses it.
  return {window, text.empty() ? -1 : std::stoi(text)};
}

TEST(SolverWorker, AStandbyWorkerStartsPythonAheadAndSolvesTheFilesItIsHanded) {
  PrivateTemporaryFolder tmp;
  auto worker = SolverWorker::start_standby(KELVANE_TEST_WORKER, "scipy");
  EXPECT_EQ(worker->solver_choice(), "scipy");
  // No files have been named yet, so a Python found here was started ahead of the solve.
  const std::optional<pid_t> python = python_of(worker->pid(), tmp);
  ASSERT_TRUE(python.has_value()) << "no Python was started ahead";
  EXPECT_EQ(worker->poll(), State::Running);
  ASSERT_TRUE(worker->hand_over("the model.mod", "d.dat"));
  // A standby worker takes one pair of files. The answer below must carry the first pair,
  // untouched by this second call.
  EXPECT_FALSE(worker->hand_over("again.mod", "again.dat"));
  ASSERT_EQ(poll_until_done(*worker), State::Answered);
  EXPECT_EQ(worker->message()->tag, MessageTag::success);
  // The third item is true only when the job was given a Python prepared for scipy.
  EXPECT_EQ(worker->message()->payload, zendro::Value::tuple({"the model.mod", "d.dat", true}));
  EXPECT_TRUE(worker->wait_for(10s));
  EXPECT_TRUE(has_ended(*python));
  EXPECT_TRUE(tmp.empty());
}

TEST(SolverWorker, ADroppedStandbyWorkerEndsWithItsPythonAndLeavesNothing) {
  PrivateTemporaryFolder tmp;
  auto worker = SolverWorker::start_standby(KELVANE_TEST_WORKER, "scipy");
  const pid_t pid = worker->pid();
  const std::optional<pid_t> python = python_of(pid, tmp);
  ASSERT_TRUE(python.has_value());
  // The end may still be under way when the reset returns, so the checks that follow poll.
  worker.reset();
  EXPECT_TRUE(eventually([&] { return !process_entry_exists(pid); }, 10s));
  EXPECT_TRUE(eventually([&] { return has_ended(*python); }, 10s));
  EXPECT_TRUE(eventually([&] { return tmp.empty(); }, 10s)) << "its run folder was left";
}

// Standard error of this process, and of the processes it starts meanwhile, goes to a file.
class StandardErrorToFile {
public:
  explicit StandardErrorToFile(const std::filesystem::path& file)
      : saved_(::dup(STDERR_FILENO)), file_(file) {
    // The flag keeps this extra descriptor out of the processes started meanwhile. dup2 does not
    // copy it, so descriptor 2 itself is still inherited and their output reaches the file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StandardErrorToFile() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    std::filesystem::remove(file_);
  }
  StandardErrorToFile(const StandardErrorToFile&) = delete;
  StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;
  // Opens the file anew on each call, so a waiting test sees what the worker has written since.
  std::string text() const {
    std::ifstream in(file_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

private:
  // A duplicate of the original standard error, kept so that the destructor can put it back.
  int saved_;
  std::filesystem::path file_;
};

// No Python can be prepared for a solver the runner does not know: the worker logs that,
// and the solve still runs and answers.
TEST(SolverWorker, AStandbyWorkerWhosePythonCannotBePreparedLogsItAndStillSolves) {
  PrivateTemporaryFolder tmp;
  StandardErrorToFile log(std::filesystem::temp_directory_path() /
                          ("kelvane-standby-log-" + std::to_string(::getpid())));
  // The log must already be in place here, since the worker takes over standard error as it is at
  // its start.
  auto worker = SolverWorker::start_standby(KELVANE_TEST_WORKER, "answer");
  ASSERT_TRUE(eventually([&] { return log.text().find("failed") != std::string::npos; }, 20s));
  EXPECT_NE(log.text().find("zendro.kelvane_app:Preparing Python for the solver \"answer\" "
                            "failed"),
            std::string::npos)
      << log.text();
  ASSERT_TRUE(worker->hand_over("m.mod", "d.dat"));
  ASSERT_EQ(poll_until_done(*worker), State::Answered);
  EXPECT_EQ(worker->message()->tag, MessageTag::success);
  EXPECT_TRUE(worker->wait_for(10s));
}

TEST(SolverWorker, TheWorkerAndItsPythonEndWithTheWindow) {
  // SIGKILL gives the window no chance to clean up, so the worker has to notice the loss by
  // itself. Both kinds of worker are tried, one in the middle of a solve and one still waiting for
  // its files.
  for (const auto& [job, signal] : {std::pair{"python", SIGTERM},
                                    {"python", SIGKILL},
                                    {"standby", SIGTERM},
                                    {"standby", SIGKILL}}) {
    SCOPED_TRACE(std::string(job) + ", " + ::strsignal(signal));
    PrivateTemporaryFolder tmp;
    auto [window, worker] = start_window(job);
    ASSERT_GT(worker, 0);
    const std::optional<pid_t> python = python_of(worker, tmp);
    ASSERT_TRUE(python.has_value());
    ::kill(window, signal);
    ::waitpid(window, nullptr, 0);
    // The worker is the window's child, not this process's, so it cannot be reaped here and may
    // linger as ended.
    EXPECT_TRUE(eventually([&] { return has_ended(worker); }, 10s)) << "the worker outlived it";
    EXPECT_TRUE(eventually([&] { return has_ended(*python); }, 10s)) << "Python outlived it";
    EXPECT_TRUE(eventually([&] { return tmp.empty(); }, 10s)) << "its run folder was left";
  }
}

} // namespace
} // namespace kelvane
