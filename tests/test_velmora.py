"""The Velmora class: its arguments, its four renderings, and reports on the
values only Python has (tuples, sets, non-string keys, dates and times),
each checked as exact JSON text and as the objects to_dict() hands back."""

import datetime as dt
import json
import random
import threading

import pytest

import velmora
from velmora import MaxDepthError, Velmora, diff_json

UTC = dt.timezone.utc

CEILING_MESSAGE = (
    "max_depth {0} exceeds velmora's ceiling of 20000; diffing values nested that deep cannot "
    "be done without risking a native stack overflow that would crash the interpreter, so it is "
    "refused up front. Reduce max_depth to at most 20000."
)


def tz(**offset):
    return dt.timezone(dt.timedelta(**offset))


def assert_same(got, expected):
    """Equal, and of the same types all the way down: to_dict() must give
    back tuples, sets and frozensets, not lists, and datetimes with the
    timezone they stand for (timezone.utc itself for offset 0). Dict keys
    must come in the same order."""
    pending = [(got, expected, "report")]
    while pending:
        got, expected, where = pending.pop()
        assert type(got) is type(expected), f"{where}: {got!r} is not a {type(expected).__name__}"
        if isinstance(expected, dict):
            assert list(got) == list(expected), where
            pending.extend((got[key], value, f"{where}[{key!r}]") for key, value in expected.items())
            for key, expected_key in zip(got, expected):
                pending.append((key, expected_key, f"{where} key {key!r}"))
        elif isinstance(expected, (list, tuple)):
            assert len(got) == len(expected), where
            pending.extend((g, e, f"{where}[{i}]") for i, (g, e) in enumerate(zip(got, expected)))
        elif isinstance(expected, (set, frozenset)):
            assert got == expected, where
            by_repr = {repr(member): member for member in got}
            for member in expected:
                pending.append((by_repr.get(repr(member)), member, f"{where} member {member!r}"))
        else:
            assert got == expected, where
            if isinstance(expected, (dt.datetime, dt.time)):
                if expected.tzinfo is None:
                    assert got.tzinfo is None, where
                elif expected.tzinfo is UTC:
                    assert got.tzinfo is UTC, where
                else:
                    assert type(got.tzinfo) is dt.timezone, where
                    assert got.utcoffset() == expected.utcoffset(), where
            if isinstance(expected, float):
                assert str(got) == str(expected), where  # keeps the sign of -0.0


def check(t1, t2, text, as_dict, **options):
    report = Velmora(t1, t2, **options)
    assert report.to_json() == text
    assert_same(report.to_dict(), as_dict)
    assert repr(report) == f"Velmora({text})"
    assert bool(report) is (text != "{}")
    return report


# --- the class -------------------------------------------------------------


def test_equal_inputs_give_a_false_empty_report():
    report = check({"a": 1}, {"a": 1}, "{}", {})
    assert repr(report) == "Velmora({})"


def test_a_difference_makes_the_report_true():
    check({"a": 1}, {"a": 2}, '{"values_changed":{"root[\'a\']":{"new_value":2,"old_value":1}}}',
          {"values_changed": {"root['a']": {"new_value": 2, "old_value": 1}}})


def test_to_dict_builds_new_objects_each_time():
    report = Velmora({"a": [1, {2}]}, {"a": [1, {3}], "b": ([1],)})
    first, second = report.to_dict(), report.to_dict()
    assert first == second and first is not second
    assert first["dictionary_item_added"] is not second["dictionary_item_added"]
    assert first["dictionary_item_added"]["root['b']"][0] is not second["dictionary_item_added"]["root['b']"][0]
    first["dictionary_item_added"]["root['b']"][0].append(2)
    first.clear()
    assert report.to_dict() == second


def test_the_report_does_not_follow_later_changes_of_the_inputs():
    old, new = {"a": [1, 2]}, {"a": [1, 3]}
    report = Velmora(old, new)
    text = report.to_json()
    old["a"].append(9)
    new.clear()
    assert report.to_json() == text


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, "Velmora.__new__() missing 2 required positional arguments: 't1' and 't2'"),
        ((1,), {}, "Velmora.__new__() missing 1 required positional argument: 't2'"),
        ((), {"t2": 1}, "Velmora.__new__() missing 1 required positional argument: 't1'"),
        ((1, 2, False, None, 5), {}, "Velmora.__new__() takes from 2 to 4 positional arguments but 5 were given"),
        ((1, 2), {"x": 1}, "Velmora.__new__() got an unexpected keyword argument 'x'"),
        ((1, 2), {"t1": 1}, "Velmora.__new__() got multiple values for argument 't1'"),
        ((1, 2, True), {"ignore_order": True}, "Velmora.__new__() got multiple values for argument 'ignore_order'"),
    ],
)
def test_argument_binding_errors_name_velmora_new(args, kwargs, message):
    with pytest.raises(TypeError) as error:
        Velmora(*args, **kwargs)
    assert str(error.value) == message


