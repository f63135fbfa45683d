#include "kelvane_app/core/session_document_reader.hpp"
#include "kelvane_app/core/session_file.hpp"

#include "kelvane_app/core/bounded_json.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>

#include "kelvane_app/core/display_text.hpp"
#include "temp_folder.hpp"
#include "tests/process_umask.hpp"
#include "tests/refused_calls.hpp"

namespace kelvane {
namespace {

using namespace std::chrono;
using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

const std::string BULLET = " \xE2\x80\xA2 ";

SessionClock::time_point at(long long secs, long long micros = 0) {
  return SessionClock::time_point(seconds(secs) + microseconds(micros));
}

// A window's save of the sessions, waited for.
void save_in(SessionWriter& writer, const OutputSessions& sessions) {
  writer.request({_session_file_path(), sessions, {}, {}});
  writer.wait_until_written();
}

class SessionFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    logger.set_sink(
        [this](zendro::LogLevel level, const std::string& name, const std::string& message) {
          EXPECT_EQ(name, "zendro.kelvane_app");
          if (level == zendro::LogLevel::Warning) {
            warned.push_back(message);
            return;
          }
          EXPECT_EQ(level, zendro::LogLevel::Error);
          logged.push_back(message.substr(0, message.find('\n')));
        });
  }

  // A save of a window that has saved nothing before: the notice of its failure, if any.
  std::optional<std::string> save(const SessionState& state) const {
    SessionFileMemory memory;
    const std::optional<SaveFailure> failure = file.write(state, memory);
    return failure ? std::optional(save_failure_notice(*failure)) : std::nullopt;
  }

  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::filesystem::path> set_aside_files() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      if (entry.path().filename().string().starts_with(".zendro_session.damaged-")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  // A file of `count` sessions "S1" onwards, a second apart, the newest first; its sessions.
  OutputSessions history_on_file(std::size_t count) const {
    OutputSessions history;
    for (std::size_t n = 1; n <= count; ++n) {
      history.begin("Solve: S" + std::to_string(n), at(1772600000 + static_cast<long long>(n)));
    }
    write_bytes(SESSION_FILE_NAME, session_document_text(history, {}, {}, at(1772700000)));
    return history;
  }

  // The sessions a window opening the folder now lists, each its own for `writer`.
  OutputSessions opened(SessionWriter& writer) const {
    OutputSessions sessions = file.load().restored->sessions;
    writer.own_sessions(sessions._output_session_ids);
    return sessions;
  }

  // A save over a file of `mode` cut in half: the new file and the copy of the cut one are both
  // of that mode.
  void expect_a_save_over_a_cut_file_keeps(mode_t mode) const {
    start_afresh();
    OutputSessions sessions;
    sessions.begin("Solve: S1", at(1772600001));
    const std::string whole = session_document_text(sessions, {}, {}, at(1772600002));
    const std::string cut = whole.substr(0, whole.size() / 2);
    write_bytes(SESSION_FILE_NAME, cut);
    ASSERT_EQ(::chmod(SESSION_FILE_NAME, mode), 0);
    sessions.begin("Solve: S2", at(1772600003));
    ASSERT_EQ(save({_session_file_path(), sessions, {}, {}}), std::nullopt);
    const std::vector<std::filesystem::path> copies = set_aside_files();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_bytes(copies[0]), cut);
    for (const std::filesystem::path& made :
         {std::filesystem::path(SESSION_FILE_NAME), copies[0]}) {
      struct stat info {};
      ASSERT_EQ(::stat(made.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, mode) << made;
    }
  }

  // No session file and no copy of one.
  void start_afresh() const {
    std::filesystem::remove(SESSION_FILE_NAME);
    for (const std::filesystem::path& copy : set_aside_files()) {
      std::filesystem::remove(copy);
    }
  }

  // Window A saves its first session, A1; window B then opens the folder, solves B1 (whose
  // console holds "B's output", its snapshot "B's model" and "B's data") and closes. The ids
  // of A1 and B1.
  std::pair<std::string, std::string> a_then_b_solve(SessionWriter& a,
                                                     OutputSessions& a_sessions) const {
    const std::string a1 = a_sessions.begin("Solve: A1", at(1772600001));
    save_in(a, a_sessions);
    SessionWriter b(logger, nullptr);
    OutputSessions b_sessions = file.load().restored->sessions;
    b.own_sessions(b_sessions._output_session_ids);
    const std::string b1 = b_sessions.begin("Solve: B1", at(1772600002));
    b_sessions.append("B's output\n", b1);
    b_sessions._record_output_session_artifacts(b1, "B's model", "B's data");
    save_in(b, b_sessions);
    return {a1, b1};
  }

  TempFolder folder;
  zendro::Logger logger{"zendro.kelvane_app"};
  std::vector<std::string> logged; // the first line of each error
  std::vector<std::string> warned; // each warning whole
  SessionFile file{logger};
};

TEST(SessionFileFormat, SavedAtIsUtcIsoWithAnOptionalFraction) {
  EXPECT_EQ(utc_iso_timestamp(at(1772600767, 89)), "2026-03-04T05:06:07.000089+00:00");
  EXPECT_EQ(utc_iso_timestamp(at(1772600767)), "2026-03-04T05:06:07+00:00");
}

// The key a document's "snapshot_texts" gives a text no other text's hash clashes with.
std::string key_of(const std::string& text) {
  char key[17];
  std::snprintf(key, sizeof key, "%016zx", SharedText(text).hash());
  return key;
}

TEST_F(SessionFileTest, DocumentTextHasTheFixedOrderAndForm) {
  OutputSessions sessions;
  std::string id = sessions.begin("Solve: Solving model...", at(1772600767, 89));
  sessions._record_output_session_artifacts(id, "int n = 1;", std::nullopt);
  sessions.append("caf\xC3\xA9 \"q\"\n", std::nullopt);
  std::string expected = R"({
  "deleted_sessions": [
    "2026-03-04 05:06:06.5",
    "2026-03-04 05:06:05"
  ],
  "output_sessions": {
    "2026-03-04 05:06:07.000089": "Solve: Solving model...\ncafé \"q\"\n"
  },
  "output_session_ids": [
    "2026-03-04 05:06:07.000089"
  ],
  "output_session_display": {
    "2026-03-04 05:06:07.000089": "2026-03-04 05:06:07 • Solve"
  },
  "output_session_label": {
    "2026-03-04 05:06:07.000089": "Solve"
  },
  "output_session_timestamp": {
    "2026-03-04 05:06:07.000089": "2026-03-04 05:06:07"
  },
  "output_session_artifacts": {
    "2026-03-04 05:06:07.000089": {
      "model_text_key": "KEY"
    }
  },
  "snapshot_texts": {
    "KEY": "int n = 1;"
  },
  "current_output_session_id": "2026-03-04 05:06:07.000089",
  "viewing_output_session_id": "2026-03-04 05:06:07.000089",
  "model_file": "/m.mod",
  "data_file": null,
  "saved_at": "2026-03-04T05:06:08+00:00"
})";
  for (std::size_t at_key; (at_key = expected.find("KEY")) != std::string::npos;) {
    expected.replace(at_key, 3, key_of("int n = 1;"));
  }
  EXPECT_EQ(session_document_text(sessions, "/m.mod", std::nullopt, at(1772600768),
                                  {"2026-03-04 05:06:06.5", "2026-03-04 05:06:05"}),
            expected);
}

// The document as nlohmann's ordered_json writes it, the form the loader reads.
std::string reference_text(const OutputSessions& sessions,
                           const std::optional<std::string>& model_file,
                           SessionClock::time_point saved_at) {
  using Json = nlohmann::ordered_json;
  auto texts = [](const auto& map) {
    Json object = Json::object();
    for (const auto& [key, text] : map) {
      if constexpr (std::is_same_v<std::decay_t<decltype(text)>, std::string>) {
        object[key] = text;
      } else {
        object[key] = text.get();
      }
    }
    return object;
  };
  Json snapshots = Json::object();
  Json snapshot_texts = Json::object();
  for (const auto& [key, shared] : sessions._output_session_artifacts) {
    Json entry = Json::object();
    for (const auto& [name, text] : {std::pair{"model_text_key", shared.get().model_text},
                                     std::pair{"data_text_key", shared.get().data_text}}) {
      if (text) {
        entry[name] = key_of(text->get());
        snapshot_texts[key_of(text->get())] = text->get();
      }
    }
    snapshots[key] = entry;
  }
  auto optional = [](const std::optional<std::string>& text) {
    return text ? Json(*text) : Json();
  };
  Json document = Json::object();
  document["deleted_sessions"] = Json::array();
  document["output_sessions"] = texts(sessions._output_sessions);
  document["output_session_ids"] = sessions._output_session_ids;
  document["output_session_display"] = texts(sessions._output_session_display);
  document["output_session_label"] = texts(sessions._output_session_label);
  document["output_session_timestamp"] = texts(sessions._output_session_timestamp);
  document["output_session_artifacts"] = snapshots;
  document["snapshot_texts"] = snapshot_texts;
  document["current_output_session_id"] = optional(sessions._current_output_session_id);
  document["viewing_output_session_id"] = optional(sessions._viewing_output_session_id);
  document["model_file"] = optional(model_file);
  document["data_file"] = nullptr;
  document["saved_at"] = utc_iso_timestamp(saved_at);
  return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

TEST(SessionFileFormat, EveryCharacterIsWrittenAsTheJsonLibraryWritesIt) {
  std::string every_byte;
  for (int c = 1; c < 256; ++c) {
    every_byte += static_cast<char>(c);
  }
  const std::string texts[] = {"",
                               "plain",
                               "q\"b\\s/",
                               "\b\f\n\r\t\x01\x1f\x7f",
                               "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA2",
                               "bad \xff\xfe utf-8",
                               "cut \xC3",
                               every_byte,
                               std::string("nul\0inside", 11)};
  OutputSessions sessions;
  for (const std::string& text : texts) {
    std::string id = sessions.begin("Solve: " + text, at(1772600767));
    sessions.append(text, id);
    sessions._output_session_label.set(id, text);
  }
  sessions._record_output_session_artifacts(sessions._output_session_ids[0], std::nullopt, "d\n\"");
  sessions._record_output_session_artifacts(sessions._output_session_ids[1], texts[3], texts[4]);
  sessions._output_session_display.set("unlisted \x02", "x");
  EXPECT_EQ(session_document_text(sessions, texts[5], std::nullopt, at(1772600767, 5)),
            reference_text(sessions, texts[5], at(1772600767, 5)));
  EXPECT_EQ(session_document_text(OutputSessions(), std::nullopt, std::nullopt, at(1)),
            reference_text(OutputSessions(), std::nullopt, at(1)));
}

TEST_F(SessionFileTest, EmptyStateIsWrittenWithEmptyContainersAndNulls) {
  std::string expected = R"({
  "deleted_sessions": [],
  "output_sessions": {},
  "output_session_ids": [],
  "output_session_display": {},
  "output_session_label": {},
  "output_session_timestamp": {},
  "output_session_artifacts": {},
  "snapshot_texts": {},
  "current_output_session_id": null,
  "viewing_output_session_id": null,
  "model_file": null,
  "data_file": null,
  "saved_at": "2026-03-04T05:06:07+00:00"
})";
  EXPECT_EQ(session_document_text({}, std::nullopt, std::nullopt, at(1772600767)), expected);
}

