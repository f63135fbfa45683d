// Read-only text views that show a saved text or the line difference between two texts;
// the session windows and the assistant's revision review build their pages with them.
#pragma once

#include "kelvane_app/core/line_diff.hpp"
#include "kelvane_app/tk/widgets.hpp"

#include <string>

namespace kelvane {

class DiffView {
public:
  // A frame packed into `parent` holding the text (no wrap, flat, padded) and two scrollbars
  // that always show. The font size is the editors' size minus 1, never below 10.
  static DiffView create(tk::Interp& interp, const tk::Widget& parent,
                         const std::string& font_family, long long editor_font_size);
  explicit DiffView(tk::Text text) : text_(std::move(text)) {}

  const tk::Text& text() const noexcept { return text_; }
  // The text colours and the four diff tags, dark or light.
  void colour(bool dark) const;
  // The line difference from `original` ("Historical") to `revised` ("Current"), read-only;
  // its lines up to CONSOLE_TEXT_LIMIT bytes, then a note of how many are shown.
  void show_difference(const std::string& original, const std::string& revised, bool dark) const;
  // A difference already compared and bounded, as show_difference shows it.
  void show_bounded_difference(const BoundedDiff& difference, bool dark) const;
  // The text itself, unmarked and uncoloured, read-only, cut as the console cuts a long text.
  void show_text(const std::string& text) const;

private:
  tk::Text text_;
};

} // namespace kelvane
