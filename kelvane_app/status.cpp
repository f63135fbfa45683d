// The status bar: the message field and the five context fields. Each field shows its
// variable's text, cut with an ellipsis to the width it is given; hovering a cut field shows
// its whole text.
#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/core/status_widths.hpp"
#include "kelvane_app/zezozo.hpp"

namespace kelvane {
namespace {

// A label as wide as a long quoted token is more than the X server can draw.
std::string status_text(const std::string& text) {
  return shortened_for_display(text, STATUS_TEXT_LIMIT);
}

// The variable is held as a pointer to a member, so the table can be a constant with no ZEZOZO
// object at hand; methods resolve it with this->*field.variable. The optional it names must be
// filled before a field is read or added.
struct StatusField {
  std::optional<tk::StringVar> ZEZOZO::*variable;
  const char* anchor;
};

// A field's place here is its number everywhere: its grid column and its index in
// status_bar_labels and _status_field_cut. Place 0 is the message, which gets its own style, no
// gap before it and the spare width; the theme code relies on that place too.
constexpr StatusField kStatusFields[] = {
    {&ZEZOZO::status_message_var, "w"}, {&ZEZOZO::status_syntax_var, "w"},
    {&ZEZOZO::status_caret_var, "w"},   {&ZEZOZO::status_solver_var, "w"},
    {&ZEZOZO::status_genai_var, "w"},   {&ZEZOZO::status_runtime_var, "e"},
};

constexpr int kStatusBarPadX = 6;
constexpr int kContextFieldGap = 10;
constexpr int kStatusTipDelayMs = 400;
constexpr int kStatusTipWrap = 600;

// This padding lies to the left of a field. The grid and the width sums both take it from here, so
// the room reckoned for a field matches the room it gets.
int field_gap(std::size_t field) {
  return field == 0 ? 0 : kContextFieldGap;
}

long long pixels(tk::Interp& interp, const char* what, const std::string& path) {
  return interp.call("winfo", what, path).as_int();
}

// The lookup gives an empty string when neither the style nor its parents set a font.
std::string style_font(tk::Interp& interp, const std::string& style) {
  std::string font = interp.call("ttk::style", "lookup", style, "-font").str();
  return font.empty() ? "TkDefaultFont" : font;
}

// Measures texts in the font a status label draws with.
TextMeasure label_measure(tk::Interp& interp, const tk::Widget& label) {
  // The returned function keeps copies of the font and path but only a reference to the
  // interpreter, so it must not outlive it. The font is looked up afresh at each call, so a
  // changed style counts from the next fit on.
  std::string font = style_font(interp, label.cget("-style"));
  return [&interp, font, path = label.path()](std::string_view text) {
    return interp.call("font", "measure", font, "-displayof", path, std::string(text)).as_int();
  };
}

} // namespace

void ZEZOZO::_setup_status_bar() {
  // All six variables must exist before the loop below, because _add_status_field reads each one's
  // text and puts a trace on its name.
  status_message_var.emplace(interp_, "Ready");
  status_syntax_var.emplace(interp_, "Syntax OK");
  status_caret_var.emplace(interp_, "Ln 1, Col 0");
  status_solver_var.emplace(interp_, "Solver: Gurobi");
  status_genai_var.emplace(interp_, "GenAI: none");
  status_runtime_var.emplace(interp_, "");
  // Writing through status_var goes by way of _set_status_message, so such messages are shortened
  // and an empty one turns into "Ready"; reading gives the message variable's text.
  status_var.emplace([this](const std::string& value) { _set_status_message(value); },
                     [this] { return status_message_var->get(); });

  status_bar =
      tk::create<tk::Widget>(interp_, "ttk::frame", ".status_bar", "-style", "StatusBar.TFrame",
                             "-padding", tk::Obj::list({kStatusBarPadX, 1}));
  // Packed ahead of the body, so a window smaller than it asks for still shows the bar.
  interp_.call("pack", status_bar.path(), "-side", "bottom", "-fill", "x", "-before",
               editor_output_paned.path());
  // Only the message column has weight, so it takes up spare width and pushes the context fields
  // to the right.
  interp_.call("grid", "columnconfigure", status_bar.path(), 0, "-weight", 1);
  status_bar_labels.clear();
  for (std::size_t column = 0; column < std::size(kStatusFields); ++column) {
    _add_status_field(column);
  }
  status_bar.bind(
      "<Configure>", [this] { _fit_status_bar(); }, true);
  _refresh_status_context();
}

// The label gets its text by -text and not by -textvariable, since what it shows may be a cut form
// of the variable's text. The write trace makes up for that: each new value runs _fit_status_bar,
// which sets the label again.
void ZEZOZO::_add_status_field(std::size_t column) {
  const StatusField& field = kStatusFields[column];
  bool message = column == 0;
  auto label = tk::create<tk::Widget>(
      interp_, "ttk::label", status_bar.child("field" + std::to_string(column)), "-text",
      (this->*field.variable)->get(), "-anchor", field.anchor, "-style",
      message ? "StatusBar.TLabel" : "StatusBarMeta.TLabel");
  interp_.call("grid", label.path(), "-row", 0, "-column", static_cast<int>(column), "-sticky",
               message ? "ew" : "w", "-padx", tk::Obj::list({field_gap(column), 0}));
  status_bar_labels.push_back(label);
  interp_.call("trace", "add", "variable", (this->*field.variable)->name(), "write",
               _command([this] { _fit_status_bar(); }));
  label.bind("<Enter>", [this, column] { _schedule_status_tip(column); });
  label.bind("<Leave>", [this] { _hide_status_tip(); });
}

std::string ZEZOZO::_status_field_text(std::size_t field) const {
  return (this->*kStatusFields[field].variable)->get();
}

// Works out what each field would need to show its whole text. With a requested width of 90, a
// shown text of 80 and a gap of 10, the chrome is 20; a whole text of 130 then gives a natural
// width of 150.
std::vector<StatusFieldSize> ZEZOZO::_measure_status_fields() {
  std::vector<StatusFieldSize> sizes;
  for (std::size_t field = 0; field < status_bar_labels.size(); ++field) {
    const tk::Widget& label = status_bar_labels[field];
    StatusFieldSize size{label_measure(interp_, label), 0, 0};
    // The requested width belongs to the text the label holds now, perhaps already cut, so that
    // text is measured here and not the variable's.
    size.chrome = pixels(interp_, "reqwidth", label.path()) - size.measure(label.cget("-text")) +
                  field_gap(field);
    size.natural = size.measure(_status_field_text(field)) + size.chrome;
    sizes.push_back(std::move(size));
  }
  return sizes;
}

// Runs on every write of a field's variable; a failure here must not fail the write.
void ZEZOZO::_fit_status_bar() {
  try {
    // A write can arrive while the labels are still being added, when the indexes would not yet
    // match the table, or after the root window is gone.
    if (status_bar_labels.size() != std::size(kStatusFields) || !interp_.root_exists()) {
      return;
    }
    std::vector<StatusFieldSize> sizes = _measure_status_fields();
    std::vector<long long> natural;
    for (const StatusFieldSize& size : sizes) {
      natural.push_back(size.natural);
    }
    // Tk reports a width of 1 for a window not yet laid out. Later the padding on both sides comes
    // off first: a bar of 812 leaves 800 to share.
    long long bar_width = pixels(interp_, "width", status_bar.path());
    // Before the bar is first laid out every field shows its whole text.
    std::vector<long long> shares =
        bar_width <= 1 ? natural : shared_status_widths(bar_width - 2 * kStatusBarPadX, natural);
    for (std::size_t field = 0; field < sizes.size(); ++field) {
      // The whole text is cut anew at each fit, never the cut one, so a field regains its text
      // when the bar widens. Its share includes the chrome: 120 with a chrome of 20 leaves 100 for
      // the text.
      std::string text = _status_field_text(field);
      std::string shown =
          elided_to_width(text, shares[field] - sizes[field].chrome, sizes[field].measure);
      _status_field_cut[field] = shown != text;
      // Setting -text makes the label work out its size again and may set off more layout, so an
      // unchanged text is left alone.
      if (status_bar_labels[field].cget("-text") != shown) {
        status_bar_labels[field].configure("-text", shown);
      }
    }
    // Must come after the loop, because it decides by the new cut flags whether an open tip stays.
    _refresh_status_tip();
  } catch (const std::exception&) {
    log_failure("Fitting the status bar's fields to its width");
  }
}

// Hiding first also cancels a waiting timer, so moving quickly across fields leaves only the last
// one's tip pending.
void ZEZOZO::_schedule_status_tip(std::size_t field) {
  _hide_status_tip();
  _status_tip_after = interp_.after(kStatusTipDelayMs, [this, field] {
    // The timer has fired, so its id is dropped before anything else can try to cancel it.
    _status_tip_after.clear();
    try {
      _show_status_tip(field);
    } catch (const std::exception&) {
      log_failure("Showing the whole text of a status field");
    }
  });
}

// Only a field cut short has a tip.
void ZEZOZO::_show_status_tip(std::size_t field) {
  // The flag is read when the delay ends, not when the pointer enters, since a new text or width
  // may have changed it meanwhile.
  if (!_status_field_cut[field] || !interp_.root_exists()) {
    return;
  }
  _status_tip = tk::create<tk::Widget>(interp_, "toplevel", tk::unused_path(interp_, ".status_tip"),
                                       "-bd", 1, "-relief", "solid", "-bg", "black");
  interp_.call("wm", "overrideredirect", _status_tip.path(), 1);
  tk::create<tk::Widget>(interp_, "label", _status_tip.child("text"), "-text",
                         _status_field_text(field), "-justify", "left", "-wraplength",
                         kStatusTipWrap, "-bg", "#ffffe0", "-fg", "black", "-padx", 4, "-pady", 2,
                         "-font", style_font(interp_, "StatusBar.TLabel"));
  interp_.call("pack", _status_tip.child("text"));
  // Setting the field number marks the tip as open; _refresh_status_tip and _hide_status_tip go by
  // it.
  _status_tip_field = field;
  _place_status_tip();
}

// Just above the bar at the pointer, within the screen.
void ZEZOZO::_place_status_tip() {
  // The requested sizes read below are right only once the pending packing of the new label has
  // been done.
  interp_.call("update", "idletasks");
  long long screen = pixels(interp_, "screenwidth", ".");
  // On a screen 1920 wide, a tip of 300 with the pointer at 1800 starts at 1620, so its right edge
  // stays on the screen.
  long long x = std::min(pixels(interp_, "pointerx", "."),
                         screen - pixels(interp_, "reqwidth", _status_tip.path()));
  long long y = pixels(interp_, "rooty", status_bar.path()) -
                pixels(interp_, "reqheight", _status_tip.path()) - 2;
  interp_.call("wm", "geometry", _status_tip.path(),
               "+" + std::to_string(std::max(0LL, x)) + "+" + std::to_string(std::max(0LL, y)));
}

// A tip follows its field's text, and goes once the field is shown whole.
void ZEZOZO::_refresh_status_tip() {
  if (!_status_tip_field) {
    return;
  }
  if (!_status_field_cut[*_status_tip_field]) {
    _hide_status_tip();
    return;
  }
  interp_.call(_status_tip.child("text"), "configure", "-text",
               _status_field_text(*_status_tip_field));
}

// Ends both stages of a tip, the waiting timer and the open window. The window may already have
// gone with the root, so both are checked before it is destroyed.
void ZEZOZO::_hide_status_tip() {
  interp_.after_cancel(_status_tip_after);
  _status_tip_after.clear();
  if (_status_tip_field && interp_.root_exists() && _status_tip.exists()) {
    _status_tip.destroy();
  }
  _status_tip_field.reset();
}

// A check still under way claims nothing of the text yet.
std::string ZEZOZO::_unmarked_syntax_text(const tk::Text& text_widget) const {
  return syntax_check_under_way(text_widget) ? "Checking syntax\xE2\x80\xA6" : "Syntax OK";
}

void ZEZOZO::_set_status_message(const std::string& message) {
  status_message_var->set(message.empty() ? "Ready" : status_text(message));
}

// The first label with this key wins; an unknown key falls back to "Vorgate".
std::string ZEZOZO::_label_for_method(const std::string& method_key) const {
  for (const auto& [label, key] : _genai_methods) {
    if (key == method_key) {
      return label;
    }
  }
  return "Vorgate";
}

void ZEZOZO::_refresh_status_context() {
  // Each set here also refits the bar through the variable's write trace.
  status_solver_var->set(std::string("Solver: ") +
                         (_solver_is(zendro::SolverChoice::gurobi) ? "Gurobi" : "SciPy"));
  std::string method_label =
      genai_method_var ? _label_for_method(genai_method_var->get()) : "Vorgate";
  // Provider and model must both be present and not empty; with only one of them the field says
  // "GenAI: none".
  bool chosen = genai_provider && genai_model && !genai_provider->empty() && !genai_model->empty();
  status_genai_var->set(chosen ? status_text("GenAI: " + *genai_provider + " \xE2\x80\xA2 " +
                                             *genai_model + " \xE2\x80\xA2 " + method_label)
                               : "GenAI: none");
}

} // namespace kelvane
