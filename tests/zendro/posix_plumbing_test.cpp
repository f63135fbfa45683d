/*
 * Checks the POSIX wrappers against the running kernel: descriptors and pipes, whole-file reads
 * and writes, environment variables and started programs. The tests prepare a state with plain
 * system calls, call a wrapper and then look at the outcome by another route, such as fcntl, stat,
 * extended attributes or an exit status. File tests work in a temporary folder of their own, and
 * the attribute test takes the result of a real shell as its reference. The spawn tests go through
 * each case twice, without and with a memory limit, because the limit changes how the child is
 * started.
 */
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <endian.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "zendro/posix/child_process.hpp"
#include "zendro/posix/descriptor.hpp"
#include "zendro/posix/environment.hpp"
#include "zendro/posix/safe_file.hpp"
#include "zendro/posix/spawn.hpp"
#include "zendro/posix/temp_folder.hpp"
#include "zendro/posix/text_file.hpp"

namespace zendro {
namespace {

// F_GETFD fails on a number that is not open. The answer speaks for the old descriptor only while
// nothing opened since has been given the same number.
bool is_open_descriptor(int fd) {
  return ::fcntl(fd, F_GETFD) >= 0;
}

TEST(PosixDescriptor, ClosesWhatItOwnsAndReportsAnExplicitClose) {
  Pipe pipe = make_pipe();
  // The number is noted before the move, because pipe.read gives it up and could not tell it
  // afterwards.
  const int read_number = pipe.read.get();
  EXPECT_EQ(pipe.write.close(), 0);
  EXPECT_FALSE(pipe.write.open());
  { UniqueFd moved_away = std::move(pipe.read); }
  // pipe.read itself is still alive here, so the close must have come from the object it was moved
  // into, at the end of the inner block.
  EXPECT_FALSE(is_open_descriptor(read_number));
}

TEST(PosixDescriptor, MovesToANumberAtLeastTheLowestAndClosesTheOld) {
  Pipe pipe = make_pipe();
  const int old_number = pipe.read.get();
  // A fresh pipe normally gets low numbers, so a floor of 40 forces a real change of number.
  UniqueFd moved = moved_to_at_least(std::move(pipe.read), 40);
  EXPECT_GE(moved.get(), 40);
  EXPECT_FALSE(is_open_descriptor(old_number));
  // Close-on-exec belongs to the descriptor number and not to the open file, and a plain dup
  // clears it, so the new number has to be given the flag again.
  EXPECT_EQ(::fcntl(moved.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(PosixDescriptor, WritesAndReadsMoreThanAPipeHolds) {
  Pipe pipe = make_pipe();
  // One MiB is far more than the 64 KiB a Linux pipe holds by default, so the write has to block
  // and continue in pieces. With one thread for both ends it would wait on itself.
  const std::string bytes(1 << 20, 'x');
  std::thread writer([&] {
    write_all(pipe.write.get(), bytes);
    // The reader sees the end of the data only when the last write end is closed. Without this
    // reset read_all would wait on and the join would not be reached.
    pipe.write.reset();
  });
  const std::string read = read_all(pipe.read.get());
  writer.join();
  EXPECT_EQ(read, bytes);
}

TEST(PosixDescriptor, ACappedReadStopsOneBytePastTheCap) {
  Pipe pipe = make_pipe();
  write_all(pipe.write.get(), std::string(100, 'x'));
  // With a cap of 10 the result has 11 bytes: the extra one tells the caller that there was more
  // than the cap allows. The write end is still open, so the read must also stop without waiting
  // for the end.
  EXPECT_EQ(read_all(pipe.read.get(), 10), std::string(11, 'x'));
  EXPECT_EQ(read_all(pipe.read.get(), 0), "x");
  pipe.write.reset();
  // The two capped reads took 11 and 1 of the 100 bytes, so 88 are left. Any other count would
  // mean that a capped read had taken more from the pipe than it returned.
  EXPECT_EQ(read_all(pipe.read.get(), 1000), std::string(88, 'x'));
}

TEST(PosixDescriptor, AFailedWriteIsReported) {
  Pipe pipe = make_pipe();
  // The read end does not accept writes, so the call fails with an error code. No SIGPIPE is
  // involved, as that needs a write end whose readers are gone.
  EXPECT_THROW(write_all(pipe.read.get(), "x"), std::system_error);
}

TEST(PosixTextFile, ReadsAWholeFileAndNamesAFileItCannotRead) {
  TempFolder folder("zendro-posix-test-");
  const auto path = folder.path() / "a.txt";
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  // The carriage return shows that the text comes back byte for byte, with no translation of line
  // ends.
  write_all(file.get(), "one\r\ntwo");
  file.reset();
  EXPECT_EQ(read_text_file(path), "one\r\ntwo");
  try {
    read_text_file(folder.path() / "absent.txt");
    FAIL() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(error.what()).find("cannot read "), std::string::npos);
  }
}

TEST(PosixTextFile, ReadsAFileUpToItsCapAndRefusesALargerOne) {
  TempFolder folder("zendro-posix-test-");
  struct Case {
    std::size_t file_bytes;
    std::size_t cap;
    bool fits;
  };
  // A file fits when its size is at most the cap: 70000 bytes pass with a cap of 70000 and fail
  // with 69999. The pairs with a cap of 0 test the same edge at its lowest.
  const Case cases[] = {
      {0, 0, true},          {1, 0, false},          {70000, 70000, true},
      {70000, 69999, false}, {70000, 1 << 20, true}, {200000, 65536, false},
  };
  for (const Case& each : cases) {
    const auto path = folder.path() / ("f" + std::to_string(each.file_bytes));
    // The name comes from the size alone, so the three cases of 70000 bytes reuse one file, and
    // O_TRUNC empties it before each write.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    write_all(file.get(), std::string(each.file_bytes, 'b'));
    file.reset();
    SCOPED_TRACE(std::to_string(each.file_bytes) + " bytes, cap " + std::to_string(each.cap));
    if (each.fits) {
      EXPECT_EQ(read_text_file(path, each.cap), std::string(each.file_bytes, 'b'));
      continue;
    }
    try {
      read_text_file(path, each.cap);
      FAIL() << "no error";
    } catch (const FileTooLarge& error) {
      EXPECT_EQ(std::string(error.what()),
                path.string() + " is larger than " + std::to_string(each.cap) + " bytes");
    }
  }
}

TEST(PosixTextFile, AnEndlessFileEndsAtTheCap) {
  // The size the system reports for this device is no guide to how much it yields, so the cap has
  // to count the bytes actually read.
  EXPECT_THROW(read_text_file("/dev/zero", 1 << 20), FileTooLarge);
  // A pipe fed without end: its writer stops once the reader has given up.
  TempFolder folder("zendro-posix-test-");
  const auto fifo = folder.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] {
    // Opening a FIFO for writing blocks until someone opens it for reading, so the thread waits
    // here for read_text_file.
    UniqueFd end(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    const std::string block(65536, 'z');
    while (end.open() && write_to_pipe(end.get(), block)) {
    }
  });
  EXPECT_THROW(read_text_file(fifo, 1 << 20), FileTooLarge);
  // The writer leaves its loop when write_to_pipe returns false, so this join returns only if the
  // reader closed its end when it threw.
  writer.join();
}

// The regular files among `names`, by path, with what they hold.
std::vector<std::pair<std::string, std::string>>
regular_files(const std::vector<std::filesystem::path>& names) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& name : names) {
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer. The type is then
    // asked of the descriptor and not of the name, so the file that is judged is the file that is
    // read even if the name changes in between.
    UniqueFd file(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.open() && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode))
      files.emplace_back(name.string(), read_all(file.get(), 1 << 10));
  }
  return files;
}

