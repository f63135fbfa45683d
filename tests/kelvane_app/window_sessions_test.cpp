// Output sessions in the window: the console, the sessions list, the session file across a
// restart, the guard's own texts, model files, New Model and the font size.
#include "gui_fixture.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "zendro/posix/safe_file.hpp"
#include "zendro/values/logger.hpp"

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// Binary mode keeps carriage returns and other bytes as given. The temporary stream closes at the
// end of the statement, so the text is in the file before the next line runs.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A small tmpfs in a mount namespace of the test process's own: a real full disk and a real
// read-only folder, gone with the process. Threads started afterwards (the session file's
// writer) share the namespace. Unavailable without the right to mount.
class PrivateDisk {
public:
  explicit PrivateDisk(std::filesystem::path where) : where_(std::move(where)) {
    std::filesystem::create_directories(where_);
    // The order matters: first a mount namespace of the process's own, then every mount in it made
    // private, so that the tmpfs is not passed on to the system's namespace. Each step runs only
    // if the one before succeeded, and available_ is true only when all three did. The limit of 1
    // MiB keeps filling the disk quick.
    available_ = ::unshare(CLONE_NEWNS) == 0 &&
                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~PrivateDisk() {
    // A lazy unmount works even while something still has a file or its current folder on the
    // disk. Nothing is unmounted if the mount was not made.
    if (available_) {
      ::umount2(where_.c_str(), MNT_DETACH);
    }
  }
  PrivateDisk(const PrivateDisk&) = delete;
  PrivateDisk& operator=(const PrivateDisk&) = delete;

  bool available() const { return available_; }
  const std::filesystem::path& path() const { return where_; }

  void fill() {
    int fd = ::open((where_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string block(4096, '\0');
    // Writes zero blocks until a write stores nothing, which on a full disk is the ENOSPC error.
    // The file stays, so the disk is full until make_room() removes it.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  void make_room() { std::filesystem::remove(where_ / "filler"); }
  // Remounts the same tmpfs, so files written earlier can still be read while new writes fail with
  // error 30, EROFS.
  bool make_read_only() {
    return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
  }

private:
  std::filesystem::path where_;
  bool available_ = false;
};

class Sessions : public GuiTest {
protected:
  std::string console() { return ide->output_text.get("1.0", "end-1c"); }

  std::vector<std::string> list_rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < ide->request_listbox.size(); ++i) {
      rows.push_back(ide->request_listbox.get(i));
    }
    return rows;
  }

  // A directory is listed in no set order, so a caller with more than one copy sorts them first.
  std::vector<std::filesystem::path> set_aside_files() {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(work_dir)) {
      if (entry.path().filename().string().starts_with(".zendro_session.damaged-")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  void set_text(const tk::Text& editor, const std::string& text) {
    editor.erase("1.0", "end");
    editor.insert("end", text);
  }

  // Every save asked for so far has been written and its outcome handled by the window.
  void settle_saves() {
    // The writer's outcome comes back as an event, so waiting for the writer and handling events
    // take turns. The loop ends after a pass in which no event was handled.
    bool handled = true;
    while (handled) {
      ide->_wait_for_session_saves();
      handled = false;
      while (ide->interp().pump_once()) {
        handled = true; // an event may have asked for another save
      }
    }
  }

  // Appends and lets the batch reach the console and the session file's writer.
  void append_and_flush(const std::string& text, const std::string& session_id) {
    ide->_append_output(text, session_id);
    // Appended text reaches the console in batches, hence the wait. A failed ASSERT leaves just
    // this helper, and the calling test goes on.
    ASSERT_TRUE(pump_until([&] { return console().find(text) != std::string::npos; }));
    settle_saves();
  }
};

// The first window shows its oldest session when it closes; the second, reading the same file, has
// to come up with the same rows, the same session shown and the same row selected.
TEST_F(Sessions, TheListAndTheConsoleSurviveARestartInOrder) {
  auto& window = start();
  std::string first = window._clear_output("Solve: Solving model...");
  window._append_output("first run\n", first);
  std::string second = window._clear_output("Export model...");
  std::string third = window._clear_output("GenAI: Requesting feedback...");
  // The third session is current here, and the text still goes to the first one, whose id it
  // names.
  window._append_output("late line\n", first);
  window.request_listbox.call("selection", "clear", 0, "end");
  window.request_listbox.call("selection", "set", 2);
  window._on_request_select();
  ASSERT_EQ(console(), "Solve: Solving model...\nfirst run\nlate line\n");
  std::vector<std::string> rows = list_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].ends_with(" \xE2\x80\xA2 Ask"));
  EXPECT_TRUE(rows[2].ends_with(" \xE2\x80\xA2 Solve"));
  // Closing writes the session file, and the first window is destroyed before the second starts,
  // so what the second shows comes from the file.
  window._on_close();
  ide.reset();

  auto& again = start();
  EXPECT_EQ(list_rows(), rows);
  EXPECT_EQ(again.output_sessions._output_session_ids,
            (std::vector<std::string>{third, second, first}));
  // The session on view and the current one are separate: the oldest is shown, the newest is
  // current.
  EXPECT_EQ(again.output_sessions._viewing_output_session_id, first);
  EXPECT_EQ(again.output_sessions._current_output_session_id, third);
  EXPECT_EQ(console(), "Solve: Solving model...\nfirst run\nlate line\n");
  EXPECT_EQ(again.request_listbox.selection(), (std::vector<int>{2}));
}

// The JSON stops after the first key, so nothing can be read from it. Its bytes are kept aside
// unchanged, both the status bar and the console name the kept file, and closing writes a new
// session file without touching that one.
TEST_F(Sessions, ADamagedSessionFileIsKeptAsideAndTheUserIsTold) {
  write_file(work_dir / ".zendro_session", "{\"output_sessions\": ");
  auto& window = start();
  std::vector<std::filesystem::path> aside = set_aside_files();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), "{\"output_sessions\": ");
  std::string status = window.status_message_var->get();
  EXPECT_NE(status.find("could not be read"), std::string::npos) << status;
  EXPECT_NE(status.find(aside[0].filename().string()), std::string::npos) << status;
  EXPECT_NE(console().find(aside[0].filename().string()), std::string::npos);
  EXPECT_TRUE(window.output_sessions._output_session_ids.empty());
  window._on_close();
  EXPECT_EQ(read_file(aside[0]), "{\"output_sessions\": ");
  EXPECT_TRUE(std::filesystem::exists(work_dir / ".zendro_session"));
}

