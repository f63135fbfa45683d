// Where the colour tags of an editor go, and which parts of its text already carry them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace kelvane {

// A place in a text widget: line from 1, column in the widget's own units.
struct TextPosition {
  long line = 1;
  long column = 0;
};

struct ColourSpan {
  int tag = 0;
  TextPosition start;
  TextPosition end;
};

// Colour stops at this column of a line: the rest of a longer line keeps the plain text
// colour. Tk's cost of a line's colour ranges grows with the square of their number, and a
// line can hold one on every column: at 800 such ranges Tk takes 65-80 ms of its thread to
// add and show them or to show a key typed on the line, at 1000 already 100-130 ms
// (bench/coloured_columns.tcl on a busy machine).
inline constexpr long COLOURED_COLUMNS = 800;

// The part of a span on one line that lies within the coloured columns, if any.
std::optional<ColourSpan> coloured_part(ColourSpan span);

// A line's length in columns, without its line break (lines from 1).
using LineColumns = std::function<long(long line)>;

// Appends the parts of the span that lie within the coloured columns of their lines: a span
// over several lines is broken at each line longer than the limit that it runs across.
// line_columns is asked only about the lines the span runs across.
void add_coloured_parts(std::vector<ColourSpan>& out, const ColourSpan& span,
                        const LineColumns& line_columns);

// A block of lines and a window of columns within each of them (end_column excluded).
struct TextRegion {
  long first_line = 1;
  long last_line = 1;
  long first_column = 0;
  long end_column = 0;
};

// The spans of one colouring pass, looked up by region, and the columns of each line that
// are coloured already, so that scrolling back and forth tags every span once.
class ColourSpans {
public:
  // Spans may come in any order; they must not overlap one another.
  explicit ColourSpans(std::vector<ColourSpan> spans);
  ColourSpans() = default;

  // Calls apply for each span in region that is not coloured yet, then records the region
  // as coloured. A span that crosses the region's edge is given whole.
  void colour(const TextRegion& region, const std::function<void(const ColourSpan&)>& apply);

  std::size_t size() const noexcept { return single_line_.size() + multi_line_.size(); }

private:
  struct ColumnWindow {
    long first = 0;
    long end = 0;
  };
  // Gives the line's spans within columns, except those that touch done (given before).
  void colour_line(long line, ColumnWindow columns, ColumnWindow done,
                   const std::function<void(const ColourSpan&)>& apply) const;
  ColumnWindow& coloured_columns(long line);

  std::vector<ColourSpan> single_line_; // sorted by start
  std::vector<std::size_t> line_begin_; // first span of each line in single_line_
  std::vector<ColourSpan> multi_line_;
  std::vector<bool> multi_line_done_;
  std::vector<ColumnWindow> coloured_; // by line
};

} // namespace kelvane
