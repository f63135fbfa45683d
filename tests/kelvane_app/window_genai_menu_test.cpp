/*
 * Feeds made-up model listings to discovery and checks what becomes of them: the GenAI menu, the
 * provider and model in use, the status text and the saved settings. The first test calls
 * discovery directly; the others use a window whose listers are put in the options before it
 * starts, because it begins loading at once. Menus are read back from Tk, and a user's choice is
 * made by invoking an entry. Tests of a remembered choice write the settings file first, so that
 * the window finds it on starting.
 */
#include "gui_fixture.hpp"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace kelvane::testing {
namespace {

// One menu row as the tests compare it. A separator is written as "---" with the other fields
// empty.
struct Entry {
  std::string type;
  std::string label;
  std::string state;
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this through the type's namespace, so it has to stay beside Entry. Without it a
// failed comparison would not print the rows readably.
void PrintTo(const Entry& entry, std::ostream* out) {
  *out << entry.type << " '" << entry.label << "' " << entry.state;
}

ModelLister listing(std::vector<std::string> names) {
  // The names are copied into the lister, so it can be called after the test's temporaries are
  // gone and gives the same list each time.
  return [names] { return names; };
}

ModelLister failing(const std::string& message) {
  // The return type has to be written out: a body that only throws would be deduced as void and
  // would not fit a lister.
  return [message]() -> std::vector<std::string> { throw std::runtime_error(message); };
}

TEST(ModelDiscovery, AsksEveryProviderInTurnAndKeepsWhyAListingFailed) {
  std::vector<std::string> asked;
  // Ollama is written first here but must be asked last: the order of asking is fixed and does not
  // follow this list.
  ModelListers listers{
      {Provider::ollama,
       [&] {
         asked.push_back("ollama");
         return std::vector<std::string>{"b", "a"};
       }},
      {Provider::openai,
       [&]() -> std::vector<std::string> {
         asked.push_back("openai");
         // A lister may throw something that does not derive from std::exception. It must still be
         // caught, reported as "unknown error", and not keep the providers after it from being
         // asked.
         throw 42; // not even an exception type
       }},
      {Provider::google,
       [&]() -> std::vector<std::string> {
         asked.push_back("google");
         throw std::runtime_error("GEMINI_API_KEY is not set");
       }},
  };
  ProviderModels found = discover_provider_models(listers);
  EXPECT_EQ(asked, (std::vector<std::string>{"openai", "google", "ollama"}));
  EXPECT_EQ(found.of(Provider::ollama), (std::vector<std::string>{"b", "a"}))
      << "the provider's order";
  EXPECT_TRUE(found.of(Provider::openai).empty());
  EXPECT_EQ(found.failures.at(Provider::openai), "unknown error");
  EXPECT_EQ(found.failures.at(Provider::google), "GEMINI_API_KEY is not set");
  // A reason is kept only for a listing that failed, so this map also tells a failure from a
  // listing that succeeded.
  EXPECT_FALSE(found.failures.contains(Provider::ollama));
  EXPECT_TRUE(found.has_models());
  EXPECT_TRUE(found.lists(Provider::ollama, "a"));
  EXPECT_FALSE(found.lists(Provider::openai, "a"));
}

class GenaiMenu : public GuiTest {
protected:
  // The members are set up before this body runs, so the capture exists by now even though it is
  // declared further down.
  GenaiMenu() { ide_log.add_handler(log_capture); }
  // The capture holds a pointer to this fixture. It is taken off before the members go and before
  // the base class is torn down, so a late log record cannot reach a destroyed list.
  ~GenaiMenu() override { ide_log.remove_handler(log_capture); }

  std::vector<std::string> warnings;
  zendro::Logger ide_log{"zendro.kelvane_app"};
  std::shared_ptr<zendro::CallbackHandler> log_capture =
      std::make_shared<zendro::CallbackHandler>([this](const zendro::LogRecord& record) {
        if (record.level == zendro::LogLevel::Warning) {
          warnings.push_back(record.message);
        }
      });

