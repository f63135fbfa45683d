#!/usr/bin/env python3
"""The Python side of the record codec: the golden file the C++ tests decode."""
import importlib.util
import json
import math
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
GENERATOR = HERE.parents[1] / "scripts" / "generators" / "codec_golden.py"


def load_generator():
    spec = importlib.util.spec_from_file_location("codec_golden", GENERATOR)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class CodecGoldenTest(unittest.TestCase):
    def setUp(self):
        self.text = (HERE / "codec_golden.json").read_text(encoding="ascii")
        self.generator = load_generator()

    def test_file_is_what_the_record_dumps_to(self):
        self.assertEqual(self.text, self.generator.golden_text())

    def test_round_trip_is_byte_exact(self):
        record = json.loads(self.text)
        self.assertEqual(json.dumps(record, allow_nan=True) + "\n", self.text)

    def test_numbers_keep_int_and_float_apart(self):
        record = json.loads(self.text)
        solution = record["solution"]
        self.assertIs(type(solution["x[1]"]), int)
        self.assertIs(type(solution["x[2]"]), float)
        self.assertIs(type(solution["w"]), float)
        self.assertEqual(solution["big"], 1e16)
        stats = record["stats"]
        self.assertTrue(math.isnan(stats["gap"]))
        self.assertEqual(stats["bound"], math.inf)
        self.assertEqual(stats["lower"], -math.inf)
        self.assertEqual(math.copysign(1.0, stats["neg_zero"]), -1.0)
        self.assertEqual(stats["int_min"], -2**63)

    def test_text_and_key_order_survive(self):
        record = json.loads(self.text)
        self.assertEqual(record["message"], self.generator.golden_record()["message"])
        self.assertEqual(list(record["zebra_first"]), ["z", "a", "m"])
        self.assertEqual(list(record), list(self.generator.golden_record()))


if __name__ == "__main__":
    unittest.main()