// A name that is a FIFO and a regular file by turns while it is written (its folder swapped
// with another): what was opened is written as what it is, so the regular file is never added
// to as the FIFO would be, as it is when the choice is made on a look at the name before the
// open.
TEST(PosixTextFile, ANameThatChangesWhileWrittenIsWrittenAsWhatWasOpened) {
  TempFolder folder("zendro-posix-test-");
  const auto here = folder.path() / "here";
  const auto there = folder.path() / "there";
  std::filesystem::create_directory(here);
  std::filesystem::create_directory(there);
  ASSERT_EQ(::mkfifo((here / "out").c_str(), 0600), 0);
  // On Linux a FIFO opened for both reading and writing opens at once without a partner.
  // O_NONBLOCK lets the drain loop below stop when the FIFO is empty.
  UniqueFd reader(
      ::open((here / "out").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)); // no writer waits
  ASSERT_TRUE(reader.open());
  {
    UniqueFd file(::open((there / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    write_all(file.get(), "old\n");
  }
  std::atomic<bool> done{false};
  // The exchange is atomic, so here/out exists at each moment, either as the FIFO or as the
  // regular file. The writer can therefore not fail merely because the name is missing.
  std::thread swapper([&] {
    while (!done)
      ::renameat2(AT_FDCWD, here.c_str(), AT_FDCWD, there.c_str(), RENAME_EXCHANGE);
  });
  // The swap has to fall between two steps inside one write, which is a matter of luck, hence the
  // many rounds. The loop ends early at the first failure.
  constexpr int kWrites = 20000;
  for (int write = 0; write < kWrites && !::testing::Test::HasFailure(); ++write) {
    try {
      write_file_whole(here / "out", "new\n");
    } catch (const NotARegularFile&) {
      // Opened as a regular file, found the FIFO when put in place: refused, nothing changed.
    }
    // What reached the FIFO is taken out after each write. If all 20000 writes of 4 bytes landed
    // there, their 80000 bytes would overfill a default pipe of 65536 and a write could block.
    char drained[4096];
    while (::read(reader.get(), drained, sizeof drained) > 0) {
    }
    // A line added to the regular file would show as "old\nnew\n", which matches neither text. The
    // swapper is still running, so both names may lead to the same object in one round.
    for (const auto& [name, text] : regular_files({here / "out", there / "out"}))
      EXPECT_TRUE(text == "old\n" || text == "new\n")
          << name << " holds '" << text << "' after " << write + 1 << " writes";
  }
  // The thread is stopped and joined before the test returns, since destroying a joinable
  // std::thread ends the process. This is why the loop above uses EXPECT and not ASSERT, which
  // would return early.
  done = true;
  swapper.join();
}

// An ACL as the kernel keeps it in system.posix_acl_access or system.posix_acl_default.
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t permissions;
  // Entries that name no particular user or group, such as those for the owner, the mask and
  // others, carry this id.
  std::uint32_t id = static_cast<std::uint32_t>(ACL_UNDEFINED_ID);
};

// Lays out a version word of 4 bytes and then 8 bytes per entry: tag, permissions and id, all
// little-endian. The five entries of kFileAcl thus give 4 + 5 * 8 = 44 bytes.
std::string acl_bytes(const std::vector<AclEntry>& entries) {
  std::string bytes;
  // The width written is that of the argument's type, so the 16-bit tag and permissions take 2
  // bytes each and the version and id take 4.
  const auto append = [&bytes](auto little_endian) {
    bytes.append(reinterpret_cast<const char*>(&little_endian), sizeof little_endian);
  };
  append(htole32(POSIX_ACL_XATTR_VERSION));
  for (const AclEntry& entry : entries) {
    append(htole16(entry.tag));
    append(htole16(entry.permissions));
    append(htole32(entry.id));
  }
  return bytes;
}

constexpr std::uint16_t kRead = ACL_READ;
constexpr std::uint16_t kReadWrite = ACL_READ | ACL_WRITE;
constexpr std::uint16_t kAll = ACL_READ | ACL_WRITE | ACL_EXECUTE;
constexpr std::uint32_t kNobody = 65534;

// rw for the owner and the user nobody, r for the group, none for others.
const std::string kFileAcl = acl_bytes({{ACL_USER_OBJ, kReadWrite},
                                        {ACL_USER, kReadWrite, kNobody},
                                        {ACL_GROUP_OBJ, kRead},
                                        {ACL_MASK, kReadWrite},
                                        {ACL_OTHER, 0}});
// What a folder gives the files made in it: all to the owner and the user nobody, r to the rest.
const std::string kFolderDefaultAcl = acl_bytes({{ACL_USER_OBJ, kAll},
                                                 {ACL_USER, kAll, kNobody},
                                                 {ACL_GROUP_OBJ, kRead},
                                                 {ACL_MASK, kAll},
                                                 {ACL_OTHER, kRead}});

void set_attribute(const std::filesystem::path& path, const std::string& name,
                   const std::string& value) {
  // The size is passed explicitly because an ACL contains zero bytes. The flags of 0 let the call
  // create the attribute or replace one already there.
  if (::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
    throw_system_error(errno, "cannot set " + name + " on " + path.string());
}

// The access ACL and user.* attributes of the file at `path`, by name with their bytes.
std::map<std::string, std::string> acl_and_user_attributes(const std::filesystem::path& path) {
  std::map<std::string, std::string> found;
  char names[4096];
  const ssize_t length = ::listxattr(path.c_str(), names, sizeof names);
  // listxattr packs the names one after another, each ended by a zero byte, so the step is the
  // name's length plus one. A failed call returns -1, which the max turns into an empty list.
  for (const char* name = names; name < names + std::max<ssize_t>(length, 0);
       name += std::strlen(name) + 1) {
    // Other attributes, such as security labels, are left out because the system's setup can add
    // them whichever program wrote the file.
    if (std::string_view(name) != "system.posix_acl_access" &&
        !std::string_view(name).starts_with("user."))
      continue;
    char value[4096];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    found.emplace(name, std::string(value, static_cast<std::size_t>(std::max<ssize_t>(size, 0))));
  }
  return found;
}

// Whether the file system of `folder` keeps ACLs and user attributes.
bool keeps_acls_and_user_attributes(const std::filesystem::path& folder) {
  const auto probe = folder / "probe";
  // The temporary object closes the new file at the end of the statement; only the file's presence
  // is needed here.
  UniqueFd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  try {
    set_attribute(probe, "user.probe", "x");
    set_attribute(probe, "system.posix_acl_access", kFileAcl);
  } catch (const std::system_error&) {
    return false;
  }
  std::filesystem::remove(probe);
  return true;
}

// `-o FILE` keeps the access ACL and user attributes of the file it replaces, and gives a new
// file the ACL its folder's default gives it: the file ends as the shell's `>` leaves it.
TEST(PosixTextFile, AReplacedFileKeepsItsAclAndUserAttributesAsTheShellsDoes) {
  TempFolder root("zendro-posix-test-");
  if (!keeps_acls_and_user_attributes(root.path()))
    GTEST_SKIP() << "the temporary folder's file system keeps no ACLs or user attributes";
  const struct {
    std::string name;
    std::optional<std::string> old_text; // the file before, if any
    std::map<std::string, std::string> old_attributes;
    bool folder_default; // the folder has kFolderDefaultAcl, given after the old file was made
  } cases[] = {
      {"its own ACL", "old\n", {{"system.posix_acl_access", kFileAcl}}, false},
      {"user attributes", "old\n", {{"user.origin", "kept"}, {"user.empty", ""}}, false},
      {"none in a folder with a default", "old\n", {}, true},
      {"its own in a folder with a default",
       "old\n",
       {{"system.posix_acl_access", kFileAcl}, {"user.origin", "kept"}},
       true},
      {"a new file in a folder with a default", std::nullopt, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::filesystem::path> written;
    // Each case is built twice in sibling folders, one for the shell and one for write_file_whole,
    // so that the shell's result serves as the expected value.
    for (const char* writer : {"shell", "zendro"}) {
      const auto folder = root.path() / (c.name + " " + writer);
      std::filesystem::create_directory(folder);
      const auto file = folder / "out";
      if (c.old_text) {
        UniqueFd old(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        write_all(old.get(), *c.old_text);
      }
      for (const auto& [name, value] : c.old_attributes)
        set_attribute(file, name, value);
      // The default goes on after the old file exists. A file made later would inherit an ACL from
      // it, and the case of an old file with none of its own would not be tested.
      if (c.folder_default)
        set_attribute(folder, "system.posix_acl_default", kFolderDefaultAcl);
      written[writer] = file;
    }
    ProcessSpec shell;
    // The path is handed over as $1, with "sh" filling $0, and is quoted in the script because the
    // folder names contain spaces.
    shell.argv = {"/bin/sh", "-c", "printf 'new\\n' > \"$1\"", "sh", written["shell"].string()};
    ASSERT_TRUE(run_process(shell).exited_with(0));
    write_file_whole(written["zendro"], "new\n");
    for (const auto& [writer, file] : written)
      EXPECT_EQ(read_text_file(file), "new\n") << writer;
    EXPECT_EQ(acl_and_user_attributes(written["zendro"]),
              acl_and_user_attributes(written["shell"]));
    struct stat shells {};
    struct stat zendros {};
    ASSERT_EQ(::stat(written["shell"].c_str(), &shells), 0);
    ASSERT_EQ(::stat(written["zendro"].c_str(), &zendros), 0);
    // The shell inherits this process's umask, so the modes can be compared directly. For a file
    // with an ACL the group bits of the mode show the ACL's mask, which is therefore compared too.
    EXPECT_EQ(zendros.st_mode, shells.st_mode);
  }
}

// Where no file can be made beside FILE (procfs), FILE is written in place, as the shell writes
// it; a folder that is missing still fails for that reason.
TEST(PosixTextFile, AFileBesideWhichNoFileCanBeMadeIsWrittenInPlace) {
  // This file holds the calling thread's name. No file can be created beside it, so a write that
  // goes through a new file and a rename is not possible here.
  const std::filesystem::path own_name = "/proc/thread-self/comm"; // read with a newline after
  const std::string before = read_text_file(own_name);
  write_file_whole(own_name, "renamed");
  EXPECT_EQ(read_text_file(own_name), "renamed\n");
  // Reading adds a newline that is not part of the name, so it is cut off before the old name is
  // put back.
  write_file_whole(own_name, before.substr(0, before.size() - 1));
  EXPECT_EQ(read_text_file(own_name), before);

  TempFolder folder("zendro-posix-test-");
  const auto missing = folder.path() / "missing" / "out";
  try {
    write_file_whole(missing, "new\n");
    ADD_FAILURE() << "written into a missing folder";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), ENOENT);
    EXPECT_EQ(std::string(error.what()),
              "cannot write " + missing.string() + ": No such file or directory");
  }
}

// Waits for the child and so also reaps it. A child ended by a signal gives -1, which no exit code
// from 0 to 255 can equal.
int exit_code_of(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PosixEnvironment, AnEmptyVariableCountsAsUnset) {
  ::setenv("ZENDRO_TEST_VARIABLE", "value", 1);
  EXPECT_EQ(environment_value("ZENDRO_TEST_VARIABLE"), "value");
  ::setenv("ZENDRO_TEST_VARIABLE", "", 1);
  EXPECT_EQ(environment_value("ZENDRO_TEST_VARIABLE"), std::nullopt);
  ::unsetenv("ZENDRO_TEST_VARIABLE");
  EXPECT_EQ(environment_value("ZENDRO_TEST_VARIABLE"), std::nullopt);
}

// With a memory limit the child is forked and the actions replayed before exec (posix_spawn
// sets no limits): both ways start alike.
constexpr bool kBothWays[] = {false, true};

// The limit of 1 << 32 bytes, 4 GiB, leaves ample room for the small programs started here.
void limit_if(SpawnAttributes& attributes, bool limited) {
  if (limited)
    attributes.limit_memory(1ULL << 32);
}

TEST(PosixSpawn, StartsAProgramWithItsActionsAndAttributes) {
  for (bool limited : kBothWays) {
    SCOPED_TRACE(limited ? "limited" : "plain");
    SpawnFileActions actions;
    actions.open_null_as(STDOUT_FILENO, O_WRONLY);
    actions.change_dir("/");
    actions.close_from(3);
    SpawnAttributes attributes;
    sigset_t all;
    sigfillset(&all);
    // The full set also contains SIGKILL and SIGSTOP, whose handling the kernel does not let a
    // process change, so both ways of starting have to cope with them.
    attributes.default_signals(all);
    attributes.new_process_group();
    limit_if(attributes, limited);
    // The child gets X=1 as its whole environment, and the shell works out PWD from its working
    // directory. Exit status 0 therefore shows that both the folder change and the environment
    // arrived.
    const pid_t pid = spawn_process({"/bin/sh", "-c", "test \"$PWD\" = / && test \"$X\" = 1"},
                                    {"X=1"}, actions, attributes);
    EXPECT_EQ(exit_code_of(pid), 0);
  }
}

TEST(PosixSpawn, LooksInThePathWhenAsked) {
  for (bool limited : kBothWays) {
    SpawnFileActions actions;
    SpawnAttributes attributes;
    limit_if(attributes, limited);
    // The name has no slash, so it can only be found through a search of PATH.
    const pid_t pid =
        spawn_process({"true"}, current_environment(), actions, attributes, ProgramLookup::InPath);
    EXPECT_EQ(exit_code_of(pid), 0) << limited;
  }
}

TEST(PosixSpawn, AProgramThatCannotStartIsNamed) {
  for (bool limited : kBothWays) {
    SpawnFileActions actions;
    // In the forked way the exec fails after this action has been replayed in the child, so the
    // report to the parent has to survive the closing of descriptors from 3 up.
    actions.close_from(3);
    SpawnAttributes attributes;
    limit_if(attributes, limited);
    try {
      spawn_process({"/nonexistent/program"}, {}, actions, attributes);
      ADD_FAILURE() << "no error " << limited;
    } catch (const std::system_error& error) {
      EXPECT_NE(std::string(error.what()).find("cannot start /nonexistent/program"),
                std::string::npos);
      EXPECT_EQ(error.code().value(), ENOENT);
    }
  }
}

} // namespace
} // namespace zendro
