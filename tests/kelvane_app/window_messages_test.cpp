// Messages in the window stay readable: the status bar's fields at every window width, the
// whole text of a field cut short, and the pending-revisions bar's failed check.
#include "gui_fixture.hpp"

#include <sstream>

namespace kelvane::testing {
namespace {

// Three bytes in UTF-8, so cutting it off a string by its size removes the whole character.
const std::string kEllipsis = "\xE2\x80\xA6";

// Where a widget lies within its parent, in pixels. A width below reqwidth means that the widget
// has less room than its content asks for.
struct Box {
  long long x = 0;
  long long width = 0;
  long long reqwidth = 0;
};

class Messages : public GuiTest {
protected:
  // Throws when Tk's answer does not start with a number, which fails the test instead of passing
  // on a made-up value.
  long long number(const std::vector<std::string>& words) { return std::stoll(call(words)); }
  Box box(const tk::Widget& widget) {
    return {number({"winfo", "x", widget.path()}), number({"winfo", "width", widget.path()}),
            number({"winfo", "reqwidth", widget.path()})};
  }
  std::pair<long long, long long> minimum_size() {
    std::istringstream words(call({"wm", "minsize", "."}));
    std::pair<long long, long long> size;
    words >> size.first >> size.second;
    return size;
  }
  void resize(long long width, long long height) {
    call({"wm", "geometry", ".", std::to_string(width) + "x" + std::to_string(height)});
    // The new size takes effect only when events are handled; measuring before this would give the
    // old layout.
    call({"update"});
  }
  // Context fields as long as they get: a syntax error, a long model name, a running solve.
  void fill_context_fields() {
    // Writes through the fixture's window pointer, so start() has to come first.
    ide->status_syntax_var->set("Parser Error on line 4: syntax error, unexpected identifier "
                                "\"maximise\", expecting \";\"");
    ide->status_genai_var->set("GenAI: openai \xE2\x80\xA2 gpt-4o-mini-2024-07-18 \xE2\x80\xA2 "
                               "Vorgate");
    ide->status_runtime_var->set("Elapsed 00:00:12");
  }
  std::string shown(const tk::Widget& label) { return label.cget("-text"); }
};

// The text a field shows is its whole text, or a start of it and an ellipsis.
void expect_whole_or_cut(const std::string& shown, const std::string& text,
                         const std::string& where) {
  if (shown == text) {
    return;
  }
  // Guards the subtraction below: a text shorter than the ellipsis would wrap it round. A failure
  // returns from this helper only, and the calling test goes on. "GenAI: op" with an ellipsis, for
  // example, passes for a text that begins "GenAI: openai".
  ASSERT_TRUE(shown.ends_with(kEllipsis)) << where << ": " << shown;
  EXPECT_TRUE(text.starts_with(shown.substr(0, shown.size() - kEllipsis.size())))
      << where << ": " << shown;
}

TEST_F(Messages, TheStatusMessageHasTwoFifthsOfTheBarAtEveryWidthAndNoFieldPassesItsEnd) {
  auto& window = start();
  auto [least_width, least_height] = minimum_size();
  // The widths below start from the least one, so it has to be a real limit and not Tk's default
  // of one pixel.
  ASSERT_GE(least_width, 600);
  ASSERT_GE(least_height, 300);
  fill_context_fields();
  const std::string short_message = "Optimal solution found.";
  const std::string long_message =
      "GenAI: the revision did not pass its check: Parser Error on line 4: syntax error, "
      "unexpected identifier \"maximise\", expecting \";\" or \"}\" after the objective";
  for (long long width :
       {least_width, 700LL, 800LL, 1150LL, number({"winfo", "screenwidth", "."})}) {
    for (const std::string& message : {short_message, long_message}) {
      // The message is set before the resize, so the field has to be fitted again to the new width
      // and not just once, when its text arrives.
      window.status_var->set(message);
      resize(width, least_height);
      std::string where = std::to_string(width) + " px, " + message.substr(0, 12);
      long long bar = box(window.status_bar).width;
      EXPECT_EQ(bar, width) << where;
      const tk::Widget& field = window.status_bar_labels[0];
      Box message_box = box(field);
      EXPECT_EQ(call({"winfo", "ismapped", field.path()}), "1") << where;
      // A field need not be wider than its text asks for. Otherwise, at 800 pixels, it must get at
      // least (800 - 12) * 2 / 5 = 315 of them.
      EXPECT_GE(message_box.width, std::min(message_box.reqwidth, (bar - 12) * 2 / 5)) << where;
      expect_whole_or_cut(shown(field), message, where);
      // Only the label is cut. The variable keeps the whole message, which the tip and any other
      // reader rely on.
      EXPECT_EQ(window.status_var->get(), message);
      // The short message must never be cut, not even at the least width beside the long context
      // fields.
      if (message == short_message) {
        EXPECT_EQ(shown(field), message) << where;
      }
      for (const tk::Widget& label : window.status_bar_labels) {
        // Two separate conditions: the field has the room its shown text asks for, and its right
        // end stays within the bar.
        Box each = box(label);
        EXPECT_LE(each.reqwidth, each.width) << where << ", " << label.path();
        EXPECT_LE(each.x + each.width, bar) << where << ", " << label.path();
      }
      expect_whole_or_cut(shown(window.status_bar_labels[1]), window.status_syntax_var->get(),
                          where);
      expect_whole_or_cut(shown(window.status_bar_labels[4]), window.status_genai_var->get(),
                          where);
    }
  }
  // The window is never made narrower than its least width.
  resize(least_width - 100, least_height);
  // The request for 100 pixels less is still made; the window manager settings hold the window at
  // its minimum.
  EXPECT_EQ(number({"winfo", "width", "."}), least_width);
}

TEST_F(Messages, ACutFieldShowsItsWholeTextWhileThePointerRestsOnIt) {
  auto& window = start();
  fill_context_fields();
  auto [least_width, least_height] = minimum_size();
  // At the least width the long texts cannot fit, and only a cut field opens a tip.
  resize(least_width, least_height);
  const std::string first = "The revision did not pass its check: " + std::string(120, 'x');
  const std::string second = "Optimal solution found, after " + std::string(120, 'y');
  window.status_var->set(first);
  ASSERT_TRUE(shown(window.status_bar_labels[0]).ends_with(kEllipsis));
  const tk::Widget& field = window.status_bar_labels[0];
  call({"event", "generate", field.path(), "<Enter>"});
  // The event is delivered at once but the tip opens later, so it is waited for. The value is the
  // field's index in status_bar_labels.
  ASSERT_TRUE(pump_until([&] { return window._status_tip_field == 0u; }));
  tk::Widget tip_text(window.interp(), window._status_tip.child("text"));
  EXPECT_EQ(tip_text.cget("-text"), first);
  call({"update"});
  EXPECT_EQ(call({"winfo", "ismapped", window._status_tip.path()}), "1");
  // The tip's lower edge must not pass the bar's upper edge, or it would cover the field under the
  // pointer.
  EXPECT_LE(number({"winfo", "rooty", window._status_tip.path()}) +
                number({"winfo", "height", window._status_tip.path()}),
            number({"winfo", "rooty", window.status_bar.path()}));
  window.status_var->set(second);
  // No event loop runs in between, so the change of the variable itself has to update the open
  // tip.
  EXPECT_EQ(tip_text.cget("-text"), second) << "the tip follows the field";
  window.status_var->set("Done.");
  EXPECT_FALSE(window._status_tip_field) << "a field shown whole has no tip";
  // The tip window is destroyed and not merely hidden, so its path no longer exists.
  EXPECT_EQ(call({"winfo", "exists", window._status_tip.path()}), "0");

  // A whole field opens none; leaving a cut one closes its tip.
  call({"event", "generate", field.path(), "<Enter>"});
  // Gives a tip that should not come the time to appear; checking at once would pass in any case.
  pump_for(std::chrono::milliseconds(600));
  EXPECT_FALSE(window._status_tip_field);
  window.status_var->set(first);
  const tk::Widget& syntax = window.status_bar_labels[1];
  ASSERT_TRUE(shown(syntax).ends_with(kEllipsis));
  call({"event", "generate", syntax.path(), "<Enter>"});
  ASSERT_TRUE(pump_until([&] { return window._status_tip_field == 1u; }));
  // Looks the child up again, since the earlier tip was destroyed and this one was opened for
  // another field. It must show the whole text of the variable, not the cut one of the label.
  EXPECT_EQ(tk::Widget(window.interp(), window._status_tip.child("text")).cget("-text"),
            window.status_syntax_var->get());
  call({"event", "generate", syntax.path(), "<Leave>"});
  EXPECT_FALSE(window._status_tip_field);
  EXPECT_EQ(call({"winfo", "exists", window._status_tip.path()}), "0");
}

TEST_F(Messages, ThePendingBarWrapsAFailedCheckAtItsWidthAndShowsItWhole) {
  auto& window = start();
  // Lays the window out first, so that the pending bar gets a real width to wrap at.
  call({"update"});
  PendingRevisions pending;
  pending.revised_model = "dvar int x;\nmaximise x;\n";
  // Takes the editor's text as it stands, so the pending revision is set against the model
  // actually shown.
  pending.current_model = window.model_text.get("1.0", "end");
  pending.check_failure = "Parser Error on line 2: syntax error, unexpected identifier "
                          "\"maximise\", expecting \";\" or \"}\"";
  window._set_pending_genai_revisions(pending);
  call({"update"});
  tk::Widget check(window.interp(), window.genai_pending_frame.child("check"));
  EXPECT_EQ(check.cget("-text"), "It did not pass its check: " + pending.check_failure);
  long long bar = box(window.genai_pending_frame).width;
  Box shown_box = box(check);
  // The wrap length has to follow the bar's width; the two checks after it show that the wrapped
  // text then fits inside.
  EXPECT_EQ(std::stoll(check.cget("-wraplength")), bar);
  EXPECT_LE(shown_box.reqwidth, bar);
  EXPECT_LE(shown_box.x + shown_box.width, bar);
  // The style may name no font, and then the lookup gives an empty string; Tk's default font
  // stands in for it.
  std::string font = call({"ttk::style", "lookup", check.cget("-style"), "-font"});
  long long line = number({"font", "metrics", font.empty() ? "TkDefaultFont" : font, "-linespace"});
  // Two line heights can only be reached if the message was broken, since a single line would be
  // about one high.
  EXPECT_GE(number({"winfo", "height", check.path()}), 2 * line) << "wrapped onto lines";
}

} // namespace
} // namespace kelvane::testing