// A snapshot text the file holds as null costs that text alone: the window starts with the
// whole history and its files, and closing writes them back.
TEST_F(Sessions, ASnapshotTextThatCannotBeReadLeavesTheHistoryAndItsFiles) {
  const std::string model_path = (work_dir / "m.mod").string();
  const std::string data_path = (work_dir / "d.dat").string();
  write_file(model_path, "dvar int x;\n");
  write_file(data_path, "n = 1;\n");
  // Session s2 takes its model from key k, which holds null, and s3 names no data key at all. The
  // two cases stay apart after loading: an unreadable text becomes an empty one, a text that was
  // not named stays std::nullopt.
  write_file(work_dir / ".zendro_session", R"({
    "output_sessions": {"s1": "one\n", "s2": "two\n", "s3": "three\n"},
    "output_session_ids": ["s3", "s2", "s1"],
    "output_session_display": {
      "s1": "2026-03-04 05:06:01 • Solve",
      "s2": "2026-03-04 05:06:02 • Export",
      "s3": "2026-03-04 05:06:03 • Ask"
    },
    "output_session_artifacts": {
      "s1": {"model_text_key": "m", "data_text_key": "d"},
      "s2": {"model_text_key": "k", "data_text_key": "d"},
      "s3": {"model_text_key": "m"}
    },
    "snapshot_texts": {"m": "model", "k": null, "d": "data"},
    "viewing_output_session_id": "s2",
    "model_file": ")" + model_path + R"(",
    "data_file": ")" + data_path + R"("
  })");
  std::vector<std::string> warned;
  zendro::Logger log("zendro.kelvane_app");
  // Installed before start(), because the file is read there and its warnings are logged at that
  // moment. A message of another level fails the test.
  log.set_sink([&warned](zendro::LogLevel level, const std::string&, const std::string& message) {
    EXPECT_EQ(level, zendro::LogLevel::Warning) << message;
    warned.push_back(message);
  });
  const std::vector<std::string> ids{"s3", "s2", "s1"};
  auto& window = start();
  EXPECT_EQ(set_aside_files().size(), 1u);
  EXPECT_EQ(list_rows(),
            (std::vector<std::string>{"2026-03-04 05:06:03 • Ask", "2026-03-04 05:06:02 • Export",
                                      "2026-03-04 05:06:01 • Solve"}));
  EXPECT_EQ(window.output_sessions._output_session_ids, ids);
  EXPECT_EQ(console(), "two\n");
  EXPECT_EQ(window.model_file, model_path);
  EXPECT_EQ(window.data_file, data_path);
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "dvar int x;\n");
  EXPECT_EQ(window.data_text.get("1.0", "end-1c"), "n = 1;\n");
  EXPECT_EQ(window.editor_notebook.tab_text(window.model_frame), "Model: m.mod");
  EXPECT_EQ(window.editor_notebook.tab_text(window.data_frame), "Data: d.dat");
  EXPECT_EQ(window.output_sessions._get_output_session_artifacts("s1"),
            (SessionSnapshot{"model", "data"}));
  EXPECT_EQ(window.output_sessions._get_output_session_artifacts("s2"),
            (SessionSnapshot{"", "data"}));
  EXPECT_TRUE(std::any_of(warned.begin(), warned.end(), [](const std::string& message) {
    return message.find(R"(not text under "k")") != std::string::npos;
  }));
  window._on_close();

  RestoredSession saved = restore_session_document(read_file(work_dir / ".zendro_session"));
  EXPECT_EQ(saved.sessions._output_session_ids, ids);
  EXPECT_EQ(saved.sessions.text_of("s1"), "one\n");
  EXPECT_EQ(saved.sessions._get_output_session_artifacts("s1"), (SessionSnapshot{"model", "data"}));
  EXPECT_EQ(saved.sessions._get_output_session_artifacts("s3"),
            (SessionSnapshot{"model", std::nullopt}));
  EXPECT_EQ(saved.model_file, model_path);
  EXPECT_EQ(saved.data_file, data_path);
}

