#!/usr/bin/env python3
"""Writes a transportation model and an N x N data file for trying large files in the IDE.

Usage: bench/transport_files.py N FOLDER  (N = 400 gives ~650 KB of data, N = 500 ~1 MB)
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import solve_vs_glpk as base  # noqa: E402  (the transportation data, shared)

MODEL = """{string} Plants = ...;
{string} Markets = ...;
float supply[Plants] = ...;
float demand[Markets] = ...;
float cost[Plants][Markets] = ...;

dvar float+ ship[Plants][Markets];

minimize sum(p in Plants, m in Markets) cost[p][m] * ship[p][m];

subject to {
  forall(p in Plants)
    out: sum(m in Markets) ship[p][m] <= supply[p];
  forall(m in Markets)
    into: sum(p in Plants) ship[p][m] >= demand[m];
}
"""


def data_text(side):
    plants = ", ".join(f'"P{i + 1}"' for i in range(side))
    markets = ", ".join(f'"M{i + 1}"' for i in range(side))
    return (f"Plants = {{{plants}}};\nMarkets = {{{markets}}};\n"
            + base.opl_arrays(*base.transportation_data(side)))


def main():
    side, folder = int(sys.argv[1]), pathlib.Path(sys.argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "transport.mod").write_text(MODEL)
    data = folder / f"transport_{side}.dat"
    data.write_text(data_text(side))
    print(f"{data}: {data.stat().st_size} bytes")


if __name__ == "__main__":
    main()
