// Reading the session file's document straight from the parser's events into the sessions, in
// time linear in its size, without building the document first.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kelvane_app/core/session_file.hpp"

namespace kelvane {

// A document of the wrong shape: "output_sessions is not an object".
class SessionDocumentError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The state the document sets, labels and time stamps not rebuilt. A member that is missing,
// null, false, zero or an empty text, array or object sets nothing; a repeated member or entry
// counts by its last value, in its first place. A snapshot's key counts over its text given in
// place; where "snapshot_texts" holds no text under the key, the text in place stands, or else
// the empty text. What cannot be read costs what holds it and is a line of `left_out`: a member
// of the wrong shape, an entry of the wrong type (a snapshot's text in place is taken as text
// whatever it is), an id of the list that is not text, a value nested deeper than the limit, a
// number past the range of a double, a text or name with a lone surrogate escape; where it
// belonged is noted (RestoredSession::sessions_in_part and the flags beside it). Throws
// nlohmann's parse_error for text that is not one JSON document, and SessionDocumentError for a
// document that is not an object.
RestoredSession read_session_document(std::string_view text);

// The texts of the list "deleted_sessions" of a document that cannot be read whole, where the
// text holds that member whole before it breaks off or goes wrong; none else.
std::vector<std::string> deletions_before_damage(std::string_view text);

} // namespace kelvane
