/*
 * Checks how the assistant's files are named and written: stamped names that count past taken
 * ones, writes that leave planted links alone, leftovers of killed processes, and long answers
 * moved out of the console. The tests that touch the disk work in temporary folders, plant an
 * obstacle such as a taken name or a link, call the function, and then compare both the returned
 * path and the bytes on disk. Two tests need a second actor, a child process that is killed while
 * writing and a thread that keeps swapping the target folder. A short test of the pending
 * revisions text closes the file.
 */
#include "kelvane_app/core/assistant_files.hpp"
#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/core/text_files.hpp"
#include "temp_folder.hpp"
#include "tests/process_table.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace kelvane {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempFolder;

// The content "old" lets a later read tell whether the file was overwritten.
void touch(const fs::path& path) {
  std::ofstream(path) << "old";
}

// A suffix counts only at the very end and after a non-empty stem: a date with "-", a time with
// "-" or "_", and optionally "_" with a counter. With two stamps in a row only the last goes,
// together with its counter, so "x_<stamp>_<stamp>_7" becomes "x_<stamp>".
TEST(StripTimestampSuffix, RemovesOnlyOneWholeSuffix) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"model_2024-05-01_14-03-22", "model"},
      {"model_2024-05-01_14_03_22_3", "model"},
      {"model_2024-05-01_14-03_22", "model"},
      {"gen_zendro_2024-05-01_14-03-22_12", "gen_zendro"},
      {"a_2024-05-01_14-03-22_2024-05-01_14-03-22", "a_2024-05-01_14-03-22"},
      {"_2024-05-01_14-03-22", "_2024-05-01_14-03-22"},           // only a suffix: unchanged
      {"model_2024-05-01_14-03", "model_2024-05-01_14-03"},       // no seconds
      {"model_2024_05_01_14-03-22", "model_2024_05_01_14-03-22"}, // date needs "-"
      {"model", "model"},
      {"", ""},
      {"_2024-05-01_14-03-22_5", "_2024-05-01_14-03-22_5"},
      {"m_2024-05-01_14-03-22_", "m_2024-05-01_14-03-22_"},
      {"m_2024-05-01_14-03-2x", "m_2024-05-01_14-03-2x"},
      {"x_2024-05-01_14-03-22_2024-05-01_14-03-22_7", "x_2024-05-01_14-03-22"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_ts_suffix(c.name), c.expected) << c.name;
  }
}

// The split falls at the last dot, but leading dots belong to the stem: ".hidden" has no
// extension, while "..x.y" splits before "y". The two parts joined give the input again.
TEST(SplitExtension, FollowsPythonsSplitext) {
  using Split = std::pair<std::string, std::string>;
  EXPECT_EQ(split_extension("model.mod"), (Split{"model", ".mod"}));
  EXPECT_EQ(split_extension("a.b.dat"), (Split{"a.b", ".dat"}));
  EXPECT_EQ(split_extension(".hidden"), (Split{".hidden", ""}));
  EXPECT_EQ(split_extension("..x.y"), (Split{"..x", ".y"}));
  EXPECT_EQ(split_extension("noext"), (Split{"noext", ""}));
  EXPECT_EQ(split_extension(""), (Split{"", ""}));
  EXPECT_EQ(split_extension("trailing."), (Split{"trailing", "."}));
}

TEST(SafeTimestamp, ReplacesColonsAndBlanks) {
  EXPECT_EQ(safe_timestamp("2024-05-01 14:03:22"), "2024-05-01_14-03-22");
  // The clock's value can't be predicted, so only the length of 19 characters is compared.
  EXPECT_EQ(local_session_timestamp().size(), std::string("2024-05-01 14:03:22").size());
}

// Model and data share one counter, so a pair can be recognised by its names. A number is usable
// only if neither of its two names is taken.
TEST(GeneratedPair, ClaimsTheFirstPairOfWhichBothNamesAreFree) {
  TempFolder folder;
  const std::string ts = "2024-05-01_14-03-22";
  GeneratedPair first = create_generated_pair(zendro::Folder(folder.path()), ts, "m0", "d0");
  EXPECT_EQ(first.model_path, folder.file("gen_zendro_" + ts + ".mod"));
  EXPECT_EQ(first.data_path, folder.file("gen_zendro_" + ts + ".dat"));
  EXPECT_EQ(read_bytes(first.model_path), "m0");
  EXPECT_EQ(read_bytes(first.data_path), "d0");

  // A taken data name moves the whole pair on, and the model file made for it goes again.
  touch(folder.path() / ("gen_zendro_" + ts + "_1.dat"));
  // The link's target doesn't exist, so a plain existence test, which follows links, would call
  // this name free. The name is taken all the same: the unnumbered pair, _1 and _2 are all passed
  // over and both files get _3.
  fs::create_symlink(folder.file("nowhere"), folder.path() / ("gen_zendro_" + ts + "_2.mod"));
  GeneratedPair next = create_generated_pair(zendro::Folder(folder.path()), ts, "m3", "d3");
  EXPECT_EQ(next.model_path, folder.file("gen_zendro_" + ts + "_3.mod"));
  EXPECT_EQ(next.data_path, folder.file("gen_zendro_" + ts + "_3.dat"));
  EXPECT_EQ(read_bytes(next.data_path), "d3");
  EXPECT_FALSE(fs::exists(folder.path() / ("gen_zendro_" + ts + "_1.mod")));
  EXPECT_FALSE(fs::exists(folder.file("nowhere"))); // the planted link was not followed
  EXPECT_EQ(read_bytes(first.model_path), "m0");
}

