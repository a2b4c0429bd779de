import json
from pathlib import Path

import pytest

from velmora import Velmora, diff_json

VECTORS = Path(__file__).parent / "data" / "json-reader-cases.jsonl"
CASES = [json.loads(line) for line in VECTORS.read_text().splitlines() if line.strip()]
VALID = '{"ok": true}'


def test_vectors_are_present():
    assert len(CASES) > 300


def as_the_reader_reads_it(text):
    """An integer as the reader keeps it: "-0" is a float, and an integer
    outside both 64-bit ranges is the nearest double."""
    value = int(text)
    if text == "-0" or not -(2**63) <= value < 2**64:
        return float(text)
    return value


@pytest.mark.parametrize("case", CASES, ids=lambda case: repr(case["doc"])[:40])
def test_reader_vector(case):
    doc = case["doc"]
    if case["ok"]:
        assert diff_json(doc, doc) == "{}"
        # A change of type to null reports the whole value read; json.loads'
        # value, through Velmora, must give the same report.
        expected = json.loads(doc, parse_int=as_the_reader_reads_it)
        assert diff_json(doc, "null") == Velmora(expected, None).to_json()
        return
    with pytest.raises(ValueError) as first:
        diff_json(doc, VALID)
    assert str(first.value) == f'failed to parse argument "a" as JSON: {case["msg"]}'
    with pytest.raises(ValueError) as second:
        diff_json(VALID, doc)
    assert str(second.value) == f'failed to parse argument "b" as JSON: {case["msg"]}'


@pytest.mark.parametrize(
    "doc, message",
    [
        ("[1, 2] x", "trailing characters at line 1 column 8"),
        ("", "EOF while parsing a value at line 1 column 0"),
        ("1e400", "number out of range at line 1 column 5"),
        ("[" * 128 + "]" * 128, "recursion limit exceeded at line 1 column 128"),
        ("[" * 1_000_000, "recursion limit exceeded at line 1 column 128"),
        ('{"a": "\\ud800"}', "unexpected end of hex escape at line 1 column 14"),
        ('"\\udc00"', "lone leading surrogate in hex escape at line 1 column 7"),
        ('"é\x00"', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"),
        ("[1,\n2,\n]", "trailing comma at line 3 column 1"),
    ],
)
def test_reader_errors(doc, message):
    with pytest.raises(ValueError, match="^failed to parse argument") as error:
        diff_json(doc, VALID)
    assert str(error.value).endswith(": " + message)


def test_reader_accepts_its_limits():
    deepest = "[" * 127 + "]" * 127
    assert diff_json(deepest, deepest) == "{}"
    assert diff_json("[1, 2]  \n\t\r ", "[1,2]") == "{}"
    assert diff_json('{"b":1,"a":2,"b":3}', '{"a":2,"b":3}') == "{}"
    assert diff_json("18446744073709551615", "18446744073709551615") == "{}"
    assert diff_json('"\\u00e9\\ud83d\\ude00"', '"é😀"') == "{}"
