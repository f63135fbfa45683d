/*
 * Gives a file its final name only once its contents are complete. A StagedFile is created under a
 * temporary name in the target's own folder, written, flushed and closed, then renamed or linked
 * into place, and its destructor removes a temporary name still recorded. Owner, permissions and
 * attributes have to be set before that placing, because it closes the descriptor they work on.
 * The temporary name carries the writer's process id, by which a later cleanup recognises files
 * whose writer has ended. Lookups go through the open folder's descriptor, so they keep to that
 * folder even if its path is renamed.
 */
#include "zendro/posix/safe_file.hpp"

#include "zendro/posix/temp_folder.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <memory>
#include <random>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zendro {
namespace {

constexpr int kAttempts = 100;
// Used both to build a staged name and to recognise one: after a change here or to the suffix,
// files left under the former pattern are no longer cleaned up.
constexpr std::size_t kRandomLetters = 8;
constexpr std::string_view kStagedSuffix = ".tmp";

// The letters only make a clash unlikely; O_EXCL in the StagedFile constructor is what detects
// one.
std::string random_letters(std::size_t count) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) {
    letters += kLetters[pick(random)];
  }
  return letters;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The writer's process id in a staged file's name ("<name>.<pid>.<random>.tmp").
std::optional<pid_t> writer_in_name(std::string_view name) {
  // Parsed from the end, because the target's name may itself contain dots:
  // "a.txt.4711.Ab3dEf9h.tmp" loses ".tmp", then ".Ab3dEf9h", and the digits behind the last
  // remaining dot give 4711.
  if (!name.ends_with(kStagedSuffix)) {
    return std::nullopt;
  }
  name.remove_suffix(kStagedSuffix.size());
  if (name.size() < kRandomLetters + 1 || name[name.size() - kRandomLetters - 1] != '.') {
    return std::nullopt;
  }
  std::string_view random = name.substr(name.size() - kRandomLetters);
  if (!std::all_of(random.begin(), random.end(),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
    return std::nullopt;
  }
  name.remove_suffix(kRandomLetters + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return std::nullopt;
  }
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data() + dot + 1, name.data() + name.size(), pid);
  // The whole field has to be a number, so "47x" is refused; from_chars also accepts a minus sign,
  // hence the test for a positive value.
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

// The part of `name` that begins a staged file's name: all of it, or as much as leaves room
// for `suffix` within the folder's longest name, cut where no character is split.
std::string staged_prefix(const Folder& folder, std::string_view name, std::size_t suffix) {
  const long longest = ::fpathconf(folder.fd(), _PC_NAME_MAX);
  const std::size_t room = longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
  // With room for 255 bytes and process id 4711, the ending takes 6 + 8 + 4 = 18, which leaves 237
  // for the name.
  std::size_t length = std::min(name.size(), room > suffix ? room - suffix : 1);
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where a
  // character begins. A name that fits whole is left alone.
  while (length > 1 && length < name.size() && (name[length] & 0xC0) == 0x80) {
    --length;
  }
  return std::string(name.substr(0, length));
}

// A link is judged as itself, not by its target, and files of other users do not count, so
// cleaning a shared folder leaves theirs in place.
bool is_own_regular_file(const Folder& folder, const char* name) {
  struct stat info {};
  return ::fstatat(folder.fd(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
         info.st_uid == ::geteuid();
}

} // namespace

Folder::Folder(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), path_(path) {
  if (!fd_.open()) {
    throw_system_error(errno, "cannot open the folder " + path.string());
  }
}

Folder Folder::child(const Folder& parent, const std::string& name, bool create) {
  const std::filesystem::path path = parent.path() / name;
  // An entry that already exists is accepted here; the open below then fails if it is a link or
  // not a folder.
  if (create && ::mkdirat(parent.fd(), name.c_str(), 0777) != 0 && errno != EEXIST) {
    throw_system_error(errno, "cannot create the folder " + path.string());
  }
  UniqueFd fd(::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.open()) {
    throw_system_error(errno, "cannot open the folder " + path.string());
  }
  return Folder(std::move(fd), path);
}

std::string Folder::path_of(std::string_view name) const {
  return (path_ / name).string();
}

bool FileIdentity::operator==(const FileIdentity& other) const noexcept {
  // The change time catches what the other fields miss: a rewrite of equal length whose
  // modification time was set back still moves it.
  return device == other.device && inode == other.inode && size == other.size &&
         same_time(modified, other.modified) && same_time(changed, other.changed);
}

FileIdentity identity_of(const struct stat& info) noexcept {
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

void refuse_unless_regular(const struct stat& info, const std::string& path) {
  if (S_ISLNK(info.st_mode)) {
    throw NotARegularFile("'" + path + "' is a link: nothing is written through it");
  }
  if (!S_ISREG(info.st_mode)) {
    throw NotARegularFile("'" + path + "' is not a regular file");
  }
}

std::optional<FileIdentity> regular_file_identity(const Folder& folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // Only a missing entry gives an empty result. Other failures throw, so that a caller does not
    // take them for a free name.
    if (errno == ENOENT) {
      return std::nullopt;
    }
    throw_system_error(errno, "cannot look at " + folder.path_of(name));
  }
  refuse_unless_regular(info, folder.path_of(name));
  return identity_of(info);
}

StagedFile::StagedFile(const Folder& folder, std::string_view name, mode_t mode) : folder_(folder) {
  const std::string writer = "." + std::to_string(::getpid()) + ".";
  const std::string prefix =
      staged_prefix(folder, name, writer.size() + kRandomLetters + kStagedSuffix.size());
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate =
        prefix + writer + random_letters(kRandomLetters) + std::string(kStagedSuffix);
    // O_EXCL makes the call fail on an existing entry instead of opening it, and that failure
    // alone leads to another try. The process's umask may narrow `mode`.
    file_ = UniqueFd(::openat(folder.fd(), candidate.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file_.open()) {
      temporary_ = std::move(candidate);
      return;
    }
    if (errno != EEXIST) {
      throw_system_error(errno, "cannot create " + folder.path_of(candidate));
    }
  }
  throw_system_error(EEXIST, "no free temporary name for " + folder.path_of(name));
}

// After a rename the recorded name is empty and nothing is removed. After link_if_free it is still
// set: the temporary name goes and the file lives on under its linked one.
StagedFile::~StagedFile() {
  if (!temporary_.empty()) {
    ::unlinkat(folder_.fd(), temporary_.c_str(), 0);
  }
}

void StagedFile::write(std::string_view bytes) {
  try {
    write_all(file_.get(), bytes);
  } catch (const std::system_error& error) {
    // Thrown again with the same error code, to add which file was being written.
    throw_system_error(error.code().value(), "cannot write " + folder_.path_of(temporary_));
  }
}

void StagedFile::set_permissions(mode_t mode) {
  if (::fchmod(file_.get(), mode) != 0) {
    throw_system_error(errno, "cannot set the permissions of " + folder_.path_of(temporary_));
  }
}

bool StagedFile::keep_permissions(mode_t mode) {
  if (::fchmod(file_.get(), mode) == 0) {
    return true;
  }
  if (errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP) {
    throw_system_error(errno, "cannot set the permissions of " + folder_.path_of(temporary_));
  }
  // The file system refused the change, but the file may have the wanted mode already: if 0644 is
  // wanted and it was created as 0644, the answer is still true.
  struct stat info {};
  return ::fstat(file_.get(), &info) == 0 && (info.st_mode & 07777) == mode;
}

// Call this before setting permissions, since a change of owner can clear the set-user-ID and
// set-group-ID bits. An owner and group that already match need no fchown, and so no privilege for
// it.
void StagedFile::set_owner(uid_t user, gid_t group) {
  struct stat info {};
  if (::fstat(file_.get(), &info) != 0 ||
      ((info.st_uid != user || info.st_gid != group) && ::fchown(file_.get(), user, group) != 0)) {
    throw_system_error(errno, "cannot set the owner of " + folder_.path_of(temporary_));
  }
}

void StagedFile::set_kept_attributes(const ExtendedAttributes& attributes) {
  try {
    // The qualified name picks the free function; without it, lookup would find this method.
    zendro::set_kept_attributes(file_.get(), attributes);
  } catch (const std::system_error& error) {
    throw_system_error(error.code().value(),
                       "cannot set the attributes of " + folder_.path_of(temporary_));
  }
}

void StagedFile::flush_and_close() {
  // place_if_free may come here twice, the second time through link_if_free, with the file already
  // closed.
  if (!file_.open()) {
    return;
  }
  // Syncing before the rename keeps a crash from leaving the final name on a file whose data never
  // reached the disk. The result of close counts too, as some file systems report a failed write
  // only then.
  if (::fsync(file_.get()) != 0 || file_.close() != 0) {
    throw_system_error(errno, "cannot write " + folder_.path_of(temporary_));
  }
}

void StagedFile::replace(const std::string& name) {
  flush_and_close();
  regular_file_identity(folder_, name); // refuses what is not a regular file
  // The rename swaps the file in one step: whoever opens the name gets the old contents or the
  // new, not a mixture.
  if (::renameat(folder_.fd(), temporary_.c_str(), folder_.fd(), name.c_str()) != 0) {
    throw_system_error(errno, "cannot replace " + folder_.path_of(name));
  }
  temporary_.clear(); // the name is the file's final one now
}

bool StagedFile::link_if_free(const std::string& name) {
  flush_and_close();
  // linkat itself refuses a taken name, so no other process can claim it between a check and the
  // creation.
  if (::linkat(folder_.fd(), temporary_.c_str(), folder_.fd(), name.c_str(), 0) != 0) {
    if (errno == EEXIST) {
      return false;
    }
    throw_system_error(errno, "cannot create " + folder_.path_of(name));
  }
  return true;
}

bool StagedFile::place_if_free(const std::string& name) {
  flush_and_close();
  if (::renameat2(folder_.fd(), temporary_.c_str(), folder_.fd(), name.c_str(), RENAME_NOREPLACE) ==
      0) {
    temporary_.clear(); // the name is the file's final one now
    return true;
  }
  if (errno == EEXIST) {
    // The staged file stays as it is, so the caller may try again with another name.
    return false;
  }
  // These two mean that the file system or the kernel does not offer RENAME_NOREPLACE; linking
  // then gives the same refusal of a taken name.
  if (errno != EINVAL && errno != ENOSYS) {
    throw_system_error(errno, "cannot create " + folder_.path_of(name));
  }
  return link_if_free(name);
}

bool replace_file(const Folder& folder, const std::string& name, std::string_view bytes,
                  mode_t mode) {
  struct stat replaced {};
  const bool replacing =
      ::fstatat(folder.fd(), name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(replaced.st_mode);
  // Only the read, write and execute bits carry over; set-user-ID, set-group-ID and sticky are
  // dropped.
  const mode_t kept = replaced.st_mode & 0777;
  StagedFile staged(folder, name, replacing ? kept : mode);
  // Creation alone is not enough, because the umask applies to it: under umask 077 a replaced
  // file's 0644 would come out as 0600. For a new file there is nothing to keep, so the result is
  // true.
  const bool permissions_kept = !replacing || staged.keep_permissions(kept);
  staged.write(bytes);
  staged.replace(name);
  return permissions_kept;
}

bool create_file(const Folder& folder, const std::string& name, std::string_view bytes,
                 mode_t mode) {
  StagedFile staged(folder, name, mode);
  staged.write(bytes);
  // When the name is taken this gives false, and the destructor then removes the staged file.
  return staged.place_if_free(name);
}

std::vector<std::string> entry_names(const Folder& folder) {
  // A fresh open of the folder has a reading position of its own, starting at the first entry, and
  // gives closedir a descriptor to close without touching the Folder's.
  UniqueFd listing(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(
      listing.open() ? ::fdopendir(listing.get()) : nullptr, ::closedir);
  if (!entries) {
    throw_system_error(errno, "cannot list the folder " + folder.path().string());
  }
  listing.release(); // closedir closes it
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  return names;
}

std::size_t remove_abandoned_staged_files(const Folder& folder) noexcept {
  try {
    std::size_t removed = 0;
    // The names are collected before the first removal, so deleting does not disturb the reading
    // of the folder.
    for (const std::string& name : entry_names(folder)) {
      const std::optional<pid_t> writer = writer_in_name(name);
      if (writer && process_has_ended(*writer) && is_own_regular_file(folder, name.c_str()) &&
          ::unlinkat(folder.fd(), name.c_str(), 0) == 0) {
        ++removed;
      }
    }
    return removed;
  } catch (...) {
    // Cleaning up is optional work, so a failure is not passed on; the result is then 0 even if
    // some files were already removed.
    return 0;
  }
}

// Only the descriptor's number is kept, so the Folder has to stay open for as long as the lock.
// flock ties the lock to that opening of the folder: two locks taken through the same Folder do
// not exclude each other, and the first to go releases it for both.
FolderLock::FolderLock(const Folder& folder, std::chrono::milliseconds patience)
    : fd_(folder.fd()) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  // flock has no timeout of its own, so it is tried without blocking every 5 ms. A patience of 12
  // ms gives tries at about 0, 5, 10 and 15 ms, and a patience of zero still gives one.
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      throw_system_error(errno, "cannot lock the folder " + folder.path().string());
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      throw_system_error(EWOULDBLOCK,
                         "another writer holds the folder " + folder.path().string() + " locked");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FolderLock::~FolderLock() {
  ::flock(fd_, LOCK_UN);
}

} // namespace zendro
