/*
 * Checks how saved settings are read, repaired and written back, at two levels. The SettingsValues
 * tests pass parsed JSON straight to the conversion functions, while the Settings tests run a
 * whole window against a real settings file. The two share rules: a conversion checked alone at
 * the top reappears below as a field of the started window. In the window tests, files, options
 * and environment variables that should affect start-up must be in place before start(), which
 * loads the settings. Later changes are exercised by calling _load_settings and _save_settings on
 * the running window, with captured standard output showing whether a warning was printed.
 */
#include "gui_fixture.hpp"

#include "kelvane_app/settings_values.hpp"

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace kelvane::testing {
namespace {

using nlohmann::json;

TEST(SettingsValues, FontSizeConvertsAndFallsBackOutsideSixToSeventyTwo) {
  // Fractions are cut toward zero, so 13.9 gives 13, and text may carry spaces and a sign, so "
  // +16 " gives 16. A value that converts but falls outside 6 to 72 gives the default 12, as does
  // one that cannot be converted. The last two numbers exceed the range of long long and must also
  // end at 12.
  const std::pair<const char*, long long> cases[] = {
      {R"({})", 12},
      {R"({"font-size": 14})", 14},
      {R"({"font-size": 13.9})", 13},
      {R"({"font-size": " +16 "})", 16},
      {R"({"font-size": "abc"})", 12},
      {R"({"font-size": "1_2"})", 12},
      {R"({"font-size": null})", 12},
      {R"({"font-size": [14]})", 12},
      {R"({"font-size": {}})", 12},
      {R"({"font-size": true})", 12},
      {R"({"font-size": 100})", 12},
      {R"({"font-size": 5})", 12},
      {R"({"font-size": 72})", 72},
      {R"({"font-size": -2.5})", 12},
      {R"({"font-size": 1e300})", 12},
      {R"({"font-size": 99999999999999999999})", 12},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(settings::font_size(json::parse(text)), expected);
  }
  // to_integer applies no range of its own: true becomes 1 here, and it is font_size that turns
  // that 1 into 12 because it is below 6.
  EXPECT_EQ(settings::to_integer(json(true)), 1);
  EXPECT_EQ(settings::to_integer(json(-2.5)), -2);
  EXPECT_EQ(settings::to_integer(json("-7")), -7);
  EXPECT_EQ(settings::to_integer(json("")), std::nullopt);
}

TEST(SettingsValues, TruthValuesFollowPython) {
  for (const char* falsy : {"false", "null", "0", "0.0", "\"\"", "[]", "{}"}) {
    EXPECT_FALSE(settings::truthy(json::parse(falsy))) << falsy;
  }
  // Non-empty text is true whatever it says, so the string "false" counts as true, and [0] is true
  // because only the length of a list matters.
  for (const char* truthy : {"true", "1", "-0.5", "\"false\"", "[0]", "{\"a\": 0}"}) {
    EXPECT_TRUE(settings::truthy(json::parse(truthy))) << truthy;
  }
}

TEST(SettingsValues, SelectionFromTextOrObject) {
  using Pair = std::optional<std::pair<std::string, std::string>>;
  // Text is split at its first bar, so "ollama|a|b" gives provider "ollama" and model "a|b"; an
  // empty half gives no selection. In the object form, plain scalars become text in Python's
  // spelling, so true turns into "True", while a list is refused.
  const std::pair<const char*, Pair> cases[] = {
      {R"("openai|gpt-x")", Pair({"openai", "gpt-x"})},
      {R"("ollama|a|b")", Pair({"ollama", "a|b"})},
      {R"("|x")", std::nullopt},
      {R"("x|")", std::nullopt},
      {R"("x")", std::nullopt},
      {R"("")", std::nullopt},
      {R"({"provider": "google", "model": "g1"})", Pair({"google", "g1"})},
      {R"({"provider": "", "model": "g1"})", std::nullopt},
      {R"({"provider": 1, "model": true})", Pair({"1", "True"})},
      {R"({"provider": ["openai"], "model": "m"})", std::nullopt},
      {R"(42)", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(settings::selection(json::parse(text)), expected);
  }
}

TEST(SettingsValues, IndentedSizeIsTheLengthOfTheWrittenText) {
  for (const char* text :
       {R"(1)", R"("caf\u00e9")", R"([])", R"({})", R"([1, [2, {}], {"k\u00e9": [[]]}])",
        R"({"theme": "darkly", "n": {"a": [1, 2, {"b": null}]}, "e": []})"}) {
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(settings::indented_size(value), value.dump(4, ' ', true).size()) << text;
    nlohmann::ordered_json inside = nlohmann::ordered_json::array({value});
    // The second argument is the nesting level at which the value is written. Wrapping adds "[", a
    // newline, four spaces, a newline and "]", which is 8 characters: 1 has size 1, and [1] has
    // size 9.
    EXPECT_EQ(settings::indented_size(inside), settings::indented_size(value, 1) + 8) << text;
  }
}

TEST(SettingsValues, MethodAndThemeTakeOnlyTexts) {
  EXPECT_EQ(settings::method(json::parse(R"({"genai-method": ""})")), "zendro_generative");
  EXPECT_EQ(settings::method(json::parse(R"({"genai-method": 3})")), "zendro_generative");
  EXPECT_EQ(settings::method(json::parse(R"({"genai-method": "mine"})")), "mine");
  EXPECT_EQ(settings::theme(json::parse(R"({"theme": ["darkly"]})")), std::nullopt);
  EXPECT_EQ(settings::theme(json::parse(R"({"theme": "darkly"})")), "darkly");
}

using Settings = GuiTest;

TEST_F(Settings, SavedDarklyStartsDarkKeepsTheChosenModelAndUnknownKeys) {
  write_settings(R"({"theme": "darkly", "font-size": 100, "verbose-llm-logs": "false",
                     "genai-selection": "ollama|llama3|q4", "genai-method": "zendro_quiller",
                     "zz-newer": {"a": [1, 2]}, "other": 1})");
  ::testing::internal::CaptureStdout();
  auto& window = start();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(window.theme_var.get(), "darkly");
  EXPECT_EQ(window.style->theme_in_use(), "darkly");
  EXPECT_EQ(call({".", "cget", "-bg"}), "#212529");
  // The saved 100 is a number outside 6 to 72, so only the size falls back and the theme still
  // applies.
  EXPECT_EQ(window.current_font_size, 12);
  EXPECT_EQ(window.font_size_var->get(), 12);
  EXPECT_TRUE(window.verbose_llm_var->get());
  EXPECT_EQ(window.genai_method_var->get(), "zendro_quiller");
  // The saved pair is held as the desired one, separate from genai_provider, which stays empty
  // until a model is really chosen.
  EXPECT_EQ(window._desired_genai_provider, "ollama");
  EXPECT_EQ(window._desired_genai_model, "llama3|q4");
  EXPECT_EQ(window.genai_selection_var.get(), "ollama|llama3|q4");
  EXPECT_EQ(window.genai_provider, std::nullopt);
  // set_theme rewrote the file during start-up; nothing chosen yet, so the pair is kept.
  EXPECT_EQ(read_settings(), "{\n"
                             "    \"theme\": \"darkly\",\n"
                             "    \"font-size\": 12,\n"
                             "    \"verbose-llm-logs\": true,\n"
                             "    \"genai-selection\": \"ollama|llama3|q4\",\n"
                             "    \"genai-method\": \"zendro_quiller\",\n"
                             "    \"zz-newer\": {\n"
                             "        \"a\": [\n"
                             "            1,\n"
                             "            2\n"
                             "        ]\n"
                             "    },\n"
                             "    \"other\": 1\n"
                             "}");
}

// Unlike an out-of-range number, text that is no number also keeps the saved theme from being
// applied, so both settings end at their defaults.
TEST_F(Settings, AFontSizeThatIsNoNumberLeavesTheThemeUnapplied) {
  write_settings(R"({"theme": "darkly", "font-size": "huge"})");
  auto& window = start();
  EXPECT_EQ(window.theme_var.get(), "flatly");
  EXPECT_EQ(window.style->theme_in_use(), "flatly");
  EXPECT_EQ(window.current_font_size, 12);
}

TEST_F(Settings, AnUnreadableFileIsSetAsideAndTheUserIsTold) {
  write_settings("{\"theme\": \"darkly\", broken");
  ::testing::internal::CaptureStdout();
  auto& window = start();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(window.theme_var.get(), "flatly");
  std::string notice = window.status_message_var->get();
  EXPECT_NE(notice.find("settings.json could not be read"), std::string::npos) << notice;
  EXPECT_NE(window.output_text.get("1.0", "end").find(notice), std::string::npos);
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(settings_path().parent_path())) {
    kept.push_back(entry.path().filename().string());
  }
  // Exactly one entry means the damaged file was renamed, not copied, and that start-up wrote no
  // new settings file beside it. The assertion also guards the kept[0] accesses below.
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_TRUE(kept[0].starts_with("settings.json.damaged-")) << kept[0];
  EXPECT_NE(notice.find(kept[0]), std::string::npos);
}

TEST_F(Settings, AFifoInPlaceOfTheFileDoesNotBlockTheStart) {
  std::filesystem::create_directories(settings_path().parent_path());
  // Opening a FIFO for reading normally waits for a writer, and none exists here, so a plain open
  // during start() would hang the test.
  ASSERT_EQ(::mkfifo(settings_path().c_str(), 0600), 0);
  ::testing::internal::CaptureStdout();
  auto& window = start();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(window.current_font_size, 12);
  EXPECT_NE(window.status_message_var->get().find("Not a regular file"), std::string::npos)
      << window.status_message_var->get();
}

TEST_F(Settings, HostileValuesFallBackToTheirDefaults) {
  // In Tcl, "[destroy .]" is a command substitution that would remove the main window and "$x" a
  // variable substitution; both must be handled as plain data.
  write_settings(R"({"theme": "[destroy .]", "font-size": "$x", "genai-method": ["a"],
                     "genai-selection": {"provider": {"x": 1}, "model": [1]},
                     "verbose-llm-logs": {}})");
  auto& window = start();
  EXPECT_EQ(window.theme_var.get(), "flatly");
  EXPECT_EQ(window.current_font_size, 12);
  EXPECT_EQ(window.genai_method_var->get(), "zendro_generative");
  EXPECT_FALSE(window.verbose_llm_var->get());
  EXPECT_EQ(window._desired_genai_provider, std::nullopt);
  // The root window would be gone if the theme text had been evaluated as a script.
  EXPECT_TRUE(window.interp().root_exists());
  window._save_settings();
  EXPECT_NE(read_settings().find(R"("theme": "flatly")"), std::string::npos);
}