// Entries of three sessions that cannot be read cost those entries alone: the window lists every
// session, keeps a copy of the file and says so, and its saves keep no second copy of it. A file
// another program then damages past reading is copied before the next save writes over it, and
// the status bar says so.
TEST_F(Sessions, AnEntryThatCannotBeReadCostsItselfAloneAndTheFileIsCopied) {
  // Four entries are bad in four ways: a null text, a number too large for a double where a
  // display text belongs, half of a surrogate pair, which has no UTF-8 form, and a number as the
  // viewed session's id.
  const std::string text = R"({
    "output_sessions": {"s1": "one\n", "s2": null, "s3": "three\n"},
    "output_session_ids": ["s3", "s2", "s1"],
    "output_session_display": {
      "s1": "2026-03-04 05:06:01 • Solve",
      "s2": "2026-03-04 05:06:02 • Solve",
      "s3": 1e400
    },
    "output_session_artifacts": {"s3": {"model_text": "dvar int \udc80;", "data_text": "n = 3;"}},
    "viewing_output_session_id": 7
  })";
  write_file(work_dir / ".zendro_session", text);
  auto& window = start();
  // The display text of s3 cannot be read, so its row falls back to its id. The viewed id cannot
  // be read either, so the console shows the first row's session, s3.
  EXPECT_EQ(list_rows(), (std::vector<std::string>{"s3", "2026-03-04 05:06:02 • Solve",
                                                   "2026-03-04 05:06:01 • Solve"}));
  EXPECT_EQ(console(), "three\n");
  EXPECT_EQ(window.output_sessions._get_output_session_artifacts("s3"),
            (SessionSnapshot{"", "n = 3;"}));
  std::vector<std::filesystem::path> copies = set_aside_files();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), text);
  std::string status = window.status_message_var->get();
  EXPECT_EQ(status, "The session file .zendro_session could be read only in part (the log names "
                    "what was left out); a copy of it was kept as " +
                        copies[0].filename().string() + ".");
  const std::string fourth = window._begin_new_output_session("Solve: four");
  settle_saves();
  EXPECT_EQ(set_aside_files().size(), 1u);
  RestoredSession saved = restore_session_document(read_file(work_dir / ".zendro_session"));
  EXPECT_EQ(saved.sessions._output_session_ids,
            (std::vector<std::string>{fourth, "s3", "s2", "s1"}));
  EXPECT_EQ(saved.sessions.text_of("s1"), "one\n");
  // The save rewrote the file from memory, so nothing unreadable is left in it.
  EXPECT_EQ(saved.left_out, std::vector<std::string>{});

  const std::string cut = "{\"output_sessions\": {";
  write_file(work_dir / ".zendro_session", cut);
  const std::string fifth = window._begin_new_output_session("Solve: five");
  settle_saves();
  copies = set_aside_files();
  ASSERT_EQ(copies.size(), 2u);
  // The names of the copies sort in the order they were made, which puts the newer one at index 1.
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(read_file(copies[1]), cut);
  status = window.status_message_var->get();
  EXPECT_TRUE(status.starts_with("The session file .zendro_session could not be read (")) << status;
  EXPECT_TRUE(status.ends_with("before this save; a copy of it was kept as " +
                               copies[1].filename().string() + "."))
      << status;
  window._on_close();
  saved = restore_session_document(read_file(work_dir / ".zendro_session"));
  // The whole history is back although the file had been cut short: a save writes what the window
  // holds and takes nothing from the file it replaces.
  EXPECT_EQ(saved.sessions._output_session_ids,
            (std::vector<std::string>{fifth, fourth, "s3", "s2", "s1"}));
}

