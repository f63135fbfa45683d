// Scrollbars: classic colouring, the themed bar that replaces a scrolled text's classic one
// (beside the text, so that it covers none of it), and bars that hide while everything fits.
#include "kelvane_app/zezozo.hpp"

#include <cmath>
#include <cstdlib>

namespace kelvane {
namespace {

// A fraction as the scroll notification gives it; nothing when it is not a number.
std::optional<double> parse_fraction(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  double value = std::strtod(begin, &end);
  if (end == begin) {
    return std::nullopt;
  }
  while (*end == ' ' || *end == '\t' || *end == '\n') {
    ++end;
  }
  return *end == '\0' ? std::optional<double>(value) : std::nullopt;
}

} // namespace

// One bar that hides while its widget shows all of its content.
struct AutohideBinding {
  tk::Interp* interp;
  tk::Widget widget;
  tk::Widget scrollbar;
  std::function<void()> on_toggle;
  std::string manager;
  std::optional<std::pair<std::string, std::string>> pack_restore; // side, fill
  std::string packed_before; // the widget the bar was packed before, if any
  bool is_visible = true;

  void _set_visibility(const std::string& first, const std::string& last) {
    try {
      scrollbar.call("set", first, last);
    } catch (const tk::TclError&) {
      log_failure("Moving an auto-hiding scrollbar");
    }
    std::optional<double> top = parse_fraction(first);
    std::optional<double> bottom = parse_fraction(last);
    bool should_show = top && bottom && !(*top <= 0.0 && *bottom >= 1.0);
    if (should_show == is_visible) {
      return;
    }
    if (manager == "grid") {
      interp->call("grid", should_show ? "configure" : "remove", scrollbar.path());
    } else if (manager == "pack") {
      if (should_show && pack_restore) {
        _pack_again();
      } else if (!should_show) {
        interp->call("pack", "forget", scrollbar.path());
      }
    }
    is_visible = should_show;
    if (on_toggle) {
      interp->after_idle(on_toggle);
    }
  }