TEST_F(SessionFileTest, SaveThenLoadRestoresEverythingInOrder) {
  OutputSessions sessions;
  std::string a = sessions.begin("Solve: a", at(1772600767));
  std::string b = sessions.begin("Export model...", at(1772600768));
  sessions._record_output_session_artifacts(b, "m", "d");
  sessions.append("line\n", a);
  sessions._viewing_output_session_id = a;
  ASSERT_EQ(save({_session_file_path(), sessions, "/x/m.mod", "/x/d.dat"}), std::nullopt);
  EXPECT_EQ(read_bytes(SESSION_FILE_NAME).back(), '}');
  EXPECT_FALSE(std::filesystem::exists(".zendro_session.tmp"));

  SessionLoad load = file.load();
  ASSERT_TRUE(load.restored.has_value());
  const OutputSessions& restored = load.restored->sessions;
  EXPECT_EQ(restored._output_session_ids, (std::vector<std::string>{b, a}));
  EXPECT_EQ(restored.text_of(a), "Solve: a\nline\n");
  EXPECT_EQ(restored.display_of(b), "2026-03-04 05:06:08" + BULLET + "Export");
  EXPECT_EQ(restored._get_output_session_artifacts(b), (SessionSnapshot{"m", "d"}));
  EXPECT_EQ(restored._current_output_session_id, b);
  EXPECT_EQ(restored._viewing_output_session_id, a);
  EXPECT_EQ(load.restored->model_file, "/x/m.mod");
  EXPECT_EQ(load.restored->data_file, "/x/d.dat");
  EXPECT_TRUE(load.notices.empty());
  EXPECT_TRUE(logged.empty());
}

// Twenty solves of one large model, each recording a copy of its own of the editor's text: the
// file holds the text once, and every session reads it back, all sharing one buffer.
TEST_F(SessionFileTest, SessionsOfOneModelHoldItsTextOnceOnFileAndInMemory) {
  const std::string model = std::string(1 << 20, 'm') + "\n";
  OutputSessions sessions;
  for (int i = 0; i < 20; ++i) {
    std::string id = sessions.begin("Solve: Solving model...", at(1772600000 + i));
    sessions._record_output_session_artifacts(id, std::string(model), "d = 1;");
  }
  ASSERT_EQ(save({_session_file_path(), sessions, {}, {}}), std::nullopt);
  EXPECT_LT(std::filesystem::file_size(SESSION_FILE_NAME), model.size() + 20'000);

  const OutputSessions restored = file.load().restored->sessions;
  ASSERT_EQ(restored._output_session_ids, sessions._output_session_ids);
  const std::string* shared =
      &restored._output_session_artifacts.begin()->second.get().model_text->get();
  for (const std::string& id : restored._output_session_ids) {
    const SessionSnapshot& snapshot = restored._output_session_artifacts.find(id)->get();
    EXPECT_EQ(snapshot, (SessionSnapshot{model, "d = 1;"}));
    EXPECT_EQ(&snapshot.model_text->get(), shared);
  }
}

// A file an earlier version wrote, each snapshot carrying its texts in place, still restores,
// its equal texts sharing one buffer; saved again, it holds them once.
TEST_F(SessionFileTest, AFileOfAnEarlierVersionStillRestores) {
  const std::string model(100'000, 'm');
  write_bytes(SESSION_FILE_NAME, R"({
  "output_sessions": {"a": "Solve: a\n", "b": "Solve: b\n"},
  "output_session_ids": ["b", "a"],
  "output_session_artifacts": {
    "a": {"model_text": ")" + model + R"(", "data_text": "d"},
    "b": {"model_text": ")" + model + R"("}
  },
  "current_output_session_id": "b"
})");
  SessionLoad load = file.load();
  ASSERT_TRUE(load.restored.has_value());
  const OutputSessions& restored = load.restored->sessions;
  EXPECT_EQ(restored.text_of("a"), "Solve: a\n");
  const SessionSnapshot& a = restored._output_session_artifacts.find("a")->get();
  const SessionSnapshot& b = restored._output_session_artifacts.find("b")->get();
  EXPECT_EQ(a, (SessionSnapshot{model, "d"}));
  EXPECT_EQ(b, (SessionSnapshot{model, std::nullopt}));
  EXPECT_EQ(&a.model_text->get(), &b.model_text->get());

  ASSERT_EQ(save({_session_file_path(), restored, {}, {}}), std::nullopt);
  EXPECT_LT(std::filesystem::file_size(SESSION_FILE_NAME), model.size() + 2'000);
  EXPECT_EQ(file.load().restored->sessions._get_output_session_artifacts("b"), b);
}

// A history longer than the file may be (the most the loader reads, here a small limit) is
// written without its oldest sessions, and the writer tells the user how many it left out. A
// text that sessions share counts once; a document too long even without any session is not
// written at all.
TEST_F(SessionFileTest, AHistoryPastTheSizeLimitIsWrittenWithoutItsOldestSessions) {
  constexpr std::size_t kLimit = 12'000;
  auto history = [](bool shared_model) {
    OutputSessions sessions;
    for (int i = 0; i < 10; ++i) {
      std::string id = sessions.begin("Solve: " + std::to_string(i), at(1772600000 + i));
      char fill = shared_model ? 'm' : static_cast<char>('a' + i);
      sessions._record_output_session_artifacts(id, std::string(2000, fill), "data");
      sessions.append(std::string(60, '\x01'), id); // six bytes each, escaped
    }
    return sessions;
  };
  auto write = [&](const OutputSessions& sessions) {
    std::optional<std::string> notice;
    {
      SessionWriter writer(
          logger, [&](const std::optional<std::string>& told) { notice = told; }, kLimit);
      writer.request({_session_file_path(), sessions, {}, {}});
    }
    return notice;
  };

  const OutputSessions shared = history(true);
  EXPECT_EQ(write(shared), std::nullopt);
  EXPECT_EQ(file.load().restored->sessions._output_session_ids, shared._output_session_ids);

  const OutputSessions distinct = history(false);
  const std::optional<std::string> notice = write(distinct);
  const std::size_t written = std::filesystem::file_size(SESSION_FILE_NAME);
  EXPECT_LE(written, kLimit);
  EXPECT_GT(written, kLimit / 2);
  const OutputSessions kept = file.load().restored->sessions;
  const std::size_t left_out = 10 - kept._output_session_ids.size();
  ASSERT_GT(left_out, 0u);
  EXPECT_EQ(notice, left_out_notice(left_out, kLimit));
  EXPECT_NE(notice->find("its " + std::to_string(left_out) + " oldest sessions were left out"),
            std::string::npos)
      << *notice;
  for (std::size_t row = 0; row < kept._output_session_ids.size(); ++row) {
    const std::string& id = distinct._output_session_ids[row];
    EXPECT_EQ(kept._output_session_ids[row], id);
    EXPECT_EQ(kept.text_of(id), distinct.text_of(id));
    EXPECT_EQ(kept._get_output_session_artifacts(id), distinct._get_output_session_artifacts(id));
  }

  SessionFileMemory memory;
  EXPECT_NE(SessionFile(logger, 100).write({_session_file_path(), distinct, {}, {}}, memory),
            std::nullopt);
  EXPECT_EQ(std::filesystem::file_size(SESSION_FILE_NAME), written);
  EXPECT_EQ(logged, (std::vector<std::string>{"Failed to save .zendro_session"}));
}

TEST_F(SessionFileTest, AFailedSaveIsLoggedAndNotRaised) {
  std::optional<std::string> failure = save({folder.file("gone/.zendro_session"), {}, {}, {}});
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("could not be saved ("), std::string::npos) << *failure;
  EXPECT_NE(failure->find("No such file or directory"), std::string::npos) << *failure;
  EXPECT_NE(failure->find("saved again with the next change"), std::string::npos) << *failure;
  EXPECT_EQ(logged, (std::vector<std::string>{"Failed to save .zendro_session"}));
}

// A full disk, simulated with a file size limit: the write fails part way through.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, previous_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }

private:
  rlimit previous_{};
  void (*previous_handler_)(int) = nullptr;
};

TEST_F(SessionFileTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  write_bytes(SESSION_FILE_NAME, "{}");
  OutputSessions sessions;
  sessions.begin("Solve: big", at(1772600767));
  sessions.append(std::string(100000, 'x'), std::nullopt);
  std::optional<std::string> failure;
  {
    FileSizeLimit limit(4096);
    failure = save({_session_file_path(), sessions, {}, {}});
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("File too large"), std::string::npos) << *failure;
  EXPECT_EQ(read_bytes(SESSION_FILE_NAME), "{}");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{SESSION_FILE_NAME});
}

// What a test plants at a name of the folder; `outside` is a file beyond the folder.
struct Planted {
  const char* kind;
  std::function<void(const std::string& at, const std::string& outside)> plant;
};

const std::vector<Planted> PLANTED = {
    {"FIFO", [](const std::string& at, const std::string&) { ::mkfifo(at.c_str(), 0600); }},
    {"link", [](const std::string& at,
                const std::string& outside) { std::filesystem::create_symlink(outside, at); }},
    {"hard link",
     [](const std::string& at, const std::string& outside) {
       std::filesystem::create_hard_link(outside, at);
     }},
    {"folder",
     [](const std::string& at, const std::string&) { std::filesystem::create_directory(at); }},
};

// The old fixed temporary name is nobody's now: whatever is planted there stays untouched
// and every save goes on (a FIFO there blocked the writer for good).
TEST_F(SessionFileTest, EntriesPlantedAtTheOldTemporaryNameNeitherStopNorMisleadASave) {
  TempFolder outside;
  std::filesystem::current_path(folder.path());
  write_bytes(outside.file("victim"), "keep");
  for (const Planted& planted : PLANTED) {
    SCOPED_TRACE(planted.kind);
    std::filesystem::remove_all(".zendro_session.tmp");
    planted.plant(".zendro_session.tmp", outside.file("victim"));
    OutputSessions sessions;
    std::string id = sessions.begin(std::string("Solve: ") + planted.kind, at(1772600767));
    ASSERT_EQ(save({_session_file_path(), sessions, {}, {}}), std::nullopt);
    EXPECT_EQ(file.load().restored->sessions.text_of(id), sessions.text_of(id));
    EXPECT_EQ(read_bytes(outside.file("victim")), "keep");
    EXPECT_EQ(folder_entries(),
              (std::vector<std::string>{SESSION_FILE_NAME, ".zendro_session.tmp"}));
  }
}

// At the file's own name only a regular file is replaced; anything else is refused and
// stays, and nothing beyond the folder is written.
TEST_F(SessionFileTest, OnlyARegularFileIsReplacedAtTheFilesName) {
  TempFolder outside;
  std::filesystem::current_path(folder.path());
  for (const Planted& planted : PLANTED) {
    SCOPED_TRACE(planted.kind);
    write_bytes(outside.file("victim"), "keep");
    std::filesystem::remove_all(SESSION_FILE_NAME);
    planted.plant(SESSION_FILE_NAME, outside.file("victim"));
    std::optional<std::string> failure = save({_session_file_path(), {}, {}, {}});
    if (std::string(planted.kind) == "hard link") {
      EXPECT_EQ(failure, std::nullopt);
      EXPECT_EQ(std::filesystem::hard_link_count(SESSION_FILE_NAME), 1u);
    } else {
      ASSERT_TRUE(failure.has_value());
      const bool refused = failure->find("is not a regular file") != std::string::npos ||
                           failure->find("is a link") != std::string::npos;
      EXPECT_TRUE(refused) << *failure;
      EXPECT_NE(failure->find("move .zendro_session aside"), std::string::npos) << *failure;
      EXPECT_EQ(failure->find("next change"), std::string::npos) << *failure;
      EXPECT_NE(std::filesystem::symlink_status(SESSION_FILE_NAME).type(),
                std::filesystem::file_type::regular);
    }
    EXPECT_EQ(read_bytes(outside.file("victim")), "keep");
  }
}

