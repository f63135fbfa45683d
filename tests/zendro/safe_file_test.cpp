/*
 * Drives the folder, staging and locking helpers of zendro/posix on real files in a temporary
 * folder, then checks by path what the folder holds afterwards. The fixture keeps a working folder
 * for the helpers beside an outside file, so a write that leaves the working folder shows up as
 * changed text there. One table of planted entries serves several tests, which put links, folders
 * and FIFOs at a name before calling the helpers. Other conditions are made by refusing single
 * system calls, or by forking a child that fails or is killed while writing.
 */
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/process_table.hpp"
#include "tests/process_umask.hpp"
#include "tests/refused_calls.hpp"
#include "zendro/posix/descriptor.hpp"
#include "zendro/posix/safe_file.hpp"
#include "zendro/posix/temp_folder.hpp"

namespace zendro {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
  // comparison and not as an exception.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& text) {
  // The unnamed stream is flushed and closed at the end of this statement, so the text is in place
  // before the caller goes on. An existing file is truncated and keeps its mode and its other
  // names.
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator has no fixed order, so the names are sorted to be comparable with a list
  // written in the test.
  std::sort(names.begin(), names.end());
  return names;
}

// A working folder beside a folder outside it, whose file must never change.
class SafeFileTest : public ::testing::Test {
protected:
  // Must stay declared before the two paths below: members are initialised in declaration order
  // and both paths are built from this folder's path.
  TempFolder root_{"zendro-safe-file-"};
  fs::path work_ = root_.path() / "work";
  fs::path outside_ = root_.path() / "outside" / "precious.txt";

  void SetUp() override {
    fs::create_directories(work_);
    fs::create_directories(outside_.parent_path());
    write_file(outside_, "precious");
  }
};

// What a test plants at a name before a write.
struct Planted {
  const char* kind;
  // Makes the entry at `at`, which must still be free, since the calls in the table fail on a
  // taken name. `outside` is an existing file.
  std::function<void(const fs::path& at, const fs::path& outside)> plant;
};

const std::vector<Planted> kPlantedEntries = {
    {"symbolic link",
     [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
    {"dangling link",
     [](const fs::path& at, const fs::path& outside) {
       // The target does not exist, so an open that follows the link and may create files would
       // make one in the outside folder.
       fs::create_symlink(outside.parent_path() / "missing", at);
     }},
    {"hard link",
     [](const fs::path& at, const fs::path& outside) { fs::create_hard_link(outside, at); }},
    {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
    {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
};

// The working folder emptied, with the entry planted as `name`, opened.
Folder afresh_with(const fs::path& work, const fs::path& outside, const Planted& planted,
                   const std::string& name) {
  // The folder is emptied and made again before it is opened, because a Folder opened earlier
  // would still refer to the removed one. Links are removed as links, so what they point to stays.
  fs::remove_all(work);
  fs::create_directories(work);
  planted.plant(work / name, outside);
  return Folder(work);
}

TEST_F(SafeFileTest, ReplacingWritesOnlyARegularFileAndLeavesNoTemporaryName) {
  Folder folder(work_);
  replace_file(folder, "state.json", "first");
  // The first call finds the name free, this one finds a regular file there; both have to succeed.
  replace_file(folder, "state.json", "second");
  EXPECT_EQ(read_file(work_ / "state.json"), "second");
  EXPECT_EQ(names_in(work_), std::vector<std::string>{"state.json"});
}

// A replacement is made with the replaced file's bits, so it is never more open than that file,
// and is then given them whatever the umask; where the file system sets no modes (fchmod fails)
// it is still made, and tells whether it has them.
TEST_F(SafeFileTest, AReplacementTakesTheReplacedFilesBitsWhereItCan) {
  // Fixes the umask so the expected modes do not depend on who runs the test. It takes write
  // permission from group and others: a file made with 0664 starts as 0644.
  const test_support::ProcessUmask umask(022);
  const struct {
    mode_t mode;
    std::optional<int> refused; // fchmod's error
    // What replace_file is to return: whether the new file ended up with the old one's bits.
    bool kept;
    // The mode found afterwards. With fchmod refused it is the old mode less the umask: 0666 gives
    // 0644 and the bits are lost, while 0640 has nothing to lose and still counts as kept.
    mode_t made;
  } cases[] = {
      {0664, std::nullopt, true, 0664}, {0600, std::nullopt, true, 0600},
      {0600, ENOSYS, true, 0600},       {0664, ENOSYS, false, 0644},
      {0640, EPERM, true, 0640},        {0666, EOPNOTSUPP, false, 0644},
  };
  Folder folder(work_);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.refused.value_or(0)));
    write_file(work_ / "state.json", "old");
    // Set explicitly, because write_file creates the file under the umask, and in later rounds
    // reuses a file that has the mode of the case before.
    ASSERT_EQ(::chmod((work_ / "state.json").c_str(), c.mode), 0);
    // Declared inside the loop so that a refusal ends with its own case.
    std::optional<test_support::RefusedCall> no_modes;
    if (c.refused) {
      no_modes.emplace(test_support::Call::fchmod, *c.refused);
    }
    EXPECT_EQ(replace_file(folder, "state.json", "new"), c.kept);
    EXPECT_EQ(read_file(work_ / "state.json"), "new");
    struct stat info {};
    ASSERT_EQ(::stat((work_ / "state.json").c_str(), &info), 0);
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, c.made);
  }
}

