// The assistant's call forms: what the window hands a reasoning method and what it gets back.
//
// Every call runs on the caller's thread, blocks until the provider has answered (and the
// answer has been checked), never touches Tk, and may run on any thread, several at once.
// Every failure is an exception whose text is fit to show the user; provider keys never
// appear in it, nor in a progress line or a log record.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/posix/child_process.hpp"

namespace zendro::genai {

// One attached image, read when the call starts.
struct PromptImage {
  std::string path;
};

// What the composer built: the text (trailing white space removed) and the attached images.
// A plain-text prompt is a PromptInput without images.
struct PromptInput {
  std::string text;
  std::vector<PromptImage> images;
};

// One line of progress ("Requesting a draft from openai gpt-4o..."); may be called from the
// thread of the call, any number of times while it lasts.
using Progress = std::function<void(const std::string& line)>;

struct CallOptions {
  // The chosen model and the name of its provider (provider_name). When either is missing
  // or empty the call fails at once with "No GenAI model selected." and sends nothing; a name
  // of no provider fails it with a ProviderError.
  std::optional<std::string> model_name;
  std::optional<std::string> llm_provider;
  Progress progress; // may be empty: no progress lines
  // Once raised, the call's running check is killed and every later one refused: the call
  // ends with zendro::ProcessCancelled.
  std::shared_ptr<const Cancellation> cancellation = nullptr;
};

// What generative_feedback returns. A revision is proposed when its text is present and not
// empty; it has passed the check, or `feedback` says how it failed.
struct Feedback {
  std::string feedback;
  std::optional<std::string> revised_model;
  std::optional<std::string> revised_data;
};

// One reasoning method. The modules are immutable objects; calls share nothing.
class MethodModule {
public:
  virtual ~MethodModule() = default;

  virtual std::string_view key() const noexcept = 0;   // "zendro_standard"
  virtual std::string_view label() const noexcept = 0; // "Standard"
  // "zendro.genai." + key: the module's full name and the name of the logger it logs on.
  std::string name() const { return "zendro.genai." + std::string(key()); }

  // Turns the prompt into a model and its data, checks them with the toolkit (parse, data
  // checks, a short solve on SciPy), and writes them as UTF-8 to `model_path` and `data_path`,
  // two new files it creates itself (exclusively, never through a link; an existing file is
  // an error). Returns the assessment: what was checked and the outcome (status, objective)
  // or the error that remains.
  virtual std::string generative_solve(const PromptInput& prompt_input,
                                       const std::string& model_path, const std::string& data_path,
                                       const CallOptions& options) const = 0;

  // Answers the prompt about the model and data in the two files (an empty `data_path`:
  // no data) and may propose revised texts. The files are only read.
  virtual Feedback generative_feedback(const PromptInput& prompt_input,
                                       const std::string& model_path, const std::string& data_path,
                                       const CallOptions& options) const = 0;
};

} // namespace zendro::genai
