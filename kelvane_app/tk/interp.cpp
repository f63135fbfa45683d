/*
 * Bridges C++ callables and Tcl's event loop. Callbacks are registered as Tcl commands under
 * generated names, and run_command turns their arguments, results and exceptions into Tcl's terms.
 * Timers are such commands handed to "after", with timer_commands_ linking each timer id to its
 * command so that firing or cancelling removes both. Work from other threads arrives as queued Tcl
 * events instead, guarded by a weak pointer that expires when the interpreter goes away.
 */
#include "kelvane_app/tk/interp.hpp"

#include "zendro/values/logger.hpp"

#include <tk.h>

namespace kelvane::tk {
namespace {

constexpr const char* kApplicationName = "kelvane";

// Allocated per registered command and owned by Tcl, which hands it back to delete_command_data
// when the command is deleted or the interpreter goes.
struct CommandData {
  Interp* owner;
  Handler handler;
};

// Skips objv[0], the command's own name: a call "cmd a b" gives {"a", "b"}.
std::vector<std::string> command_arguments(int objc, Tcl_Obj* const objv[]) {
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(objc > 0 ? objc - 1 : 0));
  for (int i = 1; i < objc; ++i) {
    args.push_back(to_utf8(objv[i]));
  }
  return args;
}

// No exception may cross Tcl's C frames, so both handlers turn it into an error result. TCL_BREAK
// from a binding script makes Tk skip the remaining bindtags for that event.
int run_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* command = static_cast<CommandData*>(data);
  try {
    Flow flow = command->handler(command_arguments(objc, objv));
    return flow == Flow::stop ? TCL_BREAK : TCL_OK;
  } catch (const std::exception& error) {
    Tcl_SetObjResult(interp, new_string_obj(error.what()));
  } catch (...) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj("unknown C++ exception", -1));
  }
  return TCL_ERROR;
}

void delete_command_data(ClientData data) {
  delete static_cast<CommandData*>(data);
}

struct PostedAction {
  std::weak_ptr<Interp*> target;
  Action action;
};

// The header must stay the first member, because Tcl knows only the Tcl_Event pointer and
// run_posted_event casts it back.
struct PostedEvent {
  Tcl_Event header;
  PostedAction* payload;
};

// Returning 1 tells Tcl the event is done, so it unlinks and frees the event block; 0 would leave
// it queued. That free runs no destructors, hence the unique_ptr that takes over the payload
// first. If the interpreter is gone, the action is dropped unrun.
int run_posted_event(Tcl_Event* event, int /*flags*/) {
  std::unique_ptr<PostedAction> payload(reinterpret_cast<PostedEvent*>(event)->payload);
  auto target = payload->target.lock();
  if (!target) {
    return 1;
  }
  try {
    payload->action();
  } catch (const std::exception& error) {
    (*target)->report_error(error.what());
  } catch (...) {
    (*target)->report_error("unknown C++ exception");
  }
  return 1;
}

// Must run right after the call it checks, while the interpreter's result still holds that call's
// error text.
void check(Tcl_Interp* interp, int code) {
  if (code != TCL_OK) {
    throw TclError(to_utf8(Tcl_GetObjResult(interp)));
  }
}

// Tk_Init reads the main window's name from the argv variable; the window's class is that
// name capitalised. So the window is "kelvane" of class "Kelvane" (its WM_CLASS), which the
// desktop entry's StartupWMClass names.
void name_main_window(Tcl_Interp* interp) {
  Tcl_Obj* arguments = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(nullptr, arguments, Tcl_NewStringObj("-name", -1));
  Tcl_ListObjAppendElement(nullptr, arguments, Tcl_NewStringObj(kApplicationName, -1));
  if (Tcl_SetVar2Ex(interp, "argv", nullptr, arguments, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) ==
      nullptr) {
    throw TclError(to_utf8(Tcl_GetObjResult(interp)));
  }
}

} // namespace

struct Interp::Timer {
  Interp* owner;
  std::string id;
  Action action;
};

// The order matters: Tcl_FindExecutable comes before the interpreter is created, argv must be set
// before Tk_Init reads it, and the namespace must exist before the first command() puts a name in
// it.
Interp::Interp() : alive_(std::make_shared<Interp*>(this)) {
  Tcl_FindExecutable(nullptr);
  interp_ = Tcl_CreateInterp();
  thread_ = Tcl_GetCurrentThread();
  check(interp_, Tcl_Init(interp_));
  name_main_window(interp_);
  check(interp_, Tk_Init(interp_));
  eval("namespace eval ::kelvane {}");
  call("tk", "appname", kApplicationName);
  // Tcl calls the background handler with the message first and the return options second; only
  // the message is reported.
  std::string reporter = command([this](const std::vector<std::string>& args) {
    report_error(args.empty() ? std::string("background error") : args.front());
    return Flow::proceed;
  });
  call("interp", "bgerror", "", reporter);
}

// The weak pointers expire first, so actions still queued are dropped rather than run during
// teardown. Deleting the interpreter then deletes its commands, which frees their CommandData.
Interp::~Interp() {
  alive_.reset();
  if (root_exists()) {
    Tcl_Eval(interp_, "destroy .");
  }
  Tcl_DeleteInterp(interp_);
}

