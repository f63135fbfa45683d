// Construction of the window, the close sequence, help links and the About box.
#include "kelvane_app/core/assistant_files.hpp"
#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/zezozo.hpp"

#include "zendro/posix/install_paths.hpp"
#include "zendro/posix/spawn.hpp"
#include "zendro/posix/temp_folder.hpp"
#include "zendro/values/value.hpp"

#include <sys/wait.h>

#include <system_error>
#include <thread>

namespace kelvane {
namespace {

// Builds the main window, carries it through its close and shows its help links and About box. The
// constructor fills empty options with built-in parts, loads the settings before creating the
// widgets that depend on them, restores the session and binds the events last. Message boxes go
// through ShortenedDialogs, which cuts long texts before passing them on. _on_close asks its
// questions first; once _shutting_down is set it stops the solve, saves and destroys the window.
// Links go through browser_, whose exceptions become an error box.
std::string font_family(tk::Interp& interp, const std::string& named_font) {
  return interp.call("font", "actual", named_font, "-family").str();
}

// Why the opener of pages could not start, naming the program.
std::string opener_failure(const std::string& opener, const std::error_code& code) {
  // Compares with a portable condition, so a code from the system category with the value ENOENT
  // matches too.
  if (code == std::errc::no_such_file_or_directory) {
    return opener + ", the program that opens pages in the browser, is not installed";
  }
  return opener + ": " + code.message();
}

// Starts the desktop's opener for the address, without a shell; throws OSError when it cannot.
void open_in_browser(const std::string& url) {
#ifdef __APPLE__
  const char* opener = "open";
#else
  const char* opener = "xdg-open";
#endif
  // Declared outside the try because the thread below needs it. That thread captures it by value,
  // as it is detached and can outlive this call.
  pid_t pid = 0;
  try {
    zendro::SpawnFileActions actions;
    zendro::SpawnAttributes attributes;
    pid = zendro::spawn_process({opener, url}, zendro::current_environment(), actions, attributes,
                                zendro::ProgramLookup::InPath);
  } catch (const std::system_error& error) {
    // The type name given here is what error_line puts before the colon when _open_url shows the
    // failure.
    throw zendro::PyError("OSError", opener_failure(opener, error.code()));
  }
  // The opener hands over to the browser and ends; reap it off the Tk thread.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

// Message boxes get at most MESSAGE_BOX_TEXT_LIMIT characters of a message: a box as wide as
// a long quoted token is more than the X server can draw.
class ShortenedDialogs : public tk::Dialogs {
public:
  // Shares ownership of the wrapped dialogs, so they live at least as long as this object.
  explicit ShortenedDialogs(std::shared_ptr<tk::Dialogs> shown) : shown_(std::move(shown)) {}
  void info(const std::string& title, const std::string& message) override {
    shown_->info(shorter(title), shorter(message));
  }
  void warning(const std::string& title, const std::string& message) override {
    shown_->warning(shorter(title), shorter(message));
  }
  void error(const std::string& title, const std::string& message) override {
    shown_->error(shorter(title), shorter(message));
  }
  bool ask_yes_no(const std::string& title, const std::string& message) override {
    return shown_->ask_yes_no(shorter(title), shorter(message));
  }
  tk::Answer ask_yes_no_cancel(const std::string& title, const std::string& message) override {
    return shown_->ask_yes_no_cancel(shorter(title), shorter(message));
  }
  // This and the other file choosers pass their arguments on unshortened; they show no message,
  // and a cut file name or extension would change the result.
  std::optional<std::string> open_file(const std::string& title,
                                       const tk::FileTypes& file_types) override {
    return shown_->open_file(title, file_types);
  }
  std::optional<std::string> save_file(const std::string& title,
                                       const std::string& default_extension,
                                       const tk::FileTypes& file_types) override {
    return shown_->save_file(title, default_extension, file_types);
  }
  std::optional<std::string> save_file_named(const std::string& initial_file,
                                             const std::string& default_extension,
                                             const tk::FileTypes& file_types) override {
    return shown_->save_file_named(initial_file, default_extension, file_types);
  }
  std::vector<std::string> open_files(const std::string& title,
                                      const tk::FileTypes& file_types) override {
    return shown_->open_files(title, file_types);
  }

private:
  // Applied to titles as well as messages, each with the full limit to itself.
  static std::string shorter(const std::string& text) {
    return shortened_for_display(text, MESSAGE_BOX_TEXT_LIMIT);
  }
  std::shared_ptr<tk::Dialogs> shown_;
};

// The error as Python prints it: its type's name, and after a colon its message if it has one.
std::string error_line(const std::exception& error) {
  // The pointer form of dynamic_cast gives null for other exceptions instead of throwing. A
  // std::runtime_error with the text "no display" thus becomes "Exception: no display", and one
  // with an empty text just "Exception".
  const auto* python_like = dynamic_cast<const zendro::PyError*>(&error);
  std::string line = python_like != nullptr ? python_like->type_name() : "Exception";
  const std::string message = error.what();
  return message.empty() ? line : line + ": " + message;
}

} // namespace

// Dialogs, syntax, browser, icon path, model listers and worker program fall back to built-in ones
// when the option is empty. Dialogs handed in through the options are wrapped in ShortenedDialogs
// too, so they receive shortened texts. theme_var starts as "flatly", which the comparison with
// pending_theme_ below relies on.
ZEZOZO::ZEZOZO(ZezozoOptions options)
    : debug(options.debug),
      solver(interp_, std::string(zendro::solver_name(zendro::SolverChoice::gurobi))),
      theme_var(interp_, "flatly"), show_genai_panel_var(interp_, true),
      genai_selection_var(interp_, ""),
      dialogs_(std::make_shared<ShortenedDialogs>(
          options.dialogs ? options.dialogs : std::make_shared<tk::TkDialogs>(interp_))),
      syntax_(options.syntax ? options.syntax : zendro_syntax_toolkit()),
      browser_(options.browser ? options.browser : open_in_browser),
      icon_path_(options.icon_path.empty() ? zendro::application_icon_file() : options.icon_path),
      model_listers_(options.model_listers.empty() ? toolkit_model_listers()
                                                   : options.model_listers),
      genai_method_module_(options.genai_method_module),
      solver_worker_program_(options.solver_worker_program.empty()
                                 ? std::string(zendro::kSelfExecutable)
                                 : options.solver_worker_program) {
  write_run_file_ = options.write_run_file ? options.write_run_file : RunFileWriter(write_run_text);
  zendro::remove_abandoned_run_folders();
  zendro::remove_abandoned_folders(GENERATE_FOLDER_PREFIX);
  std::error_code no_folder;
  // The error_code form keeps a deleted or unreadable working directory from stopping the start;
  // the cleanup there is then skipped.
  if (std::filesystem::path working = std::filesystem::current_path(no_folder); !no_folder) {
    remove_abandoned_writes(working);
  }
  interp_.call("wm", "title", ".", "Kelvane");
  _configure_macos_application_identity("Kelvane");
  interp_.call("wm", "geometry", ".", "1150x700");
  editor_font_family = font_family(interp_, "TkFixedFont");
  interface_font_family = font_family(interp_, "TkDefaultFont");
  // The next four calls depend on their order: the path must be known before loading, and
  // _create_settings_variables uses the font size that _apply_loaded_settings sets. The variables
  // must exist before _save_settings can run, since it dereferences them.
  _init_settings_storage();
  nlohmann::json settings = _load_settings();
  _apply_loaded_settings(settings);
  _create_settings_variables(settings);
  _create_themes();
  style.emplace(interp_);
  style->theme_use("flatly");
  _set_icon();
  _setup_menu();
  _build_genai_model_menus_async();
  _setup_panes();
  _setup_status_bar();
  _setup_tag_configs();
  _apply_theme_colors();
  // The window has been built as "flatly", so a saved "flatly" needs no switch, "darkly" calls
  // set_theme, and another name is ignored.
  if (pending_theme_ && (*pending_theme_ == "flatly" || *pending_theme_ == "darkly") &&
      *pending_theme_ != theme_var.get()) {
    set_theme(*pending_theme_);
  }
  // A session that cannot be restored is logged and the window still opens.
  try {
    _load_session();
  } catch (const std::exception&) {
    log_failure("Restoring the last session");
  }
  // Reported only here because _load_settings ran before the panes and status bar were built.
  if (settings_notice_) {
    _report_to_user(*settings_notice_);
  }
  _update_caret_position(model_text);
  _start_initial_solver_probe(options.gurobipy_importable);
  _bind_shortcuts();
  // Replaces Tk's default of destroying the window at once, so closing it from the title bar goes
  // through the questions and saves of _on_close.
  interp_.call("wm", "protocol", ".", "WM_DELETE_WINDOW", _command([this] { _on_close(); }));
  // Queued rather than called, so it runs from the event loop after the constructor has returned
  // to it.
  interp_.after(0, [this] { _stabilize_initial_side_panel_width(); });
  // The leading "+" adds to the bindings already on the window instead of replacing them. A
  // binding on the toplevel also fires for the widgets inside it, so "%W" passes the path of the
  // resized widget for _on_window_resize to tell them apart.
  interp_.call("bind", ".", "<Configure>",
               "+" + interp_.command([this](const std::vector<std::string>& args) {
                 _on_window_resize(args.empty() ? std::nullopt
                                                : std::optional<std::string>(args.front()));
                 return tk::Flow::proceed;
               }) + " %W");
}

// A running worker goes with the window, and so does the file handler on its pipe.
ZEZOZO::~ZEZOZO() {
  _cleanup_solver_ipc();
}

std::string ZEZOZO::_command(std::function<void()> action) {
  return interp_.command(std::move(action));
}

bool ZEZOZO::_has_unsaved_editor_text() {
  return _editor_has_unsaved_text(model_text, model_file) ||
         _editor_has_unsaved_text(data_text, data_file);
}

// Tk keeps a newline of its own at the end of a text widget; "end-1c" leaves it out of the
// remembered text.
void ZEZOZO::_mark_editor_saved(const tk::Text& editor) {
  _mark_editor_saved(editor, editor.get("1.0", "end-1c"));
}

// Remembers the text it is given, which need not be what the editor holds by now. The widget path
// is the key, so a later call for the same editor replaces the entry.
void ZEZOZO::_mark_editor_saved(const tk::Text& editor, std::string text) {
  _saved_editor_text[editor.path()] = std::move(text);
}

// Can be entered again while one of its questions is open, hence the two tests of _shutting_down.
// Until that flag is set, each return leaves the window open and usable.
void ZEZOZO::_on_close() {
  if (_shutting_down) {
    return;
  }
  // The question describes the files as a solve's start leaves them.
  if (!_settle_solve_start_before_closing()) {
    return;
  }
  // The question appears only when there is unsaved text; answering no cancels the close.
  if (_has_unsaved_editor_text() &&
      !dialogs_->ask_yes_no("Exit", "The model or data has unsaved changes.\n\n"
                                    "Close Kelvane and discard them?")) {
    return;
  }
  if (_shutting_down) {
    return; // closed while the question was open
  }
  // Set before stop_model, so a close request that arrives during the shutdown returns at the
  // first test.
  _shutting_down = true;
  // A solve that fails to stop is logged, and the settings and session are still saved.
  try {
    stop_model();
  } catch (const std::exception&) {
    log_failure("Stopping the solve before closing");
  }
  _standby_worker.reset(); // it ends by itself once its input closes
  // Reads Tk variables, so it comes before the window is destroyed. It reports its own failures on
  // the console, and a failed write does not stop the close.
  _save_settings();
  _save_session();
  // The destructor ends the event loop on leaving the function, even if closing the find dialogs
  // or destroying the window throws; otherwise the program could go on running without a window.
  struct QuitAfter {
    tk::Interp& interp;
    ~QuitAfter() { interp.quit(); }
  } quit_after{interp_};
  _close_find_replace_dialogs();
  interp_.call("destroy", ".");
}

// Relies on browser_ throwing when it fails. open_in_browser does so only when the opener cannot
// be started; the exit status of one that did start is discarded, so no box appears for it.
void ZEZOZO::_open_url(const std::string& url) {
  try {
    browser_(url);
  } catch (const std::exception& error) {
    dialogs_->error("Open URL", "Failed to open URL:\n" + url + "\n\n" + error_line(error));
  }
}

std::string ZEZOZO::about_text() const {
  std::string version = KELVANE_TOOLKIT_VERSION;
  std::string year = KELVANE_TOOLKIT_YEAR;
  if (version.empty() || year.empty()) {
    version = "unknown";
    year.clear();
  }
  std::string attribution = "The Kelvane developers, on the zendro optimisation toolkit.";
  return "Kelvane " + version + "\n\n" + (year.empty() ? "" : "\xC2\xA9 " + year + " ") +
         attribution;
}

void ZEZOZO::show_about() {
  dialogs_->info("About Kelvane", about_text());
}

} // namespace kelvane