TEST_F(SessionFileTest, TheWriterWritesTheLatestStateAndWhatWaitsWhenItGoes) {
  std::vector<std::optional<std::string>> outcomes;
  std::mutex outcomes_mutex;
  OutputSessions sessions;
  std::string id = sessions.begin("Solve: a", at(1772600767));
  {
    SessionWriter writer(logger, [&](const std::optional<std::string>& failure) {
      std::lock_guard lock(outcomes_mutex);
      outcomes.push_back(failure);
    });
    for (int i = 0; i < 200; ++i) {
      sessions.append(std::to_string(i) + "\n", std::nullopt);
      writer.request({_session_file_path(), sessions, {}, {}});
    }
    writer.wait_until_written();
    EXPECT_EQ(file.load().restored->sessions.text_of(id), sessions.text_of(id));
    sessions.append("last\n", std::nullopt);
    writer.request({_session_file_path(), sessions, {}, {}});
  }
  EXPECT_NE(read_bytes(SESSION_FILE_NAME).find("198\\n199\\nlast\\n"), std::string::npos);
  std::lock_guard lock(outcomes_mutex);
  EXPECT_LE(outcomes.size(), 201u);
  for (const auto& outcome : outcomes) {
    EXPECT_EQ(outcome, std::nullopt);
  }
}

TEST_F(SessionFileTest, TheWriterWritesAnUnchangedStateAgainOnlyWhenTheFileIsGone) {
  OutputSessions sessions;
  std::string id = sessions.begin("Solve: a", at(1772600767));
  SessionWriter writer(logger, nullptr);
  auto write = [&] {
    writer.request({_session_file_path(), sessions, {}, {}});
    writer.wait_until_written();
  };
  write();
  write_bytes(SESSION_FILE_NAME, "marked");
  write();
  EXPECT_EQ(read_bytes(SESSION_FILE_NAME), "marked");
  sessions.append("x", id);
  write();
  EXPECT_NE(read_bytes(SESSION_FILE_NAME).find("Solve: a\\nx"), std::string::npos);
  std::filesystem::remove(SESSION_FILE_NAME);
  write();
  EXPECT_NE(read_bytes(SESSION_FILE_NAME).find("Solve: a\\nx"), std::string::npos);
}

TEST_F(SessionFileTest, TheWriterReportsEachFailure) {
  std::filesystem::create_directory(SESSION_FILE_NAME);
  std::optional<std::string> reported;
  {
    SessionWriter writer(logger,
                         [&](const std::optional<std::string>& failure) { reported = failure; });
    writer.request({_session_file_path(), {}, {}, {}});
    writer.wait_until_written();
  }
  ASSERT_TRUE(reported.has_value());
  EXPECT_NE(reported->find("could not be saved"), std::string::npos);
}

// Two windows in one folder, as the issue's run had them: A solves S1, B starts (loading the
// file), A solves S2, B solves S3, A closes, B closes. Every session stays, newest first.
TEST_F(SessionFileTest, TwoWindowsInOneFolderKeepEachOthersSessions) {
  OutputSessions a_sessions;
  SessionWriter a(logger, nullptr);
  std::string s1 = a_sessions.begin("Solve: S1", at(1772600001));
  const std::string model(10'000, 'm');
  a_sessions._record_output_session_artifacts(s1, model, "d");
  save_in(a, a_sessions);

  std::optional<SessionWriter> b;
  b.emplace(logger, nullptr);
  OutputSessions b_sessions = file.load().restored->sessions;
  b->own_sessions(b_sessions._output_session_ids);
  std::string s2 = a_sessions.begin("Solve: S2", at(1772600002));
  save_in(a, a_sessions);
  std::string s3 = b_sessions.begin("Solve: S3", at(1772600003));
  b_sessions._record_output_session_artifacts(s3, model, "d");
  b_sessions.append("B's output\n", s3);
  save_in(*b, b_sessions);
  a_sessions.append("A's output\n", s2);
  save_in(a, a_sessions);
  save_in(*b, b_sessions);

  OutputSessions kept = file.load().restored->sessions;
  EXPECT_EQ(kept._output_session_ids, (std::vector<std::string>{s3, s2, s1}));
  EXPECT_EQ(kept.text_of(s2), a_sessions.text_of(s2));
  EXPECT_EQ(kept.text_of(s3), b_sessions.text_of(s3));
  EXPECT_EQ(kept.display_of(s2), a_sessions.display_of(s2));
  EXPECT_EQ(kept._get_output_session_artifacts(s1), (SessionSnapshot{model, "d"}));
  EXPECT_EQ(kept._get_output_session_artifacts(s3), (SessionSnapshot{model, "d"}));
  EXPECT_LT(std::filesystem::file_size(SESSION_FILE_NAME), 2 * model.size());

  // A session a window deletes stays deleted, also one it loaded at its start and one another
  // window still lists, while another window's sessions it never listed stay.
  b_sessions._output_session_ids.erase(b_sessions._output_session_ids.begin() + 1); // S1
  save_in(*b, b_sessions);
  EXPECT_EQ(file.load().restored->sessions._output_session_ids, (std::vector<std::string>{s3, s2}));
  a_sessions._output_session_ids.erase(a_sessions._output_session_ids.begin()); // S2
  save_in(a, a_sessions);
  EXPECT_EQ(file.load().restored->sessions._output_session_ids, (std::vector<std::string>{s3}));
}

// The text with the value of `member` (up to the line's end) replaced.
std::string with_member(const std::string& text, const std::string& member,
                        const std::string& value) {
  const std::string name = "\"" + member + "\": ";
  const std::size_t at = text.find(name) + name.size();
  return text.substr(0, at) + value + text.substr(text.find(",\n", at));
}

// Windows A and B save in one folder and B closes; another program then adds a session X1 and
// damages the file. A's next save keeps every session it can read of that file (B1 and X1 where
// one entry is damaged), keeps a copy of the file before writing over it, and tells the user.
TEST_F(SessionFileTest, ASaveKeepsWhatItCanReadOfADamagedFileAndACopyOfIt) {
  const std::string x1 = local_timestamp_micro(at(1772600003));
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> damage;
    std::string told; // how the notice says the file was read
  } cases[] = {
      {"a console text null",
       [](const std::string& text) {
         const std::string console = R"("Solve: X1\n")";
         return text.substr(0, text.find(console)) + "null" +
                text.substr(text.find(console) + console.size());
       },
       "could be read only in part (the log names what was left out) before this save; "},
      {"the current id a number",
       [](const std::string& text) { return with_member(text, "current_output_session_id", "5"); },
       "could be read only in part (the log names what was left out) before this save; "},
      {"the file cut", [](const std::string& text) { return text.substr(0, text.size() / 2); },
       "could not be read ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_afresh();
    std::vector<std::optional<std::string>> a_notices;
    SessionWriter a(logger, [&a_notices](const std::optional<std::string>& notice) {
      a_notices.push_back(notice);
    });
    OutputSessions a_sessions;
    const auto [a1, b1] = a_then_b_solve(a, a_sessions);
    RestoredSession other = restore_session_document(read_bytes(SESSION_FILE_NAME));
    ASSERT_EQ(other.sessions.begin("Solve: X1", at(1772600003)), x1);
    const std::string damaged =
        c.damage(session_document_text(other.sessions, std::nullopt, std::nullopt, at(0)));
    write_bytes(SESSION_FILE_NAME, damaged);

    const std::string a2 = a_sessions.begin("Solve: A2", at(1772600004));
    save_in(a, a_sessions);
    const OutputSessions kept = restore_session_document(read_bytes(SESSION_FILE_NAME)).sessions;
    const bool readable = c.told.starts_with("could be read");
    EXPECT_EQ(kept._output_session_ids, readable ? (std::vector<std::string>{a2, x1, b1, a1})
                                                 : (std::vector<std::string>{a2, a1}));
    if (readable) {
      EXPECT_EQ(kept.text_of(b1), "Solve: B1\nB's output\n");
      EXPECT_EQ(kept.display_of(x1), other.sessions.display_of(x1));
    }
    const std::vector<std::filesystem::path> copies = set_aside_files();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_bytes(copies[0]), damaged);
    ASSERT_FALSE(a_notices.empty());
    ASSERT_TRUE(a_notices.back().has_value());
    const std::string& notice = *a_notices.back();
    EXPECT_TRUE(notice.starts_with("The session file .zendro_session " + c.told)) << notice;
    EXPECT_TRUE(
        notice.ends_with("; a copy of it was kept as " + copies[0].filename().string() + "."))
        << notice;
  }
}

// Two processes, each a window solving as fast as it can in one folder: every session of
// both is on file at the end, and no save reported a failure.
TEST_F(SessionFileTest, TwoProcessesSavingAtOnceLoseNoSession) {
  constexpr int kSessions = 60;
  std::vector<pid_t> windows;
  for (int window = 0; window < 2; ++window) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool failed = false;
      {
        SessionWriter writer(logger, [&failed](const std::optional<std::string>& failure) {
          failed = failed || failure.has_value();
        });
        OutputSessions sessions;
        for (int i = 0; i < kSessions; ++i) {
          std::string id =
              sessions.begin("Solve: " + std::to_string(window) + "-" + std::to_string(i),
                             at(1772600000 + i, window));
          sessions.append("line\n", id);
          writer.request({_session_file_path(), sessions, {}, {}});
        }
      }
      ::_exit(failed ? 1 : 0);
    }
    windows.push_back(child);
  }
  for (pid_t child : windows) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
  }
  OutputSessions kept = file.load().restored->sessions;
  EXPECT_EQ(kept._output_session_ids.size(), 2u * kSessions);
  for (int window = 0; window < 2; ++window) {
    for (int i = 0; i < kSessions; ++i) {
      const std::string id = local_timestamp_micro(at(1772600000 + i, window));
      EXPECT_EQ(kept.text_of(id).find("line\n") != std::string::npos, true) << id;
    }
  }
}

// Closing waits for a write only so long: one held up by another window's lock is reported
// as not written in time, and is written once the lock goes.
TEST_F(SessionFileTest, WaitingForTheWriterIsBounded) {
  OutputSessions sessions;
  std::string id = sessions.begin("Solve: late", at(1772600767));
  SessionWriter writer(logger, nullptr);
  {
    zendro::Folder other_window(folder.path());
    zendro::FolderLock held(other_window, milliseconds(0));
    writer.request({_session_file_path(), sessions, {}, {}});
    EXPECT_FALSE(writer.wait_until_written(milliseconds(200)));
    EXPECT_FALSE(std::filesystem::exists(SESSION_FILE_NAME));
  }
  EXPECT_TRUE(writer.wait_until_written(seconds(20)));
  EXPECT_EQ(file.load().restored->sessions.text_of(id), sessions.text_of(id));
}

TEST(SessionTexts, CopiesShareATextUntilOneIsChanged) {
  OutputSessions sessions;
  std::string id = sessions.begin("Solve: a", at(1772600767));
  sessions._record_output_session_artifacts(id, "m", "d");
  OutputSessions copy = sessions;
  const std::string* shared = &copy._output_sessions.find(id)->get();
  EXPECT_EQ(shared, &sessions._output_sessions.find(id)->get());
  sessions.append("more\n", id);
  sessions._record_output_session_artifacts(id, "m2", std::nullopt);
  EXPECT_EQ(copy.text_of(id), "Solve: a\n");
  EXPECT_EQ(copy._get_output_session_artifacts(id).model_text, "m");
  EXPECT_EQ(sessions.text_of(id), "Solve: a\nmore\n");
  EXPECT_EQ(sessions._get_output_session_artifacts(id).model_text, "m2");
  // Once no copy shares it, a text is changed in place.
  copy = OutputSessions();
  const std::string* own = &sessions._output_sessions.find(id)->get();
  sessions.append("again\n", id);
  EXPECT_EQ(own, &sessions._output_sessions.find(id)->get());
}

