"""Generates tests/cpp/core/data/sequence_vectors.jsonl from Python as the oracle.

Each line is one case for the C++ tests of the sequence matcher and the line
diff of strings:
  {"a": [...], "b": [...], "autojunk": bool, "opcodes": [["equal", i1, i2, j1, j2], ...]}
      difflib.SequenceMatcher(None, a, b, autojunk=autojunk).get_opcodes()
  {"text": "<text>", "lines": [...]}
      text.splitlines()
  {"old": "<text>", "new": "<text>", "diff": "<text>" or null}
      "\\n".join(difflib.unified_diff(old.splitlines(), new.splitlines(),
      lineterm="", n=3)), or null when neither string holds a line feed or
      that join is empty

Elements are JSON ints, floats, bools, null and short strings, so that 1, 1.0
and true meet as one element in both Python and the C++ reader. Texts use few
distinct lines so that matches happen, and every line boundary that
str.splitlines() knows. Run from the repository root; the output is committed.
"""

import difflib
import json
import random
from pathlib import Path

SEED = 3141
OUT = Path("tests/cpp/core/data/sequence_vectors.jsonl")

ELEMENT_POOLS = [
    [0, 1, 2, 3, 4],
    ["a", "b", "c", "d"],
    [1, 1.0, True, 0, 0.0, -0.0, False, 2, 2.5, "1", "", None, -3],
    [0.5, -0.5, 1e-3, 2.0, 2, "x", None, 7],
]
# Every line boundary of str.splitlines(), and characters that share their lead
# bytes in UTF-8 or sit next to them without being one.
BOUNDARIES = ["\n", "\r\n", "\r", "\x0b", "\x0c", "\x1c", "\x1d", "\x1e", "\x85", "\u2028", "\u2029"]
NEAR_MISSES = ["\t", "\x1b", "\x1f", "\x80", "\xe9", "\u2027", "\u202a", "\u20ac", "\n\r", "\r\r\n"]
LINE_POOL = ["a", "b", "c", "", "}", "x = 1", "    return y", "\xe9t\xe9", "\u20ac 5"]


def opcodes(a, b, autojunk):
    matcher = difflib.SequenceMatcher(None, a, b, autojunk=autojunk)
    return [list(code) for code in matcher.get_opcodes()]


def mutate(rng, items, pool, edits):
    out = list(items)
    for _ in range(edits):
        choice = rng.random()
        position = rng.randrange(len(out) + 1)
        if choice < 0.35 or not out:
            out.insert(position, rng.choice(pool))
        elif choice < 0.7:
            del out[min(position, len(out) - 1)]
        else:
            out[min(position, len(out) - 1)] = rng.choice(pool)
    return out


