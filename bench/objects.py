"""Velmora on two live object trees of one to four million nodes.

The trees are the three documents of bench/json_diff.py (records, a nested
configuration, an integer matrix; about 20 MB of JSON each, same seed), each
built twice by separate json.loads calls of the same text, so that the two
trees are equal but share no str or float objects. The differing pair replaces
the second tree by one with 1% of its leaves changed. Reports, in one run:

(a) Velmora(t1, t2) on the equal pair as a ratio to `t1 == t2` (target: at
    most 4);
(b) Velmora on the differing pair as a ratio to the equal pair (target: at most
    1.3), and list(dictdiffer.diff(t1, t2)) and jsondiff.diff(t1, t2) as
    ratios to Velmora on the differing pair (target: at least 20 each). A peer
    runs in a forked child, with its address space capped, and is stopped
    after a minute; if it does not finish on the full tree it is run on a
    prefix of the tree's top-level collection (a tenth, a hundredth, ...) and
    compared with Velmora on that same smaller pair, and a note says so;
(c) the peak memory that the Velmora call takes above its inputs, as a ratio
    to the size of the two input trees, whichever pair gives the larger ratio
    (target: at most 1.0). The size of the trees is what tracemalloc counts
    while json.loads builds them. The peak is taken in a fresh process that
    loads the two trees, hands freed heap memory back to the kernel
    (malloc_trim), then resets the kernel's resident high-water mark by writing
    "5" to /proc/self/clear_refs, so that VmHWM in /proc/self/status minus
    VmRSS before the call is the largest resident growth during it, native
    allocations included.

Velmora is timed as the best of several calls, the equal and the differing
pair in turn; `==` as the best of several; the peers once. Run with `make bench`
(or `python bench/objects.py`).
"""

import json
import os
import random
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time
import tracemalloc
from pathlib import Path

from json_diff import SEED, SHAPES, best_of_each, change_leaves

REPEATS = 7
PEER_TIMEOUT_S = 60
PEER_MEMORY_BUDGET = 6 << 30  # address space a peer may take on top of what it inherits
PEER_FRACTIONS = [1.0, 0.1, 0.01, 0.001]

TARGET_VS_EQ = 4.0
TARGET_DIFF_VS_EQUAL = 1.3
TARGET_PEER_FACTOR = 20.0
TARGET_MEMORY = 1.0


def count_nodes(tree):
    count, stack = 0, [tree]
    while stack:
        node = stack.pop()
        count += 1
        if isinstance(node, dict):
            stack.extend(node.values())
        elif isinstance(node, list):
            stack.extend(node)
    return count


def loads_measured(*texts):
    """json.loads of each text, and the bytes that tracemalloc saw the trees keep."""
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        trees = [json.loads(text) for text in texts]
        size = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    return trees, size


def prefix(tree, fraction):
    """The same shape with only the first part of its top-level collection."""
    [(name, collection)] = tree.items()
    keep = max(1, int(len(collection) * fraction))
    if isinstance(collection, dict):
        return {name: dict(list(collection.items())[:keep])}
    return {name: collection[:keep]}


def status_bytes(field):
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith(field):
            return int(line.split()[1]) * 1024
    raise RuntimeError(f"{field} is missing from /proc/self/status")


def run_in_child(job, timeout):
    """Runs job() once in a forked child with a capped address space; job
    returns the seconds that its measured part took. Returns (seconds, None)
    or (None, why it did not finish)."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        try:
            limit = status_bytes("VmSize:") + PEER_MEMORY_BUDGET
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            message = f"ok {job()!r}"
        except MemoryError:
            message = f"ran out of its {PEER_MEMORY_BUDGET >> 30} GB of address space"
        except BaseException as error:  # reported to the parent, which goes on
            message = f"failed: {type(error).__name__}: {error}"
        os.write(write_end, message.encode())
        os._exit(0)
    os.close(write_end)
    try:
        ready, _, _ = select.select([read_end], [], [], timeout)
        if not ready:
            os.kill(pid, signal.SIGKILL)
            return None, f"did not finish within {timeout} s"
        message = os.read(read_end, 4096).decode()
    finally:
        os.waitpid(pid, 0)
        os.close(read_end)
    if message.startswith("ok "):
        return float(message[3:]), None
    return None, message or "died without a word"


def touch(*trees):
    """Visits every node, so that a forked child takes its copy-on-write page
    faults before the clock starts rather than inside the peer."""
    for tree in trees:
        count_nodes(tree)


def measure_peer(label, peer, velmora_call, t1, t2, full_velmora_s, notes):
    """The peer's time over Velmora's on the same pair, shrinking the pair
    until the peer finishes within the timeout."""
    for fraction in PEER_FRACTIONS:
        a, b = (t1, t2) if fraction == 1.0 else (prefix(t1, fraction), prefix(t2, fraction))

        def job():
            touch(a, b)
            start = time.perf_counter()
            peer(a, b)
            return time.perf_counter() - start

        seconds, why = run_in_child(job, PEER_TIMEOUT_S)
        if seconds is None:
            part = "the full tree" if fraction == 1.0 else f"{fraction:g} of the tree"
            notes.append(f"  {label}: {why} on {part}")
            continue
        if fraction == 1.0:
            return seconds / full_velmora_s
        [ours] = best_of_each([lambda: velmora_call(a, b)], REPEATS)
        notes.append(f"  {label}: measured on {fraction:g} of the tree ({count_nodes(a):,} nodes): "
                     f"{seconds:.3f} s against Velmora's {ours:.5f} s on the same pair")
        return seconds / ours
    return None


PEAK_SCRIPT = """
import ctypes, json, sys
from pathlib import Path
import velmora

