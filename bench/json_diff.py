"""diff_json on two documents of about 20 MB that differ in 1% of their leaves.

Three shapes, generated with a fixed seed: many small records (a list of
dicts with nested parts), a nested configuration (a dict of dicts of dicts)
and an integer matrix (a list of lists of small ints). For each, reports from
one run (diff_json the best of eleven calls of each pair, the pairs taken in
turn, on a machine whose speed wanders; dictdiffer one call of several
seconds):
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
REPEATS = 11
WORDS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]


def records(rng):
    items, size, i = [], 0, 0
    while size < TARGET_BYTES:
        items.append({
            "id": i,
            "name": f"user-{rng.randrange(10**6)}",
            "email": f"{rng.choice(WORDS)}.{rng.randrange(10**4)}@example.com",
            "active": rng.random() < 0.5,
            "score": round(rng.uniform(-1000, 1000), 3),
            "tags": rng.sample(WORDS, rng.randrange(1, 4)),
            "address": {"city": rng.choice(WORDS).title(), "zip": f"{rng.randrange(10**5):05d}"},
        })
        size += 200
        i += 1
    return {"records": items}


def configuration(rng):
    services, size, i = {}, 0, 0
    while size < TARGET_BYTES:
        services[f"service-{i}"] = {
            "limits": {"cpu": rng.randrange(1000), "memory": rng.randrange(1 << 20)},
            "env": {f"VAR_{j}": rng.randrange(100) for j in range(8)},
            "replicas": rng.randrange(10),
            "enabled": rng.random() < 0.5,
        }
        size += 205
        i += 1
    return {"services": services}


def integer_matrix(rng):
    rows, size = [], 0
    while size < TARGET_BYTES:
        rows.append([rng.randrange(1000) for _ in range(100)])
        size += 100 * 5
    return {"rows": rows}


SHAPES = {"records": records, "configuration": configuration, "integer matrix": integer_matrix}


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


def best_of_each(fns, repeats=REPEATS):
    """The best time of each function, calling them in turn, so that a drift
    of the machine's speed weighs on all of them alike."""
    best = [float("inf")] * len(fns)
    for _ in range(repeats):
        for k, fn in enumerate(fns):
            start = time.perf_counter()
            fn()
            best[k] = min(best[k], time.perf_counter() - start)
    return best


def main():
    import dictdiffer

    import velmora

    print(f"{'shape':<15} {'MB':>5} {'leaves':>8} {'findings':>8} {'equal s':>8} {'diff s':>8} "
          f"{'diff/eq':>8} {'dictdiffer s':>12} {'x faster':>9}")
    for name, make in SHAPES.items():
        rng = random.Random(SEED)
        document = make(rng)
        a = json.dumps(document)
        a_again = json.dumps(document)
        leaf_count = change_leaves(document, rng, 0.01)
        b = json.dumps(document)
        del document

        findings = sum(len(category) for category in json.loads(velmora.diff_json(a, b)).values())
        equal, differing = best_of_each(
            [lambda: velmora.diff_json(a, a_again), lambda: velmora.diff_json(a, b)])
        [peer] = best_of_each([lambda: list(dictdiffer.diff(json.loads(a), json.loads(b)))],
                              repeats=1)
        print(f"{name:<15} {len(a) / 1e6:5.1f} {leaf_count:8d} {findings:8d} {equal:8.3f} "
              f"{differing:8.3f} {differing / equal:8.2f} {peer:12.3f} {peer / differing:9.1f}")


if __name__ == "__main__":
    main()
