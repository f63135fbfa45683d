// macOS application identity and appearance; elsewhere both return at once.
#include "kelvane_app/zezozo.hpp"

#ifdef __APPLE__
#include <dlfcn.h>
#endif

namespace kelvane {

#ifdef __APPLE__
namespace {

// The Objective-C runtime, loaded afresh for each call; every handle may be null.
class ObjcRuntime {
public:
  using Id = void*;
  // Construction either yields all three functions or throws, so the other members call them
  // without checking.
  ObjcRuntime() : library_(dlopen("/usr/lib/libobjc.A.dylib", RTLD_LAZY)) {
    if (library_ == nullptr) {
      throw std::runtime_error("libobjc not available");
    }
    get_class_ = reinterpret_cast<Id (*)(const char*)>(dlsym(library_, "objc_getClass"));
    register_name_ = reinterpret_cast<Id (*)(const char*)>(dlsym(library_, "sel_registerName"));
    send_ = dlsym(library_, "objc_msgSend");
    if (get_class_ == nullptr || register_name_ == nullptr || send_ == nullptr) {
      throw std::runtime_error("libobjc functions missing");
    }
  }
  // Closes the handle that the function pointers below came from; copying is deleted because a
  // copy would close it a second time.
  ~ObjcRuntime() { dlclose(library_); }
  ObjcRuntime(const ObjcRuntime&) = delete;
  ObjcRuntime& operator=(const ObjcRuntime&) = delete;

  // Gives null for a class the process has not loaded, which set_appearance relies on to stop
  // early.
  Id cls(const char* name) const { return get_class_(name); }
  Id sel(const char* name) const { return register_name_(name); }
  // objc_msgSend has to be called through a pointer of the exact type of the method it reaches, as
  // arguments may be passed differently otherwise. That is why each overload casts send_ to its
  // own signature, and a message with other argument or result types needs a new overload.
  Id send(Id receiver, Id selector) const {
    return reinterpret_cast<Id (*)(Id, Id)>(send_)(receiver, selector);
  }
  Id send(Id receiver, Id selector, const char* text) const {
    return reinterpret_cast<Id (*)(Id, Id, const char*)>(send_)(receiver, selector, text);
  }
  Id send(Id receiver, Id selector, Id argument) const {
    return reinterpret_cast<Id (*)(Id, Id, Id)>(send_)(receiver, selector, argument);
  }
  Id send(Id receiver, Id selector, Id first, Id second) const {
    return reinterpret_cast<Id (*)(Id, Id, Id, Id)>(send_)(receiver, selector, first, second);
  }

private:
  void* library_;
  Id (*get_class_)(const char*) = nullptr;
  Id (*register_name_)(const char*) = nullptr;
  // Kept untyped, since no single signature fits all the messages sent.
  void* send_ = nullptr;
};

// Sets the process name first, then writes the same string under both name keys of the main
// bundle's info dictionary. That dictionary is changed in memory only; the bundle's file stays as
// it is.
void set_process_and_bundle_names(const std::string& app_name) {
  ObjcRuntime objc;
  auto process_info = objc.send(objc.cls("NSProcessInfo"), objc.sel("processInfo"));
  auto string_class = objc.cls("NSString");
  auto from_utf8 = objc.sel("stringWithUTF8String:");
  auto name = objc.send(string_class, from_utf8, app_name.c_str());
  objc.send(process_info, objc.sel("setProcessName:"), name);
  auto bundle = objc.send(objc.cls("NSBundle"), objc.sel("mainBundle"));
  // Without a main bundle the process name, already set above, is all that changes.
  if (bundle == nullptr) {
    return;
  }
  auto info = objc.send(bundle, objc.sel("infoDictionary"));
  auto set_object = objc.sel("setObject:forKey:");
  for (const char* key : {"CFBundleName", "CFBundleDisplayName"}) {
    objc.send(info, set_object, name, objc.send(string_class, from_utf8, key));
  }
}

// Sets the appearance of the whole application, which covers the parts macOS draws itself, such as
// title bars. Messages to null do nothing and return null, so the checks mainly end the work
// early.
void set_appearance(const std::string& theme_name) {
  ObjcRuntime objc;
  auto application_class = objc.cls("NSApplication");
  auto appearance_class = objc.cls("NSAppearance");
  auto string_class = objc.cls("NSString");
  // The two application classes are found only once AppKit is loaded into the process.
  if (application_class == nullptr || appearance_class == nullptr || string_class == nullptr) {
    return;
  }
  auto application = objc.send(application_class, objc.sel("sharedApplication"));
  if (application == nullptr) {
    return;
  }
  // Only "darkly" selects the dark appearance; any other theme name gets the light one, so a
  // second dark theme would have to be added here.
  const char* name = theme_name == "darkly" ? "NSAppearanceNameDarkAqua" : "NSAppearanceNameAqua";
  auto appearance_name = objc.send(string_class, objc.sel("stringWithUTF8String:"), name);
  if (appearance_name == nullptr) {
    return;
  }
  auto appearance = objc.send(appearance_class, objc.sel("appearanceNamed:"), appearance_name);
  objc.send(application, objc.sel("setAppearance:"), appearance);
}

} // namespace

// The two steps have separate try blocks, so a failure of Tk's name is logged and the process and
// bundle names are still set.
void ZEZOZO::_configure_macos_application_identity(const std::string& app_name) {
  try {
    interp_.call("tk", "appname", app_name);
  } catch (const std::exception&) {
    log_failure("Setting the application name");
  }
  try {
    set_process_and_bundle_names(app_name);
  } catch (const std::exception&) {
    log_failure("Setting the process and bundle names");
  }
}

// A failure is logged and goes no further, so the caller can carry on with the theme change.
void ZEZOZO::_apply_macos_theme_appearance(const std::string& theme_name) {
  try {
    set_appearance(theme_name);
  } catch (const std::exception&) {
    log_failure("Setting the macOS appearance");
  }
}

#else

// Empty bodies let callers use both methods without asking for the platform.
void ZEZOZO::_configure_macos_application_identity(const std::string&) {}

void ZEZOZO::_apply_macos_theme_appearance(const std::string&) {}

#endif

} // namespace kelvane