// Generate killed while it writes a large pair: the pair's names hold whole files or nothing.
TEST(GeneratedPair, AKillWhileWritingLeavesNoFileCutShort) {
  TempFolder folder;
  const std::string ts = "2024-05-01_14-03-22";
  // 30 MiB for each file, large enough for the parent to catch the write half done.
  const std::string model(30 << 20, 'm');
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which runs no destructors or exit handlers, so the temporary
  // folder and the test run stay the parent's to finish.
  if (child == 0) {
    create_generated_pair(zendro::Folder(folder.path()), ts, model, model);
    ::_exit(0);
  }
  // Text is first written under a name ending in .tmp. One that has grown past 1 MiB of its 30
  // shows that the write has begun and is probably still far from its end.
  auto writing = [&] {
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      if (entry.path().extension() == ".tmp" && entry.file_size() > (1u << 20)) {
        return true;
      }
    }
    return false;
  };
  int status = 0;
  while (!writing()) {
    // A child that has already ended was never interrupted, so the test is skipped instead of
    // passing without having shown anything. This waitpid has also reaped it.
    if (::waitpid(child, &status, WNOHANG) == child) {
      GTEST_SKIP() << "the pair was written before the test could see it being written";
    }
    std::this_thread::yield();
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  for (const char* extension : {".mod", ".dat"}) {
    fs::path file = folder.path() / ("gen_zendro_" + ts + extension);
    // A missing file is a valid outcome, as the kill may come before the name is given; a file
    // under its final name must have the full size.
    if (fs::exists(file)) {
      EXPECT_EQ(fs::file_size(file), model.size()) << file << " is cut short";
    }
  }
}

// The unnumbered name is a real file and _1 a link to nothing; both count as taken, so the new
// file gets _2.
TEST(StampedFile, CountsPastTakenNamesAndNeverFollowsALink) {
  TempFolder folder;
  const std::string ts = "2024-05-01_14-03-22";
  touch(folder.path() / ("m_" + ts + ".mod"));
  fs::create_symlink(folder.file("target"), folder.path() / ("m_" + ts + "_1.mod"));
  std::string path =
      create_stamped_file(zendro::Folder(folder.path()), "m", ts, ".mod", "new text");
  EXPECT_EQ(path, folder.file("m_" + ts + "_2.mod"));
  EXPECT_EQ(read_bytes(path), "new text");
  EXPECT_EQ(read_bytes(folder.file("m_" + ts + ".mod")), "old");
  EXPECT_FALSE(fs::exists(folder.file("target"))); // the planted link was not followed
}

// The new names take stem and extension from the saved paths, after an old stamp is stripped:
// "plan_2023-01-01_01-01-01_4.opl" gives "plan", the new stamp and ".opl".
TEST(RevisionFiles, NamesFollowTheSavedFilesAndTheModelFileIsAlwaysWritten) {
  TempFolder folder;
  const std::string ts = "2024-05-01_14-03-22";
  RevisionFilesRequest both{"model text",  "data text", "/u/plan_2023-01-01_01-01-01_4.opl",
                            "/u/plan.txt", ts,          true};
  RevisionFiles files = write_revision_files(zendro::Folder(folder.path()), both);
  EXPECT_EQ(files.model_path, folder.file("plan_" + ts + ".opl"));
  EXPECT_EQ(files.data_path, folder.file("plan_" + ts + ".txt"));
  EXPECT_EQ(read_bytes(files.model_path), "model text");

  // The model path has no extension, so ".mod" is used. The data path is the run file
  // temp_data.dat, which doesn't count as a saved data file, so the data takes the model's stem
  // and ".dat".
  RevisionFilesRequest data_only{"editor text\n",        "d", "/u/noext",
                                 "/w/tmp/temp_data.dat", ts,  false};
  files = write_revision_files(zendro::Folder(folder.path()), data_only);
  EXPECT_EQ(files.model_path, folder.file("noext_" + ts + ".mod"));
  EXPECT_EQ(read_bytes(files.model_path), "editor text\n");
  EXPECT_EQ(files.data_path, folder.file("noext_" + ts + ".dat")); // no data file: model stem

  // Without any path the stem is empty and the name starts with the underscore before the stamp.
  // Repeating the request counts on to _1, and the empty data text gives no data path.
  RevisionFilesRequest again{"m", "", "", "", ts, false};
  EXPECT_EQ(write_revision_files(zendro::Folder(folder.path()), again).model_path,
            folder.file("_" + ts + ".mod"));
  EXPECT_EQ(write_revision_files(zendro::Folder(folder.path()), again).model_path,
            folder.file("_" + ts + "_1.mod"));
  EXPECT_FALSE(write_revision_files(zendro::Folder(folder.path()), again).data_path);
}

