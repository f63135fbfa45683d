// The Tcl interpreter with Tk loaded, owned by one object on the thread that created it.
#pragma once

#include "kelvane_app/tk/obj.hpp"

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvane::tk {

// What an event handler tells Tk: go on with later bindings, or stop as "break" does.
enum class Flow { proceed, stop };

using Action = std::function<void()>;
using Handler = std::function<Flow(const std::vector<std::string>& args)>;
using ErrorReporter = std::function<void(const std::string& message)>;

class Interp;

// Hands actions to the interpreter's thread; a copy may be used from any thread and outlive
// the interpreter, after which its posts are dropped.
class MainThreadPoster {
public:
  MainThreadPoster(Tcl_ThreadId thread, std::weak_ptr<Interp*> target)
      : thread_(thread), target_(std::move(target)) {}
  void post(std::function<void()> action) const;

private:
  Tcl_ThreadId thread_;
  std::weak_ptr<Interp*> target_;
};

class Interp {
public:
  // Creates the interpreter, loads Tk (the root window ".", of class "Kelvane"), registers the
  // application as "kelvane" and installs the background-error handler.
  Interp();
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  Tcl_Interp* raw() const noexcept { return interp_; }

  // Runs one Tcl command whose words are the given values; throws TclError on failure.
  template <class... Args> Obj call(const Args&... args) {
    std::array<Obj, sizeof...(Args)> words{Obj(args)...};
    return call_words(words);
  }
  Obj call_words(std::span<const Obj> words);
  // Evaluates a constant script of our own (theme and layout definitions); never user data.
  std::string eval(const std::string& script);

  // Registers a C++ function as a Tcl command with a fresh name, which is returned. The
  // function gets the command's arguments; exceptions become Tcl errors.
  std::string command(Handler handler);
  std::string command(Action action);
  void delete_command(const std::string& name);

  // Timers of the event loop. after_cancel of a spent or unknown id does nothing.
  std::string after(int milliseconds, Action action);
  std::string after_idle(Action action);
  void after_cancel(const std::string& id);

  // Runs action on the interpreter's thread, in posting order; callable from any thread.
  void post_to_main(Action action);
  // A poster for worker threads, which must not hold on to the interpreter itself.
  MainThreadPoster poster() const { return MainThreadPoster(thread_, alive_); }

  // Handles at most one pending event without waiting; true when one was handled.
  bool pump_once();
  // Runs the event loop until quit() or until the root window is gone.
  void mainloop();
  void quit() noexcept { quit_requested_ = true; }
  bool root_exists();

  // Errors of callbacks run by the event loop go here (stderr through the logger by default).
  void set_error_reporter(ErrorReporter reporter) { reporter_ = std::move(reporter); }
  void report_error(const std::string& message) const;

  // A fresh name for a global Tcl variable.
  std::string new_variable_name();

private:
  struct Timer;
  std::string schedule(const std::string& when, Action action);
  void fire_timer(Timer* timer);

  Tcl_Interp* interp_ = nullptr;
  Tcl_ThreadId thread_ = nullptr;
  bool quit_requested_ = false;
  unsigned long next_name_ = 0;
  ErrorReporter reporter_;
  std::unordered_map<std::string, std::string> timer_commands_;
  std::shared_ptr<Interp*> alive_;
};

} // namespace kelvane::tk