TEST_F(Sessions, ASaveHeldByAnotherWindowLeavesTheWindowFreeAndTheLatestStateWins) {
  auto& window = start();
  std::string first = window._begin_new_output_session("Solve: one");
  settle_saves();
  std::optional<zendro::FolderLock> other_window;
  zendro::Folder folder(work_dir);
  other_window.emplace(folder, 0ms); // the next write waits for this lock
  // The state changes twice while the folder is locked: a new session begins, then an older one is
  // shown. None of these calls may wait for the lock, or the test would stop here.
  std::string second = window._begin_new_output_session("Solve: two");
  window._save_session();
  window.request_listbox.call("selection", "clear", 0, "end");
  window.request_listbox.call("selection", "set", 1);
  window._on_request_select();
  while (window.interp().pump_once()) {
  }
  EXPECT_EQ(console(), "Solve: one\n");
  EXPECT_EQ(window.output_sessions._viewing_output_session_id, first);
  EXPECT_EQ(read_file(work_dir / ".zendro_session").find(second), std::string::npos);

  other_window.reset();
  settle_saves();
  std::string saved = read_file(work_dir / ".zendro_session");
  // Showing the first session was the last change, so finding it in the file proves that the
  // latest state was written and not the one from when the save was first asked for.
  EXPECT_NE(saved.find("\"viewing_output_session_id\": \"" + first + "\""), std::string::npos);
  EXPECT_NE(saved.find(second), std::string::npos) << saved;
  for (const auto& entry : std::filesystem::directory_iterator(work_dir)) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
}

// Closing waits for the whole history however long its write takes, and says meanwhile that
// it is saving: here another window holds the folder until the window says so.
TEST_F(Sessions, ClosingWaitsForASlowSaveSayingSoAndLosesNothing) {
  auto& window = start();
  window._begin_new_output_session("Solve: one");
  settle_saves();
  std::vector<std::string> logged;
  zendro::Logger log("zendro.kelvane_app");
  log.set_sink([&logged](zendro::LogLevel, const std::string&, const std::string& message) {
    logged.push_back(message);
  });
  zendro::Folder folder(work_dir);
  std::optional<zendro::FolderLock> other_window;
  other_window.emplace(folder, 0ms);
  std::vector<std::string> shown;
  // Called by Tcl on each write to the status variable, with the new text already in place.
  // _on_close() blocks until the save is done, so the lock has to be released from inside it, and
  // this callback does that as soon as the window says that it is saving.
  std::string on_status = window.interp().command([&] {
    shown.push_back(window.status_message_var->get());
    if (shown.back().starts_with("Saving the session history")) {
      other_window.reset();
    }
  });
  call({"trace", "add", "variable", window.status_message_var->name(), "write", on_status});
  std::string second = window._begin_new_output_session("Solve: two");
  window._on_close();
  // Waiting for the lock is not an error and leaves no log message.
  EXPECT_TRUE(logged.empty()) << logged.front();
  EXPECT_FALSE(other_window.has_value());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Saving the session history before closing..."),
            shown.end());
  EXPECT_NE(read_file(work_dir / ".zendro_session").find(second), std::string::npos);
}

