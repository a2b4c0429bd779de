"""diff_json on two equal documents of about 20 MB, against parsing them.

For each of three shapes (many small records, number-heavy arrays, long
strings), generated with a fixed seed, reports the best-of-N time of
`diff_json(a, b)` as a ratio to `orjson.loads(a); orjson.loads(b)` and to
`json.loads(a); json.loads(b)`, and the peak extra resident memory of
`diff_json` as a ratio to the size of the two input texts.

Targets: time ratio to orjson at most 1.0 on every shape; peak extra memory at
most 4 times the input size. Run with `make bench` (or `python bench/json_equal.py`).
"""

import json
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TARGET_BYTES = 20_000_000
SEED = 20261212
REPEATS = 5


def small_records(rng):
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota"]
    records, size, i = [], 0, 0
    while size < TARGET_BYTES:
        record = {
            "id": i,
            "name": f"user-{rng.randrange(10**6)}",
            "email": f"{rng.choice(words)}.{rng.randrange(10**4)}@example.com",
            "active": rng.random() < 0.5,
            "score": round(rng.uniform(-1000, 1000), 3),
            "tags": rng.sample(words, rng.randrange(4)),
            "address": {"city": rng.choice(words).title(), "zip": f"{rng.randrange(10**5):05d}"},
            "manager": None if rng.random() < 0.7 else rng.randrange(i + 1),
        }
        records.append(record)
        size += 200
        i += 1
    return records


def number_arrays(rng):
    rows, size = [], 0
    while size < TARGET_BYTES:
        row = [rng.uniform(-1e6, 1e6) for _ in range(50)] + [rng.randrange(-10**9, 10**9) for _ in range(50)]
        rows.append(row)
        size += 50 * 20 + 50 * 11
    return {"columns": ["v%d" % i for i in range(100)], "rows": rows}


def long_strings(rng):
    alphabet = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 .,;:!?\"\\\n\té€"
    texts, size = [], 0
    while size < TARGET_BYTES:
        n = rng.randrange(2_000, 40_000)
        texts.append("".join(rng.choices(alphabet, k=n)))
        size += n
    return {"documents": texts}


SHAPES = {"small records": small_records, "number arrays": number_arrays, "long strings": long_strings}


def best_of(fn):
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def measure_peak(path_a, path_b):
    """Peak extra resident memory of one diff_json call, in a fresh process."""
    script = f"""
import velmora
from pathlib import Path
a = Path({str(path_a)!r}).read_text()
b = Path({str(path_b)!r}).read_text()
def status(field):
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith(field):
            return int(line.split()[1]) * 1024
base = status("VmRSS:")
Path("/proc/self/clear_refs").write_text("5")  # resets the peak to the current size
velmora.diff_json(a, b)
print(status("VmHWM:") - base)
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


def main():
    import orjson

    import velmora

    print(f"{'shape':<15} {'MB':>6} {'diff_json s':>12} {'/orjson':>8} {'/json':>8} {'peak/input':>11}")
    with tempfile.TemporaryDirectory() as tmp:
        for name, make in SHAPES.items():
            value = make(random.Random(SEED))
            a = json.dumps(value, ensure_ascii=False)
            b = json.dumps(value, ensure_ascii=False)  # an equal, separate text
            del value
            size = len(a.encode()) + len(b.encode())
            assert velmora.diff_json(a, b) == "{}"
            ours = best_of(lambda: velmora.diff_json(a, b))
            with_orjson = best_of(lambda: (orjson.loads(a), orjson.loads(b)))
            with_json = best_of(lambda: (json.loads(a), json.loads(b)))
            path_a, path_b = Path(tmp) / "a.json", Path(tmp) / "b.json"
            path_a.write_text(a)
            path_b.write_text(b)
            peak = measure_peak(path_a, path_b)
            print(
                f"{name:<15} {size / 2e6:6.1f} {ours:12.4f} {ours / with_orjson:8.2f} "
                f"{ours / with_json:8.2f} {peak / size:11.2f}"
            )


if __name__ == "__main__":
    main()
