// The solver a generated program runs on. Its name is what the command line, the window's
// menu, the worker's arguments and run_program.py use.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "zendro/values/value.hpp"

namespace zendro {

// gurobi: the installed gurobipy; scipy: the gurobipy-compatible layer on SciPy's HiGHS.
enum class SolverChoice { gurobi, scipy };

constexpr std::array<SolverChoice, 2> kSolverChoices{SolverChoice::gurobi, SolverChoice::scipy};

constexpr std::string_view solver_name(SolverChoice choice) {
  return choice == SolverChoice::gurobi ? "gurobi" : "scipy";
}

// The choice a name stands for; none for any other name.
constexpr std::optional<SolverChoice> parse_solver_choice(std::string_view name) {
  for (SolverChoice choice : kSolverChoices) {
    if (solver_name(choice) == name) {
      return choice;
    }
  }
  return std::nullopt;
}

// The choice a name stands for. Raises ValueError for any other name.
inline SolverChoice solver_choice_of(std::string_view name) {
  if (const std::optional<SolverChoice> choice = parse_solver_choice(name)) {
    return *choice;
  }
  throw ValueError("Unknown solver '" + std::string(name) + "': choose \"gurobi\" or \"scipy\".");
}

} // namespace zendro