TEST(JsonNesting, DepthCountsBracketsOutsideStringsOnly) {
  EXPECT_EQ(json_nesting_depth(R"({"a": [1, {"b": "[[[{{{\"]]"}]})", 64), 3u);
  EXPECT_EQ(json_nesting_depth("\"x\"", 64), 0u);
  EXPECT_EQ(json_nesting_depth(std::string(64, '[') + std::string(64, ']'), 64), 64u);
  EXPECT_THROW(json_nesting_depth(std::string(65, '['), 64), JsonTooDeep);
  EXPECT_THROW(parse_bounded_json(std::string(100000, '[')), JsonTooDeep);
  EXPECT_EQ(parse_bounded_json(R"({"a": [1]})").dump(), R"({"a":[1]})");
}

// The reader builds documents itself: each must come out as the library's own parser gives it,
// members in the order read, a repeated name in its first place with its last value.
TEST(JsonNesting, DocumentsReadAsTheLibraryReadsThem) {
  const char* documents[] = {
      R"({"b": 1, "a": 2, "c": {"z": null, "y": [true, false, -3, 18446744073709551615, 2.5]}})",
      R"({"k": 1, "j": 2, "k": 3, "i": {"x": 1, "x": {"deep": "er"}}})",
      R"([{"b": [], "a": {}}, [[1], {"\u00e9t\u00e9": "\ud83d\ude00\n"}], "", 0, -0.0, 1e300])",
      R"("text")",
      "  42 ",
      R"({})",
  };
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_bounded_json(text).dump(), nlohmann::ordered_json::parse(text).dump());
  }
  const char* broken[] = {"", "{", R"({"a" 1})", R"({"a": 1,})", "[1 2]", "{} {}", R"({"a": tru})"};
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_bounded_json(text), nlohmann::json::parse_error);
  }
}

TEST_F(SessionFileTest, NoFileRestoresNothingAndLogsNothing) {
  SessionLoad load = file.load();
  EXPECT_FALSE(load.restored.has_value());
  EXPECT_TRUE(load.notices.empty());
  EXPECT_TRUE(logged.empty());
}

TEST_F(SessionFileTest, DamagedFilesAreSetAsideLoggedAndReported) {
  struct Case {
    std::string content;
    const char* log;
  };
  std::string deep;
  for (int i = 0; i < 100000; ++i) {
    deep += "{\"a\":";
  }
  const Case cases[] = {
      {"{not json", "Failed to read .zendro_session"},
      {"{\"output_sessions\": \"caf\xE9\"}", "Failed to read .zendro_session"},
      {"[1, 2]", "Failed to restore session state from .zendro_session"},
      {deep, "Failed to read .zendro_session"},
      {std::string(1000, '[') + std::string(1000, ']'),
       "Failed to restore session state from .zendro_session"},
      {R"({"output_sessions": {"a": "\udc80"})", "Failed to read .zendro_session"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 40));
    logged.clear();
    write_bytes(SESSION_FILE_NAME, c.content);
    SessionLoad load = file.load(at(1772600767 + 100 * n++));
    EXPECT_FALSE(load.restored.has_value());
    EXPECT_EQ(logged, (std::vector<std::string>{c.log}));
    EXPECT_FALSE(std::filesystem::exists(SESSION_FILE_NAME));
    ASSERT_EQ(load.notices.size(), 1u);
    EXPECT_NE(load.notices[0].find("could not be read"), std::string::npos);
  }
  std::vector<std::filesystem::path> aside = set_aside_files();
  ASSERT_EQ(aside.size(), std::size(cases));
  // The next save leaves every damaged copy alone.
  ASSERT_EQ(save({_session_file_path(), {}, {}, {}}), std::nullopt);
  EXPECT_EQ(read_bytes(folder.file(".zendro_session.damaged-2026-03-04-05.06.07")), "{not json");
}

// Three sessions whose snapshots name their texts by key; the second's snapshot and the texts
// vary.
std::string three_sessions(const std::string& second_snapshot, const std::string& snapshot_texts) {
  return R"({
    "output_sessions": {"s1": "one\n", "s2": "two\n", "s3": "three\n"},
    "output_session_ids": ["s3", "s2", "s1"],
    "output_session_artifacts": {
      "s1": {"model_text_key": "m", "data_text_key": "d"},
      "s2": )" +
         second_snapshot +
         R"(,
      "s3": {"model_text_key": "m"}
    },
    "snapshot_texts": )" +
         snapshot_texts + R"(,
    "model_file": "/work/m.mod",
    "data_file": "/work/d.dat"
  })";
}

// The warnings a load logs of what it left out, and the start of its notice.
const std::string IN_PART = "Restored session state from .zendro_session in part\n";
const std::string READ_IN_PART = "The session file .zendro_session could be read only in part "
                                 "(the log names what was left out); a copy of it was kept as ";

std::string not_text_under(const std::string& key) {
  return IN_PART + "snapshot_texts holds a value that is not text under \"" + key +
         "\"; that text was left out";
}

std::string lacked(const std::string& id, const std::string& kind, const std::string& key,
                   const std::string& outcome = "it reads as empty") {
  return IN_PART + "the snapshot of \"" + id + "\" names the " + kind + " text \"" + key +
         "\", which snapshot_texts lacks; " + outcome;
}

