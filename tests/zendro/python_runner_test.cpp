/*
 * Runs Python programs through the runner and checks what comes back: result records, printed
 * output, tracebacks, limits and what is left on disk or running. Programs are read from the test
 * data and put into the generated frame, or are short bodies placed after the generated header.
 * The expect_ functions hold the checks shared by both solvers and are called once for each, with
 * the Gurobi calls skipped where gurobipy cannot be found. Tests of the interpreter cache and of
 * temporary folders redirect environment variables for their own duration, so the order of
 * declarations in them matters.
 */
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/zendro/program_frame.hpp"
#include "tests/zendro/scoped_environment.hpp"
#include "zendro/posix/child_process.hpp"
#include "zendro/posix/temp_folder.hpp"
#include "zendro/python/probe_cache.hpp"
#include "zendro/python/python_export.hpp"
#include "zendro/python/python_runner.hpp"
#include "zendro/values/text_lines.hpp"

namespace zendro {
namespace {

using Clock = std::chrono::steady_clock;
const std::filesystem::path kPrograms =
    std::filesystem::path(KELVANE_TEST_DATA_DIR) / "python" / "programs";

std::string read_text(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are, which the comparisons of whole texts rely on. A file
  // that cannot be opened reads as an empty string.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A hand-written model in the generator's own frame: its header, the model, then its
// optimisation block and results block.
std::string program(const std::string& name) {
  return zendro::testing::framed_program(read_text(kPrograms / (name + ".py")));
}

// The bytes of `text` as lower-case hex digits.
std::string hex_of(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const char byte : text) {
    // A plain char may be signed, and a byte such as 0xC3 would then give a negative index. As
    // unsigned it yields 12 and 3, hence "c3".
    const auto code = static_cast<unsigned char>(byte);
    hex += {kHex[code >> 4], kHex[code & 0xF]};
  }
  return hex;
}

// A short program of its own with the generated header.
std::string snippet(const std::string& body) {
  // The frame's tail is left out, so no optimisation follows the body and a body that wants to
  // return something fills results_container itself.
  return zendro::testing::generated_program_frame().header + body;
}

// The line of `text` on which `fragment` starts, counted from 1.
std::size_t line_of(const std::string& text, const std::string& fragment) {
  const std::size_t position = text.find(fragment);
  return static_cast<std::size_t>(std::count(text.begin(), text.begin() + position, '\n')) + 1;
}

RunOptions options_for(SolverChoice solver, const std::string& name,
                       std::optional<double> time_limit = std::nullopt) {
  RunOptions options;
  options.solver = solver;
  // The name is also what tracebacks show, so the name "fails" leads to lines that speak of
  // "fails.py".
  options.program_name = name + ".py";
  options.time_limit = time_limit;
  return options;
}

using test_support::ScopedEnvironment;

// A cache folder of the test's own, holding the given lines.
class ProbeCacheFixture {
public:
  // The file is created even when no lines are given, so a test can start from an empty cache. The
  // members are ready by now, and cache_file needs home_.
  explicit ProbeCacheFixture(const std::vector<std::string>& lines = {}) {
    std::filesystem::create_directories(cache_file().parent_path());
    std::ofstream file(cache_file());
    for (const std::string& line : lines) {
      file << line << '\n';
    }
  }
  std::filesystem::path cache_file() const { return home_.path() / "kelvane" / "python-probes"; }
  std::string text() const { return read_text(cache_file()); }

private:
  // home_ has to be declared before xdg_, which takes its path. On destruction the order is
  // reversed, so the environment is restored before the folder goes.
  TempFolder home_{"zendro-cache-test-"};
  ScopedEnvironment xdg_{"XDG_CACHE_HOME", home_.path().string()};
};

// The cache line ProbeCache keeps for an interpreter with the given modification time.
std::string cache_line(const std::string& python, const std::string& statement,
                       std::optional<std::string> mtime = std::nullopt) {
  // Without a given time the interpreter's own is used, which makes a line that is valid now. The
  // nanoseconds are written without padding, so 12 seconds and 5 nanoseconds give "12.5".
  if (!mtime) {
    struct stat info {};
    ::stat(python.c_str(), &info);
    mtime = std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  }
  return *mtime + "\t" + statement + "\t" + python;
}

// Keeps the order in which the dict yields its keys, so the callers check the order of a record's
// fields as well as their names. A key that is not a string has no place here.
std::vector<std::string> keys_of(const Value& dict) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : dict.as_dict()) {
    keys.push_back(key.as_str());
  }
  return keys;
}

// ---- without Python ----

