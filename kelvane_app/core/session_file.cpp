#include "kelvane_app/core/session_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <utility>

#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/core/session_document_reader.hpp"
#include "kelvane_app/core/text_files.hpp"
#include "kelvane_app/core/text_helpers.hpp"

namespace kelvane {
namespace {

using Json = nlohmann::ordered_json;

const char* const READ_FAILED = "Failed to read .zendro_session";
const char* const RESTORE_FAILED = "Failed to restore session state from .zendro_session";
const char* const RESTORED_IN_PART = "Restored session state from .zendro_session in part";
const char* const SAVE_FAILED = "Failed to save .zendro_session";
const char* const MODES_NOT_KEPT =
    "The permission bits of .zendro_session could not be kept (its file system sets no modes); "
    "the history is saved without them";
const char* const BULLET_SEPARATOR = " \xE2\x80\xA2 ";
// How long a save waits for another window's save to the same folder.
constexpr std::chrono::seconds LOCK_PATIENCE{10};

// The document is written in the form nlohmann's dump(2) gives it (the loader reads it with
// nlohmann), without building a JSON value first and without its character-by-character
// string writer: runs of characters that need no escape are copied whole.
void append_quoted(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) {
    out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return;
  }
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      continue;
    }
    out.append(text, run, i - run);
    run = i + 1;
    static constexpr std::pair<unsigned char, const char*> short_escapes[] = {
        {'"', "\\\""}, {'\\', "\\\\"}, {'\b', "\\b"}, {'\t', "\\t"},
        {'\n', "\\n"}, {'\f', "\\f"},  {'\r', "\\r"}};
    const auto* found = std::find_if(std::begin(short_escapes), std::end(short_escapes),
                                     [c](const auto& escape) { return escape.first == c; });
    if (found != std::end(short_escapes)) {
      out += found->second;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    }
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

// open, each item on a line of its own one level deeper, close on a line of its own; the two
// brackets alone for no items.
template <class Items, class WriteItem>
void append_container(std::string& out, const Items& items, std::size_t level, char open,
                      char close, WriteItem write_item) {
  out += open;
  if (items.begin() == items.end()) {
    out += close;
    return;
  }
  const char* separator = "\n";
  for (const auto& item : items) {
    out += separator;
    separator = ",\n";
    out.append(2 * (level + 1), ' ');
    write_item(item);
  }
  out += '\n';
  out.append(2 * level, ' ');
  out += close;
}

void append_member_name(std::string& out, std::string_view key) {
  append_quoted(out, key);
  out += ": ";
}

const std::string& text_in(const std::string& text) {
  return text;
}

const std::string& text_in(const CopyOnWrite<std::string>& text) {
  return text.get();
}

const std::string& text_in(const SharedText& text) {
  return text.get();
}

template <class Text>
void append_text_map(std::string& out, const OrderedMap<Text>& map, std::size_t level) {
  append_container(out, map, level, '{', '}', [&out](const auto& entry) {
    append_member_name(out, entry.first);
    append_quoted(out, text_in(entry.second));
  });
}

// The snapshot texts of a document: each distinct text once, in the order snapshots first name
// it, under a key made of its hash (a number added where two texts share one).
class SnapshotTexts {
public:
  explicit SnapshotTexts(const OrderedMap<CopyOnWrite<SessionSnapshot>>& snapshots) {
    for (const auto& [id, snapshot] : snapshots) {
      add(snapshot.get().model_text);
      add(snapshot.get().data_text);
    }
  }

  const std::string& key_of(const SharedText& text) const { return keys_.at(text); }
  const OrderedMap<SharedText>& by_key() const noexcept { return by_key_; }

private:
  void add(const std::optional<SharedText>& text) {
    if (!text || keys_.contains(*text)) {
      return;
    }
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016zx", text->hash());
    std::string key = hash;
    for (int n = 2; by_key_.contains(key); ++n) {
      key = hash + ("-" + std::to_string(n));
    }
    by_key_.set(key, *text);
    keys_.emplace(*text, std::move(key));
  }

  std::unordered_map<SharedText, std::string, SharedText::Hash> keys_;
  OrderedMap<SharedText> by_key_;
};

void append_snapshot(std::string& out, const SessionSnapshot& snapshot, const SnapshotTexts& texts,
                     std::size_t level) {
  std::vector<std::pair<const char*, const std::string*>> members;
  if (snapshot.model_text) {
    members.emplace_back("model_text_key", &texts.key_of(*snapshot.model_text));
  }
  if (snapshot.data_text) {
    members.emplace_back("data_text_key", &texts.key_of(*snapshot.data_text));
  }
  append_container(out, members, level, '{', '}', [&out](const auto& member) {
    append_member_name(out, member.first);
    append_quoted(out, *member.second);
  });
}

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_quoted(out, *text);
  } else {
    out += "null";
  }
}

