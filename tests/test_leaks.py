"""Resident memory must not grow when the JSON paths run many times over,
including every error path (parse errors, argument errors with notes)."""

import json
from pathlib import Path

import pytest

from velmora import diff_json

CASES = [
    json.loads(line)
    for line in (Path(__file__).parent / "data" / "json-reader-cases.jsonl").read_text().splitlines()
]


def resident_kib():
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def run_json_paths_once():
    for case in CASES:
        try:
            diff_json(case["doc"], case["doc"])
        except ValueError:
            pass
    for bad in ({"a": b"{}"}, {"ignore_order": None}, {"max_depth": -1}, {"max_depth": 20001}):
        try:
            diff_json(**{"a": "{}", "b": "{}", **bad})
        except (TypeError, ValueError, OverflowError):
            pass
    try:
        diff_json("{}")
    except TypeError:
        pass


@pytest.mark.slow
def test_json_paths_do_not_leak():
    for _ in range(500):  # warm up allocator pools and caches
        run_json_paths_once()
    before = resident_kib()
    for _ in range(10_000):
        run_json_paths_once()
    growth = resident_kib() - before
    assert growth < 2048, f"resident memory grew by {growth} KiB"
