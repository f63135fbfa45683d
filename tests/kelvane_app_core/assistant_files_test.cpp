#include "kelvane_app/core/assistant_files.hpp"
#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/core/text_files.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kelvane {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempFolder;

void touch(const fs::path& path) {
  std::ofstream(path) << "old";
}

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
  EXPECT_EQ(local_session_timestamp().size(), std::string("2024-05-01 14:03:22").size());
}

TEST(GeneratedPair, ClaimsTheFirstPairOfWhichBothNamesAreFree) {
  TempFolder folder;
  const std::string ts = "2024-05-01_14-03-22";
  GeneratedPair first = create_generated_pair(folder.path(), ts, "m0", "d0");
  EXPECT_EQ(first.model_path, folder.file("gen_zendro_" + ts + ".mod"));
  EXPECT_EQ(first.data_path, folder.file("gen_zendro_" + ts + ".dat"));
  EXPECT_EQ(read_bytes(first.model_path), "m0");
  EXPECT_EQ(read_bytes(first.data_path), "d0");

  // A taken data name moves the whole pair on, and the model file made for it goes again.
  touch(folder.path() / ("gen_zendro_" + ts + "_1.dat"));
  fs::create_symlink(folder.file("nowhere"), folder.path() / ("gen_zendro_" + ts + "_2.mod"));
  GeneratedPair next = create_generated_pair(folder.path(), ts, "m3", "d3");
  EXPECT_EQ(next.model_path, folder.file("gen_zendro_" + ts + "_3.mod"));
  EXPECT_EQ(next.data_path, folder.file("gen_zendro_" + ts + "_3.dat"));
  EXPECT_EQ(read_bytes(next.data_path), "d3");
  EXPECT_FALSE(fs::exists(folder.path() / ("gen_zendro_" + ts + "_1.mod")));
  EXPECT_FALSE(fs::exists(folder.file("nowhere"))); // the planted link was not followed
  EXPECT_EQ(read_bytes(first.model_path), "m0");
}

TEST(StampedFile, CountsPastTakenNamesAndNeverFollowsALink) {
  TempFolder folder;
  const std::string ts = "2024-05-01_14-03-22";
  touch(folder.path() / ("m_" + ts + ".mod"));
  fs::create_symlink(folder.file("target"), folder.path() / ("m_" + ts + "_1.mod"));
  std::string path = create_stamped_file(folder.path(), "m", ts, ".mod", "new text");
  EXPECT_EQ(path, folder.file("m_" + ts + "_2.mod"));
  EXPECT_EQ(read_bytes(path), "new text");
  EXPECT_EQ(read_bytes(folder.file("m_" + ts + ".mod")), "old");
  EXPECT_FALSE(fs::exists(folder.file("target"))); // the planted link was not followed
}

TEST(RevisionFiles, NamesFollowTheSavedFilesAndTheModelFileIsAlwaysWritten) {
  TempFolder folder;
  const std::string ts = "2024-05-01_14-03-22";
  RevisionFilesRequest both{"model text",  "data text", "/u/plan_2023-01-01_01-01-01_4.opl",
                            "/u/plan.txt", ts,          true};
  RevisionFiles files = write_revision_files(folder.path(), both);
  EXPECT_EQ(files.model_path, folder.file("plan_" + ts + ".opl"));
  EXPECT_EQ(files.data_path, folder.file("plan_" + ts + ".txt"));
  EXPECT_EQ(read_bytes(files.model_path), "model text");

  RevisionFilesRequest data_only{"editor text\n",        "d", "/u/noext",
                                 "/w/tmp/temp_data.dat", ts,  false};
  files = write_revision_files(folder.path(), data_only);
  EXPECT_EQ(files.model_path, folder.file("noext_" + ts + ".mod"));
  EXPECT_EQ(read_bytes(files.model_path), "editor text\n");
  EXPECT_EQ(files.data_path, folder.file("noext_" + ts + ".dat")); // no data file: model stem

  RevisionFilesRequest again{"m", "", "", "", ts, false};
  EXPECT_EQ(write_revision_files(folder.path(), again).model_path, folder.file("_" + ts + ".mod"));
  EXPECT_EQ(write_revision_files(folder.path(), again).model_path,
            folder.file("_" + ts + "_1.mod"));
  EXPECT_FALSE(write_revision_files(folder.path(), again).data_path);
}

