/*
 * Checks the editor's text clean-up and the reading and writing of files against real files in
 * fresh temporary folders. The writing tests compare more than the new bytes: they also look at
 * the file's mode, at links and at the number of entries left in the folder, since a save that
 * goes by way of a temporary file can get each of these wrong. The last two tests run tables of
 * cases, with new folders for each case so that none sees another's files.
 */
#include "kelvane_app/core/text_files.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "temp_folder.hpp"
#include "zendro/posix/text_file.hpp"

namespace kelvane {
namespace {

using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

TEST(EditorText, StripsOnlyTrailingLineFeeds) {
  EXPECT_EQ(strip_trailing_newlines("a\nb\n\n\n"), "a\nb");
  EXPECT_EQ(strip_trailing_newlines("a  \t\n"), "a  \t");
  // Only line feeds are cut, so a carriage return before one stays, as do spaces and tabs.
  EXPECT_EQ(strip_trailing_newlines("a\r\n"), "a\r");
  EXPECT_EQ(strip_trailing_newlines("\n\n"), "");
  EXPECT_EQ(strip_trailing_newlines(""), "");
}

TEST(EditorText, LineEndsBecomeLineFeeds) {
  // A carriage return with its line feed counts as one line end and a lone one as another, so the
  // "\n\r\n" after c becomes two line feeds, not three.
  EXPECT_EQ(normalize_line_ends("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
  EXPECT_EQ(normalize_line_ends("\r"), "\n");
}

TEST(EditorText, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("plain \xE2\x80\xA2 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));             // cut short
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));         // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));     // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80")); // beyond U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xFF"));
}

TEST(ReadTextFile, KeepsByteOrderMarkAndNormalisesLineEnds) {
  TempFolder folder;
  // Starts with the three bytes of the mark and ends in a lone carriage return, which must become
  // a line feed even with nothing after it.
  write_bytes(folder.file("m.mod"), "\xEF\xBB\xBFint n = 3;\r\nx\r");
  EXPECT_EQ(read_text_file(folder.file("m.mod")), "\xEF\xBB\xBFint n = 3;\nx\n");
}

TEST(ReadTextFile, RefusesWhatIsNotARegularUtf8File) {
  TempFolder folder;
  // A plain open of a pipe for reading waits until someone opens it for writing, which nobody does
  // here.
  ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0600), 0);
  // 0xE9 is a letter in Latin-1, but in UTF-8 it opens a sequence of three bytes, and here the
  // file ends after it.
  write_bytes(folder.file("latin1.dat"), "caf\xE9");
  EXPECT_THROW(read_text_file(folder.file("pipe")), FileError); // must not block
  EXPECT_THROW(read_text_file(folder.file("latin1.dat")), FileError);
  EXPECT_THROW(read_text_file(folder.path().string()), FileError);
  try {
    read_text_file(folder.file("missing.mod"));
    FAIL() << "a missing file was read";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos);
    // The closing quote is part of the search, so the name must stand at the end of a quoted path.
    EXPECT_NE(std::string(error.what()).find("missing.mod'"), std::string::npos);
  }
}

// A file past the bound (here a sparse one) is refused, not read into memory.
TEST(ReadTextFile, RefusesAFileLargerThanTheBound) {
  TempFolder folder;
  const std::string huge = folder.file("huge.dat");
  write_bytes(huge, "");
  // One byte past the bound, so a check that is off by one would let it through.
  std::filesystem::resize_file(huge, zendro::kMaxReadBytes + 1);
  try {
    read_text_file(huge);
    FAIL() << "a file past the bound was read";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Larger than " + std::to_string(zendro::kMaxReadBytes) + " bytes: '" + huge + "'");
  }
}

TEST(WriteFileAtomically, ReplacesContentKeepsModeAndLeavesNoTemporary) {
  TempFolder folder;
  std::string path = folder.file("model.mod");
  // Longer than the new text, so writing over it in place without cutting it would leave a tail.
  write_bytes(path, "old text that is longer");
  ::chmod(path.c_str(), 0640);
  write_file_atomically(path, "new");
  EXPECT_EQ(read_bytes(path), "new");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // The model file is the only entry, so no temporary is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(WriteFileAtomically, WritesThroughASymbolicLinkToItsTarget) {
  TempFolder folder;
  write_bytes(folder.file("real.mod"), "old");
  // The target is relative and is resolved from the link's own folder.
  std::filesystem::create_symlink("real.mod", folder.file("link.mod"));
  write_file_atomically(folder.file("link.mod"), "new");
  // Renaming onto the link itself would turn it into a plain file and leave the old text in the
  // target.
  EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.mod")));
  EXPECT_EQ(read_bytes(folder.file("real.mod")), "new");
}

