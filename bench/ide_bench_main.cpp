// The entry of the window benchmarks: settings go to a folder of their own, never the user's.
// Started again as a window's solver worker, the program is that worker and runs no benchmark.
#include "kelvane_app/zezozo.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  kelvane::run_worker_role_if_requested(argc, argv, kelvane::toolkit_solve);
  auto config = std::filesystem::temp_directory_path() / "kelvane-bench-config";
  std::filesystem::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
