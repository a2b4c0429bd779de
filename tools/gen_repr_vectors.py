"""Generates tests/cpp/core/data/repr_vectors.jsonl with Python's repr() as the oracle.

Each line is one case for the C++ repr test: {"value": <value>, "repr": <repr() of it>}, where
<value> describes a value in JSON as follows:
  null, true, false, a string, an integer     themselves
  {"float": "<hex of the double's bits>"}     a float, exact to the bit
  {"list": [...]}, {"tuple": [...]}, {"set": [...]}, {"frozenset": [...]}
  {"dict": [[key, value], ...]}               a dict; a string key is a str key
  {"datetime": [y, mo, d, h, mi, s, us, offset]}, {"time": [h, mi, s, us, offset]}
                                              offset: seconds east of UTC, or null for naive
  {"date": [y, mo, d]}, {"timedelta": [seconds, microseconds]}

The C++ side sorts dict keys and set members into its canonical order, so the dicts here are
built in that order and the sets have at most one member (Python shows a set in hash order).
Strings use only code points that this interpreter's Unicode data and Unicode 16.0 (the PyPI
package unicodedata2) put in the same general category, because repr() escapes by category and
the C++ side uses 16.0; lone surrogates are left out since the vectors travel as UTF-8.

Run from the repository root with unicodedata2 16.0.0 installed; the output is committed.
"""

import datetime as dt
import json
import math
import random
import struct
import unicodedata
from pathlib import Path

import unicodedata2

SEED = 20240611
OUT = Path("tests/cpp/core/data/repr_vectors.jsonl")


def float_bits(x):
    return f"{struct.unpack('<Q', struct.pack('<d', x))[0]:016x}"


def encode(value):
    """The JSON description of a Python value (see the module docstring)."""
    if value is None or isinstance(value, (bool, str, int)):
        return value
    if isinstance(value, float):
        return {"float": float_bits(value)}
    for kind in (list, tuple, set, frozenset):
        if isinstance(value, kind):
            return {kind.__name__: [encode(item) for item in value]}
    if isinstance(value, dict):
        return {"dict": [[encode(k), encode(v)] for k, v in value.items()]}
    if isinstance(value, dt.datetime):  # before date: datetime is a date subclass
        return {"datetime": [value.year, value.month, value.day, value.hour, value.minute,
                             value.second, value.microsecond, offset_seconds(value.utcoffset())]}
    if isinstance(value, dt.date):
        return {"date": [value.year, value.month, value.day]}
    if isinstance(value, dt.time):
        return {"time": [value.hour, value.minute, value.second, value.microsecond,
                         offset_seconds(value.utcoffset())]}
    if isinstance(value, dt.timedelta):
        return {"timedelta": [value.days * 86400 + value.seconds, value.microseconds]}
    raise TypeError(type(value))


def offset_seconds(offset):
    return None if offset is None else offset.days * 86400 + offset.seconds


# --- floats -------------------------------------------------------------------

def random_floats(rng):
    yield from [0.0, -0.0, 1e16, 1e15, 9999999999999998.0, 0.0001, 0.00001, 9.999999999999999e-05,
                1.5e300, 5e-324, -5e-324, 0.1, 100.0, 1e22, 1e23, 2.0**53, 2.0**63, 2.0**64,
                1.7976931348623157e308, 2.2250738585072014e-308, 2.225073858507201e-308,
                123456789012345678.0, 0.3, 2 / 3, -1.5, 1e-4 * 1.5]
    for _ in range(2000):
        x = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        if math.isfinite(x):
            yield x
    for _ in range(1500):
        # Near the layout boundaries (1e-4 and 1e16) most of the time.
        exponent = rng.choice([rng.randint(-8, 20), rng.randint(-320, 308)])
        yield rng.choice([1, -1]) * rng.random() * 10.0**exponent
    for _ in range(500):
        # Short decimals, whose repr is the digits as written.
        yield float(f"{rng.randint(1, 10**rng.randint(1, 17))}e{rng.randint(-25, 25)}")


# --- strings ------------------------------------------------------------------

def agreeing_code_points():
    return [c for c in range(0x110000)
            if not 0xD800 <= c <= 0xDFFF
            and unicodedata.category(chr(c)) == unicodedata2.category(chr(c))]


def random_strings(rng):
    agreeing = agreeing_code_points()
    agreeing_bmp = [c for c in agreeing if c <= 0xFFFF]
    special = [0x27, 0x22, 0x5C, 0x09, 0x0A, 0x0D, 0x20, 0x00, 0x1B, 0x7F, 0x80, 0x85, 0x9F, 0xA0,
               0xAD, 0xE9, 0xFF, 0x100, 0x1680, 0x200B, 0x2028, 0x2029, 0x202E, 0x3000, 0xE000,
               0xFEFF, 0xFFFD, 0xFFFF, 0x1F600, 0xE0001, 0xF0000, 0x10FFFF]
    agreeing_set = set(agreeing)
    assert all(c in agreeing_set for c in special)
    pools = [
        list(range(0x20, 0x7F)) + [0x27, 0x22, 0x5C] * 5,
        list(range(0x00, 0x100)),
        special + [0x61, 0x62],
        agreeing_bmp,
        agreeing,
    ]
    yield from ["", "'", '"', "'\"", "a'b", "a'b\"c", "\\", " ", "\x85", "\u00e9"]
    for _ in range(1500):
        pool = rng.choice(pools)
        yield "".join(chr(rng.choice(pool)) for _ in range(rng.randrange(1, 24)))