TEST(WriteFileAtomically, FailedRenameRemovesTheTemporary) {
  TempFolder folder;
  std::filesystem::create_directory(folder.file("model.mod"));
  // A file cannot be renamed over a folder, so the save fails at its last step, when the temporary
  // already exists.
  std::filesystem::create_directory(folder.file("model.mod/inner"));
  EXPECT_THROW(write_file_atomically(folder.file("model.mod"), "new"), FileError);
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("model.mod/inner")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(WriteFileAtomically, RemovesOnlyItsOwnTemporariesLeftByAKilledSave) {
  TempFolder folder;
  // A leftover's name is a dot, the target's name, ".kelvane-save-" and six characters. The three
  // below each miss one part: the dot and the marker, the target's name, or the length, as
  // "toolong" has seven letters.
  write_bytes(folder.file(".model.mod.kelvane-save-a1B2c3"), "left by a kill");
  write_bytes(folder.file("model.mod.a1B2c3"), "the user's");
  write_bytes(folder.file(".other.mod.kelvane-save-a1B2c3"), "another file's");
  write_bytes(folder.file(".model.mod.kelvane-save-toolong"), "not ours");
  write_file_atomically(folder.file("model.mod"), "new");
  EXPECT_FALSE(std::filesystem::exists(folder.file(".model.mod.kelvane-save-a1B2c3")));
  for (const char* kept : {"model.mod.a1B2c3", ".other.mod.kelvane-save-a1B2c3",
                           ".model.mod.kelvane-save-toolong", "model.mod"}) {
    EXPECT_TRUE(std::filesystem::exists(folder.file(kept))) << kept;
  }
}

TEST(WriteTextIfChanged, WritesOnlyADifferentTextAndKeepsTheFinalLineFeed) {
  struct Case {
    const char* before; // nullptr: no file yet
    const char* text;
    // The expected return value: whether the file was written at all.
    bool written;
    const char* after;
  };
  // Line feeds at the end and the kind of line end do not count as a difference, and an equal file
  // keeps its bytes. When the text differs, the old file decides the ending: "int n = 1;\n" given
  // "int n = 2;" becomes "int n = 2;\n", while a file without a final line feed, or no file, gets
  // none. Bytes that are not UTF-8 count as different and are replaced.
  const Case cases[] = {
      {nullptr, "int n = 1;\n\n", true, "int n = 1;"},
      {"int n = 1;\n", "int n = 1;\n\n\n", false, "int n = 1;\n"},
      {"int n = 1;\r\n", "int n = 1;", false, "int n = 1;\r\n"},
      {"int n = 1;\n", "int n = 2;", true, "int n = 2;\n"},
      {"int n = 1;", "int n = 2;\n", true, "int n = 2;"},
      {"\xff\xfe", "int n = 2;", true, "int n = 2;"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::string path = folder.file("model.mod");
    if (c.before != nullptr) {
      write_bytes(path, c.before);
    }
    EXPECT_EQ(write_text_if_changed(path, c.text), c.written) << c.text;
    EXPECT_EQ(read_bytes(path), c.after) << c.text;
  }
}

// Each entry planted as "run.mod" in the folder, and whether a plain file replaces it.
TEST(ReplaceFileIn, NeverWritesThroughALinkAndRefusesWhatIsNoPlainFile) {
  struct Case {
    const char* planted;
    // Gets the outside folder, which holds the file that must not change, and the path at which to
    // plant the entry.
    std::function<void(const TempFolder&, const std::string&)> plant;
    bool replaced;
  };
  const Case cases[] = {
      {"nothing", [](const TempFolder&, const std::string&) {}, true},
      {"a plain file", [](const TempFolder&, const std::string& at) { write_bytes(at, "old"); },
       true},
      {"a hard link to another file",
       [](const TempFolder& outside, const std::string& at) {
         // Both names share one file, so writing in place would change the victim too; only a new
         // file put under the name leaves it alone.
         std::filesystem::create_hard_link(outside.file("victim"), at);
       },
       true},
      {"a link to another file",
       [](const TempFolder& outside, const std::string& at) {
         std::filesystem::create_symlink(outside.file("victim"), at);
       },
       false},
      {"a dangling link",
       [](const TempFolder& outside, const std::string& at) {
         // Writing through this link would create the missing file outside the folder, which is
         // looked for at the end of the case.
         std::filesystem::create_symlink(outside.file("nowhere"), at);
       },
       false},
      {"a folder",
       [](const TempFolder&, const std::string& at) { std::filesystem::create_directory(at); },
       false},
  };
  for (const Case& c : cases) {
    // Created before the other folder and so destroyed after it, which restores the working folder
    // in the right order.
    TempFolder outside;
    write_bytes(outside.file("victim"), "keep");
    TempFolder folder;
    std::string run_file = folder.file("run.mod");
    c.plant(outside, run_file);
    if (c.replaced) {
      replace_file_in(zendro::Folder(folder.path()), "run.mod", "int n = 1;");
      EXPECT_EQ(read_bytes(run_file), "int n = 1;") << c.planted;
      // symlink_status does not follow links, so a link to a plain file would fail here.
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(run_file)))
          << c.planted;
    } else {
      try {
        replace_file_in(zendro::Folder(folder.path()), "run.mod", "int n = 1;");
        ADD_FAILURE() << c.planted << " was not refused";
      } catch (const FileError& error) {
        // The refusal must name the full path in quotes and go on to say what the entry is.
        EXPECT_NE(std::string(error.what()).find("'" + run_file + "' is "), std::string::npos)
            << error.what();
      }
      // The planted link or folder must still be there, not swapped for a plain file.
      EXPECT_NE(std::filesystem::symlink_status(run_file).type(),
                std::filesystem::file_type::regular)
          << c.planted;
    }
    EXPECT_EQ(read_bytes(outside.file("victim")), "keep") << c.planted;
    EXPECT_FALSE(std::filesystem::exists(outside.file("nowhere"))) << c.planted;
    // One entry in either outcome: the new file, or the planted one that was refused.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1)
        << c.planted << ": a temporary is left";
  }
}

} // namespace
} // namespace kelvane
