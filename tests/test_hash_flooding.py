"""Inputs crafted to collide in the engine's hash tables diff as fast as any.

The tables that take input values (the matcher's id table, the line diff's
table, the ignore_order tables, the reader's key interner) are hashed under
secrets drawn per process, so no input can be made to pile into one run of
slots. The inputs below did exactly that under the hashes the tables once
used, unkeyed FxHash or FxHash after a per-process seed: two lists of
160,000 crafted integers took seconds to diff instead of milliseconds,
growing with the square of the length. Results must not depend on the
secrets either.
"""

import json
import random
import string
import subprocess
import sys
import time

from velmora import diff_json

MASK = (1 << 64) - 1
FX_MULTIPLIER = 0x517CC1B727220A95
FX_INVERSE = pow(FX_MULTIPLIER, -1, 1 << 64)
INT_KIND = 2  # an integer's kind number in both kinds of key


def rotate_left(word, bits):
    return ((word << bits) | (word >> (64 - bits))) & MASK


def fx_step(state, word):
    return ((rotate_left(state, 5) ^ word) * FX_MULTIPLIER) & MASK


def fx_state_before(result, word):
    """The state from which FxHash's step with `word` gives `result`."""
    return rotate_left(((result * FX_INVERSE) & MASK) ^ word, 59)


def fx_word_between(state, result):
    """The word that takes FxHash's step from `state` to `result`."""
    return ((result * FX_INVERSE) & MASK) ^ rotate_left(state, 5)


def matcher_colliding_integers(count):
    # The matcher's key of an integer fed its low word, then its high word
    # (0 here) with the kind at bit 48; the table slot is the hash's high bits.
    hashes = ((0x5A5A5A5A << 32) | k for k in range(count))
    return [fx_word_between(0, fx_state_before(h, INT_KIND << 48)) for h in hashes]


def ignore_order_colliding_integers(count):
    # The content key of an integer fed its kind, its low word, then its high
    # word (0 here); the table slot is the hash's low bits.
    hashes = ((k + 1) << 40 for k in range(count))
    return [fx_word_between(fx_step(0, INT_KIND), fx_state_before(h, 0)) for h in hashes]


def interner_colliding_keys(families):
    # The interner fed a key's 8-byte words to FxHash's step after a seed,
    # then took the low bits of h ^ (h >> 29) as the slot. Keys that differ
    # only in the last two bytes of their last word differ in the product's
    # bits 48 and up, which the fold brings no lower than bit 19: one slot
    # under every seed, in tables of up to 2^19 slots. Each family of 8,464
    # keys shares its own slot.
    letters = [chr(c) for c in range(0x20, 0x7F) if chr(c) not in '"\\']
    return [f"{family:08d}abcdef{x}{y}" for family in range(families)
            for x in letters for y in letters]


def seeded_interner_hash(text, seed):
    data = text.encode()
    state = seed ^ len(data)
    for at in range(0, len(data), 8):
        state = fx_step(state, int.from_bytes(data[at:at + 8], "little"))
    return state ^ (state >> 29)


def best_time(call, repeats=3):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def assert_as_fast(crafted, typical, **options):
    """Diffs each pair of lists as JSON; the crafted pair may take at most a
    few times as long as the typical one."""
    texts = {name: (json.dumps(a), json.dumps(b)) for name, (a, b) in
             (("crafted", crafted), ("typical", typical))}
    times = {name: best_time(lambda pair=pair: diff_json(*pair, **options))
             for name, pair in texts.items()}
    assert times["crafted"] < 5 * times["typical"] + 0.05, times