// A write that fails as the window closes (the disk is full) loses the latest history, and
// the user is told so with the system's reason.
TEST_F(Sessions, ClosingOnAFullDiskSaysWhyTheHistoryIsLost) {
  PrivateDisk disk(work_dir / "disk");
  if (!disk.available()) {
    GTEST_SKIP() << "needs the right to mount a tmpfs in a mount namespace of its own";
  }
  // The session file is kept in the current folder, so the test moves onto the small disk before
  // the window starts.
  std::filesystem::current_path(disk.path());
  auto& window = start();
  // Start-up saves are finished while there is still room, so it is the new session's history that
  // meets the full disk.
  settle_saves();
  disk.fill();
  window._begin_new_output_session("Solve: Solving model...");
  window._on_close();
  ASSERT_FALSE(dialogs->calls.empty());
  EXPECT_EQ(dialogs->calls.back().kind, "error");
  EXPECT_EQ(dialogs->calls.back().message,
            "The session file .zendro_session could not be written before closing ([Errno 28] "
            "No space left on device: '" +
                (disk.path() / ".zendro_session").string() + "'); the latest history is lost.");
  // The window goes first and the current folder is left next, before the disk is unmounted at the
  // end of the scope.
  ide.reset();
  std::filesystem::current_path(work_dir);
}

TEST_F(Sessions, ASaveOnAFullDiskIsToldOnceAndLosesNothing) {
  PrivateDisk disk(work_dir / "disk");
  if (!disk.available()) {
    GTEST_SKIP() << "needs the right to mount a tmpfs in a mount namespace of its own";
  }
  std::filesystem::current_path(disk.path());
  write_file(".zendro_session", "{}");
  // The disk is full before the window starts, so no save can succeed until make_room().
  disk.fill();
  auto& window = start();
  std::string id = window._begin_new_output_session("Solve: Solving model...");
  append_and_flush("first line\n", id);
  std::string status = window.status_message_var->get();
  EXPECT_NE(status.find("could not be saved ([Errno 28] No space left on device"),
            std::string::npos)
      << status;
  // A failed save has to leave the earlier file whole and no temporary file beside it.
  EXPECT_EQ(read_file(".zendro_session"), "{}");
  EXPECT_FALSE(std::filesystem::exists(".zendro_session.tmp"));
  append_and_flush("more\n", id);
  // Several saves have failed by now, and the message is in the console once.
  EXPECT_EQ(count_of(window.output_text.get("1.0", "end"), "could not be saved"), 1u);

  disk.make_room();
  append_and_flush("after\n", id);
  // The file has the lines of the failed saves as well, since a save writes the whole history.
  // Line feeds are escaped in JSON, hence the doubled backslashes.
  std::string saved = read_file(".zendro_session");
  EXPECT_NE(saved.find("first line\\nmore\\nafter\\n"), std::string::npos);
  ide.reset();
  std::filesystem::current_path(work_dir);
}

