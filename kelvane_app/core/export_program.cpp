/*
 * Cuts a program down to the text to export and builds the file name to propose for it, working on
 * strings alone.
 */
#include "kelvane_app/core/export_program.hpp"

#include <filesystem>

namespace kelvane {

std::string exported_program_text(const std::string& program) {
  // "a\nb\n\n" becomes "a\nb" here and "a" below. With line feeds only, npos + 1 wraps to 0 and
  // the text is empty.
  std::string text = program.substr(0, program.find_last_not_of('\n') + 1);
  auto last_break = text.rfind('\n');
  return last_break == std::string::npos ? std::string() : text.substr(0, last_break);
}

std::string proposed_export_name(const std::optional<std::string>& model_file,
                                 zendro::SolverChoice solver) {
  const std::string suffix(zendro::solver_name(solver));
  if (!model_file || model_file->empty()) {
    return "model_" + suffix + ".py";
  }
  std::string name = std::filesystem::path(*model_file).filename().string();
  // A dot starts an extension only after some other character: "model.v1.txt" gives "model.v1",
  // while ".hidden" stays whole.
  auto first_other = name.find_first_not_of('.');
  auto dot = name.rfind('.');
  std::string base =
      first_other != std::string::npos && dot != std::string::npos && dot > first_other
          ? name.substr(0, dot)
          : name;
  return base + "_" + suffix + ".py";
}

} // namespace kelvane
