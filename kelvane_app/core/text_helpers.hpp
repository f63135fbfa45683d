// Small helpers on texts and file names that the window's parts share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane {

// The text without ASCII white space (space, tab, line feed, CR, form feed, vertical tab) at
// either end, or at its end only.
std::string strip(std::string_view text);
std::string rstrip(std::string_view text);

// The same with every white-space character of Python's str.isspace (no-break and ideographic
// spaces, line and paragraph separators, ...) in UTF-8; a stray byte is no space.
std::string strip_unicode_space(std::string_view text);
std::string rstrip_unicode_space(std::string_view text);

// The number of characters of a UTF-8 text (bytes that do not continue a sequence).
std::size_t code_point_count(std::string_view utf8);

// Where the slice of `text` that starts at `from` and takes at most `most` bytes (at least 4)
// ends: just after its last line feed, else at its last character boundary; text.size() when
// the rest fits.
std::size_t slice_end(std::string_view text, std::size_t from, std::size_t most);

// The last component of a path: "/a/b/m.mod" gives "m.mod".
std::string base_name(const std::string& path);

} // namespace kelvane