TEST_F(Sessions, AReadOnlyFolderIsToldAndItsSessionFileKept) {
  PrivateDisk disk(work_dir / "disk");
  if (!disk.available()) {
    GTEST_SKIP() << "needs the right to mount a tmpfs in a mount namespace of its own";
  }
  std::filesystem::current_path(disk.path());
  write_file(".zendro_session", "{}");
  ASSERT_TRUE(disk.make_read_only());
  auto& window = start();
  window._begin_new_output_session("Solve: Solving model...");
  settle_saves();
  std::string status = window.status_message_var->get();
  EXPECT_NE(status.find("could not be saved ([Errno 30] Read-only file system"), std::string::npos)
      << status;
  EXPECT_NE(console().find(status), std::string::npos);

  dialogs->yes_no_answers = {true};
  // Removing the file also fails on a read-only disk. The status bar then tells of that and not
  // that the session was cleared, and the file is still there.
  window.new_session();
  status = window.status_message_var->get();
  EXPECT_TRUE(status.starts_with("Session file could not be removed: ")) << status;
  EXPECT_EQ(read_file(".zendro_session"), "{}");
  ide.reset();
  std::filesystem::current_path(work_dir);
}

TEST_F(Sessions, RestoredPathsOpenOnlyRegularFiles) {
  write_file(work_dir / "m.mod", "dvar int x;\r\n");
  // Opening a FIFO for reading normally blocks until a writer comes, so loading has to refuse it
  // by its file type, without waiting. The path is then dropped and the tab keeps its plain name.
  ASSERT_EQ(::mkfifo((work_dir / "d.dat").c_str(), 0600), 0);
  write_file(work_dir / ".zendro_session", "{\"model_file\": \"" + (work_dir / "m.mod").string() +
                                               "\", \"data_file\": \"" +
                                               (work_dir / "d.dat").string() + "\"}");
  auto& window = start();
  // The carriage return before the line feed is removed on loading, and text just loaded does not
  // count as unsaved.
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "dvar int x;\n");
  EXPECT_EQ(window.model_file, (work_dir / "m.mod").string());
  EXPECT_EQ(window.editor_notebook.tab_text(window.model_frame), "Model: m.mod");
  EXPECT_FALSE(window.data_file.has_value());
  EXPECT_EQ(window.editor_notebook.tab_text(window.data_frame), "Data");
  EXPECT_NE(window.status_message_var->get().find("not a regular file"), std::string::npos);
  EXPECT_FALSE(window._has_unsaved_editor_text());
  window._undo(); // nothing before the restored text
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "dvar int x;\n");
}

TEST_F(Sessions, AppendsReachTheSessionAtOnceAndTheConsoleAndFileOncePerBatch) {
  auto& window = start();
  std::string id = window._clear_output("Solve: Solving model...");
  ASSERT_TRUE(pump_until([&] { return console() == "Solve: Solving model...\n"; }));
  std::string expected = "Solve: Solving model...\n";
  for (int i = 0; i < 2000; ++i) {
    std::string line = "  x[" + std::to_string(i) + "]: 1\n";
    window._append_output(line, id);
    expected += line;
  }
  EXPECT_EQ(window.output_sessions.text_of(id), expected);
  // No events are handled during the loop, so the console still has its old text, while the
  // session's own text already holds all 2000 lines.
  EXPECT_EQ(console(), "Solve: Solving model...\n");
  ASSERT_TRUE(pump_until([&] { return console() == expected; }));
  // The file is written on its own thread.
  EXPECT_TRUE(wait_for([&] {
    return read_file(work_dir / ".zendro_session").find("x[1999]: 1\\n") != std::string::npos;
  }));
}

// Output for a session that is not on view goes into that session's text and appears when its row
// is chosen. Text without a session id goes to the current session.
TEST_F(Sessions, TextForAnotherSessionWaitsUntilItIsShown) {
  auto& window = start();
  std::string older = window._clear_output("Solve: a");
  std::string newer = window._clear_output("Solve: b");
  window._append_output("for the older one\n", older);
  window._append_output("to the current one\n", std::string());
  ASSERT_TRUE(pump_until([&] { return console() == "Solve: b\nto the current one\n"; }));
  window.request_listbox.call("selection", "clear", 0, "end");
  window.request_listbox.call("selection", "set", 1);
  window._on_request_select();
  EXPECT_EQ(console(), "Solve: a\nfor the older one\n");
  EXPECT_EQ(window.output_sessions._viewing_output_session_id, older);
  EXPECT_EQ(window.output_sessions._current_output_session_id, newer);
}

