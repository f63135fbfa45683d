// Groups of declaration kinds that lookups by name accept.
#pragma once

#include <string>
#include <vector>

namespace solverscript {

using DeclarationKinds = std::vector<std::string>;

inline const DeclarationKinds kRangeDeclarationKinds{"range_declaration_inline"};
// Declarations whose elements a loop can run over.
inline const DeclarationKinds kElementSetKinds{"set_of_tuples", "set_of_tuples_external",
                                               "typed_set", "typed_set_external",
                                               "set_declaration"};
inline const DeclarationKinds kExternalParameterKinds{
    "parameter_external", "parameter_external_indexed", "parameter_external_explicit",
    "parameter_external_explicit_indexed"};

} // namespace solverscript
