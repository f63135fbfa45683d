// The session file ".zendro_session" in the working folder: the output sessions and the
// paths of the model and data files, carried from one run to the next.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "kelvane_app/core/output_sessions.hpp"
#include "zendro/posix/safe_file.hpp"
#include "zendro/posix/text_file.hpp"
#include "zendro/values/logger.hpp"

namespace kelvane {

inline constexpr const char* SESSION_FILE_NAME = ".zendro_session";

// The working folder joined with ".zendro_session"; the bare name when the folder is unknown.
std::string _session_file_path();

// UTC time in ISO 8601 with "+00:00", the fraction left out when it is zero.
std::string utc_iso_timestamp(SessionClock::time_point when);

// How many deletions the file keeps, the newest: a window that still lists a session deleted
// since would have to sit through this many deletions elsewhere without a save before it could
// bring the session back.
inline constexpr std::size_t DELETIONS_KEPT = 1000;

// The file's text: the members in their fixed order, two-space indentation, UTF-8 characters
// unescaped, no final line break. "deleted_sessions" comes first, so that a file cut short still
// tells the sessions windows deleted (newest deletion first). Each distinct snapshot text is
// written once, in "snapshot_texts" under a key of its own, and a snapshot names the keys of its
// texts ("model_text_key", "data_text_key").
std::string session_document_text(const OutputSessions& sessions,
                                  const std::optional<std::string>& model_file,
                                  const std::optional<std::string>& data_file,
                                  SessionClock::time_point saved_at,
                                  const std::vector<std::string>& deleted_sessions = {});

// What a readable file restores. Identifiers and paths are set only when the document
// sets them.
struct RestoredSession {
  OutputSessions sessions;
  std::optional<std::string> model_file;
  std::optional<std::string> data_file;
  // The sessions windows deleted, newest deletion first; where the document could not be read,
  // those it holds whole before the damage.
  std::vector<std::string> deleted_sessions;
  // What the document held that could not be read, and the snapshot texts it named without
  // holding them: one line each, naming the member and the session or key.
  std::vector<std::string> left_out;
  // Where what was left out belonged: the sessions that lost an entry to it; every session, where
  // it was a member that holds an entry of each (or a name that may have been one); the list,
  // where a session may be missing from it.
  std::unordered_set<std::string> sessions_in_part;
  bool every_session_in_part = false;
  bool list_in_part = false;

  // True when nothing of the session was left out.
  bool read_whole(const std::string& id) const {
    return !every_session_in_part && !sessions_in_part.contains(id);
  }
};

struct SessionLoad {
  std::optional<RestoredSession> restored;
  // Reports for the user: a damaged file that was set aside, or read in part and copied.
  std::vector<std::string> notices;
  // The version read in part whose copy was kept; none where no copy could be kept.
  std::optional<zendro::FileIdentity> copied;
};

// The state a document text restores, with labels and time stamps rebuilt where missing; a
// snapshot's texts may be given in place (as earlier versions wrote them) or by key. Equal
// texts share one buffer. What cannot be read is left out (read_session_document); throws on
// text that is not JSON or a document that is not an object.
RestoredSession restore_session_document(const std::string& text);

// What one save writes: the state when the save was asked for, and the file's path then.
struct SessionState {
  std::string path;
  OutputSessions sessions;
  std::optional<std::string> model_file;
  std::optional<std::string> data_file;
};

// What one window's saves know of the file between them: the sessions that are its own
// (listed in a state it saved, or loaded at its start, and not deleted since), the sessions it
// knows were deleted (here or in another window, newest first, at most DELETIONS_KEPT), the file
// its last save left, the last good reading of each session on file, and how many of the oldest
// sessions that save left out for the file's length; the version of the file it last kept (or
// met) a copy of, read in part or not at all, and its notice of the copy; whether it logged that
// the file's permission bits could not be kept.
struct SessionFileMemory {
  std::unordered_set<std::string> own_ids;
  std::vector<std::string> deleted;
  std::optional<zendro::FileIdentity> written;
  // The sessions the last save wrote, each one read whole from the file since in place of its
  // entries, and each one a list read whole no longer names dropped.
  OutputSessions seen;
  std::size_t left_out = 0;
  std::optional<zendro::FileIdentity> copied;
  std::optional<std::string> copy_notice;
  bool told_of_modes = false;
};

// The sessions of `own`, and beside them every session listed `on_file` whose id is not one of
// `own_ids`: another window's, placed by its time stamp among the newest-first rows. A session
// of this window's own that it no longer lists stays deleted.
OutputSessions with_other_windows_sessions(const OutputSessions& own, const OutputSessions& on_file,
                                           const std::unordered_set<std::string>& own_ids);

// Why a save failed (the system's text), and whether no later save can succeed before the user
// moves the file aside: a link, folder or FIFO at its name, or a file too long to read.
struct SaveFailure {
  std::string reason;
  bool lasting = false;
};

// The notice for a save that failed, the window going on: what the user can do where no later
// save can succeed.
std::string save_failure_notice(const SaveFailure& failure);

// The notice for a save that left out its `sessions` oldest sessions, the file being no longer
// than `limit` bytes.
std::string left_out_notice(std::size_t sessions, std::size_t limit);

class SessionFile {
public:
  // A file is written no longer than `size_limit` bytes, the most the loader reads.
  explicit SessionFile(const zendro::Logger& logger, std::size_t size_limit = zendro::kMaxReadBytes)
      : logger_(logger), size_limit_(size_limit) {}

