"""Velmora and diff_json with ignore_order=True: lists compared as multisets.

The data are lists of records (dicts of 8 fields: id, name, email, active,
score, tags, city, zip), generated with a fixed seed and shuffled. The
"changed" list is the records shuffled again, with 0.1% of them (at least one)
changed in one field, as many removed and as many added; the "equal" list is
the same records shuffled again with nothing changed. Reports, in one run:

(a) 100,000 records: the changed pair with ignore_order=True as a ratio to the
    equal pair (target: at most 3), and the changed pair's time (target: under
    one second), for diff_json on json.dumps of the lists and for Velmora on
    json.loads of them both;
(b) the same data at 10,000 records: jycm's order-insensitive mode
    (YouchamaJsonDiffer with an ignore_order_func that holds for every list,
    then get_diff) as a ratio to Velmora with ignore_order=True (target: at
    least 100). A peer runs in a forked child with its address space capped
    and is stopped after a minute; if it does not finish, the pair is built
    again at a tenth of the size (and so on), Velmora is timed on that same
    smaller pair, and a note says so. jsondiff is the other peer of the
    object benchmark, but it has no order-insensitive comparison of lists (its
    set diff takes Python sets of hashable items, never lists of dicts), so it
    is skipped here and a note says so;
(c) 1,000 records with every record changed in one field (so no record is
    matched by equality, and pairing by distance is switched off), as a ratio
    to 1,000 records with 10 of them changed (target: at most 10);
(d) nesting: full trees of 4-item lists, 6 and 12 levels deep (5,461 and
    22,369,621 nodes each), the second tree with its children in another
    order at every level and with two of the four children differing at
    every level along the differing branches, down to two changed leaves in
    each differing bottom list, so that the closest pairs are sought at every
    level. Prints the time per node (of the two trees) at each depth and
    their ratio (target: about 2 at most, read as 2.5, i.e. no exponential
    growth with depth);
(e) the peak memory of Velmora(..., ignore_order=True) on the 100,000-record
    lists above its inputs, as a ratio to the size of the two input trees,
    whichever pair gives the larger ratio (target: at most 2). The size of the
    trees is what tracemalloc counts while json.loads builds them; the peak is
    taken in a fresh process that loads the two trees, hands freed heap memory
    back (malloc_trim), resets VmHWM by writing "5" to /proc/self/clear_refs,
    and reads VmHWM minus VmRSS after the call (as bench/objects.py does).

Velmora and diff_json are timed as the best of several calls, the pairs taken
in turn; peers once. Run with `make bench` (or `python bench/ignore_order.py`).
"""

import gc
import itertools
import json
import random
import sys
import tempfile
import time
from pathlib import Path

from json_diff import WORDS, best_of_each
from objects import (PEER_TIMEOUT_S, count_nodes, loads_measured, measure_peak, run_in_child,
                     touch)

SEED = 11
REPEATS = 7
SMALL_REPEATS = 21
NEST_REPEATS = 3

RECORDS = 100_000
PEER_SIZES = [10_000, 1_000, 100]
SWITCH_RECORDS = 1_000
SWITCH_FEW = 10
NEST_DEPTHS = (6, 12)
NEST_WIDTH = 4

TARGET_CHANGED_VS_EQUAL = 3.0
TARGET_CHANGED_SECONDS = 1.0
TARGET_PEER_FACTOR = 100.0
TARGET_ALL_VS_FEW = 10.0
TARGET_NEST_RATIO = 2.0
NEST_RATIO_ALLOWED = 2.5  # "about 2": what matters is no exponential growth
TARGET_MEMORY = 2.0

CHANGEABLE = ["name", "email", "active", "score", "city", "zip"]


def record(rng, i):
    return {
        "id": i,
        "name": f"user-{rng.randrange(10**6)}",
        "email": f"{rng.choice(WORDS)}.{rng.randrange(10**4)}@example.com",
        "active": rng.random() < 0.5,
        "score": round(rng.uniform(-1000, 1000), 3),
        "tags": rng.sample(WORDS, rng.randrange(1, 4)),
        "city": rng.choice(WORDS).title(),
        "zip": f"{rng.randrange(10**5):05d}",
    }


def change_one_field(rec, rng):
    field = rng.choice(CHANGEABLE)
    old = rec[field]
    if isinstance(old, bool):
        rec[field] = not old
    elif isinstance(old, float):
        rec[field] = round(old + 1, 3)
    else:
        rec[field] = old + "!"