// What a killed save or Generate left in the working folder and its tmp goes at the next
// start; a tmp that is a link is not entered.
TEST(WorkingTmpFolder, WritesLeftByAKilledWindowAreRemoved) {
  // The name of an unfinished write carries its process's id. The id used here belongs to a
  // process that has ended, which marks the write as abandoned.
  const std::string left = "." + std::to_string(test_support::ended_process_id()) + ".aB3dE6gH.tmp";
  TempFolder folder;
  TempFolder other;
  fs::create_directory(folder.path() / "tmp");
  touch(folder.path() / (".zendro_session" + left));
  touch(folder.path() / "tmp" / ("gen_zendro_ts.mod" + left));
  touch(other.path() / ("gen_zendro_ts.mod" + left));
  remove_abandoned_writes(folder.path());
  // The one entry left in the folder is tmp itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(folder.path() / "tmp"));

  fs::remove(folder.path() / "tmp");
  fs::create_directory_symlink(other.path(), folder.path() / "tmp");
  remove_abandoned_writes(folder.path());
  EXPECT_TRUE(fs::exists(other.path() / ("gen_zendro_ts.mod" + left)));
}

TEST(WorkingTmpFolder, IsCreatedAndRefusedWhenItIsALinkOrNoFolder) {
  TempFolder folder;
  fs::path tmp = folder.path() / "tmp";
  EXPECT_EQ(working_tmp_folder(folder.path()).path(), tmp);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(tmp)));

  TempFolder other;
  const std::string link = "The folder '" + tmp.string() + "' is a link to '";
  // Each obstacle is planted by a function that the loop calls later, since all three need the
  // name tmp. The second link shows that a target within the working folder is refused as well.
  const std::vector<std::pair<std::function<void()>, std::string>> planted = {
      {[&] { fs::create_directory_symlink(other.path(), tmp); },
       link + other.path().string() + "': nothing is written there"},
      {[&] { fs::create_directory_symlink(folder.path() / "inside", tmp); },
       link + (folder.path() / "inside").string() + "': nothing is written there"},
      {[&] { touch(tmp); }, "'" + tmp.string() + "' is not a folder"},
  };
  fs::create_directory(folder.path() / "inside");
  for (const auto& [plant, refusal] : planted) {
    // remove_all deletes a link itself and not what it points to, so the linked folders outlast
    // each round.
    fs::remove_all(tmp);
    plant();
    try {
      working_tmp_folder(folder.path());
      ADD_FAILURE() << "not refused: " << refusal;
    } catch (const FileError& error) {
      EXPECT_EQ(error.what(), refusal);
    }
  }
  EXPECT_TRUE(fs::is_empty(other.path()));
}

// A run's text goes into tmp only through the folder's descriptor and never through a link
// there; a file elsewhere is the user's and is written as Save writes it.
TEST(WriteRunText, WritesTmpFilesOnlyAsPlainFilesInTheOpenedFolder) {
  TempFolder outside;
  touch(outside.path() / "victim");
  TempFolder folder;
  const zendro::Folder tmp = working_tmp_folder(folder.path());

  // The trailing newlines are dropped from the text written.
  write_run_text(tmp, tmp.path_of("temp_model.mod"), "int n = 1;\n\n");
  EXPECT_EQ(read_bytes(tmp.path_of("temp_model.mod")), "int n = 1;");

  fs::create_symlink(outside.path() / "victim", tmp.path() / "temp_data.dat");
  try {
    write_run_text(tmp, tmp.path_of("temp_data.dat"), "int n = 1;");
    ADD_FAILURE() << "a link in tmp was written through";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "'" + tmp.path_of("temp_data.dat") + "' is a link: nothing is written through it");
  }
  EXPECT_EQ(read_bytes((outside.path() / "victim").string()), "old");

  // This path lies outside tmp, so the link is followed and the victim is changed. The check that
  // it still holds "old" therefore has to come first.
  fs::create_symlink(outside.path() / "victim", folder.path() / "model.mod");
  write_run_text(tmp, (folder.path() / "model.mod").string(), "int n = 2;");
  EXPECT_EQ(read_bytes((outside.path() / "victim").string()), "int n = 2;");
}

