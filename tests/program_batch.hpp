// A Python program that runs generated programs one after another in one process, each in a
// namespace of its own, and keeps each results record, or the traceback of its failure, under
// the program's name.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zendro/values/value.hpp"

namespace test_support {

using NamedPrograms = std::vector<std::pair<std::string, std::string>>;

// `prelude` runs once before the programs.
inline std::string program_batch(const NamedPrograms& programs, const std::string& prelude = "") {
  std::string text = "import traceback\n" + prelude + "_programs = [\n";
  for (const auto& [name, program] : programs)
    text += "    (" + zendro::str_repr(name) + ", " + zendro::str_repr(program) + "),\n";
  text +=
      "]\n"
      "for _name, _text in _programs:\n"
      "    _container = {}\n"
      "    try:\n"
      "        exec(compile(_text, _name + '.py', 'exec'),\n"
      "             {'__name__': '__main__', 'results_container': _container})\n"
      "        results_container[_name] = _container['gurobi_output']\n"
      "    except Exception as _error:\n"
      "        results_container[_name] = {'error': ''.join(traceback.format_exception(_error))}\n";
  return text;
}

} // namespace test_support
