// The status bar: the message field and the five context fields.
#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/zezozo.hpp"

namespace kelvane {
namespace {

// A label as wide as a long quoted token is more than the X server can draw.
std::string status_text(const std::string& text) {
  return shortened_for_display(text, STATUS_TEXT_LIMIT);
}

struct StatusField {
  std::optional<tk::StringVar> ZEZOZO::*variable;
  const char* anchor;
};

constexpr StatusField kStatusFields[] = {
    {&ZEZOZO::status_message_var, "w"}, {&ZEZOZO::status_syntax_var, "w"},
    {&ZEZOZO::status_caret_var, "w"},   {&ZEZOZO::status_solver_var, "w"},
    {&ZEZOZO::status_genai_var, "w"},   {&ZEZOZO::status_runtime_var, "e"},
};

} // namespace

void ZEZOZO::_setup_status_bar() {
  status_message_var.emplace(interp_, "Ready");
  status_syntax_var.emplace(interp_, "Syntax OK");
  status_caret_var.emplace(interp_, "Ln 1, Col 0");
  status_solver_var.emplace(interp_, "Solver: Gurobi");
  status_genai_var.emplace(interp_, "GenAI: none");
  status_runtime_var.emplace(interp_, "");
  status_var.emplace([this](const std::string& value) { _set_status_message(value); },
                     [this] { return status_message_var->get(); });

  status_bar = tk::create<tk::Widget>(interp_, "ttk::frame", ".status_bar", "-style",
                                      "StatusBar.TFrame", "-padding", tk::Obj::list({6, 1}));
  // Packed ahead of the body, so a window smaller than it asks for still shows the bar.
  interp_.call("pack", status_bar.path(), "-side", "bottom", "-fill", "x", "-before",
               editor_output_paned.path());
  interp_.call("grid", "columnconfigure", status_bar.path(), 0, "-weight", 1);
  status_bar_labels.clear();
  int column = 0;
  for (const auto& field : kStatusFields) {
    bool message = column == 0;
    auto label = tk::create<tk::Widget>(
        interp_, "ttk::label", status_bar.child("field" + std::to_string(column)), "-textvariable",
        (this->*field.variable)->name(), "-anchor", field.anchor, "-style",
        message ? "StatusBar.TLabel" : "StatusBarMeta.TLabel");
    interp_.call("grid", label.path(), "-row", 0, "-column", column, "-sticky",
                 message ? "ew" : "w", "-padx", tk::Obj::list({message ? 0 : 10, 0}));
    status_bar_labels.push_back(label);
    ++column;
  }
  _refresh_status_context();
}

// A check still under way claims nothing of the text yet.
std::string ZEZOZO::_unmarked_syntax_text(const tk::Text& text_widget) const {
  return syntax_check_under_way(text_widget) ? "Checking syntax\xE2\x80\xA6" : "Syntax OK";
}

void ZEZOZO::_set_status_message(const std::string& message) {
  status_message_var->set(message.empty() ? "Ready" : status_text(message));
}

std::string ZEZOZO::_label_for_method(const std::string& method_key) const {
  for (const auto& [label, key] : _genai_methods) {
    if (key == method_key) {
      return label;
    }
  }
  return "Vorgate";
}

void ZEZOZO::_refresh_status_context() {
  status_solver_var->set(std::string("Solver: ") +
                         (_solver_is(zendro::SolverChoice::gurobi) ? "Gurobi" : "SciPy"));
  std::string method_label =
      genai_method_var ? _label_for_method(genai_method_var->get()) : "Vorgate";
  bool chosen = genai_provider && genai_model && !genai_provider->empty() && !genai_model->empty();
  status_genai_var->set(chosen ? status_text("GenAI: " + *genai_provider + " \xE2\x80\xA2 " +
                                             *genai_model + " \xE2\x80\xA2 " + method_label)
                               : "GenAI: none");
}

} // namespace kelvane
