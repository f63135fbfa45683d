// "Quiller": first a structured table of the model (sets, parameters,
// variables, objective, constraints), then the code written from it, then a consistency check
// of the two: the names of the table are looked up in the model, and the provider compares
// table and code with that finding and the zendro check in hand.
#include <cctype>

#include "zendro/genai/method_support.hpp"
#include "zendro/genai/methods.hpp"
#include "zendro/genai/prompts.hpp"

namespace zendro::genai {

namespace {

// The column order matters: tabled_names takes the second cell of each row as the name, so Name
// must stay directly after Kind.
constexpr std::string_view kTabulate =
    "First write a table of the model, no code: one Markdown table with the columns "
    "Kind | Name | Indexed over | Domain | Meaning, and one row for every set, parameter (with "
    "its values), decision variable, the objective and every constraint. Use the names the "
    "OPL model will use.";

constexpr std::string_view kImplement =
    "Write the model and data that implement exactly this table: one declaration or "
    "constraint for every row, with the same names, index sets and domains.";

// The word CONSISTENT is not looked for in this method; the verdict is judged by the blocks that
// split_reply finds in it.
constexpr std::string_view kCompare =
    "Compare the model table with the model and data: every row must have its declaration "
    "or constraint and every declaration its row, with the same index sets and domains. If "
    "they agree and the check passed, reply with the single word CONSISTENT. Otherwise reply "
    "with the whole corrected model in a ```model block and the whole corrected data in a "
    "```data block.";

constexpr std::string_view kTabulateCurrent =
    "Write a table of the model below, no code: one Markdown table with the columns "
    "Kind | Name | Indexed over | Domain | Meaning, and one row for every set, parameter, "
    "decision variable, the objective and every constraint. Do not answer the question yet.";

// Accepts letters, digits and underscores with no digit in front; empty text is refused before
// front() is read.
bool is_identifier(std::string_view text) {
  if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front())) != 0)
    return false;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_')
      return false;
  }
  return true;
}

bool contains_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !is_identifier(text.substr(at - 1, 1));
    const bool ends =
        at + word.size() == text.size() || !is_identifier(text.substr(at + word.size(), 1));
    if (starts && ends)
      return true;
  }
  return false;
}

std::string trimmed_cell(std::string_view cell) {
  // Spaces and backquotes are removed in any mixture, so " `cost` " becomes "cost". Other marks
  // stay, and is_identifier then rejects the cell.
  while (!cell.empty() && (cell.front() == ' ' || cell.front() == '`'))
    cell.remove_prefix(1);
  while (!cell.empty() && (cell.back() == ' ' || cell.back() == '`'))
    cell.remove_suffix(1);
  return std::string(cell);
}

// The identifiers in the Name column of the model table's rows.
std::vector<std::string> tabled_names(std::string_view model_table) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < model_table.size()) {
    // The last line may lack a newline: find then gives npos, and min turns it into the end of the
    // text. `start` moves past the end and the loop stops.
    const std::size_t end = std::min(model_table.find('\n', start), model_table.size());
    const std::string_view line = model_table.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with('|'))
      continue;
    // The row's opening bar is at 0, so these are the bars on either side of the second cell. In
    // "| Set | `I` | - |" they are at 6 and 12; the 5 characters between them trim to "I".
    const std::size_t first = line.find('|', 1);
    const std::size_t second = first == std::string_view::npos ? first : line.find('|', first + 1);
    if (second == std::string_view::npos)
      continue;
    std::string name = trimmed_cell(line.substr(first + 1, second - first - 1));
    // Drops the heading row and the dashes below it. A cell such as "x[i]" is no identifier
    // either, so it takes no part in the comparison.
    if (is_identifier(name) && name != "Name")
      names.push_back(std::move(name));
  }
  return names;
}

// "Names of the model table missing from the model: a, b." or "Every name ... appears ...".
std::string name_comparison(std::string_view model_table, const Draft& draft) {
  std::string missing;
  for (const std::string& name : tabled_names(model_table)) {
    if (!contains_word(draft.model, name))
      missing += (missing.empty() ? "" : ", ") + name;
  }
  // Also the outcome when the table yields no names at all.
  if (missing.empty())
    return "Every name of the model table appears in the model.";
  return "Names of the model table missing from the model: " + missing + ".";
}

class QuillerMethod : public ReasoningMethod {
public:
  QuillerMethod()
      : ReasoningMethod({"zendro_quiller", "Quiller",
                         "a model table first, the code written from it, then a consistency check "
                         "of the two."}) {}

protected:
  // Makes three requests: the table, the code from the table, and the comparison in reconcile().
  // The check runs before the comparison because its summary is part of that request.
  CheckedDraft generate(MethodRun& run, const GenerationTask& task) const override {
    const std::string model_table =
        run.ask(generation_conversation(task, kTabulate), "a model table");
    // The second request is a new conversation, so the table has to be quoted in it.
    const std::string implementation_request =
        "The model table:\n\n" + model_table + "\n\n" + std::string(kImplement);
    const Draft draft = run.read_draft(run.ask(
        generation_conversation(task, implementation_request), "the model from the model table"));
    return reconcile(run, model_table, run.check(draft));
  }

  // The table of the current model serves as preparation for the answer; the name comparison and
  // reconcile() are not used here.
  FeedbackDraft answer(MethodRun& run, const FeedbackTask& task) const override {
    const std::string model_table =
        run.ask(feedback_conversation(task, kTabulateCurrent), "a model table");
    return run.ask_answer(
        feedback_conversation(task, "A table of the current model:\n\n" + model_table),
        "an answer");
  }

private:
  // Asks the provider to compare table and code, giving it the name finding and the check's
  // summary. The finding itself decides nothing: it goes into the progress line and the request,
  // and the draft changes only through a correction.
  static CheckedDraft reconcile(MethodRun& run, const std::string& model_table,
                                CheckedDraft checked) {
    const std::string names = name_comparison(model_table, checked.draft);
    run.report("Consistency: " + names);
    const std::string request = "The model table:\n\n" + model_table + "\n\n" +
                                fenced_model_and_data(checked.draft.model, checked.draft.data) +
                                "\n\n" + names + "\nThe zendro check: " + checked.report.summary() +
                                "\n\n" + std::string(kCompare);
    // This conversation holds the general instructions and the request, not the user's prompt, so
    // the table stands in for the problem.
    const ReplyParts verdict = split_reply(run.ask(
        {system_message(generation_instructions()), user_message(request)}, "a consistency check"));
    std::optional<CheckedDraft> corrected = no_worse_correction(run, checked, verdict);
    // Without an accepted correction the checked draft is returned as it came in.
    return corrected ? std::move(*corrected) : std::move(checked);
  }
};

} // namespace

// Built once on first use and shared from then on, which works because the method object holds no
// state of a call.
const MethodModule& quiller_method() {
  static const QuillerMethod method;
  return method;
}

} // namespace zendro::genai
