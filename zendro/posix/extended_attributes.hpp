// The extended attributes a file's replacement carries over from it: its access ACL
// (system.posix_acl_access, copied as its bytes) and its user's own (user.*).
#pragma once

#include <map>
#include <string>

namespace zendro {

// Attributes by name, with their bytes.
using ExtendedAttributes = std::map<std::string, std::string>;

// The access ACL and user.* attributes of the file open as `fd`; none where its file system
// keeps none. Throws std::system_error (EACCES where its user may not read the file).
ExtendedAttributes kept_attributes(int fd);

// Gives the file open as `fd` exactly these access ACL and user.* attributes: those of its own
// that `attributes` lacks (an access ACL inherited from its folder's default) are removed.
// Throws std::system_error (ENOTSUP or EPERM where its file system or user cannot set one).
void set_kept_attributes(int fd, const ExtendedAttributes& attributes);

} // namespace zendro
