// Application shortcuts live on their own bindtag, ahead of the Text and Entry class bindings.
#pragma once

#include "kelvane_app/tk/widgets.hpp"

namespace kelvane::tk {

inline constexpr const char* kAppKeysTag = "KelvaneKeys";

// Puts the application tag right after the widget's own tag, before its class tag.
void use_app_keys(const Widget& widget);
// Binds a shortcut on the application tag and on "all", so it works wherever the focus is;
// a handler that stops the event on the application tag keeps "all" from running it again.
void bind_app_key(Interp& interp, const std::string& sequence, Handler handler);

} // namespace kelvane::tk
