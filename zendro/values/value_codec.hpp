// Text forms of a Value: the lossless record form that crosses processes, and the
// sorted, indented JSON that Python's json.dumps(v, indent=2, sort_keys=True, default=str)
// writes.
#pragma once

#include <string>
#include <string_view>

#include "zendro/values/value.hpp"

namespace zendro {

// Deepest nesting of lists, tuples and dicts that encode writes and decode reads.
inline constexpr int kCodecMaxDepth = 1000;

// The lossless form: JSON as Python's json.dumps(v, allow_nan=True) writes it (", " and
// ": " separators, non-ASCII as \u escapes, NaN, Infinity, -Infinity), extended so that
// nothing is lost: a float always reads back as a float (1.0, 1e+16), tuples are written
// (a, b), (a,) and (), and a dict key may be any hashable value ({1: "x", (1, 2): null}).
// Key order is kept. A byte that is not UTF-8 is written as \udc80..\udcff.
// Raises ValueError for nesting deeper than kCodecMaxDepth.
std::string encode(const Value& value);

// Reads the lossless form, and so also anything Python's json.dumps(v, allow_nan=True)
// writes: integers become ints, numbers with a fraction or exponent floats, \u escapes
// UTF-8 (a lone \udc80..\udcff the byte it stands for). Malformed text raises ValueError
// naming what was expected and where ("line 1 column 5 (char 4)").
Value decode(std::string_view text);

// Python's json.dumps(v, indent=2, sort_keys=True, default=str): keys sorted (numbers by
// value, text by code point), then written as text (True "true", None "null", a float
// by its repr); tuples as arrays. Keys that cannot be ordered against each other raise
// TypeError, and so does a key that is not str, int, float, bool or None.
std::string json_dumps_sorted(const Value& value);

} // namespace zendro
