"""The sequence matcher and the line diff of strings, against difflib.

Two inputs, generated with a fixed seed:
- two 20,000-element lists of ints with 200 scattered edits (replacements,
  insertions and deletions): `opcodes_with(a, b, autojunk=False)` against
  difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes();
- two 20,000-line texts (code-like lines, with the blank lines and closing
  braces that make autojunk matter) with 200 edited lines: `str_diff_field`
  against "\\n".join(difflib.unified_diff(a.splitlines(), b.splitlines(),
  lineterm="", n=3)).

Both engine functions are internal, so they are timed by the C++ driver
`sequence_bench` (built by `make bench`; its build directory is taken from
VELMORA_BENCH_DIR); this script checks that their results equal difflib's and
prints the best-of-5 times and the ratio difflib / velmora (target: at least
50). For reference it also times the whole `diff_json` call on the same data,
which adds reading the JSON texts and writing the report.
"""

import difflib
import json
import os
import random
import subprocess
import tempfile
import time
from pathlib import Path

SEED = 20261213
SIZE = 20_000
EDITS = 200
REPEATS = 5
DRIVER_REPEATS = 200  # the engine calls take milliseconds: best of many


def best_of(fn):
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def int_lists(rng):
    a = [rng.randrange(10**9) for _ in range(SIZE)]
    b = list(a)
    # Edit from the end backwards so that earlier positions stay where they were.
    for position in sorted(rng.sample(range(SIZE), EDITS), reverse=True):
        kind = rng.randrange(3)
        if kind == 0:
            b[position] = rng.randrange(10**9)
        elif kind == 1:
            b.insert(position, rng.randrange(10**9))
        else:
            del b[position]
    return a, b


def code_line(rng, k):
    shapes = [
        lambda: f"    value_{k} = compute(value_{rng.randrange(k + 1)}, {rng.randrange(1000)})",
        lambda: f"    if value_{k} > {rng.randrange(100)}:",
        lambda: f"        log.debug('step {k}')",
        lambda: f"def handler_{k}(request):",
        lambda: "",
        lambda: "    }",
        lambda: "        return None",
    ]
    return rng.choice(shapes)()


def texts(rng):
    lines = [code_line(rng, k) for k in range(SIZE)]
    edited = list(lines)
    for position in rng.sample(range(SIZE), EDITS):
        edited[position] = f"    edited_{position} = {rng.random()!r}"
    return "\n".join(lines) + "\n", "\n".join(edited) + "\n"


def run_driver(inputs):
    driver = Path(os.environ.get("VELMORA_BENCH_DIR", "build/bench")) / "sequence_bench"
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as file:
        json.dump(inputs, file)
    try:
        out = subprocess.run([str(driver), file.name, str(DRIVER_REPEATS)], capture_output=True,
                             text=True, check=True)
    finally:
        os.unlink(file.name)
    return json.loads(out.stdout)


def main():
    import velmora

    rng = random.Random(SEED)
    a, b = int_lists(rng)
    old, new = texts(rng)

    def unified():
        return "\n".join(difflib.unified_diff(old.splitlines(), new.splitlines(), lineterm="", n=3))

    ours = run_driver({"ints_a": a, "ints_b": b, "text_a": old, "text_b": new})
    expected_opcodes = difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes()
    assert [tuple(op) for op in ours["opcodes"]] == expected_opcodes
    assert ours["diff"] == unified()
    opcodes_peer = best_of(lambda: difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes())
    unified_peer = best_of(unified)

    ja, jb = json.dumps(a), json.dumps(b)
    jold, jnew = json.dumps(old), json.dumps(new)
    ints_call = best_of(lambda: velmora.diff_json(ja, jb))
    texts_call = best_of(lambda: velmora.diff_json(jold, jnew))

    print(f"{'function':<15} {'velmora s':>10} {'difflib s':>10} {'ratio':>8}")
    print(f"{'opcodes_with':<15} {ours['opcodes_s']:10.5f} {opcodes_peer:10.5f} {opcodes_peer / ours['opcodes_s']:8.1f}")
    print(f"{'str_diff_field':<15} {ours['str_diff_s']:10.5f} {unified_peer:10.5f} {unified_peer / ours['str_diff_s']:8.1f}")
    print("whole diff_json call, for reference:")
    print(f"{'int lists':<15} {ints_call:10.5f} {opcodes_peer:10.5f} {opcodes_peer / ints_call:8.1f}")
    print(f"{'texts':<15} {texts_call:10.5f} {unified_peer:10.5f} {unified_peer / texts_call:8.1f}")


if __name__ == "__main__":
    main()
