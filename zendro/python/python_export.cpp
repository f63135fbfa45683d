#include "zendro/python/python_export.hpp"

#include "zendro/posix/text_file.hpp"
#include "zendro/python/python_runner.hpp"
#include "zendro/values/value.hpp"

namespace zendro {
namespace {

std::string layer_source() {
  return read_text_file(python_dir() / "gurobipy_highs.py");
}

} // namespace

std::string inline_highs_layer(std::string_view program_text) {
  std::string out =
      "# The HiGHS back end: a gurobipy-compatible module on SciPy, built into this program\n"
      "# so that it runs with Python and SciPy alone.\n"
      "import sys as _highs_sys\n"
      "import types as _highs_types\n"
      "_highs_layer = _highs_types.ModuleType('gurobipy')\n"
      "exec(compile(";
  out += str_repr(layer_source());
  out += ", 'gurobipy_highs.py', 'exec'), _highs_layer.__dict__)\n"
         "_highs_sys.modules['gurobipy'] = _highs_layer\n"
         "del _highs_sys, _highs_types, _highs_layer\n"
         "\n";
  out += program_text;
  return out;
}

} // namespace zendro
