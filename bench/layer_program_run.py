"""Runs one generated gurobipy program on a build's HiGHS layer, in a process of its own.

    python3 layer_program_run.py LAYER_DIR PROGRAM             # times the program's run
    python3 layer_program_run.py LAYER_DIR PROGRAM --plain     # the same, one bare milp call
    python3 layer_program_run.py LAYER_DIR PROGRAM --mps FILE  # writes its matrix instead

The layer (LAYER_DIR/gurobipy_highs.py, with NumPy and SciPy) is imported as gurobipy first;
then the program runs, and one JSON line tells its status, objective and the seconds of the
run alone: building the model, optimize() and the results, not Python's start nor the
imports. With --plain, optimize() is one call of scipy.optimize.milp with its default options
on the matrix the layer hands HiGHS (plain HiGHS: none of the layer's checks, polish or
search). With --mps, optimize() writes the matrix the layer hands HiGHS (indicator
constraints as the layer's big-M rows) to FILE as free MPS, minimised, and the line tells the
objective's sense, unit and constant; nothing is solved.
"""

import contextlib
import importlib.util
import io
import json
import math
import pathlib
import sys
import time



class Written(Exception):
    """Ends the program once its matrix is written."""


def load_layer(layer_dir):
    spec = importlib.util.spec_from_file_location(
        "gurobipy", pathlib.Path(layer_dir) / "gurobipy_highs.py")
    layer = importlib.util.module_from_spec(spec)
    sys.modules["gurobipy"] = layer
    spec.loader.exec_module(layer)
    return layer


def layer_matrix(layer, model):
    """The problem HiGHS would receive from the model, indicators turned into big-M rows."""
    problem = model._problem()
    if model._indicators:
        solver = layer._Solver(problem, model._indicators, math.inf, False)
        problem = layer._BigM(solver).linearised(problem)
    return problem


def bound_lines(name, low, high):
    if low == high:
        return [f" FX BND {name} {low!r}"]
    lines = [f" MI BND {name}" if low == -math.inf else f" LO BND {name} {low!r}"]
    lines.append(f" PL BND {name}" if high == math.inf else f" UP BND {name} {high!r}")
    return lines


def row_sides(low, high):
    """(MPS sense, right-hand side) of each row stating lo <= row <= hi. A row bounded on
    both sides becomes two: GLPK 5.0's MIP presolver breaks ranged rows (it called an
    infeasible model optimal at a point outside a range)."""
    if low == high:
        return [("E", low)]
    sides = [("G", low)] if low != -math.inf else []
    sides += [("L", high)] if high != math.inf else []
    return sides


def free_mps(problem):
    """The problem, minimise c x, as free MPS text; every column gets its objective entry,
    so that a column in no row is still declared."""
    A = problem.A.tocsc()
    names = []  # per row of A, the MPS rows stating it
    rows, rhs = ["ROWS", " N obj"], ["RHS"]
    for r, (low, high) in enumerate(zip(problem.lo, problem.hi)):
        sides = row_sides(float(low), float(high))
        names.append([f"r{r}{sense}" for sense, _value in sides])
        rows += [f" {sense} r{r}{sense}" for sense, _value in sides]
        rhs += [f" RHS r{r}{sense} {value!r}" for sense, value in sides]
    columns, bounds = ["COLUMNS"], ["BOUNDS"]
    integer = False
    for j in range(A.shape[1]):
        if bool(problem.integrality[j]) != integer:
            integer = not integer
            columns.append(f" M{j} 'MARKER' '{'INTORG' if integer else 'INTEND'}'")
        columns.append(f" x{j} obj {float(problem.c[j])!r}")
        start, end = A.indptr[j], A.indptr[j + 1]
        columns += [f" x{j} {name} {float(v)!r}"
                    for r, v in zip(A.indices[start:end], A.data[start:end])
                    for name in names[r]]
        bounds += bound_lines(f"x{j}", float(problem.lb[j]), float(problem.ub[j]))
    if integer:
        columns.append(" MEND 'MARKER' 'INTEND'")
    return "\n".join(["NAME layer"] + rows + columns + rhs + bounds + ["ENDATA", ""])


def writing_optimize(layer, target, facts):
    def optimize(model):
        problem = layer_matrix(layer, model)
        target.write_text(free_mps(problem))
        # A layer that solves the objective in a unit of its own says so (older ones do not).
        facts.update(sense=int(problem.sense), unit=float(getattr(problem, "unit", 1.0)),
                     constant=float(problem.constant))
        raise Written()
    return optimize


def plain_optimize(layer):
    """Model.optimize as one bare milp call on the layer's matrix (SciPy's milp as the layer
    loads it, without the rest of scipy.optimize)."""
    def optimize(model):
        problem = layer_matrix(layer, model)
        found = layer.milp(problem.c, integrality=problem.integrality,
                           bounds=layer.Bounds(problem.lb, problem.ub),
                           constraints=[layer.LinearConstraint(problem.A, problem.lo,
                                                               problem.hi)])
        statuses = {0: layer.GRB.OPTIMAL, 2: layer.GRB.INFEASIBLE, 3: layer.GRB.UNBOUNDED}
        status = statuses.get(found.status, layer.GRB.NUMERIC)
        if found.x is None:
            model._take(layer._Answer(status))
            return
        objective = problem.model_value(problem.sense * float(found.fun))
        model._take(layer._Answer(status, x=found.x, objective=objective,
                                  is_mip=bool(problem.integrality.any())))
    return optimize


def main():
    layer_dir, program = sys.argv[1], pathlib.Path(sys.argv[2])
    target = pathlib.Path(sys.argv[4]) if sys.argv[3:4] == ["--mps"] else None
    layer = load_layer(layer_dir)
    code = compile(program.read_text(), str(program), "exec")
    facts = {}
    if target:
        layer.Model.optimize = writing_optimize(layer, target, facts)
    elif sys.argv[3:4] == ["--plain"]:
        layer.Model.optimize = plain_optimize(layer)
    namespace = {"__name__": "__main__"}
    said = io.StringIO()
    started = time.perf_counter()
    with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(said):
        with contextlib.suppress(Written):
            exec(code, namespace)
    seconds = time.perf_counter() - started
    if not target:
        record = namespace["results"]
        facts.update(status=record.get("status"), objective=record.get("objective_value"))
    print(json.dumps({**facts, "seconds": seconds, "said": said.getvalue()[-400:]}))


if __name__ == "__main__":
    main()
