#include "zendro/python/probe_cache.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zendro/posix/environment.hpp"

namespace zendro {
namespace {

constexpr std::string_view kFileName = "python-probes";

std::optional<std::filesystem::path> absolute_from(const char* variable, const char* below) {
  const std::optional<std::string> value = environment_value(variable);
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
  return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

// The cache line of an answer; none for an interpreter that cannot be keyed.
std::optional<std::string> line_for(const std::string& python, std::string_view statement) {
  auto mtime = modification_time(python);
  bool one_line = python.find('\n') == std::string::npos &&
                  statement.find_first_of("\t\n") == std::string_view::npos;
  if (!mtime || !one_line) {
    return std::nullopt;
  }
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
  std::string pattern = (folder / (std::string(kFileName) + ".XXXXXX")).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    return;
  }
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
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
  std::erase_if(lines, [&](const std::string& known) {
    return known.ends_with("\t" + std::string(statement) + "\t" + python);
  });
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
  std::erase_if(lines, [&](const std::string& known) {
    return known.ends_with("\t" + std::string(statement) + "\t" + python);
  });
  if (lines.size() != before) {
    write_lines(*cache, lines);
  }
}

} // namespace zendro
