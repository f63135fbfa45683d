#include "gui_fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace kelvane::testing {

void ScriptedDialogs::info(const std::string& title, const std::string& message) {
  calls.push_back({"info", title, message});
}

void ScriptedDialogs::warning(const std::string& title, const std::string& message) {
  calls.push_back({"warning", title, message});
}

void ScriptedDialogs::error(const std::string& title, const std::string& message) {
  calls.push_back({"error", title, message});
}

bool ScriptedDialogs::ask_yes_no(const std::string& title, const std::string& message) {
  calls.push_back({"yes_no", title, message});
  // The hook is cleared before it runs, so a question raised from inside it does not run it again.
  if (auto during = std::exchange(while_asking, nullptr)) {
    during();
  }
  // An unscripted question marks the test as failed but still answers no, so the window code can
  // carry on.
  if (yes_no_answers.empty()) {
    ADD_FAILURE() << "unexpected question: " << title << ": " << message;
    return false;
  }
  bool answer = yes_no_answers.front();
  yes_no_answers.pop_front();
  return answer;
}

// There is no answer queue for this kind of question: asking it fails the test, and cancel is
// returned.
tk::Answer ScriptedDialogs::ask_yes_no_cancel(const std::string& title,
                                              const std::string& message) {
  calls.push_back({"yes_no_cancel", title, message});
  ADD_FAILURE() << "unexpected question: " << title;
  return tk::Answer::cancel;
}

std::optional<std::string> ScriptedDialogs::open_file(const std::string& title,
                                                      const tk::FileTypes&) {
  calls.push_back({"open_file", title, ""});
  // The single-file dialogs share one queue, so a test must list its paths in the order the
  // dialogs will open, whether they load or save.
  return next_file_answer();
}

std::optional<std::string> ScriptedDialogs::save_file(const std::string& title, const std::string&,
                                                      const tk::FileTypes&) {
  calls.push_back({"save_file", title, ""});
  return next_file_answer();
}

std::optional<std::string> ScriptedDialogs::save_file_named(const std::string& initial_file,
                                                            const std::string&,
                                                            const tk::FileTypes& file_types) {
  calls.push_back({"save_file_named", "", initial_file});
  // open_files stores its types in the same field, so it holds those of whichever of the two
  // dialogs ran last.
  last_file_types = file_types;
  return next_file_answer();
}

std::vector<std::string> ScriptedDialogs::open_files(const std::string& title,
                                                     const tk::FileTypes& file_types) {
  calls.push_back({"open_files", title, ""});
  last_file_types = file_types;
  if (files_answers.empty()) {
    return {};
  }
  std::vector<std::string> answer = files_answers.front();
  files_answers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedDialogs::next_file_answer() {
  if (file_answers.empty()) {
    return std::nullopt;
  }
  std::string answer = file_answers.front();
  file_answers.pop_front();
  return answer;
}

SyntaxReport ScriptedSyntax::check_model(const std::string& code) const {
  // Counted before the wait, so a test can see that a held check has begun.
  ++model_checks;
  {
    // The lock must end with this block: wait_while_held takes the same mutex, which is not
    // recursive, and would deadlock.
    std::lock_guard lock(gate_);
    last_model_code = code;
  }
  wait_while_held(code);
  return model_report;
}

SyntaxReport ScriptedSyntax::check_data(const std::string& code) const {
  ++data_checks;
  wait_while_held(code);
  return data_report;
}

CommentAndStringSpans
ScriptedSyntax::model_comment_and_string_spans(std::string_view code,
                                               const GiveUpCheck& give_up) const {
  if (on_lex) {
    on_lex();
  }
  // The qualified call reaches the base lexer; an unqualified one would dispatch back to this
  // override and recurse.
  CommentAndStringSpans lexed = SyntaxToolkit::model_comment_and_string_spans(code, give_up);
  lexes_given_up += lexed.given_up ? 1 : 0;
  return lexed;
}

void ScriptedSyntax::hold(std::optional<std::string> only_text) {
  std::lock_guard lock(gate_);
  held_ = true;
  held_text_ = std::move(only_text);
}

void ScriptedSyntax::release() {
  {
    std::lock_guard lock(gate_);
    held_ = false;
  }
  // Notified after the mutex is freed, so woken checks can take it at once. All waiters are woken,
  // since several checks may be held.
  released_.notify_all();
}

void ScriptedSyntax::wait_while_held(const std::string& code) const {
  std::unique_lock lock(gate_);
  // With "a" held, a check of "b" passes and one of "a" waits; with no text named, every check
  // waits. The predicate is tested again on each wake-up, so a spurious one lets nothing through.
  released_.wait(lock, [&] { return !held_ || (held_text_ && *held_text_ != code); });
}

GuiTest::GuiTest() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The test name and process id keep test processes running side by side out of each other's
  // folders.
  work_dir = std::filesystem::temp_directory_path() /
             ("kelvane-gui-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(work_dir);
  std::filesystem::create_directories(work_dir / "config");
  previous_dir = std::filesystem::current_path();
  // The current directory and the environment belong to the whole process, so both are set before
  // a window exists.
  std::filesystem::current_path(work_dir);
  ::setenv("XDG_CONFIG_HOME", (work_dir / "config").c_str(), 1);
  options.dialogs = dialogs;
  options.syntax = syntax;
  options.browser = [this](const std::string& url) { opened_urls.push_back(url); };
  // Fixed to true so that results do not depend on what Python has installed on the machine.
  options.gurobipy_importable = [] { return true; };
  // The window's default, itself, would be this test program.
  options.solver_worker_program = KELVANE_PROGRAM;
  // No test asks a real provider: every listing is empty unless a test gives its own.
  for (Provider provider : zendro::genai::kProviders) {
    options.model_listers[provider] = [] { return std::vector<std::string>{}; };
  }
}

// The window goes first because its callbacks write to fixture members, and background_errors,
// declared after it, would otherwise be destroyed before it. The process then leaves the folder
// before it is deleted. Errors are checked last so that those raised while closing count too;
// front() is evaluated only if the check fails.
GuiTest::~GuiTest() {
  ide.reset();
  std::filesystem::current_path(previous_dir);
  std::filesystem::remove_all(work_dir);
  EXPECT_TRUE(background_errors.empty()) << background_errors.front();
}

void GuiTest::write_settings(const std::string& text) {
  // The constructor creates just the outer config folder, so the parent of the settings file may
  // still be missing.
  std::filesystem::create_directories(settings_path().parent_path());
  std::ofstream(settings_path(), std::ios::binary) << text;
}

std::filesystem::path GuiTest::settings_path() const {
  return work_dir / "config" / "kelvane" / "settings.json";
}

std::string GuiTest::read_settings() const {
  return read_file(settings_path());
}

// Options are handed over here, so later changes to the fixture's `options` come too late for a
// test that needs them at construction. The reporter can be attached only once the window has its
// interpreter.
ZEZOZO& GuiTest::start() {
  ide = std::make_unique<ZEZOZO>(options);
  ide->interp().set_error_reporter(
      [this](const std::string& message) { background_errors.push_back(message); });
  return *ide;
}

bool GuiTest::pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so one that already holds succeeds even with a zero
  // limit. The thread sleeps only when no event was handled.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    if (!ide->interp().pump_once()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

bool GuiTest::wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return pump_until(condition, limit);
}

