// The window icon: the toolkit's icon.png, decoded by Tk's own PNG support.
#include "kelvane_app/zezozo.hpp"

#include <fstream>
#include <iostream>
#include <iterator>

namespace kelvane {
namespace {

std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("No such resource: " + path.string());
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes a photo image with the given source option, hands it to the window and frees it.
void set_icon_from(tk::Interp& interp, const std::string& option, const tk::Obj& source) {
  std::string photo = interp.call("image", "create", "photo", option, source).str();
  struct Release {
    tk::Interp& interp;
    std::string photo;
    ~Release() { Tcl_Eval(interp.raw(), ("image delete " + photo).c_str()); }
  } release{interp, photo};
  interp.call("wm", "iconphoto", ".", photo);
}

} // namespace

void ZEZOZO::_set_icon() {
  try {
    try {
      set_icon_from(interp_, "-data", tk::Obj::binary(read_bytes(icon_path_)));
    } catch (const std::exception&) {
      set_icon_from(interp_, "-file", icon_path_.string());
    }
  } catch (const std::exception& error) {
    std::cout << "Error loading icon: " << error.what() << std::endl;
  }
}

} // namespace kelvane
