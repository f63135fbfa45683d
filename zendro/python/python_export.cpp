#include "zendro/python/python_export.hpp"

#include "zendro/posix/text_file.hpp"
#include "zendro/python/python_runner.hpp"

namespace zendro {
namespace {

std::string layer_source() {
  return read_text_file(python_dir() / "gurobipy_highs.py");
}

// Whether the quote at `at` would close the literal, or start a run of three that would.
bool quote_needs_escape(std::string_view text, std::size_t at) {
  return at + 1 == text.size() || text[at + 1] == '\'';
}

void append_escape(std::string& literal, char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto code = static_cast<unsigned char>(byte);
  switch (byte) {
  case '\\':
    literal += "\\\\";
    return;
  case '\'':
    literal += "\\'";
    return;
  case '\r':
    literal += "\\r";
    return;
  default:
    literal += {'\\', 'x', kHex[code >> 4], kHex[code & 0xF]};
  }
}

bool needs_escape(std::string_view text, std::size_t at) {
  const auto code = static_cast<unsigned char>(text[at]);
  if (text[at] == '\'')
    return quote_needs_escape(text, at);
  return text[at] == '\\' || (code < 0x20 && text[at] != '\n' && text[at] != '\t') || code == 0x7F;
}

// The layer as a module of its own named gurobipy, compiled from its text under the name
// <gurobipy_highs>, whose lines (split where the compiler counts lines) linecache holds so that
// a traceback shows the layer's own line. Before 3.13 Python prints an uncaught error without
// linecache, so there the traceback module prints it (unless the program's Python has a hook
// of its own). NumPy and SciPy are looked for first, without importing them (a threaded BLAS
// starts its threads as NumPy loads, and the layer forks its keeper only while the process has
// one thread): without them the program ends with one line that says what to install.
constexpr std::string_view kLayerHead =
    "# The HiGHS back end: a gurobipy-compatible module on SciPy, built into this program\n"
    "# so that it runs with Python and SciPy alone.\n"
    "import importlib.util as _highs_importlib_util\n"
    "if not all(map(_highs_importlib_util.find_spec, ('numpy', 'scipy'))):\n"
    "    raise SystemExit(\"This program needs NumPy and SciPy: install them (on Debian: apt \"\n"
    "                     \"install python3-numpy python3-scipy; or pip install numpy scipy).\")\n"
    "import io as _highs_io\n"
    "import linecache as _highs_linecache\n"
    "import sys as _highs_sys\n"
    "import traceback as _highs_traceback\n"
    "import types as _highs_types\n"
    "_highs_source = ";

constexpr std::string_view kLayerTail =
    "\n"
    "_highs_linecache.cache['<gurobipy_highs>'] = (\n"
    "    len(_highs_source), None, _highs_io.StringIO(_highs_source, newline=None).readlines(),\n"
    "    '<gurobipy_highs>')\n"
    "if _highs_sys.version_info < (3, 13) and _highs_sys.excepthook is _highs_sys.__excepthook__:\n"
    "    _highs_sys.excepthook = _highs_traceback.print_exception\n"
    "_highs_layer = _highs_types.ModuleType('gurobipy')\n"
    "exec(compile(_highs_source, '<gurobipy_highs>', 'exec'), _highs_layer.__dict__)\n"
    "_highs_sys.modules['gurobipy'] = _highs_layer\n"
    "del _highs_importlib_util, _highs_io, _highs_linecache, _highs_sys, _highs_traceback\n"
    "del _highs_types, _highs_source, _highs_layer\n"
    "\n";

} // namespace

std::string python_block_literal(std::string_view text) {
  std::string literal = "'''\\\n";
  literal.reserve(text.size() + text.size() / 16 + 8);
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (needs_escape(text, at))
      append_escape(literal, text[at]);
    else
      literal += text[at];
  }
  literal += "'''";
  return literal;
}

std::string inline_highs_layer(std::string_view program_text) {
  std::string out(kLayerHead);
  out += python_block_literal(layer_source());
  out += kLayerTail;
  out += program_text;
  return out;
}

} // namespace zendro
