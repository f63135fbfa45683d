#!/usr/bin/env python3
"""Writes tests/zendro_values/codec_golden.json: a record as the Python side writes it.

The C++ tests decode it and check every value; tests/zendro_values/test_codec_golden.py
checks that the committed file is still what this record dumps to.
"""
import json
from pathlib import Path

GOLDEN = Path(__file__).resolve().parents[2] / "tests" / "zendro_values" / "codec_golden.json"


def golden_record():
    return {
        "status": "OPTIMAL",
        "objective_value": 1234.5,
        "solution": {"x[1]": 1, "x[2]": 0.0, "y": -3, "z": 2.5e-07, "big": 1e16, "w": 1.0},
        "stats": {"nodes": 0, "runtime": 0.09999000000000001, "gap": float("nan"),
                  "bound": float("inf"), "lower": float("-inf"), "tiny": 5e-324,
                  "neg_zero": -0.0, "int_max": 2**63 - 1, "int_min": -2**63},
        "message": "Caf\u00e9 \u20ac \U0001F600 tab\there \"quoted\" back\\slash /\x01\x7f",
        "empty": {"list": [], "dict": {}, "text": ""},
        "nested": [[1, [2, [3, []]]], {"b": None, "a": True, "c": False}],
        "zebra_first": {"z": 1, "a": 2, "m": 3},
    }


def golden_text():
    return json.dumps(golden_record(), allow_nan=True) + "\n"


if __name__ == "__main__":
    GOLDEN.write_text(golden_text(), encoding="ascii")
    print(f"wrote {GOLDEN}")
