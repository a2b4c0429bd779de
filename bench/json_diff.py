"""diff_json on two 20 MB documents that differ in 1% of their leaves.

Reports, from one run (best of N each):
- diff_json(a, b) on the differing pair as a ratio to diff_json(a, a2) on two
  equal documents (target: at most 1.3);
- dictdiffer.diff over json.loads of both, its output listed, as a ratio to
  diff_json on the differing pair (target: at least 50).
"""

import json
import random
import time

TARGET_BYTES = 20_000_000
SEED = 7
REPEATS = 3


def make_document(rng):
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
    records, size, i = [], 0, 0
    while size < TARGET_BYTES:
        records.append({
            "id": i,
            "name": f"user-{rng.randrange(10**6)}",
            "email": f"{rng.choice(words)}.{rng.randrange(10**4)}@example.com",
            "active": rng.random() < 0.5,
            "score": round(rng.uniform(-1000, 1000), 3),
            "tags": rng.sample(words, rng.randrange(1, 4)),
            "address": {"city": rng.choice(words).title(), "zip": f"{rng.randrange(10**5):05d}"},
        })
        size += 200
        i += 1
    return {"records": records}


def leaves(node, path=()):
    if isinstance(node, dict):
        for key, value in node.items():
            yield from leaves(value, path + (key,))
    elif isinstance(node, list):
        for index, value in enumerate(node):
            yield from leaves(value, path + (index,))
    else:
        yield path


def change_leaves(document, rng, fraction):
    paths = list(leaves(document))
    for path in rng.sample(paths, int(len(paths) * fraction)):
        parent = document
        for step in path[:-1]:
            parent = parent[step]
        old = parent[path[-1]]
        if isinstance(old, bool):
            parent[path[-1]] = not old
        elif isinstance(old, (int, float)):
            parent[path[-1]] = old + 1
        else:
            parent[path[-1]] = str(old) + "!"
    return len(paths)


def best_of(fn, repeats=REPEATS):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    import dictdiffer

    import velmora

    rng = random.Random(SEED)
    document = make_document(rng)
    a = json.dumps(document)
    a_again = json.dumps(document)
    leaf_count = change_leaves(document, rng, 0.01)
    b = json.dumps(document)
    del document

    report = json.loads(velmora.diff_json(a, b))
    findings = sum(len(category) for category in report.values())
    equal = best_of(lambda: velmora.diff_json(a, a_again))
    differing = best_of(lambda: velmora.diff_json(a, b))
    peer = best_of(lambda: list(dictdiffer.diff(json.loads(a), json.loads(b))), repeats=1)
    print(f"documents: {len(a) / 1e6:.1f} MB each, {leaf_count} leaves, {findings} findings")
    print(f"diff_json equal documents:     {equal:.3f} s")
    print(f"diff_json 1% leaves differing: {differing:.3f} s  ({differing / equal:.2f} x equal; target <= 1.3)")
    print(f"dictdiffer over json.loads:    {peer:.3f} s  ({peer / differing:.1f} x slower; target >= 50)")


if __name__ == "__main__":
    main()