TEST_F(SafeFileTest, AnythingPlantedAtTheFinalNameIsRefusedOrReplacedNeverWrittenThrough) {
  for (const Planted& planted : kPlantedEntries) {
    SCOPED_TRACE(planted.kind);
    Folder folder = afresh_with(work_, outside_, planted, "state.json");
    if (std::string(planted.kind) == "hard link") {
      // A hard link is a regular file: its entry is replaced, the other name keeps its text.
      replace_file(folder, "state.json", "new");
      EXPECT_EQ(read_file(work_ / "state.json"), "new");
      // A count of one shows that a new file took the name; writing into the old one would have
      // left the count at two and changed the outside text.
      EXPECT_EQ(fs::hard_link_count(work_ / "state.json"), 1u);
    } else {
      EXPECT_THROW(replace_file(folder, "state.json", "new"), NotARegularFile);
      // symlink_status looks at the entry itself. Following the link to the outside file would
      // report a regular file and fail the check below.
      fs::file_status status = fs::symlink_status(work_ / "state.json");
      EXPECT_NE(status.type(), fs::file_type::regular) << "the planted entry stays as it was";
    }
    EXPECT_EQ(read_file(outside_), "precious");
    // Holds after a refusal too: a call that throws must not leave its temporary file behind.
    EXPECT_EQ(names_in(work_), std::vector<std::string>{"state.json"});
  }
}

TEST_F(SafeFileTest, EntriesPlantedAtTheOldFixedTemporaryNameAreNeverTouched) {
  for (const Planted& planted : kPlantedEntries) {
    SCOPED_TRACE(planted.kind);
    Folder folder = afresh_with(work_, outside_, planted, "state.json.tmp");
    replace_file(folder, "state.json", "new"); // a FIFO there would block this for good
    EXPECT_TRUE(create_file(folder, "made.mod", "made"));
    EXPECT_EQ(read_file(work_ / "state.json"), "new");
    EXPECT_EQ(read_file(outside_), "precious");
    // The planted entry keeps its name beside the two files made, and no fourth name is left from
    // staging.
    EXPECT_EQ(names_in(work_),
              (std::vector<std::string>{"made.mod", "state.json", "state.json.tmp"}));
  }
}

