#!/usr/bin/python3
"""Times the HiGHS layer on every random model family and on named planning models, against
a previous build's layer, plain HiGHS and glpsol on the same models, and checks the answers on
the way.

    bench/solve_families_timing.py [--build build] [--baseline BUILD] [--seed 20261301]
        [--count 30] [--families all | integer,logic,...] [--only-named] [--jobs 1]
        [--timeout 120] [--repeat 1] [--keep DIR]
    bench/solve_families_timing.py [--build build] --self-check

Models: --count of each family of tests/e2e/random_mips.py and families.py at --seed (the
models random_mips.py judges at that seed), then the named models of planning_models.py (lot
sizing over 400 and 800 periods, `minimize hi - lo` over 5 workers with 10 and 9 tasks,
balance with float+ max and min loads, a cover with an empty filtered sum, 12 task starts
under a capacity of 2 (infeasible), 12 items on 5 machines with pair rewards, 10 tasks over 3
workers with penalties on loads, the spread of 10 tasks' loads over 5 workers with costs, 5
and 6 jobs on one machine with weighted lateness, 16 items on 5 values minimising the values
used (infeasible) and 14 with `!=` edges, 5 jobs on 3 machines with weighted ends, 7 items on
6 values with rewards for pairs, penalties on loads and rows over every pair that always hold,
7 items on 6 values kept apart along a path, minimising the busiest value's load, with rows
over every pair's comparison that always hold, and 7 items on 6 slots with rewards for pairs,
penalties for loads (integer variables) over thresholds and the same rows over every pair).

Timed, per model, each in turn so that the machine's load reaches all alike (zendro and the
baseline --repeat times each, alternating, the run of the median seconds counting):

  zendro    the program `zendro export --solver gurobi` of the build under test writes for the
            model, run with that build's layer in a fresh Python process
            (layer_program_run.py): the seconds from the program's start to its results
            (building the model, optimize() and reading the answer), not Python's start nor
            the import of the layer, NumPy and SciPy;
  baseline  the same with the baseline build's export and layer;
  plain     the program of the build under test with optimize() one bare milp call on the
            matrix its layer hands HiGHS (layer_program_run.py --plain): HiGHS's own time,
            none of the layer's checks; its answer is not judged (plain HiGHS can be wrong);
  glpsol    the wall time of glpsol on the same model: a named model's MathProg twin (its own
            formulation, logic linearised), and so a family model's where its family writes
            one (either-or, sequencing, worker-balance), or else the matrix the layer of
            the build under test hands HiGHS (indicators as its big-M rows) as free MPS,
            marked "matrix" in the table: those families' descriptions hold their rows as
            Python predicates, from which no twin is written.

Each layer run is also timed whole, as its user waits for it: the wall time of its fresh
Python process, its start and imports included. A run past --timeout seconds counts as that
many seconds and as a time-out. Printed per family and named model: p50 / p99 / max of each
column's seconds, the largest ratio of a zendro process's time to max(3x the plain process's,
4x glpsol's) on the same model ("bound"), and flags: p99 over 1 s, a model past its bound, p99
slower than the baseline's. Then per group p50 / p99 / max of the ratio of each model's
zendro process time to its plain one, and of the baseline's. Then the count of answers (status, objective) that
differ from the model's known answer (the brute-force answer of the families, a named model's
own when known, else glpsol's), per column, and every model where one differs, timed out or
was not proven (status 13, counted, not a difference for a feasible model), with its files
copied into --keep DIR. glpsol's optimum on the layer's matrix is no exact answer where rows
of large coefficients sit within its tolerances (the layer checks its points exactly); an
optimum at a point glpsol's own check finds off the rows counts as unsettled. A benchmark:
the exit status is 1 only when zendro's answer differs, whatever the figures.

--self-check runs two models of each family and the named shapes at sizes small enough to
enumerate, and checks that zendro, and glpsol on each MathProg twin, give the enumeration's
answer (glpsol's on the layer's matrix are listed, not judged); exit 1 when one does not.
"""

