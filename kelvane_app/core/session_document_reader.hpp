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
// by its last value. A snapshot's key counts over its text given in place; a key that
// "snapshot_texts" lacks names the empty text. Throws nlohmann's parse_error for text that is not
// one JSON document, and then SessionDocumentError for the first member, in the file's order of
// members, of the wrong shape.
RestoredSession read_session_document(std::string_view text);

} // namespace kelvane
