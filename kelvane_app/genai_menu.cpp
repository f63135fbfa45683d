// The GenAI menu: provider models, the methods, the panel switch and the running operation's
// interrupt; and the choice of model and method it makes.
#include "kelvane_app/zezozo.hpp"

#include "zendro/genai/method_registry.hpp"

#include <algorithm>

namespace kelvane {
namespace {

// Rebuilds the GenAI menu from a catalogue of provider models and turns clicks on its entries into
// the current model and method. The Tcl commands are registered first, because each build puts
// them into its entries. A build empties the menu, stores the catalogue, adds the entries and
// finally settles which model is marked. Two pairs of fields carry the choice: the model in use
// and the remembered one. A click sets both pairs, while an automatic pick changes only the model
// in use.
constexpr std::size_t kFailureShownLength = 120;

// The first line of a failure, cut to a length a menu can show.
std::string short_failure(const std::string& failure) {
  // Without a line break, find gives npos and substr takes the whole text.
  std::string line = failure.substr(0, failure.find('\n'));
  // A line of 300 bytes comes back as 123, the first 120 and three dots; one of exactly 120 is
  // left as it is.
  if (line.size() > kFailureShownLength) {
    line = line.substr(0, kFailureShownLength) + "...";
  }
  return line;
}

// The provider `provider_key` names, when the catalogue lists `model_name` under it; none for
// a missing or empty choice and for a name of no provider.
std::optional<Provider> listing_provider(const ProviderModels& catalogue,
                                         const std::optional<std::string>& provider_key,
                                         const std::optional<std::string>& model_name) {
  if (!provider_key || !model_name || model_name->empty()) {
    return std::nullopt;
  }
  // The stored name is parsed again at each call, so a name that no longer parses counts as no
  // choice instead of failing.
  std::optional<Provider> provider = zendro::genai::parse_provider(*provider_key);
  if (provider && catalogue.lists(*provider, *model_name)) {
    return provider;
  }
  return std::nullopt;
}

} // namespace

// The entry's script is a Tcl list, not joined text, so a model name with spaces or brackets stays
// one argument. The order, provider then model, must match what the command registered in
// _register_genai_menu_commands reads.
tk::Obj ZEZOZO::_make_select_model_cmd(Provider provider, const std::string& model_name) {
  return tk::Obj::list(
      {select_model_command_, std::string(zendro::genai::provider_name(provider)), model_name});
}

tk::Obj ZEZOZO::_make_select_genai_method_cmd(const std::string& method_key) {
  return tk::Obj::list({select_method_command_, method_key});
}

void ZEZOZO::_register_genai_menu_commands() {
  // One command serves all the model entries, since provider and model arrive as arguments.
  // Rebuilding the menu therefore needs no new commands, but this registration has to come before
  // the first build.
  select_model_command_ = interp_.command([this](const std::vector<std::string>& args) {
    _on_select_genai_model(args.at(0), args.at(1));
    return tk::Flow::proceed;
  });
  select_method_command_ = interp_.command([this](const std::vector<std::string>& args) {
    _on_select_genai_method(args.at(0));
    return tk::Flow::proceed;
  });
  toggle_genai_panel_command_ = _command([this] { _toggle_genai_panel_visibility(); });
  save_settings_command_ = _command([this] { _save_settings(); });
  _genai_interrupt_command = _command([this] { interrupt_active_operation(); });
  solve_and_explain_command_ = _command([this] { _genai_solve_and_explain(); });
}

// A failure is logged and not passed on, so _populate_genai_model_menus still goes on to settle
// the selection.
void ZEZOZO::_set_genai_cascade_state(const char* state) {
  try {
    menubar.call("entryconfigure", "GenAI", "-state", state);
  } catch (const std::exception&) {
    log_failure("Setting the GenAI menu's state");
  }
}

// Empties the menu and destroys the submenus of its last build.
void ZEZOZO::_clear_genai_menu() {
  try {
    genai_menu.call("delete", 0, "end");
  } catch (const std::exception&) {
    log_failure("Emptying the GenAI menu");
  }
  // Deleting a cascade entry in Tk leaves its submenu window alive, so the submenus are tracked in
  // genai_submenus_ and destroyed here. This loop runs even when emptying the menu failed.
  for (const tk::Menu& submenu : genai_submenus_) {
    if (submenu.exists()) {
      submenu.destroy();
    }
  }
  genai_submenus_.clear();
}

// The counter goes up with each submenu and is not reset by a clear, so a build that made sub1 to
// sub3 is followed by one starting at sub4 and no widget path is used twice. Submenus must be made
// here, or _clear_genai_menu will not find them.
tk::Menu ZEZOZO::_new_genai_submenu() {
  auto submenu = tk::create<tk::Menu>(
      interp_, "menu", genai_menu.child("sub" + std::to_string(++genai_submenu_count_)), "-tearoff",
      0);
  genai_submenus_.push_back(submenu);
  return submenu;
}

void ZEZOZO::_show_genai_loading_menu() {
  _clear_genai_menu();
  genai_menu.call("add", "command", "-label", "Loading models...", "-state", "disabled");
}

void ZEZOZO::_add_provider_menu(Provider provider, const std::vector<std::string>& models) {
  tk::Menu submenu = _new_genai_submenu();
  std::vector<std::string> sorted = models;
  std::sort(sorted.begin(), sorted.end());
  // The radio buttons of all providers share genai_selection_var, so marking a model in one
  // submenu unmarks the one in another. Sorting works on a copy and leaves the catalogue's own
  // order alone.
  for (const std::string& name : sorted) {
    submenu.call("add", "radiobutton", "-label", name, "-variable", genai_selection_var.name(),
                 "-value", model_selection_key(provider, name), "-command",
                 _make_select_model_cmd(provider, name));
  }
  genai_menu.add_cascade(std::string(provider_label(provider)), submenu);
}

void ZEZOZO::_add_genai_method_menu() {
  tk::Menu submenu = _new_genai_submenu();
  for (const auto& [label, key] : _genai_methods) {
    submenu.call("add", "radiobutton", "-label", label, "-variable", genai_method_var->name(),
                 "-value", key, "-command", _make_select_genai_method_cmd(key));
  }
  genai_menu.add_cascade("Method", submenu);
}

void ZEZOZO::_populate_genai_model_menus(const ProviderModels& provider_models) {
  if (_shutting_down) {
    return;
  }
  _clear_genai_menu();
  // Stored before the selection is settled, because _settle_genai_selection reads this member and
  // not the argument.
  _genai_provider_models = provider_models;
  bool has_models = provider_models.has_models();
  if (has_models) {
    for (Provider provider : zendro::genai::kProviders) {
      const auto& models = provider_models.of(provider);
      if (!models.empty()) {
        _add_provider_menu(provider, models);
      }
    }
  } else {
    genai_menu.call("add", "command", "-label", "No models available", "-state", "disabled");
  }
  // Failures are listed whether or not other providers gave models, so one provider's submenu can
  // stand above another's disabled failure line.
  for (Provider provider : zendro::genai::kProviders) {
    auto failure = provider_models.failures.find(provider);
    if (failure != provider_models.failures.end()) {
      genai_menu.call("add", "command", "-label",
                      std::string(provider_label(provider)) + ": " + short_failure(failure->second),
                      "-state", "disabled");
    }
  }
  genai_menu.add_separator();
  _add_genai_method_menu();
  genai_menu.call("add", "checkbutton", "-label", "Show GenAI Panel", "-variable",
                  show_genai_panel_var.name(), "-onvalue", true, "-offvalue", false, "-command",
                  toggle_genai_panel_command_);
  // The running operation is looked at only while building, so the menu has to be built again for
  // this entry to follow its start or end. Interrupting is offered even with no models listed;
  // Solve & Explain needs models and no running operation.
  if (_active_operation) {
    genai_menu.add_separator();
    genai_menu.add_command("Interrupt " + _active_operation->label, _genai_interrupt_command);
  } else if (has_models) {
    genai_menu.add_separator();
    genai_menu.call("add", "command", "-label", "Solve & Explain", "-command",
                    solve_and_explain_command_, "-accelerator", _accel("E"));
  }
  if (debug) {
    genai_menu.add_separator();
    genai_menu.call("add", "checkbutton", "-label", "Verbose LLM progress logs", "-variable",
                    verbose_llm_var->name(), "-onvalue", true, "-offvalue", false, "-command",
                    save_settings_command_);
  }
  _set_genai_cascade_state("normal");
  if (has_models) {
    _settle_genai_selection();
  }
}

// Marks the current model when it is listed; otherwise restores the remembered one, or else
// uses the first model listed for this run only, without making it the remembered choice.
void ZEZOZO::_settle_genai_selection() {
  const ProviderModels& catalogue = _genai_provider_models;
  auto both_set = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && !a->empty() && !b->empty();
  };
  try {
    // The model in use comes first: an automatic pick stays while it is listed, even if the
    // remembered model has since come back.
    if (auto current = listing_provider(catalogue, genai_provider, genai_model)) {
      genai_selection_var.set(model_selection_key(*current, *genai_model));
      return;
    }
    if (auto desired = listing_provider(catalogue, _desired_genai_provider, _desired_genai_model)) {
      // Copied because _on_select_genai_model assigns to _desired_genai_model, which a direct
      // reference would alias.
      std::string model = *_desired_genai_model;
      genai_selection_var.set(model_selection_key(*desired, model));
      _on_select_genai_model(std::string(zendro::genai::provider_name(*desired)), model);
      return;
    }
  } catch (const std::exception&) {
    log_failure("Selecting the chosen GenAI model");
  }
  // A complete choice that is not listed is kept, not replaced, so a catalogue that lacks it for
  // now does not change the model in use.
  if (both_set(genai_provider, genai_model)) {
    return;
  }
  for (Provider provider : zendro::genai::kProviders) {
    const auto& models = catalogue.of(provider);
    if (!models.empty()) {
      // This is the first model in the catalogue's order, not the menu's: for "b", "a" the menu
      // shows "a" on top, but "b" is used.
      _use_automatic_genai_model(provider, models.front());
      return;
    }
  }
}

