/*
 * Resolves a method key to its module through two parallel arrays, one with the labels and keys,
 * the other with the accessor functions. A lookup scans the keys for an exact match and calls the
 * accessor at the same index, so a method object is built only when it is first asked for. An
 * unknown key ends in UnknownMethodError.
 */
#include "zendro/genai/method_registry.hpp"

#include <array>

#include "zendro/genai/methods.hpp"
#include "zendro/values/value.hpp"

namespace zendro::genai {

namespace {

constexpr std::array<MethodEntry, 7> kMethodTable{{
    {"Vorgate", "zendro_generative"},
    {"Standard", "zendro_standard"},
    {"Chain of Thought", "zendro_chain_of_thought"},
    {"Tree of Thoughts", "zendro_tree_of_thoughts"},
    {"Quiller", "zendro_quiller"},
    {"Chain of Experts", "zendro_chain_of_experts"},
    {"Reflexion", "zendro_reflexion"},
}};

using ModuleAccessor = const MethodModule& (*)();

// Must keep the order of kMethodTable: "zendro_quiller" is entry 4 there, and entry 4 here is
// quiller_method. An array with too few initializers still compiles and leaves null pointers at
// its end, so add to both together.
constexpr std::array<ModuleAccessor, 7> kModules{
    &vorgate_method, &standard_method,         &chain_of_thought_method, &tree_of_thoughts_method,
    &quiller_method, &chain_of_experts_method, &reflexion_method,
};

} // namespace

std::span<const MethodEntry> method_table() noexcept {
  return kMethodTable;
}

const MethodModule& import_method_module(std::string_view key) {
  for (std::size_t i = 0; i < kMethodTable.size(); ++i) {
    if (kMethodTable[i].key == key)
      return kModules[i]();
  }
  throw UnknownMethodError("No module named " + str_repr("zendro.genai." + std::string(key)));
}

const MethodModule& default_method_module() {
  return import_method_module(kDefaultMethodKey);
}

} // namespace zendro::genai
