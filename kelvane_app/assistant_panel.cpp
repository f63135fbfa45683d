// The assistant panel: its layout, its two modes and derived state, showing and opening it,
// and the prompt input built from its composer.
#include "kelvane_app/core/text_helpers.hpp"
#include "kelvane_app/tk/keys.hpp"
#include "kelvane_app/zezozo.hpp"

#include <algorithm>

namespace kelvane {
namespace {

// Given both when the panel is first added and when it is shown again, because a paned window
// forgets a pane's options once the pane is removed.
constexpr int kPanelMinSize = 180;

// What the panel shows in one mode. The strings are literals, so the pointers stay valid for the
// whole run.
struct ModeLook {
  const char* title;
  const char* submit_label;
  bool shows_attach_output;
  bool generate_active;
  bool ask_active;
};

// Any mode other than "ask" gets the Generate title and label, but the Generate button is marked
// active only for exactly "generate"; with an unknown mode neither button is.
ModeLook mode_look(const std::string& mode) {
  if (mode == "ask") {
    return {"Ask about the current model and data", "Ask", true, false, true};
  }
  return {"Describe the optimization problem", "Generate", false, mode == "generate", false};
}

const char* mode_button_style(bool active) {
  return active ? "GenaiModeActive.TButton" : "GenaiMode.TButton";
}

// The two numbers in pady are the space above and below, so {2, 10} leaves 2 pixels over the
// widget and 10 under it.
void grid(tk::Interp& interp, const tk::Widget& widget, int row, int column, const char* sticky,
          const tk::Obj& pady = tk::Obj::list({0, 0})) {
  interp.call("grid", widget.path(), "-row", row, "-column", column, "-sticky", sticky, "-pady",
              pady);
}

tk::Widget frame(tk::Interp& interp, const std::string& path) {
  return tk::create<tk::Widget>(interp, "ttk::frame", path, "-style", "Sidebar.TFrame");
}

} // namespace

// Gives the label, whether a press interrupts, and whether the button is enabled. A running
// assistant run gives an enabled "Interrupt"; any other running operation keeps the mode's label
// but disables the button; with nothing running the button submits.
SubmitButtonState submit_button_state(const std::string& mode_label,
                                      std::optional<OperationKind> running_kind) {
  if (running_kind && is_assistant_run(*running_kind)) {
    return {"Interrupt", true, true};
  }
  return {mode_label, false, !running_kind.has_value()};
}

void ZEZOZO::_setup_genai_panel(const tk::Widget& parent) {
  genai_panel =
      tk::create<tk::Widget>(interp_, "ttk::frame", parent.child("genai_panel"), "-style",
                             "Sidebar.TFrame", "-width", 300, "-padding", tk::Obj::list({5, 10}));
  parent.call("add", genai_panel.path(), "-minsize", kPanelMinSize);
  interp_.call("pack", "propagate", genai_panel.path(), 0);
  interp_.call("grid", "columnconfigure", genai_panel.path(), 0, "-weight", 1);
  interp_.call("grid", "rowconfigure", genai_panel.path(), 0, "-weight", 1);

  auto body = tk::create<tk::Widget>(interp_, "ttk::frame", genai_panel.child("body"), "-style",
                                     "Sidebar.TFrame", "-padding", tk::Obj::list({0, 0, 0, 0}));
  interp_.call("grid", "columnconfigure", body.path(), 0, "-weight", 1);
  // Row 0 keeps a height of at least 24 pixels; the mode row sits in row 1, the composer in row 3
  // and the submit row in row 5.
  interp_.call("grid", "rowconfigure", body.path(), 0, "-minsize", 24);
  grid(interp_, body, 0, 0, "nsew");

  // The composer has to be built before the submit row, which binds its keys on the prompt text
  // that the composer creates.
  _build_genai_mode_row(body);
  _build_genai_composer(body);
  _build_genai_pending_bar(body);
  _build_genai_submit_row(body);
}

void ZEZOZO::_build_genai_submit_row(const tk::Widget& body) {
  auto row = tk::create<tk::Widget>(interp_, "ttk::frame", body.child("submit_row"), "-style",
                                    "Sidebar.TFrame");
  interp_.call("grid", row.path(), "-row", 5, "-column", 0, "-sticky", "ew", "-pady",
               tk::Obj::list({10, 0}));
  interp_.call("grid", "columnconfigure", row.path(), 0, "-weight", 1);
  // Kept in a member because _refresh_genai_panel_state swaps the button between this command and
  // the interrupt command.
  _genai_submit_command = _command([this] { _submit_genai_request(); });
  genai_submit_button =
      tk::create<tk::Widget>(interp_, "ttk::button", row.child("submit"), "-textvariable",
                             genai_submit_label_var.name(), "-command", _genai_submit_command);
  interp_.call("grid", genai_submit_button.path(), "-row", 0, "-column", 0, "-sticky", "e");
  // The keys submit directly, whatever the button currently says or does, so it is left to the run
  // methods to refuse a second run. The handler returns stop, which keeps the key from also typing
  // a line break into the prompt.
  for (const char* sequence : {"<Control-Return>", "<Command-Return>"}) {
    genai_prompt_text.bind(
        sequence, [this](const std::vector<std::string>&) { return _submit_genai_from_event(); });
  }
}

void ZEZOZO::_build_genai_mode_row(const tk::Widget& body) {
  genai_mode_frame = frame(interp_, body.child("mode"));
  grid(interp_, genai_mode_frame, 1, 0, "ew", tk::Obj::list({2, 10}));
  // The shared uniform group keeps the two button columns equally wide at any panel width; column
  // 1 between them is a gap of 4 pixels.
  for (int column : {0, 2}) {
    interp_.call("grid", "columnconfigure", genai_mode_frame.path(), column, "-weight", 1,
                 "-uniform", "genai-mode");
  }
  interp_.call("grid", "columnconfigure", genai_mode_frame.path(), 1, "-minsize", 4);
  // Both buttons ask for the width of the longer label, here the 8 characters of "Generate".
  const auto width = static_cast<int>(
      std::max(std::string_view("Ask").size(), std::string_view("Generate").size()));
  genai_generate_mode_button =
      tk::create<tk::Widget>(interp_, "ttk::button", genai_mode_frame.child("generate"), "-text",
                             "Generate", "-style", "GenaiModeActive.TButton", "-width", width,
                             "-command", _command([this] { _set_genai_panel_mode("generate"); }));
  grid(interp_, genai_generate_mode_button, 0, 0, "ew");
  genai_ask_mode_button =
      tk::create<tk::Widget>(interp_, "ttk::button", genai_mode_frame.child("ask"), "-text", "Ask",
                             "-style", "GenaiMode.TButton", "-width", width, "-command",
                             _command([this] { _set_genai_panel_mode("ask"); }));
  grid(interp_, genai_ask_mode_button, 0, 2, "ew");
}

// The label wraps at the container's width, which follows the panel's, instead of being cut off.
void ZEZOZO::_wrap_to_width_of(const tk::Widget& container, const tk::Widget& label) {
  // The handler runs long after this method has returned, so it captures the two widgets by value,
  // not by reference.
  container.bind(
      "<Configure>",
      [this, container, label] {
        try {
          // A wrap length of 0 would turn wrapping off, so a container that has no width yet
          // counts as 1 pixel wide.
          auto width = interp_.call("winfo", "width", container.path()).as_int();
          label.configure("-wraplength", std::max<std::int64_t>(width, 1));
        } catch (const std::exception&) {
          log_failure("Wrapping a label at its panel's width");
        }
      },
      true);
}

void ZEZOZO::_build_genai_composer(const tk::Widget& body) {
  auto composer = frame(interp_, body.child("composer"));
  grid(interp_, composer, 3, 0, "nsew");
  interp_.call("grid", "columnconfigure", composer.path(), 0, "-weight", 1);
  // Row 3 takes the spare height of the body, and the weight on the composer's row 1 passes it on
  // to the prompt, so the prompt is what grows with the window.
  interp_.call("grid", "rowconfigure", body.path(), 3, "-weight", 1);

  auto title =
      tk::create<tk::Widget>(interp_, "ttk::label", composer.child("title"), "-textvariable",
                             genai_prompt_title_var.name(), "-style", "SidebarSection.TLabel");
  grid(interp_, title, 0, 0, "w", tk::Obj::list({0, 4}));
  // The ask title is wider than a narrow panel: it wraps instead of being cut off.
  _wrap_to_width_of(composer, title);

  auto prompt = tk::create_scrolled_text(interp_, composer.child("prompt"),
                                         {"-wrap", "word", "-height", 12, "-font",
                                          tk::Obj::list({editor_font_family, current_font_size}),
                                          "-relief", "flat", "-bd", 0});
  genai_prompt_frame = prompt.frame;
  genai_prompt_text = prompt.text;
  genai_prompt_vbar = prompt.vbar;
  grid(interp_, genai_prompt_frame, 1, 0, "nsew");
  tk::use_app_keys(genai_prompt_text);
  genai_prompt_text.bind(
      "<Configure>", [this] { _on_genai_prompt_configure(); }, true);
  interp_.call("grid", "rowconfigure", composer.path(), 1, "-weight", 1);

  genai_attach_output_check = tk::create<tk::Widget>(
      interp_, "ttk::checkbutton", composer.child("attach_output"), "-text", "Attach output",
      "-variable", genai_attach_output_var.name(), "-style", "Sidebar.TCheckbutton");
  grid(interp_, genai_attach_output_check, 2, 0, "w", tk::Obj::list({8, 0}));

  _build_genai_attachment_list(composer);
}

void ZEZOZO::_set_genai_panel_mode(const std::string& mode) {
  if (mode != "generate" && mode != "ask") {
    return;
  }
  // The variable is set first because the refresh reads the mode back from it.
  genai_panel_mode_var.set(mode);
  _refresh_genai_panel_state();
}

void ZEZOZO::_refresh_genai_mode_buttons() {
  ModeLook look = mode_look(genai_panel_mode_var.get());
  // The refresh can run before the panel's widgets exist, hence the built() checks here and in
  // _refresh_genai_panel_state.
  if (genai_generate_mode_button.built()) {
    genai_generate_mode_button.configure("-style", mode_button_style(look.generate_active));
  }
  if (genai_ask_mode_button.built()) {
    genai_ask_mode_button.configure("-style", mode_button_style(look.ask_active));
  }
}

// Derives the whole look of the panel from the mode, the attachments and the running operation. It
// keeps no state of its own, so it can be called again after any of them changes.
void ZEZOZO::_refresh_genai_panel_state() {
  std::string mode = genai_panel_mode_var.get();
  _refresh_genai_mode_buttons();
  ModeLook look = mode_look(mode);
  genai_prompt_title_var.set(look.title);
  genai_submit_label_var.set(look.submit_label);
  if (genai_attach_output_check.built()) {
    // "grid remove" remembers the cell and padding, so a plain "grid configure" puts the check box
    // back where it was.
    interp_.call("grid", look.shows_attach_output ? "configure" : "remove",
                 genai_attach_output_check.path());
  }
  genai_attachment_summary_var.set(attachment_summary(_genai_attachment_paths.size()));
  if (genai_submit_button.built()) {
    std::optional<OperationKind> running;
    if (_active_operation) {
      running = _active_operation->kind;
    }
    // Overrides the mode's label set above: during an Ask run the label goes from "Ask" to
    // "Interrupt". The command and the enabled state change in the same call, so the button never
    // says one thing and does another.
    SubmitButtonState state = submit_button_state(look.submit_label, running);
    genai_submit_label_var.set(state.label);
    genai_submit_button.configure(
        "-command", state.interrupts ? _genai_interrupt_command : _genai_submit_command, "-state",
        state.enabled ? "normal" : "disabled");
  }
  if (status_genai_var) {
    _refresh_status_context();
  }
}

void ZEZOZO::_on_genai_mode_changed() {
  _refresh_genai_panel_state();
}

void ZEZOZO::_set_genai_panel_visible(bool visible) {
  // The variable is set even when nothing else changes, so whatever shows it agrees with the
  // panel. The test below uses a separate flag because _toggle_genai_panel_visibility arrives with
  // the variable already holding the new value; comparing with that would always return early.
  show_genai_panel_var.set(visible);
  if (visible == _genai_panel_visible) {
    return;
  }
  _genai_panel_visible = visible;
  try {
    if (visible) {
      top_row_paned.call("add", genai_panel.path(), "-minsize", kPanelMinSize);
      // Lets Tk lay out the pane just added before its width is set.
      interp_.call("update", "idletasks");
      _sync_side_panel_width(_side_panel_width);
    } else {
      top_row_paned.call("forget", genai_panel.path());
    }
  } catch (const std::exception&) {
    log_failure(visible ? "Showing the GenAI panel" : "Hiding the GenAI panel");
  }
}

void ZEZOZO::_toggle_genai_panel_visibility() {
  _set_genai_panel_visible(show_genai_panel_var.get());
}

void ZEZOZO::_open_genai_panel(const std::string& mode, const std::string& initial_text) {
  // An unknown mode opens the panel in "generate", whereas _set_genai_panel_mode ignores it.
  std::string chosen = (mode == "generate" || mode == "ask") ? mode : "generate";
  _set_genai_panel_visible(true);
  genai_panel_mode_var.set(chosen);
  _refresh_genai_panel_state();
  if (!genai_prompt_text.built()) {
    return;
  }
  // Empty initial text leaves a draft in the prompt as it is; other text replaces it.
  if (!initial_text.empty()) {
    genai_prompt_text.erase("1.0", "end");
    genai_prompt_text.insert("1.0", initial_text);
  }
  genai_prompt_text.focus();
}

void ZEZOZO::genai_generate() {
  _open_genai_panel("generate");
}

void ZEZOZO::genai_feedback() {
  _open_genai_panel("ask");
}

// The keys open the panel from the main window only: in a dialog of its own they would move
// the focus out from under the dialog's grab.
bool ZEZOZO::_focus_in_main_window() {
  std::string focused = interp_.call("focus").str();
  // An empty answer means that no window of the application has the focus, which counts as the
  // main window.
  return focused.empty() || interp_.call("winfo", "toplevel", focused).str() == ".";
}

tk::Flow ZEZOZO::_genai_generate_shortcut() {
  if (!_focus_in_main_window()) {
    return tk::Flow::proceed;
  }
  genai_generate();
  return tk::Flow::stop;
}

tk::Flow ZEZOZO::_genai_feedback_shortcut() {
  if (!_focus_in_main_window()) {
    return tk::Flow::proceed;
  }
  genai_feedback();
  return tk::Flow::stop;
}

// Returns nothing when the prompt is not built, or when there is neither text nor an attachment;
// an image alone is enough. _submit_genai_request then asks for input and starts no run.
std::optional<PromptInput> ZEZOZO::_collect_genai_prompt_input() {
  if (!genai_prompt_text.built()) {
    return std::nullopt;
  }
  PromptInput prompt_input{rstrip_unicode_space(genai_prompt_text.get("1.0", "end")),
                           _genai_attachment_paths};
  if (prompt_input.images.empty() && is_blank(prompt_input.text)) {
    return std::nullopt;
  }
  // The check box keeps its value while it is hidden in generate mode, so the mode has to be
  // tested as well.
  if (genai_panel_mode_var.get() == "ask" && genai_attach_output_var.get()) {
    return _append_output_to_prompt_input(prompt_input, _get_selected_output_session_text());
  }
  return prompt_input;
}

// Picks the session by the selected list row, then the one being viewed, then the current one, and
// returns its text without trailing space. With none of them the result is empty.
std::string ZEZOZO::_get_selected_output_session_text() {
  std::optional<std::string> session_id;
  const auto& ids = output_sessions._output_session_ids;
  try {
    if (request_listbox.built()) {
      std::vector<int> selected = request_listbox.selection();
      // The row is used as an index into the session ids, so a row without an id is passed over:
      // with 2 ids, row 2 falls through to the sessions below.
      if (!selected.empty() && selected.front() >= 0 &&
          selected.front() < static_cast<int>(ids.size())) {
        session_id = ids[static_cast<std::size_t>(selected.front())];
      }
    }
  } catch (const std::exception&) {
    // A failed look at the list counts as no selection, so the fallbacks still apply.
    session_id.reset();
  }
  for (const auto* fallback :
       {&output_sessions._viewing_output_session_id, &output_sessions._current_output_session_id}) {
    // Tested on each turn, so the current session is taken only if the viewed one is missing or
    // empty too.
    if (!session_id || session_id->empty()) {
      session_id = *fallback;
    }
  }
  if (!session_id || session_id->empty()) {
    return "";
  }
  return rstrip_unicode_space(output_sessions.text_of(*session_id));
}

PromptInput ZEZOZO::_append_output_to_prompt_input(const PromptInput& prompt_input,
                                                   const std::string& session_output) const {
  return append_session_output(prompt_input, session_output);
}

// _start_genai_run keeps this as a snapshot, and _clear_genai_composer compares a later one with
// it. Trailing space is stripped from both, so a line break added at the end does not count as a
// change.
ComposerContent ZEZOZO::_genai_composer_content() {
  std::string text = genai_prompt_text.built() ? genai_prompt_text.get("1.0", "end") : "";
  return {rstrip_unicode_space(text), _genai_attachment_paths};
}

void ZEZOZO::_clear_genai_composer(const ComposerContent& submitted) {
  if (_genai_composer_content() != submitted) {
    return; // the user wrote or attached more while the run went on
  }
  if (genai_prompt_text.built()) {
    genai_prompt_text.erase("1.0", "end");
  }
  _genai_attachment_paths.clear();
  _refresh_genai_attachment_list();
}

} // namespace kelvane