def status(field):
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith(field):
            return int(line.split()[1]) * 1024

t1 = json.loads(Path(sys.argv[1]).read_text())
t2 = json.loads(Path(sys.argv[2]).read_text())
ctypes.CDLL("libc.so.6").malloc_trim(0)
base = status("VmRSS:")
Path("/proc/self/clear_refs").write_text("5")  # VmHWM := VmRSS
if status("VmHWM:") > base + (1 << 20):
    sys.exit("the resident high-water mark could not be reset")
velmora.Velmora(t1, t2, ignore_order=sys.argv[3] == "ignore_order")
print(status("VmHWM:") - base)
"""


def measure_peak(path_a, path_b, ignore_order=False):
    """The resident growth of Velmora on the trees in the two JSON files, in a
    fresh process."""
    option = "ignore_order" if ignore_order else "in_order"
    out = subprocess.run([sys.executable, "-c", PEAK_SCRIPT, str(path_a), str(path_b), option],
                         capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(f"the memory probe failed:\n{out.stderr}")
    return int(out.stdout)


def mark(value, ok):
    if value is None:
        return f"{'-':>6} n/a "
    return f"{value:6.2f} {'ok  ' if ok else 'MISS'}"


def main():
    import dictdiffer
    import jsondiff

    import velmora

    peers = {
        "dictdiffer": lambda a, b: list(dictdiffer.diff(a, b)),
        "jsondiff": lambda a, b: jsondiff.diff(a, b),
    }

    header = (f"{'shape':<15} {'nodes':>9} {'MB':>5} {'== s':>7} {'equal s':>8} "
              f"{'/ == (<=4)':>11} {'diff s':>7} {'diff/eq (<=1.3)':>16} "
              f"{'dictdiffer x (>=20)':>20} {'jsondiff x (>=20)':>18} {'mem/in (<=1)':>13}")
    rows, notes = [], []
    with tempfile.TemporaryDirectory() as tmp:
        for name, make in SHAPES.items():
            rng = random.Random(SEED)
            document = make(rng)
            text_a = json.dumps(document)
            change_leaves(document, rng, 0.01)
            text_b = json.dumps(document)
            del document

            (t1, t2), equal_size = loads_measured(text_a, text_a)
            (t2_changed,), changed_size = loads_measured(text_b)
            differing_size = equal_size // 2 + changed_size
            nodes = count_nodes(t1)

            assert t1 == t2 and t1 != t2_changed
            assert not velmora.Velmora(t1, t2)
            assert velmora.Velmora(t1, t2_changed)

            [python_eq] = best_of_each([lambda: t1 == t2], REPEATS)
            equal_s, differing_s = best_of_each(
                [lambda: velmora.Velmora(t1, t2), lambda: velmora.Velmora(t1, t2_changed)], REPEATS)

            factors = {}
            for label, peer in peers.items():
                factors[label] = measure_peer(f"{name}, {label}", peer, velmora.Velmora,
                                              t1, t2_changed, differing_s, notes)

            path_a, path_b = Path(tmp) / "a.json", Path(tmp) / "b.json"
            path_a.write_text(text_a)
            path_b.write_text(text_b)
            memory = max(measure_peak(path_a, path_a) / equal_size,
                         measure_peak(path_a, path_b) / differing_size)

            vs_eq = equal_s / python_eq
            diff_vs_equal = differing_s / equal_s
            dd, jd = factors["dictdiffer"], factors["jsondiff"]
            rows.append(
                f"{name:<15} {nodes:9,d} {len(text_a) / 1e6:5.1f} {python_eq:7.3f} {equal_s:8.3f} "
                f"{mark(vs_eq, vs_eq <= TARGET_VS_EQ):>11} {differing_s:7.3f} "
                f"{mark(diff_vs_equal, diff_vs_equal <= TARGET_DIFF_VS_EQUAL):>16} "
                f"{mark(dd, dd is not None and dd >= TARGET_PEER_FACTOR):>20} "
                f"{mark(jd, jd is not None and jd >= TARGET_PEER_FACTOR):>18} "
                f"{mark(memory, memory <= TARGET_MEMORY):>13}")
            print(f"{name}: done", file=sys.stderr, flush=True)
            del t1, t2, t2_changed

    print(header)
    for row in rows:
        print(row)
    if notes:
        print("Peers that could not finish on the full tree:")
        for note in notes:
            print(note)


if __name__ == "__main__":
    main()
