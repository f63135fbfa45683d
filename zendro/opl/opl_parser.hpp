// Parser of OPL model text: the parsed model the code generator reads.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/opl/opl_lexer.hpp"
#include "zendro/values/value.hpp"

namespace zendro {

// Returns the parsed model: {"type": "model", "declarations": [...], "objective": {...},
// "constraints": [...]}. Every syntax or name error raises ParserError with its line.
class OPLParser {
public:
  Value parse(std::span<const Token> tokens) const;
};

// Lexes and parses model text.
Value parse_model(std::string_view text);
// repr() of parse_model(text), in pieces to be written out in order, with its failures. Each
// constraint is printed once read and its records dropped: the whole tree is never held.
std::vector<std::string> print_model(std::string_view text);
// Reads model text as parse_model does and raises its failure, keeping of the parsed model
// only what later statements refer to. `on_token` sees every token, comments included, in
// text order.
void check_model(std::string_view text, const TokenWatcher& on_token = {});

} // namespace zendro
