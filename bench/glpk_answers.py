"""glpsol's answer on a model file: what the benchmarks judge zendro's answers by.

glpsol reads a GNU MathProg model (--math, the default) or a free MPS file (--freemps); its
report (-o) gives the status and the objective.
"""

import dataclasses
import math
import re
import subprocess
import time
from fractions import Fraction

GLPSOL_SECONDS = 600
FORMATS = {"math": "--math", "freemps": "--freemps"}
OPTIMAL_STATUSES = ("INTEGER OPTIMAL", "OPTIMAL")
INFEASIBLE_STATUSES = ("INTEGER EMPTY", "INFEASIBLE (FINAL)", "EMPTY")
INFEASIBLE_MESSAGES = ("NO PRIMAL FEASIBLE SOLUTION", "NO INTEGER FEASIBLE")
# The report's check of the point against the rows and bounds (KKT.PB), when it fails.
BROKEN_POINT = "SOLUTION IS INFEASIBLE"


@dataclasses.dataclass(frozen=True)
class Reference:
    """An optimum: status OPTIMAL with its value, or INFEASIBLE."""
    status: str
    value: Fraction | float | None


def glpsol_reference(model, file_format="math", seconds=GLPSOL_SECONDS):
    """glpsol's optimum of the model file, or None when it did not settle it (an optimum
    whose point its own check finds off the rows settles nothing)."""
    return timed_glpsol(model, file_format, seconds)[0]


def timed_glpsol(model, file_format="math", seconds=GLPSOL_SECONDS):
    """(glpsol's optimum or None, the wall seconds of the glpsol run)."""
    report = model.with_suffix(".glpk")
    argv = ["glpsol", FORMATS[file_format], model, "-o", report, "--tmlim", str(int(seconds))]
    started = time.perf_counter()
    done = subprocess.run(argv, capture_output=True, text=True, check=False)
    elapsed = time.perf_counter() - started
    text = report.read_text() if report.exists() else ""
    status = re.search(r"^Status:\s+(.+?)\s*$", text, re.M)
    if status and status.group(1) in OPTIMAL_STATUSES:
        if BROKEN_POINT in text:
            return None, elapsed  # its own check finds the point off its rows
        objective = re.search(r"^Objective:\s+\w+\s+=\s+(\S+)", text, re.M)
        return Reference("OPTIMAL", float(objective.group(1))), elapsed
    if status and status.group(1) in INFEASIBLE_STATUSES or any(
            message in done.stdout for message in INFEASIBLE_MESSAGES):
        return Reference("INFEASIBLE", None), elapsed
    return None, elapsed


def same_value(value, reference):
    return value is not None and math.isclose(value, reference, rel_tol=1e-6, abs_tol=1e-6)
