/*
 * Creates output sessions and keeps their console texts, rows, labels, times and editor snapshots
 * in maps keyed by one session identifier. begin enters a new identifier in all of these maps and
 * in the list, and selects it; append then adds to its console text, and the artifact functions
 * replace or read its snapshot. Lookups of an unknown identifier give an empty or fallback value
 * instead of failing. Equal snapshot texts share one buffer to save memory.
 */
#include "kelvane_app/core/output_sessions.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <unordered_set>

namespace kelvane {
namespace {

std::string normalised_header(std::string_view header) {
  // The cast matters because isspace is undefined for negative values, which a plain char above
  // 0x7f can have.
  auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!header.empty() && is_space(header.front())) {
    header.remove_prefix(1);
  }
  while (!header.empty() && is_space(header.back())) {
    header.remove_suffix(1);
  }
  std::string lowered(header);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

} // namespace

std::string format_local_time(SessionClock::time_point when, const char* format) {
  std::time_t seconds = SessionClock::to_time_t(when);
  std::tm local{};
  // localtime_r fills the caller's own tm, while localtime returns a shared one that another
  // thread could overwrite.
  localtime_r(&seconds, &local);
  char buffer[64];
  // strftime returns 0 when the result does not fit the buffer, which gives an empty text.
  std::size_t length = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, length);
}

std::string local_timestamp(SessionClock::time_point when) {
  return format_local_time(when, "%Y-%m-%d %H:%M:%S");
}

std::string local_timestamp_micro(SessionClock::time_point when) {
  auto since_epoch = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch());
  auto micros = static_cast<long>(since_epoch.count() % 1000000);
  // A reading before the epoch leaves a negative remainder; -250000 becomes 750000. The value then
  // has at most six digits, which with the dot and the terminator fill fraction exactly.
  if (micros < 0) {
    micros += 1000000;
  }
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%06ld", micros);
  return local_timestamp(when) + fraction;
}

// The first matching prefix wins, so the general "genai:" must stay behind the longer ones:
// "GenAI: Generating model" gives "Generate", not "GenAI".
std::string OutputSessions::_label_for_output_session(std::string_view header) {
  static constexpr std::pair<std::string_view, const char*> prefixes[] = {
      {"genai: generating", "Generate"},
      {"genai: requesting feedback", "Ask"},
      {"solve:", "Solve"},
      {"export model", "Export"},
      {"genai:", "GenAI"},
  };
  std::string normalised = normalised_header(header);
  for (const auto& [prefix, label] : prefixes) {
    if (normalised.starts_with(prefix)) {
      return label;
    }
  }
  return "Session";
}

std::string OutputSessions::_make_output_session_display(
    const std::string& timestamp, const std::string& label,
    const std::optional<std::string>& exclude_session_id) const {
  std::unordered_set<std::string> taken;
  for (const auto& [id, display] : _output_session_display) {
    // The excluded session's own row does not count as taken, so it can get the same text again
    // without a number. With nullopt this holds for every id, and all rows count.
    if (id != exclude_session_id) {
      taken.insert(display);
    }
  }
  std::string base = timestamp + " \xE2\x80\xA2 " + label;
  if (!taken.contains(base)) {
    return base;
  }
  // The row without a number stands for the first, so the next with the same second and label ends
  // in " (2)".
  for (int n = 2;; ++n) {
    std::string candidate = base + " (" + std::to_string(n) + ")";
    if (!taken.contains(candidate)) {
      return candidate;
    }
  }
}

// Looks in every store, because an identifier found in just one would still clash with a new
// session. append, for one, can create a console text for an identifier that is not in the list.
bool OutputSessions::is_known(const std::string& session_id) const {
  return _output_sessions.contains(session_id) || _output_session_display.contains(session_id) ||
         _output_session_label.contains(session_id) ||
         _output_session_timestamp.contains(session_id) ||
         _output_session_artifacts.contains(session_id) ||
         std::find(_output_session_ids.begin(), _output_session_ids.end(), session_id) !=
             _output_session_ids.end();
}

