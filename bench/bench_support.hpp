// Pieces the generator benchmarks share: transport-model data, peak memory, and timing Python
// on a written file.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "zendro/values/value.hpp"

namespace kelvane_bench {

// [prefix0, prefix1, ...]: n element names.
inline zendro::Value names(const std::string& prefix, int n) {
  zendro::List out;
  for (int i = 0; i < n; ++i)
    out.emplace_back(prefix + std::to_string(i));
  return zendro::Value::list(std::move(out));
}

// An n x n cost matrix of varied floats.
inline zendro::Value cost_rows(int n) {
  zendro::List rows;
  for (int i = 0; i < n; ++i) {
    zendro::List row;
    for (int j = 0; j < n; ++j)
      row.emplace_back(1.0 + (i * 7 + j * 13) % 1000 / 8.0);
    rows.emplace_back(std::move(row));
  }
  return zendro::Value::list(std::move(rows));
}

inline double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A .py file in the temporary directory, removed when it goes out of scope.
class TemporaryPythonFile {
public:
  TemporaryPythonFile(const std::string& stem, const std::string& text)
      : path_(std::filesystem::temp_directory_path() / (stem + std::to_string(getpid()) + ".py")) {
    std::ofstream(path_) << text;
  }
  ~TemporaryPythonFile() { std::filesystem::remove(path_); }
  TemporaryPythonFile(const TemporaryPythonFile&) = delete;
  TemporaryPythonFile& operator=(const TemporaryPythonFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// Wall time of `command` per iteration, as manual time.
inline void time_command(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
      state.SkipWithError("python failed");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
  }
}

} // namespace kelvane_bench
