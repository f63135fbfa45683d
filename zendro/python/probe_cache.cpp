/*
 * Keeps the findings of interpreter probes in one text file, one line for each answer. The two
 * lookups rebuild the line an answer would have under present conditions and accept only an exact
 * match, so a changed modification time or search path voids an answer without any cleanup. The
 * remembering methods read all lines, drop older ones for the same interpreter and statement,
 * append the new one and replace the file as a whole. Nothing is held in memory between calls.
 */
#include "zendro/python/probe_cache.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zendro/posix/descriptor.hpp"
#include "zendro/posix/environment.hpp"

namespace zendro {
namespace {

constexpr std::string_view kFileName = "python-probes";
// A positive line begins with a modification time, so this word at the start tells the two kinds
// apart in the same file.
constexpr std::string_view kMissingMark = "missing\t";
// The environment that moves an interpreter's search path.
constexpr std::array<const char*, 4> kSearchPathVariables{"PYTHONPATH", "PYTHONHOME",
                                                          "PYTHONUSERBASE", "PYTHONNOUSERSITE"};

std::optional<std::filesystem::path> absolute_from(const char* variable, const char* below) {
  const std::optional<std::string> value = environment_value(variable);
  // An empty or relative value counts as unset; the cache would otherwise land somewhere under the
  // current folder.
  if (!value || !value->starts_with('/')) {
    return std::nullopt;
  }
  return std::filesystem::path(*value) / below;
}

// The interpreter's modification time in nanoseconds (through links), if it can be read.
std::optional<std::string> modification_time(const std::string& python) {
  struct stat info {};
  if (::stat(python.c_str(), &info) != 0) {
    return std::nullopt;
  }
  // The nanoseconds are not padded, so 12 s and 5 ns give 12.5; the text is compared for equality,
  // not for order.
  return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

bool one_field(std::string_view text) {
  return text.find_first_of("\t\n") == std::string_view::npos;
}

// True when the file starts with "#!": a script run by another interpreter.
bool is_script(const std::string& python) {
  std::ifstream file(python, std::ios::binary);
  char start[2] = {};
  // A file that cannot be read or has fewer than two bytes also counts as a script, so
  // missing_line keeps no negative answer for it.
  return !file.read(start, 2) || (start[0] == '#' && start[1] == '!');
}

// "path=<modification time>" or "path=absent".
std::string folder_state(const std::string& folder) {
  return folder + "=" + modification_time(folder).value_or("absent");
}

// The closing tab ends the path, so the prefix for /usr/bin/python3 does not match a line for
// /usr/bin/python3.11.
std::string missing_prefix(const std::string& python, std::string_view statement) {
  return std::string(kMissingMark) + std::string(statement) + "\t" + python + "\t";
}

// The line of a negative answer as things stand now; none when it cannot be keyed.
std::optional<std::string> missing_line(const std::string& python, std::string_view statement,
                                        const std::vector<std::string>& search_path) {
  auto mtime = modification_time(python);
  if (!mtime || !one_field(python) || !one_field(statement) || is_script(python)) {
    return std::nullopt;
  }
  std::string line = missing_prefix(python, statement) + *mtime;
  for (const char* variable : kSearchPathVariables) {
    const char* value = std::getenv(variable);
    // An unset variable gives the bare name and an empty one the name with an equals sign, so a
    // change from one to the other voids the answer.
    std::string field = std::string(variable) + (value != nullptr ? "=" + std::string(value) : "");
    if (!one_field(field)) {
      return std::nullopt;
    }
    line += "\t" + field;
  }
  for (const std::string& folder : search_path) {
    if (folder.empty() || folder.front() != '/' || !one_field(folder)) {
      return std::nullopt;
    }
    // A folder that does not exist is recorded as absent, so creating it later changes the line
    // too.
    line += "\t" + folder_state(folder);
  }
  return line;
}

// The folders a stored negative answer names (its fields after the environment).
std::vector<std::string> folders_of(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string::npos;
       start = tab + 1, tab = line.find('\t', start)) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  // missing, statement, python, mtime, the variables, then the folders
  const std::size_t first_folder = 4 + kSearchPathVariables.size();
  std::vector<std::string> folders;
  // With four variables first_folder is 8; a line with fewer fields yields no folders.
  for (std::size_t i = first_folder; i < fields.size(); ++i) {
    // Cutting at the last equals sign keeps one inside the folder's name: /a=b=absent gives /a=b.
    folders.push_back(fields[i].substr(0, fields[i].rfind('=')));
  }
  return folders;
}

// The cache line of an answer; none for an interpreter that cannot be keyed.
std::optional<std::string> line_for(const std::string& python, std::string_view statement) {
  auto mtime = modification_time(python);
  bool one_line = python.find('\n') == std::string::npos &&
                  statement.find_first_of("\t\n") == std::string_view::npos;
  if (!mtime || !one_line) {
    return std::nullopt;
  }
  // Statement and path close the line so that remember and forget can find it by its ending,
  // whatever modification time stands in front.
  return *mtime + "\t" + std::string(statement) + "\t" + python;
}

std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream stream(file);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Replaces the file through a new one beside it, so readers never see half of it.
void write_lines(const std::filesystem::path& folder, const std::vector<std::string>& lines) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // mkstemp overwrites the XXXXXX in place, so pattern afterwards holds the name to rename or
  // unlink.
  std::string pattern = (folder / (std::string(kFileName) + ".XXXXXX")).string();
  UniqueFd file(::mkstemp(pattern.data()));
  if (!file.open()) {
    return;
  }
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  bool written = true;
  try {
    write_all(file.get(), text);
  } catch (const std::system_error&) {
    written = false;
  }
  file.reset();
  if (!written || ::rename(pattern.c_str(), (folder / kFileName).c_str()) != 0) {
    ::unlink(pattern.c_str());
  }
}

} // namespace

