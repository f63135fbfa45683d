// Line-by-line differences between two texts, as the diff views show them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// The lines of a text; every line terminator Python's str.splitlines knows ends one line.
std::vector<std::string> split_lines(std::string_view text);

enum class LineChange { same, removed, added };

struct DiffLine {
  LineChange change;
  std::string text;
  bool operator==(const DiffLine&) const = default;
};

// The older lines, each matched, removed or added, in an order that reads as both texts: the
// same and removed lines give `older`, the same and added lines give `newer`. Within one
// changed stretch the removed lines come before the added ones.
std::vector<DiffLine> line_diff(const std::vector<std::string>& older,
                                const std::vector<std::string>& newer);

// "  ", "- " or "+ " followed by the line.
std::string marked_line(const DiffLine& line);

// The start of a difference as a view shows it, and the length of the whole.
struct BoundedDiff {
  std::vector<DiffLine> lines;
  std::size_t total_lines = 0;
  bool operator==(const BoundedDiff&) const = default;
};

// The difference from `older` to `newer`, its lines kept while their marked lines, each with
// its newline, come to less than `byte_limit` bytes (the line that reaches it is kept).
BoundedDiff bounded_line_diff(std::string_view older, std::string_view newer,
                              std::size_t byte_limit);

} // namespace kelvane
