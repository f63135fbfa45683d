// A worker program for the tests: the solver worker role with jobs that answer, throw,
// hang, crash or misbehave, chosen by the solver name.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kelvane_app/core/solver_worker.hpp"
#include "zendro/python/python_runner.hpp"

namespace {

using zendro::Value;

Value open_descriptors() {
  std::vector<int> numbers;
  DIR* folder = ::opendir("/proc/self/fd");
  int own = ::dirfd(folder);
  while (dirent* entry = ::readdir(folder)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && std::stoi(name) != own) {
      numbers.push_back(std::stoi(name));
    }
  }
  ::closedir(folder);
  std::sort(numbers.begin(), numbers.end());
  zendro::List fds(numbers.begin(), numbers.end());
  return Value::list(std::move(fds));
}

Value results_record() {
  zendro::Dict solution;
  solution.set("y", 1);
  solution.set("x", 0.30000000000000004);
  zendro::Dict stats;
  stats.set("gap", std::nan(""));
  stats.set("nodes", 3);
  zendro::Dict record;
  record.set("status", "OPTIMAL");
  record.set("objective_value", 12.0);
  record.set("solution", Value::dict(std::move(solution)));
  record.set("stats", Value::dict(std::move(stats)));
  record.set("message", Value());
  return Value::dict(std::move(record));
}

Value large_record() {
  zendro::Dict solution;
  for (int i = 0; i < 100000; ++i) {
    solution.set("x[" + std::to_string(i) + "]", i * 0.5);
  }
  zendro::Dict record;
  record.set("status", "OPTIMAL");
  record.set("solution", Value::dict(std::move(solution)));
  return Value::dict(std::move(record));
}

// Starts a grandchild in the worker's group that ignores the polite request to end, as a
// stubborn solver process would, then waits forever.
[[noreturn]] void hang_with_stubborn_child() {
  if (::fork() == 0) {
    std::signal(SIGTERM, SIG_IGN);
    for (;;) {
      ::pause();
    }
  }
  for (;;) {
    ::pause();
  }
}

void write_raw(const std::string& bytes) {
  ::write(3, bytes.data(), bytes.size());
  ::_exit(0);
}

Value test_job(const std::string& model, const std::string& data, const std::string& solver,
               zendro::PreparedPython* prepared_python) {
  if (solver == "scipy") {
    // What a standby worker hands on: the files, and whether a Python for scipy was ready.
    const bool prepared =
        prepared_python != nullptr && prepared_python->solver() == zendro::SolverChoice::scipy;
    return Value::tuple({model, data, prepared});
  }
  if (solver == "answer" || solver == "gurobi") {
    return results_record(); // "gurobi": a solve where gurobipy works
  }
  if (solver == "not-a-record") {
    return Value::list({1, 2});
  }
  if (solver == "echo") {
    return Value::tuple({model, data});
  }
  if (solver == "large") {
    return large_record();
  }
  if (solver == "descriptors") {
    return open_descriptors();
  }
  if (solver == "throw") {
    throw zendro::ValueError("bad model");
  }
  if (solver == "throw-runtime") {
    throw std::runtime_error("no solver");
  }
  if (solver == "hang") {
    hang_with_stubborn_child();
  }
  if (solver == "python") {
    return zendro::run_python_program("while True:\n    pass\n", zendro::RunOptions{})
        .results_container;
  }
  if (solver == "slow-start") {
    std::this_thread::sleep_for(std::chrono::minutes(10)); // until stopped
  }
  if (solver == "crash") {
    std::raise(SIGKILL);
  }
  if (solver == "exit") {
    ::_exit(0);
  }
  if (solver == "garbage") {
    write_raw(std::string("\0\0\0\0\0\0\0\5hello", 13));
  }
  if (solver == "half-frame") {
    write_raw(std::string("\0\0\0\0\0\0\1\0abc", 11));
  }
  if (solver == "huge-length") {
    write_raw(std::string("\x7f\0\0\0\0\0\0\0", 8));
  }
  throw std::logic_error("unknown test job " + solver);
}

// A stand-in for the window: starts a worker on the given job ("standby": a standby worker
// for scipy), prints its process id and waits to be killed.
[[noreturn]] void act_as_window(const std::string& job) {
  auto worker = job == "standby"
                    ? kelvane::SolverWorker::start_standby("/proc/self/exe", "scipy")
                    : kelvane::SolverWorker::start("/proc/self/exe", "m.mod", "d.dat", job);
  std::printf("%d\n", static_cast<int>(worker->pid()));
  std::fflush(stdout);
  for (;;) {
    ::pause();
  }
}

} // namespace

int main(int argc, char** argv) {
  kelvane::run_worker_role_if_requested(argc, argv, test_job);
  if (argc == 3 && std::string(argv[1]) == "--test-window") {
    act_as_window(argv[2]);
  }
  return 2; // only the worker and window roles are expected
}
