/*
 * Limits colour spans to the coloured columns of their lines and hands them out region by region,
 * each at most once. The constructor parts spans that cross lines from those on one line, sorts
 * the latter and indexes them by line. Colouring then walks the lines of a region, finds the spans
 * by binary search and widens a window of finished columns kept for each line, while spans over
 * several lines carry a flag of their own.
 */
#include "kelvane_app/core/colour_spans.hpp"

#include <algorithm>

namespace kelvane {
namespace {

bool starts_before(const ColourSpan& left, const ColourSpan& right) {
  return left.start.line != right.start.line ? left.start.line < right.start.line
                                             : left.start.column < right.start.column;
}

bool is_before(const TextPosition& left, const TextPosition& right) {
  return left.line != right.line ? left.line < right.line : left.column < right.column;
}

} // namespace

std::optional<ColourSpan> coloured_part(ColourSpan span) {
  // A span from column 790 to 900 is cut to 790-800; one that starts at 800 or later, or is empty,
  // gives nothing.
  span.end.column = std::min(span.end.column, COLOURED_COLUMNS);
  if (span.start.column >= span.end.column) {
    return std::nullopt;
  }
  return span;
}

void add_coloured_parts(std::vector<ColourSpan>& out, const ColourSpan& span,
                        const LineColumns& line_columns) {
  TextPosition from = span.start;
  for (long line = span.start.line; line < span.end.line; ++line) {
    if (line_columns(line) <= COLOURED_COLUMNS) {
      continue;
    }
    TextPosition limit{line, COLOURED_COLUMNS};
    if (is_before(from, limit)) {
      out.push_back({span.tag, from, limit});
    }
    from = {line + 1, 0};
  }
  TextPosition end{span.end.line, std::min(span.end.column, COLOURED_COLUMNS)};
  if (is_before(from, end)) {
    out.push_back({span.tag, from, end});
  }
}

ColourSpans::ColourSpans(std::vector<ColourSpan> spans) {
  auto crosses_lines = [](const ColourSpan& span) { return span.end.line > span.start.line; };
  if (std::none_of(spans.begin(), spans.end(), crosses_lines)) {
    single_line_ = std::move(spans);
  } else {
    for (ColourSpan& span : spans) {
      (crosses_lines(span) ? multi_line_ : single_line_).push_back(span);
    }
  }
  if (!std::is_sorted(single_line_.begin(), single_line_.end(), starts_before)) {
    std::sort(single_line_.begin(), single_line_.end(), starts_before);
  }
  multi_line_done_.assign(multi_line_.size(), false);
  long last_line = single_line_.empty() ? 0 : single_line_.back().start.line;
  // Two entries more than the last line's number, so that line + 1 is a valid index for each line
  // and closes its range.
  line_begin_.assign(static_cast<std::size_t>(last_line) + 2, single_line_.size());
  // Runs backwards so that the first span of a line is written last and stays.
  for (std::size_t i = single_line_.size(); i-- > 0;) {
    line_begin_[static_cast<std::size_t>(single_line_[i].start.line)] = i;
  }
  for (std::size_t line = line_begin_.size() - 1; line-- > 0;) {
    line_begin_[line] = std::min(line_begin_[line], line_begin_[line + 1]);
  }
}

void ColourSpans::colour(const TextRegion& region,
                         const std::function<void(const ColourSpan&)>& apply) {
  for (std::size_t i = 0; i < multi_line_.size(); ++i) {
    const ColourSpan& span = multi_line_[i];
    if (!multi_line_done_[i] && span.start.line <= region.last_line &&
        span.end.line >= region.first_line) {
      apply(span);
      multi_line_done_[i] = true;
    }
  }
  // The cast comes before the subtraction, so an object without an index gives -2 and the loop
  // does not run.
  long last_line = std::min(region.last_line, static_cast<long>(line_begin_.size()) - 2);
  for (long line = std::max(region.first_line, 1L); line <= last_line; ++line) {
    ColumnWindow& done = coloured_columns(line);
    if (done.first == done.end) {
      colour_line(line, {region.first_column, region.end_column}, done, apply);
      done = {region.first_column, region.end_column};
      continue;
    }
    // One window per line can only record an unbroken range, so a gap is coloured too: with 0-100
    // done and 200-300 asked for, the columns 100-300 are looked up and 0-300 is recorded.
    ColumnWindow hull{std::min(done.first, region.first_column),
                      std::max(done.end, region.end_column)};
    colour_line(line, {hull.first, done.first}, done, apply);
    colour_line(line, {done.end, hull.end}, done, apply);
    done = hull;
  }
}

void ColourSpans::colour_line(long line, ColumnWindow columns, ColumnWindow done,
                              const std::function<void(const ColourSpan&)>& apply) const {
  if (columns.first >= columns.end) {
    return;
  }
  auto begin =
      single_line_.begin() + static_cast<long>(line_begin_[static_cast<std::size_t>(line)]);
  auto end =
      single_line_.begin() + static_cast<long>(line_begin_[static_cast<std::size_t>(line) + 1]);
  // Binary search works on the end columns because the spans are sorted by start and do not
  // overlap, so their ends ascend as well.
  auto first = std::partition_point(
      begin, end, [&](const ColourSpan& span) { return span.end.column <= columns.first; });
  for (auto span = first; span != end && span->start.column < columns.end; ++span) {
    // A span touching the finished window was given whole at that time: with 0-100 done, a span at
    // 90-120 is skipped when 100-300 is looked up.
    bool given_before = span->end.column > done.first && span->start.column < done.end;
    if (!given_before) {
      apply(*span);
    }
  }
}

ColourSpans::ColumnWindow& ColourSpans::coloured_columns(long line) {
  auto index = static_cast<std::size_t>(line);
  if (coloured_.size() <= index) {
    coloured_.resize(index + 1);
  }
  return coloured_[index];
}

} // namespace kelvane
