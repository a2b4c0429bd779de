"""The "diff" field of changed multi-line strings against difflib."""

import difflib
import json

from hypothesis import given, strategies as st

from velmora import diff_json

lines = st.lists(st.sampled_from(["a", "b", "c", "", "x y", "}", "\u00e9"]), max_size=30)
line_ends = st.sampled_from(["\n", "\r\n", "\r", "\u2028"])


@st.composite
def texts(draw):
    return draw(line_ends).join(draw(lines)) + draw(st.sampled_from(["", "\n"]))


def expected_diff(a, b):
    if "\n" not in a and "\n" not in b:
        return None
    text = "\n".join(difflib.unified_diff(a.splitlines(), b.splitlines(), lineterm="", n=3))
    return text or None


@given(texts(), texts())
def test_diff_field_matches_difflib(a, b):
    report = json.loads(diff_json(json.dumps(a), json.dumps(b)))
    if a == b:
        assert report == {}
        return
    entry = report["values_changed"]["root"]
    assert entry.get("diff") == expected_diff(a, b)
    assert (entry["old_value"], entry["new_value"]) == (a, b)


def test_long_texts_with_popular_lines_match_difflib():
    a = "\n".join(["{", "  x", "}"] * 150 + [f"line {i}" for i in range(100)])
    b = a.replace("line 50", "line fifty").replace("  x\n}\n{", "  y\n}\n{", 3)
    entry = json.loads(diff_json(json.dumps(a), json.dumps(b)))["values_changed"]["root"]
    assert entry["diff"] == expected_diff(a, b)