std::optional<std::filesystem::path> ProbeCache::folder() {
  if (auto xdg = absolute_from("XDG_CACHE_HOME", "kelvane")) {
    return xdg;
  }
  return absolute_from("HOME", ".cache/kelvane");
}

bool ProbeCache::knows(const std::string& python, std::string_view statement) const {
  auto cache = folder();
  auto line = line_for(python, statement);
  if (!cache || !line) {
    return false;
  }
  for (const std::string& known : read_lines(*cache / kFileName)) {
    if (known == *line) {
      return true;
    }
  }
  return false;
}

void ProbeCache::remember(const std::string& python, std::string_view statement) const {
  auto cache = folder();
  auto line = line_for(python, statement);
  if (!cache || !line || knows(python, statement)) {
    return;
  }
  std::vector<std::string> lines = read_lines(*cache / kFileName);
  // Removes the pair's line with an outdated modification time, and its negative answer, which the
  // new success contradicts.
  std::erase_if(lines, [&](const std::string& known) {
    return known.ends_with("\t" + std::string(statement) + "\t" + python) ||
           known.starts_with(missing_prefix(python, statement));
  });
  lines.push_back(*line);
  write_lines(*cache, lines);
}

bool ProbeCache::knows_missing(const std::string& python, std::string_view statement) const {
  auto cache = folder();
  if (!cache) {
    return false;
  }
  const std::string prefix = missing_prefix(python, statement);
  for (const std::string& known : read_lines(*cache / kFileName)) {
    // Rebuilds the line from the folders the stored one names, in their stored order, and compares
    // the whole. When missing_line gives none, the comparison is false.
    if (known.starts_with(prefix) && missing_line(python, statement, folders_of(known)) == known) {
      return true;
    }
  }
  return false;
}

void ProbeCache::remember_missing(const std::string& python, std::string_view statement,
                                  const std::vector<std::string>& search_path) const {
  auto cache = folder();
  auto line = missing_line(python, statement, search_path);
  if (!cache || !line) {
    return;
  }
  std::vector<std::string> lines = read_lines(*cache / kFileName);
  const std::string prefix = missing_prefix(python, statement);
  // The prefix stops before the modification time, so answers for earlier states go as well and
  // one negative line per pair remains.
  std::erase_if(lines, [&](const std::string& known) { return known.starts_with(prefix); });
  lines.push_back(*line);
  write_lines(*cache, lines);
}

void ProbeCache::forget(const std::string& python, std::string_view statement) const {
  auto cache = folder();
  if (!cache) {
    return;
  }
  std::vector<std::string> lines = read_lines(*cache / kFileName);
  const std::size_t before = lines.size();
  // Matching by the ending drops the answer even if the interpreter's modification time has
  // changed since it was stored.
  std::erase_if(lines, [&](const std::string& known) {
    return known.ends_with("\t" + std::string(statement) + "\t" + python);
  });
  if (lines.size() != before) {
    write_lines(*cache, lines);
  }
}

} // namespace zendro