  std::size_t size_limit() const noexcept { return size_limit_; }

  // Writes the file under a lock on its folder (where its file system locks folders), so that
  // windows sharing the folder take turns: the file is read again (unless it is the one this
  // memory's last save left), the other windows' sessions on it are kept
  // (with_other_windows_sessions), each session it cannot read whole now, or does not list, taken
  // as it was read last (memory.seen). A session leaves the file only where a window deleted it:
  // the sessions this window no longer lists, and those the file names deleted, are recorded in
  // the file and left out of it, whichever window lists them. A version that could be read only
  // in part or not at all is
  // first kept beside it as a copy of its own (memory.copy_notice tells so), once per version
  // whatever the number of windows, and where no copy can be kept the file is not written over.
  // The text is written under a fresh name of its own, made with the file's permission bits, and
  // renamed over the file; where its file system sets no modes it is saved all the same, which
  // is logged once. When the text would be longer than the size limit, the oldest sessions are
  // left out of it (memory.left_out counts them). Anything but a regular file at the file's name
  // is refused. A failure is logged and returned, never raised (save_failure_notice makes the
  // user's notice of it); the fresh name is removed whatever happened.
  std::optional<SaveFailure> write(const SessionState& state,
                                   SessionFileMemory& memory) const noexcept;

  // Reads the file when there is one (through a link at its name), under the folder's lock where
  // it can be had. A file that cannot be read or restored is logged, renamed aside with a time
  // stamp so the next save cannot overwrite it, and reported in the notices. What a restored
  // file left out is logged as warnings, one each, and the file's bytes are kept beside it as a
  // copy of their own under the same kind of name (or an earlier copy of the same bytes is named),
  // which the notices report; where no copy can be kept, they say the file is not written over.
  SessionLoad load(SessionClock::time_point now = SessionClock::now()) const;

private:
  SessionLoad load_from(const zendro::Folder& folder, const std::string& name,
                        SessionClock::time_point now) const;
  void write_merged(const SessionState& state, SessionFileMemory& memory) const;
  OutputSessions sessions_on_file(const zendro::Folder& folder, const std::string& name,
                                  SessionFileMemory& memory) const;

  const zendro::Logger& logger_;
  std::size_t size_limit_;
};

// Saves the session file on a thread of its own, so that the window's thread only copies the
// state (its texts are shared, not copied). A request still waiting is replaced by a newer
// one, so the file always receives the latest state; a write under way finishes first, and
// the destructor still writes what is waiting. A state the file already holds (all but the
// time of the write) is not written again while the file is there.
class SessionWriter {
public:
  // Called on the writer's thread after each write with its notice for the user: the copy it
  // kept of a file it could not read whole, and why it failed or how many of the oldest
  // sessions it left out; none when it wrote everything and kept no copy.
  using Outcome = std::function<void(const std::optional<std::string>& notice)>;

  SessionWriter(const zendro::Logger& logger, Outcome outcome,
                std::size_t size_limit = zendro::kMaxReadBytes);
  ~SessionWriter();
  SessionWriter(const SessionWriter&) = delete;
  SessionWriter& operator=(const SessionWriter&) = delete;

  void request(SessionState state);
  // Sessions that are this window's own from the start (those loaded from the file): one that
  // is no longer requested has been deleted here, and is not kept as another window's. A file
  // the load `copied` is not copied again by a save that finds it unchanged.
  void own_sessions(const std::vector<std::string>& ids,
                    const std::optional<zendro::FileIdentity>& copied = std::nullopt);
  // Returns once every request made before the call has been written or has failed.
  void wait_until_written();
  // The same, waiting at most `limit`: false when a write is still waiting or under way then.
  bool wait_until_written(std::chrono::milliseconds limit);
  // Why the last write failed (the system's text); none when it succeeded or none was made.
  std::optional<std::string> last_failure();

private:
  void run();
  // The save's failure, none on success or when the file holds the state already.
  std::optional<SaveFailure> write_unless_on_file(SessionState state);
  // The user's notice of a save that ended with `failure`, and of the copy it kept (told once).
  std::optional<std::string> notice_of(const std::optional<SaveFailure>& failure);

  SessionFile file_;
  Outcome outcome_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<SessionState> waiting_;
  // own_sessions' ids and copied file, for the writer's thread to take
  std::vector<std::string> claimed_ids_;
  std::optional<zendro::FileIdentity> claimed_copy_;
  // What the file received last, kept so that an unchanged state is not written again.
  std::optional<SessionState> written_;
  SessionFileMemory memory_; // the writer's thread's only
  std::optional<SaveFailure> last_failure_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_; // last: it starts once everything above is built
};

// A model or data file named by the session file, read again for its editor.
struct RestoredFile {
  std::optional<std::string> path; // set when the file was read
  std::string text;
  std::optional<std::string> notice; // set when the path was refused
};

// Paths from the session file are outside input: only a regular file is read. A missing or
// unreadable file gives no path and no notice; anything else that exists gives a notice.
RestoredFile read_restored_file(const std::string& path, const std::string& kind);

} // namespace kelvane
