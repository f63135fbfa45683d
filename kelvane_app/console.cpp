// The output console: appends to output sessions, mirrored into the console once per batch.
#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/core/text_helpers.hpp"
#include "kelvane_app/palette.hpp"
#include "kelvane_app/zezozo.hpp"

namespace kelvane {

// Builds the frame, its padding and the scrolled text, then hands the frame to the parent. The
// text widget starts disabled so that the user cannot type into it; _write_console enables it just
// for the length of a write.
void ZEZOZO::_setup_output(const tk::Widget& parent) {
  output_frame = tk::create<tk::Widget>(interp_, "ttk::frame", parent.child("output_frame"),
                                        "-relief", "flat", "-borderwidth", 0);
  auto inner = tk::create<tk::Widget>(interp_, "ttk::frame", output_frame.child("inner"));
  interp_.call("pack", inner.path(), "-fill", "both", "-expand", 1, "-padx", 5, "-pady", 5);
  interp_.call("grid", "columnconfigure", inner.path(), 0, "-weight", 1);
  interp_.call("grid", "rowconfigure", inner.path(), 0, "-weight", 1);
  auto holder = tk::create<tk::Widget>(interp_, "ttk::frame", inner.child("holder"));
  interp_.call("grid", holder.path(), "-row", 0, "-column", 0, "-sticky", "nsew");
  auto scrolled = tk::create_scrolled_text(
      interp_, holder.child("console"),
      {"-wrap", "word", "-height", 12, "-font",
       tk::Obj::list({editor_font_family, current_font_size - 1}), "-state", "disabled", "-bg",
       kLight.output_bg, "-fg", kLight.output_fg, "-relief", "flat", "-bd", 0});
  output_text = scrolled.text;
  output_vbar = scrolled.vbar;
  interp_.call("pack", scrolled.frame.path(), "-fill", "both", "-expand", 1);
  // The parent has to be a widget that takes "add" with -minsize, such as a Tk panedwindow.
  parent.call("add", output_frame.path(), "-minsize", 150);
}

void ZEZOZO::_append_output(const std::string& text, const std::optional<std::string>& session_id) {
  std::optional<std::string> target = output_sessions.append(text, session_id);
  // Only text that went to the session on view is queued for the console; an empty target never
  // matches. The flush is scheduled in either case, because it also saves the session.
  if (target && target == output_sessions._viewing_output_session_id) {
    pending_console_text_ += text;
  }
  _schedule_output_flush();
}

// Three appends before the event loop goes idle lead to one flush: the first sets the flag and the
// other two return here.
void ZEZOZO::_schedule_output_flush() {
  if (output_flush_scheduled_) {
    return;
  }
  output_flush_scheduled_ = true;
  interp_.after_idle([this] { _flush_output_batch(); });
}

void ZEZOZO::_flush_output_batch() {
  // Cleared before the work, so that an append made during the flush can schedule the next one.
  output_flush_scheduled_ = false;
  if (!pending_console_text_.empty()) {
    _write_console("", false);
  }
  _save_session();
}

// Every program write into the console: the pending appends first, then text at the end (or
// in place of everything, which also drops the pending appends), scrolled to the end.
void ZEZOZO::_write_console(const std::string& text, bool replace) {
  // With "a" pending and text "b", an append writes "ab" and a replacement writes "b". The pending
  // text is taken out before the widget is checked, so a batch that cannot be shown is not tried
  // again.
  std::string batch = replace ? text : std::exchange(pending_console_text_, "") + text;
  if (replace) {
    pending_console_text_.clear();
  }
  try {
    if (!output_text.built() || !output_text.exists()) {
      return;
    }
    // Tk ignores inserts and deletes on a disabled text widget, the program's own included.
    output_text.configure("-state", "normal");
    if (replace) {
      output_text.erase("1.0", "end");
      // The erased console starts at the left edge again, so the column used for breaking long
      // lines must restart with it.
      console_column_ = 0;
    }
    output_text.insert("end", broken_for_display(batch, CONSOLE_LINE_LIMIT, console_column_));
    output_text.see("end");
    output_text.configure("-state", "disabled");
  } catch (const tk::TclError&) {
    log_failure("Writing to the console");
  }
}

// Label "You", text " hi " and images "a.png" and " " give an empty line, "You:", "hi",
// "Attachments:", "- a.png" and a closing empty line. Blank text and blank image names are left
// out, but the heading depends only on the list not being empty.
std::string ZEZOZO::_format_prompt_for_output(const std::string& label,
                                              const PromptInput& prompt_input) const {
  std::string result = "\n" + label + ":\n";
  std::string prompt_text = strip(prompt_input.text);
  if (!prompt_text.empty()) {
    result += prompt_text + "\n";
  }
  if (!prompt_input.images.empty()) {
    result += "Attachments:\n";
    for (const std::string& image : prompt_input.images) {
      std::string name = strip(image);
      if (!name.empty()) {
        result += "- " + name + "\n";
      }
    }
  }
  return result + "\n";
}

} // namespace kelvane