std::size_t text_bytes(const OutputSessions& sessions, const SnapshotTexts& snapshot_texts) {
  std::size_t bytes = 0;
  for (const auto& [id, text] : sessions._output_sessions) {
    bytes += id.size() + text.get().size();
  }
  for (const auto& [key, text] : snapshot_texts.by_key()) {
    bytes += key.size() + text.get().size();
  }
  return bytes;
}

template <class V> bool same_entries(const OrderedMap<V>& a, const OrderedMap<V>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](const auto& x, const auto& y) { return x == y; });
}

// True when both states give the same file, but for the time of the write.
bool same_document(const SessionState& a, const SessionState& b) {
  const OutputSessions& x = a.sessions;
  const OutputSessions& y = b.sessions;
  return a.path == b.path && a.model_file == b.model_file && a.data_file == b.data_file &&
         x._output_session_ids == y._output_session_ids &&
         x._current_output_session_id == y._current_output_session_id &&
         x._viewing_output_session_id == y._viewing_output_session_id &&
         same_entries(x._output_session_display, y._output_session_display) &&
         same_entries(x._output_session_label, y._output_session_label) &&
         same_entries(x._output_session_timestamp, y._output_session_timestamp) &&
         same_entries(x._output_sessions, y._output_sessions) &&
         same_entries(x._output_session_artifacts, y._output_session_artifacts);
}

std::string text_before_separator(const std::string& display) {
  std::size_t at = display.find(BULLET_SEPARATOR);
  return at == std::string::npos ? display : display.substr(0, at);
}

std::string label_from_display(const std::string& display, const std::string& timestamp) {
  std::string prefix = timestamp + BULLET_SEPARATOR;
  if (!timestamp.empty() && display.starts_with(prefix)) {
    return display.substr(prefix.size());
  }
  std::size_t at = display.find(BULLET_SEPARATOR);
  return at == std::string::npos ? display
                                 : display.substr(at + std::string_view(BULLET_SEPARATOR).size());
}

void rebuild_labels_and_timestamps(OutputSessions& sessions) {
  for (const std::string& id : sessions._output_session_ids) {
    std::string display = sessions.display_of(id);
    if (!sessions._output_session_timestamp.contains(id)) {
      sessions._output_session_timestamp.set(id, text_before_separator(display));
    }
    if (!sessions._output_session_label.contains(id)) {
      sessions._output_session_label.set(
          id, label_from_display(display, *sessions._output_session_timestamp.find(id)));
    }
  }
}

std::string describe(const std::exception& failure) {
  return failure.what();
}