def sequence_cases(rng):
    for _ in range(500):
        pool = rng.choice(ELEMENT_POOLS)
        a = [rng.choice(pool) for _ in range(rng.randrange(16))]
        b = mutate(rng, a, pool, rng.randrange(5)) if rng.random() < 0.6 else [
            rng.choice(pool) for _ in range(rng.randrange(16))]
        yield a, b, rng.random() < 0.5
    # Long sequences: autojunk hides the elements of b occurring more than
    # len(b) // 100 + 1 times once b has 200 elements, and only the extension
    # of a neighbouring match reaches them.
    for n in (150, 199, 200, 201, 250, 400, 700):
        for popular_share in (0.0, 0.05, 0.2, 0.6):
            popular = [0, 1, "", None]
            a = [rng.choice(popular) if rng.random() < popular_share else rng.randrange(10**6)
                 for _ in range(n)]
            b = mutate(rng, a, popular + [rng.randrange(10**6) for _ in range(20)], n // 25)
            for autojunk in (False, True):
                yield a, b, autojunk
    # Elements occurring exactly len(b) // 100 + 1 times stay; one more and they go.
    for n in (200, 250, 399, 400, 650):
        ntest = n // 100 + 1
        b = [rng.randrange(10**6) for _ in range(n)]
        for value, count in ((0, ntest), (1, ntest + 1)):
            for position in rng.sample(range(n), count):
                b[position] = value
        # In a, cut some of them off from their neighbours, so that no
        # extension of a neighbouring match reaches them.
        a = list(b)
        for position, value in enumerate(b):
            if value in (0, 1) and rng.random() < 0.5:
                for neighbour in (position - 1, position + 1):
                    if 0 <= neighbour < n and a[neighbour] not in (0, 1):
                        a[neighbour] = -rng.randrange(1, 10**6)
        yield a, b, True
    # Moved blocks: later windows start right after earlier ones found matches.
    for _ in range(60):
        pool = 40 if rng.random() < 0.5 else 1000
        a = [rng.randrange(pool) for _ in range(rng.randrange(10, 60))]
        x, y = sorted(rng.sample(range(len(a) + 1), 2))
        z = rng.randrange(len(a) - (y - x) + 1)
        rest = a[:x] + a[y:]
        b = rest[:z] + a[x:y] + rest[z:]
        yield a, b, False
    # A B C against A C B: the window after A opens where b's copy of a's last
    # element ends a run, a run that must not leak into that window's search.
    for _ in range(20):
        values = rng.sample(range(1000), 30)
        a_len, b_len, c_len = rng.randrange(8, 16), rng.randrange(1, 8), rng.randrange(1, 8)
        chunk_a, chunk_b = values[:a_len], values[a_len:a_len + b_len]
        chunk_c = values[a_len + b_len:a_len + b_len + c_len]
        yield chunk_a + chunk_b + chunk_c, chunk_a + chunk_c + chunk_b, rng.random() < 0.5
    for n in (200, 300):
        small = [rng.randrange(8) for _ in range(n)]
        yield small, mutate(rng, small, range(8), 10), True
        yield small, mutate(rng, small, range(8), 10), False


def random_text(rng, lines, boundaries, trailing):
    out = []
    for k, line in enumerate(lines):
        out.append(line)
        if k + 1 < len(lines) or trailing:
            out.append(rng.choice(boundaries))
    return "".join(out)


def text_pair(rng, n, boundaries):
    old_lines = [rng.choice(LINE_POOL) for _ in range(n)]
    new_lines = mutate(rng, old_lines, LINE_POOL + ["changed"], rng.randrange(1 + n // 4 + 1))
    old = random_text(rng, old_lines, boundaries, rng.random() < 0.4)
    new = random_text(rng, new_lines, boundaries, rng.random() < 0.4)
    return old, new


def text_cases(rng):
    yield "", ""
    yield "", "\n"
    yield "\n", ""
    yield "a", "a\n"
    yield "a\r\nb", "a\nb"
    yield "a\rb", "a\rc"
    line_feeds = [["\n"], ["\r\n"], ["\n", "\r\n", "\r"], ["\r", "\x0b", "\u2028"], BOUNDARIES]
    for _ in range(600):
        yield text_pair(rng, rng.randrange(25), rng.choice(line_feeds))
    # Hunks separated by runs of equal lines around the six-line threshold.
    for gap in range(4, 10):
        old = [f"line {k}" for k in range(3 + gap + 3)]
        new = list(old)
        new[2] = "first change"
        new[3 + gap] = "second change"
        yield "\n".join(old), "\n".join(new)
    # Long texts with popular lines, so that autojunk matters.
    for n in (220, 400, 900):
        for _ in range(3):
            yield text_pair(rng, n, rng.choice(line_feeds))


def splitlines_cases(rng):
    alphabet = list("ab ") + BOUNDARIES + NEAR_MISSES
    yield ""
    yield from BOUNDARIES
    yield from NEAR_MISSES
    for _ in range(300):
        yield "".join(rng.choice(alphabet) for _ in range(rng.randrange(12)))


def expected_diff(old, new):
    if "\n" not in old and "\n" not in new:
        return None
    text = "\n".join(difflib.unified_diff(old.splitlines(), new.splitlines(), lineterm="", n=3))
    return text or None


def main():
    rng = random.Random(SEED)
    OUT.parent.mkdir(parents=True, exist_ok=True)
    with OUT.open("w", encoding="utf-8") as out:
        for a, b, autojunk in sequence_cases(rng):
            case = {"a": a, "b": b, "autojunk": autojunk, "opcodes": opcodes(a, b, autojunk)}
            out.write(json.dumps(case) + "\n")
        for text in splitlines_cases(rng):
            out.write(json.dumps({"text": text, "lines": text.splitlines()}) + "\n")
        for old, new in text_cases(rng):
            out.write(json.dumps({"old": old, "new": new, "diff": expected_diff(old, new)}) + "\n")


if __name__ == "__main__":
    main()