  ZEZOZO& start_with(ModelListers listers) {
    for (auto& [provider, lister] : listers) {
      // Providers that a test does not name keep whatever lister the options already hold.
      options.model_listers[provider] = std::move(lister);
    }
    auto& window = start();
    // Discovery ends through the event loop, so the menu is complete only after events have been
    // pumped. A timeout is recorded as a failure, but the window is still returned.
    EXPECT_TRUE(pump_until([&] { return !window._genai_loading; }));
    return window;
  }
  std::vector<Entry> entries(const tk::Menu& menu) {
    std::vector<Entry> found;
    auto last = menu.last_index();
    // An empty menu has no last index, and the loop then ends at once with an empty result.
    for (int i = 0; last && i <= *last; ++i) {
      std::string type = menu.entry_type(i);
      // Tk separators have no label or state, and asking for one is an error, so they are sorted
      // out first.
      if (type == "separator") {
        found.push_back({"---", "", ""});
      } else {
        found.push_back({type, menu.entry_label(i), menu.entrycget(i, "-state")});
      }
    }
    return found;
  }
  // Wraps the submenu that the entry's -menu option names. A rebuild destroys the submenus, so
  // fetch it again after one and do not keep the old handle.
  tk::Menu cascade(const std::string& label) {
    const tk::Menu& menu = ide->genai_menu;
    auto last = menu.last_index();
    for (int i = 0; last && i <= *last; ++i) {
      if (menu.entry_type(i) == "cascade" && menu.entry_label(i) == label) {
        return tk::Menu(ide->interp(), menu.entrycget(i, "-menu"));
      }
    }
    throw std::runtime_error("no cascade " + label);
  }
  std::vector<std::string> labels(const tk::Menu& menu, const char* option = "-label") {
    std::vector<std::string> found;
    auto last = menu.last_index();
    for (int i = 0; last && i <= *last; ++i) {
      // Only the tear-off row is skipped. A separator would raise an error for the missing option,
      // so use this on menus without them and entries() on the others.
      if (menu.entry_type(i) != "tearoff") {
        found.push_back(menu.entrycget(i, option));
      }
    }
    return found;
  }
  std::string cascade_state() {
    // Tk accepts a label pattern as an index, so this does not depend on where the GenAI menu sits
    // in the bar.
    return call({ide->menubar.path(), "entrycget", "GenAI", "-state"});
  }
};

TEST_F(GenaiMenu, SitsBetweenSolveAndSettings) {
  auto& window = start_with({{Provider::openai, listing({"m"})}});
  auto names = labels(window.menubar);
  auto solve = std::find(names.begin(), names.end(), "Solve");
  ASSERT_NE(solve, names.end());
  EXPECT_EQ(*(solve + 1), "GenAI");
  EXPECT_EQ(*(solve + 2), "Settings");
}

TEST_F(GenaiMenu, ListsProvidersThatHaveModelsAndSaysWhyOthersHaveNone) {
  auto& window =
      start_with({{Provider::openai, listing({"model-b", "model-a", "Zeta", "alpha", "alpha"})},
                  {Provider::google, failing("GEMINI_API_KEY is not set")},
                  {Provider::ollama, failing("connection refused\nat 127.0.0.1:11434")}});
  // Providers keep a fixed order whether they have models or not. A failed one becomes a disabled
  // row with only the first line of its reason, so the address in Ollama's second line is left out
  // of the menu.
  EXPECT_EQ(entries(window.genai_menu),
            (std::vector<Entry>{{"cascade", "OpenAI", "normal"},
                                {"command", "Gemini: GEMINI_API_KEY is not set", "disabled"},
                                {"command", "Ollama: connection refused", "disabled"},
                                {"---", "", ""},
                                {"cascade", "Method", "normal"},
                                {"checkbutton", "Show GenAI Panel", "normal"},
                                {"---", "", ""},
                                {"command", "Solve & Explain", "normal"}}));
  tk::Menu openai = cascade("OpenAI");
  // Upper case sorts before lower case, so Zeta comes before alpha. A name listed twice is shown
  // twice.
  EXPECT_EQ(labels(openai),
            (std::vector<std::string>{"Zeta", "alpha", "alpha", "model-a", "model-b"}));
  // Each item's value joins provider and model with a bar. The selection variable and the saved
  // setting use the same form, so a change to it has to be made in all three.
  EXPECT_EQ(labels(openai, "-value"),
            (std::vector<std::string>{"openai|Zeta", "openai|alpha", "openai|alpha",
                                      "openai|model-a", "openai|model-b"}));
  EXPECT_EQ(labels(cascade("Method")),
            (std::vector<std::string>{"Vorgate", "Standard", "Chain of Thought", "Tree of Thoughts",
                                      "Quiller", "Chain of Experts", "Reflexion"}));
  EXPECT_EQ(cascade_state(), "normal");
  // The log keeps the whole reason, with the second line that the menu drops.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "Model discovery: Gemini: GEMINI_API_KEY is not set",
                          "Model discovery: Ollama: connection refused\nat 127.0.0.1:11434"}));
  // The first model as listed, not as sorted, is used for now.
  EXPECT_EQ(window.genai_provider, "openai");
  EXPECT_EQ(window.genai_model, "model-b");
  EXPECT_EQ(window.genai_selection_var.get(), "openai|model-b");
  EXPECT_EQ(window.status_genai_var->get(),
            "GenAI: openai \xE2\x80\xA2 model-b \xE2\x80\xA2 Vorgate");
}