bool lists(const OutputSessions& sessions, const std::string& id) {
  const auto& ids = sessions._output_session_ids;
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The entry of `id` in `to` made the one in `from`, or none where `from` has none.
template <class V>
void take_entry(const OrderedMap<V>& from, OrderedMap<V>& to, const std::string& id) {
  if (const V* value = from.find(id)) {
    to.set(id, *value);
  } else {
    to.erase(id);
  }
}

// The session's entries in `to` (not its place in the list) made those it has in `from`.
void take_entries(const OutputSessions& from, OutputSessions& to, const std::string& id) {
  take_entry(from._output_sessions, to._output_sessions, id);
  take_entry(from._output_session_display, to._output_session_display, id);
  take_entry(from._output_session_label, to._output_session_label, id);
  take_entry(from._output_session_timestamp, to._output_session_timestamp, id);
  take_entry(from._output_session_artifacts, to._output_session_artifacts, id);
}

// Lists `id` before the first row with an older time stamp (the rows are newest first).
void list_by_time_stamp(OutputSessions& sessions, const std::string& id) {
  auto stamp = [&sessions](const std::string& row) {
    const std::string* found = sessions._output_session_timestamp.find(row);
    return found ? *found : std::string();
  };
  const std::string own_stamp = stamp(id);
  auto& ids = sessions._output_session_ids;
  auto older = std::find_if(ids.begin(), ids.end(),
                            [&](const std::string& row) { return stamp(row) < own_stamp; });
  ids.insert(older, id);
}

// A lower bound of the length of the sessions' document, kept as sessions are left out of it:
// the bytes of every entry's name and text, and of each distinct snapshot text once.
class DocumentBytes {
public:
  explicit DocumentBytes(const OutputSessions& sessions) {
    for (const std::string& id : sessions._output_session_ids) {
      total_ += id.size();
    }
    add_entries(sessions._output_sessions);
    add_entries(sessions._output_session_display);
    add_entries(sessions._output_session_label);
    add_entries(sessions._output_session_timestamp);
    for (const auto& [id, snapshot] : sessions._output_session_artifacts) {
      total_ += id.size();
      for_each_text(snapshot.get(), [this](const SharedText& text) {
        if (uses_[text]++ == 0) {
          total_ += text.get().size();
        }
      });
    }
  }

  std::size_t total() const noexcept { return total_; }

  // Counts out the session's entries and the snapshot texts no other session names.
  void leave_out(const OutputSessions& sessions, const std::string& id) {
    total_ -= id.size();
    take_entry(sessions._output_sessions, id);
    take_entry(sessions._output_session_display, id);
    take_entry(sessions._output_session_label, id);
    take_entry(sessions._output_session_timestamp, id);
    if (const CopyOnWrite<SessionSnapshot>* snapshot =
            sessions._output_session_artifacts.find(id)) {
      total_ -= id.size();
      for_each_text(snapshot->get(), [this](const SharedText& text) {
        if (--uses_[text] == 0) {
          total_ -= text.get().size();
        }
      });
    }
  }

private:
  template <class F> static void for_each_text(const SessionSnapshot& snapshot, F use) {
    for (const std::optional<SharedText>* text : {&snapshot.model_text, &snapshot.data_text}) {
      if (*text) {
        use(**text);
      }
    }
  }

  template <class Text> void add_entries(const OrderedMap<Text>& map) {
    for (const auto& [id, text] : map) {
      total_ += id.size() + text_in(text).size();
    }
  }

  template <class Text> void take_entry(const OrderedMap<Text>& map, const std::string& id) {
    if (const Text* text = map.find(id)) {
      total_ -= id.size() + text_in(*text).size();
    }
  }

  std::unordered_map<SharedText, std::size_t, SharedText::Hash> uses_;
  std::size_t total_ = 0;
};

template <class V>
OrderedMap<V> without(const OrderedMap<V>& map, const std::unordered_set<std::string>& ids) {
  OrderedMap<V> kept;
  for (const auto& [id, value] : map) {
    if (!ids.contains(id)) {
      kept.set(id, value);
    }
  }
  return kept;
}

// The sessions but those of `ids`, in the list and in every map.
OutputSessions without(const OutputSessions& sessions, const std::unordered_set<std::string>& ids) {
  OutputSessions kept;
  std::copy_if(sessions._output_session_ids.begin(), sessions._output_session_ids.end(),
               std::back_inserter(kept._output_session_ids),
               [&ids](const std::string& id) { return !ids.contains(id); });
  kept._output_sessions = without(sessions._output_sessions, ids);
  kept._output_session_display = without(sessions._output_session_display, ids);
  kept._output_session_label = without(sessions._output_session_label, ids);
  kept._output_session_timestamp = without(sessions._output_session_timestamp, ids);
  kept._output_session_artifacts = without(sessions._output_session_artifacts, ids);
  kept._current_output_session_id = sessions._current_output_session_id;
  kept._viewing_output_session_id = sessions._viewing_output_session_id;
  return kept;
}

// The sessions but the deleted ones; a current or viewed id of one is unset.
OutputSessions without_deleted(const OutputSessions& sessions,
                               const std::unordered_set<std::string>& deleted) {
  OutputSessions kept = without(sessions, deleted);
  for (auto* id : {&kept._current_output_session_id, &kept._viewing_output_session_id}) {
    if (*id && deleted.contains(**id)) {
      id->reset();
    }
  }
  return kept;
}

// The ids of the lists in their order, each once, the first DELETIONS_KEPT of them.
std::vector<std::string>
newest_deletions(std::initializer_list<const std::vector<std::string>*> lists) {
  std::vector<std::string> joined;
  std::unordered_set<std::string> named;
  for (const std::vector<std::string>* list : lists) {
    for (const std::string& id : *list) {
      if (joined.size() == DELETIONS_KEPT) {
        return joined;
      }
      if (named.insert(id).second) {
        joined.push_back(id);
      }
    }
  }
  return joined;
}

// The sessions of this window's own that its state no longer lists, deleted here: they are
// recorded first among the deletions, and are no longer its own.
std::vector<std::string> record_deletions_here(const OutputSessions& listed,
                                               SessionFileMemory& memory) {
  const std::unordered_set<std::string> kept(listed._output_session_ids.begin(),
                                             listed._output_session_ids.end());
  std::vector<std::string> deleted;
  for (const std::string& id : memory.own_ids) {
    if (!kept.contains(id)) {
      deleted.push_back(id);
    }
  }
  for (const std::string& id : deleted) {
    memory.own_ids.erase(id);
  }
  if (!deleted.empty()) {
    memory.deleted = newest_deletions({&deleted, &memory.deleted});
  }
  return deleted;
}

struct FittedDocument {
  std::string text;
  OutputSessions sessions; // what the text holds
  std::size_t left_out = 0;
};

// The sessions' document, the oldest sessions of the list left out while it would be longer
// than `limit`, the most a reader takes. Throws when it is longer even without any session.
FittedDocument fitted_document(OutputSessions sessions, const std::vector<std::string>& deleted,
                               const SessionState& state, std::size_t limit) {
  DocumentBytes bytes(sessions);
  std::unordered_set<std::string> left_out;
  auto oldest = sessions._output_session_ids.rbegin();
  std::size_t target = limit;
  for (;;) {
    for (; bytes.total() > target && oldest != sessions._output_session_ids.rend(); ++oldest) {
      if (left_out.insert(*oldest).second) {
        bytes.leave_out(sessions, *oldest);
      }
    }
    if (!left_out.empty()) {
      sessions = without(sessions, left_out);
      oldest = sessions._output_session_ids.rbegin();
    }
    std::string text = session_document_text(sessions, state.model_file, state.data_file,
                                             SessionClock::now(), deleted);
    if (text.size() <= limit) {
      return {std::move(text), std::move(sessions), left_out.size()};
    }
    if (sessions._output_session_ids.empty()) {
      throw std::length_error("The session file would be longer than " + std::to_string(limit) +
                              " bytes even without its sessions");
    }
    // What the bound missed (the document's punctuation and escapes) goes with more sessions.
    const std::size_t excess = text.size() - limit;
    target = bytes.total() > excess ? bytes.total() - excess : 0;
  }
}

// The folder's lock, or none where its file system has no lock for a folder (flock on NFS
// refuses one): the save then goes on unlocked, still keeping the sessions it finds on file.
// Another window holding the lock past the patience is a failed save.
std::optional<zendro::FolderLock> folder_lock(const zendro::Folder& folder) {
  try {
    return std::optional<zendro::FolderLock>(std::in_place, folder, LOCK_PATIENCE);
  } catch (const std::system_error& error) {
    if (error.code().value() == EWOULDBLOCK) {
      throw;
    }
    return std::nullopt;
  }
}

// The folder's lock for a load, where it can be had: a load goes on without it rather than fail.
std::optional<zendro::FolderLock> folder_lock_for_load(const zendro::Folder& folder) {
  try {
    return std::optional<zendro::FolderLock>(std::in_place, folder, LOCK_PATIENCE);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// The time stamp of a damaged file's name: its local time with '-' for ' ' and '.' for ':'.
std::string damaged_stamp(SessionClock::time_point now) {
  std::string stamp = local_timestamp(now);
  for (char& c : stamp) {
    c = (c == ' ') ? '-' : (c == ':') ? '.' : c;
  }
  return stamp;
}

// "<name>.damaged-<stamp>", with "-<n>" after it from the second on.
std::string damaged_name(const std::string& name, const std::string& stamp, int n) {
  return name + ".damaged-" + stamp + (n < 2 ? std::string() : "-" + std::to_string(n));
}

// The name of a copy kept earlier beside the file `name` that holds exactly `bytes`: a regular
// file of a damaged name. None when there is none.
std::optional<std::string> earlier_copy(const zendro::Folder& folder, const std::string& name,
                                        const std::string& bytes) {
  const std::string prefix = name + ".damaged-";
  for (const std::string& entry : zendro::entry_names(folder)) {
    struct stat info {};
    if (!entry.starts_with(prefix) ||
        ::fstatat(folder.fd(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) != bytes.size()) {
      continue;
    }
    try {
      const std::optional<FileVersion> copy = read_file_version(folder, entry, false);
      if (copy && copy->bytes == bytes) {
        return entry;
      }
    } catch (const std::runtime_error&) {
      // Changed since it was looked at: no copy of these bytes.
    }
  }
  return std::nullopt;
}

// Keeps the version of the file `name` beside it as a file of its own, which no write to the
// file changes, under the first free damaged name of the stamp of `now`, unless an earlier copy
// holds the same bytes; the name of the copy. Called under the folder's lock, so that windows
// meeting one version keep one copy of it. Throws std::system_error.
std::string keep_copy(const zendro::Folder& folder, const std::string& name,
                      const FileVersion& version, SessionClock::time_point now) {
  if (std::optional<std::string> earlier = earlier_copy(folder, name, version.bytes)) {
    return *earlier;
  }
  zendro::StagedFile staged(folder, name, version.permissions);
  staged.keep_permissions(version.permissions); // made no more open than the file, at worst
  staged.write(version.bytes);
  const std::string stamp = damaged_stamp(now);
  for (int n = 1;; ++n) {
    std::string copy = damaged_name(name, stamp, n);
    if (staged.place_if_free(copy)) {
      return copy;
    }
  }
}

// What a notice says of the copy of the version kept as `copy`.
std::string kept_as(const std::string& copy, const FileVersion& version) {
  return std::string(version.linked ? "a copy of the file it links to" : "a copy of it") +
         " was kept as " + copy + ".";
}

// Why a step failed: the system's text for a failed system call, else the failure's own.
std::string reason_of(const std::exception& failure) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
    return system->code().message();
  }
  return failure.what();
}

// How a version of the file was damaged: read in part, or not at all for `failure`.
struct Damage {
  std::optional<std::string> failure;

  // The user's notice of it, then `when` (empty, or " before this save") and what became of the
  // file; the failure's text is cut short where the whole would not fit the status bar.
  std::string notice(std::string_view when, std::string_view outcome) const {
    const std::string file = "The session file " + std::string(SESSION_FILE_NAME);
    const std::string after = std::string(when) + "; " + std::string(outcome);
    if (!failure) {
      return file + " could be read only in part (the log names what was left out)" + after;
    }
    return with_detail_shortened(file + " could not be read (", *failure, ")" + after,
                                 STATUS_TEXT_LIMIT);
  }

  // Why a save did not write over the version: no copy of it could be kept, for `reason`.
  std::string uncopied(const std::string& reason) const {
    return std::string(failure ? "it could not be read" : "it could be read only in part") +
           " and no copy of it could be kept (" + reason + "), so it was not written over";
  }
};

// A version of the file read as the document: what it restores, and how it was damaged. A
// version not read at all restores nothing, and any session may be missing from it.
struct Reading {
  RestoredSession restored;
  std::optional<Damage> damage;
};

// The document the file's bytes hold, read from the bytes themselves where they are UTF-8 text
// with LF line ends (as the window writes it), else from the text read_text_file makes of them.
RestoredSession restore_file_bytes(const std::string& bytes, const std::string& path) {
  if (is_valid_utf8(bytes) && bytes.find('\r') == std::string::npos) {
    return restore_session_document(bytes);
  }
  return restore_session_document(text_of_file(bytes, path));
}

// The session listed last in `to`, its entries those it has in `from`.
void list_last(const OutputSessions& from, OutputSessions& to, const std::string& id) {
  take_entries(from, to, id);
  to._output_session_ids.push_back(id);
}

// The sessions of a reading of the file but the `deleted` ones, each one it could not read
// whole, or does not list, taken from the last good reading `seen` where that has it: a session
// missing from a file that a window wrote from a reading in part is not deleted. `seen` becomes
// the last good reading again: it takes each session read whole, and drops each one deleted.
OutputSessions with_last_good_readings(const RestoredSession& reading, OutputSessions& seen,
                                       const std::unordered_set<std::string>& deleted) {
  OutputSessions sessions = without(reading.sessions, deleted);
  const std::unordered_set<std::string> listed(sessions._output_session_ids.begin(),
                                               sessions._output_session_ids.end());
  OutputSessions last_good;
  for (const std::string& id : seen._output_session_ids) {
    const bool on_list = listed.contains(id);
    if (deleted.contains(id) || (on_list && reading.read_whole(id))) {
      continue;
    }
    take_entries(seen, sessions, id);
    if (!on_list) {
      list_by_time_stamp(sessions, id);
    }
    list_last(seen, last_good, id);
  }
  for (const std::string& id : sessions._output_session_ids) {
    if (listed.contains(id) && reading.read_whole(id)) {
      list_last(sessions, last_good, id);
    }
  }
  seen = std::move(last_good);
  return sessions;
}

// The version read as the document; what cannot be read at all is logged.
Reading read_document(const zendro::Logger& logger, const FileVersion& version,
                      const std::string& path) {
  Reading reading;
  const char* logged = READ_FAILED;
  try {
    reading.restored = restore_file_bytes(version.bytes, path);
    if (!reading.restored.left_out.empty()) {
      reading.damage.emplace();
    }
    return reading;
  } catch (const nlohmann::json::parse_error& failure) {
    reading.damage = Damage{describe(failure)};
  } catch (const FileError& failure) {
    reading.damage = Damage{describe(failure)};
  } catch (const std::exception& failure) {
    logged = RESTORE_FAILED;
    reading.damage = Damage{describe(failure)};
  }
  logger.error(std::string(logged) + "\n" + *reading.damage->failure);
  reading.restored.deleted_sessions = deletions_before_damage(version.bytes);
  reading.restored.every_session_in_part = true;
  reading.restored.list_in_part = true;
  return reading;
}

// Logs what the reading left out, a warning each.
void warn_left_out(const zendro::Logger& logger, const RestoredSession& restored) {
  for (const std::string& left_out : restored.left_out) {
    logger.warning(std::string(RESTORED_IN_PART) + "\n" + left_out);
  }
}

// Renames the damaged file aside under a time-stamped name, so that no save writes over it; the
// user's notice of it.
std::string set_aside(const zendro::Logger& logger, const std::string& path,
                      SessionClock::time_point now, const Damage& damage) {
  const std::string stamp = damaged_stamp(now);
  std::string aside = damaged_name(path, stamp, 1);
  for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n) {
    aside = damaged_name(path, stamp, n);
  }
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    const std::string reason = std::error_code(errno, std::generic_category()).message();
    logger.error("Failed to set aside .zendro_session");
    return damage.notice("", "it could not be set aside (" + reason +
                                 "), and no save writes over it before a copy of it is kept.");
  }
  return damage.notice("", "it was kept as " + base_name(aside) + ".");
}