// Solve writes both run files while another thread swaps tmp for a link to a folder outside,
// and back, as fast as it can: every file lands in the working folder's own tmp. The runs go
// on until enough writes had tmp swapped while they were under way, however the two threads
// are scheduled.
TEST(WriteRunText, ASwappingTmpNeverLeadsAWriteOutside) {
  TempFolder outside;
  TempFolder folder;
  const fs::path tmp = folder.path() / "tmp";
  const fs::path link = folder.path() / "tmp-link";
  fs::create_directory(tmp);
  fs::create_directory_symlink(outside.path(), link);
  std::atomic<bool> done = false;
  std::atomic<int> swaps = 0;
  // Only exchanges that succeed are counted, so that the main thread can tell whether one took
  // place during its writes.
  std::thread swapper([&] {
    while (!done) {
      // The folder and the link trade names at once: tmp is always one or the other.
      if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
        ++swaps;
      }
      std::this_thread::yield();
    }
  });
  constexpr int kWritesMeetingASwap = 50;
  int meeting_a_swap = 0;
  int refused = 0;
  // Only against a swapper that never gets to run.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Both outcomes must have been seen: writes that met a swap and at least one refusal. Otherwise
  // the loop runs until the time limit and the checks after it fail.
  while ((meeting_a_swap < kWritesMeetingASwap || refused == 0) &&
         std::chrono::steady_clock::now() < give_up) {
    try {
      const zendro::Folder opened = working_tmp_folder(folder.path());
      // The count is read after the folder has been opened, so a difference means that tmp changed
      // places between the opening and the end of the second write. That is when a write by path
      // could land outside.
      const int swaps_before = swaps;
      write_run_text(opened, opened.path_of("temp_model.mod"), "dvar int x;");
      write_run_text(opened, opened.path_of("temp_data.dat"), "n = 1;");
      meeting_a_swap += swaps != swaps_before;
    } catch (const FileError&) {
      ++refused; // tmp was the link at that moment
    }
  }
  // The swapper ends only when it sees this flag, so join would never return without it.
  done = true;
  swapper.join();
  EXPECT_GE(meeting_a_swap, kWritesMeetingASwap) << swaps << " swaps, " << refused << " refused";
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(fs::is_empty(outside.path())) << "a run file was written outside";
}

// A long answer is kept whole in a new file of tmp, which the cut form in the console names.
TEST(ConsoleFormOfAnswer, KeepsALongAnswerWholeInTmpAndNamesTheFile) {
  TempFolder folder;
  EXPECT_EQ(console_form_of_answer(folder.path(), "feedback", "ts", "short"), "short");
  EXPECT_FALSE(fs::exists(folder.path() / "tmp"));

  // One character past the limit is enough for the answer to be cut in the console and kept in a
  // file. The same label and stamp used again give a second file with _1, not an overwrite.
  std::string answer(CONSOLE_TEXT_LIMIT + 1, 'x');
  std::string kept = (folder.path() / "tmp" / "feedback_ts.txt").string();
  std::string shown = console_form_of_answer(folder.path(), "feedback", "ts", answer);
  EXPECT_TRUE(shown.ends_with("is shown here; the whole answer is in '" + kept + "'.]")) << shown;
  EXPECT_EQ(read_bytes(kept), answer);
  std::string second = (folder.path() / "tmp" / "feedback_ts_1.txt").string();
  EXPECT_TRUE(console_form_of_answer(folder.path(), "feedback", "ts", answer)
                  .ends_with("'" + second + "'.]"));

  // A plain file in the place of tmp makes keeping the answer impossible. The cut form is still
  // returned, with the reason in place of the file name.
  fs::remove_all(folder.path() / "tmp");
  touch(folder.path() / "tmp");
  EXPECT_NE(console_form_of_answer(folder.path(), "feedback", "ts", answer)
                .find("is shown here; the whole answer could not be kept: "),
            std::string::npos);
}

} // namespace
} // namespace kelvane

#include "kelvane_app/core/pending_revisions.hpp"

namespace kelvane {
namespace {

// A part is present when its text is not empty: a single blank counts, an empty string doesn't.
TEST(PendingRevisionsText, NamesThePresentParts) {
  PendingRevisions pending;
  pending.revised_model = "m";
  EXPECT_EQ(pending_revisions_text(pending), "Pending revised model from Ask");
  pending.revised_data = " ";
  EXPECT_EQ(pending_revisions_text(pending), "Pending revised model and data from Ask");
  pending.revised_model = "";
  EXPECT_EQ(pending_revisions_text(pending), "Pending revised data from Ask");
}

} // namespace
} // namespace kelvane