// A file system puts a new file in place by a rename that keeps a taken name, or where it has no
// such rename (EINVAL) by a hard link, or where it has no hard links (EPERM) by the rename:
// either way creating never replaces what has the name. Where it has neither, creating fails
// and leaves nothing behind.
TEST_F(SafeFileTest, CreatingNeverReplacesWhatHasTheName) {
  const struct {
    const char* file_system;
    std::optional<test_support::Call> refused;
    // The errno the refused call reports; it has no effect where nothing is refused.
    int error;
  } file_systems[] = {
      {"with both", std::nullopt, 0},
      {"without hard links", test_support::Call::linkat, EPERM},
      {"without an exclusive rename", test_support::Call::renameat2, EINVAL},
  };
  for (const auto& file_system : file_systems) {
    SCOPED_TRACE(file_system.file_system);
    fs::remove_all(work_);
    fs::create_directories(work_);
    Folder folder(work_);
    std::optional<test_support::RefusedCall> refused;
    if (file_system.refused) {
      refused.emplace(*file_system.refused, file_system.error);
    }
    EXPECT_TRUE(create_file(folder, "gen.mod", "model"));
    EXPECT_EQ(read_file(work_ / "gen.mod"), "model");
    // Where the file is put in place by a hard link, its temporary name has to be removed
    // afterwards, or the count would be two.
    EXPECT_EQ(fs::hard_link_count(work_ / "gen.mod"), 1u);
    // A taken name is an ordinary outcome, told by false and not by an exception.
    EXPECT_FALSE(create_file(folder, "gen.mod", "other"));
    EXPECT_EQ(read_file(work_ / "gen.mod"), "model");
    for (const Planted& planted : kPlantedEntries) {
      SCOPED_TRACE(planted.kind);
      // Numbering by the entries present gives a free name each time: gen.mod alone gives taken-1,
      // and with that planted the next is taken-2.
      const std::string name = std::string("taken-") + std::to_string(names_in(work_).size());
      planted.plant(work_ / name, outside_);
      EXPECT_FALSE(create_file(folder, name, "new"));
    }
    EXPECT_EQ(read_file(outside_), "precious");
    for (const std::string& name : names_in(work_)) {
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
  }

  // Clears gen.mod and the planted entries, so that the last check can ask for an empty folder.
  fs::remove_all(work_);
  fs::create_directories(work_);
  Folder folder(work_);
  // Both refusals have to be in force at once, since either one alone leaves a way to put the file
  // in place.
  const test_support::RefusedCall no_hard_links(test_support::Call::linkat, EPERM);
  const test_support::RefusedCall no_exclusive_rename(test_support::Call::renameat2, EINVAL);
  EXPECT_THROW(create_file(folder, "gen.mod", "model"), std::system_error);
  EXPECT_EQ(names_in(work_), std::vector<std::string>{});
}

TEST_F(SafeFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryName) {
  write_file(work_ / "state.json", "old");
  // A child whose file size limit makes the write fail part way.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves only through _exit, so the fixture's teardown does not also run in it. Its
  // status tells the parent what happened: 0 for EFBIG, 2 for another system error, 1 if the write
  // succeeded.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The text is 1 MiB against a limit of 4096 bytes. SIGXFSZ has to be ignored first, as it
    // would otherwise end the child before the write could report EFBIG.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      Folder folder(work_);
      replace_file(folder, "state.json", std::string(1 << 20, 'x'));
    } catch (const std::system_error& error) {
      ::_exit(error.code().value() == EFBIG ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit status to read, so this comes before the status is
  // compared.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was to fail with EFBIG";
  EXPECT_EQ(read_file(work_ / "state.json"), "old");
  EXPECT_EQ(names_in(work_), std::vector<std::string>{"state.json"});
}

TEST_F(SafeFileTest, AWriterKilledPartWayLeavesNothingUnderTheFinalName) {
  Pipe progress = make_pipe();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    progress.read.reset();
    Folder folder(work_);
    StagedFile staged(folder, "gen.mod");
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 30; ++i) {
      staged.write(chunk);
      // Reports after the fourth chunk, so the kill finds at least 4 MiB staged and may land
      // during the remaining writes or in the pause.
      if (i == 3) {
        write_all(progress.write.get(), "written");
      }
    }
    ::pause(); // killed before it could put the file in place
    ::_exit(0);
  }
  // The parent's copy of the write end must go first: with it open, a child that died early would
  // leave the read below waiting forever instead of returning 0.
  progress.write.reset();
  char signal_byte = 0;
  ASSERT_EQ(::read(progress.read.get(), &signal_byte, 1), 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(work_ / "gen.mod")));
  std::vector<std::string> left = names_in(work_);
  ASSERT_EQ(left.size(), 1u);
  // The last 12 characters are taken from the name itself, being eight random ones and ".tmp", so
  // what is checked is the part before them: for process 4321, "gen.mod.4321.".
  EXPECT_EQ(left[0],
            "gen.mod." + std::to_string(child) + "." + left[0].substr(left[0].size() - 12));
  // The next start removes what the killed writer left.
  EXPECT_EQ(remove_abandoned_staged_files(Folder(work_)), 1u);
  EXPECT_TRUE(fs::is_empty(work_));
}