// The folder of a path, as write() and load() name it.
zendro::Folder folder_of(const std::filesystem::path& path) {
  return zendro::Folder(path.parent_path().empty() ? "." : path.parent_path());
}

} // namespace

std::string _session_file_path() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  if (error) {
    return SESSION_FILE_NAME;
  }
  return (folder / SESSION_FILE_NAME).string();
}

std::string utc_iso_timestamp(SessionClock::time_point when) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch());
  std::time_t seconds = static_cast<std::time_t>(micros.count() / 1000000);
  long fraction = static_cast<long>(micros.count() % 1000000);
  if (fraction < 0) {
    fraction += 1000000;
    --seconds;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[64];
  std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string text(buffer, length);
  if (fraction != 0) {
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%06ld", fraction);
    text += digits;
  }
  return text + "+00:00";
}

std::string session_document_text(const OutputSessions& sessions,
                                  const std::optional<std::string>& model_file,
                                  const std::optional<std::string>& data_file,
                                  SessionClock::time_point saved_at,
                                  const std::vector<std::string>& deleted_sessions) {
  using Member = std::pair<const char*, std::function<void(std::string&)>>;
  const SnapshotTexts snapshot_texts(sessions._output_session_artifacts);
  const std::vector<Member> members{
      {"deleted_sessions",
       [&](std::string& out) {
         append_container(out, deleted_sessions, 1, '[', ']',
                          [&out](const std::string& id) { append_quoted(out, id); });
       }},
      {"output_sessions",
       [&](std::string& out) { append_text_map(out, sessions._output_sessions, 1); }},
      {"output_session_ids",
       [&](std::string& out) {
         append_container(out, sessions._output_session_ids, 1, '[', ']',
                          [&out](const std::string& id) { append_quoted(out, id); });
       }},
      {"output_session_display",
       [&](std::string& out) { append_text_map(out, sessions._output_session_display, 1); }},
      {"output_session_label",
       [&](std::string& out) { append_text_map(out, sessions._output_session_label, 1); }},
      {"output_session_timestamp",
       [&](std::string& out) { append_text_map(out, sessions._output_session_timestamp, 1); }},
      {"output_session_artifacts",
       [&](std::string& out) {
         append_container(out, sessions._output_session_artifacts, 1, '{', '}',
                          [&](const auto& entry) {
                            append_member_name(out, entry.first);
                            append_snapshot(out, entry.second.get(), snapshot_texts, 2);
                          });
       }},
      {"snapshot_texts",
       [&](std::string& out) { append_text_map(out, snapshot_texts.by_key(), 1); }},
      {"current_output_session_id",
       [&](std::string& out) { append_optional_text(out, sessions._current_output_session_id); }},
      {"viewing_output_session_id",
       [&](std::string& out) { append_optional_text(out, sessions._viewing_output_session_id); }},
      {"model_file", [&](std::string& out) { append_optional_text(out, model_file); }},
      {"data_file", [&](std::string& out) { append_optional_text(out, data_file); }},
      {"saved_at", [&](std::string& out) { append_quoted(out, utc_iso_timestamp(saved_at)); }},
  };
  std::string out;
  std::size_t bytes = text_bytes(sessions, snapshot_texts);
  out.reserve(bytes + bytes / 16 + 4096); // room for escapes and the lines around the texts
  append_container(out, members, 0, '{', '}', [&out](const Member& member) {
    append_member_name(out, member.first);
    member.second(out);
  });
  return out;
}