  // Back in its place in the packing order: a bar beside its text packed after the text
  // would get no room.
  void _pack_again() {
    std::vector<tk::Obj> words{tk::Obj("pack"),  tk::Obj(scrollbar.path()),
                               tk::Obj("-side"), tk::Obj(pack_restore->first),
                               tk::Obj("-fill"), tk::Obj(pack_restore->second)};
    if (!packed_before.empty() && interp->call("winfo", "exists", packed_before).as_bool() &&
        interp->call("winfo", "manager", packed_before).str() == "pack") {
      words.emplace_back("-before");
      words.emplace_back(packed_before);
    }
    interp->call_words(words);
  }
};

namespace {

// The widget packed right after `widget` in `master`, or nothing.
std::string next_in_packing_order(tk::Interp& interp, const tk::Widget& widget,
                                  const std::string& master) {
  std::vector<tk::Obj> slaves = interp.call("pack", "slaves", master).elements(interp.raw());
  for (std::size_t i = 0; i + 1 < slaves.size(); ++i) {
    if (slaves[i].str() == widget.path()) {
      return slaves[i + 1].str();
    }
  }
  return "";
}

} // namespace

void ZEZOZO::_configure_tk_scrollbar(const std::optional<tk::Widget>& scrollbar,
                                     const std::string& thumb_bg, const std::string& active_bg,
                                     const std::string& trough_bg,
                                     const std::string& border_color) {
  if (!scrollbar || !scrollbar->exists() ||
      interp_.call("winfo", "class", scrollbar->path()).str() == "TScrollbar") {
    return; // a themed bar has none of these options and keeps the look of "TScrollbar"
  }
  scrollbar->configure("-bg", thumb_bg, "-activebackground", active_bg, "-troughcolor", trough_bg,
                       "-relief", "flat", "-bd", 0, "-highlightthickness", 0,
                       "-highlightbackground", border_color, "-highlightcolor", border_color,
                       "-elementborderwidth", 0, "-activerelief", "flat");
}

tk::Widget* ZEZOZO::_vbar_of(const tk::Text& text_widget) {
  const std::pair<const tk::Text*, tk::Widget*> bars[] = {
      {&model_text, &model_vbar},
      {&data_text, &data_vbar},
      {&output_text, &output_vbar},
      {&genai_prompt_text, &genai_prompt_vbar},
  };
  for (const auto& [text, bar] : bars) {
    if (text->built() && *text == text_widget) {
      return bar;
    }
  }
  return nullptr;
}

// A scroll hook that stands in the text's "yscrollcommand" (such as colouring what becomes
// visible) stays there; it forwards to the text's vbar attribute, which now names the new bar.
void ZEZOZO::_replace_scrolled_text_vbar(const tk::Text& text_widget) {
  if (tk::Widget* vbar = _vbar_of(text_widget)) {
    _replace_scrolled_text_vbar(text_widget, *vbar);
  }
}

void ZEZOZO::_replace_scrolled_text_vbar(const tk::Text& text_widget, tk::Widget& vbar_handle) {
  try {
    tk::Widget* vbar = &vbar_handle;
    if (!text_widget.exists() || !vbar->exists()) {
      return;
    }
    if (interp_.call("winfo", "class", vbar->path()).str() == "TScrollbar") {
      return;
    }
    bool bar_is_the_command = text_widget.cget("-yscrollcommand") == vbar->path() + " set";
    std::string holder = interp_.call("winfo", "parent", text_widget.path()).str();
    vbar->destroy();
    auto themed =
        tk::create<tk::Widget>(interp_, "ttk::scrollbar", holder + ".vbar", "-orient", "vertical",
                               "-command", tk::Obj::list({text_widget.path(), "yview"}));
    interp_.call("pack", themed.path(), "-side", "right", "-fill", "y", "-before",
                 text_widget.path());
    if (bar_is_the_command) {
      text_widget.configure("-yscrollcommand", tk::Obj::list({themed.path(), "set"}));
    }
    *vbar = themed;
  } catch (const std::exception&) {
    log_failure("Replacing a text's scrollbar with a themed one");
  }
}

void ZEZOZO::_bind_autohide_vertical_scrollbar(const tk::Widget& widget,
                                               const std::optional<tk::Widget>& scrollbar,
                                               std::function<void()> on_toggle) {
  if (!widget.built() || !scrollbar || !scrollbar->built()) {
    return;
  }
  try {
    auto binding = std::make_shared<AutohideBinding>(AutohideBinding{
        &interp_, widget, *scrollbar, std::move(on_toggle),
        interp_.call("winfo", "manager", scrollbar->path()).str(), std::nullopt, ""});
    if (binding->manager == "pack") {
      binding->pack_restore = std::pair<std::string, std::string>{"right", "y"};
      try {
        tk::Obj info = interp_.call("pack", "info", scrollbar->path());
        std::vector<tk::Obj> words = info.elements(interp_.raw());
        for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
          if (words[i].str() == "-side") {
            binding->pack_restore->first = words[i + 1].str();
          } else if (words[i].str() == "-fill") {
            binding->pack_restore->second = words[i + 1].str();
          } else if (words[i].str() == "-in") {
            binding->packed_before = next_in_packing_order(interp_, *scrollbar, words[i + 1].str());
          }
        }
      } catch (const std::exception&) {
        log_failure("Reading where an auto-hiding scrollbar is packed");
      }
    }
    std::string notify = interp_.command([binding](const std::vector<std::string>& args) {
      binding->_set_visibility(args.size() > 0 ? args[0] : "", args.size() > 1 ? args[1] : "");
      return tk::Flow::proceed;
    });
    widget.configure("-yscrollcommand", notify);
    interp_.after_idle([this, binding] {
      if (!binding->widget.exists()) {
        return;
      }
      std::vector<tk::Obj> view = binding->widget.call("yview").elements(interp_.raw());
      if (view.size() == 2) {
        binding->_set_visibility(view[0].str(), view[1].str());
      }
    });
  } catch (const std::exception&) {
    log_failure("Making a scrollbar hide itself");
  }
}

} // namespace kelvane
