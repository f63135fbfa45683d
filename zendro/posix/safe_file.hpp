// Files written in a folder others can write to: the folder held open by descriptor, each file
// written under a fresh name of its own and only then put in place, so nothing planted at a
// name is followed, opened or left half written.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "zendro/posix/descriptor.hpp"
#include "zendro/posix/extended_attributes.hpp"

namespace zendro {

// An entry where a regular file belongs that is something else: a link, a folder, a FIFO.
class NotARegularFile : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A folder held open: every entry is looked up in this folder, however its path changes.
class Folder {
public:
  // Opens the folder at `path`. Throws std::system_error.
  explicit Folder(const std::filesystem::path& path);

  // The folder `name` inside `parent`, never reached through a link of that name; created
  // first (as mkdir creates it) when `create` is set and nothing has that name. Throws
  // std::system_error, ENOTDIR or ELOOP for an entry of that name that is not a folder.
  static Folder child(const Folder& parent, const std::string& name, bool create);

  int fd() const noexcept { return fd_.get(); }
  const std::filesystem::path& path() const noexcept { return path_; }
  std::string path_of(std::string_view name) const;

private:
  Folder(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  UniqueFd fd_;
  std::filesystem::path path_;
};

// The names of the folder's entries, "." and ".." aside. Throws std::system_error.
std::vector<std::string> entry_names(const Folder& folder);

// What tells one version of a file from the next: a file put in place by another writer has
// another identity.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileIdentity& other) const noexcept;
};

// The identity of the file that `info` describes.
FileIdentity identity_of(const struct stat& info) noexcept;

// Throws NotARegularFile naming `path` for an entry `info` describes (as lstat describes it) that
// is no regular file: a link, a folder, a FIFO.
void refuse_unless_regular(const struct stat& info, const std::string& path);

// The identity of the regular file `name` in the folder; none when nothing has that name.
// Throws NotARegularFile for anything else there, std::system_error when it cannot be seen.
std::optional<FileIdentity> regular_file_identity(const Folder& folder, const std::string& name);

// A new file "<name>.<pid>.<random>.tmp" in the folder, created exclusively and never through
// a link; <name> is cut short where the whole would be longer than the folder's longest name.
// Written whole, flushed to disk, then put in place under its final name; the temporary name is
// removed when the object goes, whatever happened before. remove_abandoned_staged_files removes
// what a killed writer left.
class StagedFile {
public:
  // Throws std::system_error.
  StagedFile(const Folder& folder, std::string_view name, mode_t mode = 0666);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Throws std::system_error.
  void write(std::string_view bytes);

  // Gives the file exactly these permission bits, whatever the umask. Throws std::system_error.
  void set_permissions(mode_t mode);

  // The same where the file system sets modes; where it sets none (fchmod fails with ENOSYS,
  // EPERM or EOPNOTSUPP) the file keeps the bits it was made with. True when the file has the
  // bits. Throws std::system_error for any other failure.
  bool keep_permissions(mode_t mode);

  // Gives the file this owner and group (fchown, where they differ from its own). Call it before
  // set_permissions: a change of owner clears the set-user-ID bits. Throws std::system_error.
  void set_owner(uid_t user, gid_t group);

  // Gives the file exactly these access ACL and user.* attributes (set_kept_attributes), not
  // the ACL its folder's default gave it. Call it after set_owner and before set_permissions:
  // setting an ACL can clear the set-group-ID bit. Throws std::system_error.
  void set_kept_attributes(const ExtendedAttributes& attributes);

  // Puts the file in place of `name`, replacing a regular file of that name. Anything else
  // there (a link, a folder, a FIFO) is refused with NotARegularFile and left as it was.
  // Throws std::system_error when a step fails.
  void replace(const std::string& name);

  // Links the file in as `name` unless the name is taken: false then, and nothing changed.
  // The file may be linked in under further names until the object goes. Throws
  // std::system_error when a step fails.
  bool link_if_free(const std::string& name);

  // Puts the file in place as `name` unless the name is taken: false then, and nothing changed.
  // Nothing at the name is followed or replaced. The file is renamed there by a rename that keeps
  // a taken name, or linked there where the system has no such rename (EINVAL, ENOSYS), so a file
  // system without hard links takes it too. Once in place, the file is not put under another
  // name. Throws std::system_error when a step fails.
  bool place_if_free(const std::string& name);

private:
  void flush_and_close();

  const Folder& folder_;
  UniqueFd file_;
  std::string temporary_;
};

// Replaces the regular file `name` of the folder with `bytes` (StagedFile::replace). The new
// file is made with the permission bits of the one it replaces, so it is never more open than
// that one while it is written, and is then given them whatever the umask (keep_permissions): a
// read-only file stays read-only. Where there is none it is made with `mode`, less the umask.
// False when the file system could not give the new file the old one's bits.
bool replace_file(const Folder& folder, const std::string& name, std::string_view bytes,
                  mode_t mode = 0666);

// Creates the file `name` of the folder holding `bytes` unless the name is taken: false then
// (StagedFile::place_if_free). A reader never sees the file part written.
bool create_file(const Folder& folder, const std::string& name, std::string_view bytes,
                 mode_t mode = 0666);

// Removes from the folder the files StagedFile made whose process has ended: those of a
// writer killed part way. Only regular files of this user, named as StagedFile names them, are
// touched. Returns how many were removed; never throws.
std::size_t remove_abandoned_staged_files(const Folder& folder) noexcept;

// An exclusive lock on the folder (flock on its descriptor), held while the object lives. Other
// holders of their own descriptor of the same folder, in this process or another, wait.
class FolderLock {
public:
  // Tries until `patience` has passed; throws std::system_error (EWOULDBLOCK) then.
  FolderLock(const Folder& folder, std::chrono::milliseconds patience);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

private:
  int fd_;
};

} // namespace zendro