RestoredSession restore_session_document(const std::string& text) {
  RestoredSession restored = read_session_document(text);
  rebuild_labels_and_timestamps(restored.sessions);
  return restored;
}

OutputSessions with_other_windows_sessions(const OutputSessions& own, const OutputSessions& on_file,
                                           const std::unordered_set<std::string>& own_ids) {
  OutputSessions merged = own;
  for (const std::string& id : on_file._output_session_ids) {
    if (own_ids.contains(id) || lists(merged, id)) {
      continue;
    }
    take_entries(on_file, merged, id);
    list_by_time_stamp(merged, id);
  }
  return merged;
}

OutputSessions SessionFile::sessions_on_file(const zendro::Folder& folder, const std::string& name,
                                             SessionFileMemory& memory) const {
  const std::optional<zendro::FileIdentity> identity = zendro::regular_file_identity(folder, name);
  if (!identity) {
    return {};
  }
  if (identity == memory.written) {
    return memory.seen; // no other window wrote since
  }
  const std::optional<FileVersion> version = read_file_version(folder, name, false);
  if (!version) {
    return {};
  }
  Reading reading = read_document(logger_, *version, folder.path_of(name));
  if (reading.damage && version->identity != memory.copied) {
    if (!reading.damage->failure) {
      warn_left_out(logger_, reading.restored);
    }
    std::string copy;
    try {
      copy = keep_copy(folder, name, *version, SessionClock::now());
    } catch (const std::exception& failure) {
      throw std::runtime_error(reading.damage->uncopied(reason_of(failure)));
    }
    memory.copied = version->identity;
    memory.copy_notice = reading.damage->notice(" before this save", kept_as(copy, *version));
  }
  memory.deleted = newest_deletions({&reading.restored.deleted_sessions, &memory.deleted});
  return with_last_good_readings(reading.restored, memory.seen,
                                 {memory.deleted.begin(), memory.deleted.end()});
}

