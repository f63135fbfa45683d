/*
 * Shows a line difference or a plain text in a Tk text widget that stays locked between refills.
 * For two texts, the comparison comes first and bounds the result. The view is then coloured,
 * unlocked, emptied, filled in batches of lines with a tag for each, and locked again. A DiffView
 * holds just the text handle, so the ZEZOZO operations at the end can wrap an existing widget in a
 * temporary one.
 */
#include "kelvane_app/diff_views.hpp"

#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/core/line_diff.hpp"
#include "kelvane_app/palette.hpp"
#include "kelvane_app/zezozo.hpp"

#include <algorithm>

namespace kelvane {
namespace {

// Lines per insert call: one Tcl command carries text and tag pairs for a batch.
constexpr std::size_t kLinesPerInsert = 2000;

// The names must match the tags that colour() configures: Tk accepts an unknown tag name silently,
// and the line would show without its colours.
const char* tag_of(LineChange change) {
  switch (change) {
  case LineChange::added:
    return "diff_add";
  case LineChange::removed:
    return "diff_remove";
  case LineChange::same:
    break;
  }
  return "diff_context";
}

} // namespace

DiffView DiffView::create(tk::Interp& interp, const tk::Widget& parent,
                          const std::string& font_family, long long editor_font_size) {
  auto frame = tk::create<tk::Widget>(interp, "ttk::frame", parent.child("diff"));
  interp.call("pack", frame.path(), "-fill", "both", "-expand", true);
  interp.call("grid", "columnconfigure", frame.path(), 0, "-weight", 1);
  interp.call("grid", "rowconfigure", frame.path(), 0, "-weight", 1);
  std::string text_path = frame.child("text");
  // An editor size of 14 gives 13 here, while 10 gives max(10, 9) = 10.
  auto text = tk::create<tk::Text>(
      interp, "text", text_path, "-wrap", "none", "-font",
      tk::Obj::list({font_family, std::max<long long>(10, editor_font_size - 1)}), "-relief",
      "flat", "-bd", 0, "-padx", 8, "-pady", 8);
  auto vbar = tk::create<tk::Widget>(interp, "ttk::scrollbar", frame.child("vbar"), "-orient",
                                     "vertical", "-command", tk::Obj::list({text_path, "yview"}));
  auto hbar = tk::create<tk::Widget>(interp, "ttk::scrollbar", frame.child("hbar"), "-orient",
                                     "horizontal", "-command", tk::Obj::list({text_path, "xview"}));
  // The bars and the text name each other, so this half of the link waits until both bars exist.
  text.configure("-yscrollcommand", tk::Obj::list({vbar.path(), "set"}), "-xscrollcommand",
                 tk::Obj::list({hbar.path(), "set"}));
  interp.call("grid", text.path(), "-row", 0, "-column", 0, "-sticky", "nsew");
  interp.call("grid", vbar.path(), "-row", 0, "-column", 1, "-sticky", "ns");
  interp.call("grid", hbar.path(), "-row", 1, "-column", 0, "-sticky", "ew");
  return DiffView(text);
}

void DiffView::colour(bool dark) const {
  // Configuring a tag also recolours text that already carries it, so a change of theme needs no
  // refill.
  const DiffColours& c = dark ? kDarkDiff : kLightDiff;
  text_.configure("-bg", c.background, "-fg", c.foreground, "-insertbackground", c.foreground);
  text_.tag_configure("diff_header", "-foreground", c.header_fg);
  text_.tag_configure("diff_add", "-background", c.add_bg, "-foreground", c.add_fg);
  text_.tag_configure("diff_remove", "-background", c.remove_bg, "-foreground", c.remove_fg);
  text_.tag_configure("diff_context", "-foreground", c.foreground);
}

void DiffView::show_difference(const std::string& original, const std::string& revised,
                               bool dark) const {
  show_bounded_difference(bounded_line_diff(original, revised, CONSOLE_TEXT_LIMIT), dark);
}

void DiffView::show_bounded_difference(const BoundedDiff& difference, bool dark) const {
  colour(dark);
  // Tk ignores inserts and deletes on a disabled text, even from the program.
  text_.configure("-state", "normal");
  text_.erase("1.0", "end");
  text_.call("insert", "end", "--- Historical\n", "diff_header", "+++ Current\n\n", "diff_header");
  std::vector<tk::Obj> words;
  // Sends the collected words as one insert command, then starts the next with its three fixed
  // words. The first call finds an empty vector, so it sends nothing and only sets those words.
  auto flush = [&] {
    if (words.size() > 3) {
      text_.interp().call_words(words);
    }
    words = {tk::Obj(text_.path()), tk::Obj("insert"), tk::Obj("end")};
  };
  flush();
  for (const DiffLine& line : difference.lines) {
    words.emplace_back(marked_line(line) + "\n");
    words.emplace_back(tag_of(line.change));
    // Each line adds two words, so a batch goes out at 3 + 2 * 2000 = 4003 words; 4500 lines take
    // batches of 2000, 2000 and 500.
    if (words.size() >= 3 + 2 * kLinesPerInsert) {
      flush();
    }
  }
  // The note is one more text and tag pair, which the last flush sends even when the loop has just
  // emptied the batch.
  if (difference.lines.size() < difference.total_lines) {
    words.emplace_back("\n[Only the first " + std::to_string(difference.lines.size()) + " of the " +
                       std::to_string(difference.total_lines) +
                       " lines of this difference are shown here.]\n");
    words.emplace_back("diff_header");
  }
  flush();
  text_.configure("-state", "disabled");
}

void DiffView::show_text(const std::string& text) const {
  text_.configure("-state", "normal");
  text_.erase("1.0", "end");
  text_.insert("end", cut_for_console(text, "text", ".]"));
  text_.configure("-state", "disabled");
}

// ---- ZEZOZO's diff-view operations.

tk::Text ZEZOZO::_create_diff_preview_text(const tk::Widget& parent) {
  return DiffView::create(interp_, parent, editor_font_family, current_font_size).text();
}

void ZEZOZO::_configure_diff_preview_tags(const tk::Text& text_widget) {
  DiffView(text_widget).colour(theme_var.get() == "darkly");
}

void ZEZOZO::_populate_diff_preview_text(const tk::Text& text_widget, const std::string& original,
                                         const std::string& revised) {
  DiffView(text_widget).show_difference(original, revised, theme_var.get() == "darkly");
}

} // namespace kelvane
