"""diff_json on long lists and long multi-line strings, against difflib.

Two shapes, generated with a fixed seed:
- two 20,000-element lists of ints with 200 scattered edits (replacements,
  insertions and deletions): diff_json(a, b) against
  difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes(), the
  matching that the ordered list diff reproduces;
- two 20,000-line texts (code-like lines, with the blank lines and closing
  braces that make autojunk matter) with 200 edited lines: diff_json of the two
  strings against "\\n".join(difflib.unified_diff(a.splitlines(),
  b.splitlines(), lineterm="", n=3)), the text of the report's "diff" field,
  which the script also checks for equality.

The JSON texts are made before timing. Reports the best of 5 runs of each and
the ratio difflib / velmora (target: at least 50). Run with
`python bench/sequence.py`.
"""

import difflib
import json
import random
import time

SEED = 20261213
SIZE = 20_000
EDITS = 200
REPEATS = 5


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


def main():
    import velmora

    rng = random.Random(SEED)
    print(f"{'shape':<10} {'velmora s':>10} {'difflib s':>10} {'ratio':>8}")

    a, b = int_lists(rng)
    ja, jb = json.dumps(a), json.dumps(b)
    assert velmora.diff_json(ja, jb) != "{}"
    ours = best_of(lambda: velmora.diff_json(ja, jb))
    theirs = best_of(lambda: difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes())
    print(f"{'int lists':<10} {ours:10.5f} {theirs:10.5f} {theirs / ours:8.1f}")

    old, new = texts(rng)
    jold, jnew = json.dumps(old), json.dumps(new)

    def unified():
        return "\n".join(difflib.unified_diff(old.splitlines(), new.splitlines(), lineterm="", n=3))

    report = json.loads(velmora.diff_json(jold, jnew))
    assert report["values_changed"]["root"]["diff"] == unified()
    ours = best_of(lambda: velmora.diff_json(jold, jnew))
    theirs = best_of(unified)
    print(f"{'texts':<10} {ours:10.5f} {theirs:10.5f} {theirs / ours:8.1f}")


if __name__ == "__main__":
    main()