@pytest.mark.parametrize(
    "kwargs, exception, message, parameter",
    [
        ({"ignore_order": None}, TypeError, "'None' is not an instance of 'bool'", "ignore_order"),
        ({"ignore_order": 1}, TypeError, "'int' object is not an instance of 'bool'", "ignore_order"),
        ({"max_depth": -1}, OverflowError, None, "max_depth"),
        ({"max_depth": 2**64}, OverflowError, None, "max_depth"),
        ({"max_depth": 1.5}, TypeError, None, "max_depth"),
    ],
)
def test_option_conversion_errors_name_the_parameter(kwargs, exception, message, parameter):
    with pytest.raises(exception) as error:
        Velmora(1, 1, **kwargs)
    assert type(error.value) is exception
    if message is not None:
        assert str(error.value) == message
    assert getattr(error.value, "__notes__", []) == [f"while processing '{parameter}'"]


@pytest.mark.parametrize("max_depth", [20001, 2**64 - 1])
def test_the_ceiling_is_refused_before_converting_anything(max_depth):
    with pytest.raises(ValueError) as error:
        Velmora(object(), float("nan"), max_depth=max_depth)
    assert type(error.value) is ValueError
    assert str(error.value) == CEILING_MESSAGE.format(max_depth)


def test_options_by_keyword_and_position():
    assert not Velmora(t1=[1], t2=[1], ignore_order=False, max_depth=20000)
    assert Velmora([1], [2], False, 1)
    assert not Velmora({"a": {1}}, {"a": {1}}, ignore_order=True)
    numpy = pytest.importorskip("numpy")
    assert not Velmora({1}, {1}, ignore_order=numpy.bool_(True), max_depth=numpy.int64(3))


# --- numbers and kinds -----------------------------------------------------


@pytest.mark.parametrize(
    "t1, t2, text, as_dict",
    [
        (True, 1, '{"type_changes":{"root":{"new_type":"int","new_value":1,"old_type":"bool","old_value":true}}}',
         {"type_changes": {"root": {"new_type": "int", "new_value": 1, "old_type": "bool", "old_value": True}}}),
        (1, 1.0, '{"type_changes":{"root":{"new_type":"float","new_value":1.0,"old_type":"int","old_value":1}}}',
         {"type_changes": {"root": {"new_type": "float", "new_value": 1.0, "old_type": "int", "old_value": 1}}}),
        (0.0, -0.0, "{}", {}),
        ([1, True, 0.0], [1.0, 1, -0.0], "{}", {}),
        (2**64 - 1, -(2**63), '{"values_changed":{"root":{"new_value":-9223372036854775808,"old_value":18446744073709551615}}}',
         {"values_changed": {"root": {"new_value": -(2**63), "old_value": 2**64 - 1}}}),
        ([1e16, 1e-5], [1e-6, 5e-324],
         '{"values_changed":{"root[0]":{"new_value":1e-6,"old_value":1e+16},'
         '"root[1]":{"new_value":5e-324,"old_value":0.00001}}}',
         {"values_changed": {"root[0]": {"new_value": 1e-6, "old_value": 1e16},
                             "root[1]": {"new_value": 5e-324, "old_value": 1e-5}}}),
    ],
    ids=["bool int", "int float", "zeros", "python-equal items", "64-bit ends", "float texts"],
)
def test_numbers_keep_their_kinds(t1, t2, text, as_dict):
    check(t1, t2, text, as_dict)


# --- tuples ----------------------------------------------------------------


@pytest.mark.parametrize(
    "t1, t2, text, as_dict",
    [
        ((1, 2), (1, 3), '{"values_changed":{"root[1]":{"new_value":3,"old_value":2}}}',
         {"values_changed": {"root[1]": {"new_value": 3, "old_value": 2}}}),
        ((1,), (1, (2, "x")), '{"iterable_item_added":{"root[1]":[2,"x"]}}',
         {"iterable_item_added": {"root[1]": (2, "x")}}),
        (((1,), 2), ([1], 2),
         '{"type_changes":{"root[0]":{"new_type":"list","new_value":[1],"old_type":"tuple","old_value":[1]}}}',
         {"type_changes": {"root[0]": {"new_type": "list", "new_value": [1], "old_type": "tuple", "old_value": (1,)}}}),
        ((1, 2), [1, 2],
         '{"type_changes":{"root":{"new_type":"list","new_value":[1,2],"old_type":"tuple","old_value":[1,2]}}}',
         {"type_changes": {"root": {"new_type": "list", "new_value": [1, 2], "old_type": "tuple", "old_value": (1, 2)}}}),
        ({"t": ()}, {"t": (None,)}, '{"iterable_item_added":{"root[\'t\'][0]":null}}',
         {"iterable_item_added": {"root['t'][0]": None}}),
        ((1, 2, 3, 4, 5), (0, 1, 9, 3, 4, 5),
         '{"iterable_item_added":{"root[0]":0},"values_changed":{"root[1]":{"new_path":"root[2]","new_value":9,"old_value":2}}}',
         {"iterable_item_added": {"root[0]": 0},
          "values_changed": {"root[1]": {"new_path": "root[2]", "new_value": 9, "old_value": 2}}}),
    ],
    ids=["item changed", "item added", "tuple to list inside", "tuple to list", "empty tuple", "matched"],
)
def test_tuples(t1, t2, text, as_dict):
    check(t1, t2, text, as_dict)