std::string OutputSessions::begin(const std::string& header, SessionClock::time_point now) {
  // Cut to the precision of the identifier, so each added microsecond gives a different text to
  // try.
  auto reading = std::chrono::time_point_cast<std::chrono::microseconds>(now);
  while (is_known(local_timestamp_micro(reading))) {
    reading += std::chrono::microseconds(1);
  }
  // Taken from reading, not now, so that it agrees with the identifier even when the added
  // microseconds reach the next second.
  std::string timestamp = local_timestamp(reading);
  std::string label = _label_for_output_session(header);
  std::string display = _make_output_session_display(timestamp, label);
  std::string id = local_timestamp_micro(reading);
  _output_sessions.set(id, header.empty() ? std::string() : header + "\n");
  _output_session_display.set(id, display);
  _output_session_label.set(id, label);
  _output_session_timestamp.set(id, timestamp);
  if (!_output_session_artifacts.contains(id)) {
    _output_session_artifacts.set(id, SessionSnapshot{});
  }
  _output_session_ids.insert(_output_session_ids.begin(), id);
  _current_output_session_id = id;
  _viewing_output_session_id = id;
  return id;
}

void OutputSessions::_record_output_session_artifacts(const std::optional<std::string>& session_id,
                                                      std::optional<std::string> model_text,
                                                      std::optional<std::string> data_text) {
  if (!session_id || session_id->empty()) {
    return;
  }
  // Only the entry kept is copied: a long text given is moved in, the one it replaces is not
  // read.
  const CopyOnWrite<SessionSnapshot>* stored = _output_session_artifacts.find(*session_id);
  SessionSnapshot snapshot;
  snapshot.model_text = model_text ? shared_with_snapshots(std::move(*model_text))
                                   : (stored ? stored->get().model_text : std::nullopt);
  snapshot.data_text = data_text ? shared_with_snapshots(std::move(*data_text))
                                 : (stored ? stored->get().data_text : std::nullopt);
  // stored points into the map and must not be used after this call, which may move the entries.
  // Copies of the old snapshot keep their texts, since the entry is replaced, not edited.
  _output_session_artifacts.set(*session_id, std::move(snapshot));
}

// Returning the held text lets the new buffer go. The hash taken when given is made settles most
// comparisons without reading the texts.
SharedText OutputSessions::shared_with_snapshots(std::string text) const {
  SharedText given(std::move(text));
  for (const auto& [id, stored] : _output_session_artifacts) {
    for (const std::optional<SharedText>* held :
         {&stored.get().model_text, &stored.get().data_text}) {
      if (*held && **held == given) {
        return **held;
      }
    }
  }
  return given;
}

SharedText SharedTextPool::share(SharedText text) {
  // insert leaves an equal text already present in place, so first points to the earliest one. The
  // pool holds on to its texts, which keeps their buffers alive as long as it exists.
  return *texts_.insert(std::move(text)).first;
}

SessionSnapshot
OutputSessions::_get_output_session_artifacts(const std::optional<std::string>& session_id) const {
  if (!session_id || session_id->empty()) {
    return {};
  }
  const CopyOnWrite<SessionSnapshot>* stored = _output_session_artifacts.find(*session_id);
  // The copy is cheap, as its texts share the stored buffers.
  return stored ? stored->get() : SessionSnapshot{};
}

std::optional<std::string> OutputSessions::append(const std::string& text,
                                                  const std::optional<std::string>& session_id) {
  std::optional<std::string> target =
      session_id && !session_id->empty() ? session_id : _current_output_session_id;
  if (target && !target->empty()) {
    // An identifier without a console text gets an empty one here. edit moves to a buffer of its
    // own while a copy still shares the old one, so the appended text does not show up in that
    // copy.
    _output_sessions[*target].edit() += text;
    return target;
  }
  return std::nullopt;
}

std::string OutputSessions::text_of(const std::string& session_id) const {
  const CopyOnWrite<std::string>* text = _output_sessions.find(session_id);
  return text ? text->get() : std::string();
}

std::string OutputSessions::display_of(const std::string& session_id) const {
  const std::string* display = _output_session_display.find(session_id);
  return display ? *display : session_id;
}

} // namespace kelvane