import argparse
import concurrent.futures
import dataclasses
import functools
import json
import math
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import planning_models  # noqa: E402
import random_mips  # noqa: E402
from glpk_answers import Reference, same_value, timed_glpsol  # noqa: E402

PYTHON = "/usr/bin/python3"
RUNNER = HERE / "layer_program_run.py"
P99_LIMIT = 1.0
GLPSOL_FACTOR = 4.0
PLAIN_FACTOR = 3.0
NOT_PROVEN = "OPTIMIZATION_STATUS_13"
SELF_CHECK_COUNT = 2


@dataclasses.dataclass
class Build:
    """A build's zendro and the layer its solves run on."""
    root: pathlib.Path

    @property
    def zendro(self):
        return self.root / "bin" / "zendro"

    @property
    def layer_dir(self):
        return self.root / "share" / "kelvane" / "python"


@dataclasses.dataclass
class Case:
    """One model: its group (family or named model), label, OPL texts, its MathProg twin
    (None: glpsol reads the layer's matrix) and the answer it is judged by (None: glpsol's)."""
    group: str
    label: str
    model: str
    data: str | None
    twin: str | None
    reference: Reference | None


@dataclasses.dataclass
class Run:
    """One solve: the status (a results record's, or time-out, export failed, error,
    unsettled, no matrix), the objective, the seconds timed and, for a layer run, the wall
    seconds of its whole process."""
    status: str | None
    value: float | None
    seconds: float
    said: str = ""
    process: float = math.nan


@dataclasses.dataclass
class Outcome:
    case: Case
    folder: pathlib.Path
    zendro: Run
    baseline: Run | None
    plain: Run
    glpsol: Run | None


def family_cases(families, seed, count):
    for family in families:
        for label, model in random_mips.models_of(family, seed, 0, count, False):
            status, value = model.brute_force()
            twin = model.mathprog() if hasattr(model, "mathprog") else None
            yield Case(family, label, model.opl(), model.data() or None, twin,
                       Reference(status, value))


def named_cases(named):
    for name, model, known in named:
        text, data = model.opl()
        yield Case(name, name, text, data, model.mathprog(), known)


def tiny_named_cases():
    for name, model in planning_models.TINY:
        text, data = model.opl()
        yield Case(name, name, text, data, model.mathprog(), model.brute_force())


def stem_of(case):
    return "".join(c if c.isalnum() else "-" for c in case.label)