# --- sets ------------------------------------------------------------------


@pytest.mark.parametrize(
    "t1, t2, text, as_dict",
    [
        ({1, 2}, {2, 3}, '{"set_item_added":["root[3]"],"set_item_removed":["root[1]"]}',
         {"set_item_added": ["root[3]"], "set_item_removed": ["root[1]"]}),
        (frozenset({1}), frozenset({1, 2}), '{"set_item_added":["root[2]"]}', {"set_item_added": ["root[2]"]}),
        ({"s": {1}}, {"s": set()}, '{"set_item_removed":["root[\'s\'][1]"]}', {"set_item_removed": ["root['s'][1]"]}),
        ({3, 1}, frozenset({1, 3}),
         '{"type_changes":{"root":{"new_type":"frozenset","new_value":[1,3],"old_type":"set","old_value":[1,3]}}}',
         {"type_changes": {"root": {"new_type": "frozenset", "new_value": frozenset({1, 3}),
                                    "old_type": "set", "old_value": {1, 3}}}}),
        ({1}, {1.0}, '{"set_item_added":["root[1.0]"],"set_item_removed":["root[1]"]}',
         {"set_item_added": ["root[1.0]"], "set_item_removed": ["root[1]"]}),
        ({1}, {True}, '{"set_item_added":["root[True]"],"set_item_removed":["root[1]"]}',
         {"set_item_added": ["root[True]"], "set_item_removed": ["root[1]"]}),
        ({(1, 2)}, {(1.0, 2)}, "{}", {}),
        ({frozenset({1})}, {frozenset({True})}, "{}", {}),
        ({"x": {(1, "a")}, "y": 0}, {"x": {(1, "a")}, "y": 1},
         '{"values_changed":{"root[\'y\']":{"new_value":1,"old_value":0}}}',
         {"values_changed": {"root['y']": {"new_value": 1, "old_value": 0}}}),
        (None, {frozenset({2, 1}), (3, "x")},
         '{"type_changes":{"root":{"new_type":"set","new_value":[[3,"x"],[1,2]],"old_type":"NoneType","old_value":null}}}',
         {"type_changes": {"root": {"new_type": "set", "new_value": {frozenset({1, 2}), (3, "x")},
                                    "old_type": "NoneType", "old_value": None}}}),
        # members that render alike are listed once
        ({dt.time(10), dt.timedelta(hours=10)}, set(), '{"set_item_removed":["root[10:00:00]"]}',
         {"set_item_removed": ["root[10:00:00]"]}),
        ({"a": {1}, ("a",): {1}, "b": 0}, {"a": set(), ("a",): set(), "b": 0},
         '{"set_item_removed":["root[\'a\'][1]"]}', {"set_item_removed": ["root['a'][1]"]}),
    ],
    ids=["set", "frozenset", "nested", "set to frozenset", "int float members", "int bool members",
         "python-equal tuples", "python-equal frozensets", "equal members", "member kinds come back",
         "alike texts", "alike paths"],
)
def test_sets(t1, t2, text, as_dict):
    check(t1, t2, text, as_dict)


MEMBER_TEXTS = [
    ("it's", "root['it's']"),
    ('say "hi"', "root['say \"hi\"']"),
    ("a\nb\\", "root['a\nb\\']"),
    ("é\x00", "root['é\x00']"),
    ("", "root['']"),
    (None, "root[None]"),
    (True, "root[True]"),
    (-3, "root[-3]"),
    (2**64 - 1, "root[18446744073709551615]"),
    (1.5, "root[1.5]"),
    (-0.0, "root[-0.0]"),
    (1e16, "root[1e+16]"),
    (1e-5, "root[1e-05]"),
    ((), "root[()]"),
    (("x",), "root[('x',)]"),
    ((1, "it's", None), "root[(1, \"it's\", None)]"),
    (("\x85\u200b",), "root[('\\x85\\u200b',)]"),
    (frozenset(), "root[frozenset()]"),
    (frozenset({3, 1}), "root[frozenset({1, 3})]"),
    ((frozenset({2.5}), dt.date(2020, 1, 2)), "root[(frozenset({2.5}), datetime.date(2020, 1, 2))]"),
    (dt.date(5, 1, 2), "root[0005-01-02]"),
    (dt.datetime(2020, 1, 2, 3, 4, 5), "root[2020-01-02 03:04:05]"),
    (dt.datetime(2020, 1, 2, 3, 4, 5, 6, tzinfo=tz(hours=-1)), "root[2020-01-02 03:04:05.000006-01:00]"),
    (dt.datetime(2020, 1, 2, tzinfo=UTC), "root[2020-01-02 00:00:00+00:00]"),
    (dt.time(10, 0, 0, 1), "root[10:00:00.000001]"),
    (dt.time(12, tzinfo=tz(seconds=-45)), "root[12:00:00-00:00:45]"),
    (dt.time(12, tzinfo=tz(hours=5, minutes=30)), "root[12:00:00+05:30]"),
    (dt.timedelta(0), "root[0:00:00]"),
    (dt.timedelta(days=1), "root[1 day, 0:00:00]"),
    (dt.timedelta(seconds=-1), "root[-1 day, 23:59:59]"),
    (dt.timedelta(days=2, microseconds=5), "root[2 days, 0:00:00.000005]"),
    ((dt.timedelta(seconds=-1), dt.time(1, tzinfo=tz(hours=-1))),
     "root[(datetime.timedelta(days=-1, seconds=86399), "
     "datetime.time(1, 0, tzinfo=datetime.timezone(datetime.timedelta(days=-1, seconds=82800))))]"),
    ((dt.datetime(2020, 1, 2, 3, 4, 0, 7),), "root[(datetime.datetime(2020, 1, 2, 3, 4, 0, 7),)]"),
]