TEST(RunnerArguments, RefusesProgramNamesAndLimits) {
  // The program text and the other options stay the same throughout, so the name alone decides the
  // refusal. The names fail in different ways: nothing before the suffix, a folder part, a leading
  // dot, another suffix, a space or a line break.
  for (const char* name : {"", ".py", "../model.py", "sub/model.py", ".hidden.py", "model.txt",
                           "model .py", "model.py\n"}) {
    SCOPED_TRACE(name);
    RunOptions options;
    options.program_name = name;
    EXPECT_THROW(run_python_program("", options), std::invalid_argument);
  }
  // NaN is among the limits because each ordered comparison with it is false, so a plain test for
  // a value below zero would let it through.
  for (double limit : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 2e9}) {
    SCOPED_TRACE(limit);
    RunOptions options;
    options.time_limit = limit;
    EXPECT_THROW(run_python_program("", options), std::invalid_argument);
  }
}

TEST(InterpreterCandidates, FirstPython3OnThePathThenTheSystemOne) {
  TempFolder folder("zendro-test-");
  const auto not_executable = folder.path() / "plain";
  const auto executable = folder.path() / "bin";
  std::filesystem::create_directories(not_executable);
  std::filesystem::create_directories(executable);
  // A file made by ofstream has no execute permission. This one comes earlier on the path than the
  // runnable one and has to be passed over.
  std::ofstream(not_executable / "python3") << "#!/bin/sh\n";
  std::ofstream(executable / "python3") << "#!/bin/sh\n";
  ::chmod((executable / "python3").c_str(), 0755);
  const std::string system = "/usr/bin/python3";
  ASSERT_TRUE(std::filesystem::exists(system));

  const std::string path =
      "relative:" + not_executable.string() + ":" + executable.string() + ":/usr/bin";
  // Four path entries give two candidates: the relative entry and the folder with the plain file
  // drop out, and /usr/bin leads to the system interpreter, which is listed once.
  EXPECT_EQ(python_candidates(path),
            (std::vector<std::string>{(executable / "python3").string(), system}));
  EXPECT_EQ(python_candidates(""), std::vector<std::string>{system});
  // The search of the path ends at its first hit. With /usr/bin in front, the executable in the
  // later folder is not offered at all.
  EXPECT_EQ(python_candidates("/usr/bin:" + executable.string()), std::vector<std::string>{system});
}

std::string layer_source() {
  return read_text(python_dir() / "gurobipy_highs.py");
}

TEST(LayerExport, PutsTheLayerBeforeTheUnchangedProgram) {
  const std::string text = program("lp_optimal");
  const std::string exported = inline_highs_layer(text);
  ASSERT_GT(exported.size(), text.size());
  // Comparing the end of the export with the whole text shows that the program follows the layer
  // unaltered.
  EXPECT_EQ(exported.substr(exported.size() - text.size()), text);
  // An rfind that may only start at position 0 is a test for a prefix.
  EXPECT_EQ(exported.rfind("# The HiGHS back end", 0), 0u);
  const std::string preamble = exported.substr(0, exported.size() - text.size());
  // The layer keeps its own lines, between a few lines that build it into a module.
  const std::string layer = layer_source();
  // The wrapping adds 24 line breaks to those of the layer itself, so the layer's text must be
  // neither joined nor split. A change to the wrapping lines changes this number.
  EXPECT_EQ(std::count(preamble.begin(), preamble.end(), '\n'),
            std::count(layer.begin(), layer.end(), '\n') + 24);
  EXPECT_NE(preamble.find("_highs_sys.modules['gurobipy'] = _highs_layer\n"), std::string::npos);
}

TEST(ProbeCacheFolder, FollowsXdgThenHome) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> folder;
  };
  // A relative XDG_CACHE_HOME is treated as if it were not set, and with neither variable there is
  // no cache folder at all.
  const Case cases[] = {
      {"/x/cache", "/home/u", "/x/cache/kelvane"},
      {std::nullopt, "/home/u", "/home/u/.cache/kelvane"},
      {"relative", "/home/u", "/home/u/.cache/kelvane"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnvironment xdg("XDG_CACHE_HOME", c.xdg);
    ScopedEnvironment home("HOME", c.home);
    const auto folder = ProbeCache::folder();
    EXPECT_EQ(folder ? std::optional(folder->string()) : std::nullopt, c.folder);
  }
}

TEST(ModuleImportable, RefusesWhatIsNotAModuleName) {
  // The name becomes part of an import statement, so "os; import sys" would run a second
  // statement. A line break would also split the cache's line for the answer.
  for (const char* name : {"", "os; import sys", "a..b", ".a", "a.", "1a", "a b", "a\nb"}) {
    EXPECT_THROW(python_module_importable(name), std::invalid_argument) << name;
  }
}

// ---- with Python and SciPy ----