TEST_F(Sessions, ARightClickSelectsTheNearestRowWithoutShowingIt) {
  auto& window = start();
  std::string older = window._clear_output("Solve: a");
  std::string newer = window._clear_output("Solve: b");
  // Lets Tk lay the list out first; the nearest row is found from the rows on screen.
  call({"update"});
  // The click is far below the last row, so the nearest row is 1, the older session. It is
  // selected while the newer one stays on view.
  window._on_request_right_click(10000, 0, 0);
  EXPECT_EQ(window._last_request_popup_index, 1);
  EXPECT_EQ(window.request_listbox.selection(), (std::vector<int>{1}));
  EXPECT_EQ(window._get_selected_request_session_id(), older);
  EXPECT_EQ(window.output_sessions._viewing_output_session_id, newer);
}

TEST_F(Sessions, ABeginningSnapshotsTheEditorsWithoutTrailingLineFeeds) {
  auto& window = start();
  set_text(window.model_text, "dvar int x;  \n\n\n");
  set_text(window.data_text, "n = 1;");
  std::string id = window._clear_output("Solve: x");
  SessionSnapshot snapshot = window._get_output_session_artifacts(id);
  // Just the trailing line feeds are dropped; the two spaces before them stay.
  EXPECT_EQ(snapshot.model_text, "dvar int x;  ");
  EXPECT_EQ(snapshot.data_text, "n = 1;");
  window._record_output_session_artifacts(id, std::optional<std::string>("int n = 2;"));
  // The unset marker keeps the model text recorded above, whereas std::nullopt is a value to
  // record and is stored as the text "None".
  window._record_output_session_artifacts(id, SESSION_ARTIFACT_UNSET, std::nullopt);
  snapshot = window._get_output_session_artifacts(id);
  EXPECT_EQ(snapshot.model_text, "int n = 2;");
  EXPECT_EQ(snapshot.data_text, "None");
}

TEST_F(Sessions, InterruptingAnAssistantOperationCancelsItAndUnlocksTheEditors) {
  auto& window = start();
  auto operation = window._start_foreground_operation(
      {OperationKind::genai_generate, "Generate Model & Data",
       "GenAI: Generating model and data...", "GenAI: generating ...", std::nullopt, std::nullopt,
       std::nullopt, false});
  ASSERT_TRUE(operation);
  EXPECT_EQ(window.data_text.cget("-state"), "disabled");
  window._clear_output("Export model..."); // another session is viewed now
  window.interrupt_active_operation();
  EXPECT_TRUE(operation->cancel_requested);
  // The message goes to the operation's own session by id, although the export session is the one
  // on view.
  EXPECT_EQ(window.output_sessions.text_of(operation->session_id),
            "GenAI: Generating model and data...\n\nOperation interrupted by user.\n");
  EXPECT_EQ(window.status_message_var->get(), "Generate Model & Data interrupted.");
  EXPECT_EQ(window.data_text.cget("-state"), "normal");
  // A late finish of the interrupted record cannot end a newer operation.
  auto newer = window._start_foreground_operation(
      {OperationKind::genai_feedback, "Ask", "GenAI: Requesting feedback...",
       "GenAI: requesting feedback...", std::nullopt, std::nullopt, std::nullopt, false});
  // The record passed in is not the active one any more, so the call must change nothing: the
  // newer operation stays active and the editors stay locked.
  window._finish_foreground_operation(operation);
  EXPECT_EQ(window._active_operation, newer);
  EXPECT_EQ(window.model_text.cget("-state"), "disabled");
}