@pytest.mark.parametrize("member, path", MEMBER_TEXTS, ids=[path for _, path in MEMBER_TEXTS])
def test_set_member_paths(member, path):
    check(set(), {member}, json.dumps({"set_item_added": [path]}, ensure_ascii=False, separators=(",", ":")),
          {"set_item_added": [path]})
    report = Velmora({"k": frozenset({member}), "x": 0}, {"k": frozenset(), "x": 0})
    assert report.to_dict() == {"set_item_removed": [path.replace("root", "root['k']", 1)]}


def test_set_category_lists_sort_by_path_text_bytes():
    members = {10, 9, "b", "B", (1,), None, -1, dt.date(2020, 1, 1)}
    report = Velmora(set(), members).to_dict()
    texts = report["set_item_added"]
    assert texts == sorted(texts, key=lambda text: text.encode())
    assert texts[:4] == ["root['B']", "root['b']", "root[(1,)]", "root[-1]"]


class TestTimeMembers:
    """Set members that are times are told apart by awareness and by the time
    of day less the UTC offset, to the microsecond."""

    @pytest.mark.parametrize(
        "old, new, removed, added",
        [
            (dt.time(10, 0, 0, 1), dt.time(10, 0, 0, 2), "10:00:00.000001", "10:00:00.000002"),
            (dt.time(10, tzinfo=tz(hours=1)), dt.time(10, tzinfo=UTC), "10:00:00+01:00", "10:00:00+00:00"),
            (dt.time(10), dt.time(10, tzinfo=UTC), "10:00:00", "10:00:00+00:00"),
            (dt.time(10, tzinfo=UTC), dt.time(10), "10:00:00+00:00", "10:00:00"),
            (dt.time(23, tzinfo=tz(hours=-1)), dt.time(0, tzinfo=UTC), "23:00:00-01:00", "00:00:00+00:00"),
            (dt.time(10, 0, 0, 1, tzinfo=UTC), dt.time(10, 0, 0, 2, tzinfo=UTC),
             "10:00:00.000001+00:00", "10:00:00.000002+00:00"),
        ],
        ids=["microseconds", "offsets", "naive against aware", "aware against naive", "no wrap at midnight",
             "aware microseconds"],
    )
    def test_different_times_are_different_members(self, old, new, removed, added):
        for kind in (set, frozenset):
            check(kind({old}), kind({new}),
                  f'{{"set_item_added":["root[{added}]"],"set_item_removed":["root[{removed}]"]}}',
                  {"set_item_added": [f"root[{added}]"], "set_item_removed": [f"root[{removed}]"]})

    @pytest.mark.parametrize(
        "old, new",
        [
            (dt.time(11, tzinfo=tz(hours=1)), dt.time(10, tzinfo=UTC)),
            (dt.time(10, 30, tzinfo=tz(minutes=30)), dt.time(9, 0, 0, tzinfo=tz(hours=-1))),
            (dt.time(10, 0, 0, 5), dt.time(10, 0, 0, 5)),
        ],
        ids=["same instant", "same instant other offsets", "same naive time"],
    )
    def test_the_same_time_of_day_is_the_same_member(self, old, new):
        check({old, 1}, {new, 1}, "{}", {})
        check({(old, "x")}, {(new, "x")}, "{}", {})

    def test_times_inside_member_tuples_are_told_apart_too(self):
        report = Velmora({(dt.time(10, 0, 0, 1),)}, {(dt.time(10, 0, 0, 2),)})
        assert report.to_dict() == {"set_item_added": ["root[(datetime.time(10, 0, 0, 2),)]"],
                                    "set_item_removed": ["root[(datetime.time(10, 0, 0, 1),)]"]}


# --- dicts with keys other than strings ------------------------------------


KEY_PATHS = [
    (1, "root[1]"),
    (-7, "root[-7]"),
    (2**64 - 1, "root[18446744073709551615]"),
    (1.5, "root[1.5]"),
    (1e16, "root[1e+16]"),
    (None, "root[None]"),
    (False, "root[False]"),
    (dt.date(2020, 1, 2), "root[datetime.date(2020, 1, 2)]"),
    (dt.datetime(2020, 1, 2, 3, 4), "root[datetime.datetime(2020, 1, 2, 3, 4)]"),
    (dt.datetime(2020, 1, 2, 3, 4, 0, 7, tzinfo=UTC),
     "root[datetime.datetime(2020, 1, 2, 3, 4, 0, 7, tzinfo=datetime.timezone.utc)]"),
    (dt.datetime(2020, 1, 2, 3, 4, 5, tzinfo=tz(hours=-1)),
     "root[datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=datetime.timezone(datetime.timedelta(days=-1, seconds=82800)))]"),
    ((1, "a"), "root[1]['a']"),
    (("a",), "root['a']"),
    ((), "root[]"),
    ((None, 2.5, "it's", dt.date(1, 1, 1)), "root[None][2.5][\"it's\"][datetime.date(1, 1, 1)]"),
    ("it's", "root[\"it's\"]"),
    ("a\nb", "root['a\nb']"),
]