void SessionFile::write_merged(const SessionState& state, SessionFileMemory& memory) const {
  const std::filesystem::path path(state.path);
  const std::string name = path.filename().string();
  memory.copy_notice.reset();
  const zendro::Folder folder = folder_of(path);
  const std::optional<zendro::FolderLock> lock = folder_lock(folder);
  const OutputSessions on_file = sessions_on_file(folder, name, memory);
  std::unordered_set<std::string> deleted(memory.deleted.begin(), memory.deleted.end());
  for (std::string& id : record_deletions_here(state.sessions, memory)) {
    deleted.insert(std::move(id)); // also those past the bound
  }
  FittedDocument fitted = fitted_document(
      without_deleted(with_other_windows_sessions(state.sessions, on_file, memory.own_ids),
                      deleted),
      memory.deleted, state, size_limit_);
  if (!replace_file_in(folder, name, fitted.text) && !std::exchange(memory.told_of_modes, true)) {
    logger_.warning(std::string(MODES_NOT_KEPT));
  }
  memory.own_ids.insert(state.sessions._output_session_ids.begin(),
                        state.sessions._output_session_ids.end());
  memory.written = zendro::regular_file_identity(folder, name);
  memory.seen = std::move(fitted.sessions);
  memory.left_out = fitted.left_out;
}

