#!/usr/bin/env python3
"""The layer-order check on small trees of its own."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check_layers.py"


class LayerCheckTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.root = Path(folder.name)
        self.write("zendro/values/value.hpp", "#pragma once\n")
        self.write("zendro/opl/opl_lexer.hpp",
                   '#pragma once\n\n#include "zendro/values/value.hpp"\n')
        self.write("zendro/opl/opl_lexer.cpp",
                   '#include "opl_lexer.hpp"\n#include <vector>\n')

    def write(self, name, text):
        path = self.root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")

    def run_check(self):
        run = subprocess.run([sys.executable, "-B", str(SCRIPT), "--root", str(self.root)],
                             capture_output=True, text=True, check=False)
        return run.returncode, run.stderr

    def test_includes_of_earlier_and_own_folders_pass(self):
        self.assertEqual(self.run_check(), (0, ""))

    def test_an_include_of_a_later_folder_names_file_line_and_both_folders(self):
        self.write("zendro/values/value.cpp",
                   '#include "zendro/values/value.hpp"\n\n#  include "zendro/opl/opl_lexer.hpp"\n')
        code, errors = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("zendro/values/value.cpp:3: zendro/values includes zendro/opl, "
                      "which is listed after it", errors)

    def test_the_longest_prefix_decides_the_folder(self):
        self.write("kelvane_app/core/utf8.hpp", "#pragma once\n")
        self.write("kelvane_app/tk/text_index.cpp", '#include "kelvane_app/core/utf8.hpp"\n')
        self.write("kelvane_app/core/text.cpp", '#include "kelvane_app/tk/text_index.hpp"\n')
        code, errors = self.run_check()
        self.assertEqual(code, 1)
        self.assertEqual(errors.count("includes"), 1, errors)
        self.assertIn("kelvane_app/core/text.cpp:1: kelvane_app/core includes kelvane_app/tk",
                      errors)

    def test_an_include_beside_the_file_counts_as_that_files_path(self):
        self.write("solverscript/names.hpp", "#pragma once\n")
        self.write("zendro/opl/names.cpp", '#include "../../solverscript/names.hpp"\n')
        code, errors = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("zendro/opl/names.cpp:1: zendro/opl includes solverscript", errors)

    def test_a_source_outside_every_listed_folder_is_reported(self):
        self.write("zendro/solve.cpp", '#include "zendro/values/value.hpp"\n')
        code, errors = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("zendro/solve.cpp: sits in no folder of the layer list", errors)


if __name__ == "__main__":
    unittest.main()