TEST_F(SessionFileTest, ASnapshotTextThatCannotBeReadCostsThatTextAloneAndIsLogged) {
  struct Outcome {
    SessionSnapshot s1, s2, s3;
    std::vector<std::string> warned;
  };
  const Outcome k_left_out{{"model", "data"},
                           {"", "data"},
                           {"model", std::nullopt},
                           {not_text_under("k"), lacked("s2", "model", "k")}};
  const Outcome all_left_out{{"", ""},
                             {"", ""},
                             {"", std::nullopt},
                             {IN_PART + "snapshot_texts is not an object; its texts were left out",
                              lacked("s1", "model", "m"), lacked("s1", "data", "d"),
                              lacked("s2", "model", "k"), lacked("s2", "data", "d"),
                              lacked("s3", "model", "m")}};
  const std::string second = R"({"model_text_key": "k", "data_text_key": "d"})";
  const struct {
    const char* name;
    std::string text;
    Outcome outcome;
  } cases[] = {
      {"null under a key", three_sessions(second, R"({"m": "model", "k": null, "d": "data"})"),
       k_left_out},
      {"a number under a key", three_sessions(second, R"({"m": "model", "k": 7, "d": "data"})"),
       k_left_out},
      {"an array under a key", three_sessions(second, R"({"m": "model", "k": ["t"], "d": "data"})"),
       k_left_out},
      {"texts that are an array", three_sessions(second, R"(["model", "data"])"), all_left_out},
      {"texts that are a text", three_sessions(second, R"("model")"), all_left_out},
      {"a key the texts lack",
       three_sessions(second, R"({"m": "model", "d": "data"})"),
       {{"model", "data"}, {"", "data"}, {"model", std::nullopt}, {lacked("s2", "model", "k")}}},
      {"a key the texts lack beside a text in place",
       three_sessions(R"({"model_text_key": "k", "model_text": "in place", "data_text_key": "d"})",
                      R"({"m": "model", "d": "data"})"),
       {{"model", "data"},
        {"in place", "data"},
        {"model", std::nullopt},
        {lacked("s2", "model", "k", "its text in place was kept")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logged.clear();
    warned.clear();
    write_bytes(SESSION_FILE_NAME, c.text);
    SessionLoad load = file.load();
    ASSERT_EQ(load.notices.size(), 1u);
    EXPECT_TRUE(load.notices[0].starts_with(READ_IN_PART)) << load.notices[0];
    EXPECT_EQ(logged, std::vector<std::string>{});
    const RestoredSession restored = load.restored.value_or(RestoredSession{});
    const OutputSessions& s = restored.sessions;
    EXPECT_EQ(s._output_session_ids, (std::vector<std::string>{"s3", "s2", "s1"}));
    EXPECT_EQ(s.text_of("s2"), "two\n");
    EXPECT_EQ(restored.model_file, "/work/m.mod");
    EXPECT_EQ(restored.data_file, "/work/d.dat");
    EXPECT_EQ(s._get_output_session_artifacts("s1"), c.outcome.s1);
    EXPECT_EQ(s._get_output_session_artifacts("s2"), c.outcome.s2);
    EXPECT_EQ(s._get_output_session_artifacts("s3"), c.outcome.s3);
    EXPECT_EQ(warned, c.outcome.warned);
  }
}

// The last value under a key counts, and a key left out more than once is told once.
TEST_F(SessionFileTest, ASnapshotTextCountsByItsLastValue) {
  write_bytes(SESSION_FILE_NAME,
              three_sessions(R"({"model_text_key": "k", "data_text_key": "d"})",
                             R"({"m": "model", "m": null, "k": 1, "d": "data", "k": "later",
                                 "m": [], "m": false})"));
  SessionLoad load = file.load();
  ASSERT_TRUE(load.restored.has_value());
  const OutputSessions& s = load.restored->sessions;
  EXPECT_EQ(s._get_output_session_artifacts("s1"), (SessionSnapshot{"", "data"}));
  EXPECT_EQ(s._get_output_session_artifacts("s2"), (SessionSnapshot{"later", "data"}));
  EXPECT_EQ(warned, (std::vector<std::string>{not_text_under("m"), lacked("s1", "model", "m"),
                                              lacked("s3", "model", "m")}));
}

// A small file of two sessions with every member, each member's value replaced where `changed`
// gives another.
std::string two_sessions(const std::map<std::string, std::string>& changed = {}) {
  const std::pair<std::string, std::string> members[] = {
      {"deleted_sessions", R"(["s4", "s3"])"},
      {"output_sessions", R"({"s1": "one\n", "s2": "two\n"})"},
      {"output_session_ids", R"(["s2", "s1"])"},
      {"output_session_display",
       R"({"s1": "2026-03-04 05:06:01 • Solve", "s2": "2026-03-04 05:06:02 • Ask"})"},
      {"output_session_label", R"({"s1": "Solve", "s2": "Mine"})"},
      {"output_session_timestamp", R"({"s1": "2026-03-04 05:06:01", "s2": "2026-03-04 05:06:09"})"},
      {"output_session_artifacts",
       R"({"s1": {"model_text_key": "m", "data_text_key": "d"},
           "s2": {"model_text": "own", "data_text_key": "d"}})"},
      {"snapshot_texts", R"({"m": "model", "d": "data"})"},
      {"current_output_session_id", R"("s2")"},
      {"viewing_output_session_id", R"("s1")"},
      {"model_file", R"("/work/m.mod")"},
      {"data_file", R"("/work/d.dat")"},
  };
  std::string text = "{";
  for (const auto& [name, value] : members) {
    auto found = changed.find(name);
    text += (text.size() > 1 ? ",\n\"" : "\n\"") + name +
            "\": " + (found != changed.end() ? found->second : value);
  }
  return text + "\n}";
}

// The whole state a load restored, as the file would hold it.
std::string state_of(const RestoredSession& restored) {
  return session_document_text(restored.sessions, restored.model_file, restored.data_file, at(0),
                               restored.deleted_sessions);
}

std::string nested(int levels, const std::string& inside) {
  return std::string(levels, '[') + inside + std::string(levels, ']');
}

// Each case damages one member of the small file: the load restores what the file says with the
// damaged part left out (`equivalent` is the member without it), warns of each part left out,
// keeps the file and a copy of it beside it, and tells the user of the copy.
TEST_F(SessionFileTest, WhatCannotBeReadCostsThePartThatHoldsItAlone) {
  struct Case {
    std::string member, damaged, equivalent;
    std::vector<std::string> warned;
  };
  std::vector<Case> cases;
  const std::pair<std::string, std::string> text_maps[] = {
      {"output_sessions", R"("s1": "one\n")"},
      {"output_session_display", R"("s1": "2026-03-04 05:06:01 • Solve")"},
      {"output_session_label", R"("s1": "Solve")"},
      {"output_session_timestamp", R"("s1": "2026-03-04 05:06:01")"},
  };
  for (const auto& [member, first] : text_maps) {
    for (const std::string wrong : {"null", "7", R"(["x"])", R"({"x": "y"})"}) {
      cases.push_back(
          {member,
           "{" + first + R"(, "s2": )" + wrong + "}",
           "{" + first + "}",
           {member + R"( holds a value that is not text under "s2"; that text was left out)"}});
    }
  }
  const std::string sessions = "output_sessions";
  const std::string one = R"({"s1": "one\n")";
  auto console_text = [&](const std::string& s2, const std::string& what) {
    return Case{sessions,
                one + R"(, "s2": )" + s2 + "}",
                one + "}",
                {sessions + " holds " + what + R"( under "s2"; that text was left out)"}};
  };
  const std::string lone = "text with a lone surrogate escape";
  const std::string too_large = "a number past the range of a double";
  cases.push_back(console_text(R"("t\udc80wo")", lone));
  cases.push_back(console_text(R"("t\ud800wo")", lone));
  cases.push_back(console_text(R"("\ud800\u0041")", lone));
  cases.push_back(console_text("1e400", too_large));
  cases.push_back(console_text("-12345678901234567890e300", too_large));
  cases.push_back(console_text(nested(100, R"("two\n")"), "a value that is not text"));
  // A pair of surrogates and a backslash before "u" are read.
  const std::string readable = one + R"(, "s2": "\ud83d\ude00 \"\\udc80\""})";
  cases.push_back({sessions, readable, readable, {}});
  cases.push_back(
      {sessions,
       one + R"(, "\udc80": "two\n"})",
       one + "}",
       {sessions + " holds a name with a lone surrogate escape; that entry was left out"}});
  cases.push_back({sessions,
                   R"({"s2": null, "s1": "one\n", "s2": "two\n"})",
                   R"({"s2": "two\n", "s1": "one\n"})",
                   {}});
  cases.push_back(
      {sessions,
       R"({"s2": "two\n", "s1": "one\n", "s2": 5})",
       one + "}",
       {sessions + R"( holds a value that is not text under "s2"; that text was left out)"}});
  const std::string ids = "output_session_ids";
  cases.push_back(
      {ids,
       R"(["s2", 7])",
       R"(["s2"])",
       {ids + " holds a value that is not text at position 1; that session is not listed"}});
  cases.push_back({ids,
                   R"(["\udc80", "s1"])",
                   R"(["s1"])",
                   {ids + " holds " + lone + " at position 0; that session is not listed"}});
  for (const std::string wrong : {R"({"s2": "s1"})", "7"}) {
    cases.push_back({ids, wrong, "null", {ids + " is not an array; its sessions are not listed"}});
  }
  const std::string deleted = "deleted_sessions";
  cases.push_back(
      {deleted,
       R"(["s4", null, "s3"])",
       R"(["s4", "s3"])",
       {deleted + " holds a value that is not text at position 1; that deletion was left out"}});
  for (const std::string wrong : {R"({"s4": "s3"})", R"("s4")"}) {
    cases.push_back(
        {deleted, wrong, "null", {deleted + " is not an array; its deletions were left out"}});
  }
  const std::string artifacts = "output_session_artifacts";
  const std::string s1_snapshot = R"({"s1": {"model_text_key": "m", "data_text_key": "d"})";
  auto s2_snapshot = [&](const std::string& damaged, const std::string& equivalent,
                         const std::string& warned) {
    return Case{artifacts,
                s1_snapshot + R"(, "s2": {)" + damaged + "}}",
                s1_snapshot + R"(, "s2": {)" + equivalent + "}}",
                {warned}};
  };
  const std::string s2_holds = R"(the snapshot of "s2" holds )";
  cases.push_back({artifacts,
                   R"("x")",
                   "null",
                   {artifacts + " is not an object; its snapshots were left out"}});
  cases.push_back(
      {artifacts,
       s1_snapshot + R"(, "s2": ["own"]})",
       s1_snapshot + "}",
       {artifacts +
        R"( holds a value that is not an object under "s2"; that snapshot was left out)"}});
  for (const std::string number : {"1e308", "-0.0e-999", "123456789012345678901234567890"}) {
    const std::string map = s1_snapshot + R"(, "s2": {"model_text": )" + number + "}}";
    cases.push_back({artifacts, map, map, {}}); // numbers a double holds are read
  }
  cases.push_back(s2_snapshot(R"("model_text": 1e999, "data_text_key": "d")",
                              R"("model_text": "", "data_text_key": "d")",
                              s2_holds + too_large + " as its model text; it reads as empty"));
  cases.push_back(s2_snapshot(
      R"("model_text": )" + nested(70, "1") + R"(, "data_text_key": "d")",
      R"("model_text": "", "data_text_key": "d")",
      s2_holds + "a value nested deeper than 64 levels as its model text; it reads as empty"));
  cases.push_back(s2_snapshot(R"("model_text": ["\udc80"], "data_text_key": "d")",
                              R"("model_text": "", "data_text_key": "d")",
                              s2_holds + lone + " as its model text; it reads as empty"));
  cases.push_back(s2_snapshot(R"("model_text": "own", "data_text_key": "\udfff")",
                              R"("model_text": "own", "data_text": "")",
                              s2_holds + lone + " as its data text key; it names no text"));
  const std::string texts = "snapshot_texts";
  cases.push_back(
      {texts,
       R"({"m": "model", "d": 1e400})",
       R"({"m": "model"})",
       {texts + " holds " + too_large + R"( under "d"; that text was left out)",
        R"(the snapshot of "s1" names the data text "d", which snapshot_texts lacks; it reads as empty)",
        R"(the snapshot of "s2" names the data text "d", which snapshot_texts lacks; it reads as empty)"}});
  for (const std::string member :
       {"current_output_session_id", "viewing_output_session_id", "model_file", "data_file"}) {
    for (const std::string wrong : {"5", R"(["s2"])", R"({"a": "s1"})", "true"}) {
      cases.push_back({member, wrong, "null", {member + " is not text; it was left out"}});
    }
    cases.push_back(
        {member, R"("\udc80")", "null", {member + " holds " + lone + "; it was left out"}});
    cases.push_back(
        {member, "-1e400", "null", {member + " holds " + too_large + "; it was left out"}});
  }
  cases.push_back({"model_file", "1e-400", "null", {}}); // as near zero as reads as zero

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member + ": " + c.damaged.substr(0, 80));
    for (const std::filesystem::path& copy : set_aside_files()) {
      std::filesystem::remove(copy);
    }
    logged.clear();
    warned.clear();
    const std::string text = two_sessions({{c.member, c.damaged}});
    write_bytes(SESSION_FILE_NAME, text);
    SessionLoad load = file.load(at(1772600767 + 100 * n++));
    ASSERT_TRUE(load.restored.has_value());
    EXPECT_EQ(state_of(*load.restored),
              state_of(restore_session_document(two_sessions({{c.member, c.equivalent}}))));
    std::vector<std::string> expected_warnings;
    for (const std::string& line : c.warned) {
      expected_warnings.push_back(IN_PART + line);
    }
    EXPECT_EQ(warned, expected_warnings);
    EXPECT_EQ(logged, std::vector<std::string>{});
    EXPECT_EQ(read_bytes(SESSION_FILE_NAME), text);
    const std::vector<std::filesystem::path> copies = set_aside_files();
    if (c.warned.empty()) {
      EXPECT_TRUE(copies.empty());
      EXPECT_EQ(load.notices, std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_bytes(copies[0]), text);
    EXPECT_EQ(load.notices,
              std::vector<std::string>{READ_IN_PART + copies[0].filename().string() + "."});
  }
}

// A file in the form earlier versions wrote, five sessions with their texts in place, the third
// given the console text, display text and snapshot passed (an empty one is left out of its map).
std::string older_form(const std::string& console, const std::string& display,
                       const std::string& snapshot) {
  std::string sessions, listed, displays, snapshots;
  auto add = [](std::string& map, const std::string& id, const std::string& value) {
    if (!value.empty()) {
      map += (map.empty() ? "" : ", ") + id + ": " + value;
    }
  };
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    const std::string id = "\"s" + n + "\"";
    const bool third = i == 3;
    add(sessions, id, third ? console : "\"out " + n + "\"");
    add(displays, id, third ? display : "\"2026-03-04 05:06:0" + n + " • Solve\"");
    add(snapshots, id,
        third ? snapshot : R"({"model_text": "model )" + n + R"(", "data_text": "data"})");
    listed = id + (listed.empty() ? "" : ", ") + listed;
  }
  return "{\"output_sessions\": {" + sessions + "}, \"output_session_ids\": [" + listed +
         "], \"output_session_display\": {" + displays + "}, \"output_session_artifacts\": {" +
         snapshots + "}}";
}

// One session of an older file damaged in each way costs the damaged part of it alone: the
// load restores what the file without that part says.
TEST_F(SessionFileTest, AFileOfAnEarlierVersionWithOneDamagedSessionKeepsTheRest) {
  const std::string console = R"("out 3")";
  const std::string display = R"("2026-03-04 05:06:03 • Solve")";
  const std::string snapshot = R"({"model_text": "model 3", "data_text": "data"})";
  const struct {
    std::string damaged, equivalent;
  } cases[] = {
      {older_form("null", display, snapshot), older_form("", display, snapshot)},
      {older_form(R"({"text": "out 3"})", display, snapshot), older_form("", display, snapshot)},
      {older_form(R"("\udc80")", display, snapshot), older_form("", display, snapshot)},
      {older_form(console, "5", snapshot), older_form(console, "", snapshot)},
      {older_form(console, R"(["x"])", snapshot), older_form(console, "", snapshot)},
      {older_form(console, "1e400", snapshot), older_form(console, "", snapshot)},
      {older_form(console, display, R"({"model_text": 1e400, "data_text": "data"})"),
       older_form(console, display, R"({"model_text": "", "data_text": "data"})")},
      {older_form(console, display, R"({"model_text": "model 3", "data_text": "\ud801"})"),
       older_form(console, display, R"({"model_text": "model 3", "data_text": ""})")},
      {older_form(console, display, R"({"model_text": )" + nested(80, "") + "}"),
       older_form(console, display, R"({"model_text": ""})")},
      {older_form(console, display, R"("x")"), older_form(console, display, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damaged);
    warned.clear();
    write_bytes(SESSION_FILE_NAME, c.damaged);
    SessionLoad load = file.load();
    ASSERT_TRUE(load.restored.has_value());
    EXPECT_EQ(load.restored->sessions._output_session_ids,
              (std::vector<std::string>{"s5", "s4", "s3", "s2", "s1"}));
    EXPECT_EQ(state_of(*load.restored), state_of(restore_session_document(c.equivalent)));
    EXPECT_EQ(warned.size(), 1u);
    EXPECT_EQ(load.notices.size(), 1u);
  }
}

TEST_F(SessionFileTest, TwoDamagedFilesInOneSecondKeepBothCopies) {
  write_bytes(SESSION_FILE_NAME, "first");
  SessionLoad first = file.load(at(1772600767));
  write_bytes(SESSION_FILE_NAME, "second");
  SessionLoad second = file.load(at(1772600767));
  EXPECT_NE(second.notices.at(0).find(".zendro_session.damaged-2026-03-04-05.06.07-2"),
            std::string::npos);
  EXPECT_EQ(read_bytes(folder.file(".zendro_session.damaged-2026-03-04-05.06.07")), "first");
  EXPECT_EQ(set_aside_files().size(), 2u);
}

// A file of two sessions whose oldest console text holds a lone surrogate escape: it is read in
// part, that text left out.
const std::string LONE_SURROGATE_IN_OLDEST = R"({
  "output_sessions": {"s1": "one \udc80", "s2": "two\n"},
  "output_session_ids": ["s2", "s1"],
  "output_session_display": {
    "s1": "2026-03-04 05:06:01 • Solve",
    "s2": "2026-03-04 05:06:02 • Solve"
  }
})";

const std::string KEPT_AS = "; a copy of it was kept as ";