std::optional<SaveFailure> SessionFile::write(const SessionState& state,
                                              SessionFileMemory& memory) const noexcept {
  SaveFailure failure;
  try {
    write_merged(state, memory);
    return std::nullopt;
  } catch (const zendro::NotARegularFile& error) {
    failure = {describe(error), true};
  } catch (const FileTooLarge& error) {
    failure = {describe(error), true};
  } catch (const std::exception& error) {
    failure.reason = describe(error);
  } catch (...) {
    failure.reason = "unknown error";
  }
  try {
    logger_.error(std::string(SAVE_FAILED) + "\n" + failure.reason);
    return failure;
  } catch (...) {
    return SaveFailure{SAVE_FAILED, failure.lasting};
  }
}

SessionLoad SessionFile::load(SessionClock::time_point now) const {
  const std::filesystem::path path = _session_file_path();
  if (::access(path.c_str(), F_OK) != 0) {
    return {};
  }
  try {
    const zendro::Folder folder = folder_of(path);
    const std::optional<zendro::FolderLock> lock = folder_lock_for_load(folder);
    return load_from(folder, path.filename().string(), now);
  } catch (const std::system_error& failure) { // the folder cannot be opened
    logger_.error(std::string(READ_FAILED) + "\n" + describe(failure));
    return {std::nullopt, {Damage{describe(failure)}.notice("", "it was left as it is.")}, {}};
  }
}

SessionLoad SessionFile::load_from(const zendro::Folder& folder, const std::string& name,
                                   SessionClock::time_point now) const {
  SessionLoad result;
  const std::string path = folder.path_of(name);
  std::optional<FileVersion> version;
  try {
    version = read_file_version(folder, name, true);
  } catch (const std::runtime_error& failure) {
    logger_.error(std::string(READ_FAILED) + "\n" + describe(failure));
    result.notices.push_back(set_aside(logger_, path, now, Damage{describe(failure)}));
    return result;
  }
  if (!version) {
    return result;
  }
  Reading reading = read_document(logger_, *version, path);
  if (reading.damage && reading.damage->failure) {
    result.notices.push_back(set_aside(logger_, path, now, *reading.damage));
    return result;
  }
  if (reading.damage) {
    warn_left_out(logger_, reading.restored);
    try {
      const std::string copy = keep_copy(folder, name, *version, now);
      result.copied = version->identity;
      result.notices.push_back(reading.damage->notice("", kept_as(copy, *version)));
    } catch (const std::exception& failure) {
      result.notices.push_back(
          reading.damage->notice("", "no copy of it could be kept (" + reason_of(failure) +
                                         "), so it will not be written over."));
    }
  }
  result.restored = std::move(reading.restored);
  return result;
}

