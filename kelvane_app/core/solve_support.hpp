// The window-free parts of a solve: the check of external data before the start, the
// results report and the elapsed-time text.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zendro/values/value.hpp"

namespace kelvane {

// Names the model declares external ("int n = ...;", "float cost[I] = ...;"), each once, in
// the order first declared. Comments are not told apart from code.
std::vector<std::string> external_parameter_names(std::string_view model_text);

// The text with each character inside the code-point spans [start, end) made a space (line
// breaks stay), so a text scan passes over comments and string literals a lexer found.
std::string blank_spans(std::string_view utf8,
                        const std::vector<std::pair<long long, long long>>& spans);

// The external names the data text does not provide (a name followed by "=" or "[").
std::vector<std::string> missing_external_data(std::string_view model_text,
                                               std::string_view data_text);

// Whether a solve's start, checked on a thread of its own, may still write its run files: a
// stop that comes first keeps it from writing; one that comes after the writes began finds
// them under way. Whichever of the two asks first wins.
class SolveStartGate {
public:
  // The thread's claim to write; false when the start was stopped first.
  bool begin_writing();
  // The window's stop; false when the writes have begun.
  bool stop_before_writing();
  bool stopped() const;

private:
  enum class State { checking, writing, stopped };
  bool leave_checking_for(State next);
  std::atomic<State> state_{State::checking};
};

// The report lines of a results record, each ending with "\n". Raises TypeError for a record
// that is not a mapping or a status that is not text, and AttributeError for a non-empty
// solution that is not a mapping; nothing is returned then.
std::vector<std::string> solve_report_lines(const zendro::Value& results,
                                            const std::string& solver_label);

// The status-bar text after a report: the message, else the status, else "Done". Raises
// TypeError for a non-empty message that is not text.
std::string solve_status_text(const zendro::Value& results);

// A failed solve's text with the temporary run file of an untitled editor ("model" or "data")
// named by that editor: "model file '<run_path>'" becomes "the model editor", and any other
// mention of the path "<model editor>".
std::string name_run_file(std::string text, const std::string& run_path, const std::string& editor);

// "Elapsed HH:MM:SS" for whole seconds since the start; a negative difference shows zero.
std::string format_elapsed(double seconds);

} // namespace kelvane
