// The rule for the names a model or data text may give. Any identifier is accepted: the
// generator writes each under a Python identifier of its own choosing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zendro::opl {

// Why `name` cannot be used as an identifier of a model or data text, or nothing when it can.
// `what` says what the name is ("Name", "Iterator", "Label", ...), for the message.
std::optional<std::string> identifier_problem(std::string_view name, std::string_view what);

} // namespace zendro::opl
