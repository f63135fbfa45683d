/*
 * Moves text and values across the Tcl boundary. Plain ASCII has the same bytes on both sides and
 * is copied directly; other text goes through Tcl's utf-8 encoding. Readers throw TclError on a
 * value of the wrong shape.
 */
#include "kelvane_app/tk/obj.hpp"

#include <algorithm>

namespace kelvane::tk {
namespace {

// Looked up once and kept for the life of the process.
Tcl_Encoding utf8_encoding() {
  static const Tcl_Encoding encoding = Tcl_GetEncoding(nullptr, "utf-8");
  return encoding;
}

// Zero is excluded because Tcl stores it internally as two bytes, so it needs the conversion.
// Empty text counts as plain.
bool plain_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte != 0 && byte < 0x80;
  });
}

// Frees the Tcl buffer on every exit path. A view() is valid only while this object lives, so both
// converters copy from it before returning.
class DString {
public:
  DString() { Tcl_DStringInit(&ds_); }
  ~DString() { Tcl_DStringFree(&ds_); }
  DString(const DString&) = delete;
  DString& operator=(const DString&) = delete;
  Tcl_DString* get() { return &ds_; }
  std::string_view view() {
    return {Tcl_DStringValue(&ds_), static_cast<std::size_t>(Tcl_DStringLength(&ds_))};
  }

private:
  Tcl_DString ds_;
};

} // namespace

Tcl_Obj* new_string_obj(std::string_view utf8) {
  if (plain_ascii(utf8)) {
    return Tcl_NewStringObj(utf8.data(), static_cast<int>(utf8.size()));
  }
  DString converted;
  Tcl_ExternalToUtfDString(utf8_encoding(), utf8.data(), static_cast<int>(utf8.size()),
                           converted.get());
  auto view = converted.view();
  return Tcl_NewStringObj(view.data(), static_cast<int>(view.size()));
}

std::string to_utf8(Tcl_Obj* obj) {
  int length = 0;
  const char* text = Tcl_GetStringFromObj(obj, &length);
  std::string_view internal(text, static_cast<std::size_t>(length));
  if (plain_ascii(internal)) {
    return std::string(internal);
  }
  DString converted;
  Tcl_UtfToExternalDString(utf8_encoding(), text, length, converted.get());
  return std::string(converted.view());
}

Obj Obj::list(const std::vector<Obj>& items) {
  std::vector<Tcl_Obj*> raw;
  raw.reserve(items.size());
  for (const auto& item : items) {
    raw.push_back(item.get());
  }
  // The new list takes its own reference to each element, so the items may be destroyed
  // afterwards.
  return Obj(Tcl_NewListObj(static_cast<int>(raw.size()), raw.data()));
}

Obj Obj::binary(const std::vector<unsigned char>& bytes) {
  return Obj(Tcl_NewByteArrayObj(bytes.data(), static_cast<int>(bytes.size())));
}

// The exception carries its own message, so the interpreter may be null.
std::int64_t Obj::as_int(Tcl_Interp* interp) const {
  Tcl_WideInt value = 0;
  if (Tcl_GetWideIntFromObj(interp, raw_, &value) != TCL_OK) {
    throw TclError("expected integer but got \"" + str() + "\"");
  }
  return value;
}

bool Obj::as_bool(Tcl_Interp* interp) const {
  int value = 0;
  if (Tcl_GetBooleanFromObj(interp, raw_, &value) != TCL_OK) {
    throw TclError("expected boolean value but got \"" + str() + "\"");
  }
  return value != 0;
}

std::vector<Obj> Obj::elements(Tcl_Interp* interp) const {
  int count = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(interp, raw_, &count, &items) != TCL_OK) {
    throw TclError("not a list: " + str());
  }
  std::vector<Obj> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The array belongs to the list object; wrapping each element takes a reference that outlives
    // it.
    out.emplace_back(items[i]);
  }
  return out;
}

} // namespace kelvane::tk