def changes_for(n):
    return max(1, n // 1000)


def record_texts(n, changes=None):
    """JSON texts of (old, equal, changed): n records shuffled; the same
    records shuffled again; and those with `changes` records changed in one
    field, `changes` removed and `changes` added, shuffled again."""
    if changes is None:
        changes = changes_for(n)
    rng = random.Random(SEED)
    old = [record(rng, i) for i in range(n)]
    rng.shuffle(old)
    equal = old[:]
    rng.shuffle(equal)
    new = [dict(rec) for rec in old]
    picked = rng.sample(range(n), 2 * changes)
    for k in picked[:changes]:
        change_one_field(new[k], rng)
    removed = set(picked[changes:])
    new = [rec for k, rec in enumerate(new) if k not in removed]
    new += [record(rng, n + j) for j in range(changes)]
    rng.shuffle(new)
    return json.dumps(old), json.dumps(equal), json.dumps(new)


def switch_texts(n, changed):
    """JSON texts of n records, and the same with `changed` of them changed
    in one field, shuffled."""
    rng = random.Random(SEED)
    old = [record(rng, i) for i in range(n)]
    new = [dict(rec) for rec in old]
    for k in rng.sample(range(n), changed):
        change_one_field(new[k], rng)
    rng.shuffle(new)
    return json.dumps(old), json.dumps(new)


def nested_pair(depth):
    """Two full trees of NEST_WIDTH-item lists, `depth` levels of lists over
    distinct int leaves. In the second tree every list holds its children in
    another order (rotated by one); along the differing branches, which start
    at the root, the first two children differ again, and a differing bottom
    list has two of its four leaves changed."""
    counter = itertools.count()

    def build(level, differ):
        if level == 1:
            left = [next(counter) for _ in range(NEST_WIDTH)]
            right = left[:]
            if differ:
                right[0], right[1] = -right[0] - 1, -right[1] - 1
        else:
            pairs = [build(level - 1, differ and j < 2) for j in range(NEST_WIDTH)]
            left = [pair[0] for pair in pairs]
            right = [pair[1] for pair in pairs]
        return left, right[1:] + right[:1]

    gc.disable()
    try:
        return build(depth, True)
    finally:
        gc.enable()


def short(n):
    return f"{n // 1000}k" if n >= 1000 and n % 1000 == 0 else f"{n:,}"


def categories(report_json):
    """The number of findings of each category, and the first path of each."""
    return ", ".join(f"{name} {len(entries):,} (first {next(iter(entries))})"
                     for name, entries in json.loads(report_json).items()) or "none"


def jycm_diff(a, b):
    from jycm.jycm import YouchamaJsonDiffer

    differ = YouchamaJsonDiffer(a, b, ignore_order_func=lambda level, drill: True)
    return differ.get_diff(no_pairs=True)


def measure_peer(label, peer, velmora, notes):
    """(size, peer seconds, Velmora seconds) on the first size of PEER_SIZES
    at which the peer finishes within the timeout, or None."""
    for n in PEER_SIZES:
        text_old, _, text_new = record_texts(n)
        a, b = json.loads(text_old), json.loads(text_new)

        def job():
            touch(a, b)
            start = time.perf_counter()
            peer(a, b)
            return time.perf_counter() - start

        print(f"  {label} on {n:,} records ...", file=sys.stderr, flush=True)
        seconds, why = run_in_child(job, PEER_TIMEOUT_S)
        if seconds is None:
            notes.append(f"{label}: {why} on {n:,} records")
            continue
        [ours] = best_of_each([lambda: velmora.Velmora(a, b, ignore_order=True)], REPEATS)
        if n != PEER_SIZES[0]:
            notes.append(f"{label}: measured on {n:,} records instead of {PEER_SIZES[0]:,}: "
                         f"{seconds:.3f} s against Velmora's {ours:.5f} s on the same pair")
        return n, seconds, ours
    return None


class Table:
    def __init__(self):
        self.rows = []
        self.notes = []

    def add(self, figure, value, target, met, fmt="{:.2f}"):
        shown = "-" if value is None else fmt.format(value)
        verdict = "n/a" if met is None else ("yes" if met else "MISS")
        self.rows.append((figure, shown, target, verdict))

    def check(self, ok, what):
        if not ok:
            self.notes.append(f"CHECK FAILED: {what}")

    def print(self):
        width = max(len(row[0]) for row in self.rows)
        print(f"{'figure':<{width}}  {'value':>10}  {'target':<12} met")
        for figure, shown, target, verdict in self.rows:
            print(f"{figure:<{width}}  {shown:>10}  {target:<12} {verdict}")
        if self.notes:
            print("Notes:")
            for note in self.notes:
                print(f"  {note}")


def progress(message):
    print(message, file=sys.stderr, flush=True)


def calls_of_both_entry_points(velmora, old, first, second):
    """(label, call on old and first, call on old and second) for diff_json on
    the texts and Velmora on the trees; each side is a (text, tree) pair."""
    def json_call(new):
        return lambda: velmora.diff_json(old[0], new[0], ignore_order=True)

    def object_call(new):
        return lambda: velmora.Velmora(old[1], new[1], ignore_order=True)

    return [("diff_json", json_call(first), json_call(second)),
            ("Velmora", object_call(first), object_call(second))]


def large_records(velmora, table, tmp):
    progress(f"{RECORDS:,} records ...")
    text_old, text_equal, text_new = record_texts(RECORDS)
    changes = changes_for(RECORDS)
    ([t_old], old_size) = loads_measured(text_old)
    ([t_equal], equal_size) = loads_measured(text_equal)
    ([t_new], new_size) = loads_measured(text_new)
    table.check(not velmora.Velmora(t_old, t_equal, ignore_order=True),
                "Velmora reports differences between a list and a shuffled copy of it")
    table.check(velmora.diff_json(text_old, text_equal, ignore_order=True) == "{}",
                "diff_json reports differences between a list and a shuffled copy of it")
    report = velmora.Velmora(t_old, t_new, ignore_order=True).to_json()
    table.check(velmora.diff_json(text_old, text_new, ignore_order=True) == report,
                "diff_json and Velmora(...).to_json() disagree on the changed pair")
    table.notes.append(f"{RECORDS:,} records ({count_nodes(t_old):,} nodes, {len(text_old) / 1e6:.1f} MB "
                       f"of JSON), {changes} changed, {changes} removed, {changes} added; "
                       f"findings by category: {categories(report)}")

    for label, equal_call, changed_call in calls_of_both_entry_points(
            velmora, (text_old, t_old), (text_equal, t_equal), (text_new, t_new)):
        equal_s, changed_s = best_of_each([equal_call, changed_call], REPEATS)
        ratio = changed_s / equal_s
        table.add(f"{short(RECORDS)} records, {label}: equal pair s", equal_s, "", None, "{:.3f}")
        table.add(f"{short(RECORDS)} records, {label}: changed pair s", changed_s,
                  f"< {TARGET_CHANGED_SECONDS:g}", changed_s < TARGET_CHANGED_SECONDS, "{:.3f}")
        table.add(f"{short(RECORDS)} records, {label}: changed / equal", ratio,
                  f"<= {TARGET_CHANGED_VS_EQUAL:g}", ratio <= TARGET_CHANGED_VS_EQUAL)

    progress("  peak memory ...")
    paths = [Path(tmp) / name for name in ("old.json", "equal.json", "new.json")]
    for path, text in zip(paths, (text_old, text_equal, text_new)):
        path.write_text(text)
    equal_peak = measure_peak(paths[0], paths[1], ignore_order=True)
    changed_peak = measure_peak(paths[0], paths[2], ignore_order=True)
    equal_ratio = equal_peak / (old_size + equal_size)
    changed_ratio = changed_peak / (old_size + new_size)
    memory = max(equal_ratio, changed_ratio)
    table.add(f"{short(RECORDS)} records, Velmora: peak memory / input trees", memory,
              f"<= {TARGET_MEMORY:g}", memory <= TARGET_MEMORY)
    table.notes.append(
        f"peak memory above the inputs: equal pair {equal_peak / 2**20:.0f} MiB over "
        f"{(old_size + equal_size) / 2**20:.0f} MiB of trees ({equal_ratio:.2f}), changed pair "
        f"{changed_peak / 2**20:.0f} MiB over {(old_size + new_size) / 2**20:.0f} MiB ({changed_ratio:.2f})")


def peers(velmora, table):
    progress("peers ...")
    measured = measure_peer("jycm", jycm_diff, velmora, table.notes)
    if measured is None:
        table.add(f"{short(PEER_SIZES[0])} records: jycm / Velmora", None,
                  f">= {TARGET_PEER_FACTOR:g}", None)
    else:
        n, peer_s, ours = measured
        factor = peer_s / ours
        star = "" if n == PEER_SIZES[0] else f" (on {n:,})"
        table.add(f"{short(PEER_SIZES[0])} records: Velmora s{star}", ours, "", None, "{:.5f}")
        table.add(f"{short(PEER_SIZES[0])} records: jycm s{star}", peer_s, "", None, "{:.3f}")
        table.add(f"{short(PEER_SIZES[0])} records: jycm / Velmora{star}", factor,
                  f">= {TARGET_PEER_FACTOR:g}", factor >= TARGET_PEER_FACTOR, "{:,.1f}")
    table.add(f"{short(PEER_SIZES[0])} records: jsondiff / Velmora", None,
              f">= {TARGET_PEER_FACTOR:g}", None)
    table.notes.append("jsondiff: skipped, it has no order-insensitive comparison of lists "
                       "(only Python sets of hashable items are compared without order)")


def pairing_switch(velmora, table):
    progress("every record changed ...")
    text_old, text_all = switch_texts(SWITCH_RECORDS, SWITCH_RECORDS)
    _, text_few = switch_texts(SWITCH_RECORDS, SWITCH_FEW)
    t_old, t_all, t_few = (json.loads(text) for text in (text_old, text_all, text_few))
    all_found = categories(velmora.diff_json(text_old, text_all, ignore_order=True))
    few_found = categories(velmora.diff_json(text_old, text_few, ignore_order=True))
    table.notes.append(f"{SWITCH_RECORDS:,} records, all changed: findings {all_found}; "
                       f"{SWITCH_FEW} changed: {few_found}")
    for label, few_call, all_call in calls_of_both_entry_points(
            velmora, (text_old, t_old), (text_few, t_few), (text_all, t_all)):
        few_s, all_s = best_of_each([few_call, all_call], SMALL_REPEATS)
        ratio = all_s / few_s
        table.add(f"{short(SWITCH_RECORDS)} records, {label}: {SWITCH_FEW} changed s", few_s, "", None, "{:.5f}")
        table.add(f"{short(SWITCH_RECORDS)} records, {label}: all changed s", all_s, "", None, "{:.5f}")
        table.add(f"{short(SWITCH_RECORDS)} records, {label}: all / {SWITCH_FEW} changed", ratio,
                  f"<= {TARGET_ALL_VS_FEW:g}", ratio <= TARGET_ALL_VS_FEW)


def nesting(velmora, table):
    per_node = {}
    for depth in NEST_DEPTHS:
        progress(f"nesting {depth} levels ...")
        left, right = nested_pair(depth)
        nodes = 2 * (NEST_WIDTH ** (depth + 1) - 1) // (NEST_WIDTH - 1)
        report = velmora.Velmora(left, right, ignore_order=True)
        table.check(bool(report), f"Velmora finds no difference in the {depth}-level trees")
        found = categories(report.to_json())
        del report
        [seconds] = best_of_each([lambda: velmora.Velmora(left, right, ignore_order=True)],
                                 REPEATS if depth < 10 else NEST_REPEATS)
        per_node[depth] = seconds / nodes
        table.notes.append(f"nesting {depth} levels: {nodes:,} nodes in the two trees, "
                           f"{seconds:.4f} s, findings {found}")
        table.add(f"nesting {depth} levels, Velmora: ns per node", per_node[depth] * 1e9, "", None)
        del left, right
    shallow, deep = NEST_DEPTHS
    ratio = per_node[deep] / per_node[shallow]
    table.add(f"nesting: per node {deep} levels / {shallow} levels", ratio,
              f"<= ~{TARGET_NEST_RATIO:g} ({NEST_RATIO_ALLOWED:g})", ratio <= NEST_RATIO_ALLOWED)


def main():
    import jycm.jycm  # noqa: F401  (imported before any child forks)

    import velmora

    table = Table()
    with tempfile.TemporaryDirectory() as tmp:
        large_records(velmora, table, tmp)
    peers(velmora, table)
    pairing_switch(velmora, table)
    nesting(velmora, table)
    table.print()


if __name__ == "__main__":
    main()