TEST(PythonProbeCache, KeepsPositiveAnswersAndNegativeOnesWithTheFoldersSearched) {
  ProbeCacheFixture cache;
  // First on the PATH: a script standing in for a version manager's shim.
  TempFolder bin("zendro-path-test-");
  // The script passes its arguments on to the system interpreter, so both candidates on this PATH
  // lead to the same Python and give the same answers.
  std::ofstream(bin.path() / "python3") << "#!/bin/sh\nexec /usr/bin/python3 \"$@\"\n";
  std::filesystem::permissions(bin.path() / "python3", std::filesystem::perms::owner_all);
  ScopedEnvironment path("PATH", bin.path().string() + ":/usr/bin");
  EXPECT_TRUE(python_module_importable("json"));
  EXPECT_TRUE(python_module_importable("xml.dom"));
  EXPECT_FALSE(python_module_importable("kelvane_no_such_module"));
  const std::string text = cache.text();
  EXPECT_NE(text.find("\timport json\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\timport xml.dom\t"), std::string::npos) << text;
  // A negative line starts with "missing" and goes on after the interpreter's path, where the
  // searched folders are kept. The expected path is that of the real interpreter, which is asked
  // after the script.
  EXPECT_NE(text.find("missing\timport kelvane_no_such_module\t/usr/bin/python3\t"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("kelvane_no_such_module\t" + (bin.path() / "python3").string()),
            std::string::npos)
      << "a script's negative answer was kept: " << text;
}

TEST(PythonProbeCache, AModuleInstalledAfterANegativeAnswerIsFound) {
  ProbeCacheFixture cache;
  ScopedEnvironment path("PATH", "/nonexistent"); // only /usr/bin/python3
  TempFolder site("zendro-site-test-");
  // The new folder becomes one that Python searches, so its modification time is among those the
  // negative answer depends on.
  ScopedEnvironment python_path("PYTHONPATH", site.path().string());
  EXPECT_FALSE(python_module_importable("kelvane_later_module"));
  // The times are taken after the negative answer is stored and before the module file is made,
  // because adding a file changes the folder's modification time.
  struct stat before {};
  ASSERT_EQ(::stat(site.path().c_str(), &before), 0);
  std::ofstream(site.path() / "kelvane_later_module.py") << "\n";
  // With the folder's time put back the answer stands: it came from the cache, not a probe.
  const std::array<timespec, 2> times{before.st_atim, before.st_mtim};
  // The array gives the access time first and then the modification time. With the old time back,
  // the cached answer looks current although the module is now there.
  ASSERT_EQ(::utimensat(AT_FDCWD, site.path().c_str(), times.data(), 0), 0);
  EXPECT_FALSE(python_module_importable("kelvane_later_module"));
  // As the install left it, the folder's time voids the answer.
  ASSERT_EQ(::utimensat(AT_FDCWD, site.path().c_str(), nullptr, 0), 0);
  EXPECT_TRUE(python_module_importable("kelvane_later_module"));
  // The positive answer has to replace the old negative line and not merely be added beside it.
  EXPECT_EQ(cache.text().find("missing\timport kelvane_later_module"), std::string::npos)
      << cache.text();
}

TEST(PythonProbeCache, AnAnswerHoldsWhileTheInterpreterKeepsItsModificationTime) {
  // The interpreter is looked up before the fixtures redirect the cache, so the lookup leaves no
  // lines in them.
  const std::string python = python_for_solver(SolverChoice::scipy);
  {
    // Known without a probe: a probe would find no such module.
    ProbeCacheFixture cache({cache_line(python, "import kelvane_cached_module")});
    EXPECT_TRUE(python_module_importable("kelvane_cached_module"));
  }
  {
    // The time 12.5 does not match the interpreter's, so the line is passed over and a real probe
    // finds no such module.
    ProbeCacheFixture cache({cache_line(python, "import kelvane_cached_module", "12.5")});
    EXPECT_FALSE(python_module_importable("kelvane_cached_module"));
  }
}

TEST(PythonProbeCache, ARunThatFindsTheModuleGoneProbesAgain) {
  if (python_module_importable("gurobipy")) {
    GTEST_SKIP() << "gurobipy is installed here";
  }
  const std::string python = python_for_solver(SolverChoice::scipy);
  // The planted line carries the interpreter's true modification time and so counts as valid,
  // although the module it promises is not installed.
  ProbeCacheFixture cache({cache_line(python, "import gurobipy")});
  ASSERT_EQ(python_for_solver(SolverChoice::gurobi), python); // the stale answer
  EXPECT_THROW(
      run_python_program(program("lp_optimal"), options_for(SolverChoice::gurobi, "lp_optimal")),
      PythonUnavailableError);
  // The failed run has to remove the planted line. The lookup after this then probes again and
  // reports that the module is missing.
  EXPECT_EQ(cache.text().find(cache_line(python, "import gurobipy") + "\n"), std::string::npos)
      << cache.text();
  EXPECT_THROW(python_for_solver(SolverChoice::gurobi), PythonUnavailableError);
}

TEST(PythonProbe, FindsTheFirstInterpreterWithTheModule) {
  // The first path does not exist, and /bin/false starts but exits with an error. Neither may end
  // the search before the third candidate is tried.
  const std::vector<std::string> candidates = {"/nonexistent/python3", "/bin/false",
                                               "/usr/bin/python3"};
  EXPECT_EQ(first_python_with(candidates, "import json"), "/usr/bin/python3");
  EXPECT_EQ(first_python_with(candidates, "import kelvane_no_such_module"), std::nullopt);
  const std::string python = python_for_solver(SolverChoice::scipy);
  EXPECT_EQ(first_python_with({python}, "from scipy.optimize import milp"), python);
  EXPECT_EQ(python_for_solver(SolverChoice::scipy), python);
}

// Every status, each from a hand-written program, on a given solver.
void expect_program_statuses(SolverChoice solver) {
  struct Case {
    const char* program;
    const char* status;
    double objective; // NaN: none
    const char* printed;
  };
  const double none = std::nan("");
  const Case cases[] = {
      {"lp_optimal", "OPTIMAL", 11.0, "Objective value: 11.0\n"},
      {"mip_optimal", "OPTIMAL", 13.5, "Objective value: 13.5\n"},
      {"indicators", "OPTIMAL", 11.0, "Objective value: 11.0\n"},
      {"infeasible", "INFEASIBLE", none, "Model is infeasible\n"},
      {"unbounded", "UNBOUNDED", none, "Model is unbounded\n"},
      {"unbounded_after_retry", "UNBOUNDED", none, "Model is unbounded\n"},
      {"infeasible_after_retry", "INFEASIBLE", none, "Model is infeasible\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    RunResult run = run_python_program(program(c.program), options_for(solver, c.program));
    const Value& record = run.results_container["gurobi_output"];
    EXPECT_EQ(record["status"], Value(c.status));
    EXPECT_NE(run.output.find(c.printed), std::string::npos) << run.output;
    // NaN is not equal to itself, so the marker for "no objective" has to be found with isnan and
    // not by comparison.
    if (std::isnan(c.objective)) {
      // A program without a solution reports its status and nothing else, so a caller must not
      // expect an objective value in the record.
      EXPECT_EQ(keys_of(record), std::vector<std::string>{"status"});
    } else {
      EXPECT_EQ(keys_of(record),
                (std::vector<std::string>{"solution", "objective_value", "status", "stats"}));
      // The objective is a floating-point result that may differ slightly between solvers, hence
      // the tolerance.
      EXPECT_NEAR(record["objective_value"].as_double(), c.objective, 1e-9);
    }
  }
}

void expect_lp_record(SolverChoice solver) {
  RunResult run = run_python_program(program("lp_optimal"), options_for(solver, "lp_optimal"));
  const Value& record = run.results_container["gurobi_output"];
  EXPECT_EQ(record["solution"],
            Value::dict({{"x", Value(3.0)}, {"y", Value(1.0)}, {"z", Value(2.0)}}));
  const Value& stats = record["stats"];
  // The four statistics are expected in this order, and MIPGap keeps its key for an LP although
  // its value is None.
  EXPECT_EQ(keys_of(stats),
            (std::vector<std::string>{"MIPGap", "Runtime", "NodeCount", "IterCount"}));
  EXPECT_TRUE(stats["MIPGap"].is_none()) << "an LP has no MIPGap";
  EXPECT_TRUE(stats["Runtime"].is_float());
  EXPECT_TRUE(stats["NodeCount"].is_float());
}

void expect_failure_with_traceback(SolverChoice solver) {
  try {
    run_python_program(program("fails"), options_for(solver, "fails"));
    FAIL() << "the program should fail";
  } catch (const PythonError& error) {
    EXPECT_EQ(error.type_name(), "GurobiError");
    EXPECT_NE(std::string(error.what()).find("no bool value"), std::string::npos);
    // The number of the line is worked out from the framed program and not written down, so the
    // test still holds when the generated header grows or shrinks.
    const std::string failing_line = "if x >= 2:";
    const std::string where = "File \"fails.py\", line " +
                              std::to_string(line_of(program("fails"), failing_line)) +
                              ", in <module>\n    " + failing_line;
    EXPECT_NE(error.traceback().find(where), std::string::npos) << error.traceback();
  }
}

// Status 9 comes only from the solver's own time limit; the backstop would raise instead. The
// model cannot be solved in any reasonable time, so the limit is what ends it.
void expect_solver_time_limit(SolverChoice solver) {
  RunResult run = run_python_program(program("time_limit"), options_for(solver, "time_limit", 2));
  EXPECT_EQ(run.results_container["gurobi_output"]["status"], Value("OPTIMIZATION_STATUS_9"));
}

TEST(PythonRunner, ProgramsEndWithTheirStatus) {
  expect_program_statuses(SolverChoice::scipy);
}
TEST(PythonRunner, LpRecordHasPlainFloatsAndNoMipGap) {
  expect_lp_record(SolverChoice::scipy);
}
TEST(PythonRunner, ProgramErrorsComeBackWithTheirTraceback) {
  expect_failure_with_traceback(SolverChoice::scipy);
}
TEST(PythonRunner, TimeLimitReachesTheSolver) {
  expect_solver_time_limit(SolverChoice::scipy);
}

// The time limit bounds the whole run, not the solver alone: a program that never reaches the
// solver is stopped 20 seconds past it (the room for Python's start and the report).
TEST(PythonRunner, AProgramPastItsTimeLimitIsStopped) {
  auto started = Clock::now();
  EXPECT_THROW(
      run_python_program(program("runs_forever"), options_for(SolverChoice::scipy, "forever", 0.5)),
      PythonTimeoutError);
  auto elapsed = Clock::now() - started;
  // The limit of 0.5 seconds plus the 20 seconds of room gives 20500 milliseconds, before which
  // the program must not be stopped.
  EXPECT_GE(elapsed, std::chrono::milliseconds(20500));
  EXPECT_LT(elapsed, std::chrono::seconds(100)); // stopped, however busy the machine
}

// The program's Python may take no more than python_memory_limit(), hard limit included, so it
// cannot lift it; past it an allocation fails (bytearray's zeroed pages cost nothing below it).
TEST(PythonRunner, PythonRunsUnderItsMemoryLimit) {
  // getrlimit returns the soft and the hard limit as a pair. Both have to equal the runner's
  // limit, since a process may raise its soft limit up to the hard one.
  const RunResult run =
      run_python_program(snippet("import resource\nresults_container['limits'] = "
                                 "list(resource.getrlimit(resource.RLIMIT_AS))\n"),
                         options_for(SolverChoice::scipy, "limits"));
  const auto limit = static_cast<long long>(python_memory_limit());
  EXPECT_EQ(run.results_container["limits"], Value::list({limit, limit}));
  EXPECT_LE(python_memory_limit(), physical_memory() / 2);
  try {
    // The block is as large as the whole limit, and the interpreter already takes up some address
    // space, so the allocation cannot fit.
    run_python_program(snippet("block = bytearray(" + std::to_string(limit) + ")\n"),
                       options_for(SolverChoice::scipy, "grows"));
    ADD_FAILURE() << "the allocation should fail";
  } catch (const PythonError& error) {
    EXPECT_EQ(error.type_name(), "MemoryError");
  }
}

TEST(PythonRunner, FailuresOutsideTheModelComeBackAsPythonErrors) {
  struct Case {
    std::string body;
    std::string type;
    std::string in_message_or_traceback;
  };
  const std::string unclosed = "x = (\n";
  // The failures come from different stages: reading the source, carrying a result back (a NumPy
  // number, or 2 ** 70, which exceeds 64 bits), an exit asked for by the program, and a constraint
  // the layer does not accept.
  const Case cases[] = {
      {unclosed, "SyntaxError",
       "snippet.py\", line " + std::to_string(line_of(snippet(unclosed), unclosed))},
      {"import numpy\nresults_container['x'] = numpy.float64(1.5)\n", "TypeError", "numpy.float64"},
      {"results_container['x'] = 2 ** 70\n", "OverflowError", "outside 64 bits"},
      {"import sys\nsys.exit(3)\n", "SystemExit", "3"},
      {"model = gp.Model('OPLModel')\nx = model.addVar(name='x')\nmodel.addConstr(x * x <= 1)\n",
       "GurobiError", "not supported by the HiGHS back end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      run_python_program(snippet(c.body), options_for(SolverChoice::scipy, "snippet"));
      ADD_FAILURE() << "the program should fail";
    } catch (const PythonError& error) {
      EXPECT_EQ(error.type_name(), c.type);
      // The expected text may be in the message or in the traceback, depending on the case, so the
      // two are searched as one.
      EXPECT_NE((std::string(error.what()) + error.traceback()).find(c.in_message_or_traceback),
                std::string::npos)
          << error.what() << "\n"
          << error.traceback();
    }
  }
}

TEST(PythonRunner, ACrashIsReportedWithHowPythonEnded) {
  try {
    // SIGKILL cannot be caught, so Python has no chance to report anything itself. The way the
    // process ended is the only source for the message.
    run_python_program("import os, signal\nos.kill(os.getpid(), signal.SIGKILL)\n",
                       options_for(SolverChoice::scipy, "crash"));
    FAIL() << "the run should fail";
  } catch (const PythonRunError& error) {
    EXPECT_NE(std::string(error.what()).find("was killed by signal 9"), std::string::npos)
        << error.what();
  }
}

TEST(PythonRunner, RecordsCrossLosslesslyTextIsUtf8AndStandardErrorIsKept) {
  RunResult run = run_python_program(
      "import sys\nprint('Caf\u00e9 \u2713')\nsys.stderr.write('warning\\n')\n"
      "results_container['text'] = 'Caf\u00e9 \u2713'\nresults_container['pair'] = (1, None)\n"
      "results_container[7] = float('-inf')\n",
      options_for(SolverChoice::scipy, "text"));
  EXPECT_EQ(run.output, "Caf\u00e9 \u2713\n");
  EXPECT_EQ(run.errors, "warning\n");
  EXPECT_EQ(run.results_container["text"], Value("Caf\u00e9 \u2713"));
  // The tuple must not come back as a list, nor None as a missing item. The next line does the
  // same for a key that is a number and for an infinite value.
  EXPECT_EQ(run.results_container["pair"], Value::tuple({Value(1), Value()}));
  EXPECT_EQ(run.results_container[Value(7)], Value(-std::numeric_limits<double>::infinity()));
}

TEST(PythonRunner, NothingInTheUsersFolderShadowsTheLayer) {
  // The program itself is named gurobipy.py, and so is a file in the caller's folder.
  TempFolder users_folder("zendro-test-");
  std::ofstream(users_folder.path() / "gurobipy.py") << "raise ImportError('shadowed')\n";
  const auto previous = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back right after the run,
  // before the folder is removed and other tests go on.
  std::filesystem::current_path(users_folder.path());
  RunOptions options;
  options.program_name = "gurobipy.py";
  RunResult run = run_python_program(program("lp_optimal"), options);
  std::filesystem::current_path(previous);
  EXPECT_EQ(run.results_container["gurobi_output"]["status"], Value("OPTIMAL"));
}

TEST(PythonRunner, LeavesNoTemporaryFolderBehind) {
  TempFolder temp("zendro-test-");
  {
    // TMPDIR is changed after temp has been created, so temp lies in the usual place and the
    // runner's own folders lie inside it, where they can be seen.
    ScopedEnvironment tmpdir("TMPDIR", temp.path().string());
    run_python_program(program("infeasible"), options_for(SolverChoice::scipy, "infeasible"));
    // A failing program leaves the runner by an exception, a different path from the successful
    // run above, and has to clean up just the same.
    EXPECT_THROW(run_python_program(program("fails"), options_for(SolverChoice::scipy, "fails")),
                 PythonError);
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// The pids of this process's children, from /proc.
std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
  // The kernel lists children per thread, so this shows the processes started by the calling
  // thread. A child that has ended but has not been waited for is still listed.
  std::ifstream list("/proc/self/task/" + std::to_string(::gettid()) + "/children");
  for (pid_t pid = 0; list >> pid;) {
    children.push_back(pid);
  }
  return children;
}

TEST(PythonPreparedRun, TheProgramRunsInThePythonStartedAheadOnce) {
  TempFolder temp("zendro-test-");
  // Set before the Python is prepared, because its folder is made at that moment and not when the
  // program is run.
  ScopedEnvironment tmpdir("TMPDIR", temp.path().string());
  // The program reports its own process id and the time limit a new model starts with, which is
  // how the test learns where it ran and with which options.
  const std::string report_pid =
      snippet("import os\nresults_container['pid'] = os.getpid()\n"
              "results_container['limit'] = gp.Model()._params['TimeLimit']\n");
  std::vector<pid_t> started;
  {
    PreparedPython prepared(SolverChoice::scipy);
    EXPECT_EQ(prepared.solver(), SolverChoice::scipy);
    started = own_children();
    // ASSERT is needed because started[0] is read below.
    ASSERT_EQ(started.size(), 1U);
    // The limits only have to reach the model: the programs end long before them.
    const RunResult first =
        run_python_program(report_pid, options_for(SolverChoice::scipy, "first", 600.5), &prepared);
    // The same process id before and after shows that the program ran in the waiting Python. The
    // limit was not known when that Python started, so it has to be delivered along with the
    // program.
    EXPECT_EQ(first.results_container["pid"], Value(static_cast<std::int64_t>(started[0])));
    EXPECT_EQ(first.results_container["limit"], Value(600.5));
    // Used once: the next run starts a Python of its own.
    const RunResult second = run_python_program(
        report_pid, options_for(SolverChoice::scipy, "second", 700.5), &prepared);
    EXPECT_NE(second.results_container["pid"], first.results_container["pid"]);
    EXPECT_EQ(second.results_container["limit"], Value(700.5));
    // An empty list means that both processes have ended and have been waited for, even though
    // prepared is still alive.
    EXPECT_TRUE(own_children().empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST(PythonPreparedRun, ADroppedPreparedPythonEndsAndLeavesNoFolder) {
  TempFolder temp("zendro-test-");
  ScopedEnvironment tmpdir("TMPDIR", temp.path().string());
  {
    PreparedPython prepared(SolverChoice::scipy);
    EXPECT_EQ(own_children().size(), 1U);
    // The folder has to exist while the Python waits; otherwise the check for emptiness at the end
    // would prove nothing.
    EXPECT_FALSE(std::filesystem::is_empty(temp.path()));
  }
  EXPECT_TRUE(own_children().empty());
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST(PythonExport, InlinedLayerRunsWithNamesThatWouldClobberIt) {
  // The export drops the hand-over line; the model then binds names the layer uses inside.
  std::string text = program("lp_optimal");
  // Keeps the text up to and including its last line break. The hand-over line has no line break
  // after it, so it is the part that falls away.
  text = text.substr(0, text.rfind('\n') + 1);
  const std::string clobber = "np = None\nmilp = None\nsp = None\nlinprog = None\n";
  // The names are rebound after the header's imports and before the model is built. The layer
  // lives in a module with globals of its own, so these assignments must not reach it.
  text.insert(text.find("model = gp.Model"), clobber);
  TempFolder folder("zendro-test-");
  std::ofstream(folder.path() / "exported.py") << inline_highs_layer(text);
  ProcessSpec spec;
  // With -P Python does not put the script's folder on the import path, so the gurobipy that is
  // found has to be the one built by the export.
  spec.argv = {python_for_solver(SolverChoice::scipy), "-P", "exported.py"};
  spec.env = environment_with("PYTHONUTF8", "1");
  spec.cwd = folder.path();
  ProcessResult result = run_process(spec);
  EXPECT_TRUE(result.exited_with(0)) << result.err;
  EXPECT_NE(result.out.find("Objective value: 11.0\n"), std::string::npos) << result.out;
}

// Writes the program with the layer ahead of it as exported.py in `folder` and runs it there
// as a user would, so that packages put in the folder come first on the import path; with
// `without_site`, the site's packages are not on it.
ProcessResult run_exported(const TempFolder& folder, const std::string& program_text,
                           bool without_site = false) {
  // The temporary stream is closed at the end of the statement, so the whole file is on disk
  // before Python starts.
  std::ofstream(folder.path() / "exported.py", std::ios::binary)
      << inline_highs_layer(program_text);
  ProcessSpec spec;
  spec.argv = {python_for_solver(SolverChoice::scipy), "exported.py"};
  // Options for Python have to stand before the script's name; placed after it they would go to
  // the script as its arguments.
  if (without_site)
    spec.argv.insert(spec.argv.begin() + 1, "-S");
  spec.env = environment_with("PYTHONUTF8", "1");
  spec.cwd = folder.path();
  return run_process(spec);
}

TEST(PythonExport, WithoutNumPyOrSciPyTheProgramSaysWhatToInstallInOneLine) {
  // Python without the site's packages, and only the other package in the folder: the program
  // looks for both without importing either.
  for (const auto& [missing, present] : {std::pair{"numpy", "scipy"}, {"scipy", "numpy"}}) {
    SCOPED_TRACE(missing);
    TempFolder folder("zendro-test-");
    // The package that is present raises an error as soon as it is imported. An import in place of
    // a mere lookup would therefore show up as a RuntimeError in the output.
    std::filesystem::create_directory(folder.path() / present);
    std::ofstream(folder.path() / present / "__init__.py")
        << "raise RuntimeError('" << present << " was imported')\n";
    const ProcessResult result = run_exported(folder, program("lp_optimal"), true);
    EXPECT_TRUE(result.exited_with(1)) << result.describe_end();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "This program needs NumPy and SciPy: install them (on Debian: apt "
                          "install python3-numpy python3-scipy; or pip install numpy scipy).\n");
  }
}

TEST(PythonExport, AnErrorInsideTheLayerShowsTheLayersOwnLine) {
  TempFolder folder("zendro-test-");
  // quicksum has to iterate over its argument, and None cannot be iterated, so the error arises
  // inside the layer and not in the user's lines.
  const ProcessResult result = run_exported(folder, "import gurobipy as gp\n\ngp.quicksum(None)\n");
  EXPECT_TRUE(result.exited_with(1)) << result.describe_end();
  // The bound on the size keeps the traceback readable: it would be exceeded if large parts of the
  // layer's source were printed with it.
  EXPECT_LT(result.err.size(), 3000u) << result.err;
  EXPECT_NE(result.err.find("exported.py\", line "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("TypeError"), std::string::npos) << result.err;
  // The innermost frame in the layer names its line and shows that line of the layer.
  const std::string frame = "File \"<gurobipy_highs>\", line ";
  // Python prints the outermost call first, so the last match is the innermost frame in the layer.
  const std::size_t at = result.err.rfind(frame);
  ASSERT_NE(at, std::string::npos) << result.err;
  // stoul stops at the first character that is not a digit, so the rest of the frame's line after
  // the number does no harm.
  const std::size_t number = std::stoul(result.err.substr(at + frame.size()));
  const std::string layer = layer_source();
  const std::vector<std::string_view> layer_lines = split_lines(layer, LineBreaks::newline);
  ASSERT_GE(number, 1u);
  ASSERT_LE(number, layer_lines.size());
  const std::vector<std::string_view> shown =
      split_lines(std::string_view(result.err).substr(at), LineBreaks::newline);
  ASSERT_GE(shown.size(), 2u) << result.err;
  // Python counts lines from 1 and the vector from 0. The two ASSERTs above keep the index in
  // range.
  std::string_view expected = layer_lines[number - 1];
  // A traceback shows a source line with an indentation of its own, so the leading spaces are
  // removed on both sides before comparing.
  expected.remove_prefix(expected.find_first_not_of(' '));
  EXPECT_EQ(shown[1].substr(shown[1].find_first_not_of(' ')), expected) << result.err;
}

TEST(PythonExport, BlockLiteralsGiveBackAnyText) {
  // The texts collect what a quoted literal can get wrong: quotes at either end, backslashes and
  // escapes that must stay as text, carriage returns, control characters and a Unicode line
  // separator. The one with a zero byte gives its length, 3 + 1 + 3 + 1 = 8, because a plain C
  // string would end at the zero.
  const std::vector<std::string> texts = {
      "",
      "'",
      "''",
      "'''",
      "a'''b'",
      "ends with a backslash\\",
      "\\n \\N{BULLET} \\x00 \\'''",
      "\"\"\"A docstring.\"\"\"\n",
      "one\r\ntwo\rthree\n",
      "tab\there, form feed\f, vertical tab\v, escape\x1b",
      std::string("nul\0del\x7f", 8),
      "\xc3\xa9 \xe2\x82\xac \xe2\x80\xa8 line separator\n",
      "\\\nnext line\n",
      "'\n'''\n\n",
  };
  std::string source = "for text in [\n";
  for (const std::string& text : texts)
    source += python_block_literal(text) + ",\n";
  // Printing hex puts each text on one line whatever it contains. The empty text prints an empty
  // line, so there is still one line per text and the counts can be compared.
  source += "]:\n    print(text.encode('utf-8').hex())\n";
  TempFolder folder("zendro-test-");
  // Binary mode writes the literals exactly as python_block_literal returned them.
  std::ofstream(folder.path() / "literals.py", std::ios::binary) << source;
  ProcessSpec spec;
  spec.argv = {python_for_solver(SolverChoice::scipy), "literals.py"};
  spec.env = environment_with("PYTHONUTF8", "1");
  spec.cwd = folder.path();
  const ProcessResult result = run_process(spec);
  ASSERT_TRUE(result.exited_with(0)) << result.err << source;
  const std::vector<std::string_view> given = split_lines(result.out, LineBreaks::newline);
  ASSERT_EQ(given.size(), texts.size()) << result.out;
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(given[i], hex_of(texts[i])) << python_block_literal(texts[i]);
}

// ---- with real gurobipy ----

class GurobiRunner : public ::testing::Test {
protected:
  // A skip in SetUp keeps the test body from running, so the tests below need no check of their
  // own for gurobipy.
  void SetUp() override {
    try {
      python_for_solver(SolverChoice::gurobi);
    } catch (const PythonUnavailableError& missing) {
      GTEST_SKIP() << missing.what();
    }
  }
};

TEST_F(GurobiRunner, ProgramsEndWithTheirStatus) {
  expect_program_statuses(SolverChoice::gurobi);
}
TEST_F(GurobiRunner, LpRecordHasPlainFloatsAndNoMipGap) {
  expect_lp_record(SolverChoice::gurobi);
}
TEST_F(GurobiRunner, ProgramErrorsComeBackWithTheirTraceback) {
  expect_failure_with_traceback(SolverChoice::gurobi);
}
TEST_F(GurobiRunner, TimeLimitReachesTheSolver) {
  expect_solver_time_limit(SolverChoice::gurobi);
}

TEST(PythonRunnerMissing, TheGurobiErrorSaysHowToGetIt) {
  try {
    python_for_solver(SolverChoice::gurobi);
    // The reverse of the fixture above: the message can only be checked where gurobipy is missing,
    // so an installed one leads to a skip.
    GTEST_SKIP() << "gurobipy is installed here";
  } catch (const PythonUnavailableError& missing) {
    const std::string message = missing.what();
    EXPECT_NE(message.find("gurobipy"), std::string::npos) << message;
    EXPECT_NE(message.find("choose the \"scipy\" solver"), std::string::npos) << message;
  }
}

} // namespace
} // namespace zendro