TEST_F(Settings, AChosenModelIsWrittenAndTextIsAsciiEscaped) {
  auto& window = start();
  window._on_select_genai_model("openai", "mod\xC3\xA8le-\xF0\x9F\x98\x80");
  EXPECT_NE(read_settings().find(R"("genai-selection": "openai|mod\u00e8le-\ud83d\ude00")"),
            std::string::npos)
      << read_settings();
}

TEST_F(Settings, DebugModeDefaultsVerboseLoggingOn) {
  // Must be set before start(); with no settings file written, the verbose default is then taken
  // from debug mode.
  options.debug = true;
  auto& window = start();
  EXPECT_TRUE(window.debug);
  EXPECT_TRUE(window.verbose_llm_var->get());
}

TEST_F(Settings, DocumentsThatAreNotObjectsWarnAndGiveDefaults) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The flag tells whether a warning is expected. A null document counts as empty settings without
  // a warning, whereas an empty file warns; "\xff" is not valid UTF-8.
  const std::pair<std::string, bool> cases[] = {{"[1, 2]", true},   {"42", true},
                                                {"\"text\"", true}, {"{broken", true},
                                                {"null", false},    {"{\"theme\": \"\xff\"}", true},
                                                {deep, true},       {"", true}};
  for (const auto& [text, warns] : cases) {
    SCOPED_TRACE(text.substr(0, 20));
    write_settings(text);
    ::testing::internal::CaptureStdout();
    // The first case creates the window and later ones reuse it. Output is captured before this
    // line because start() itself loads the file, so the first warning may come from there and not
    // from the explicit load.
    ZEZOZO& window = ide ? *ide : start();
    json loaded = window._load_settings();
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded.is_object() && loaded.empty());
    // rfind with position 0 can match only at the start of the text, which makes this a prefix
    // test.
    EXPECT_EQ(printed.rfind("Warning: failed to load settings: ", 0) == 0, warns) << printed;
  }
}

