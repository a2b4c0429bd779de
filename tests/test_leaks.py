"""Resident memory must not grow when the JSON paths run many times over,
including every error path (parse errors, argument errors with notes), and
must come back after a large call."""

import json
import os
import subprocess
import sys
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


def assert_resident_memory_stays(run_once, warm_up, rounds):
    for _ in range(warm_up):  # warm up allocator pools and caches
        run_once()
    before = resident_kib()
    for _ in range(rounds):
        run_once()
    growth = resident_kib() - before
    assert growth < 2048, f"resident memory grew by {growth} KiB"


@pytest.mark.slow
def test_json_paths_do_not_leak():
    assert_resident_memory_stays(run_json_paths_once, warm_up=500, rounds=10_000)


def large_documents():
    """A pair large enough to be read on two threads, with findings, and a
    broken copy of each."""
    records = [{"id": i, "name": f"user number {i}", "tags": ["a", "b"][: i % 3]} for i in range(3000)]
    a = json.dumps({"records": records})
    records[1500]["name"] = "renamed"
    records.append({"id": -1})
    b = json.dumps({"records": records})
    return a, b, a[:-1], b[:-1]


@pytest.mark.slow
def test_large_document_paths_do_not_leak():
    a, b, broken_a, broken_b = large_documents()

    many_a = json.dumps({f"k{i}": i for i in range(5000)})
    many_b = json.dumps({f"k{i}": -i for i in range(5000)})

    def run_once():
        diff_json(a, b)
        diff_json(many_a, many_b)  # a report of thousands of findings
        for pair in ((broken_a, b), (a, broken_b), (broken_a, broken_b)):
            with pytest.raises(ValueError):
                diff_json(*pair)

    assert_resident_memory_stays(run_once, warm_up=30, rounds=600)


LARGE_CALL = """
import json, sys
import velmora

def resident_mib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024

records = [{"id": i, "name": f"user number {i}", "tags": ["a", "b", "c"][: i % 4],
            "score": i / 8, "address": {"city": "Springfield", "zip": f"{i:05d}"}}
           for i in range(128_000)]
a = json.dumps({"records": records})
records[64_000]["name"] = "renamed"
b = json.dumps({"records": records})
del records
if sys.argv[1] == "diff_json":
    small, large = (lambda: velmora.diff_json("[1]", "[2]")), (lambda: velmora.diff_json(a, b))
else:
    t1, t2 = json.loads(a), json.loads(b)
    small, large = (lambda: velmora.Velmora([1], [2])), (lambda: velmora.Velmora(t1, t2))
small()
start = resident_mib()
large()
print(len(a) + len(b), resident_mib() - start)
"""

# glibc's malloc keeps memory that a program frees for its own reuse, up to a
# threshold that rises with the largest blocks freed so far. Fixed small
# thresholds make it hand freed memory back at once, so that what stays
# resident after a call is what velmora itself keeps.
FREED_MEMORY_GOES_BACK = {"MALLOC_TRIM_THRESHOLD_": "131072", "MALLOC_MMAP_THRESHOLD_": "131072"}


@pytest.mark.slow
@pytest.mark.parametrize("entry_point", ["diff_json", "Velmora"])
def test_resident_memory_comes_back_after_a_large_call(entry_point):
    """A pair of 34 MB of JSON, or the trees it holds: the chunks their
    documents and trees were kept in are unmapped before the call returns.
    A fresh interpreter gives a baseline that nothing else moves."""
    result = subprocess.run([sys.executable, "-c", LARGE_CALL, entry_point], capture_output=True,
                            text=True, timeout=120, env={**os.environ, **FREED_MEMORY_GOES_BACK})
    assert result.returncode == 0, result.stderr
    pair_bytes, growth_mib = result.stdout.split()
    assert int(pair_bytes) > 30_000_000
    assert float(growth_mib) < 4, f"{growth_mib} MiB still resident after the call"