TEST_F(GenaiMenu, WithNoModelsTheMenuStaysReachableWithItsReasons) {
  // Debug mode adds the checkbox for verbose logs at the end of the menu.
  options.debug = true;
  auto& window = start_with({{Provider::openai, failing("OPENAI_API_KEY is not set")},
                             {Provider::google, listing({})},
                             {Provider::ollama, failing("timed out")}});
  // Google answered with an empty list and no error, so there is no reason to show and no row for
  // it. Solve & Explain is left out while no model is in use.
  EXPECT_EQ(entries(window.genai_menu),
            (std::vector<Entry>{{"command", "No models available", "disabled"},
                                {"command", "OpenAI: OPENAI_API_KEY is not set", "disabled"},
                                {"command", "Ollama: timed out", "disabled"},
                                {"---", "", ""},
                                {"cascade", "Method", "normal"},
                                {"checkbutton", "Show GenAI Panel", "normal"},
                                {"---", "", ""},
                                {"checkbutton", "Verbose LLM progress logs", "normal"}}));
  EXPECT_EQ(cascade_state(), "normal");
  EXPECT_EQ(window.genai_provider, std::nullopt);
  EXPECT_EQ(window.status_genai_var->get(), "GenAI: none");
}

TEST_F(GenaiMenu, LoadingMenuShowsTheRunningOperationUntilDiscoveryEnds) {
  std::mutex mutex;
  std::condition_variable released;
  bool go = false;
  int listings = 0;
  // The lister holds discovery at a known point: it blocks until the test sets go, while the test
  // can look at the loading menu in peace. That only works because listing does not run on the
  // window's thread.
  options.model_listers[Provider::openai] = [&] {
    std::unique_lock lock(mutex);
    ++listings;
    // The condition is checked before waiting and after each wake-up, so neither an early notify
    // nor a spurious wake-up can upset the test.
    released.wait(lock, [&] { return go; });
    return std::vector<std::string>{"m1"};
  };
  auto& window = start();
  EXPECT_EQ(entries(window.genai_menu),
            (std::vector<Entry>{{"command", "Loading models...", "disabled"}}));
  // A second request during a running discovery must be dropped. Otherwise the lister would be
  // called again and the count checked below would be 2.
  window._build_genai_model_menus_async(); // one discovery at a time
  auto operation =
      window._start_foreground_operation({OperationKind::genai_generate, "Generate Model & Data",
                                          "GenAI: Generating model and data...", "busy",
                                          std::nullopt, std::nullopt, std::nullopt, false});
  EXPECT_EQ(entries(window.genai_menu),
            (std::vector<Entry>{{"command", "Loading models...", "disabled"},
                                {"---", "", ""},
                                {"command", "Interrupt Generate Model & Data", "normal"}}));
  {
    // The flag is changed under the same mutex the lister waits with, so the change cannot slip
    // between its check and its wait. The inner block frees the mutex before the notify.
    std::lock_guard lock(mutex);
    go = true;
  }
  released.notify_all();
  ASSERT_TRUE(pump_until([&] { return !window._genai_loading; }));
  EXPECT_EQ(listings, 1);
  // The end of discovery rebuilds the whole menu, and the row for interrupting must survive that
  // because the operation is still running.
  EXPECT_EQ(entries(window.genai_menu).back(),
            (Entry{"command", "Interrupt Generate Model & Data", "normal"}));
  // Interrupting ends the operation at once and puts Solve & Explain back in the place of the
  // Interrupt row.
  window.genai_menu.invoke(*window.genai_menu.last_index());
  EXPECT_EQ(window._active_operation, nullptr);
  EXPECT_EQ(entries(window.genai_menu).back(), (Entry{"command", "Solve & Explain", "normal"}));
}