TEST_F(Settings, ADeeplyNestedFileIsSetAsideAtStartAndTheUserIsTold) {
  std::string bomb;
  // The objects are never closed, yet the expected reason is the depth, so the limit has to take
  // effect before the parser reaches the missing end.
  for (int i = 0; i < 100000; ++i) {
    bomb += "{\"a\":";
  }
  write_settings(bomb);
  ::testing::internal::CaptureStdout();
  auto& window = start();
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("Warning: failed to load settings: nested deeper than 64 levels", 0), 0u)
      << printed;
  std::string notice = window.status_message_var->get();
  EXPECT_NE(notice.find("settings.json could not be read (nested deeper than 64 levels)"),
            std::string::npos)
      << notice;
  window._save_settings();
  // The bound shows that nothing of the large input was carried into the new file.
  EXPECT_LT(read_settings().size(), 300u);
}

TEST_F(Settings, LargeFilesAreSetAsideAndNothingLargeIsWrittenBack) {
  std::string nested = "1";
  for (int i = 0; i < 1000; ++i) {
    nested = "{\"x\": " + nested + "}";
  }
  std::string wide;
  for (int i = 0; i < 40000; ++i) {
    wide += i == 0 ? "0" : ",0";
  }
  // About 80 KB on disk, and shallow enough for the depth limit, but indentation inflates it. Each
  // zero sits 41 levels deep and takes 164 spaces plus digit, comma and newline, so 40000 of them
  // need over 6 MB when written.
  wide = std::string(40, '[') + wide + std::string(40, ']');
  const std::pair<std::string, const char*> cases[] = {
      {"{\"other\": " + nested + "}", "nested deeper than 64 levels"},
      {"{\"other\": " + wide + "}", "larger than 1 MiB once written back"},
      {"{\"other\": \"" + std::string(2 * 1024 * 1024, 'a') + "\"}", "larger than 1 MiB"},
  };
  auto& window = start();
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(reason);
    write_settings(text);
    ::testing::internal::CaptureStdout();
    json loaded = window._load_settings();
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(printed, "Warning: failed to load settings: " + std::string(reason) + "\n");
    // A refused file is moved away during the load, so the save that follows starts from a free
    // name.
    EXPECT_FALSE(std::filesystem::exists(settings_path()));
    window._save_settings();
    EXPECT_LT(read_settings().size(), 300u);
  }
}