@pytest.mark.parametrize("key, path", KEY_PATHS, ids=[path for _, path in KEY_PATHS])
def test_key_paths(key, path):
    check({key: 1, "other": 0}, {key: 2, "other": 0},
          json.dumps({"values_changed": {path: {"new_value": 2, "old_value": 1}}}, ensure_ascii=False,
                     separators=(",", ":")),
          {"values_changed": {path: {"new_value": 2, "old_value": 1}}})
    check({key: 1, "other": 0, "more": 0}, {"other": 0, "more": 0},
          json.dumps({"dictionary_item_removed": {path: 1}}, ensure_ascii=False, separators=(",", ":")),
          {"dictionary_item_removed": {path: 1}})


@pytest.mark.parametrize(
    "t1, t2, text, as_dict",
    [
        ({1: "a"}, {1.0: "b"}, '{"values_changed":{"root[1.0]":{"new_value":"b","old_value":"a"}}}',
         {"values_changed": {"root[1.0]": {"new_value": "b", "old_value": "a"}}}),
        ({True: 1}, {1: 1}, "{}", {}),
        ({(1, 2): "x"}, {(1.0, True + 1): "y"}, '{"values_changed":{"root[1.0][2]":{"new_value":"y","old_value":"x"}}}',
         {"values_changed": {"root[1.0][2]": {"new_value": "y", "old_value": "x"}}}),
        ({dt.datetime(2020, 1, 1, 12, tzinfo=UTC): 0}, {dt.datetime(2020, 1, 1, 13, tzinfo=tz(hours=1)): 1},
         '{"values_changed":{"root[datetime.datetime(2020, 1, 1, 13, 0, tzinfo=datetime.timezone('
         'datetime.timedelta(seconds=3600)))]":{"new_value":1,"old_value":0}}}',
         {"values_changed": {"root[datetime.datetime(2020, 1, 1, 13, 0, tzinfo=datetime.timezone("
                             "datetime.timedelta(seconds=3600)))]": {"new_value": 1, "old_value": 0}}}),
        ({"a": 0, 1: 1}, {"a": 0, 2: 1}, '{"dictionary_item_added":{"root[2]":1},"dictionary_item_removed":{"root[1]":1}}',
         {"dictionary_item_added": {"root[2]": 1}, "dictionary_item_removed": {"root[1]": 1}}),
        ({"1": 0, 1: 0, "x": 0}, {"1": 0, 1: 1, "x": 0}, '{"values_changed":{"root[1]":{"new_value":1,"old_value":0}}}',
         {"values_changed": {"root[1]": {"new_value": 1, "old_value": 0}}}),
        # the naive and the aware midnight are two keys to Python
        ({dt.datetime(2020, 1, 1): 0, "x": 0}, {dt.datetime(2020, 1, 1, tzinfo=UTC): 0, "x": 0},
         '{"dictionary_item_added":{"root[datetime.datetime(2020, 1, 1, 0, 0, tzinfo=datetime.timezone.utc)]":0},'
         '"dictionary_item_removed":{"root[datetime.datetime(2020, 1, 1, 0, 0)]":0}}',
         {"dictionary_item_added": {"root[datetime.datetime(2020, 1, 1, 0, 0, tzinfo=datetime.timezone.utc)]": 0},
          "dictionary_item_removed": {"root[datetime.datetime(2020, 1, 1, 0, 0)]": 0}}),
    ],
    ids=["int to float key", "bool and int key", "python-equal tuple keys", "same instant keys",
         "added and removed", "str and int key", "naive and aware keys"],
)
def test_keys_match_by_python_equality_and_file_under_the_new_key(t1, t2, text, as_dict):
    check(t1, t2, text, as_dict)


def test_dicts_sharing_too_few_keys_are_reported_whole_with_keys_of_any_kind():
    # 1 and 1.0 are the one shared key of five
    check({1: "a", 2: "b", (3, "c"): "c"}, {1.0: "a", "x": 1, None: 2},
          '{"values_changed":{"root":{"new_value":{"1.0":"a","null":2,"x":1},'
          '"old_value":{"(3, \'c\')":"c","1":"a","2":"b"}}}}',
          {"values_changed": {"root": {"new_value": {"x": 1, None: 2, 1.0: "a"},
                                       "old_value": {1: "a", 2: "b", (3, "c"): "c"}}}})


