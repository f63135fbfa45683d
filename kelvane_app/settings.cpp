// The settings file: where it lies, how it is read, applied and written.
#include "kelvane_app/core/bounded_json.hpp"
#include "kelvane_app/core/text_files.hpp"
#include "kelvane_app/core/text_helpers.hpp"
#include "kelvane_app/settings_values.hpp"
#include "kelvane_app/zezozo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

namespace kelvane {
namespace settings {
namespace {

// Reads the settings file into JSON, converts its values for the window and writes them back.
// _init_settings_storage picks the path first; _load_settings then parses the file, and a file it
// cannot use is renamed aside while the start goes on with an empty object. _apply_loaded_settings
// and _create_settings_variables turn the object into members and Tk variables through the helpers
// in settings, which answer an unusable value with a default or none. Keys outside kKnownKeys wait
// in unknown_settings_ until _save_settings appends them to the new file.
constexpr long long kMinFontSize = 6;
constexpr long long kMaxFontSize = 72;

// Checks the characters itself before converting, so " +14 " gives 14 but "12.5" gives none,
// although the JSON number 12.5 is cut to 12 by integer_from_float.
std::optional<long long> integer_from_text(const std::string& raw) {
  std::string text = strip(raw);
  std::size_t digits_from = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  // Covers both an empty text and a lone sign: for "+" digits_from is 1 and so is the size.
  if (digits_from == text.size()) {
    return std::nullopt;
  }
  for (std::size_t i = digits_from; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return std::nullopt;
    }
  }
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // otherwise reject a good number.
  errno = 0;
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE) {
    return std::nullopt;
  }
  return value;
}

// Cuts toward zero: 12.9 gives 12 and -3.7 gives -3.
std::optional<long long> integer_from_float(double value) {
  double truncated = std::trunc(value);
  // The bound lies just below 2^63 (about 9.22e18), because casting a double outside the range of
  // long long is undefined. Infinities and NaN pass through trunc unchanged and are caught by
  // isfinite.
  if (!std::isfinite(truncated) || std::fabs(truncated) > 9.0e18) {
    return std::nullopt;
  }
  return static_cast<long long>(truncated);
}

// Python's str() of a JSON scalar, for the object form of "genai-selection".
std::string text_form(const nlohmann::json& value) {
  if (value.is_string()) {
    return value.get<std::string>();
  }
  if (value.is_boolean()) {
    return value.get<bool>() ? "True" : "False";
  }
  // Reached for numbers, so 5 becomes "5"; selection has already refused null, arrays and objects.
  return value.dump();
}

} // namespace

std::optional<long long> to_integer(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    // is_number_integer is also true for unsigned values, and one above the largest long long
    // would change its value in the conversion below.
    if (value.is_number_unsigned() &&
        value.get<unsigned long long>() >
            static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
      return std::nullopt;
    }
    return value.get<long long>();
  }
  if (value.is_number_float()) {
    return integer_from_float(value.get<double>());
  }
  if (value.is_boolean()) {
    return value.get<bool>() ? 1 : 0;
  }
  if (value.is_string()) {
    return integer_from_text(value.get<std::string>());
  }
  return std::nullopt;
}

long long font_size(const nlohmann::json& settings) {
  if (!settings.contains("font-size")) {
    return kDefaultFontSize;
  }
  auto size = to_integer(settings.at("font-size"));
  // A size out of range is replaced, not clamped: 100 gives 12, not 72. The test of size comes
  // first because the others dereference it.
  if (!size || *size < kMinFontSize || *size > kMaxFontSize) {
    return kDefaultFontSize;
  }
  return *size;
}

bool truthy(const nlohmann::json& value) {
  if (value.is_null()) {
    return false;
  }
  if (value.is_boolean()) {
    return value.get<bool>();
  }
  if (value.is_number()) {
    return value.get<double>() != 0.0;
  }
  if (value.is_string()) {
    return !value.get<std::string>().empty();
  }
  // Only arrays and objects are left here, and they count as true when they hold at least one
  // entry.
  return !value.empty();
}

// Gives none unless both halves are there, so callers need not test for an empty provider or
// model.
std::optional<std::pair<std::string, std::string>> selection(const nlohmann::json& value) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    // Splits at the first bar, so "a|b|c" gives provider "a" and model "b|c", while "|b" and "a|"
    // give none.
    auto bar = text.find('|');
    if (bar == std::string::npos || bar == 0 || bar + 1 == text.size()) {
      return std::nullopt;
    }
    return std::make_pair(text.substr(0, bar), text.substr(bar + 1));
  }
  // A key counts only when it holds a truthy scalar: "", 0, false and null are refused, as are
  // arrays and objects. What passes can be handed to text_form.
  auto scalar = [&value](const char* key) {
    return value.contains(key) && value.at(key).is_primitive() && truthy(value.at(key));
  };
  if (value.is_object() && scalar("provider") && scalar("model")) {
    return std::make_pair(text_form(value.at("provider")), text_form(value.at("model")));
  }
  return std::nullopt;
}