TEST_F(Settings, UnwritableFolderPrintsTheSaveWarningAndGoesOn) {
  auto& window = start();
  // The folder "gone" does not exist and saving does not create it, so the write fails; the window
  // must survive with just a warning.
  window._config_path = work_dir / "gone" / "settings.json";
  ::testing::internal::CaptureStdout();
  window._save_settings();
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("Warning: failed to save settings: ", 0), 0u) << printed;
}

// Links and FIFOs planted beside the settings file: the old fixed temporary name is ignored,
// and at the file's own name anything but a regular file is refused with the save warning.
// Nothing outside is written and no save blocks.
TEST_F(Settings, EntriesPlantedBesideTheFileAreNeverWrittenThrough) {
  auto& window = start();
  const std::filesystem::path outside = work_dir / "outside.json";
  const std::filesystem::path temporary = settings_path().string() + ".tmp";
  const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>>
      planted = {
          {"FIFO", [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
          {"link", [&](const auto& at) { std::filesystem::create_symlink(outside, at); }},
          {"hard link", [&](const auto& at) { std::filesystem::create_hard_link(outside, at); }},
      };
  for (const auto& [kind, plant] : planted) {
    SCOPED_TRACE(kind);
    // Refilled on every round, and closed at the end of the statement, so the content is on disk
    // before planting. The hard link case also needs the target to exist already.
    std::ofstream(outside) << "keep";
    // Removes the entry left by the previous round, since planting fails on a name already in use;
    // for a link this deletes the link and not its target.
    std::filesystem::remove(temporary);
    plant(temporary);
    window._save_settings();
    // symlink_status does not follow links, so a link standing at the settings name would fail
    // here even if it led to a regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(settings_path())));
    EXPECT_NE(read_settings().find("\"font-size\": 12"), std::string::npos);
    EXPECT_EQ(read_file(outside), "keep");
  }
  for (const auto& [kind, plant] : planted) {
    SCOPED_TRACE(kind);
    std::ofstream(outside) << "keep";
    std::filesystem::remove(settings_path());
    plant(settings_path());
    ::testing::internal::CaptureStdout();
    window._save_settings();
    std::string printed = ::testing::internal::GetCapturedStdout();
    if (std::string(kind) == "hard link") {
      EXPECT_EQ(printed, ""); // a regular file: its entry is replaced, the other name kept
      // Planting raised the count to 2; a count of 1 shows that the save put a new file under the
      // name instead of writing into the shared one.
      EXPECT_EQ(std::filesystem::hard_link_count(settings_path()), 1u);
    } else {
      EXPECT_EQ(printed.rfind("Warning: failed to save settings: ", 0), 0u) << printed;
    }
    EXPECT_EQ(read_file(outside), "keep");
  }
}

TEST_F(Settings, FallsBackToTheWorkingFolderWhenTheConfigFolderCannotBeMade) {
  // A regular file stands where the config folder should be, so no directory can be created
  // beneath it. The variable has to be set before start(), which picks the path.
  std::ofstream(work_dir / "not-a-folder") << "x";
  ::setenv("XDG_CONFIG_HOME", (work_dir / "not-a-folder").c_str(), 1);
  auto& window = start();
  EXPECT_EQ(window._config_path, std::filesystem::current_path() / "settings.json");
  window._save_settings();
  EXPECT_TRUE(std::filesystem::exists(work_dir / "settings.json"));
}

} // namespace
} // namespace kelvane::testing