std::string save_failure_notice(const SaveFailure& failure) {
  const std::string file = std::string(SESSION_FILE_NAME);
  const std::string failed = "The session file " + file + " could not be saved (" + failure.reason;
  if (failure.lasting) {
    return failed + "); the sessions are kept in memory, but no save can succeed while it is " +
           "there: move " + file + " aside, or start the IDE in another folder, to save them.";
  }
  return failed + "); the sessions are kept in memory and saved again with the next change.";
}

std::string left_out_notice(std::size_t sessions, std::size_t limit) {
  return "The session history is longer than the session file " + std::string(SESSION_FILE_NAME) +
         " can hold (" + std::to_string(limit) + " bytes): its " + std::to_string(sessions) +
         " oldest session" + (sessions == 1 ? " was" : "s were") +
         " left out of the file and will not be there when this folder is opened again.";
}

SessionWriter::SessionWriter(const zendro::Logger& logger, Outcome outcome, std::size_t size_limit)
    : file_(logger, size_limit), outcome_(std::move(outcome)), thread_([this] { run(); }) {}

SessionWriter::~SessionWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SessionWriter::request(SessionState state) {
  {
    std::lock_guard lock(mutex_);
    waiting_ = std::move(state);
  }
  changed_.notify_all();
}

void SessionWriter::own_sessions(const std::vector<std::string>& ids,
                                 const std::optional<zendro::FileIdentity>& copied) {
  std::lock_guard lock(mutex_);
  claimed_ids_.insert(claimed_ids_.end(), ids.begin(), ids.end());
  if (copied) {
    claimed_copy_ = copied;
  }
}

void SessionWriter::wait_until_written() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !waiting_ && !writing_; });
}

bool SessionWriter::wait_until_written(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return !waiting_ && !writing_; });
}

std::optional<std::string> SessionWriter::last_failure() {
  std::lock_guard lock(mutex_);
  if (!last_failure_) {
    return std::nullopt;
  }
  return last_failure_->reason;
}

std::optional<SaveFailure> SessionWriter::write_unless_on_file(SessionState state) {
  if (written_ && same_document(*written_, state) && ::access(state.path.c_str(), F_OK) == 0) {
    return std::nullopt;
  }
  written_.reset(); // its texts go back to the window's thread unshared
  std::optional<SaveFailure> failure = file_.write(state, memory_);
  if (!failure) {
    written_ = std::move(state);
  }
  return failure;
}

std::optional<std::string> SessionWriter::notice_of(const std::optional<SaveFailure>& failure) {
  std::optional<std::string> copy = std::exchange(memory_.copy_notice, std::nullopt);
  std::optional<std::string> outcome;
  if (failure) {
    outcome = save_failure_notice(*failure);
  } else if (memory_.left_out != 0) {
    outcome = left_out_notice(memory_.left_out, file_.size_limit());
  }
  if (copy && outcome) {
    return *copy + " " + *outcome;
  }
  return copy ? copy : outcome;
}

void SessionWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return waiting_ || stopping_; });
    if (!waiting_) {
      return;
    }
    SessionState state = std::move(*waiting_);
    waiting_.reset();
    memory_.own_ids.insert(claimed_ids_.begin(), claimed_ids_.end());
    claimed_ids_.clear();
    if (claimed_copy_) {
      memory_.copied = std::exchange(claimed_copy_, std::nullopt);
    }
    writing_ = true;
    lock.unlock();
    std::optional<SaveFailure> failure = write_unless_on_file(std::move(state));
    try {
      if (outcome_) {
        outcome_(notice_of(failure));
      }
    } catch (...) {
      // Telling failed (no memory to post it): the next write tells again.
    }
    lock.lock();
    last_failure_ = std::move(failure);
    writing_ = false;
    changed_.notify_all();
  }
}

RestoredFile read_restored_file(const std::string& path, const std::string& kind) {
  RestoredFile result;
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) {
    return result;
  }
  if (!std::filesystem::is_regular_file(status)) {
    result.notice = "The session file names a " + kind +
                    " file that is not a regular file; it was not opened: " + path;
    return result;
  }
  try {
    result.text = read_text_file(path);
    result.path = path;
  } catch (const FileError&) {
    result.text.clear();
  }
  return result;
}

} // namespace kelvane
