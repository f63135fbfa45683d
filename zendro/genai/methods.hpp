// The seven method modules, one file each (method_<name>.cpp).
#pragma once

#include "zendro/genai/method_module.hpp"

namespace zendro::genai {

const MethodModule& vorgate_method();
const MethodModule& standard_method();
const MethodModule& chain_of_thought_method();
const MethodModule& tree_of_thoughts_method();
const MethodModule& quiller_method();
const MethodModule& chain_of_experts_method();
const MethodModule& reflexion_method();

} // namespace zendro::genai