// A name as long as the folder takes is staged under a name no longer, cut where no character
// is split.
TEST_F(SafeFileTest, NamesUpToTheLongestAreStagedWithinTheLongest) {
  std::string accented;
  for (int letter = 0; letter < 127; ++letter)
    accented += "\xC3\xA9"; // é, two bytes
  // The part of a staged name that follows the file name, used below to find where the file name
  // was cut.
  const std::string writer = "." + std::to_string(::getpid()) + ".";
  // Each of these is too long to be staged whole: even 242 bytes, with two dots, the process id
  // and the 12 last characters, pass 255. The accented names have 254 and 255 bytes.
  for (const std::string& name :
       {std::string(242, 'a'), std::string(255, 'b'), accented, accented + "x"}) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes");
    Folder folder(work_);
    {
      StagedFile staged(folder, name);
      const std::vector<std::string> staging = names_in(work_);
      ASSERT_EQ(staging.size(), 1u);
      const std::string& temporary = staging.front();
      EXPECT_LE(temporary.size(), 255u);
      const std::string begins = temporary.substr(0, temporary.rfind(writer));
      EXPECT_TRUE(name.starts_with(begins)) << temporary;
      // In UTF-8 a byte of the form 10xxxxxx continues a character. A cut before 0xA9 would split
      // the é, as 0xA9 & 0xC0 is 0x80; a cut before 0xC3 is between characters.
      EXPECT_TRUE(begins.size() == name.size() || (name[begins.size()] & 0xC0) != 0x80)
          << "a character split at " << begins.size();
      staged.write("new");
      // The full name is given here, so the shortened staged name has no effect on the final one.
      staged.replace(name);
    }
    EXPECT_EQ(names_in(work_), std::vector<std::string>{name});
    EXPECT_EQ(read_file(work_ / name), "new");
    EXPECT_FALSE(create_file(folder, name, "again"));
    fs::remove(work_ / name);
    EXPECT_TRUE(create_file(folder, name, "created"));
    EXPECT_EQ(read_file(work_ / name), "created");
    fs::remove(work_ / name);
  }
}

TEST_F(SafeFileTest, OnlyStagedFilesOfEndedWritersAreRemovedAsAbandoned) {
  const std::string dead = std::to_string(test_support::ended_process_id());
  const std::string live = std::to_string(::getpid());
  // The one entry that meets every condition: a file name, an ended process id, eight letters or
  // digits, and ".tmp". The names kept below each break one of them.
  write_file(work_ / ("state.json." + dead + ".aB3dE6gH.tmp"), "left by a killed writer");
  const std::vector<std::string> kept = {
      "state.json." + live + ".aB3dE6gH.tmp",  // its writer still runs
      "state.json." + dead + ".aB3.tmp",       // no random part of the right length
      "state.json." + dead + ".aB3dE6g!.tmp",  // not letters and digits
      "state.json.x" + dead + ".aB3dE6gH.tmp", // no process id
      "notes." + dead + ".aB3dE6gH.txt",       // not a temporary name
      "." + dead + ".aB3dE6gH.tmp",            // no file name before it
  };
  for (const std::string& name : kept) {
    write_file(work_ / name, "kept");
  }
  // This folder and the link after it have fitting names but are not regular files, so they stay.
  fs::create_directory(work_ / ("dir." + dead + ".aB3dE6gH.tmp"));
  fs::create_symlink(outside_, work_ / ("link." + dead + ".aB3dE6gH.tmp"));
  EXPECT_EQ(remove_abandoned_staged_files(Folder(work_)), 1u);
  std::vector<std::string> expected = kept;
  expected.push_back("dir." + dead + ".aB3dE6gH.tmp");
  expected.push_back("link." + dead + ".aB3dE6gH.tmp");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(work_), expected);
  EXPECT_EQ(read_file(outside_), "precious");
}