Obj Interp::call_words(std::span<const Obj> words) {
  std::vector<Tcl_Obj*> raw;
  raw.reserve(words.size());
  for (const auto& word : words) {
    raw.push_back(word.get());
  }
  // Evaluates the words as they are, with no parsing or substitution, at global level whatever
  // procedure is active.
  int code = Tcl_EvalObjv(interp_, static_cast<int>(raw.size()), raw.data(), TCL_EVAL_GLOBAL);
  check(interp_, code);
  return Obj(Tcl_GetObjResult(interp_));
}

std::string Interp::eval(const std::string& script) {
  check(interp_,
        Tcl_EvalEx(interp_, script.c_str(), static_cast<int>(script.size()), TCL_EVAL_GLOBAL));
  return to_utf8(Tcl_GetObjResult(interp_));
}

// The counter is shared with new_variable_name, so numbers may skip within one kind: cmd1, var2,
// cmd3.
std::string Interp::command(Handler handler) {
  std::string name = "::kelvane::cmd" + std::to_string(++next_name_);
  auto* data = new CommandData{this, std::move(handler)};
  Tcl_CreateObjCommand(interp_, name.c_str(), run_command, data, delete_command_data);
  return name;
}

std::string Interp::command(Action action) {
  return command([action = std::move(action)](const std::vector<std::string>&) {
    action();
    return Flow::proceed;
  });
}

void Interp::delete_command(const std::string& name) {
  Tcl_DeleteCommand(interp_, name.c_str());
}

// The command must exist before "after" can name it, yet the id is known only afterwards, so it is
// filled in last. That is in time, because "after" only queues the timer and it cannot fire until
// events are processed.
std::string Interp::schedule(const std::string& when, Action action) {
  auto timer = std::make_shared<Timer>(Timer{this, "", std::move(action)});
  std::string name = command([timer](const std::vector<std::string>&) {
    timer->owner->fire_timer(timer.get());
    return Flow::proceed;
  });
  std::string id = call("after", when, name).str();
  timer->id = id;
  timer_commands_[id] = name;
  return id;
}

void Interp::fire_timer(Timer* timer) {
  // The action and the name go into locals first, so nothing below depends on the timer or the map
  // entry. Since the entry is erased before the action runs, cancelling its own id from inside the
  // action does nothing.
  Action action = std::move(timer->action);
  auto found = timer_commands_.find(timer->id);
  if (found != timer_commands_.end()) {
    std::string name = found->second;
    timer_commands_.erase(found);
    delete_command(name); // the handler keeps the timer alive until it returns
  }
  action();
}

std::string Interp::after(int milliseconds, Action action) {
  return schedule(std::to_string(milliseconds), std::move(action));
}

std::string Interp::after_idle(Action action) {
  return schedule("idle", std::move(action));
}

void Interp::after_cancel(const std::string& id) {
  auto found = timer_commands_.find(id);
  if (found == timer_commands_.end()) {
    return;
  }
  Tcl_Obj* words[] = {Tcl_NewStringObj("after", -1), Tcl_NewStringObj("cancel", -1),
                      new_string_obj(id)};
  // Tcl_EvalObjv needs words with a reference held, and these are raw objects, not Obj. The return
  // code is ignored, so a failed cancel does not throw.
  for (auto* word : words) {
    Tcl_IncrRefCount(word);
  }
  Tcl_EvalObjv(interp_, 3, words, TCL_EVAL_GLOBAL);
  for (auto* word : words) {
    Tcl_DecrRefCount(word);
  }
  std::string name = found->second;
  timer_commands_.erase(found);
  delete_command(name);
}

void MainThreadPoster::post(std::function<void()> action) const {
  // Tcl frees the event itself, so it must come from Tcl_Alloc. The payload is a separate C++
  // object because its members need constructors and destructors.
  auto* event = reinterpret_cast<PostedEvent*>(Tcl_Alloc(sizeof(PostedEvent)));
  event->header.proc = run_posted_event;
  event->header.nextPtr = nullptr;
  event->payload = new PostedAction{target_, std::move(action)};
  Tcl_ThreadQueueEvent(thread_, &event->header, TCL_QUEUE_TAIL);
  // Wakes the target thread if it is blocked waiting for events; queueing alone does not.
  Tcl_ThreadAlert(thread_);
}

void Interp::post_to_main(Action action) {
  poster().post(std::move(action));
}

bool Interp::pump_once() {
  return Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0;
}

void Interp::mainloop() {
  // Cleared on entry, so a quit() made before the loop starts has no effect. A quit() during an
  // event takes effect once that event has been handled.
  quit_requested_ = false;
  while (!quit_requested_ && Tk_GetNumMainWindows() > 0) {
    Tcl_DoOneEvent(TCL_ALL_EVENTS);
  }
}

// The window count is checked first, and "winfo" runs through Tcl_Eval so that its failure after
// the root is destroyed means false, not an exception. It overwrites the interpreter's result.
bool Interp::root_exists() {
  return Tk_GetNumMainWindows() > 0 && Tcl_Eval(interp_, "winfo exists .") == TCL_OK &&
         std::string(Tcl_GetStringResult(interp_)) == "1";
}

void Interp::report_error(const std::string& message) const {
  if (reporter_) {
    reporter_(message);
    return;
  }
  zendro::Logger("kelvane").error("Exception in Tk callback: " + message);
}

std::string Interp::new_variable_name() {
  return "::kelvane::var" + std::to_string(++next_name_);
}

} // namespace kelvane::tk
