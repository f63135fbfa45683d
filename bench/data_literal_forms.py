#!/usr/bin/python3
"""How long Python takes to load an N x N cost matrix written as one flat dict literal keyed by
(plant, customer) pairs, as the data section writes it, against a denser form of the same data:
the rows as nested lists, turned into the same dict by a comprehension. The memory figure is
the largest child process so far, so run the dense form first."""
import os
import resource
import subprocess
import sys
import tempfile
import time


def sources(n):
    plants = [f"P{i}" for i in range(n)]
    customers = [f"C{j}" for j in range(n)]
    rows = [[1.0 + (i * 7 + j * 13) % 1000 / 8.0 for j in range(n)] for i in range(n)]
    head = f"Plants = {plants!r}\nCustomers = {customers!r}\n"
    flat = head + "cost = {" + ", ".join(
        f"({p!r}, {c!r}): {v!r}" for p, row in zip(plants, rows) for c, v in zip(customers, row)
    ) + "}\n"
    dense = head + "cost_rows = [\n" + ",\n".join(repr(row) for row in rows) + "]\n" + (
        "cost = {(p, c): v for p, row in zip(Plants, cost_rows) for c, v in zip(Customers, row)}\n"
    )
    return {"nested rows + comprehension": dense, "flat dict literal": flat}


def load(text):
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(text)
    try:
        start = time.perf_counter()
        subprocess.run([sys.executable, "-B", f.name], check=True)
        seconds = time.perf_counter() - start
        peak_mib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
        return seconds, peak_mib
    finally:
        os.unlink(f.name)


def main():
    for n in [int(arg) for arg in sys.argv[1:]] or [250, 1000]:
        for form, text in sources(n).items():
            seconds, peak_mib = load(text)
            print(f"N={n:5d}  {form:30s} {len(text) / 2**20:7.1f} MiB  {seconds:7.2f} s  "
                  f"largest child so far {peak_mib:6.0f} MiB")


if __name__ == "__main__":
    main()