TEST_F(SafeFileTest, ASubFolderIsOpenedOnlyWhenItIsAFolderOfItsOwn) {
  Folder work(work_);
  // The last argument allows the folder to be created when it is missing.
  Folder created = Folder::child(work, "tmp", true);
  EXPECT_TRUE(fs::is_directory(work_ / "tmp"));
  replace_file(created, "run.mod", "run");
  EXPECT_EQ(read_file(work_ / "tmp" / "run.mod"), "run");

  fs::create_directory(work_ / "elsewhere");
  // The link leads to a real folder inside the same working folder, so it is refused for being a
  // link and not for where it leads.
  fs::create_directory_symlink(work_ / "elsewhere", work_ / "linked");
  write_file(work_ / "plain", "plain");
  for (const char* name : {"linked", "plain", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(Folder::child(work, name, false), std::system_error);
  }
  // Permission to create does not change the answer for a name taken by a link.
  EXPECT_THROW(Folder::child(work, "linked", true), std::system_error);
  EXPECT_TRUE(fs::is_empty(work_ / "elsewhere"));
}

TEST_F(SafeFileTest, AFolderSwappedForALinkAfterOpeningIsStillTheOneWrittenTo) {
  Folder work(work_);
  Folder tmp = Folder::child(work, "tmp", true);
  fs::rename(work_ / "tmp", work_ / "tmp-moved");
  fs::create_directory_symlink(outside_.parent_path(), work_ / "tmp");
  // The path work/tmp now leads to the outside folder, so this reaches the moved folder only by
  // using the one already opened.
  replace_file(tmp, "run.mod", "run");
  EXPECT_EQ(read_file(work_ / "tmp-moved" / "run.mod"), "run");
  EXPECT_EQ(names_in(outside_.parent_path()), std::vector<std::string>{"precious.txt"});
}

TEST_F(SafeFileTest, TheIdentityChangesWithEveryFileReplacingIt) {
  Folder folder(work_);
  // A missing file has no identity, which is not an error; a link, at the end of this test, is
  // one.
  EXPECT_EQ(regular_file_identity(folder, "state.json"), std::nullopt);
  replace_file(folder, "state.json", "one");
  auto first = regular_file_identity(folder, "state.json");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(regular_file_identity(folder, "state.json"), first);
  // Both texts have three bytes, so the size alone could not tell the files apart.
  replace_file(folder, "state.json", "two");
  EXPECT_NE(regular_file_identity(folder, "state.json"), first);
  fs::create_symlink(outside_, work_ / "link");
  EXPECT_THROW(regular_file_identity(folder, "link"), NotARegularFile);
}

TEST_F(SafeFileTest, AFolderLockMakesOtherHoldersWaitUntilItGoes) {
  Folder first(work_);
  // The same folder opened a second time, which makes a second holder within one process.
  Folder second(work_);
  {
    FolderLock held(first, std::chrono::milliseconds(0));
    try {
      // The wait runs out after 50 ms, because the first lock is held until the enclosing block
      // ends.
      FolderLock waiting(second, std::chrono::milliseconds(50));
      ADD_FAILURE() << "a second lock was taken while the first was held";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), EWOULDBLOCK);
    }
  }
  // With no time to wait, this throws and fails the test unless the first lock went with its
  // scope.
  FolderLock after(second, std::chrono::milliseconds(0));
}

} // namespace
} // namespace zendro
