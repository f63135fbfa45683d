// Tcl values held by reference count, and text crossing into and out of Tcl as utf-8.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::tk {

// An error reported by Tcl or Tk; what() is the interpreter's result text.
class TclError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Converts utf-8 text to Tcl's internal form (surrogate pairs for characters beyond the BMP).
Tcl_Obj* new_string_obj(std::string_view utf8);
// Converts a Tcl string back to utf-8.
std::string to_utf8(Tcl_Obj* obj);

// A counted reference to a Tcl_Obj. Every value that reaches Tcl goes in as its own Obj, so
// user text is never parsed as script.
class Obj {
public:
  Obj() : Obj(Tcl_NewObj()) {}
  explicit Obj(Tcl_Obj* raw) : raw_(raw) { Tcl_IncrRefCount(raw_); }
  Obj(std::string_view text) : Obj(new_string_obj(text)) {}
  Obj(const std::string& text) : Obj(std::string_view(text)) {}
  Obj(const char* text) : Obj(std::string_view(text)) {}
  Obj(int value) : Obj(Tcl_NewWideIntObj(value)) {}
  Obj(long value) : Obj(Tcl_NewWideIntObj(value)) {}
  Obj(long long value) : Obj(Tcl_NewWideIntObj(value)) {}
  Obj(double value) : Obj(Tcl_NewDoubleObj(value)) {}
  Obj(bool value) : Obj(Tcl_NewBooleanObj(value ? 1 : 0)) {}
  Obj(const Obj& other) : Obj(other.raw_) {}
  Obj(Obj&& other) noexcept : raw_(other.raw_) { other.raw_ = nullptr; }
  Obj& operator=(Obj other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~Obj() {
    if (raw_ != nullptr) {
      Tcl_DecrRefCount(raw_);
    }
  }

  // A Tcl list whose elements are the given values.
  static Obj list(const std::vector<Obj>& items);
  static Obj list(std::initializer_list<Obj> items) { return list(std::vector<Obj>(items)); }
  static Obj binary(const std::vector<unsigned char>& bytes);

  Tcl_Obj* get() const noexcept { return raw_; }
  std::string str() const { return to_utf8(raw_); }
  std::int64_t as_int(Tcl_Interp* interp = nullptr) const;
  bool as_bool(Tcl_Interp* interp = nullptr) const;
  // Elements of the value read as a Tcl list.
  std::vector<Obj> elements(Tcl_Interp* interp = nullptr) const;

private:
  Tcl_Obj* raw_;
};

} // namespace kelvane::tk
