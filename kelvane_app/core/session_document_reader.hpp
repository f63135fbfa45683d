// Reading the session file's document straight from the parser's events into the sessions, in
// time linear in its size, without building the document first.
#pragma once

#include <stdexcept>
#include <string_view>

#include "kelvane_app/core/session_file.hpp"

namespace kelvane {

// A document of the wrong shape: "output_sessions is not an object".
class SessionDocumentError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The state the document sets, labels and time stamps not rebuilt. A member that is missing,
// null, false, zero or an empty text, array or object sets nothing; a repeated member counts
// by its last value. A snapshot's key counts over its text given in place; where
// "snapshot_texts" holds no text under the key, the text in place stands, or else the empty
// text. An entry of "snapshot_texts" that is not text is left out, and so is every text when
// "snapshot_texts" is not an object: each text left out and each key named without a text is a
// line of `left_out`. Throws nlohmann's parse_error for text that is not one JSON document, and
// then SessionDocumentError for the first member, in the file's order of members, of the wrong
// shape.
RestoredSession read_session_document(std::string_view text);

} // namespace kelvane