# --- calendar values ----------------------------------------------------------

def random_offset(rng):
    choice = rng.randrange(6)
    if choice == 0:
        return None
    if choice == 1:
        return 0
    if choice == 2:
        return rng.randint(-23, 23) * 3600
    if choice == 3:
        return rng.randint(-1439, 1439) * 60
    return rng.randint(-86399, 86399)


def tzinfo(offset):
    return None if offset is None else dt.timezone(dt.timedelta(seconds=offset))


def maybe_zero(rng, high):
    return 0 if rng.random() < 0.4 else rng.randint(0, high)


def random_date(rng):
    year = rng.choice([1, 9999, rng.randint(1, 999), rng.randint(1, 9999)])
    month = rng.randint(1, 12)
    day = rng.randint(1, 28 if month == 2 else 30)
    return dt.date(year, month, day)


def random_datetime(rng):
    d = random_date(rng)
    return dt.datetime(d.year, d.month, d.day, maybe_zero(rng, 23), maybe_zero(rng, 59),
                       maybe_zero(rng, 59), maybe_zero(rng, 999999), tzinfo(random_offset(rng)))


def random_time(rng):
    return dt.time(maybe_zero(rng, 23), maybe_zero(rng, 59), maybe_zero(rng, 59),
                   maybe_zero(rng, 999999), tzinfo(random_offset(rng)))


def random_timedelta(rng):
    days = rng.choice([0, 0, 1, -1, rng.randint(-999999999, 999999999), rng.randint(-9, 9)])
    return dt.timedelta(days=days, seconds=maybe_zero(rng, 86399),
                        microseconds=maybe_zero(rng, 999999))


def calendar_values(rng):
    yield from [dt.timedelta(0), dt.timedelta(days=1), dt.timedelta(seconds=-1),
                dt.timedelta(microseconds=5), dt.timedelta(microseconds=-1),
                dt.timedelta(days=-999999999), dt.timedelta.max,
                dt.datetime(2020, 1, 2, 3, 4, 0, 7), dt.datetime(2020, 1, 2, 3, 4, 5),
                dt.datetime(1, 1, 1, tzinfo=dt.timezone.utc), dt.time(0, 0),
                dt.time(23, 59, 59, 999999, tzinfo=tzinfo(-86399))]
    for make in (random_date, random_datetime, random_time, random_timedelta):
        for _ in range(400):
            yield make(rng)


# --- containers ---------------------------------------------------------------

def random_scalar(rng, strings):
    choice = rng.randrange(8)
    if choice == 0:
        return rng.choice([None, True, False])
    if choice == 1:
        return rng.choice([rng.randint(-9, 9), rng.randint(-2**63, 2**64 - 1)])
    if choice == 2:
        return rng.choice([1.5, -0.0, 1e16, rng.random()])
    if choice == 3:
        return rng.choice([random_date, random_datetime, random_time, random_timedelta])(rng)
    return rng.choice(strings)


def random_key(rng, strings):
    choice = rng.randrange(6)
    if choice == 0:
        return None
    if choice == 1:
        return rng.randint(-100, 100)
    if choice == 2:
        return tuple(rng.randint(0, 3) for _ in range(rng.randrange(3)))
    if choice == 3:
        return random_date(rng)
    return rng.choice(strings)


def key_order(key):
    """The C++ key order: str keys first by UTF-8 bytes, then the others by kind and value."""
    if isinstance(key, str):
        return (0, key.encode("utf-8"))
    if key is None:
        return (1, 0)
    if isinstance(key, int):
        return (2, key)
    if isinstance(key, tuple):
        return (3, key)
    return (4, key)


def random_container(rng, strings, depth):
    if depth == 0 or rng.random() < 0.3:
        return random_scalar(rng, strings)
    size = rng.choice([0, 1, 1, 2, 3, 5])
    children = [random_container(rng, strings, depth - 1) for _ in range(size)]
    kind = rng.randrange(5)
    if kind == 0:
        return children
    if kind == 1:
        return tuple(children)
    if kind in (2, 3):
        # At most one member, and one that Python can hash.
        members = [random_key(rng, strings)] if size else []
        return set(members) if kind == 2 else frozenset(members)
    pairs = {random_key(rng, strings): child for child in children}
    return dict(sorted(pairs.items(), key=lambda item: key_order(item[0])))


def containers(rng):
    strings = ["", "a", "it's", 'say "x"', "\n", "\u00e9", "b"]
    yield from [[], (), set(), frozenset(), {}, (1,), ((),), [()], {"a": (1,)}, frozenset({(1,)}),
                {None: {"k": set(), (1, "a"): []}}]
    for _ in range(600):
        yield random_container(rng, strings, 4)


def main():
    rng = random.Random(SEED)
    values = [*random_floats(rng), *random_strings(rng), *calendar_values(rng), *containers(rng)]
    with OUT.open("w", encoding="utf-8") as out:
        for value in values:
            case = {"value": encode(value), "repr": repr(value)}
            out.write(json.dumps(case, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