def test_keys_of_every_kind_render_as_json_keys_and_come_back_in_stored_order():
    keys = {
        "b": 6,
        dt.date(2020, 1, 2): 4,
        (1, "a"): 3,
        1.5: 2,
        dt.datetime(2020, 1, 2, tzinfo=tz(hours=-1)): 5,
        None: 0,
        "1": "s",
        1: "i",
        False: 7,
    }
    check(None, keys,
          '{"type_changes":{"root":{"new_type":"dict","new_value":{"(1, \'a\')":3,"1":"i","1.5":2,"b":6,'
          '"datetime.date(2020, 1, 2)":4,'
          '"datetime.datetime(2020, 1, 2, 0, 0, tzinfo=datetime.timezone(datetime.timedelta(days=-1, seconds=82800)))":5,'
          '"false":7,"null":0},"old_type":"NoneType","old_value":null}}}',
          {"type_changes": {"root": {
              "new_type": "dict",
              # str keys by their bytes, then the others by kind: None, bool, int, float, tuple, datetime, date
              "new_value": {"1": "s", "b": 6, None: 0, False: 7, 1: "i", 1.5: 2, (1, "a"): 3,
                            dt.datetime(2020, 1, 2, tzinfo=tz(hours=-1)): 5, dt.date(2020, 1, 2): 4},
              "old_type": "NoneType", "old_value": None}}})


def test_an_added_and_a_removed_item_at_the_same_path_text_become_one_change():
    # ("a",) renders as root['a'] as the key "a" does, so the item removed
    # from one list and the item added to the other meet at root['a'][2]
    check({"a": [5, 6, 1], ("a",): [0]}, {"a": [5, 6], ("a",): [0, 7, "x"]},
          '{"iterable_item_added":{"root[\'a\'][1]":7},'
          '"values_changed":{"root[\'a\'][2]":{"new_value":"x","old_value":1}}}',
          {"iterable_item_added": {"root['a'][1]": 7},
           "values_changed": {"root['a'][2]": {"new_value": "x", "old_value": 1}}})


def test_two_added_paths_with_one_text_meeting_one_removed_path_do_not_fail():
    # root['a'][2][0] is reached three ways: through the key "a", the key
    # ("a",) and the key ("a", 2); one item is removed there and two added
    old = {"a": [0, 1, [5]], ("a",): [0, 1, []], ("a", 2): []}
    new = {"a": [0, 1, []], ("a",): [0, 1, [7]], ("a", 2): [8]}
    report = Velmora(old, new).to_dict()
    assert "iterable_item_removed" not in report
    changed = report["values_changed"]["root['a'][2][0]"]
    assert changed["old_value"] == 5 and changed["new_value"] in (7, 8)


# --- dates, datetimes, times and durations ---------------------------------