std::string method(const nlohmann::json& settings) {
  auto found = settings.find("genai-method");
  if (found != settings.end() && found->is_string() && !found->get<std::string>().empty()) {
    return found->get<std::string>();
  }
  return kDefaultMethod;
}

// The name is returned unchecked; the constructor of ZEZOZO acts on "flatly" and "darkly" only.
std::optional<std::string> theme(const nlohmann::json& settings) {
  auto found = settings.find("theme");
  if (found != settings.end() && found->is_string()) {
    return found->get<std::string>();
  }
  return std::nullopt;
}

// Must count exactly what dump(4, ' ', true) in _save_settings produces, so a change of format
// there needs one here. For {"a": 1} at level 0 the brackets and last line break give 3, the entry
// 1 + 4 + 1 + 1 = 7, the key and its colon and blank 3 + 2 = 5; less the last comma that makes 14.
std::size_t indented_size(const nlohmann::ordered_json& value, std::size_t level) {
  // Scalars and empty containers stay on one line at any level, as dump writes "[]" and "{}"
  // without a break.
  if (!value.is_structured() || value.empty()) {
    return value.dump(-1, ' ', true).size();
  }
  std::size_t size = 2 + 1 + 4 * level; // the brackets, and the closing one's line
  for (auto item = value.begin(); item != value.end(); ++item) {
    size += 1 + 4 * (level + 1) + indented_size(*item, level + 1) + 1; // line, value, comma
    if (value.is_object()) {
      size += nlohmann::ordered_json(item.key()).dump(-1, ' ', true).size() + 2;
    }
  }
  return size - 1; // no comma after the last entry
}

std::string set_aside(const std::filesystem::path& path, const std::string& failure) {
  const std::string stamp = format_local_time(SessionClock::now(), "%Y-%m-%d-%H.%M.%S");
  std::string aside = path.string() + ".damaged-" + stamp;
  // symlink_status does not follow links, so a dangling link also counts as a taken name. This
  // matters because rename would replace what is there. The second file set aside within one
  // second ends in "-2", the third in "-3".
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(aside)); ++n) {
    aside = path.string() + ".damaged-" + stamp + "-" + std::to_string(n);
  }
  std::string intro =
      "The settings file " + path.filename().string() + " could not be read (" + failure + ")";
  std::error_code error;
  // Renames a link itself, not its target. The error_code form keeps a failed rename from throwing
  // out of the catch block in _load_settings; it only changes the notice.
  std::filesystem::rename(path, aside, error);
  if (error) {
    return intro + " and could not be set aside; the next save replaces it.";
  }
  return intro + "; it was kept as " + std::filesystem::path(aside).filename().string() + ".";
}

} // namespace settings

namespace {

std::filesystem::path user_config_dir(const std::string& app_name) {
  const char* home = std::getenv("HOME");
#ifdef __APPLE__
  if (home == nullptr || *home == '\0') {
    throw std::runtime_error("HOME is not set");
  }
  return std::filesystem::path(home) / "Library" / "Application Support" / app_name;
#else
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is ignored and HOME is used instead. HOME is tested only
  // after this, so it may be unset when the XDG folder is absolute.
  if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
    return std::filesystem::path(xdg) / app_name;
  }
  if (home == nullptr || *home == '\0') {
    throw std::runtime_error("HOME is not set");
  }
  return std::filesystem::path(home) / ".config" / app_name;
#endif
}

// The caller has dealt with null and objects already, which leaves numbers for the last line.
std::string kind_of(const nlohmann::json& value) {
  if (value.is_array()) {
    return "an array";
  }
  if (value.is_string()) {
    return "a string";
  }
  if (value.is_boolean()) {
    return "a boolean";
  }
  return "a number";
}

// Writes the text under a fresh name beside path and renames it over path; anything but a
// regular file at path (a link, a FIFO) is refused and left as it was.
void write_atomically(const std::filesystem::path& path, const std::string& text) {
  // A bare file name has an empty parent path, which stands for the current folder.
  std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  replace_file_in(zendro::Folder(folder), path.filename().string(), text);
}

} // namespace

// A missing HOME and a folder that cannot be created both end in the catch, which puts the file in
// the working directory. Has to run before _load_settings and _save_settings, which use
// _config_path.
void ZEZOZO::_init_settings_storage() {
  try {
    std::filesystem::path folder = user_config_dir(APP_NAME);
    std::filesystem::create_directories(folder);
    _config_path = folder / CONFIG_FILENAME;
  } catch (const std::exception&) {
    _config_path = std::filesystem::current_path() / CONFIG_FILENAME;
  }
}

