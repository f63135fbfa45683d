// The entry of the window benchmarks: the windows' working folder and their settings folder are
// temporary folders of the run, never the user's.
// Started again as a window's solver worker, the program is that worker and runs no benchmark.
#include "kelvane_app/zezozo.hpp"

#include "working_folder.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  kelvane::run_worker_role_if_requested(argc, argv, kelvane::toolkit_solve);
  kelvane_bench::WorkingFolder folder("kelvane-bench-");
  auto config = folder.path() / "config";
  std::filesystem::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
