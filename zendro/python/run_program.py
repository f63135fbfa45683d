"""Runs one program for the C++ runner and writes back its results_container.

    python3 -P -B run_program.py --solver scipy|gurobi --program FILE --result FILE
                                 --error FILE [--time-limit SECONDS]

The program text is executed unchanged under its own file name, with `results_container`
bound to a dict. For "scipy" the HiGHS layer beside this file is the module `gurobipy`; for
"gurobi" the installed gurobipy is. On success the container is written to the result file in
the lossless record form (exit status 0). When the program raises, its type, message and
traceback are written to the error file in the same form (exit status 1).
"""

import argparse
import importlib.util
import json
import math
import pathlib
import sys
import traceback

LAYER = pathlib.Path(__file__).resolve().parent / "gurobipy_highs.py"
MAX_DEPTH = 1000
INT64 = range(-2**63, 2**63)


def load_solver_module(solver):
    if solver == "gurobi":
        import gurobipy
        return gurobipy
    spec = importlib.util.spec_from_file_location("gurobipy", LAYER)
    module = importlib.util.module_from_spec(spec)
    sys.modules["gurobipy"] = module
    spec.loader.exec_module(module)
    return module


def encode(value, where="results_container", depth=0):
    """The lossless record form: JSON with NaN/Infinity, tuples in parentheses, any hashable
    key. Only exact built-in types are accepted: a NumPy number or any other foreign value
    raises instead of being turned into text."""
    if depth > MAX_DEPTH:
        raise ValueError(f"{where} is nested more than {MAX_DEPTH} levels deep")
    kind = type(value)
    if value is None:
        return "null"
    if kind is bool:
        return "true" if value else "false"
    if kind is int:
        if value not in INT64:
            raise OverflowError(f"{where} holds an int outside 64 bits: {value}")
        return repr(value)
    if kind is float:
        if math.isnan(value):
            return "NaN"
        if math.isinf(value):
            return "Infinity" if value > 0 else "-Infinity"
        return repr(value)
    if kind is str:
        return json.dumps(value)
    if kind is list:
        return "[" + ", ".join(encode(item, f"{where}[{i}]", depth + 1)
                               for i, item in enumerate(value)) + "]"
    if kind is tuple:
        inner = ", ".join(encode(item, f"{where}[{i}]", depth + 1)
                          for i, item in enumerate(value))
        return "(" + inner + ("," if len(value) == 1 else "") + ")"
    if kind is dict:
        return "{" + ", ".join(
            encode(key, f"a key of {where}", depth + 1) + ": "
            + encode(item, f"{where}[{key!r}]", depth + 1)
            for key, item in value.items()) + "}"
    raise TypeError(f"{where} holds a value of type {kind.__module__}.{kind.__qualname__}, "
                    "which cannot be sent back; use int, float, str, bool, None, list, tuple "
                    "or dict")


def program_traceback(error, program):
    """The traceback from the program's own frames on (this file's frames left out)."""
    tb = error.__traceback__
    while tb is not None and tb.tb_frame.f_code.co_filename != program:
        tb = tb.tb_next
    return "".join(traceback.format_exception(type(error), error, tb))


def run(program, container):
    source = pathlib.Path(program).read_text(encoding="utf-8")
    code = compile(source, program, "exec")
    namespace = {"__name__": "__main__", "__file__": program, "__builtins__": __builtins__,
                 "results_container": container}
    try:
        exec(code, namespace)
    except SystemExit as stop:
        if stop.code not in (None, 0):
            raise


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--solver", choices=("gurobi", "scipy"), required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--result", required=True)
    parser.add_argument("--error", required=True)
    parser.add_argument("--time-limit", type=float)
    args = parser.parse_args()
    container = {}
    try:
        module = load_solver_module(args.solver)
        if args.time_limit is not None:
            module.setParam("TimeLimit", args.time_limit)
        run(args.program, container)
        record = encode(container)
    except (Exception, SystemExit) as error:
        failure = {"type": type(error).__name__, "message": str(error),
                   "traceback": program_traceback(error, args.program)}
        pathlib.Path(args.error).write_text(encode(failure), encoding="utf-8")
        sys.stdout.flush()
        return 1
    pathlib.Path(args.result).write_text(record, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
