// The output sessions: every operation's console text, its list row, label, time stamp and
// editor snapshot, newest first.
#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kelvane_app/core/ordered_map.hpp"

namespace kelvane {

// A text that never changes, its copies sharing one buffer: every session that snapshots
// the same model holds it once. Its hash is taken once, as it is made.
class SharedText {
public:
  template <class T>
  requires std::constructible_from<std::string, T> &&
      (!std::same_as<std::remove_cvref_t<T>, SharedText>)SharedText(T&& text)
      : buffer_(std::make_shared<const Buffer>(std::string(std::forward<T>(text)))) {}

  const std::string& get() const noexcept { return buffer_->text; }
  std::size_t hash() const noexcept { return buffer_->hash; }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.buffer_ == b.buffer_ || (a.hash() == b.hash() && a.get() == b.get());
  }
  template <class T>
  requires std::convertible_to<const T&, std::string_view> &&
      (!std::same_as<T, SharedText>)friend bool
      operator==(const SharedText& a, const T& b) {
    return a.get() == std::string_view(b);
  }

  struct Hash {
    std::size_t operator()(const SharedText& text) const noexcept { return text.hash(); }
  };

private:
  struct Buffer {
    explicit Buffer(std::string value)
        : text(std::move(value)), hash(std::hash<std::string_view>{}(text)) {}
    std::string text;
    std::size_t hash;
  };
  std::shared_ptr<const Buffer> buffer_;
};

// Gives back equal texts sharing one buffer: the first of them it was given.
class SharedTextPool {
public:
  SharedText share(SharedText text);

private:
  std::unordered_set<SharedText, SharedText::Hash> texts_;
};

// The model and data editor texts kept with a session; each entry present only once
// recorded.
struct SessionSnapshot {
  std::optional<SharedText> model_text;
  std::optional<SharedText> data_text;

  bool has_snapshot() const noexcept { return model_text.has_value() || data_text.has_value(); }
  bool operator==(const SessionSnapshot&) const = default;
};

// A value whose copies share one buffer until one of them is changed. The session file's
// writer thread takes copies of every console text and snapshot at each save without copying
// the texts; the window's thread changes a text through edit(), which first takes a buffer of
// its own while a copy still shares it. Copies are made and edited on one thread only.
template <class T> class CopyOnWrite {
public:
  CopyOnWrite() : value_(std::make_shared<T>()) {}
  template <class U>
  requires std::convertible_to<U, T> &&
      (!std::same_as<std::remove_cvref_t<U>, CopyOnWrite>)CopyOnWrite(U&& value)
      : value_(std::make_shared<T>(std::forward<U>(value))) {}

  const T& get() const noexcept { return *value_; }

  // Equal values, known at once when both share one buffer.
  friend bool operator==(const CopyOnWrite& a, const CopyOnWrite& b) {
    return a.value_ == b.value_ || *a.value_ == *b.value_;
  }

  T& edit() {
    if (value_.use_count() != 1) {
      value_ = std::make_shared<T>(*value_);
    } else {
      // The last other owner released the buffer with a release store: its reads are done.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *value_;
  }

private:
  std::shared_ptr<T> value_;
};

using SessionClock = std::chrono::system_clock;

// The local time of `when` as strftime writes it by `format`.
std::string format_local_time(SessionClock::time_point when, const char* format);

// Local time as "%Y-%m-%d %H:%M:%S", and with ".%f" (six digits of microseconds).
std::string local_timestamp(SessionClock::time_point when);
std::string local_timestamp_micro(SessionClock::time_point when);

class OutputSessions {
public:
  OrderedMap<CopyOnWrite<std::string>> _output_sessions; // console text
  std::vector<std::string> _output_session_ids;          // list order, newest first
  OrderedMap<std::string> _output_session_display;       // list row text
  OrderedMap<std::string> _output_session_label;
  OrderedMap<std::string> _output_session_timestamp;
  OrderedMap<CopyOnWrite<SessionSnapshot>> _output_session_artifacts;
  std::optional<std::string> _current_output_session_id;
  std::optional<std::string> _viewing_output_session_id;

  static std::string _label_for_output_session(std::string_view header);

  std::string _make_output_session_display(
      const std::string& timestamp, const std::string& label,
      const std::optional<std::string>& exclude_session_id = std::nullopt) const;

  // The data side of a beginning: stores the new session first in the list and makes it
  // current and viewed. The identifier is the clock reading to the microsecond, moved on
  // by a microsecond while an existing session holds it.
  std::string begin(const std::string& header, SessionClock::time_point now);

  // Replaces the entries that are given; an entry not given (nullopt) stays as it is. A text
  // equal to one a snapshot holds shares that one's buffer.
  void _record_output_session_artifacts(const std::optional<std::string>& session_id,
                                        std::optional<std::string> model_text,
                                        std::optional<std::string> data_text);

  SessionSnapshot _get_output_session_artifacts(const std::optional<std::string>& session_id) const;

  // Appends text to session_id, or to the current session when it is absent or empty.
  // Returns the session that received it, or nothing when there was none.
  std::optional<std::string> append(const std::string& text,
                                    const std::optional<std::string>& session_id);

  // Console text of a session, empty when it has none.
  std::string text_of(const std::string& session_id) const;
  // List row text of a session, the identifier when it has none.
  std::string display_of(const std::string& session_id) const;

private:
  bool is_known(const std::string& session_id) const;
  SharedText shared_with_snapshots(std::string text) const;
};

} // namespace kelvane
