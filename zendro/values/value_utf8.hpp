// Code points of the UTF-8 text a Value holds, read the way Python sees a str.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zendro {

// Decodes the code point at text[pos] and moves pos past it. A byte that starts no
// well-formed sequence decodes alone as U+DC80..U+DCFF, as Python's surrogateescape
// shows it; encoded surrogates (U+D800..U+DFFF) are accepted so that lone surrogates
// read from JSON survive a round trip.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of cp (surrogates included, in their three-byte form).
void append_code_point(std::string& out, char32_t cp);

} // namespace zendro
