#include "kelvane_app/core/assistant_files.hpp"

#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/core/output_sessions.hpp"
#include "kelvane_app/core/text_files.hpp"
#include "zendro/posix/descriptor.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane {
namespace fs = std::filesystem;
namespace {

bool is_within(const fs::path& inner, const fs::path& outer) {
  auto mismatch = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return mismatch.first == outer.end();
}

// Writes the text into a file it creates; false when the name is taken. A file it could not
// fill is removed again.
bool create_new_file(const std::string& path, std::string_view text) {
  zendro::UniqueFd file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.open()) {
    if (errno == EEXIST) {
      return false;
    }
    throw_file_error(errno, path);
  }
  try {
    write_all(file.get(), text, path);
    if (file.close() != 0) {
      throw_file_error(errno, path);
    }
  } catch (const FileError&) {
    ::unlink(path.c_str());
    throw;
  }
  return true;
}

// "_YYYY-MM-DD_HH-MM-SS", where "_" may stand for either separator of the time.
constexpr std::size_t kTimestampSuffixLength = 20;

bool ends_with_timestamp(std::string_view text) {
  if (text.size() < kTimestampSuffixLength) {
    return false;
  }
  std::string_view suffix = text.substr(text.size() - kTimestampSuffixLength);
  static constexpr std::string_view kShape = "_dddd-dd-dd_dd:dd:dd";
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    char c = suffix[i];
    bool fits = kShape[i] == 'd'   ? (c >= '0' && c <= '9')
                : kShape[i] == ':' ? (c == '-' || c == '_')
                                   : c == kShape[i];
    if (!fits) {
      return false;
    }
  }
  return true;
}

} // namespace

fs::path working_tmp_folder(const fs::path& working_folder) {
  fs::path tmp = fs::absolute(working_folder) / "tmp";
  try {
    if (fs::is_symlink(tmp) && !fs::exists(tmp)) {
      throw FileError("The folder '" + tmp.string() + "' is a link to '" +
                      fs::read_symlink(tmp).string() + "', which does not exist");
    }
    fs::create_directories(tmp);
    fs::path resolved = fs::canonical(tmp);
    if (!is_within(resolved, fs::canonical(working_folder))) {
      throw FileError("The folder '" + tmp.string() + "' leads outside the working folder, to '" +
                      resolved.string() + "'");
    }
  } catch (const fs::filesystem_error& error) {
    throw FileError(std::string(error.code().message()) + ": '" + error.path1().string() + "'");
  }
  struct stat info {};
  if (::stat(tmp.c_str(), &info) != 0) {
    throw_file_error(errno, tmp.string());
  }
  if (!S_ISDIR(info.st_mode)) {
    throw FileError("'" + tmp.string() + "' is not a folder");
  }
  if (info.st_uid != ::geteuid()) {
    throw FileError("The folder '" + tmp.string() + "' belongs to another user");
  }
  return tmp;
}

void write_run_text(const fs::path& working_folder, const std::string& path,
                    std::string_view text) {
  fs::path file = fs::absolute(path).lexically_normal();
  fs::path tmp = (fs::absolute(working_folder) / "tmp").lexically_normal();
  if (file.parent_path() != tmp) {
    write_text_if_changed(path, text);
    return;
  }
  replace_plain_file_in(working_tmp_folder(working_folder), file.filename().string(),
                        strip_trailing_newlines(text));
}

std::string console_form_of_answer(const fs::path& working_folder, const std::string& stem,
                                   const std::string& ts, const std::string& text) {
  if (text.size() <= CONSOLE_TEXT_LIMIT) {
    return text;
  }
  std::string ending;
  try {
    fs::path tmp = working_tmp_folder(working_folder);
    ending =
        "; the whole answer is in '" + create_stamped_file(tmp, stem, ts, ".txt", text) + "'.]";
  } catch (const FileError& error) {
    ending = "; the whole answer could not be kept: " + std::string(error.what()) + "]";
  }
  return cut_for_console(text, "answer", ending);
}

std::string safe_timestamp(std::string_view session_timestamp) {
  std::string safe(session_timestamp);
  for (char& c : safe) {
    if (c == ':') {
      c = '-';
    } else if (c == ' ') {
      c = '_';
    }
  }
  return safe;
}

std::string local_session_timestamp() {
  return local_timestamp(SessionClock::now());
}

std::string strip_ts_suffix(const std::string& name) {
  std::optional<std::size_t> prefix;
  if (ends_with_timestamp(std::string_view(name))) {
    prefix = name.size() - kTimestampSuffixLength;
  }
  std::size_t digits = name.find_last_not_of("0123456789");
  if (digits != std::string::npos && digits + 1 < name.size() && name[digits] == '_' &&
      ends_with_timestamp(std::string_view(name).substr(0, digits))) {
    prefix = digits - kTimestampSuffixLength; // the counter's match leaves the shorter prefix
  }
  return prefix && *prefix > 0 ? name.substr(0, *prefix) : name;
}

std::pair<std::string, std::string> split_extension(const std::string& file_name) {
  std::size_t first = file_name.find_first_not_of('.');
  if (first == std::string::npos) {
    return {file_name, ""};
  }
  std::size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot < first) {
    return {file_name, ""};
  }
  return {file_name.substr(0, dot), file_name.substr(dot)};
}

GeneratedPair create_generated_pair(const fs::path& folder, const std::string& safe_ts,
                                    std::string_view model_text, std::string_view data_text) {
  std::string base = (folder / ("gen_zendro_" + safe_ts)).string();
  for (int suffix = 0;; ++suffix) {
    std::string stem = suffix == 0 ? base : base + "_" + std::to_string(suffix);
    GeneratedPair pair{stem + ".mod", stem + ".dat"};
    if (!create_new_file(pair.model_path, model_text)) {
      continue;
    }
    bool created = false;
    try {
      created = create_new_file(pair.data_path, data_text);
    } catch (const FileError&) {
      ::unlink(pair.model_path.c_str());
      throw;
    }
    if (created) {
      return pair;
    }
    ::unlink(pair.model_path.c_str()); // the pair's data name is taken: try the next pair
  }
}

std::string create_stamped_file(const fs::path& folder, const std::string& stem,
                                const std::string& ts, const std::string& extension,
                                std::string_view text) {
  std::string base = (folder / (stem + "_" + ts)).string();
  std::string candidate = base + extension;
  for (int counter = 1; !create_new_file(candidate, text); ++counter) {
    candidate = base + "_" + std::to_string(counter) + extension;
  }
  return candidate;
}

RevisionFiles write_revision_files(const fs::path& folder, const RevisionFilesRequest& request) {
  auto [model_stem, model_extension] =
      split_extension(fs::path(request.model_path).filename().string());
  model_stem = strip_ts_suffix(model_stem);
  if (model_extension.empty()) {
    model_extension = ".mod";
  }
  RevisionFiles files;
  files.model_path =
      create_stamped_file(folder, model_stem, request.safe_ts, model_extension, request.model_text);
  if (!request.revised_data.empty()) {
    std::string data_stem = model_stem;
    std::string data_extension = ".dat";
    if (request.had_data_file) {
      auto split = split_extension(fs::path(request.data_path).filename().string());
      data_stem = strip_ts_suffix(split.first);
      data_extension = split.second.empty() ? ".dat" : split.second;
    }
    files.data_path = create_stamped_file(folder, data_stem, request.safe_ts, data_extension,
                                          request.revised_data);
  }
  return files;
}

} // namespace kelvane
