"""Generates tests/cpp/core/data/writer_vectors.jsonl from Python as the oracle.

Each line is one case for the JSON writer's C++ test:
  {"float": "<hex of the double's bits>", "json": "<expected number text>"}
  {"string": "<text>", "json": "<expected quoted text>"}

The expected number text is Python's repr with the writer's two differences
(no zero padding of the exponent; plain notation for 1e-5 <= |x| < 1e-4), and
it must read back with json.loads to the same double. The expected string text
is json.dumps(s, ensure_ascii=False), which escapes exactly the characters the
writer escapes. Run from the repository root; the output is committed.
"""

import json
import math
import random
import struct
from pathlib import Path

SEED = 1729
OUT = Path("tests/cpp/core/data/writer_vectors.jsonl")


def expected_number_text(x: float) -> str:
    text = repr(x)
    if "e" in text:
        mantissa, exponent = text.split("e")
        sign, digits = exponent[0], exponent[1:].lstrip("0")
        if sign == "-" and int(digits) == 5:
            # 1e-5 <= |x| < 1e-4 is written in plain notation.
            negative = mantissa.startswith("-")
            mantissa_digits = mantissa.lstrip("-").replace(".", "")
            text = ("-" if negative else "") + "0.0000" + mantissa_digits
        else:
            text = f"{mantissa}e{sign}{digits}"
    assert json.loads(text) == x and math.copysign(1, json.loads(text)) == math.copysign(1, x)
    return text


def random_doubles(rng):
    special = [0.0, -0.0, 1e-5, 1e-6, 1e16, 9999999999999998.0, 1.5e-7, 5e-324,
               1.7976931348623157e308, 2.0**64, 123456.0, 0.1, 1e-4, 9.999999999999999e-5,
               -1.2345e-5, 2.2250738585072014e-308]
    yield from special
    for _ in range(3000):
        bits = rng.getrandbits(64)
        x = struct.unpack("<d", struct.pack("<Q", bits))[0]
        if math.isfinite(x):
            yield x
    for _ in range(3000):
        yield rng.uniform(-1, 1) * 10.0 ** rng.randint(-30, 30)
    for exponent in range(-8, 20):
        yield 10.0**exponent
        yield -(10.0**exponent) * 1.5


def random_strings(rng):
    pools = [
        [chr(c) for c in range(0x00, 0x80)],
        [chr(c) for c in range(0x00, 0x20)] + ['"', "\\", "/", "\x7f"],
        [chr(c) for c in (0xE9, 0x2028, 0x2029, 0xFEFF, 0x1F600, 0x10FFFF, 0x7F, 0x80, 0x9F)],
    ]
    yield ""
    for _ in range(2000):
        pool = rng.choice(pools) + list("plain text ")
        yield "".join(rng.choice(pool) for _ in range(rng.randrange(40)))


def main():
    rng = random.Random(SEED)
    OUT.parent.mkdir(parents=True, exist_ok=True)
    with OUT.open("w", encoding="utf-8") as out:
        for x in random_doubles(rng):
            bits = struct.unpack("<Q", struct.pack("<d", x))[0]
            case = {"float": f"{bits:016x}", "json": expected_number_text(x)}
            out.write(json.dumps(case) + "\n")
        for s in random_strings(rng):
            case = {"string": s, "json": json.dumps(s, ensure_ascii=False)}
            out.write(json.dumps(case) + "\n")


if __name__ == "__main__":
    main()
