"""Reports of diff_json end to end, compared as whole JSON texts."""

import json

import pytest

import velmora
from velmora import diff_json


def text(report):
    """The report's expected text: compact, keys in byte order."""
    return json.dumps(report, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def diff(a, b, **options):
    return diff_json(json.dumps(a), json.dumps(b), **options)


CASES = [
    # scalars and type changes
    (True, 1, {"type_changes": {"root": {"new_type": "int", "new_value": 1, "old_type": "bool", "old_value": True}}}),
    (1, 1.0, {"type_changes": {"root": {"new_type": "float", "new_value": 1.0, "old_type": "int", "old_value": 1}}}),
    (None, 0, {"type_changes": {"root": {"new_type": "int", "new_value": 0, "old_type": "NoneType", "old_value": None}}}),
    ([1], {"0": 1}, {"type_changes": {"root": {"new_type": "dict", "new_value": {"0": 1}, "old_type": "list", "old_value": [1]}}}),
    ("a", "b", {"values_changed": {"root": {"new_value": "b", "old_value": "a"}}}),
    (2**64 - 1, 2**63, {"values_changed": {"root": {"new_value": 2**63, "old_value": 2**64 - 1}}}),
    (-1, 1, {"values_changed": {"root": {"new_value": 1, "old_value": -1}}}),
    # dicts
    ({}, {"a": 1}, {"dictionary_item_added": {"root['a']": 1}}),
    ({"a": 1, "b": 2}, {"a": 1, "c": 2},
     {"dictionary_item_added": {"root['c']": 2}, "dictionary_item_removed": {"root['b']": 2}}),
    ({"a": 1, "b": 2, "c": 3}, {"a": 1, "x": 2, "y": 3},
     {"values_changed": {"root": {"new_value": {"a": 1, "x": 2, "y": 3}, "old_value": {"a": 1, "b": 2, "c": 3}}}}),
    ({"a": {"b": [1, {"c": None}]}}, {"a": {"b": [1, {"c": False}]}},
     {"type_changes": {"root['a']['b'][1]['c']": {"new_type": "bool", "new_value": False, "old_type": "NoneType", "old_value": None}}}),
    ({"it's": 1, 'say "hi"': 1}, {"it's": 2, 'say "hi"': 2},
     {"values_changed": {"root[\"it's\"]": {"new_value": 2, "old_value": 1},
                         "root['say \"hi\"']": {"new_value": 2, "old_value": 1}}}),
    ({"a\nb": 1, "x": 0}, {"a\nb": 2, "x": 0}, {"values_changed": {"root['a\nb']": {"new_value": 2, "old_value": 1}}}),
    ({"k": {"x": 1}, "z": 0}, {"k": {"x": 1, "y": 2}, "z": 0}, {"dictionary_item_added": {"root['k']['y']": 2}}),
    # ordered lists
    ([1, 2, 3], [1, 2, 3, 4], {"iterable_item_added": {"root[3]": 4}}),
    ([1, 2, 3], [2, 3, 4], {"iterable_item_added": {"root[2]": 4}, "iterable_item_removed": {"root[0]": 1}}),
    (["a", "b"], ["b", "c"],
     {"values_changed": {"root[0]": {"new_value": "b", "old_value": "a"}, "root[1]": {"new_value": "c", "old_value": "b"}}}),
    ([1, 2], [True, 2.0], {}),
    ([1, 2], [1, "2"], {"type_changes": {"root[1]": {"new_type": "str", "new_value": "2", "old_type": "int", "old_value": 2}}}),
    ([1, 2, 3, 4, 5], [0, 1, 9, 3, 4, 5],
     {"iterable_item_added": {"root[0]": 0},
      "values_changed": {"root[1]": {"new_path": "root[2]", "new_value": 9, "old_value": 2}}}),
    ([[1], 2], [[1], 3], {"values_changed": {"root[1]": {"new_value": 3, "old_value": 2}}}),
    ([[1, 2], [3]], [[1, 2, 5]], {"iterable_item_added": {"root[0][2]": 5}, "iterable_item_removed": {"root[1]": [3]}}),
    (list(range(12)), list(range(12))[::-1][:2] + list(range(10)),
     {"iterable_item_added": {"root[0]": 11, "root[1]": 10}, "iterable_item_removed": {"root[10]": 10, "root[11]": 11}}),
    ([1, 2, "a\nb", 3, 4], [0, 1, 2, "a\nc", 3, 4],
     {"iterable_item_added": {"root[0]": 0},
      "values_changed": {"root[2]": {"diff": "--- \n+++ \n@@ -1,2 +1,2 @@\n a\n-b\n+c",
                                     "new_path": "root[3]", "new_value": "a\nc", "old_value": "a\nb"}}}),
    # multi-line strings
    ("a\nb", "a\nc", {"values_changed": {"root": {"diff": "--- \n+++ \n@@ -1,2 +1,2 @@\n a\n-b\n+c", "new_value": "a\nc", "old_value": "a\nb"}}}),
    ("a", "a\nb", {"values_changed": {"root": {"diff": "--- \n+++ \n@@ -1 +1,2 @@\n a\n+b", "new_value": "a\nb", "old_value": "a"}}}),
    ("a\nb", "a\nb\n", {"values_changed": {"root": {"new_value": "a\nb\n", "old_value": "a\nb"}}}),
    ("a\rb", "a\rc", {"values_changed": {"root": {"new_value": "a\rc", "old_value": "a\rb"}}}),
    ("x\ny", 5, {"type_changes": {"root": {"new_type": "int", "new_value": 5, "old_type": "str", "old_value": "x\ny"}}}),
]


@pytest.mark.parametrize("a, b, expected", CASES, ids=[f"case{i}" for i in range(len(CASES))])
def test_report(a, b, expected):
    assert diff(a, b) == text(expected)


def test_category_keys_sort_by_path_text_bytes():
    a = {str(i): i for i in range(11)}
    b = {str(i): -i - 1 for i in range(11)}
    report = json.loads(diff(a, b))
    assert list(report["values_changed"]) == sorted(f"root['{i}']" for i in range(11))
    old = list(range(11))
    new = [i + 100 for i in range(11)]
    report = diff(old, new)
    assert report.index('"root[10]"') < report.index('"root[2]"') < report.index('"root[9]"')


def test_top_level_categories_in_key_order():
    a = {"keep": [1, 2, 3], "gone": 1, "types": 1, "vals": 1}
    b = {"keep": [1, 2, 3, 4], "new": 1, "types": "1", "vals": 2}
    assert list(json.loads(diff(a, b))) == [
        "dictionary_item_added", "dictionary_item_removed", "iterable_item_added",
        "type_changes", "values_changed",
    ]


def test_numbers_in_reports_use_the_writers_layout():
    assert diff_json("[0.00001, 1e16, 123456.0]", "[0.00001, 1e16, 1e-6]") == (
        '{"values_changed":{"root[2]":{"new_value":1e-6,"old_value":123456.0}}}'
    )
    assert diff_json("-0", "0") == (
        '{"type_changes":{"root":{"new_type":"int","new_value":0,"old_type":"float","old_value":-0.0}}}'
    )
    assert diff_json("0.0", "-0.0") == "{}"
    assert diff_json("18446744073709551616", "1") == (
        '{"type_changes":{"root":{"new_type":"int","new_value":1,"old_type":"float",'
        '"old_value":1.8446744073709552e+19}}}'
    )


DEPTH_MESSAGE = (
    "diffing at {0} would exceed the configured maximum recursion depth ({1}), counting both "
    "the traversal needed to reach it and the nesting of any value recorded there"
)


@pytest.mark.parametrize(
    "a, b, max_depth, path",
    [
        ({"b": 2}, {"a": 1}, 0, "root"),
        ({"k": {"x": 1}}, {"k": {"x": 1, "y": 2}}, 1, "root['k']['x']"),
        ([1], [1, [2, [3]]], 2, "root[1]"),
        ({"a": [1, 2]}, {"a": [1, 3]}, 1, "root['a'][1]"),
        ({"a": 1}, {"a": 1, "b": [[1]]}, 1, "root['b']"),
        ({"x": {"a": [1]}, "y": 1}, {"x": {"b": [1]}, "y": 1}, 2, "root['x']"),
        # equal subtrees are visited too, down to their leaves
        ({"a": {"b": {"c": 1}}, "z": 1}, {"a": {"b": {"c": 1}}, "z": 2}, 2, "root['a']['b']['c']"),
        ({"a": [[1], 2], "z": 1}, {"a": [[1], 2], "z": 2}, 1, "root['a'][0]"),
    ],
)
def test_max_depth_errors_name_the_path_and_bound(a, b, max_depth, path):
    with pytest.raises(velmora.MaxDepthError) as error:
        diff(a, b, max_depth=max_depth)
    assert str(error.value) == DEPTH_MESSAGE.format(path, max_depth)


def test_max_depth_bounds_that_are_just_enough():
    assert diff({}, {"a": 1}, max_depth=0) == text({"dictionary_item_added": {"root['a']": 1}})
    assert diff([1], [1, [2, [3]]], max_depth=3) == text({"iterable_item_added": {"root[1]": [2, [3]]}})
    assert diff({"x": {"a": [1]}, "y": 1}, {"x": {"b": [1]}, "y": 1}, max_depth=3) == text(
        {"values_changed": {"root['x']": {"new_value": {"b": [1]}, "old_value": {"a": [1]}}}}
    )


def test_scalar_lists_at_exactly_max_depth():
    # The list sits at depth 1, its items at depth 2 = one past the bound.
    inner = [1, 2, 3]
    with pytest.raises(velmora.MaxDepthError, match=r"at root\['l'\]\[0\] "):
        diff({"l": inner}, {"l": [9, 8, 7]}, max_depth=1)
    assert diff({"l": inner}, {"l": inner + [4]}, max_depth=1) == text({"iterable_item_added": {"root['l'][3]": 4}})
    with pytest.raises(velmora.MaxDepthError, match=r"at root\['l'\]\[0\] "):
        diff({"l": inner}, {"l": inner + [4, 5]}, max_depth=1)


def test_ignore_order_compares_lists_as_collections():
    assert diff({"a": 1}, {"a": 2}, ignore_order=True) == text({"values_changed": {"root['a']": {"new_value": 2, "old_value": 1}}})
    assert diff({"a": [1, 2]}, {"a": [2, 1]}, ignore_order=True) == "{}"
    assert diff({"a": [1], "z": 1}, {"a": [1], "z": 2}, ignore_order=True) == text(
        {"values_changed": {"root['z']": {"new_value": 2, "old_value": 1}}})
    assert diff({"a": [1]}, {"a": [2]}, ignore_order=True) == text(
        {"values_changed": {"root['a'][0]": {"new_value": 2, "old_value": 1}}})
