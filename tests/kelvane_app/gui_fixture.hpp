// A real IDE window in a temporary working folder with its own configuration folder.
#pragma once

#include "kelvane_app/zezozo.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::testing {

// Answers dialogs from a queue and records every call; never blocks.
class ScriptedDialogs : public tk::Dialogs {
public:
  struct Call {
    std::string kind;
    std::string title;
    std::string message;
  };
  void info(const std::string& title, const std::string& message) override;
  void warning(const std::string& title, const std::string& message) override;
  void error(const std::string& title, const std::string& message) override;
  bool ask_yes_no(const std::string& title, const std::string& message) override;
  tk::Answer ask_yes_no_cancel(const std::string& title, const std::string& message) override;
  std::optional<std::string> open_file(const std::string& title,
                                       const tk::FileTypes& file_types) override;
  std::optional<std::string> save_file(const std::string& title,
                                       const std::string& default_extension,
                                       const tk::FileTypes& file_types) override;
  // Records the proposed file name as the call's message.
  std::optional<std::string> save_file_named(const std::string& initial_file,
                                             const std::string& default_extension,
                                             const tk::FileTypes& file_types) override;
  std::vector<std::string> open_files(const std::string& title,
                                      const tk::FileTypes& file_types) override;

  std::vector<Call> calls;
  std::deque<bool> yes_no_answers;
  // Runs once inside the next question, as events do in a modal dialog's nested loop.
  std::function<void()> while_asking;
  // Paths the open and save dialogs answer with, in order; none when empty (cancelled).
  std::deque<std::string> file_answers;
  // What the multiple-file dialog answers, one choice per call; empty (cancelled) when none.
  std::deque<std::vector<std::string>> files_answers;
  // The file types the last multiple-file dialog offered.
  tk::FileTypes last_file_types;

private:
  std::optional<std::string> next_file_answer();
};

// Reports what a test scripts for the next checks, and counts them. Held, a check (of the
// one text named, or of any) waits to answer until released, as a long one does; it answers
// with the report as it is then.
class ScriptedSyntax : public SyntaxToolkit {
public:
  SyntaxReport check_model(const std::string& code) const override;
  SyntaxReport check_data(const std::string& code) const override;
  // The toolkit's lexer, after `on_lex` when set; counts the lexes given up.
  CommentAndStringSpans model_comment_and_string_spans(std::string_view code,
                                                       const GiveUpCheck& give_up) const override;
  void hold(std::optional<std::string> only_text = std::nullopt);
  void release();

  // Runs first in each lex of a model's comments and strings, on the lexing thread.
  std::function<void()> on_lex;
  mutable std::atomic<int> lexes_given_up = 0;

  SyntaxReport model_report;
  SyntaxReport data_report;
  mutable std::atomic<int> model_checks = 0;
  mutable std::atomic<int> data_checks = 0;
  mutable std::string last_model_code;

private:
  void wait_while_held(const std::string& code) const;
  mutable std::mutex gate_;
  mutable std::condition_variable released_;
  bool held_ = false;
  std::optional<std::string> held_text_;
};

// How long a window test waits at most for something to happen: another process or thread,
// the window's own passes.
inline constexpr std::chrono::milliseconds kProcessWait = std::chrono::seconds(30);

class GuiTest : public ::testing::Test {
protected:
  GuiTest();
  ~GuiTest() override;

  // Writes settings.json into the configuration folder before the window starts.
  void write_settings(const std::string& text);
  std::filesystem::path settings_path() const;
  std::string read_settings() const;
  // Builds the window; tests may change the options first.
  ZEZOZO& start();

  // The limit only ends a test that would otherwise hang: a loaded machine is slow.
  bool pump_until(const std::function<bool()>& condition,
                  std::chrono::milliseconds limit = kProcessWait);
  // Pumps until something that another process or thread does shows: a child started or
  // ended, a worker's answer. A loaded machine delays these by seconds; the limit only ends
  // a test that would otherwise hang.
  bool wait_for(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = kProcessWait);
  void pump_for(std::chrono::milliseconds duration);
  // Pumps until the editors' colouring passes have ended; false when one is still running.
  bool finish_colouring(std::chrono::milliseconds limit = kProcessWait);
  // Maps the window and gives the editor the keyboard focus.
  void focus_editor(const tk::Text& editor);
  std::string call(const std::vector<std::string>& words);
  std::string range_text(const tk::Text& editor, const std::string& tag);

  std::filesystem::path work_dir;
  std::filesystem::path previous_dir;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<ScriptedSyntax> syntax = std::make_shared<ScriptedSyntax>();
  std::vector<std::string> opened_urls;
  ZezozoOptions options;
  std::unique_ptr<ZEZOZO> ide;
  std::vector<std::string> background_errors;
};

// The whole content of a file, as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A link planted where the window writes its run files in the working folder's tmp, with the
// refusal it must give. `outside` is a folder beside the working folder.
struct PlantedLink {
  const char* planted;
  std::function<void()> plant;
  std::string refusal;
};
std::vector<PlantedLink> links_planted_in_tmp(const std::filesystem::path& work_dir,
                                              const std::filesystem::path& outside);

} // namespace kelvane::testing