// A window that loads the file, claiming what it loaded, then solves once and closes.
void solve_once_and_close(const zendro::Logger& logger, const SessionLoad& load,
                          const std::string& solve, SessionClock::time_point when) {
  SessionWriter writer(logger, nullptr);
  OutputSessions sessions = load.restored ? load.restored->sessions : OutputSessions();
  writer.own_sessions(sessions._output_session_ids, load.copied);
  sessions.begin(solve, when);
  writer.request({_session_file_path(), sessions, {}, {}});
}

// The copy is a file of its own: writing into the session file in place (cp does, and editors
// do for a file of two links) leaves it as it was, and the text the window left out is still
// in the folder after the window solves and closes.
TEST_F(SessionFileTest, ACopyKeepsTheBytesLeftOutWhateverIsWrittenIntoTheFileAfterIt) {
  write_bytes(SESSION_FILE_NAME, LONE_SURROGATE_IN_OLDEST);
  const SessionLoad load = file.load(at(1772600767));
  ASSERT_EQ(set_aside_files().size(), 1u);
  const std::filesystem::path copy = set_aside_files()[0];
  EXPECT_EQ(std::filesystem::hard_link_count(copy), 1u);

  OutputSessions good;
  const std::string g1 = good.begin("Solve: G1", at(1772600001));
  write_bytes(SESSION_FILE_NAME, session_document_text(good, {}, {}, at(0)));
  EXPECT_EQ(read_bytes(copy), LONE_SURROGATE_IN_OLDEST);

  solve_once_and_close(logger, load, "Solve: W1", at(1772600800));
  EXPECT_EQ(set_aside_files(), std::vector<std::filesystem::path>{copy});
  EXPECT_EQ(read_bytes(copy), LONE_SURROGATE_IN_OLDEST);
  const OutputSessions kept = file.load().restored->sessions;
  EXPECT_EQ(kept._output_session_ids.size(), 4u);
  EXPECT_EQ(kept.text_of(g1), "Solve: G1\n");
}

// The first name a copy of a file damaged at 05:06:07 takes.
const std::string FIRST_COPY_NAME = ".zendro_session.damaged-2026-03-04-05.06.07";

// Where the file system makes no hard link (vfat, exFAT, many network shares), the copy is
// still made, and never through an entry planted at a name it could take: the name is passed
// over and the entry left as it was. A save that finds the file past reading copies it too.
TEST_F(SessionFileTest, WithoutHardLinksACopyIsStillKeptAndPlantedNamesArePassedOver) {
  const test_support::RefusedCall no_hard_links(test_support::Call::linkat, EPERM);
  const std::filesystem::path outside = folder.path() / "outside.json";
  const struct {
    const char* kind;
    std::function<void(const std::filesystem::path&)> plant;
    std::filesystem::file_type planted_type;
  } cases[] = {
      {"a link to a file outside",
       [&](const std::filesystem::path& at) { std::filesystem::create_symlink(outside, at); },
       std::filesystem::file_type::symlink},
      {"a FIFO", [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       std::filesystem::file_type::fifo},
      {"a folder", [](const std::filesystem::path& at) { std::filesystem::create_directory(at); },
       std::filesystem::file_type::directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    for (const std::filesystem::path& entry : set_aside_files()) {
      std::filesystem::remove_all(entry);
    }
    write_bytes(outside, "outside");
    const std::filesystem::path planted = folder.path() / FIRST_COPY_NAME;
    c.plant(planted);
    write_bytes(SESSION_FILE_NAME, LONE_SURROGATE_IN_OLDEST);
    const SessionLoad load = file.load(at(1772600767));
    EXPECT_EQ(load.notices, std::vector<std::string>{READ_IN_PART + FIRST_COPY_NAME + "-2."});
    const std::filesystem::path copy = folder.path() / (FIRST_COPY_NAME + "-2");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(copy)));
    EXPECT_EQ(read_bytes(copy), LONE_SURROGATE_IN_OLDEST);
    EXPECT_EQ(std::filesystem::symlink_status(planted).type(), c.planted_type);
    EXPECT_EQ(read_bytes(outside), "outside");
  }

  const std::string cut = "{\"output_sessions\": {\"s1\": \"one";
  write_bytes(SESSION_FILE_NAME, cut);
  std::optional<std::string> notice;
  {
    SessionWriter writer(logger, [&](const std::optional<std::string>& told) { notice = told; });
    writer.request({_session_file_path(), {}, {}, {}});
  }
  ASSERT_TRUE(notice.has_value());
  const std::vector<std::filesystem::path> copies = set_aside_files();
  const auto cut_copy = std::find_if(copies.begin(), copies.end(), [&](const auto& copy) {
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(copy)) &&
           read_bytes(copy) == cut;
  });
  ASSERT_NE(cut_copy, copies.end());
  EXPECT_TRUE(notice->ends_with(KEPT_AS + cut_copy->filename().string() + ".")) << *notice;
}

// Where no copy can be made at all (no hard link, no rename that keeps a taken name), the
// window says so and never writes over the file; once a copy can be made, the next save makes
// it and writes.
TEST_F(SessionFileTest, WhereNoCopyCanBeMadeTheFileIsNotWrittenOver) {
  write_bytes(SESSION_FILE_NAME, LONE_SURROGATE_IN_OLDEST);
  std::vector<std::optional<std::string>> notices;
  SessionWriter writer(logger,
                       [&](const std::optional<std::string>& told) { notices.push_back(told); });
  OutputSessions sessions;
  {
    const test_support::RefusedCall no_hard_links(test_support::Call::linkat, EPERM);
    const test_support::RefusedCall no_exclusive_rename(test_support::Call::renameat2, EINVAL);
    const SessionLoad load = file.load(at(1772600767));
    EXPECT_EQ(load.notices, std::vector<std::string>{
                                "The session file .zendro_session could be read only in part (the "
                                "log names what was left out); no copy of it could be kept "
                                "(Operation not permitted), so it will not be written over."});
    sessions = load.restored->sessions;
    writer.own_sessions(sessions._output_session_ids, load.copied);
    sessions.begin("Solve: W1", at(1772600800));
    writer.request({_session_file_path(), sessions, {}, {}});
    writer.wait_until_written();
    EXPECT_EQ(read_bytes(SESSION_FILE_NAME), LONE_SURROGATE_IN_OLDEST);
    EXPECT_TRUE(set_aside_files().empty());
    ASSERT_TRUE(writer.last_failure().has_value());
    ASSERT_EQ(notices.size(), 1u);
    ASSERT_TRUE(notices[0].has_value());
    EXPECT_TRUE(notices[0]->starts_with("The session file .zendro_session could not be saved (it "
                                        "could be read only in part and no copy of it could be "
                                        "kept (Operation not permitted), so it was not written "
                                        "over)"))
        << *notices[0];
  }
  sessions.begin("Solve: W2", at(1772600801));
  writer.request({_session_file_path(), sessions, {}, {}});
  writer.wait_until_written();
  EXPECT_EQ(writer.last_failure(), std::nullopt);
  const std::vector<std::filesystem::path> copies = set_aside_files();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_bytes(copies[0]), LONE_SURROGATE_IN_OLDEST);
  EXPECT_EQ(file.load().restored->sessions._output_session_ids.size(), 4u);
}

// Windows A and B; B solves and closes; A's next save reads B's session and writes it; another
// program then damages the file. A's next save keeps B's session as A read it last, and the
// copy keeps the damaged file. A session another window deletes from a file read whole stays
// deleted.
TEST_F(SessionFileTest, ASaveKeepsTheSessionsItReadBeforeWhereItCannotReadThemNow) {
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> damage;
  } cases[] = {
      {"the file cut", [](const std::string& text) { return text.substr(0, text.size() / 2); }},
      {"B's console text null",
       [](const std::string& text) {
         const std::string console = R"("Solve: B1\nB's output\n")";
         return text.substr(0, text.find(console)) + "null" +
                text.substr(text.find(console) + console.size());
       }},
      {"B's model text no text",
       [](const std::string& text) {
         const std::string model = R"("B's model")";
         return text.substr(0, text.find(model)) + "5" +
                text.substr(text.find(model) + model.size());
       }},
      {"the console texts no object",
       [](const std::string& text) {
         const std::string member = R"("output_sessions": {)";
         return text.substr(0, text.find(member)) + R"("output_sessions": 5, "other": {)" +
                text.substr(text.find(member) + member.size());
       }},
      {"the list of sessions no array",
       [](const std::string& text) { return with_member(text, "output_session_ids", "{}"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_afresh();
    SessionWriter a(logger, nullptr);
    OutputSessions a_sessions;
    const auto [a1, b1] = a_then_b_solve(a, a_sessions);
    const std::string a2 = a_sessions.begin("Solve: A2", at(1772600003));
    save_in(a, a_sessions);
    const std::string damaged = c.damage(read_bytes(SESSION_FILE_NAME));
    write_bytes(SESSION_FILE_NAME, damaged);

    const std::string a3 = a_sessions.begin("Solve: A3", at(1772600004));
    save_in(a, a_sessions);
    const OutputSessions kept = restore_session_document(read_bytes(SESSION_FILE_NAME)).sessions;
    EXPECT_EQ(kept._output_session_ids, (std::vector<std::string>{a3, a2, b1, a1}));
    EXPECT_EQ(kept.text_of(b1), "Solve: B1\nB's output\n");
    EXPECT_EQ(kept._get_output_session_artifacts(b1), (SessionSnapshot{"B's model", "B's data"}));
    const std::vector<std::filesystem::path> copies = set_aside_files();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read_bytes(copies[0]), damaged);

    {
      SessionWriter b(logger, nullptr);
      OutputSessions b_sessions = file.load().restored->sessions;
      b.own_sessions(b_sessions._output_session_ids);
      b_sessions._output_session_ids.erase(b_sessions._output_session_ids.begin() + 2); // B1
      save_in(b, b_sessions);
    }
    const std::string a4 = a_sessions.begin("Solve: A4", at(1772600005));
    save_in(a, a_sessions);
    EXPECT_EQ(file.load().restored->sessions._output_session_ids,
              (std::vector<std::string>{a4, a3, a2, a1}));
  }
}

// Three windows opening one damaged file at once make one copy of it, and each names that one;
// a save of a fourth window that meets the same file names it too.
TEST_F(SessionFileTest, WindowsOpeningOneDamagedFileAtOnceMakeOneCopy) {
  write_bytes(SESSION_FILE_NAME, LONE_SURROGATE_IN_OLDEST);
  int start[2];
  int told[2];
  ASSERT_EQ(::pipe(start), 0);
  ASSERT_EQ(::pipe(told), 0);
  std::vector<pid_t> windows;
  for (int window = 0; window < 3; ++window) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(start[1]);
      ::close(told[0]);
      char go = 0;
      const bool started = ::read(start[0], &go, 1) == 0; // the parent closed its end
      const SessionLoad load = file.load(at(1772600767 + window));
      const std::string notice = (load.notices.size() == 1 ? load.notices[0] : "?") + "\n";
      const bool written =
          ::write(told[1], notice.data(), notice.size()) == static_cast<ssize_t>(notice.size());
      ::_exit(started && written ? 0 : 1);
    }
    windows.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  ::close(told[1]);
  for (pid_t child : windows) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string notices;
  char buffer[4096];
  for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) > 0;) {
    notices.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(told[0]);
  const std::vector<std::filesystem::path> copies = set_aside_files();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_bytes(copies[0]), LONE_SURROGATE_IN_OLDEST);
  const std::string notice = READ_IN_PART + copies[0].filename().string() + ".\n";
  EXPECT_EQ(notices, notice + notice + notice);

  std::optional<std::string> saved;
  {
    SessionWriter fourth(logger, [&](const std::optional<std::string>& told) { saved = told; });
    fourth.request({_session_file_path(), {}, {}, {}});
  }
  EXPECT_EQ(set_aside_files(), copies);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->ends_with(KEPT_AS + copies[0].filename().string() + ".")) << *saved;
}