@pytest.mark.parametrize(
    "t1, t2, text, as_dict",
    [
        (dt.datetime(2020, 1, 1, 12), dt.datetime(2020, 1, 1, 13, tzinfo=tz(hours=1)), "{}", {}),
        (dt.datetime(2020, 1, 1, 12), dt.datetime(2020, 1, 1, 13, tzinfo=UTC),
         '{"values_changed":{"root":{"new_value":"2020-01-01T13:00:00+00:00","old_value":"2020-01-01T12:00:00+00:00"}}}',
         {"values_changed": {"root": {"new_value": dt.datetime(2020, 1, 1, 13, tzinfo=UTC),
                                      "old_value": dt.datetime(2020, 1, 1, 12, tzinfo=UTC)}}}),
        ({"d": dt.datetime(2020, 1, 1, 12, tzinfo=tz(hours=5, minutes=30))},
         {"d": dt.datetime(2020, 1, 1, 13, tzinfo=tz(hours=-1))},
         '{"values_changed":{"root[\'d\']":{"new_value":"2020-01-01T14:00:00+00:00","old_value":"2020-01-01T06:30:00+00:00"}}}',
         {"values_changed": {"root['d']": {"new_value": dt.datetime(2020, 1, 1, 14, tzinfo=UTC),
                                           "old_value": dt.datetime(2020, 1, 1, 6, 30, tzinfo=UTC)}}}),
        ([dt.datetime(2020, 1, 1)], [dt.datetime(2020, 1, 1, 0, 0, 0, 1)],
         '{"values_changed":{"root[0]":{"new_value":"2020-01-01T00:00:00.000001+00:00","old_value":"2020-01-01T00:00:00+00:00"}}}',
         {"values_changed": {"root[0]": {"new_value": dt.datetime(2020, 1, 1, 0, 0, 0, 1, tzinfo=UTC),
                                         "old_value": dt.datetime(2020, 1, 1, tzinfo=UTC)}}}),
        (None, dt.datetime(2020, 1, 1, 12, 0, 0, 7, tzinfo=tz(hours=5, minutes=30)),
         '{"type_changes":{"root":{"new_type":"datetime","new_value":"2020-01-01T12:00:00.000007+05:30",'
         '"old_type":"NoneType","old_value":null}}}',
         {"type_changes": {"root": {"new_type": "datetime",
                                    "new_value": dt.datetime(2020, 1, 1, 12, 0, 0, 7, tzinfo=tz(hours=5, minutes=30)),
                                    "old_type": "NoneType", "old_value": None}}}),
        (dt.datetime(2020, 1, 2), dt.date(2020, 1, 2),
         '{"type_changes":{"root":{"new_type":"date","new_value":"2020-01-02","old_type":"datetime",'
         '"old_value":"2020-01-02T00:00:00"}}}',
         {"type_changes": {"root": {"new_type": "date", "new_value": dt.date(2020, 1, 2),
                                    "old_type": "datetime", "old_value": dt.datetime(2020, 1, 2)}}}),
        (dt.date(2020, 1, 2), dt.date(5, 1, 1),
         '{"values_changed":{"root":{"new_value":"0005-01-01","old_value":"2020-01-02"}}}',
         {"values_changed": {"root": {"new_value": dt.date(5, 1, 1), "old_value": dt.date(2020, 1, 2)}}}),
        (dt.time(10), dt.time(10, tzinfo=UTC),
         '{"values_changed":{"root":{"new_value":"10:00:00+00:00","old_value":"10:00:00"}}}',
         {"values_changed": {"root": {"new_value": dt.time(10, tzinfo=UTC), "old_value": dt.time(10)}}}),
        (dt.time(23, tzinfo=tz(hours=-1)), dt.time(0, tzinfo=UTC),
         '{"values_changed":{"root":{"new_value":"00:00:00+00:00","old_value":"23:00:00-01:00"}}}',
         {"values_changed": {"root": {"new_value": dt.time(0, tzinfo=UTC),
                                      "old_value": dt.time(23, tzinfo=tz(hours=-1))}}}),
        (dt.time(11, tzinfo=tz(hours=1)), dt.time(10, tzinfo=UTC), "{}", {}),
        (dt.time(12, tzinfo=tz(seconds=-45)), dt.time(12, 0, 0, 5),
         '{"values_changed":{"root":{"new_value":"12:00:00.000005","old_value":"12:00:00-00:00:45"}}}',
         {"values_changed": {"root": {"new_value": dt.time(12, 0, 0, 5),
                                      "old_value": dt.time(12, tzinfo=tz(seconds=-45))}}}),
        (dt.timedelta(seconds=-1), dt.timedelta(microseconds=5),
         '{"values_changed":{"root":{"new_value":"0:00:00.000005","old_value":"-1 day, 23:59:59"}}}',
         {"values_changed": {"root": {"new_value": dt.timedelta(microseconds=5),
                                      "old_value": dt.timedelta(days=-1, seconds=86399)}}}),
        ([dt.timedelta(days=2), dt.timedelta(seconds=90061)], [dt.timedelta(0), dt.timedelta(days=-1, microseconds=500000)],
         '{"values_changed":{"root[0]":{"new_value":"0:00:00","old_value":"2 days, 0:00:00"},'
         '"root[1]":{"new_value":"-1 day, 0:00:00.500000","old_value":"1 day, 1:01:01"}}}',
         {"values_changed": {"root[0]": {"new_value": dt.timedelta(0), "old_value": dt.timedelta(days=2)},
                             "root[1]": {"new_value": dt.timedelta(days=-1, microseconds=500000),
                                         "old_value": dt.timedelta(seconds=90061)}}}),
        (dt.timedelta(hours=1), dt.time(1),
         '{"type_changes":{"root":{"new_type":"time","new_value":"01:00:00","old_type":"timedelta","old_value":"1:00:00"}}}',
         {"type_changes": {"root": {"new_type": "time", "new_value": dt.time(1),
                                    "old_type": "timedelta", "old_value": dt.timedelta(hours=1)}}}),
    ],
    ids=["naive equals aware", "naive against aware", "both aware", "microsecond", "aware type change",
         "datetime to date", "dates", "naive and aware time", "time without wrap", "same time of day",
         "time texts", "durations", "duration texts", "duration to time"],
)
def test_dates_and_times(t1, t2, text, as_dict):
    check(t1, t2, text, as_dict)


def test_datetimes_that_leave_the_year_range_in_utc_fail_the_comparison():
    early = dt.datetime(1, 1, 1, 0, 30, tzinfo=tz(hours=1))
    with pytest.raises(ValueError) as error:
        Velmora({"d": early, "x": 1}, {"d": early, "x": 2})
    assert type(error.value) is ValueError
    assert str(error.value) == (
        "comparing the datetimes at root['d'] needs both normalized to UTC, and the result falls "
        "outside the year range a datetime can hold (1 through 9999)"
    )
    assert not Velmora({"d": early, "x": 1}, {"d": early, "x": 1})
    late = dt.datetime(9999, 12, 31, 23, 30, tzinfo=tz(hours=-1))
    with pytest.raises(ValueError, match=r"^comparing the datetimes at root\[1\] needs"):
        Velmora([0, late], [1, dt.datetime(2020, 1, 1)])


# --- depth of reports ------------------------------------------------------


def nested_list(levels, innermost=None):
    value = [] if innermost is None else innermost
    for _ in range(levels):
        value = [value]
    return value


@pytest.mark.parametrize("levels", [31, 32, 33, 40, 120])
def test_deep_reports_render_as_diff_json_renders_them(levels):
    old, new = nested_list(levels, [1]), nested_list(levels, [2])
    report = Velmora(old, new)
    assert report.to_json() == diff_json(json.dumps(old), json.dumps(new))
    deep_value = Velmora({"a": 1}, {"a": new})
    assert deep_value.to_json() == (
        '{"type_changes":{"root[\'a\']":{"new_type":"list","new_value":'
        + json.dumps(new, separators=(",", ":"))
        + ',"old_type":"int","old_value":1}}}'
    )
    assert deep_value.to_dict()["type_changes"]["root['a']"]["new_value"] == new


