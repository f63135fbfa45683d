"""Exits 0 when the HiGHS layer at the given path loads its native parts, 1 when it runs on its
Python code alone: for the install tests, whose layouts put the two in different folders.

    python3 -B layer_has_native_parts.py PREFIX/share/kelvane/python/gurobipy_highs.py
"""

import importlib.util
import sys

spec = importlib.util.spec_from_file_location("gurobipy", sys.argv[1])
layer = importlib.util.module_from_spec(spec)
spec.loader.exec_module(layer)
sys.exit(0 if layer._NATIVE else 1)