TEST_F(GenaiMenu, RebuildsDestroyTheSubmenusOfThePreviousBuild) {
  auto& window =
      start_with({{Provider::openai, listing({"a"})}, {Provider::ollama, listing({"b"})}});
  auto children = [&] {
    return window.interp().call("winfo", "children", window.genai_menu.path()).elements().size();
  };
  // Deleting a cascade entry does not destroy the menu it points to, so a rebuild has to do that
  // itself. Otherwise the number of children would grow with each of the five rounds.
  std::size_t first = children();
  for (int i = 0; i < 5; ++i) {
    window._populate_genai_model_menus(window._genai_provider_models);
  }
  EXPECT_EQ(children(), first);
}

TEST_F(GenaiMenu, RemembersOnlyTheUsersOwnChoice) {
  write_settings(R"({"genai-selection": "ollama|llama3"})");
  auto& window =
      start_with({{Provider::openai, listing({"gpt-x"})}, {Provider::ollama, failing("offline")}});
  EXPECT_EQ(window.genai_provider, "openai") << "used for this run";
  EXPECT_NE(window.status_message_var->get().find("ollama \xE2\x80\xA2 llama3 is not listed now"),
            std::string::npos)
      << window.status_message_var->get();
  window.set_theme("darkly"); // saves the settings
  EXPECT_NE(read_settings().find(R"("genai-selection": "ollama|llama3")"), std::string::npos)
      << read_settings();

  // Invoking the menu entry is a choice by the user, so the same model that was only a fallback
  // now becomes the remembered one and is saved at once.
  cascade("OpenAI").invoke(0);
  EXPECT_EQ(window._desired_genai_provider, "openai");
  EXPECT_NE(read_settings().find(R"("genai-selection": "openai|gpt-x")"), std::string::npos);
}

// A remembered provider is matched by its exact name: "Ollama" names none, so its model is
// not restored even though ollama lists it, and the remembered text is kept as it was read.
TEST_F(GenaiMenu, ARememberedSelectionNamingNoProviderIsKeptButNotRestored) {
  write_settings(R"({"genai-selection": "Ollama|c"})");
  auto& window =
      start_with({{Provider::openai, listing({"gpt-x"})}, {Provider::ollama, listing({"c"})}});
  EXPECT_EQ(window.genai_provider, "openai");
  EXPECT_EQ(window.genai_model, "gpt-x");
  EXPECT_EQ(window.genai_selection_var.get(), "openai|gpt-x");
  // The remembered provider is kept apart from the one in use, as the text read from the file, so
  // it can hold a name that matches no provider.
  EXPECT_EQ(window._desired_genai_provider, "Ollama");
  EXPECT_EQ(
      window.status_message_var->get(),
      "GenAI: Ollama \xE2\x80\xA2 c is not listed now; using openai \xE2\x80\xA2 gpt-x until a "
      "model is chosen");
  window.set_theme("darkly"); // saves the settings
  EXPECT_NE(read_settings().find(R"("genai-selection": "Ollama|c")"), std::string::npos)
      << read_settings();
}

TEST_F(GenaiMenu, ARememberedModelThatIsListedIsRestored) {
  // Only the first bar separates provider and model: "ollama|a|b" means the model "a|b" of ollama.
  // Splitting at the last bar would look for a provider called "ollama|a".
  write_settings(R"({"genai-selection": "ollama|a|b", "genai-method": "zendro_quiller"})");
  auto& window = start_with(
      {{Provider::openai, listing({"gpt-x"})}, {Provider::ollama, listing({"c", "a|b"})}});
  EXPECT_EQ(window.genai_provider, "ollama");
  EXPECT_EQ(window.genai_model, "a|b");
  EXPECT_EQ(window.genai_selection_var.get(), "ollama|a|b");
  EXPECT_EQ(window.status_genai_var->get(), "GenAI: ollama \xE2\x80\xA2 a|b \xE2\x80\xA2 Quiller");
  EXPECT_NE(read_settings().find(R"("genai-selection": "ollama|a|b")"), std::string::npos);
}

