// The check every method runs on what a provider wrote: parse the model and the data, check
// the data against the declarations, and solve with the "scipy" back end under a short time
// limit. Runs the toolkit in this process and Python in a child process; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zendro::genai {

struct CheckOptions {
  double time_limit_seconds = 10.0;
};

struct CheckReport {
  bool parsed = false;       // model and data parse
  bool data_matches = false; // the data fits the declarations and the program was generated
  bool solved = false;       // the solver ran and returned a status
  bool passed = false;       // ...and found a solution (optimal, or feasible at the limit)
  std::string status;        // the solver's status when it ran
  std::optional<std::string> objective;
  // The first failure: "Parser Error on line 4 of the model: ...", "Semantic Error on line 2
  // of the model: ...", "The solve ended INFEASIBLE: Model is infeasible." ...
  std::string error;

  // One paragraph: what was checked and how it ended.
  std::string summary() const;
};

CheckReport check_model(std::string_view model_text, std::string_view data_text,
                        const CheckOptions& options = {});

} // namespace zendro::genai