void GuiTest::pump_for(std::chrono::milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  // The condition itself ends the wait; the doubled limit just keeps the outer deadline from
  // coming first.
  pump_until([&] { return std::chrono::steady_clock::now() > deadline; }, duration * 2);
}

bool GuiTest::finish_colouring(std::chrono::milliseconds limit) {
  return pump_until([&] { return !ide->colouring_pending(); }, limit);
}

void GuiTest::focus_editor(const tk::Text& editor) {
  // The first update carries out pending layout and mapping before focus is forced; the second
  // processes the events that follow.
  ide->interp().call("update");
  ide->interp().call("focus", "-force", editor.path());
  ide->interp().call("update");
}

std::string GuiTest::call(const std::vector<std::string>& words) {
  std::vector<tk::Obj> objs(words.begin(), words.end());
  return ide->interp().call_words(objs).str();
}

std::string GuiTest::range_text(const tk::Text& editor, const std::string& tag) {
  std::string joined;
  auto ranges = editor.tag_ranges(tag);
  // Tag ranges are a flat list of start and end indices. Ranges 1.0 1.3 2.0 2.2 over lines "abc"
  // and "de" give "abc|de".
  for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
    joined += (joined.empty() ? "" : "|") + editor.get(ranges[i], ranges[i + 1]);
  }
  return joined;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<PlantedLink> links_planted_in_tmp(const std::filesystem::path& work_dir,
                                              const std::filesystem::path& outside) {
  const std::filesystem::path tmp = work_dir / "tmp";
  // Each case starts from an empty tmp and an outside file holding "keep".
  auto afresh = [=](std::function<void()> plant) {
    // Captured by value, because the case runs after this function has returned.
    return [=] {
      // remove_all deletes a link itself and not its target, so a tmp linked elsewhere by an
      // earlier case leaves `outside` intact.
      std::filesystem::remove_all(tmp);
      std::filesystem::create_directory(tmp);
      std::ofstream(outside / "victim") << "keep";
      plant();
    };
  };
  auto link_refusal = [&](const char* name) {
    return "'" + (tmp / name).string() + "' is a link: nothing is written through it";
  };
  return {
      {"a link for the model file",
       afresh([=] { std::filesystem::create_symlink(outside / "victim", tmp / "temp_model.mod"); }),
       link_refusal("temp_model.mod")},
      {"a link for the data file",
       afresh([=] { std::filesystem::create_symlink(outside / "victim", tmp / "temp_data.dat"); }),
       link_refusal("temp_data.dat")},
      {"a dangling link for the model file", afresh([=] {
         std::filesystem::create_symlink(outside / "new.mod", tmp / "temp_model.mod");
       }),
       link_refusal("temp_model.mod")},
      {"tmp linked to a folder elsewhere", afresh([=] {
         // Plain remove suffices, as `afresh` has just made tmp an empty folder; the link can then
         // take its name.
         std::filesystem::remove(tmp);
         std::filesystem::create_symlink(outside, tmp);
       }),
       "The folder '" + tmp.string() + "' is a link to '" + outside.string() +
           "': nothing is written there"},
      {"tmp linked to a missing folder", afresh([=] {
         std::filesystem::remove(tmp);
         std::filesystem::create_symlink(outside / "gone", tmp);
       }),
       "The folder '" + tmp.string() + "' is a link to '" + (outside / "gone").string() +
           "': nothing is written there"},
  };
}

} // namespace kelvane::testing
