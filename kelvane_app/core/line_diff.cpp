// Myers' O(NP) comparison from dtl, run over line numbers so lines are compared once.
#include "kelvane_app/core/line_diff.hpp"

#include <dtl/dtl.hpp>

#include <cstddef>
#include <unordered_map>

#include "zendro/values/text_lines.hpp"

namespace kelvane {
namespace {

// Equal lines get equal numbers, so the comparison looks at integers.
class LineNumbering {
public:
  // Numbers are given in order of first appearance: "a", "b", "a" gives 0, 1, 0. Both texts must
  // go through one object, because ids_ carries over between calls and that is what makes equal
  // lines of the two texts match.
  std::vector<int> number(const std::vector<std::string>& lines) {
    std::vector<int> numbers;
    numbers.reserve(lines.size());
    for (const std::string& line : lines) {
      numbers.push_back(ids_.try_emplace(line, static_cast<int>(ids_.size())).first->second);
    }
    return numbers;
  }

private:
  // The keys are views into the numbered lines, so those vectors must outlive the use of this map.
  std::unordered_map<std::string_view, int> ids_;
};

// Holds added lines back until the next unchanged line or the end, while removed lines go out at
// once: add, remove, add comes out as the removal and then both additions. Call finish last, as it
// releases the held lines and moves the result away.
class DiffWriter {
public:
  DiffWriter(const std::vector<std::string>& older, const std::vector<std::string>& newer)
      : older_(older), newer_(newer) {}

  void same(std::size_t older_index) {
    flush_stretch();
    lines_.push_back({LineChange::same, older_[older_index]});
  }
  void removed(std::size_t older_index) {
    lines_.push_back({LineChange::removed, older_[older_index]});
  }
  void added(std::size_t newer_index) {
    pending_added_.push_back({LineChange::added, newer_[newer_index]});
  }
  std::vector<DiffLine> finish() {
    flush_stretch();
    return std::move(lines_);
  }

private:
  void flush_stretch() {
    for (DiffLine& line : pending_added_) {
      lines_.push_back(std::move(line));
    }
    pending_added_.clear();
  }

  // References, not copies: both vectors must outlive the writer.
  const std::vector<std::string>& older_;
  const std::vector<std::string>& newer_;
  std::vector<DiffLine> lines_;
  std::vector<DiffLine> pending_added_;
};

} // namespace

std::vector<std::string> split_lines(std::string_view text) {
  // These are views; the return copies each into a string of its own.
  const std::vector<std::string_view> lines =
      zendro::split_lines(text, zendro::LineBreaks::universal);
  return {lines.begin(), lines.end()};
}

std::vector<DiffLine> line_diff(const std::vector<std::string>& older,
                                const std::vector<std::string>& newer) {
  DiffWriter writer(older, newer);
  std::size_t prefix = 0;
  while (prefix < older.size() && prefix < newer.size() && older[prefix] == newer[prefix]) {
    writer.same(prefix++);
  }
  std::size_t suffix = 0;
  // Only lines the prefix left are counted, so the two never overlap. For older "a" and newer "a",
  // "a" the prefix takes one, older has none left, and the second "a" is an addition.
  while (suffix < older.size() - prefix && suffix < newer.size() - prefix &&
         older[older.size() - 1 - suffix] == newer[newer.size() - 1 - suffix]) {
    ++suffix;
  }
  std::vector<std::string> older_middle(older.begin() + static_cast<std::ptrdiff_t>(prefix),
                                        older.end() - static_cast<std::ptrdiff_t>(suffix));
  std::vector<std::string> newer_middle(newer.begin() + static_cast<std::ptrdiff_t>(prefix),
                                        newer.end() - static_cast<std::ptrdiff_t>(suffix));
  LineNumbering numbering;
  dtl::Diff<int> diff(numbering.number(older_middle), numbering.number(newer_middle));
  diff.enableHuge();
  diff.compose();
  for (const auto& [element, info] : diff.getSes().getSequence()) {
    switch (info.type) {
    case dtl::SES_COMMON:
      // The indexes count from 1 within the middle parts. With a prefix of 3, beforeIdx 2 means
      // older[4].
      writer.same(prefix + static_cast<std::size_t>(info.beforeIdx - 1));
      break;
    case dtl::SES_DELETE:
      writer.removed(prefix + static_cast<std::size_t>(info.beforeIdx - 1));
      break;
    case dtl::SES_ADD:
      writer.added(prefix + static_cast<std::size_t>(info.afterIdx - 1));
      break;
    }
  }
  // The equal tail was only counted above, so it is written here, after the middle.
  for (std::size_t i = older.size() - suffix; i < older.size(); ++i) {
    writer.same(i);
  }
  return writer.finish();
}

std::string marked_line(const DiffLine& line) {
  switch (line.change) {
  case LineChange::removed:
    return "- " + line.text;
  case LineChange::added:
    return "+ " + line.text;
  case LineChange::same:
    break;
  }
  return "  " + line.text;
}

BoundedDiff bounded_line_diff(std::string_view older, std::string_view newer,
                              std::size_t byte_limit) {
  // The whole difference is built before the cut, because total_lines counts the dropped lines
  // too.
  BoundedDiff bounded{line_diff(split_lines(older), split_lines(newer)), 0};
  bounded.total_lines = bounded.lines.size();
  std::size_t kept = 0;
  // The limit is tested before a line is added: with a limit of 10 and 6 bytes a line, the second
  // line brings 12 and is kept, the third is not. A limit of 0 keeps none.
  for (std::size_t bytes = 0; kept < bounded.lines.size() && bytes < byte_limit; ++kept) {
    bytes += marked_line(bounded.lines[kept]).size() + 1;
  }
  bounded.lines.resize(kept);
  return bounded;
}

} // namespace kelvane
