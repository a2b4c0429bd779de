"""Lists and tuples compared with ignore_order=True: items matched by content,
repeats counted once, removed and added items paired by distance, and the
report text that results, through Velmora and diff_json alike.

The generated tests close with a differential test against a plain Python
model of the pairing rule on lists of small records and ints."""

import datetime as dt
import json
import random

import pytest
from hypothesis import given, strategies as st

from velmora import MaxDepthError, Velmora, diff_json

UTC = dt.timezone.utc

DEPTH_MESSAGE = (
    "diffing at {0} would exceed the configured maximum recursion depth ({1}), counting both "
    "the traversal needed to reach it and the nesting of any value recorded there"
)


def text(report):
    """The report's expected text: compact, keys in byte order."""
    return json.dumps(report, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def unordered_json(old, new, **options):
    return diff_json(json.dumps(old), json.dumps(new), ignore_order=True, **options)


def check(old, new, expected):
    """The same report from live objects and from their JSON text."""
    report = Velmora(old, new, ignore_order=True)
    assert report.to_json() == text(expected)
    assert report.to_dict() == expected
    assert bool(report) is bool(expected)
    assert unordered_json(old, new) == text(expected)


def changed(new, old, new_path=None):
    entry = {"new_value": new, "old_value": old}
    if new_path is not None:
        entry["new_path"] = new_path
    return entry


def type_changed(new_type, new, old_type, old, new_path=None):
    entry = {"new_type": new_type, "new_value": new, "old_type": old_type, "old_value": old}
    if new_path is not None:
        entry["new_path"] = new_path
    return entry


# --- contents and repeats --------------------------------------------------


@pytest.mark.parametrize(
    "old, new, expected",
    [
        ([1, 2, 3], [3, 2, 1], {}),
        ([1, 1, 2], [2, 1], {}),
        ([1, 2, 2], [2, 1, 1, 1], {}),
        ([], [], {}),
        # only the first occurrence of a content is ever reported
        ([5, 3, 5], [3], {"iterable_item_removed": {"root[0]": 5}}),
        ([3], [5, 3, 5], {"iterable_item_added": {"root[0]": 5}}),
        (["b", "a", "b"], ["a", "c", "c"],
         {"iterable_item_added": {"root[1]": "c"}, "iterable_item_removed": {"root[0]": "b"}}),
        ([], [1, 2], {"iterable_item_added": {"root[0]": 1, "root[1]": 2}}),
        ([1, 2], [], {"iterable_item_removed": {"root[0]": 1, "root[1]": 2}}),
        # kinds stay apart: 1, 1.0 and True are three contents
        ([1, True, 2], [True, 2, 1.0], {"type_changes": {"root[0]": type_changed("float", 1.0, "int", 1, "root[2]")}}),
        ([0.0, 1], [1, -0.0], {}),
        # inside dicts too
        ({"a": [1, 2, 3], "b": 0}, {"a": [3, 2, 1, 3], "b": 1}, {"values_changed": {"root['b']": changed(1, 0)}}),
    ],
    ids=["reversed", "repeat dropped", "repeats added", "empty", "removed once", "added once",
         "first positions", "all added", "all removed", "kinds", "signed zeros", "inside a dict"],
)
def test_contents_count_once_whatever_their_order(old, new, expected):
    check(old, new, expected)


def test_strings_removed_and_added_at_one_index_become_one_change_without_diff_text():
    # They never pair; the final pass joins them, and a joined entry carries no line diff.
    check(["a\nb", "x"], ["a\nc", "x"], {"values_changed": {"root[0]": changed("a\nc", "a\nb")}})
    check(["a", "b"], ["a", "c"], {"values_changed": {"root[1]": changed("c", "b")}})


# --- which scalars pair ----------------------------------------------------

# Each pair sits at different indices, so a paired item shows as a change with
# a new_path and an unpaired one as an addition and a removal.
NOT_PAIRED = "not paired"


@pytest.mark.parametrize(
    "old, new, paired",
    [
        (1, 2, {"values_changed": {"root[0]": changed(2, 1, "root[1]")}}),  # 0.1
        (10, 12, {"values_changed": {"root[0]": changed(12, 10, "root[1]")}}),  # 0.027
        (1, 100, {"values_changed": {"root[0]": changed(100, 1, "root[1]")}}),  # 0.294
        (-1, -5, {"values_changed": {"root[0]": changed(-5, -1, "root[1]")}}),  # 0.2
        (0.5, 1.5, {"values_changed": {"root[0]": changed(1.5, 0.5, "root[1]")}}),  # 0.15
        (1.0, 1, {"type_changes": {"root[0]": type_changed("int", 1, "float", 1.0, "root[1]")}}),  # 0
        (1.5, 2, {"type_changes": {"root[0]": type_changed("int", 2, "float", 1.5, "root[1]")}}),
        (True, 2, {"type_changes": {"root[0]": type_changed("int", 2, "bool", True, "root[1]")}}),  # 0.1
        (True, 1, {"type_changes": {"root[0]": type_changed("int", 1, "bool", True, "root[1]")}}),  # 0
        # at the cut-off 0.3 and beyond: a zero, opposite signs, a sum of zero
        (0, 5, NOT_PAIRED),
        (5, 0, NOT_PAIRED),
        (-1, 1, NOT_PAIRED),
        (-1, 5, NOT_PAIRED),
        (False, 1, NOT_PAIRED),
        # no numeric distance for strings and None: 1 or 2 changed leaves over 1 + 1
        ("abc", "abd", NOT_PAIRED),
        ("12", 12, NOT_PAIRED),
        (None, 0, NOT_PAIRED),
        (0, None, NOT_PAIRED),
    ],
    ids=repr,
)
def test_scalars_pair_below_the_cut_off(old, new, paired):
    expected = paired
    if paired is NOT_PAIRED:
        expected = {"iterable_item_added": {"root[1]": new}, "iterable_item_removed": {"root[0]": old}}
    check([old, "x"], ["x", new], expected)


def test_an_item_pairs_at_its_own_index_without_new_path():
    check([1, 2], [1, 3], {"values_changed": {"root[1]": changed(3, 2)}})
    check([1.0], [1], {"type_changes": {"root[0]": type_changed("int", 1, "float", 1.0)}})


def test_a_paired_item_is_reported_under_its_old_index_with_its_new_one_as_new_path():
    check([1, 2, 3], [3, 1, 4], {"values_changed": {"root[1]": changed(4, 2, "root[2]")}})
    check({"k": [1, 2, 3]}, {"k": [3, 1, 4]}, {"values_changed": {"root['k'][1]": changed(4, 2, "root['k'][2]")}})
    # each list replaces its own index in the new_path
    check({"k": [[1, 2, 3], "x"]}, {"k": ["x", [4, 2, 1]]},
          {"values_changed": {"root['k'][0][2]": changed(4, 3, "root['k'][1][0]")}})


# --- the pairing switch ----------------------------------------------------


SWITCH_CASES = [
    # 6 unmatched of 3 + 3 distinct: 6/7 > 0.7, nothing pairs; the final
    # pass joins the items at equal indices
    ([1, 2, 3], [4, 5, 6],
     {"values_changed": {"root[0]": changed(4, 1), "root[1]": changed(5, 2), "root[2]": changed(6, 3)}}),
    # the same six with three shared items: 6/13, and they pair by distance
    ([1, 2, 3, 7, 8, 9], [4, 5, 6, 7, 8, 9],
     {"values_changed": {"root[0]": changed(6, 1, "root[2]"), "root[1]": changed(5, 2),
                         "root[2]": changed(4, 3, "root[0]")}}),
    # exactly 0.7 (7 of 5 + 4 distinct) still pairs
    ([10, 20, 30, 40, 50], [21, 31, 41, 10],
     {"iterable_item_removed": {"root[4]": 50},
      "values_changed": {"root[1]": changed(21, 20, "root[0]"), "root[2]": changed(31, 30, "root[1]"),
                         "root[3]": changed(41, 40, "root[2]")}}),
    # one more added item: 8/11 > 0.7, nothing pairs
    ([10, 20, 30, 40, 50], [21, 31, 41, 10, 61],
     {"iterable_item_added": {"root[0]": 21}, "iterable_item_removed": {"root[3]": 40},
      "values_changed": {"root[1]": changed(31, 20), "root[2]": changed(41, 30), "root[4]": changed(61, 50)}}),
    # repeats are not counted: 3 unmatched of 2 + 1 distinct, 3/4 > 0.7
    ([1, 1, 1, 1, 2], [3], {"iterable_item_removed": {"root[4]": 2}, "values_changed": {"root[0]": changed(3, 1)}}),
    # two of three: 2/3 still pairs
    ([1.0], [1], {"type_changes": {"root[0]": type_changed("int", 1, "float", 1.0)}}),
]
SWITCH_IDS = ["off", "on", "at 0.7", "above 0.7", "repeats", "two of three"]


@pytest.mark.parametrize("old, new, expected", SWITCH_CASES, ids=SWITCH_IDS)
def test_pairing_is_switched_off_when_most_items_are_unmatched(old, new, expected):
    check(old, new, expected)


# --- the order of pairing --------------------------------------------------


ORDER_CASES = [
    # 4 and 1 are both 0.1 from 2: the later added item is served first
    ([2, 100, 200], [4, 1, 100, 200],
     {"iterable_item_added": {"root[0]": 4}, "values_changed": {"root[0]": changed(1, 2, "root[1]")}}),
    # 2 and 8 are both 0.1 from 4: the later removed item is taken
    ([2, 8, 100], [4, 100], {"iterable_item_removed": {"root[0]": 2},
                             "values_changed": {"root[1]": changed(4, 8, "root[0]")}}),
    # ... and the other stays free for a farther added item (20 to 9 at 0.114)
    ([20, 80, 100], [40, 100, 9],
     {"values_changed": {"root[0]": changed(9, 20, "root[2]"), "root[1]": changed(40, 80, "root[0]")}}),
    # the closest pair first, whatever the order of the lists
    ([3, 1, 100], [100, 2, 4],
     {"values_changed": {"root[0]": changed(4, 3, "root[2]"), "root[1]": changed(2, 1)}}),
]
ORDER_IDS = ["later added first", "later removed first", "the other stays free", "closest first"]


@pytest.mark.parametrize("old, new, expected", ORDER_CASES, ids=ORDER_IDS)
def test_pairs_are_taken_by_distance_then_last_in_first_out(old, new, expected):
    check(old, new, expected)


# --- dicts and lists inside lists ------------------------------------------


@pytest.mark.parametrize(
    "old, new, expected",
    [
        ([{"a": 1, "b": 2}], [{"a": 1, "b": 3}], {"values_changed": {"root[0]['b']": changed(3, 2)}}),
        ([{"a": 1, "b": 2}, "x"], ["x", {"a": 1, "b": 3}],
         {"values_changed": {"root[0]['b']": changed(3, 2, "root[1]['b']")}}),
        ([{"a": 1, "b": 2}, "x"], ["x", {"a": 1, "b": 2.0}],
         {"type_changes": {"root[0]['b']": type_changed("float", 2.0, "int", 2, "root[1]['b']")}}),
        # added and removed keys of a paired dict keep the old index and get no new_path
        ([{"a": 1, "b": 2, "c": 3}, "x"], ["x", {"a": 1, "b": 5, "d": 4}],
         {"dictionary_item_added": {"root[0]['d']": 4}, "dictionary_item_removed": {"root[0]['c']": 3},
          "values_changed": {"root[0]['b']": changed(5, 2, "root[1]['b']")}}),
        # dicts sharing too few keys still pair (3 / 14), and change whole
        ([{"a": 1, "b": 2, "c": 3}, "x"], ["x", {"a": 1, "x": 2, "y": 3}],
         {"values_changed": {"root[0]": changed({"a": 1, "x": 2, "y": 3}, {"a": 1, "b": 2, "c": 3}, "root[1]")}}),
        # int(1) is not "s", so 2 leaves of 6 differ: no pair; str(1) is "1": one leaf, a pair
        ([{"a": 1}, "x"], ["x", {"a": "s"}],
         {"iterable_item_added": {"root[1]": {"a": "s"}}, "iterable_item_removed": {"root[0]": {"a": 1}}}),
        ([{"a": 1}, "x"], ["x", {"a": "1"}],
         {"type_changes": {"root[0]['a']": type_changed("str", "1", "int", 1, "root[1]['a']")}}),
        # lists inside lists are sets too, at every depth
        ([[1, 2], [3]], [[2, 1], [3]], {}),
        ({"a": [[1, [2, 3]], 4]}, {"a": [4, [[3, 2, 2], 1, 1]]}, {}),
        ([[1, 2, 3], "x"], ["x", [4, 2, 1]], {"values_changed": {"root[0][2]": changed(4, 3, "root[1][0]")}}),
        ([[1, [2, 3]], "x"], ["x", [[3, 2, 4], 1]], {"iterable_item_added": {"root[0][1][2]": 4}}),
        ([[1, 2], "x"], ["x", [1, 2, 3]], {"iterable_item_added": {"root[0][2]": 3}}),
        ([[1.0, 5], "x"], ["x", [5, 1]],
         {"type_changes": {"root[0][0]": type_changed("int", 1, "float", 1.0, "root[1][1]")}}),
        # the first of two equal lists is the one compared
        ([[1, 2], [2, 1], "x"], ["x", [1, 3]], {"values_changed": {"root[0][1]": changed(3, 2, "root[1][1]")}}),
        # inner strings that never pair are joined into one change (1 leaf of 6, so the lists
        # pair) before the new_path is given
        ([["a", "b"], "x"], ["x", ["a", "c"]], {"values_changed": {"root[0][1]": changed("c", "b", "root[1][1]")}}),
        # one leaf of 1 + 2 differs: 1/3 is past the cut-off
        ([[], "x"], ["x", [1]], {"iterable_item_added": {"root[1]": [1]}, "iterable_item_removed": {"root[0]": []}}),
        ([[1], 5], [[2], 5], {"values_changed": {"root[0][0]": changed(2, 1)}}),
        # unpaired at one index: joined whole by the final pass
        ([{"a": 1}, 5], [{"a": "s"}, 5], {"values_changed": {"root[0]": changed({"a": "s"}, {"a": 1})}}),
    ],
    ids=["dict pairs", "dict moves", "type change inside", "keys added and removed", "too few shared keys",
         "int to unrelated str", "int to its str", "nested sets", "deeper sets", "nested new_path",
         "two levels of old indices", "list grows", "inner type change", "first equal list", "joined inside a pair",
         "empty list", "one-item lists", "joined whole"],
)
def test_containers_pair_and_report_their_inner_changes(old, new, expected):
    check(old, new, expected)


TYPE_NAMES = {type(None): "NoneType", bool: "bool", int: "int", float: "float", str: "str"}


@pytest.mark.parametrize(
    "old, new, paired",
    [
        ("12", 12, True),
        ("1.5", 1, False),
        (" -7 ", -7, True),
        ("1.5", 1.5, True),
        (3.0, "3.0", True),
        (3.9, 3, True),  # int() truncates
        (5, None, True),
        (None, 5, False),
        (0, False, True),
        (2, False, False),
        ("", False, True),
    ],
    ids=repr,
)
def test_a_changed_kind_is_one_leaf_when_converting_the_old_value_gives_the_new(old, new, paired):
    # One leaf of the 3 + 3 pairs (1/6); two do not (1/3).
    if paired:
        expected = {"type_changes": {"root[0]['a']": type_changed(
            TYPE_NAMES[type(new)], new, TYPE_NAMES[type(old)], old, "root[1]['a']")}}
    else:
        expected = {"iterable_item_added": {"root[1]": {"a": new}}, "iterable_item_removed": {"root[0]": {"a": old}}}
    check([{"a": old}, "x"], ["x", {"a": new}], expected)


def test_keys_a_report_writes_are_not_counted_as_leaves():
    # Only "k" counts; were the other six counted, 7 leaves of 3 + 19 would not pair.
    added = {"_a": 1, "_b": 1, "deep_distance": 1, "new_path": 1, "old_type": 1, "old_value": 1, "k": 1}
    check([{"a": 1}, "x"], ["x", {"a": 1, "c": added}], {"dictionary_item_added": {"root[0]['c']": added}})


def test_long_lists():
    old = list(range(0, 20000, 2))
    new = old[::-1]
    new[4999] = 10001  # in place of 10000, at old index 5000
    new.append(3)  # 3 is 0.2998 from 10000: a candidate, but 10001 is closer
    check(old, new, {"iterable_item_added": {"root[10000]": 3},
                     "values_changed": {"root[5000]": changed(10001, 10000, "root[4999]")}})


def test_long_lists_of_records():
    old = [{"id": i, "v": i % 7} for i in range(10000)]
    new = list(old)
    random.Random(7).shuffle(new)
    check(old, new, {})
    moved = next(j for j, record in enumerate(new) if record["id"] == 5000)
    new[moved] = {"id": 5000, "v": 99}
    check(old, new, {"values_changed": {"root[5000]['v']": changed(99, 5000 % 7, f"root[{moved}]['v']")}})


def test_deep_nesting():
    # Every level pairs its one changed list, from old index 1 to new index 0.
    old, new = [1, 2, 3], [3, 1, 4]
    for level in range(100):
        old, new = [level, old], [new, level]
    check(old, new, {"values_changed": {"root" + "[1]" * 101: changed(4, 2, "root" + "[0]" * 100 + "[2]")}})


# --- values only Python has ------------------------------------------------


def tz(**offset):
    return dt.timezone(dt.timedelta(**offset))


@pytest.mark.parametrize(
    "old, new, report_text, as_dict",
    [
        # a tuple and a list are two contents; they pair when list(old) == new
        ([(1, 2), "x"], ["x", [1, 2]],
         '{"type_changes":{"root[0]":{"new_path":"root[1]","new_type":"list","new_value":[1,2],'
         '"old_type":"tuple","old_value":[1,2]}}}',
         {"type_changes": {"root[0]": type_changed("list", [1, 2], "tuple", (1, 2), "root[1]")}}),
        ([(1, 2), "x"], ["x", [2, 1]],
         '{"iterable_item_added":{"root[1]":[2,1]},"iterable_item_removed":{"root[0]":[1,2]}}',
         {"iterable_item_added": {"root[1]": [2, 1]}, "iterable_item_removed": {"root[0]": (1, 2)}}),
        ((1, 2), [2, 1],
         '{"type_changes":{"root":{"new_type":"list","new_value":[2,1],"old_type":"tuple","old_value":[1,2]}}}',
         {"type_changes": {"root": type_changed("list", [2, 1], "tuple", (1, 2))}}),
        # tuples are sets of contents too
        ((3, 1, 3), (1, 3), "{}", {}),
        ([(1, 2, 2)], [(2, 1)], "{}", {}),
        # Python-equal tuples are one content; their items are not
        ([(1, 2)], [(1.0, 2)], "{}", {}),
        ((1, 2), (1.0, 2),
         '{"type_changes":{"root[0]":{"new_type":"float","new_value":1.0,"old_type":"int","old_value":1}}}',
         {"type_changes": {"root[0]": type_changed("float", 1.0, "int", 1)}}),
        ([(1, [2])], [(1.0, [2])],
         '{"type_changes":{"root[0][0]":{"new_type":"float","new_value":1.0,"old_type":"int","old_value":1}}}',
         {"type_changes": {"root[0][0]": type_changed("float", 1.0, "int", 1)}}),
        # the old list's tuples are met first: (1.0, 2) takes the content of (1, 2), and
        # (2, 1.0) is a content of its own
        ([(1, 2)], [(1.0, 2), (2, 1.0)], '{"iterable_item_added":{"root[1]":[2,1.0]}}',
         {"iterable_item_added": {"root[1]": (2, 1.0)}}),
        # sets inside lists
        ([{1, 2}, "x"], ["x", {2, 1}], "{}", {}),
        ([{(1, 2)}], [{(1.0, 2)}], "{}", {}),
        ([{1, 2}, "x"], ["x", {1, 3}],
         '{"iterable_item_added":{"root[1]":[1,3]},"iterable_item_removed":{"root[0]":[1,2]}}',
         {"iterable_item_added": {"root[1]": {1, 3}}, "iterable_item_removed": {"root[0]": {1, 2}}}),
        ([{1, 2, 3, 4}, "x"], ["x", {1, 2, 3, 5}],
         '{"set_item_added":["root[0][5]"],"set_item_removed":["root[0][4]"]}',
         {"set_item_added": ["root[0][5]"], "set_item_removed": ["root[0][4]"]}),
        ([{1}, "x"], ["x", frozenset({1})],
         '{"type_changes":{"root[0]":{"new_path":"root[1]","new_type":"frozenset","new_value":[1],'
         '"old_type":"set","old_value":[1]}}}',
         {"type_changes": {"root[0]": type_changed("frozenset", frozenset({1}), "set", {1}, "root[1]")}}),
        # dicts with keys other than strings: keys matched as Python matches them
        ([{1: "a", 2: "b"}, "x"], ["x", {1.0: "a", 2: "c"}],
         '{"values_changed":{"root[0][2]":{"new_path":"root[1][2]","new_value":"c","old_value":"b"}}}',
         {"values_changed": {"root[0][2]": changed("c", "b", "root[1][2]")}}),
        ([{1: "a"}], [{1.0: "a"}], "{}", {}),
        # the key "1" is not the key 1: the dicts share no key and change whole
        ([{"1": 0}], [{1: 0}], '{"values_changed":{"root[0]":{"new_value":{"1":0},"old_value":{"1":0}}}}',
         {"values_changed": {"root[0]": changed({1: 0}, {"1": 0})}}),
        # dates and times pair by their instants, days or seconds
        ([dt.datetime(2020, 1, 2, 10), "x"], ["x", dt.date(2020, 1, 2)],
         '{"type_changes":{"root[0]":{"new_path":"root[1]","new_type":"date","new_value":"2020-01-02",'
         '"old_type":"datetime","old_value":"2020-01-02T10:00:00"}}}',
         {"type_changes": {"root[0]": type_changed("date", dt.date(2020, 1, 2), "datetime",
                                                   dt.datetime(2020, 1, 2, 10), "root[1]")}}),
        ([dt.datetime(2020, 1, 1, 12), "x"], ["x", dt.datetime(2020, 1, 1, 14, tzinfo=tz(hours=1))],
         '{"values_changed":{"root[0]":{"new_path":"root[1]","new_value":"2020-01-01T13:00:00+00:00",'
         '"old_value":"2020-01-01T12:00:00+00:00"}}}',
         {"values_changed": {"root[0]": changed(dt.datetime(2020, 1, 1, 13, tzinfo=UTC),
                                                dt.datetime(2020, 1, 1, 12, tzinfo=UTC), "root[1]")}}),
        ([dt.date(2020, 1, 1), "x"], ["x", dt.date(1990, 6, 1)],
         '{"values_changed":{"root[0]":{"new_path":"root[1]","new_value":"1990-06-01","old_value":"2020-01-01"}}}',
         {"values_changed": {"root[0]": changed(dt.date(1990, 6, 1), dt.date(2020, 1, 1), "root[1]")}}),
        ([dt.timedelta(hours=1), "x"], ["x", dt.timedelta(hours=2)],
         '{"values_changed":{"root[0]":{"new_path":"root[1]","new_value":"2:00:00","old_value":"1:00:00"}}}',
         {"values_changed": {"root[0]": changed(dt.timedelta(hours=2), dt.timedelta(hours=1), "root[1]")}}),
        ([dt.datetime(2020, 1, 1, 12)], [dt.datetime(2020, 1, 1, 13, tzinfo=tz(hours=1))], "{}", {}),
        # a time's content is its awareness and its time of day less the offset,
        # to the microsecond: times that differ there are other contents, which
        # pair (their whole seconds meet) and compare as changed
        ([dt.time(10, 0, 0, 1)], [dt.time(10, 0, 0, 2)],
         '{"values_changed":{"root[0]":{"new_value":"10:00:00.000002","old_value":"10:00:00.000001"}}}',
         {"values_changed": {"root[0]": changed(dt.time(10, 0, 0, 2), dt.time(10, 0, 0, 1))}}),
        ([dt.time(10)], [dt.time(10, tzinfo=UTC)],
         '{"values_changed":{"root[0]":{"new_value":"10:00:00+00:00","old_value":"10:00:00"}}}',
         {"values_changed": {"root[0]": changed(dt.time(10, tzinfo=UTC), dt.time(10))}}),
        ([dt.time(10, tzinfo=tz(hours=1))], [dt.time(10, tzinfo=UTC)],
         '{"values_changed":{"root[0]":{"new_value":"10:00:00+00:00","old_value":"10:00:00+01:00"}}}',
         {"values_changed": {"root[0]": changed(dt.time(10, tzinfo=UTC), dt.time(10, tzinfo=tz(hours=1)))}}),
        # one content: the same time of day in UTC
        ([dt.time(10, tzinfo=tz(hours=1))], [dt.time(9, tzinfo=UTC)], "{}", {}),
    ],
    ids=["tuple to list", "tuple and unequal list", "root tuple to list", "root tuples", "tuple items",
         "python-equal tuples", "root python-equal tuples", "tuples holding lists", "old tuples first",
         "equal sets", "sets of python-equal tuples", "sets too far apart", "sets pair", "set to frozenset",
         "mixed keys", "python-equal keys", "str and int keys", "datetime to date", "datetimes", "dates",
         "durations", "naive and aware instant", "microseconds",
         "awareness", "offset", "one instant"],
)
def test_values_only_python_has(old, new, report_text, as_dict):
    report = Velmora(old, new, ignore_order=True)
    assert report.to_json() == report_text
    assert report.to_dict() == as_dict


# --- max_depth -------------------------------------------------------------


@pytest.mark.parametrize(
    "old, new, max_depth, path",
    [
        ([[1, [2]]], [], 1, "root[0]"),
        ([[1, [2]]], [[[2], 1, 1]], 2, "root[0]"),
        # every item is checked, old ones first, those of equal content too
        ([0, [[1]]], [[[2]]], 1, "root[1]"),
        ([[1, [2]], 5], [5, [1, [2]]], 1, "root[0]"),
        # a list at the bound whose items pair: the pair lies past it, at the old index
        ({"l": [1, 2]}, {"l": [1, 3]}, 1, "root['l'][1]"),
        ({"l": [1, 2, 3]}, {"l": [3, 1, 4]}, 1, "root['l'][1]"),
        ([1, 2, 3], [3, 1, 4], 0, "root[1]"),
    ],
    ids=repr,
)
def test_nesting_past_max_depth_fails_before_items_are_compared(old, new, max_depth, path):
    with pytest.raises(MaxDepthError) as error:
        unordered_json(old, new, max_depth=max_depth)
    assert str(error.value) == DEPTH_MESSAGE.format(path, max_depth)
    # Velmora refuses these inputs while converting them
    with pytest.raises(MaxDepthError):
        Velmora(old, new, ignore_order=True, max_depth=max_depth)


def test_items_within_max_depth():
    assert unordered_json([[1, [2]]], [[[2], 1, 1]], max_depth=3) == "{}"
    assert not Velmora([[1, [2]]], [[[2], 1, 1]], ignore_order=True, max_depth=3)
    # unpaired items at the bound are recorded, never compared
    assert unordered_json({"l": ["a", "b"]}, {"l": ["c", "a"]}, max_depth=1) == text(
        {"iterable_item_added": {"root['l'][0]": "c"}, "iterable_item_removed": {"root['l'][1]": "b"}}
    )
    assert unordered_json({"l": [1, 2, 3]}, {"l": [4, 5, 6]}, max_depth=1) == text(
        {"values_changed": {f"root['l'][{i}]": changed(i + 4, i + 1) for i in range(3)}}
    )


# --- properties ------------------------------------------------------------


def content(value):
    """What ignore_order counts as one item: kinds kept apart, lists as sets
    of contents at every depth."""
    if isinstance(value, list):
        return ("list", frozenset(map(content, value)))
    if isinstance(value, dict):
        return ("dict", frozenset((key, content(item)) for key, item in value.items()))
    return (type(value).__name__, value)


# Items that collide often and pair in every way: small ints (pairing or
# stopped by the cut-off), floats beside them, strings (never pairing), records
# and short lists.
small_items = (
    st.integers(-3, 6)
    | st.sampled_from([0.5, 1.0, 2.0, -0.0])
    | st.sampled_from(["a", "b", "c"])
    | st.fixed_dictionaries({"a": st.integers(0, 2), "b": st.integers(0, 2)})
    | st.lists(st.integers(0, 3), max_size=3)
)


@st.composite
def overlapping_lists(draw, items=small_items):
    old = draw(st.lists(items, max_size=8))
    kept = draw(st.lists(st.sampled_from(old), max_size=len(old))) if old else []
    new = draw(st.permutations(kept + draw(st.lists(items, max_size=5))))
    return old, new


@st.composite
def shared_items_shuffled(draw, items, other):
    """`items` with those whose content `other` also holds shuffled among
    their own positions; every other item stays where it was."""
    others = {content(item) for item in other}
    positions = [i for i, item in enumerate(items) if content(item) in others]
    result = list(items)
    for source, target in zip(positions, draw(st.permutations(positions))):
        result[target] = items[source]
    return result


def both_reports(old, new):
    report = Velmora(old, new, ignore_order=True).to_json()
    assert unordered_json(old, new) == report
    return report


@given(overlapping_lists(), st.data())
def test_the_order_of_shared_items_and_later_repeats_change_nothing(lists, data):
    old, new = lists
    report = both_reports(old, new)
    assert both_reports(data.draw(shared_items_shuffled(old, new)), new) == report
    assert both_reports(old, data.draw(shared_items_shuffled(new, old))) == report
    # repeats after the first occurrence are absorbed by it
    if old:
        assert both_reports(old + data.draw(st.lists(st.sampled_from(old), max_size=3)), new) == report
    if new:
        assert both_reports(old, new + data.draw(st.lists(st.sampled_from(new), max_size=3))) == report


json_scalars = (
    st.none()
    | st.booleans()
    | st.integers(min_value=-(2**63), max_value=2**64 - 1)
    | st.floats(allow_nan=False, allow_infinity=False)
    | st.text(st.characters(exclude_categories=("Cs",)), max_size=4)
)
json_values = st.recursive(
    json_scalars,
    lambda children: st.lists(children, max_size=5) | st.dictionaries(st.text(max_size=3), children, max_size=4),
    max_leaves=30,
)
# Tuple items are kept to ints and strings: Python-equal tuples of other kinds
# (1, 2) and (1.0, 2) share the content of whichever is met first.
python_values = st.recursive(
    json_scalars | st.frozensets(st.integers(-3, 3), max_size=3),
    lambda children: st.lists(children, max_size=5)
    | st.lists(st.integers(-3, 3) | st.text(max_size=2), max_size=4).map(tuple)
    | st.dictionaries(st.text(max_size=3), children, max_size=4),
    max_leaves=30,
)


@st.composite
def reordered(draw, value):
    """`value` with every list and tuple in it shuffled, at every depth, and
    some of their items repeated (each copy reordered on its own)."""
    if isinstance(value, (list, tuple)):
        items = [draw(reordered(item)) for item in value]
        if value:
            extra = draw(st.lists(st.integers(0, len(value) - 1), max_size=3))
            items += [draw(reordered(value[i])) for i in extra]
        items = draw(st.permutations(items))
        return tuple(items) if isinstance(value, tuple) else items
    if isinstance(value, dict):
        return {key: draw(reordered(item)) for key, item in value.items()}
    return value


@given(json_values, st.data())
def test_the_same_contents_in_any_order_and_number_are_no_difference(value, data):
    twin = data.draw(reordered(value))
    assert Velmora(value, twin, ignore_order=True).to_json() == "{}"
    assert unordered_json(value, twin) == "{}"
    assert unordered_json(twin, value) == "{}"


@given(python_values, st.data())
def test_tuples_are_compared_as_sets_too(value, data):
    twin = data.draw(reordered(value))
    assert Velmora(value, twin, ignore_order=True).to_json() == "{}"
    assert Velmora(twin, value, ignore_order=True).to_json() == "{}"


# --- a model of pairing ----------------------------------------------------
#
# The rule written out in Python for lists whose items are ints and records:
# dicts with the same two or three keys and int values (the same keys, so
# that two records are always compared key by key). Distances: two ints by
# their numeric distance; anything else by the number of differing leaves
# over the rough lengths of both (1 for an int, 1 + 2 per key for a record).

CUT_OFF = 0.3


def first_occurrences(items):
    """(index, item) for each distinct item, where it first appears."""
    seen = []
    for index, item in enumerate(items):
        if all(item != other for _, other in seen):
            seen.append((index, item))
    return seen


def rough_length(item):
    return 1 + 2 * len(item) if isinstance(item, dict) else 1


def distance(old, new):
    if isinstance(old, int) and isinstance(new, int):
        if old == new:
            return 0.0
        scale = (old + new) / CUT_OFF
        return CUT_OFF if scale == 0 else min(abs((old - new) / scale), CUT_OFF)
    if isinstance(old, dict) and isinstance(new, dict):
        leaves = sum(old[key] != new[key] for key in old)
    elif isinstance(old, dict):
        leaves = 2  # int(record) fails: the new int's one leaf, plus one
    else:
        leaves = len(new) + 1  # a record from an int fails: its leaves, plus one
    return leaves / (rough_length(old) + rough_length(new)) if leaves else 0.0


def pairs_by_distance(removed, added):
    """Added index -> removed (index, item): closest first; at equal
    distances the later added item is served first and takes the later of
    its candidates."""
    candidates = {}  # (added index, distance) -> removed items, in order
    buckets = {}  # distance -> added items, in the order their first candidate there was found
    for j, new in added:
        for i, old in removed:
            d = distance(old, new)
            if d < CUT_OFF:
                found = candidates.setdefault((j, d), [])
                if not found:
                    buckets.setdefault(d, []).append(j)
                found.append((i, old))
    pairs, taken = {}, set()
    for d in sorted(buckets):
        bucket = buckets[d]
        while bucket:
            j = bucket.pop()
            if j in pairs:
                continue
            found = candidates[(j, d)]
            while found:
                i, old = found.pop()
                if i not in taken:
                    taken.add(i)
                    pairs[j] = (i, old)
                    break
    return pairs


def paired_findings(old, new):
    """(path below the item, category, entry) for a paired item."""
    if isinstance(old, dict) and isinstance(new, dict):
        return [(f"['{key}']", "values_changed", changed(new[key], old[key])) for key in old if old[key] != new[key]]
    if isinstance(old, dict):
        return [("", "type_changes", type_changed("int", new, "dict", old))]
    assert isinstance(old, int) and isinstance(new, int), "an int never pairs with a record"
    return [("", "values_changed", changed(new, old))]


def model_report(old, new):
    old_items, new_items = first_occurrences(old), first_occurrences(new)
    removed = [(i, item) for i, item in old_items if item not in new]
    added = [(j, item) for j, item in new_items if item not in old]
    unmatched = (len(removed) + len(added)) / (len(old_items) + len(new_items) + 1)
    pairs = {} if unmatched > 0.7 else pairs_by_distance(removed, added)

    report = {}
    for j, new_item in added:
        if j not in pairs:
            report.setdefault("iterable_item_added", {})[f"root[{j}]"] = new_item
            continue
        i, old_item = pairs[j]
        for below, category, entry in paired_findings(old_item, new_item):
            if i != j:
                entry["new_path"] = f"root[{j}]{below}"
            report.setdefault(category, {})[f"root[{i}]{below}"] = entry
    taken = {i for i, _ in pairs.values()}
    for i, old_item in removed:
        if i not in taken:
            report.setdefault("iterable_item_removed", {})[f"root[{i}]"] = old_item

    # The final pass: an item removed and one added at the same index are one change.
    added_items = report.get("iterable_item_added", {})
    removed_items = report.get("iterable_item_removed", {})
    for path in sorted(added_items.keys() & removed_items.keys()):
        report.setdefault("values_changed", {})[path] = changed(added_items.pop(path), removed_items.pop(path))
    return {category: entries for category, entries in report.items() if entries}


@st.composite
def record_lists(draw):
    keys = "abc"[: draw(st.integers(2, 3))]
    records = st.fixed_dictionaries({key: st.integers(0, 2) for key in keys})
    return draw(overlapping_lists(st.integers(-2, 6) | records))


RECORD_CASES = [
    # with three keys a record is 2 / 8 from an int and pairs with it; with two, 2 / 6 is too far
    ([{"a": 1, "b": 2, "c": 0}, 5], [5, 7],
     {"type_changes": {"root[0]": type_changed("int", 7, "dict", {"a": 1, "b": 2, "c": 0}, "root[1]")}}),
    ([{"a": 1, "b": 2}, 5], [5, 7],
     {"iterable_item_added": {"root[1]": 7}, "iterable_item_removed": {"root[0]": {"a": 1, "b": 2}}}),
    # an int is 3 / 8 from a record: never paired
    ([7, 5], [5, {"a": 1, "b": 2, "c": 0}],
     {"iterable_item_added": {"root[1]": {"a": 1, "b": 2, "c": 0}}, "iterable_item_removed": {"root[0]": 7}}),
    # both old records are 1 / 14 from the new one: the later takes it, the
    # other is left to pair with the int at 2 / 8
    ([{"a": 1, "b": 2, "c": 0}, {"a": 0, "b": 0, "c": 0}, 5], [5, {"a": 1, "b": 0, "c": 0}, 7],
     {"type_changes": {"root[0]": type_changed("int", 7, "dict", {"a": 1, "b": 2, "c": 0}, "root[2]")},
      "values_changed": {"root[1]['a']": changed(1, 0)}}),
]
RECORD_IDS = ["record to int", "two-key record stays", "int to record", "records tied"]


@pytest.mark.parametrize("old, new, expected", RECORD_CASES, ids=RECORD_IDS)
def test_records_and_ints(old, new, expected):
    check(old, new, expected)


@pytest.mark.parametrize(
    "old, new, expected",
    SWITCH_CASES[:-1] + ORDER_CASES + RECORD_CASES,
    ids=SWITCH_IDS[:-1] + ORDER_IDS + RECORD_IDS,
)
def test_the_model_gives_the_worked_examples(old, new, expected):
    assert model_report(old, new) == expected


@given(record_lists())
def test_pairs_are_those_of_the_model(lists):
    old, new = lists
    expected = model_report(old, new)
    report = Velmora(old, new, ignore_order=True)
    assert report.to_dict() == expected
    assert report.to_json() == text(expected)
    assert unordered_json(old, new) == text(expected)