// A session file that is a link to a file elsewhere, read in part, is copied as the file it
// links to: a regular file in the folder with that file's bytes, which the notice names. No save
// writes through the link.
TEST_F(SessionFileTest, ALinkedSessionFileIsCopiedAsTheFileItLinksTo) {
  std::filesystem::create_directory("elsewhere");
  const std::filesystem::path target = folder.path() / "elsewhere" / "history.json";
  write_bytes(target, LONE_SURROGATE_IN_OLDEST);
  std::filesystem::create_symlink(target, SESSION_FILE_NAME);
  const SessionLoad load = file.load(at(1772600767));
  const std::vector<std::filesystem::path> copies = set_aside_files();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(copies[0])));
  EXPECT_EQ(read_bytes(copies[0]), LONE_SURROGATE_IN_OLDEST);
  EXPECT_EQ(load.notices, std::vector<std::string>{
                              "The session file .zendro_session could be read only in part (the "
                              "log names what was left out); a copy of the file it links to was "
                              "kept as " +
                              copies[0].filename().string() + "."});
  solve_once_and_close(logger, load, "Solve: W1", at(1772600800));
  EXPECT_TRUE(std::filesystem::is_symlink(SESSION_FILE_NAME));
  EXPECT_EQ(read_bytes(target), LONE_SURROGATE_IN_OLDEST);
}

// A save keeps the permissions of the file it replaces: one made read-only stays read-only
// (the save still writes the history, as the file is the window's own), one kept private stays
// private.
TEST_F(SessionFileTest, ASaveKeepsThePermissionsOfTheFile) {
  for (const mode_t mode : {0444, 0600, 0640}) {
    SCOPED_TRACE(mode);
    OutputSessions sessions;
    sessions.begin("Solve: " + std::to_string(mode), at(1772600001));
    write_bytes(SESSION_FILE_NAME, "{}");
    ASSERT_EQ(::chmod(SESSION_FILE_NAME, mode), 0);
    ASSERT_EQ(save({_session_file_path(), sessions, {}, {}}), std::nullopt);
    struct stat info {};
    ASSERT_EQ(::stat(SESSION_FILE_NAME, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(file.load().restored->sessions._output_session_ids.size(), 1u);
  }
}

// Whatever the umask, a save gives its new file and the copy of a damaged file the file's bits.
TEST_F(SessionFileTest, ASaveAndItsCopyTakeTheFilesBitsWhateverTheUmask) {
  const test_support::ProcessUmask umask(077);
  for (const mode_t mode : {mode_t{0640}, mode_t{0604}}) {
    SCOPED_TRACE(mode);
    expect_a_save_over_a_cut_file_keeps(mode);
  }
}

// However long the reader's error, a notice of a copy fits the status bar whole, its detail cut
// short instead of the copy's name: at the load, which sets the file aside, and at a save.
TEST_F(SessionFileTest, ANoticeOfACopyNamesItWithinTheStatusBarsLimit) {
  const std::string unreadable = "{\"output_sessions\": {\"s1\": \"" + std::string(600, 'x');
  write_bytes(SESSION_FILE_NAME, unreadable + "at the load");
  const SessionLoad load = file.load(at(1772600767));
  ASSERT_EQ(load.notices.size(), 1u);
  EXPECT_EQ(shortened_for_display(load.notices[0], STATUS_TEXT_LIMIT), load.notices[0]);
  EXPECT_TRUE(load.notices[0].ends_with("; it was kept as " + FIRST_COPY_NAME + "."))
      << load.notices[0];

  write_bytes(SESSION_FILE_NAME, unreadable);
  std::optional<std::string> saved;
  {
    SessionWriter writer(logger, [&](const std::optional<std::string>& told) { saved = told; });
    writer.request({_session_file_path(), {}, {}, {}});
  }
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(shortened_for_display(*saved, STATUS_TEXT_LIMIT), *saved);
  std::vector<std::filesystem::path> copies = set_aside_files();
  ASSERT_EQ(copies.size(), 2u);
  std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) {
    return a.filename() == FIRST_COPY_NAME && b.filename() != FIRST_COPY_NAME;
  });
  EXPECT_EQ(read_bytes(copies[1]), unreadable);
  EXPECT_TRUE(saved->ends_with(KEPT_AS + copies[1].filename().string() + ".")) << *saved;
}

// Windows A and B open a history; window C solves C1 and closes; A shows another session, so
// that its save reads C1 and writes it; another program cuts the file in half; B solves, and its
// save cannot read the file, so it writes what it read last, which has no C1; A solves and
// closes, reading B's file whole. No window deleted C1: it is on file at the end.
TEST_F(SessionFileTest, ASessionMissingFromAFileWrittenFromAReadingInPartIsNotDeleted) {
  const OutputSessions history = history_on_file(8);
  SessionWriter a(logger, nullptr);
  OutputSessions a_sessions = opened(a);
  SessionWriter b(logger, nullptr);
  OutputSessions b_sessions = opened(b);
  std::string c1;
  {
    SessionWriter c(logger, nullptr);
    OutputSessions c_sessions = opened(c);
    c1 = c_sessions.begin("Solve: C1", at(1772600010));
    c_sessions.append("C's output\n", c1);
    save_in(c, c_sessions);
  }
  a_sessions._viewing_output_session_id = a_sessions._output_session_ids[3];
  save_in(a, a_sessions);
  ASSERT_NE(read_bytes(SESSION_FILE_NAME).find("C's output"), std::string::npos);
  const std::string whole = read_bytes(SESSION_FILE_NAME);
  write_bytes(SESSION_FILE_NAME, whole.substr(0, whole.size() / 2));
  const std::string b1 = b_sessions.begin("Solve: B1", at(1772600011));
  save_in(b, b_sessions);
  ASSERT_EQ(read_bytes(SESSION_FILE_NAME).find("C's output"), std::string::npos);
  const std::string a1 = a_sessions.begin("Solve: A1", at(1772600012));
  save_in(a, a_sessions);

  const OutputSessions kept = file.load().restored->sessions;
  std::vector<std::string> expected{a1, b1, c1};
  expected.insert(expected.end(), history._output_session_ids.begin(),
                  history._output_session_ids.end());
  EXPECT_EQ(kept._output_session_ids, expected);
  EXPECT_EQ(kept.text_of(c1), "Solve: C1\nC's output\n");
  EXPECT_EQ(set_aside_files().size(), 1u);
}

// The text with the list `member` (to its closing bracket) replaced by `value`.
std::string with_list(const std::string& text, const std::string& member,
                      const std::string& value) {
  const std::string name = "\"" + member + "\": ";
  const std::size_t at = text.find(name) + name.size();
  return text.substr(0, at) + value + text.substr(text.find(']', at) + 1);
}

// Windows A and B open a history of S1 to S3; A solves A1, and B's save reads it; A deletes S2
// and A1 and closes. However the file is found after that, B writes neither again, though it
// still lists S2: not from a whole file, nor from one cut in half (the deletions come first), nor
// where the list of sessions is damaged, nor where the list of deletions is damaged after B read
// it; nor after a later cut, from what B remembers.
TEST_F(SessionFileTest, ADeletionComesBackNowhere) {
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> damage;
    bool read_before; // B saves once between A's close and the damage
  } cases[] = {
      {"the file whole", [](const std::string& text) { return text; }, false},
      {"the file cut", [](const std::string& text) { return text.substr(0, text.size() / 2); },
       false},
      {"the list of sessions damaged",
       [](const std::string& text) { return with_list(text, "output_session_ids", "{}"); }, false},
      {"the list of deletions damaged",
       [](const std::string& text) { return with_list(text, "deleted_sessions", "5"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_afresh();
    const OutputSessions history = history_on_file(3);
    const std::string s1 = history._output_session_ids[2];
    const std::string s2 = history._output_session_ids[1];
    const std::string s3 = history._output_session_ids[0];
    SessionWriter b(logger, nullptr);
    OutputSessions b_sessions = opened(b);
    std::string a1;
    {
      SessionWriter a(logger, nullptr);
      OutputSessions a_sessions = opened(a);
      a1 = a_sessions.begin("Solve: A1", at(1772600010));
      save_in(a, a_sessions);
      b_sessions.begin("Solve: B1", at(1772600011));
      save_in(b, b_sessions);
      ASSERT_NE(read_bytes(SESSION_FILE_NAME).find("Solve: A1"), std::string::npos);
      std::erase(a_sessions._output_session_ids, s2);
      std::erase(a_sessions._output_session_ids, a1);
      save_in(a, a_sessions);
    }
    if (c.read_before) {
      b_sessions.begin("Solve: B2", at(1772600012));
      save_in(b, b_sessions);
    }
    write_bytes(SESSION_FILE_NAME, c.damage(read_bytes(SESSION_FILE_NAME)));
    b_sessions.begin("Solve: B3", at(1772600013));
    save_in(b, b_sessions);
    const std::string whole = read_bytes(SESSION_FILE_NAME);
    write_bytes(SESSION_FILE_NAME, whole.substr(0, whole.size() / 2));
    b_sessions.begin("Solve: B4", at(1772600014));
    save_in(b, b_sessions);

    const RestoredSession kept = file.load().restored.value();
    std::vector<std::string> listed = b_sessions._output_session_ids;
    std::erase(listed, s2);
    EXPECT_EQ(kept.sessions._output_session_ids, listed);
    EXPECT_EQ(kept.sessions._output_sessions.find(s2), nullptr);
    EXPECT_EQ(kept.sessions._output_sessions.find(a1), nullptr);
    EXPECT_TRUE(std::find(listed.begin(), listed.end(), s1) != listed.end());
    EXPECT_TRUE(std::find(listed.begin(), listed.end(), s3) != listed.end());
    for (const std::string& deleted : {s2, a1}) {
      EXPECT_TRUE(std::find(kept.deleted_sessions.begin(), kept.deleted_sessions.end(), deleted) !=
                  kept.deleted_sessions.end())
          << deleted;
    }
  }
}

// The file keeps the newest deletions, at most DELETIONS_KEPT of them, the newest first.
TEST_F(SessionFileTest, TheFileKeepsTheNewestDeletions) {
  history_on_file(DELETIONS_KEPT + 10);
  SessionWriter window(logger, nullptr);
  OutputSessions sessions = opened(window);
  const std::string last = sessions._output_session_ids.front();
  sessions._output_session_ids.resize(1);
  save_in(window, sessions);
  EXPECT_EQ(file.load().restored->deleted_sessions.size(), DELETIONS_KEPT);
  sessions._output_session_ids.clear();
  save_in(window, sessions);
  const RestoredSession kept = file.load().restored.value();
  EXPECT_EQ(kept.deleted_sessions.size(), DELETIONS_KEPT);
  EXPECT_EQ(kept.deleted_sessions.front(), last);
  EXPECT_TRUE(kept.sessions._output_session_ids.empty());
}

// Where the file system sets no modes (fchmod fails), every save still saves. The new file has the
// bits it was made with, the file's own less the umask; where those differ from the file's, the
// log says so once.
TEST_F(SessionFileTest, WhereModesCannotBeSetSavesGoOn) {
  const test_support::ProcessUmask umask(022);
  for (const int error : {ENOSYS, EPERM, EOPNOTSUPP}) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0664}}) {
      SCOPED_TRACE(std::to_string(error) + " " + std::to_string(mode));
      start_afresh();
      warned.clear();
      write_bytes(SESSION_FILE_NAME, "{}");
      ASSERT_EQ(::chmod(SESSION_FILE_NAME, mode), 0);
      const test_support::RefusedCall no_modes(test_support::Call::fchmod, error);
      std::vector<std::optional<std::string>> notices;
      SessionWriter writer(
          logger, [&](const std::optional<std::string>& told) { notices.push_back(told); });
      OutputSessions sessions;
      const std::string s1 = sessions.begin("Solve: S1", at(1772600001));
      save_in(writer, sessions);
      const std::string s2 = sessions.begin("Solve: S2", at(1772600002));
      save_in(writer, sessions);
      EXPECT_EQ(writer.last_failure(), std::nullopt);
      EXPECT_EQ(notices, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
      EXPECT_EQ(file.load().restored->sessions._output_session_ids,
                (std::vector<std::string>{s2, s1}));
      struct stat info {};
      ASSERT_EQ(::stat(SESSION_FILE_NAME, &info), 0);
      EXPECT_EQ(info.st_mode & 07777, mode & ~mode_t{022});
      EXPECT_EQ(warned.size(), mode == 0600 ? 0u : 1u);
      for (const std::string& warning : warned) {
        EXPECT_TRUE(warning.starts_with("The permission bits of .zendro_session could not be kept"))
            << warning;
      }
    }
  }
}