def exported(build, case, folder, tag):
    """The program the build's zendro writes for the case's model."""
    model = folder / "model.mod"
    argv = [build.zendro, "export", model] + ([folder / "model.dat"] if case.data else [])
    done = subprocess.run(argv + ["--solver", "gurobi"], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{build.zendro} export failed: {done.stderr.strip()}")
    program = folder / f"program-{tag}.py"
    program.write_text(done.stdout)
    return program


def layer_run(build, program, timeout, *extra):
    """The runner's JSON line for the program on the build's layer, with the wall seconds of
    its process as "process", or None at the timeout."""
    argv = [PYTHON, RUNNER, build.layer_dir, program, *extra]
    started = time.perf_counter()
    try:
        done = subprocess.run(list(map(str, argv)), capture_output=True, text=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    process = time.perf_counter() - started
    if done.returncode != 0:
        return {"status": "error", "seconds": math.nan, "process": process,
                "said": (done.stdout + done.stderr).strip()[-400:]}
    return {**json.loads(done.stdout), "process": process}


def timed_layer(build, program, timeout, *extra):
    facts = layer_run(build, program, timeout, *extra)
    if facts is None:
        return Run("time-out", None, timeout, process=timeout)
    return Run(facts["status"], facts.get("objective"), facts["seconds"], facts["said"],
               facts["process"])


def layer_runs(build, case, folder, tag, timeout, *extra):
    """A function that runs the build's program for the case once more (the export is made
    once), or one that returns the failed export."""
    try:
        program = exported(build, case, folder, tag)
    except RuntimeError as error:
        failed = Run("export failed", None, math.nan, str(error)[-400:])
        return lambda: failed
    return functools.partial(timed_layer, build, program, timeout, *extra)


def median_run(runs):
    """The run of the median seconds (the slower middle one of an even count)."""
    return sorted(runs, key=lambda run: -1 if math.isnan(run.seconds) else run.seconds)[
        len(runs) // 2]


def glpsol_file(build, case, folder, timeout):
    """(the file glpsol reads, its format, the scale and constant that map its objective back
    to the model's) or None when the layer gives no matrix."""
    if case.twin is not None:
        twin = folder / "twin.mod"
        twin.write_text(case.twin)
        return twin, "math", (1.0, 0.0)
    program = folder / "program-zendro.py"
    matrix = folder / "matrix.mps"
    facts = layer_run(build, program, timeout, "--mps", matrix)
    if facts is None or "sense" not in facts:
        return None
    return matrix, "freemps", (facts["sense"] * facts["unit"], facts["constant"])


def timed_glpsol_run(build, case, folder, timeout):
    found = glpsol_file(build, case, folder, timeout)
    if found is None:
        return Run("no matrix", None, math.nan)
    path, file_format, (scale, constant) = found
    reference, seconds = timed_glpsol(path, file_format, timeout)
    if reference is None:
        return Run("unsettled", None, seconds)
    value = None if reference.value is None else scale * reference.value + constant
    return Run(reference.status, value, seconds)


def measured(case, root, build, baseline, timeout, repeat):
    folder = root / stem_of(case)
    folder.mkdir()
    (folder / "model.mod").write_text(case.model)
    if case.data:
        (folder / "model.dat").write_text(case.data)
    columns = {"zendro": layer_runs(build, case, folder, "zendro", timeout),
               "plain": layer_runs(build, case, folder, "plain", timeout, "--plain")}
    if baseline:
        columns["baseline"] = layer_runs(baseline, case, folder, "baseline", timeout)
    runs = {name: [] for name in columns}
    for turn in range(repeat):
        for name in list(columns)[::1 if turn % 2 == 0 else -1]:
            runs[name].append(columns[name]())
    glpsol = timed_glpsol_run(build, case, folder, timeout)
    base = median_run(runs["baseline"]) if baseline else None
    return Outcome(case, folder, median_run(runs["zendro"]), base, median_run(runs["plain"]),
                   glpsol)


def all_measured(cases, root, build, baseline, timeout, jobs, repeat):
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(
            lambda c: measured(c, root, build, baseline, timeout, repeat), cases))


# --- judging --------------------------------------------------------------------------------

def agrees(run, reference):
    """Whether a run's answer is the reference's; a not proven point agrees with a feasible
    model's optimum (it claims no optimum)."""
    if run.status == "OPTIMAL":
        return reference.status == "OPTIMAL" and same_value(run.value, reference.value)
    if run.status == NOT_PROVEN:
        return reference.status == "OPTIMAL"
    return run.status == reference.status


def judged_reference(outcome):
    """The answer the model is judged by: the known one, else glpsol's."""
    if outcome.case.reference is not None:
        return outcome.case.reference
    glpsol = outcome.glpsol
    if glpsol.status in ("OPTIMAL", "INFEASIBLE"):
        return Reference(glpsol.status, glpsol.value)
    return None


def disagreements(outcome, strict=False):
    """{column: its answer} for each column whose answer differs from the judged one. When
    `strict`, a run without an answer differs too, and glpsol's on the layer's matrix (no
    exact answer) is left out."""
    reference = judged_reference(outcome)
    if reference is None:
        return {"glpsol": "unsettled, and no answer known"}
    runs = {"zendro": outcome.zendro, "baseline": outcome.baseline, "glpsol": outcome.glpsol}
    if strict and outcome.case.twin is None:
        del runs["glpsol"]
    return {name: f"{run.status} {run.value}" for name, run in runs.items()
            if run is not None and not agrees(run, reference)
            and (strict or run.status not in ("time-out", "unsettled", "no matrix"))}


def notes(outcome):
    runs = [("zendro", outcome.zendro), ("baseline", outcome.baseline),
            ("glpsol", outcome.glpsol)]
    return [f"{name} {run.status}" for name, run in runs
            if run is not None and run.status in ("time-out", NOT_PROVEN, "unsettled",
                                                  "no matrix")]


# --- the report -----------------------------------------------------------------------------

def percentile(values, share):
    """The nearest-rank percentile of the values that are numbers."""
    ordered = sorted(v for v in values if not math.isnan(v))
    if not ordered:
        return math.nan
    return ordered[max(0, math.ceil(share * len(ordered)) - 1)]


def bound_of(outcome):
    """max(3x the plain process's seconds, 4x glpsol's): what a zendro process may take."""
    glpsol = outcome.glpsol.seconds if outcome.glpsol else math.nan
    return max(v for v in (PLAIN_FACTOR * outcome.plain.process, GLPSOL_FACTOR * glpsol, 0.0)
               if not math.isnan(v))


def bound_ratio(outcome):
    bound = bound_of(outcome)
    return outcome.zendro.process / bound if bound > 0 else math.nan


def group_line(group, mine, with_baseline):
    zendro = [o.zendro.seconds for o in mine]
    glpsol = [o.glpsol.seconds for o in mine]
    ratio = max((r for r in map(bound_ratio, mine) if not math.isnan(r)), default=math.nan)
    figures = [*spread(zendro)]
    flags = []
    if percentile(zendro, 0.99) > P99_LIMIT:
        flags.append("p99>1s")
    if ratio > 1:
        flags.append("past-bound")
    if with_baseline:
        base = [o.baseline.seconds for o in mine]
        figures += spread(base)
        if percentile(zendro, 0.99) > percentile(base, 0.99):
            flags.append("p99>baseline")
    figures += spread([o.plain.seconds for o in mine])
    figures += spread(glpsol)
    kind = "twin" if mine[0].case.twin is not None else "matrix"
    cells = " ".join(f"{f:>7.3f}" for f in figures)
    return f"{group:<22} {len(mine):>4} {kind:>6} {cells} {ratio:>6.2f}  {' '.join(flags)}"


def spread(seconds):
    return [percentile(seconds, 0.5), percentile(seconds, 0.99), percentile(seconds, 1.0)]


def table(outcomes, with_baseline):
    columns = ["zendro"] + (["baseline"] if with_baseline else []) + ["plain", "glpsol"]
    names = " ".join(f"{name + ' seconds':^23}" for name in columns)
    header = " ".join(f"{'p50':>7} {'p99':>7} {'max':>7}" for _name in columns)
    lines = [f"{'':<22} {'':>4} {'glpsol':>6} {names}",
             f"{'group':<22} {'n':>4} {'reads':>6} {header} {'bound':>6}  flags"]
    groups = list(dict.fromkeys(o.case.group for o in outcomes))
    for group in groups:
        lines.append(group_line(group, [o for o in outcomes if o.case.group == group],
                                with_baseline))
    return "\n".join(lines)


def process_ratios(outcomes, with_baseline):
    """Per group, p50 / p99 / max of each model's process seconds over plain HiGHS's."""
    columns = ["zendro"] + (["baseline"] if with_baseline else [])
    names = " ".join(f"{name + ' / plain':^23}" for name in columns)
    header = " ".join(f"{'p50':>7} {'p99':>7} {'max':>7}" for _name in columns)
    lines = [f"{'':<22} {'':>4} {names}", f"{'group':<22} {'n':>4} {header}"]
    for group in dict.fromkeys(o.case.group for o in outcomes):
        mine = [o for o in outcomes if o.case.group == group]
        figures = []
        for name in columns:
            figures += spread([getattr(o, name).process / o.plain.process for o in mine])
        cells = " ".join(f"{f:>7.2f}" for f in figures)
        lines.append(f"{group:<22} {len(mine):>4} {cells}")
    return "\n".join(lines)


def problem_lines(outcome, keep, strict):
    differ, noted = disagreements(outcome, strict), notes(outcome)
    if not differ and not noted:
        return []
    copy = keep() / outcome.folder.name
    shutil.copytree(outcome.folder, copy, dirs_exist_ok=True)
    heading = ", ".join(f"{name} differs" for name in differ) or "note"
    found = [f"{name} {answer}" for name, answer in differ.items()] + [
        note for note in noted if note.split()[0] not in differ]
    lines = [f"{heading}: {outcome.case.label}: judged by {judged_reference(outcome)}; "
             + "; ".join(found) + f" (zendro {outcome.zendro.seconds:.2f} s)",
             f"  files: {copy}"]
    if outcome.zendro.said:
        lines.append(f"  zendro said: {outcome.zendro.said.strip()[:300]}")
    return lines


def kept_folder(keep):
    """A function giving the folder for the listed models' files, made at its first call."""
    @functools.cache
    def folder():
        path = pathlib.Path(keep or tempfile.mkdtemp(prefix="families-timing-keep-"))
        path.mkdir(parents=True, exist_ok=True)
        return path
    return folder


def report(outcomes, with_baseline, keep, strict=False):
    """Prints the table and the models listed; 1 when zendro's answer differs (when `strict`,
    any column's), else 0."""
    print(table(outcomes, with_baseline))
    print("\nWhole processes, Python's start and imports included:")
    print(process_ratios(outcomes, with_baseline))
    folder = kept_folder(keep)
    listed = [line for o in outcomes for line in problem_lines(o, folder, strict)]
    differing = [disagreements(o, strict) for o in outcomes]
    on_matrix = sum("glpsol" in d and o.case.twin is None for o, d in zip(outcomes, differing))
    counts = ", ".join(f"{name} {sum(name in d for d in differing)}"
                       for name in ("zendro", "baseline", "glpsol"))
    print(f"\n{len(outcomes)} models; answers that differ: {counts}"
          f" ({on_matrix} of glpsol's on the layer's matrix)")
    print("\n".join(listed))
    failed = any(differing) if strict else any("zendro" in d for d in differing)
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=ROOT / "build", type=pathlib.Path)
    parser.add_argument("--baseline", type=pathlib.Path, help="the previous build")
    parser.add_argument("--seed", type=int, default=20261301)
    parser.add_argument("--count", type=int, default=30, help="models per family")
    parser.add_argument("--families", default="all",
                        help="comma list of " + ",".join(random_mips.FAMILIES))
    parser.add_argument("--only-named", action="store_true", help="the named models alone")
    parser.add_argument("--jobs", type=int, default=1, help="models at once (noisier timings)")
    parser.add_argument("--timeout", type=float, default=120, help="seconds per run")
    parser.add_argument("--repeat", type=int, default=1,
                        help="runs of zendro and of the baseline per model (the median counts)")
    parser.add_argument("--keep", help="folder for the files of the models listed")
    parser.add_argument("--self-check", action="store_true")
    args = parser.parse_args()
    families = (list(random_mips.FAMILIES) if args.families == "all"
                else args.families.split(","))
    unknown = [f for f in families if f not in random_mips.FAMILIES]
    if unknown:
        parser.error(f"unknown family {', '.join(unknown)}")
    build = Build(args.build.resolve())
    baseline = Build(args.baseline.resolve()) if args.baseline else None
    if args.self_check:
        cases = list(family_cases(families, args.seed, SELF_CHECK_COUNT)) + \
            list(tiny_named_cases())
        baseline = None
    else:
        cases = [] if args.only_named else list(family_cases(families, args.seed, args.count))
        cases += list(named_cases(planning_models.NAMED))
    with tempfile.TemporaryDirectory(prefix="families-timing-") as root:
        outcomes = all_measured(cases, pathlib.Path(root), build, baseline, args.timeout,
                                args.jobs, args.repeat)
        return report(outcomes, baseline is not None, args.keep, strict=args.self_check)


if __name__ == "__main__":
    sys.exit(main())
