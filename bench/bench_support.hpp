// Pieces the benchmarks share: transport-model data and its text, the large model text, peak
// memory, and timing Python on a written file.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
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

// "P1", "P2", ...: `count` quoted names.
inline std::string quoted_names(const char* prefix, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += std::string(i > 1 ? ", " : "") + "\"" + prefix + std::to_string(i) + "\"";
  }
  return text;
}

// `count` random costs from 1 to 100, comma separated.
inline std::string number_list(std::mt19937& random, int count) {
  std::uniform_int_distribution<int> cost(1, 100);
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += (i > 0 ? ", " : "") + std::to_string(cost(random));
  }
  return text;
}

// The data of an N x N transportation model as bench/transport_files.py writes it: plant and
// market names, supplies, demands and a cost matrix, a row a line (N = 1600 gives 10 MB).
inline std::string transportation_data(int side) {
  std::mt19937 random(7);
  std::string text = "Plants = {" + quoted_names("P", side) + "};\nMarkets = {" +
                     quoted_names("M", side) + "};\nsupply = [" + number_list(random, side) +
                     "];\ndemand = [" + number_list(random, side) + "];\ncost = [\n";
  for (int row = 0; row < side; ++row) {
    text += "  [" + number_list(random, side) + (row + 1 < side ? "],\n" : "]];\n");
  }
  return text;
}

// Two declarations, then a commented parameter every two lines, then the objective: a model
// of `lines` lines.
inline std::string model_of_lines(int lines) {
  std::string text = "range R = 1..10;\ndvar float+ x[R];\n";
  for (int line = 3; line < lines - 1; line += 2) {
    text += "// cost " + std::to_string(line) + "\nfloat c" + std::to_string(line) + " = " +
            std::to_string(line % 97) + ".5;\n";
  }
  return text + "minimize sum(i in R) x[i];\n";
}

// A model whose objective is one flat sum of `terms` terms written on line 3 alone.
inline std::string long_sum_model(int terms) {
  std::string text = "range R = 1.." + std::to_string(terms) + ";\ndvar float+ x[R];\nmaximize ";
  for (int term = 1; term <= terms; ++term) {
    text += (term > 1 ? "+x[" : "x[") + std::to_string(term) + "]";
  }
  return text + ";\nsubject to {\n  forall(i in R) x[i] <= 1;\n}\n";
}

} // namespace kelvane_bench