void ZEZOZO::_use_automatic_genai_model(Provider provider, const std::string& model_name) {
  genai_provider = std::string(zendro::genai::provider_name(provider));
  genai_model = model_name;
  genai_selection_var.set(model_selection_key(provider, model_name));
  _refresh_genai_panel_state();
  // The notice appears only when a remembered choice is being passed over; with none there is
  // nothing to report.
  if (_desired_genai_provider && _desired_genai_model && status_var) {
    status_var->set("GenAI: " + *_desired_genai_provider + " \xE2\x80\xA2 " +
                    *_desired_genai_model + " is not listed now; using " + *genai_provider +
                    " \xE2\x80\xA2 " + model_name + " until a model is chosen");
  }
}

void ZEZOZO::_on_select_genai_model(const std::string& provider_key,
                                    const std::string& model_name) {
  if (_shutting_down) {
    return;
  }
  genai_provider = provider_key;
  genai_model = model_name;
  _desired_genai_provider = provider_key;
  _desired_genai_model = model_name;
  // The choice is already stored at this point, so a failure to mark it in the menu must not keep
  // it from being saved below.
  try {
    genai_selection_var.set(model_selection_key(provider_key, model_name));
  } catch (const std::exception&) {
    log_failure("Marking the GenAI model chosen");
  }
  _refresh_genai_panel_state();
  _save_settings();
}

void ZEZOZO::_on_select_genai_method(const std::string& method_key) {
  if (_shutting_down) {
    return;
  }
  try {
    genai_method_var->set(method_key);
  } catch (const std::exception&) {
    log_failure("Marking the GenAI method chosen");
  }
  _refresh_genai_panel_state();
  _save_settings();
}

const zendro::genai::MethodModule& ZEZOZO::_import_selected_genai_module() {
  std::string key = genai_method_var->get();
  // An empty variable means no method was chosen and is no error, so the default key is used
  // without a warning.
  if (key.empty()) {
    key = zendro::genai::kDefaultMethodKey;
  }
  try {
    return zendro::genai::import_method_module(key);
  } catch (const std::exception& error) {
    logger_.warning(std::string("Falling back to zendro_generative due to import error: ") +
                    error.what());
    // Moves the menu's mark to the method that will really run. The inner try makes sure that a
    // failure to do so still lets the default module be returned.
    try {
      genai_method_var->set(std::string(zendro::genai::kDefaultMethodKey));
    } catch (const std::exception&) {
      log_failure("Marking the default GenAI method chosen");
    }
    return zendro::genai::default_method_module();
  }
}

} // namespace kelvane
