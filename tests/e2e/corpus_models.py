"""Models in the style of textbook and course examples, solved end to end and judged by GLPK.

Each model of tests/models/corpus is a .mod/.dat pair with the same model written in GNU
MathProg beside it (<name>.mathprog, data included; it prints "OBJ <value>" after solving).
The OPL pair goes through `zendro solve --solver scipy --json`; the MathProg twin through
`glpsol`, which shares nothing with the toolkit. The manifest lists each model with the kind of
source it imitates; a model it marks "unsupported" must be refused with a one-line message
naming the construct, never a Python traceback.

    python3 -B corpus_models.py --zendro ZENDRO --corpus DIR [--cpu-limit SECONDS]

Prints how many models solved right and exits 1 when any answer differs.
"""

import argparse
import json
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from processor_time import limit_processor_time  # noqa: E402

RELATIVE_TOLERANCE = 1e-6


def glpk_objective(mathprog):
    out = subprocess.run(["glpsol", "--math", str(mathprog)], capture_output=True, text=True,
                         timeout=120).stdout
    found = re.search(r"^OBJ (\S+)$", out, re.MULTILINE)
    if not found:
        raise RuntimeError(f"glpsol gave no objective for {mathprog}:\n{out}")
    return float(found.group(1))


def zendro_solve(zendro, model, data):
    run = subprocess.run([zendro, "solve", str(model), str(data), "--solver", "scipy", "--json"],
                         capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        return None, run.stderr.strip()
    return json.loads(run.stdout), ""


def close(a, b):
    return abs(a - b) <= RELATIVE_TOLERANCE * (1 + abs(b))


def judge(zendro, corpus, entry):
    name = entry["name"]
    record, error = zendro_solve(zendro, corpus / f"{name}.mod", corpus / f"{name}.dat")
    if entry.get("unsupported"):
        if record is not None:
            return f"{name}: solved, but the manifest says it is refused ({entry['unsupported']})"
        if "Traceback" in error or entry["unsupported"] not in error:
            return f"{name}: refused without naming the construct:\n{error}"
        return None
    if record is None:
        return f"{name}: {error}"
    expected = glpk_objective(corpus / f"{name}.mathprog")
    if record.get("status") != "OPTIMAL" or not close(record["objective_value"], expected):
        return (f"{name}: {record.get('status')} {record.get('objective_value')}, "
                f"glpsol {expected}")
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zendro", required=True)
    parser.add_argument("--corpus", required=True, type=pathlib.Path)
    parser.add_argument("--cpu-limit", type=int,
                        help="end the run once it has used this many seconds of processor time")
    args = parser.parse_args()
    if args.cpu_limit:
        limit_processor_time(args.cpu_limit)
    entries = json.loads((args.corpus / "manifest.json").read_text())["models"]
    verdicts = [(entry, judge(args.zendro, args.corpus, entry)) for entry in entries]
    failures = [failure for _, failure in verdicts if failure]
    solved = sum(1 for entry, failure in verdicts if not failure and not entry.get("unsupported"))
    print(f"corpus: {solved} of {len(entries)} models solved right")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