TEST(WorkingTmpFolder, IsCreatedAndRefusedWhenItLeadsElsewhere) {
  TempFolder folder;
  fs::path tmp = working_tmp_folder(folder.path());
  EXPECT_EQ(tmp, folder.path() / "tmp");
  EXPECT_TRUE(fs::is_directory(tmp));

  TempFolder other;
  fs::remove(tmp);
  fs::create_symlink(other.path(), tmp);
  EXPECT_THROW(working_tmp_folder(folder.path()), FileError);

  fs::remove(tmp);
  touch(tmp);
  EXPECT_THROW(working_tmp_folder(folder.path()), FileError);
}

// A run's text goes into tmp only through the folder's check and never through a link there;
// a file elsewhere is the user's and is written as Save writes it.
TEST(WriteRunText, WritesTmpFilesOnlyAsPlainFilesInTheCheckedFolder) {
  TempFolder outside;
  touch(outside.path() / "victim");
  TempFolder folder;
  fs::path tmp = folder.path() / "tmp";
  auto refusal = [&](const fs::path& path) {
    try {
      write_run_text(folder.path(), path.string(), "int n = 1;\n\n");
    } catch (const FileError& error) {
      return std::string(error.what());
    }
    return std::string("not refused");
  };

  write_run_text(folder.path(), (tmp / "temp_model.mod").string(), "int n = 1;\n\n");
  EXPECT_EQ(read_bytes((tmp / "temp_model.mod").string()), "int n = 1;");

  fs::create_symlink(outside.path() / "victim", tmp / "temp_data.dat");
  EXPECT_EQ(refusal(tmp / "temp_data.dat"),
            "'" + (tmp / "temp_data.dat").string() + "' is a link: nothing is written through it");

  fs::remove_all(tmp);
  fs::create_symlink(outside.path(), tmp);
  EXPECT_NE(refusal(tmp / "temp_model.mod").find("leads outside the working folder"),
            std::string::npos);
  fs::remove(tmp);
  fs::create_symlink(outside.path() / "gone", tmp);
  EXPECT_EQ(refusal(tmp / "temp_model.mod"), "The folder '" + tmp.string() + "' is a link to '" +
                                                 (outside.path() / "gone").string() +
                                                 "', which does not exist");
  EXPECT_FALSE(fs::exists(outside.path() / "gone"));
  EXPECT_EQ(read_bytes((outside.path() / "victim").string()), "old");
  EXPECT_FALSE(fs::exists(outside.path() / "temp_model.mod"));

  fs::create_symlink(outside.path() / "victim", folder.path() / "model.mod");
  write_run_text(folder.path(), (folder.path() / "model.mod").string(), "int n = 2;");
  EXPECT_EQ(read_bytes((outside.path() / "victim").string()), "int n = 2;");
}

// A long answer is kept whole in a new file of tmp, which the cut form in the console names.
TEST(ConsoleFormOfAnswer, KeepsALongAnswerWholeInTmpAndNamesTheFile) {
  TempFolder folder;
  EXPECT_EQ(console_form_of_answer(folder.path(), "feedback", "ts", "short"), "short");
  EXPECT_FALSE(fs::exists(folder.path() / "tmp"));

  std::string answer(CONSOLE_TEXT_LIMIT + 1, 'x');
  std::string kept = (folder.path() / "tmp" / "feedback_ts.txt").string();
  std::string shown = console_form_of_answer(folder.path(), "feedback", "ts", answer);
  EXPECT_TRUE(shown.ends_with("is shown here; the whole answer is in '" + kept + "'.]")) << shown;
  EXPECT_EQ(read_bytes(kept), answer);
  std::string second = (folder.path() / "tmp" / "feedback_ts_1.txt").string();
  EXPECT_TRUE(console_form_of_answer(folder.path(), "feedback", "ts", answer)
                  .ends_with("'" + second + "'.]"));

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
