/*
 * Creates and replaces text files in the tmp folder of a working folder, mostly under names that
 * carry a timestamp. working_tmp_folder comes first: it yields the open folder that the writing
 * functions work in. New files are written in full as staged files and only then linked to the
 * first free name, with _1, _2 and so on added when a name is taken, so an existing file is not
 * overwritten. The name helpers split off extensions and old timestamps, so that a revision gets a
 * fresh stamp on the original stem.
 */
#include "kelvane_app/core/assistant_files.hpp"

#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/core/output_sessions.hpp"
#include "kelvane_app/core/text_files.hpp"
#include "zendro/posix/safe_file.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kelvane {
namespace fs = std::filesystem;
namespace {

// The failure being handled, opening the working folder's tmp, as FileError.
[[noreturn]] void refuse_tmp_folder(const fs::path& tmp) {
  try {
    // Rethrows the exception now being handled so that its type can be matched here. This works
    // only when called from a catch block; elsewhere a bare throw ends the program. Exceptions
    // other than std::system_error pass through unchanged.
    throw;
  } catch (const std::system_error& error) {
    const int code = error.code().value();
    // Only these two codes can mean that tmp is a link or not a folder; any other is reported
    // under its own code.
    if (code != ELOOP && code != ENOTDIR) {
      throw_file_error(code, tmp.string());
    }
    std::error_code ignored;
    // symlink_status looks at the link itself and not at its target. The error_code overloads do
    // not throw, so a tmp that has vanished meanwhile still ends in the FileError below.
    if (fs::is_symlink(fs::symlink_status(tmp, ignored))) {
      throw FileError("The folder '" + tmp.string() + "' is a link to '" +
                      fs::read_symlink(tmp, ignored).string() + "': nothing is written there");
    }
    throw FileError("'" + tmp.string() + "' is not a folder");
  }
}

// "_YYYY-MM-DD_HH-MM-SS", where "_" may stand for either separator of the time.
constexpr std::size_t kTimestampSuffixLength = 20;

bool ends_with_timestamp(std::string_view text) {
  if (text.size() < kTimestampSuffixLength) {
    return false;
  }
  std::string_view suffix = text.substr(text.size() - kTimestampSuffixLength);
  // Here d stands for a digit and ':' for '-' or '_'; the rest must match literally. The length
  // must equal kTimestampSuffixLength, since the loop indexes the suffix by it. Only the shape is
  // checked, not the ranges, so month 99 passes.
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

zendro::Folder working_tmp_folder(const fs::path& working_folder) {
  const fs::path tmp = fs::absolute(working_folder) / "tmp";
  // Optional because the folder must be opened inside the try but is used after it.
  std::optional<zendro::Folder> folder;
  try {
    folder.emplace(
        zendro::Folder::child(zendro::Folder(fs::absolute(working_folder)), "tmp", true));
  } catch (...) {
    refuse_tmp_folder(tmp);
  }
  struct stat info {};
  // Asks the open descriptor and not the path, so the owner checked is that of the very folder
  // that was opened, even if the name is pointed elsewhere afterwards.
  if (::fstat(folder->fd(), &info) != 0) {
    throw_file_error(errno, tmp.string());
  }
  if (info.st_uid != ::geteuid()) {
    throw FileError("The folder '" + tmp.string() + "' belongs to another user");
  }
  return std::move(*folder);
}

void remove_abandoned_writes(const fs::path& working_folder) noexcept {
  try {
    // The working folder is handled before its tmp, so a missing tmp does not keep the first from
    // being cleaned up. No std::exception gets out, as noexcept requires.
    const zendro::Folder working(working_folder);
    zendro::remove_abandoned_staged_files(working);
    zendro::remove_abandoned_staged_files(zendro::Folder::child(working, "tmp", false));
  } catch (const std::exception&) {
    // No such folder, or one that cannot be opened: nothing of ours to remove there.
  }
}

void write_run_text(const zendro::Folder& tmp, const std::string& path, std::string_view text) {
  // Normalizing makes "/w/tmp/./run.mod" count as lying directly in "/w/tmp". The comparison is
  // purely textual and resolves no links; a file in a subfolder of tmp takes the other branch.
  fs::path file = fs::absolute(path).lexically_normal();
  if (file.parent_path() != tmp.path().lexically_normal()) {
    write_text_if_changed(path, text);
    return;
  }
  replace_file_in(tmp, file.filename().string(), strip_trailing_newlines(text));
}

std::string console_form_of_answer(const fs::path& working_folder, const std::string& stem,
                                   const std::string& ts, const std::string& text) {
  // The size is counted in bytes, and a text of exactly the limit is still returned whole.
  if (text.size() <= CONSOLE_TEXT_LIMIT) {
    return text;
  }
  std::string ending;
  // Failing to keep the file does not fail the call: the FileError's message becomes part of the
  // ending, and the caller gets the shortened answer either way.
  try {
    zendro::Folder tmp = working_tmp_folder(working_folder);
    ending =
        "; the whole answer is in '" + create_stamped_file(tmp, stem, ts, ".txt", text) + "'.]";
  } catch (const FileError& error) {
    ending = "; the whole answer could not be kept: " + std::string(error.what()) + "]";
  }
  return cut_for_console(text, "answer", ending);
}

// Turns "2024-05-06 07:08:09" into "2024-05-06_07-08-09", which, after a "_", is the form
// ends_with_timestamp recognizes.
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
  // Finds the character before the trailing digits, to recognize a counter such as the one
  // create_stamped_file adds. In "plan_2024-05-06_07-08-09_2" that is the "_" at 24; the text
  // before it ends with a timestamp, so the prefix is 24 - 20 = 4 and "plan" remains.
  std::size_t digits = name.find_last_not_of("0123456789");
  if (digits != std::string::npos && digits + 1 < name.size() && name[digits] == '_' &&
      ends_with_timestamp(std::string_view(name).substr(0, digits))) {
    prefix = digits - kTimestampSuffixLength; // the counter's match leaves the shorter prefix
  }
  // A name that is nothing but a timestamp is kept whole, so that stripping never leaves an empty
  // stem.
  return prefix && *prefix > 0 ? name.substr(0, *prefix) : name;
}

std::pair<std::string, std::string> split_extension(const std::string& file_name) {
  // Leading dots belong to the stem: ".mod" has no extension, while "a.b.mod" splits into "a.b"
  // and ".mod".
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

GeneratedPair create_generated_pair(const zendro::Folder& folder, const std::string& safe_ts,
                                    std::string_view model_text, std::string_view data_text) {
  const std::string base = "gen_zendro_" + safe_ts;
  try {
    // Both texts are written before either final name is linked, so a failed write leaves no half
    // of a pair under its final name.
    zendro::StagedFile model(folder, base + ".mod");
    model.write(model_text);
    zendro::StagedFile data(folder, base + ".dat");
    data.write(data_text);
    // Ends only by a return or an exception. Both files must get the same stem: if only the plain
    // .dat name is taken, the .mod is linked, removed again, and the pair becomes base_1.
    for (int suffix = 0;; ++suffix) {
      std::string stem = suffix == 0 ? base : base + "_" + std::to_string(suffix);
      if (!model.link_if_free(stem + ".mod")) {
        continue;
      }
      if (data.link_if_free(stem + ".dat")) {
        return {folder.path_of(stem + ".mod"), folder.path_of(stem + ".dat")};
      }
      ::unlinkat(folder.fd(), (stem + ".mod").c_str(), 0); // the data name is taken: next pair
    }
  } catch (const zendro::NotARegularFile& refused) {
    throw FileError(refused.what());
  } catch (const std::system_error& error) {
    throw_file_error(error.code().value(), folder.path_of(base));
  }
}

std::string create_stamped_file(const zendro::Folder& folder, const std::string& stem,
                                const std::string& ts, const std::string& extension,
                                std::string_view text) {
  const std::string base = stem + "_" + ts;
  try {
    zendro::StagedFile staged(folder, base + extension);
    staged.write(text);
    std::string name = base + extension;
    // The condition does the linking: first the plain name, then "plan_<ts>_1.txt",
    // "plan_<ts>_2.txt". The counter goes before the extension, where strip_ts_suffix can find it.
    for (int counter = 1; !staged.link_if_free(name); ++counter) {
      name = base + "_" + std::to_string(counter) + extension;
    }
    return folder.path_of(name);
  } catch (const std::system_error& error) {
    throw_file_error(error.code().value(), folder.path_of(base + extension));
  }
}

RevisionFiles write_revision_files(const zendro::Folder& folder,
                                   const RevisionFilesRequest& request) {
  auto [model_stem, model_extension] =
      split_extension(fs::path(request.model_path).filename().string());
  // Without this, revising a revision would pile up stamps; this way "plan_<old ts>.mod" becomes
  // "plan_<new ts>.mod".
  model_stem = strip_ts_suffix(model_stem);
  if (model_extension.empty()) {
    model_extension = ".mod";
  }
  RevisionFiles files;
  files.model_path =
      create_stamped_file(folder, model_stem, request.safe_ts, model_extension, request.model_text);
  // Empty revised data means that no data file is written and data_path keeps its initial value.
  if (!request.revised_data.empty()) {
    // Without an earlier data file, the new one takes the model's stem and ".dat". Each file finds
    // its own free name, so unlike in create_generated_pair the counters of the two may differ.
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