// A save makes its new file, and the copy of a damaged file, with the file's own permission bits,
// so that neither is ever more open than the file while it is written. With fchmod refused
// nothing changes a mode after the file is made, so the files show the mode they were made with.
TEST_F(SessionFileTest, ASavesFilesAreMadeNoMoreOpenThanTheFile) {
  const test_support::ProcessUmask umask(022);
  const test_support::RefusedCall no_modes(test_support::Call::fchmod, EPERM);
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0400}}) {
    SCOPED_TRACE(mode);
    expect_a_save_over_a_cut_file_keeps(mode);
  }
}

// A history longer than the most a reader takes put in place while a window is open blocks every
// save of the window: the notice says how to go on, and once the file is moved aside the next
// save writes the history.
TEST_F(SessionFileTest, AHistoryTooLongToReadTellsHowToGoOn) {
  std::vector<std::optional<std::string>> notices;
  SessionWriter writer(logger,
                       [&](const std::optional<std::string>& told) { notices.push_back(told); });
  OutputSessions sessions;
  const std::string s1 = sessions.begin("Solve: S1", at(1772600001));
  save_in(writer, sessions);
  std::filesystem::resize_file(SESSION_FILE_NAME, zendro::kMaxReadBytes + 1);
  const std::string s2 = sessions.begin("Solve: S2", at(1772600002));
  save_in(writer, sessions);
  ASSERT_EQ(notices.size(), 2u);
  ASSERT_TRUE(notices[1].has_value());
  EXPECT_TRUE(notices[1]->starts_with("The session file .zendro_session could not be saved ("))
      << *notices[1];
  EXPECT_NE(notices[1]->find("move .zendro_session aside, or start the IDE in another folder"),
            std::string::npos)
      << *notices[1];
  EXPECT_EQ(notices[1]->find("next change"), std::string::npos) << *notices[1];
  EXPECT_EQ(std::filesystem::file_size(SESSION_FILE_NAME), zendro::kMaxReadBytes + 1);

  std::filesystem::rename(SESSION_FILE_NAME, "aside");
  const std::string s3 = sessions.begin("Solve: S3", at(1772600003));
  save_in(writer, sessions);
  EXPECT_EQ(notices.back(), std::nullopt);
  EXPECT_EQ(file.load().restored->sessions._output_session_ids,
            (std::vector<std::string>{s3, s2, s1}));
}

TEST(SessionDocument, AbsentValuesAndMissingFieldsAreRebuilt) {
  RestoredSession restored = restore_session_document(R"json({
    "output_session_ids": ["bare", "s2", "s3", "s4"],
    "output_session_display": {
      "s2": "2026-01-01 10:00:00 • Solve (2)",
      "s3": "no separator",
      "s4": "2026-01-01 10:00:00 • Ask"
    },
    "output_session_label": {"s4": "Mine"},
    "current_output_session_id": "",
    "viewing_output_session_id": 0,
    "model_file": false,
    "data_file": "/d.dat"
  })json");
  const OutputSessions& s = restored.sessions;
  EXPECT_EQ(*s._output_session_timestamp.find("bare"), "bare");
  EXPECT_EQ(*s._output_session_label.find("bare"), "bare");
  EXPECT_EQ(*s._output_session_timestamp.find("s2"), "2026-01-01 10:00:00");
  EXPECT_EQ(*s._output_session_label.find("s2"), "Solve (2)");
  EXPECT_EQ(*s._output_session_timestamp.find("s3"), "no separator");
  EXPECT_EQ(*s._output_session_label.find("s3"), "no separator");
  EXPECT_EQ(*s._output_session_timestamp.find("s4"), "2026-01-01 10:00:00");
  EXPECT_EQ(*s._output_session_label.find("s4"), "Mine");
  EXPECT_EQ(s.text_of("bare"), "");
  EXPECT_FALSE(s._current_output_session_id.has_value());
  EXPECT_FALSE(s._viewing_output_session_id.has_value());
  EXPECT_FALSE(restored.model_file.has_value());
  EXPECT_EQ(restored.data_file, "/d.dat");
}

TEST(SessionDocument, SnapshotValuesAreTakenAsText) {
  RestoredSession restored = restore_session_document(R"({
    "output_session_artifacts": {
      "text": "dropped",
      "null_model": {"model_text": null, "data_text": "d"},
      "others": {"x": 1},
      "number": {"model_text": 5, "data_text": [1, "a", true]}
    }
  })");
  const OutputSessions& s = restored.sessions;
  EXPECT_FALSE(s._output_session_artifacts.contains("text"));
  EXPECT_EQ(s._get_output_session_artifacts("null_model"), (SessionSnapshot{"", "d"}));
  EXPECT_TRUE(s._output_session_artifacts.contains("others"));
  EXPECT_FALSE(s._get_output_session_artifacts("others").has_snapshot());
  EXPECT_EQ(s._get_output_session_artifacts("number"), (SessionSnapshot{"5", "[1, 'a', True]"}));
}

// The document is read from the parser's events: only a document that is no object is refused,
// a syntax error anywhere still fails the parse, and each member of the wrong shape is left out
// alone, told in the order of the members whatever order the text has.
TEST(SessionDocument, OnlyADocumentThatIsNoObjectIsRefused) {
  for (const char* text : {"[]", "3", R"("text")", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(restore_session_document(text), SessionDocumentError);
  }
  EXPECT_THROW(restore_session_document(R"({"output_sessions": [1], "x": })"),
               nlohmann::json::parse_error);
  RestoredSession restored = restore_session_document(R"({
    "model_file": 1, "output_session_timestamp": [1],
    "output_sessions": {"a": 2, "b": "B"}, "\udc80": {"\udc80": 1e400}
  })");
  EXPECT_EQ(
      restored.left_out,
      (std::vector<std::string>{
          "the document holds a name with a lone surrogate escape; that member was left out",
          R"(output_sessions holds a value that is not text under "a"; that text was left out)",
          "output_session_timestamp is not an object; its texts were left out",
          "model_file is not text; it was left out"}));
  EXPECT_EQ(restored.sessions.text_of("b"), "B");
  EXPECT_FALSE(restored.sessions._output_sessions.contains("a"));
}

TEST(SessionDocument, ARepeatedNameCountsByItsLastValueInItsFirstPlace) {
  RestoredSession restored = restore_session_document(R"({
    "output_sessions": 7,
    "other": {"output_sessions": {"x": 1}, "model_file": [{"data_file": 2}]},
    "output_sessions": {"b": "B", "a": "A", "b": "B2"},
    "model_file": [1],
    "model_file": "/m.mod",
    "output_session_artifacts": {
      "gone": {"model_text": "m"}, "kept": {"model_text": "old"}, "gone": [],
      "kept": {"model_text": {"n": [1, 2.5, null]}, "data_text": "d", "data_text": ""}
    }
  })");
  const OutputSessions& s = restored.sessions;
  ASSERT_EQ(s._output_sessions.size(), 2u);
  EXPECT_EQ(s._output_sessions.begin()->first, "b");
  EXPECT_EQ(s.text_of("b"), "B2");
  EXPECT_EQ(s.text_of("a"), "A");
  EXPECT_EQ(restored.model_file, "/m.mod");
  EXPECT_FALSE(restored.data_file.has_value());
  EXPECT_FALSE(s._output_session_artifacts.contains("gone"));
  EXPECT_EQ(s._get_output_session_artifacts("kept"),
            (SessionSnapshot{"{'n': [1, 2.5, None]}", ""}));
}

TEST(SessionDocument, SnapshotsNameTheirTextsByKey) {
  RestoredSession restored = restore_session_document(R"({
    "output_session_artifacts": {
      "a": {"model_text_key": "k1", "data_text_key": "k2"},
      "b": {"model_text_key": "k1", "model_text": "in place"},
      "c": {"data_text_key": "missing"}
    },
    "snapshot_texts": {"k1": "model", "k2": "data"}
  })");
  const OutputSessions& s = restored.sessions;
  EXPECT_EQ(s._get_output_session_artifacts("a"), (SessionSnapshot{"model", "data"}));
  EXPECT_EQ(s._get_output_session_artifacts("b"), (SessionSnapshot{"model", std::nullopt}));
  EXPECT_EQ(s._get_output_session_artifacts("c"), (SessionSnapshot{std::nullopt, ""}));
  EXPECT_EQ(&s._output_session_artifacts.find("a")->get().model_text->get(),
            &s._output_session_artifacts.find("b")->get().model_text->get());
}

// A text that cannot be read whole tells the deletions it holds whole before it breaks off.
TEST(SessionDocument, ATextCutShortTellsTheDeletionsItHoldsWhole) {
  const std::string whole =
      R"({"deleted_sessions": ["s4", "s3"], "output_sessions": {"s1": "one"}})";
  const struct {
    std::string text;
    std::vector<std::string> told;
  } cases[] = {
      {whole.substr(0, whole.find("one")), {"s4", "s3"}},
      {whole.substr(0, whole.find("\"s3\"")), {}},
      {R"({"output_sessions": {"s1": "one"}, "deleted_sessions": ["s4"], "x": )", {"s4"}},
      {R"({"deleted_sessions": {"s4": "s3"}, "x": )", {}},
      {R"({"other": {"deleted_sessions": ["s4"]}, "x": )", {}},
      {R"(["s4", "s3")", {}},
      {"not JSON", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(deletions_before_damage(c.text), c.told);
  }
}

TEST(SessionDocument, AnEmptyObjectRestoresEmptyState) {
  RestoredSession restored = restore_session_document("{}");
  EXPECT_TRUE(restored.sessions._output_session_ids.empty());
  EXPECT_TRUE(restored.sessions._output_sessions.empty());
  EXPECT_FALSE(restored.model_file.has_value());
}

TEST(RestoredFiles, OnlyRegularFilesAreRead) {
  TempFolder folder;
  write_bytes(folder.file("m.mod"), "int n = 1;\r\n");
  ASSERT_EQ(::mkfifo(folder.file("fifo.mod").c_str(), 0600), 0);

  RestoredFile regular = read_restored_file(folder.file("m.mod"), "model");
  EXPECT_EQ(regular.path, folder.file("m.mod"));
  EXPECT_EQ(regular.text, "int n = 1;\n");
  EXPECT_FALSE(regular.notice.has_value());

  RestoredFile missing = read_restored_file(folder.file("gone.mod"), "model");
  EXPECT_FALSE(missing.path.has_value());
  EXPECT_FALSE(missing.notice.has_value());

  for (const std::string& refused : {folder.file("fifo.mod"), folder.path().string()}) {
    RestoredFile result = read_restored_file(refused, "data");
    EXPECT_FALSE(result.path.has_value());
    ASSERT_TRUE(result.notice.has_value());
    EXPECT_NE(result.notice->find("data file that is not a regular file"), std::string::npos);
    EXPECT_NE(result.notice->find(refused), std::string::npos);
  }
}

} // namespace
} // namespace kelvane
