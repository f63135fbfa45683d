#include "zendro/posix/extended_attributes.hpp"

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/xattr.h>

#include "zendro/posix/descriptor.hpp"

namespace zendro {
namespace {

constexpr std::string_view kAccessAcl = "system.posix_acl_access";
constexpr std::string_view kUserPrefix = "user.";

bool is_kept(std::string_view name) {
  return name == kAccessAcl || name.starts_with(kUserPrefix);
}

// The bytes a call that fills a buffer gives (flistxattr, fgetxattr): its size asked first,
// and asked again while the value grows in between. None, with errno set, when it fails.
template <typename Fill> std::optional<std::string> filled_by(Fill fill) {
  while (true) {
    const ssize_t size = fill(nullptr, 0);
    if (size < 0)
      return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const ssize_t filled = fill(bytes.data(), bytes.size());
    if (filled >= 0) {
      bytes.resize(static_cast<std::size_t>(filled));
      return bytes;
    }
    if (errno != ERANGE)
      return std::nullopt;
  }
}

// The names of the file's extended attributes; none where its file system keeps none.
std::vector<std::string> attribute_names(int fd) {
  const std::optional<std::string> list =
      filled_by([fd](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); });
  if (!list) {
    if (errno == ENOTSUP)
      return {};
    throw_system_error(errno, "cannot list the extended attributes");
  }
  std::vector<std::string> names;
  for (std::size_t start = 0; start < list->size();) {
    const std::size_t end = list->find('\0', start);
    names.push_back(list->substr(start, end - start));
    start = end == std::string::npos ? list->size() : end + 1;
  }
  return names;
}

} // namespace

ExtendedAttributes kept_attributes(int fd) {
  ExtendedAttributes attributes;
  for (const std::string& name : attribute_names(fd)) {
    if (!is_kept(name))
      continue;
    std::optional<std::string> value = filled_by([fd, &name](char* buffer, std::size_t size) {
      return ::fgetxattr(fd, name.c_str(), buffer, size);
    });
    if (value)
      attributes.emplace(name, std::move(*value));
    else if (errno != ENODATA) // removed since it was listed
      throw_system_error(errno, "cannot read the attribute " + name);
  }
  return attributes;
}

void set_kept_attributes(int fd, const ExtendedAttributes& attributes) {
  for (const std::string& name : attribute_names(fd)) {
    if (is_kept(name) && !attributes.contains(name) && ::fremovexattr(fd, name.c_str()) != 0 &&
        errno != ENODATA)
      throw_system_error(errno, "cannot remove the attribute " + name);
  }
  for (const auto& [name, value] : attributes) {
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
      throw_system_error(errno, "cannot set the attribute " + name);
  }
}

} // namespace zendro