def with_edits(items, fresh):
    """`items` with every hundredth one replaced by the next of `fresh`."""
    edited = list(items)
    for k in range(0, len(edited), 100):
        edited[k] = fresh[k // 100]
    return edited


def test_the_recipes_collide_under_the_unkeyed_hash():
    def matcher_hash(low):
        return fx_step(fx_step(0, low), INT_KIND << 48)

    def content_hash(low):
        return fx_step(fx_step(fx_step(0, INT_KIND), low), 0)

    assert {matcher_hash(n) >> 32 for n in matcher_colliding_integers(1000)} == {0x5A5A5A5A}
    assert {content_hash(n) & (2**40 - 1) for n in ignore_order_colliding_integers(1000)} == {0}
    rng = random.Random(3)
    for seed in (rng.getrandbits(64), rng.getrandbits(64)):
        slots = {seeded_interner_hash(key, seed) & (2**19 - 1) for key in interner_colliding_keys(1)}
        assert len(slots) == 1


def test_integers_crafted_against_the_matcher_table():
    count = 40_000
    crafted = matcher_colliding_integers(count + count // 100)
    rng = random.Random(1)
    typical = [rng.getrandbits(64) for _ in range(count + count // 100)]
    assert_as_fast(
        (crafted[:count], with_edits(crafted[:count], crafted[count:])),
        (typical[:count], with_edits(typical[:count], typical[count:])),
    )


def test_integers_crafted_against_the_ignore_order_table():
    count = 20_000
    crafted = ignore_order_colliding_integers(count + 1)
    rng = random.Random(2)
    typical = [rng.getrandbits(64) for _ in range(count + 1)]
    assert_as_fast(
        (crafted[:count], crafted[1:]),
        (typical[:count], typical[1:]),
        ignore_order=True,
    )


def test_keys_crafted_against_the_interner():
    # One key per object: a single object's keys past the first thousand or so
    # are not interned.
    crafted = interner_colliding_keys(5)
    rng = random.Random(4)
    typical = ["".join(rng.choice(string.ascii_letters) for _ in range(16)) for _ in crafted]

    def documents(keys):
        # Equal but for the last value, so that reading them is the work.
        old = [{key: 1} for key in keys]
        return old, old[:-1] + [{keys[-1]: 2}]

    assert_as_fast(documents(crafted), documents(typical))


# Diffs that go through every keyed table: the matcher over scalars of each
# kind, the line diff, and ignore_order's content keys, set members and
# distance memo. Each process draws its own secrets.
REPORTS_SCRIPT = r"""
import datetime, json, random
from velmora import Velmora, diff_json

rng = random.Random(7)
day = datetime.datetime(2024, 5, 1, 12, 0)
scalars = [None, True, 1, 1.0, 2.5, "a", "b", day, day.date(), day.time(),
           datetime.timedelta(seconds=3, microseconds=2)]
old = [rng.choice(scalars) for _ in range(300)] + list(range(200))
new = [rng.choice(scalars) for _ in range(300)] + list(range(0, 400, 2))
lines = [f"line {rng.randrange(40)}" for _ in range(400)]
edited = [line if rng.random() < 0.9 else "changed" for line in lines]
records = [{"id": k, "tags": [k % 3, k % 5], "name": f"n{k}"} for k in range(60)]
shuffled = [dict(r, name=r["name"] + "x") if r["id"] % 7 == 0 else r for r in records]
rng.shuffle(shuffled)
reports = [
    Velmora(old, new).to_json(),
    Velmora({"text": "\n".join(lines)}, {"text": "\n".join(edited)}).to_json(),
    Velmora([{1, 2}, (1, "a"), frozenset({3})], [{2, 1}, (1, "b"), frozenset({4})],
            ignore_order=True).to_json(),
    diff_json(json.dumps(records), json.dumps(shuffled), ignore_order=True),
]
print(json.dumps(reports))
"""


def test_reports_do_not_depend_on_the_process():
    runs = [
        subprocess.run([sys.executable, "-c", REPORTS_SCRIPT], capture_output=True, text=True,
                       check=True).stdout
        for _ in range(2)
    ]
    assert runs[0] == runs[1]
    reports = json.loads(runs[0])
    assert all(report != "{}" for report in reports)