TEST_F(Sessions, OpenAndSaveTieTheEditorsToFiles) {
  auto& window = start();
  // The byte order mark is a separate literal because d is a hexadecimal digit and would otherwise
  // be taken into the \xBF escape. The mark is kept as text on loading, while each CR LF becomes
  // one line feed.
  write_file(work_dir / "in.mod", "\xEF\xBB\xBF"
                                  "dvar int x;\r\n\r\n");
  dialogs->file_answers = {(work_dir / "in.mod").string()};
  window.open_model();
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "\xEF\xBB\xBF"
                                                    "dvar int x;\n\n");
  EXPECT_EQ(window.editor_notebook.tab_text(window.model_frame), "Model: in.mod");
  EXPECT_EQ(window.model_file, (work_dir / "in.mod").string());

  window.save_model(); // keeps the trailing line feeds
  EXPECT_EQ(read_file(work_dir / "in.mod"), "\xEF\xBB\xBF"
                                            "dvar int x;\n\n");
  dialogs->file_answers = {(work_dir / "out.mod").string()};
  window.save_model_as(); // strips them
  EXPECT_EQ(read_file(work_dir / "out.mod"), "\xEF\xBB\xBF"
                                             "dvar int x;");
  EXPECT_EQ(window.editor_notebook.tab_text(window.model_frame), "Model: out.mod");
  window._wait_for_session_saves();
  EXPECT_NE(read_file(work_dir / ".zendro_session").find("out.mod"), std::string::npos);

  set_text(window.data_text, "n = 1;\n\n");
  dialogs->file_answers = {(work_dir / "d.dat").string()};
  // The selected tab decides which editor is saved. The data has no file yet, so a path is asked
  // for, and the trailing line feeds are stripped as in save_model_as().
  window.editor_notebook.select(window.data_frame);
  window.save_current_buffer();
  EXPECT_EQ(read_file(work_dir / "d.dat"), "n = 1;");
  EXPECT_EQ(window.data_file, (work_dir / "d.dat").string());
  EXPECT_FALSE(window._has_unsaved_editor_text());
}

TEST_F(Sessions, ACancelledDialogChangesNothing) {
  auto& window = start();
  // No answers are queued, so both file dialogs count as cancelled, and neither command may create
  // the session file.
  window.open_data();
  window.save_data_as();
  EXPECT_FALSE(window.data_file.has_value());
  EXPECT_EQ(window.editor_notebook.tab_text(window.data_frame), "Data");
  EXPECT_FALSE(std::filesystem::exists(work_dir / ".zendro_session"));
}

TEST_F(Sessions, NewModelAsksBeforeDiscardingUnsavedText) {
  auto& window = start();
  set_text(window.model_text, "dvar int x;");
  // The first answer keeps the text and the second discards it. The third call finds an empty
  // editor and asks nothing, so two dialogs are counted.
  dialogs->yes_no_answers = {false, true};
  window.new_model();
  EXPECT_EQ(dialogs->calls.back().title, "New Model");
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "dvar int x;");
  window.new_model();
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "");
  EXPECT_EQ(window.status_message_var->get(), "New model created. Ready.");
  EXPECT_EQ(console(), "New model created. Ready.\n");
  window.new_model(); // nothing to lose: no question
  EXPECT_EQ(dialogs->calls.size(), 2u);
}

TEST_F(Sessions, TheShortcutsReachTheirCommands) {
  auto& window = start();
  // Generated key events go to the window with the focus, so the editor has to have it first.
  focus_editor(window.model_text);
  set_text(window.model_text, "x");
  dialogs->yes_no_answers = {true};
  call({"event", "generate", window.model_text.path(), "<Control-n>"});
  EXPECT_EQ(window.model_text.get("1.0", "end-1c"), "");
  dialogs->file_answers = {(work_dir / "s.mod").string()};
  set_text(window.model_text, "dvar int y;");
  call({"event", "generate", window.model_text.path(), "<Control-s>"});
  EXPECT_EQ(read_file(work_dir / "s.mod"), "dvar int y;");
}

// At size 10 the console has the same size, at 14 it has 13, while the model editor takes the full
// 14. A font reads as a list with the size at index 1. The chosen size is in the settings file
// when the call returns.
TEST_F(Sessions, FontSizeSetsTheConsoleOnePointSmallerAboveTen) {
  auto& window = start();
  window._change_font_size(10);
  EXPECT_EQ(tk::Obj(window.output_text.cget("-font")).elements()[1].str(), "10");
  window._change_font_size(14);
  EXPECT_EQ(tk::Obj(window.output_text.cget("-font")).elements()[1].str(), "13");
  EXPECT_EQ(tk::Obj(window.model_text.cget("-font")).elements()[1].str(), "14");
  EXPECT_EQ(window.font_size_var->get(), 14);
  EXPECT_NE(read_settings().find("\"font-size\": 14"), std::string::npos);
}

} // namespace
} // namespace kelvane::testing
