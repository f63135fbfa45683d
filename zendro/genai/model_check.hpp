// The check every method runs on what a provider wrote: parse the model and the data, check
// the data against the declarations, and solve on SciPy's HiGHS under a short time
// limit. The check runs in a process of its own (the toolkit's `zendro` started in a check
// role) with a memory and a time limit, so no model can take the caller down; safe on any
// thread. A check that runs out of time says so and how far it got: that is no fault found
// in the model.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zendro/posix/child_process.hpp"

namespace zendro::genai {

// The address space the check's process, its Python included, may take: 2 GB, or a quarter of
// the physical memory where that is less.
std::uint64_t check_memory_limit();

struct CheckOptions {
  double time_limit_seconds = 10.0;
  std::uint64_t memory_limit = check_memory_limit(); // bytes
  // Raised: the check's process is killed (or never started) and check_model throws
  // zendro::ProcessCancelled.
  std::shared_ptr<const Cancellation> cancellation;
};

struct CheckReport {
  bool parsed = false;       // model and data parse
  bool data_matches = false; // the data fits the declarations and the program was generated
  bool solved = false;       // the solver ran and returned a status
  bool passed = false;       // ...and found a solution (optimal, or feasible at the limit)
  bool timed_out = false;    // the check ran out of time after the stages marked above
  std::string status;        // the solver's status when it ran
  std::optional<std::string> objective;
  // The first failure: "Parser Error on line 4 of the model: ...", "Semantic Error on line 2
  // of the model: ...", "The solve ended INFEASIBLE: Model is infeasible." ...; or why the
  // check did not finish: "The check ran out of time while solving: ..."
  std::string error;

  // The check found a fault in the model or data (one that ran out of time found none).
  bool failed() const noexcept { return !passed && !timed_out; }

  // One paragraph: what was checked and how it ended.
  std::string summary() const;
};

// The check, in a process of its own.
CheckReport check_model(std::string_view model_text, std::string_view data_text,
                        const CheckOptions& options = {});

// Called with the report so far each time the check has passed a stage (parsed, program
// generated).
using StageReached = std::function<void(const CheckReport&)>;

// The check in this process: what the check's own process runs.
CheckReport check_model_here(std::string_view model_text, std::string_view data_text,
                             const CheckOptions& options = {}, const StageReached& reached = {});

// The first argument that starts `zendro` as the check's process.
inline constexpr std::string_view kModelCheckRole = "--model-check-role";

// The check's process: `zendro --model-check-role SECONDS` reads the model and data texts, in
// the value codec's form, from standard input and writes a report on standard output, in
// that form on a line of its own, at each stage it passes and at the end. Returns the exit
// status.
int model_check_role(std::string_view time_limit_text);

} // namespace zendro::genai