nlohmann::json ZEZOZO::_load_settings() {
  std::error_code missing;
  // exists follows links and is false for a dangling one, so the second test sends such a link on
  // to the reading code instead of treating it as a first start.
  if (!std::filesystem::exists(_config_path, missing) &&
      !std::filesystem::is_symlink(_config_path, missing)) {
    return nlohmann::json::object();
  }
  try {
    // The size is tested before the text is read into memory. Exactly 1048576 bytes still pass.
    if (std::filesystem::is_regular_file(_config_path, missing) &&
        std::filesystem::file_size(_config_path, missing) > settings::kMaxSettingsBytes) {
      throw std::runtime_error("larger than 1 MiB");
    }
    // Only a regular file is read, and a FIFO in its place cannot block the start.
    auto document = parse_bounded_json(read_text_file(_config_path.string()));
    if (document.is_null()) {
      return nlohmann::json::object();
    }
    if (!document.is_object()) {
      throw std::runtime_error("settings must be a JSON object, not " + kind_of(document));
    }
    // Indentation and ASCII escapes can make a small compact file grow when saved. Without this
    // test a file could be accepted now, written back larger than the limit and refused at the
    // next start.
    if (settings::indented_size(document) > settings::kMaxSettingsBytes) {
      throw std::runtime_error("larger than 1 MiB once written back");
    }
    // Comes after the checks, so a refused document adds nothing to unknown_settings_. It takes
    // the ordered document because converting to nlohmann::json sorts the keys.
    _keep_unknown_settings(document);
    return nlohmann::json(document);
  } catch (const std::exception& error) {
    std::cout << "Warning: failed to load settings: " << error.what() << std::endl;
    // The notice is only stored, since the window has no panes or status bar yet; the constructor
    // reports it later.
    settings_notice_ = settings::set_aside(_config_path, error.what());
    return nlohmann::json::object();
  }
}

void ZEZOZO::_keep_unknown_settings(const nlohmann::ordered_json& document) {
  unknown_settings_ = nlohmann::ordered_json::object();
  for (const auto& [key, value] : document.items()) {
    if (std::find(settings::kKnownKeys.begin(), settings::kKnownKeys.end(), key) ==
        settings::kKnownKeys.end()) {
      unknown_settings_[key] = value;
    }
  }
}

// A font size that is no number at all leaves the theme unapplied too.
void ZEZOZO::_apply_loaded_settings(const nlohmann::json& settings) {
  current_font_size = settings::font_size(settings);
  // Tells a value that does not convert from one out of range. "font-size": "abc" gives size 12
  // and no theme; 100 also gives size 12 but keeps the theme.
  bool size_unreadable =
      settings.contains("font-size") && !settings::to_integer(settings.at("font-size"));
  pending_theme_ = size_unreadable ? std::nullopt : settings::theme(settings);
}

// Needs _apply_loaded_settings to have run, because font_size_var starts from current_font_size.
// Without a "verbose-llm-logs" key the debug option decides.
void ZEZOZO::_create_settings_variables(const nlohmann::json& settings) {
  auto verbose = settings.find("verbose-llm-logs");
  verbose_llm_var.emplace(interp_, verbose != settings.end() ? settings::truthy(*verbose) : debug);
  font_size_var.emplace(interp_, current_font_size);
  _genai_methods = genai_method_table();
  genai_method_var.emplace(interp_, settings::method(settings));
  _desired_genai_provider.reset();
  _desired_genai_model.reset();
  auto chosen = settings.find("genai-selection");
  if (chosen != settings.end()) {
    if (auto pair = settings::selection(*chosen)) {
      _desired_genai_provider = pair->first;
      _desired_genai_model = pair->second;
      genai_selection_var.set(model_selection_key(pair->first, pair->second));
    }
  }
}

void ZEZOZO::_save_settings() {
  try {
    // The user's own choice (or the one read at start), never a model picked automatically
    // because the remembered one is not listed right now.
    std::string selection;
    // With no remembered choice the selection is written as "", which settings::selection reads
    // back as none because it holds no bar.
    if (_desired_genai_provider && _desired_genai_model) {
      selection = model_selection_key(*_desired_genai_provider, *_desired_genai_model);
    }
    nlohmann::ordered_json record;
    record["theme"] = theme_var.get();
    record["font-size"] = current_font_size;
    record["verbose-llm-logs"] = verbose_llm_var->get();
    record["genai-selection"] = selection;
    record["genai-method"] = genai_method_var->get();
    // Cannot overwrite the values above, because _keep_unknown_settings left the known keys out.
    // The ordered record puts these keys last, in the order they were read.
    for (const auto& [key, value] : unknown_settings_.items()) {
      record[key] = value;
    }
    // The text is complete before the file is touched, so if dump throws, as it does on invalid
    // UTF-8, the old file stays as it was.
    write_atomically(_config_path, record.dump(4, ' ', true));
  } catch (const std::exception& error) {
    std::cout << "Warning: failed to save settings: " << error.what() << std::endl;
  }
}

} // namespace kelvane