TEST_F(GenaiMenu, MethodItemsChooseTheMethodAndSaveIt) {
  auto& window = start_with({{Provider::google, listing({"g1"})}});
  tk::Menu methods = cascade("Method");
  // Items count from 0, so this is the third method, after Vorgate and Standard.
  methods.invoke(2);
  EXPECT_EQ(window.genai_method_var->get(), "zendro_chain_of_thought");
  EXPECT_EQ(window.status_genai_var->get(),
            "GenAI: google \xE2\x80\xA2 g1 \xE2\x80\xA2 Chain of Thought");
  EXPECT_NE(read_settings().find(R"("genai-method": "zendro_chain_of_thought")"),
            std::string::npos);
  EXPECT_EQ(window._label_for_method("zendro_quiller"), "Quiller");
  // An empty key stands for the default method and gets its label.
  EXPECT_EQ(window._label_for_method(""), "Vorgate");

  // Once shutdown has begun, both handlers must return without changing anything, since a menu
  // command may still arrive then. The flag is cleared again afterwards so that it is not left set
  // for the teardown.
  window._shutting_down = true;
  window._on_select_genai_method("zendro_reflexion");
  window._on_select_genai_model("google", "other");
  EXPECT_EQ(window.genai_method_var->get(), "zendro_chain_of_thought");
  EXPECT_EQ(window.genai_model, "g1");
  window._shutting_down = false;
}

TEST_F(GenaiMenu, AMethodKeyOutsideTheTableFallsBackToTheDefaultModule) {
  // The key names no entry of the method table, so it must not be used to find a module.
  write_settings(R"({"genai-method": "../../lib/evil"})");
  auto& window = start_with({{Provider::openai, listing({"m"})}});
  EXPECT_EQ(window.status_genai_var->get(), "GenAI: openai \xE2\x80\xA2 m \xE2\x80\xA2 Vorgate");
  EXPECT_EQ(window._import_selected_genai_module().key(), "zendro_generative");
  // The fallback also corrects the variable, so the next call finds a valid key and has nothing to
  // warn about.
  EXPECT_EQ(window.genai_method_var->get(), "zendro_generative");
  ASSERT_FALSE(warnings.empty());
  // Searching backwards from position 0 can only match at the very start, so this checks the
  // prefix and leaves the error text after it open.
  EXPECT_EQ(warnings.back().rfind("Falling back to zendro_generative due to import error: ", 0), 0u)
      << warnings.back();
  EXPECT_NE(read_settings().find("../../lib/evil"), std::string::npos) << "kept until a save";

  window.genai_method_var->set("zendro_quiller");
  EXPECT_EQ(window._import_selected_genai_module().key(), "zendro_quiller");
  window.genai_method_var->set("");
  EXPECT_EQ(window._import_selected_genai_module().key(), "zendro_generative");
  EXPECT_EQ(window.genai_method_var->get(), "") << "an empty choice means the default, quietly";
}

TEST_F(GenaiMenu, ModelNamesReachTkAsValuesNeverAsScript) {
  // Put into a Tcl script unquoted, this name would destroy the main window, read a variable and
  // leave a brace open.
  const std::string odd = "[destroy .] $x {y";
  auto& window = start_with({{Provider::ollama, listing({odd, "plain"})}});
  tk::Menu ollama = cascade("Ollama");
  EXPECT_EQ(labels(ollama).front(), odd);
  ollama.invoke(0);
  EXPECT_TRUE(window.interp().root_exists());
  EXPECT_EQ(window.genai_model, odd);
  EXPECT_EQ(window.genai_selection_var.get(), "ollama|" + odd);
  // The command is a Tcl list with the name as its last element, so Tcl takes it as one word and
  // evaluates nothing in it.
  EXPECT_EQ(window._make_select_model_cmd(Provider::ollama, odd).elements().back().str(), odd);
}

TEST_F(GenaiMenu, ShowGenaiPanelHidesAndShowsThePanel) {
  auto& window = start_with({{Provider::openai, listing({"m"})}});
  // The menu ends with the panel checkbox, a separator and Solve & Explain, so the checkbox is two
  // above the last entry. Another item at the end, such as the one debug mode adds, would shift
  // this.
  int item = static_cast<int>(window.genai_menu.last_index().value()) - 2; // above Solve & Explain
  window.genai_menu.invoke(item);
  EXPECT_FALSE(window._genai_panel_visible);
  window.genai_menu.invoke(item);
  EXPECT_TRUE(window._genai_panel_visible);
}

} // namespace
} // namespace kelvane::testing