def test_reports_as_deep_as_the_ceiling_render_both_ways():
    levels = 19_990
    report = Velmora(1, nested_list(levels, [(1, {2})]), max_depth=20000)
    text = report.to_json()
    assert text.startswith('{"type_changes":{"root":{"new_type":"list","new_value":' + "[" * levels)
    assert text.endswith("[1,[2]]" + "]" * (levels + 1) + ',"old_type":"int","old_value":1}}}')
    value = report.to_dict()["type_changes"]["root"]["new_value"]
    for _ in range(levels):
        assert type(value) is list and len(value) == 1
        value = value[0]
    assert_same(value, [(1, {2})])
    deep_path = Velmora(nested_list(19_999, [1]), nested_list(19_999, [2]), max_depth=20000)
    assert deep_path.to_dict() == {"values_changed": {"root" + "[0]" * 20000: {"new_value": 2, "old_value": 1}}}


def wrapped(levels, make, innermost):
    value = innermost
    for _ in range(levels):
        value = make(value)
    return value


@pytest.mark.parametrize(
    "make, step",
    [(lambda v: {"k": v}, "['k']"), (lambda v: {1: v}, "[1]"), (lambda v: (v,), "[0]"),
     (lambda v: {(None, "k"): v}, "[None]['k']")],
    ids=["dicts", "int-keyed dicts", "tuples", "tuple-keyed dicts"],
)
def test_containers_of_every_kind_nest_to_the_ceiling(make, step):
    levels = velmora.MAX_DEPTH_CEILING - 1
    old, new = wrapped(levels, make, 1), wrapped(levels, make, 2)
    report = Velmora(old, new, max_depth=20000)
    path = "root" + step * levels
    assert report.to_json() == '{"values_changed":{"%s":{"new_value":2,"old_value":1}}}' % path
    assert report.to_dict() == {"values_changed": {path: {"new_value": 2, "old_value": 1}}}
    assert not Velmora(old, wrapped(levels, make, 1), max_depth=20000)
    with pytest.raises(MaxDepthError):
        Velmora(wrapped(levels + 2, make, 1), None, max_depth=20000)


def test_frozensets_nest_to_the_ceiling():
    levels = velmora.MAX_DEPTH_CEILING - 1
    old, new = wrapped(levels, lambda v: frozenset({v}), 1), wrapped(levels, lambda v: frozenset({v}), 2)
    def member(innermost):
        return "frozenset({" * (levels - 1) + innermost + "})" * (levels - 1)

    report = Velmora(old, new, max_depth=20000)
    assert report.to_dict() == {"set_item_added": [f"root[{member('2')}]"],
                                "set_item_removed": [f"root[{member('1')}]"]}
    assert not Velmora(old, wrapped(levels, lambda v: frozenset({v}), 1), max_depth=20000)


# --- threads ---------------------------------------------------------------


def thread_inputs(seed, count):
    """Input pairs of many shapes: shallow and deep (past the 32 levels that
    move the work to a worker thread), Python-only kinds, and failures."""
    rng = random.Random(seed)
    pairs = []
    for i in range(count):
        n = rng.randrange(6)
        base = {"i": i, "s": "x" * n, "t": (n, str(n)), "set": set(range(n)), n: [n] * n,
                "when": dt.datetime(2020, 1, 1 + n, tzinfo=tz(hours=n))}
        other = dict(base)
        shape = i % 6
        if shape == 0:
            other["set"] = set(range(1, n + 2))
            other["when"] = dt.datetime(2020, 1, 1, n)
        elif shape == 1:
            other[n] = [n + 1] * (n + 1)
            other["t"] = (n, str(n), None)
        elif shape == 2:
            base["deep"] = nested_list(33 + n, [i])
            other["deep"] = nested_list(33 + n, [i + 1])
        elif shape == 3:
            other = base
        elif shape == 4:
            other = dict(base, s="y\n" * n, extra={(1, n): dt.timedelta(seconds=n)})
        else:
            other = dict(base, bad=[float("nan")] if n % 2 else [object()])
        pairs.append((base, other))
    return pairs


def outcome(pair):
    try:
        report = Velmora(*pair)
    except (TypeError, ValueError) as error:
        return type(error).__name__, str(error)
    return report.to_json(), repr(report), bool(report), report.to_dict()


def test_threads_diffing_at_once_give_the_reports_of_one_thread():
    threads, per_thread = 8, 1000
    inputs = [thread_inputs(seed, per_thread) for seed in range(threads)]
    expected = [[outcome(pair) for pair in pairs] for pairs in inputs]
    results = [None] * threads
    start = threading.Barrier(threads)

    def work(k):
        start.wait()
        results[k] = [outcome(pair) for pair in inputs[k]]

    workers = [threading.Thread(target=work, args=(k,)) for k in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for k in range(threads):
        assert results[k] == expected[k], f"thread {k}"
