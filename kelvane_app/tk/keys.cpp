/*
 * Works on Tk's bindtags, whose order decides which bindings see an event first.
 */
#include "kelvane_app/tk/keys.hpp"

#include <algorithm>

namespace kelvane::tk {

void use_app_keys(const Widget& widget) {
  std::vector<Obj> tags = widget.interp().call("bindtags", widget.path()).elements();
  bool present = std::any_of(tags.begin(), tags.end(),
                             [](const Obj& tag) { return tag.str() == kAppKeysTag; });
  // Keeps repeated calls from adding the tag twice.
  if (present) {
    return;
  }
  auto position = tags.empty() ? tags.end() : tags.begin() + 1;
  tags.insert(position, Obj(kAppKeysTag));
  widget.interp().call("bindtags", widget.path(), Obj::list(tags));
}

void bind_app_key(Interp& interp, const std::string& sequence, Handler handler) {
  std::string name = interp.command(std::move(handler));
  // Tk replaces %W with the widget's path, the handler's one argument; both tags share one
  // command.
  interp.call("bind", kAppKeysTag, sequence, name + " %W");
  interp.call("bind", "all", sequence, name + " %W");
}

} // namespace kelvane::tk
