"""How Velmora turns live Python objects into values: which types it takes,
what it makes of them, and the exact error for everything it refuses."""

import collections
import datetime as dt
import decimal
import enum

import pytest

import velmora
from velmora import MaxDepthError, Velmora

UTC = dt.timezone.utc

INT_MESSAGE = (
    "integer is out of range for tavrin's internal value model (must fit in i64 or u64); "
    "arbitrary-precision integers are not supported in this MVP, unlike real Velmora"
)
FLOAT_MESSAGE = "NaN and infinite floats have no JSON representation and are not supported in this MVP"
SURROGATE_MESSAGE = (
    "{0} at {1} contains a lone (unpaired) surrogate code point, which has no UTF-8 "
    "representation; tavrin's internal value model is UTF-8 and cannot represent it, unlike "
    "Python's str"
)
UNSUPPORTED_MESSAGE = (
    "unsupported type for diffing: {0} at {1}; only None/bool/int/float/str/dict[str, ...]/list/"
    "tuple/set/frozenset/datetime/date/time/timedelta are supported in this MVP (subclasses of "
    "tuple/set/frozenset including namedtuples, datetime/date/time/timedelta subclasses, and "
    "custom objects are not)"
)
SET_MEMBER_MESSAGE = (
    "unsupported type for a set member: {0} at {1}; a set member must be "
    "None/bool/int/float/str/tuple/frozenset/datetime/date/time/timedelta"
)
DICT_KEY_MESSAGE = (
    "unsupported type for a dict key: {0} at {1}; a dict key must be "
    "None/bool/int/float/str/datetime/date, or a tuple of those"
)
SUB_SECOND_MESSAGE = (
    "a tzinfo whose utcoffset() is not a whole number of seconds is not supported (at {0}); "
    "tavrin stores a {1}'s UTC offset in seconds"
)
DEPTH_MESSAGE = (
    "python object nesting exceeds the configured max_depth ({0}) while converting to tavrin's "
    "internal value model, at {1}"
)


def refusal(t1, t2=None, **options):
    """The exception Velmora raises for t1 (compared with t2)."""
    with pytest.raises(Exception) as error:
        Velmora(t1, t2, **options)
    return error.value


def nested_list(levels, innermost=None):
    """`levels` lists around `innermost` (an empty list by default), built
    without recursion."""
    value = [] if innermost is None else innermost
    for _ in range(levels):
        value = [value]
    return value


class Color(enum.IntEnum):
    RED = 1


class Ratio(float):
    pass


class Name(str):
    pass


class OtherText(str):
    """A str subclass whose str() is not its text."""

    def __str__(self):
        return "not the text"


class Items(list):
    pass


class Point(tuple):
    pass


Pair = collections.namedtuple("Pair", "x y")


class Tags(set):
    pass


class FrozenTags(frozenset):
    pass


class Stamp(dt.datetime):
    pass


class Day(dt.date):
    pass


class Clock(dt.time):
    pass


class Span(dt.timedelta):
    pass


class Token:
    """A hashable object of a class of its own."""

    def __hash__(self):
        return 7

    def __repr__(self):
        return "Token()"


class HashableList(list):
    def __hash__(self):
        return 7


class HashableDict(dict):
    def __hash__(self):
        return 7


class Offset(dt.tzinfo):
    """A tzinfo with a fixed utcoffset(), which may be anything, even a
    fraction of a second."""

    def __init__(self, offset):
        self.offset = offset

    def utcoffset(self, when):
        return self.offset

    def __repr__(self):
        return f"Offset({self.offset!r})"


class Hook(dt.tzinfo):
    """A UTC tzinfo that runs `action` from utcoffset() once armed; aware
    datetimes and times call utcoffset() when hashed, so the hook is armed
    only after the containers are built."""

    def __init__(self):
        self.action = None
        self.calls = 0

    def utcoffset(self, when):
        self.calls += 1
        if self.action is not None:
            self.action()
        return dt.timedelta(0)


# --- what is accepted, and what it becomes --------------------------------


def reported(value):
    """The value as the report shows it: its JSON text and its to_dict form."""
    report = Velmora(None, [value])
    prefix = '{"type_changes":{"root":{"new_type":"list","new_value":['
    suffix = '],"old_type":"NoneType","old_value":null}}}'
    text = report.to_json()
    assert text.startswith(prefix) and text.endswith(suffix)
    return text[len(prefix):-len(suffix)], report.to_dict()["type_changes"]["root"]["new_value"][0]


@pytest.mark.parametrize(
    "value, text, back",
    [
        (True, "true", True),
        (1, "1", 1),
        (-1, "-1", -1),
        (2**64 - 1, "18446744073709551615", 2**64 - 1),
        (2**63, "9223372036854775808", 2**63),
        (-(2**63), "-9223372036854775808", -(2**63)),
        (Color.RED, "1", 1),
        (Ratio(0.5), "0.5", 0.5),
        (Name("x"), '"x"', "x"),
        (Items([2, 1]), "[2,1]", [2, 1]),
        (collections.OrderedDict(b=1, a=2), '{"a":2,"b":1}', {"a": 2, "b": 1}),
        (collections.defaultdict(int, z=0), '{"z":0}', {"z": 0}),
        ({Name("k"): 1}, '{"k":1}', {"k": 1}),
        ((1, "x"), '[1,"x"]', (1, "x")),
        ((), "[]", ()),
        ({3, 1, 2}, "[1,2,3]", {1, 2, 3}),
        (frozenset({"b", "a"}), '["a","b"]', frozenset({"a", "b"})),
        (set(), "[]", set()),
        (frozenset(), "[]", frozenset()),
        (OtherText("kept"), '"kept"', "kept"),
        ({"k\x00é\U0001f600": "v\x1f\u2028"}, '{"k\\u0000é\U0001f600":"v\\u001f\u2028"}',
         {"k\x00é\U0001f600": "v\x1f\u2028"}),
    ],
    ids=repr,
)
def test_supported_values_and_subclasses_convert_to_their_base_kind(value, text, back):
    got_text, got = reported(value)
    assert got_text == text
    assert got == back and type(got) is type(back)


@pytest.mark.parametrize(
    "value, text, back",
    [
        (dt.datetime(2020, 1, 2, 3, 4, 5), '"2020-01-02T03:04:05"', dt.datetime(2020, 1, 2, 3, 4, 5)),
        (dt.datetime(2020, 1, 2, tzinfo=Offset(dt.timedelta(seconds=30))), '"2020-01-02T00:00:00+00:00:30"',
         dt.datetime(2020, 1, 2, tzinfo=dt.timezone(dt.timedelta(seconds=30)))),
        (dt.datetime(2020, 1, 2, tzinfo=Offset(None)), '"2020-01-02T00:00:00"', dt.datetime(2020, 1, 2)),
        (dt.datetime(2020, 1, 2, tzinfo=dt.timezone(dt.timedelta(hours=1), "named")), '"2020-01-02T00:00:00+01:00"',
         dt.datetime(2020, 1, 2, tzinfo=dt.timezone(dt.timedelta(hours=1)))),
        (dt.time(1, 2, 3, 4), '"01:02:03.000004"', dt.time(1, 2, 3, 4)),
        (dt.time(1, tzinfo=Offset(None)), '"01:00:00"', dt.time(1)),
        (dt.time(1, tzinfo=Offset(dt.timedelta(hours=-2))), '"01:00:00-02:00"',
         dt.time(1, tzinfo=dt.timezone(dt.timedelta(hours=-2)))),
        (dt.time(1, tzinfo=UTC), '"01:00:00+00:00"', dt.time(1, tzinfo=UTC)),
        (dt.date(1, 1, 1), '"0001-01-01"', dt.date(1, 1, 1)),
        (dt.date(9999, 12, 31), '"9999-12-31"', dt.date(9999, 12, 31)),
        (dt.timedelta.max, '"999999999 days, 23:59:59.999999"', dt.timedelta.max),
        (dt.timedelta.min, '"-999999999 days, 0:00:00"', dt.timedelta.min),
    ],
    ids=repr,
)
def test_datetime_types_are_read_through_their_fields_and_utcoffset(value, text, back):
    got_text, got = reported(value)
    assert got_text == text
    assert got == back and type(got) is type(back)
    if isinstance(back, (dt.datetime, dt.time)):
        assert got.utcoffset() == back.utcoffset()
        assert got.tzinfo is None or type(got.tzinfo) is dt.timezone


def test_utcoffset_of_a_zone_is_read_per_value():
    zoneinfo = pytest.importorskip("zoneinfo")
    try:
        paris = zoneinfo.ZoneInfo("Europe/Paris")
    except zoneinfo.ZoneInfoNotFoundError:
        pytest.skip("no time zone data")
    summer, winter = dt.datetime(2020, 7, 1, tzinfo=paris), dt.datetime(2020, 1, 1, tzinfo=paris)
    text, _ = reported([summer, winter, dt.time(1, tzinfo=paris)])
    # a time's utcoffset() asks the zone with no date, and a zone answers None
    assert text == '["2020-07-01T00:00:00+02:00","2020-01-01T00:00:00+01:00","01:00:00"]'


@pytest.mark.parametrize(
    "key, path",
    [(Color.RED, "root[1]"), (Ratio(0.5), "root[0.5]"), (Name("k"), "root['k']"), ((Color.RED, Name("k")), "root[1]['k']")],
    ids=repr,
)
def test_subclass_keys_are_keys_of_their_base_kind(key, path):
    report = Velmora({key: 1, "x": 0}, {key: 2, "x": 0})
    assert report.to_dict() == {"values_changed": {path: {"new_value": 2, "old_value": 1}}}


# --- refusals of scalars ---------------------------------------------------


@pytest.mark.parametrize(
    "value",
    [2**64, -(2**63) - 1, [0, 2**100], {"a": -(2**64)}, {2**64: 1}, {(1, 2**64): 1}, {2**64},
     {frozenset({(2**64,)})}],
    ids=repr,
)
def test_integers_beyond_64_bits_are_refused_anywhere(value):
    error = refusal(value)
    assert type(error) is ValueError
    assert str(error) == INT_MESSAGE


def non_finite_places(x):
    return [x, [1, x], {"a": {"b": x}}, {x: 1}, {(1, x): 1}, {x}, {(x,)}, frozenset({frozenset({x})}),
            (0, Ratio(x))]


@pytest.mark.parametrize(
    "value",
    [place for x in (float("nan"), float("inf"), float("-inf")) for place in non_finite_places(x)],
    ids=repr,
)
def test_nan_and_infinities_are_refused_anywhere_even_as_keys(value):
    error = refusal(1, value)  # on t2 too
    assert type(error) is ValueError
    assert str(error) == FLOAT_MESSAGE


@pytest.mark.parametrize(
    "value, what, path",
    [
        ("a\ud800b", "str", "root"),
        ("\ud83d\ude00", "str", "root"),  # two surrogates in a str are two lone ones
        ({"k": [0, "x\udfff"]}, "str", "root['k'][1]"),
        (Name("\udc00"), "str", "root"),
        ({"s": {"\ud800"}}, "str", "root['s'][<set member>]"),
        ({"a": {"\ud800": 1}}, "dict key", "root['a']"),
        ([{Name("\ud800"): 1}], "dict key", "root[0]"),
        ({"a": {(1, "x\udbff"): 1}}, "dict key", "root['a']"),
    ],
    ids=repr,
)
def test_lone_surrogates_are_refused_with_their_place(value, what, path):
    error = refusal(value)
    assert type(error) is ValueError
    assert str(error) == SURROGATE_MESSAGE.format(what, path)


# --- refusals of types -----------------------------------------------------


class NamelessMeta(type):
    @property
    def __name__(cls):
        raise RuntimeError("no name")


class Nameless(metaclass=NamelessMeta):
    pass


@pytest.mark.parametrize(
    "value, name",
    [
        (Pair(1, 2), "Pair"),
        (Point((1,)), "Point"),
        (Tags({1}), "Tags"),
        (FrozenTags(), "FrozenTags"),
        (Stamp(2020, 1, 1), "Stamp"),
        (Day(2020, 1, 1), "Day"),
        (Clock(1), "Clock"),
        (Span(1), "Span"),
        (object(), "object"),
        (Token(), "Token"),
        (decimal.Decimal(1), "Decimal"),
        (b"x", "bytes"),
        (1j, "complex"),
        (range(2), "range"),
        (Nameless(), "<unknown type>"),
    ],
    ids=lambda v: v if isinstance(v, str) else None,
)
def test_unsupported_types_are_refused_by_name_and_path(value, name):
    for container, path in ((lambda x: x, "root"), (lambda x: {"a": [0, x]}, "root['a'][1]"),
                            (lambda x: {(1, "k"): (x,)}, "root[1]['k'][0]")):
        error = refusal(container(value))
        assert type(error) is TypeError
        assert str(error) == UNSUPPORTED_MESSAGE.format(name, path)


def test_unsupported_object_names_object_at_root():
    error = refusal(object(), 1)
    assert type(error) is TypeError
    assert str(error) == UNSUPPORTED_MESSAGE.format("object", "root")


@pytest.mark.parametrize(
    "value, name, path",
    [
        ({Token()}, "Token", "root[<set member>]"),
        (frozenset({(1, Token())}), "Token", "root[<set member>][1]"),
        ({"s": {frozenset({(0, (Token(),))})}}, "Token", "root['s'][<set member>][<set member>][1][0]"),
        ({HashableList([1])}, "HashableList", "root[<set member>]"),
        ({HashableDict()}, "HashableDict", "root[<set member>]"),
        ({FrozenTags({1})}, "FrozenTags", "root[<set member>]"),
        ({Pair(1, 2)}, "Pair", "root[<set member>]"),
        ({decimal.Decimal(1)}, "Decimal", "root[<set member>]"),
    ],
    ids=repr,
)
def test_set_members_are_refused_with_the_set_member_message(value, name, path):
    error = refusal(value)
    assert type(error) is TypeError
    assert str(error) == SET_MEMBER_MESSAGE.format(name, path)


@pytest.mark.parametrize(
    "value, name, path",
    [
        ({(1, (2,)): 1}, "tuple", "root"),
        ({"a": {dt.time(1): 1}}, "time", "root['a']"),
        ({dt.timedelta(1): 1}, "timedelta", "root"),
        ({(1, dt.time(1)): 1}, "time", "root"),
        ({frozenset(): 1}, "frozenset", "root"),
        ([{Pair(1, 2): 1}], "Pair", "root[0]"),
        ({Token(): 1}, "Token", "root"),
        ({b"k": 1}, "bytes", "root"),
        ({Stamp(2020, 1, 1): 1}, "Stamp", "root"),
        ({"x": {"y": {Day(2020, 1, 1): 1}}}, "Day", "root['x']['y']"),
    ],
    ids=repr,
)
def test_unsupported_dict_keys_are_refused_at_the_dicts_path(value, name, path):
    error = refusal(value)
    assert type(error) is TypeError
    assert str(error) == DICT_KEY_MESSAGE.format(name, path)


# --- utcoffset() -----------------------------------------------------------


@pytest.mark.parametrize(
    "value, path, what",
    [
        ({"a": dt.datetime(2020, 1, 1, tzinfo=Offset(dt.timedelta(seconds=30.5)))}, "root['a']", "datetime"),
        ([dt.time(1, tzinfo=Offset(dt.timedelta(seconds=30.5)))], "root[0]", "time"),
        ([dt.time(1, tzinfo=dt.timezone(dt.timedelta(microseconds=-1)))], "root[0]", "time"),
        ({"s": {dt.time(1, tzinfo=dt.timezone(dt.timedelta(seconds=1, microseconds=1)))}},
         "root['s'][<set member>]", "time"),
    ],
    ids=["datetime", "time", "minus one microsecond", "set member"],
)
def test_sub_second_utc_offsets_are_refused(value, path, what):
    error = refusal(value)
    assert type(error) is ValueError
    assert str(error) == SUB_SECOND_MESSAGE.format(path, what)


def test_a_sub_second_offset_in_a_dict_key_is_refused_at_the_dicts_path():
    key = dt.datetime(2020, 1, 1, tzinfo=dt.timezone(dt.timedelta(microseconds=500)))
    error = refusal({"a": {key: 1}})
    assert type(error) is ValueError
    assert str(error) == SUB_SECOND_MESSAGE.format("root['a']", "datetime")


class Failing(dt.tzinfo):
    def __init__(self, error):
        self.error = error
        self.armed = False

    def utcoffset(self, when):
        if self.armed:
            raise self.error
        return dt.timedelta(hours=1)


def aware_datetime(tzinfo):
    return dt.datetime(2020, 1, 1, tzinfo=tzinfo)


def aware_time(tzinfo):
    return dt.time(1, tzinfo=tzinfo)


@pytest.mark.parametrize(
    "make, place",
    [
        (aware_datetime, lambda x: x),
        (aware_time, lambda x: x),
        (aware_datetime, lambda x: {"a": [x]}),
        (aware_time, lambda x: ({"a": x},)),
        (aware_datetime, lambda x: {x: 1}),
        (aware_datetime, lambda x: {"a": {(1, x): 1}}),
        (aware_datetime, lambda x: {x}),
        (aware_time, lambda x: [{x}]),
        (aware_time, lambda x: frozenset({(x,)})),
    ],
    ids=["datetime", "time", "datetime in a dict", "time in a tuple", "datetime key", "in a tuple key",
         "datetime member", "time member", "inside a member"],
)
def test_an_exception_from_utcoffset_propagates_unchanged(make, place):
    error = LookupError("the zone database is gone")
    tzinfo = Failing(error)
    value = place(make(tzinfo))  # hashing calls utcoffset() too, so arm afterwards
    tzinfo.armed = True
    with pytest.raises(LookupError) as raised:
        Velmora(value, None)
    assert raised.value is error
    with pytest.raises(LookupError) as raised:
        Velmora(None, value)
    assert raised.value is error


NESTED_KEYS = [
    ({"a": {"b": object()}}, "root['a']['b']"),
    ({"x": [{"y": 1}, {"z": object()}]}, "root['x'][1]['z']"),
    ({1: {"k": [object()]}}, "root[1]['k'][0]"),
    ({"it's": {(1, "a"): object()}}, "root[\"it's\"][1]['a']"),
]


@pytest.mark.parametrize("value, path", NESTED_KEYS, ids=[path for _, path in NESTED_KEYS])
def test_error_paths_name_every_key_on_the_way(value, path):
    error = refusal(value)
    assert str(error) == UNSUPPORTED_MESSAGE.format("object", path)


# --- containers changed while they are walked ------------------------------


@pytest.fixture
def hook():
    return Hook()


def test_a_dict_that_grows_during_the_walk_is_an_internal_error(hook):
    d = {"a": dt.datetime(2020, 1, 1, tzinfo=hook), "b": 1}
    hook.action = lambda: d.__setitem__("c", 2)
    with pytest.raises(SystemError, match=r"^dictionary changed size during iteration$"):
        Velmora(d, None)


def test_a_dict_that_shrinks_during_the_walk_is_an_internal_error(hook):
    d = {"a": dt.datetime(2020, 1, 1, tzinfo=hook), "b": 1}
    hook.action = lambda: d.pop("b", None)
    with pytest.raises(SystemError, match=r"^dictionary changed size during iteration$"):
        Velmora(None, d)


def test_a_dict_cleared_by_its_last_value_is_an_internal_error(hook):
    d = {"a": dt.time(1, tzinfo=hook)}
    hook.action = d.clear
    with pytest.raises(SystemError, match=r"^dictionary changed size during iteration$"):
        Velmora(d, None)


def test_a_dict_cleared_by_converting_its_key_is_an_internal_error(hook):
    d = {dt.datetime(2020, 1, 1, tzinfo=hook): 1, "a": 2}
    hook.action = d.clear
    with pytest.raises(SystemError, match=r"^dictionary changed size during iteration$"):
        Velmora(d, None)


def test_a_dict_whose_keys_change_at_the_same_size_is_an_internal_error(hook):
    d = {"a": dt.datetime(2020, 1, 1, tzinfo=hook), "b": 1}

    def swap_keys():
        del d["a"]
        d["z"] = 3

    hook.action = swap_keys
    with pytest.raises(SystemError, match=r"^dictionary keys changed during iteration$"):
        Velmora(d, None)


@pytest.mark.parametrize(
    "change",
    [lambda s: s.add(99), lambda s: s.discard(2), lambda s: s.update(range(100, 1100)), lambda s: s.clear()],
    ids=["grow", "shrink", "resize", "clear"],
)
def test_a_set_changed_during_the_walk_is_an_internal_error(hook, change):
    s = {dt.time(1, tzinfo=hook), 1, 2, 3}
    hook.action = lambda: change(s)
    with pytest.raises(SystemError, match=r"^set iteration should be infallible$"):
        Velmora({"k": [s]}, None)


def test_a_set_changed_by_a_member_nested_in_a_tuple_is_an_internal_error(hook):
    s = {(1, dt.time(1, tzinfo=hook)), 5, 6}
    hook.action = lambda: s.discard(5) or s.discard(6)
    with pytest.raises(SystemError, match=r"^set iteration should be infallible$"):
        Velmora(None, s)


def test_a_list_that_shrinks_during_the_walk_stops_early(hook):
    items = [dt.time(10, tzinfo=hook), 1, 2, 3]
    hook.action = lambda: items.__delitem__(slice(1, None))
    report = Velmora(items, [])
    assert report.to_json() == '{"iterable_item_removed":{"root[0]":"10:00:00+00:00"}}'


def test_a_list_that_grows_during_the_walk_keeps_its_first_length(hook):
    items = [dt.time(10, tzinfo=hook), 1]
    hook.action = lambda: items.append(2)
    report = Velmora(items, [])
    assert report.to_json() == '{"iterable_item_removed":{"root[0]":"10:00:00+00:00","root[1]":1}}'


def test_a_list_dropped_by_its_parent_during_its_walk_is_still_read_whole(hook):
    # The inner list's only reference is its parent's; clearing the parent
    # must not free the list that is being walked.
    outer = [[dt.time(1, tzinfo=hook), "kept", ["deeper"]], 3]
    hook.action = outer.clear
    report = Velmora(outer, [])
    assert report.to_json() == (
        '{"iterable_item_removed":{"root[0]":["01:00:00+00:00","kept",["deeper"]]}}'
    )


def test_a_dict_cleared_while_one_of_its_values_is_walked_is_an_internal_error(hook):
    # the list under "a" stays alive until its walk ends; then the dict notices
    d = {"a": [dt.time(1, tzinfo=hook), "kept"]}
    hook.action = d.clear
    with pytest.raises(SystemError, match=r"^dictionary changed size during iteration$"):
        Velmora(d, None)


# --- max_depth -------------------------------------------------------------


@pytest.mark.parametrize(
    "value, max_depth, path",
    [
        ([[1]], 1, "root[0][0]"),
        ([[]], 1, None),
        ([1], 0, "root[0]"),
        ([], 0, None),
        (5, 0, None),
        ({}, 0, None),
        ({"a": 1}, 0, "root['a']"),
        ({"a": {"b": 1}}, 1, "root['a']['b']"),
        ({"a": {"b": {}}}, 2, None),
        ({(1, "x"): [1]}, 1, "root[1]['x'][0]"),
        ({(1,)}, 1, "root[<set member>][0]"),
        ({frozenset()}, 1, None),
        ((((),),), 2, None),
        ((((1,),),), 2, "root[0][0][0]"),
        ({1: {2: [3]}}, 2, "root[1][2][0]"),
    ],
    ids=repr,
)
def test_max_depth_bounds_the_nesting_during_conversion(value, max_depth, path):
    if path is None:
        assert not Velmora(value, value, max_depth=max_depth)
        return
    for t1, t2 in ((value, None), (None, value)):
        error = refusal(t1, t2, max_depth=max_depth)
        assert type(error) is MaxDepthError
        assert str(error) == DEPTH_MESSAGE.format(max_depth, path)


def test_default_max_depth_is_512():
    assert not Velmora(nested_list(512), nested_list(512))
    assert not Velmora(nested_list(512), nested_list(512), max_depth=None)
    for options in ({}, {"max_depth": None}):
        error = refusal(nested_list(513), **options)
        assert type(error) is MaxDepthError
        assert str(error) == DEPTH_MESSAGE.format(512, "root" + "[0]" * 513)


def test_nesting_up_to_the_ceiling_converts_without_recursion():
    deepest = nested_list(velmora.MAX_DEPTH_CEILING)
    assert not Velmora(deepest, nested_list(velmora.MAX_DEPTH_CEILING), max_depth=20000)
    error = refusal(nested_list(20001), max_depth=20000)
    assert type(error) is MaxDepthError
    assert str(error) == DEPTH_MESSAGE.format(20000, "root" + "[0]" * 20001)
    error = refusal([0], {"k": nested_list(20000)}, max_depth=20000)
    assert str(error) == DEPTH_MESSAGE.format(20000, "root['k']" + "[0]" * 20000)


# --- order of the work -----------------------------------------------------


def test_t1_is_converted_first_and_t2_not_at_all_when_t1_fails(hook):
    watched = [dt.datetime(2020, 1, 1, tzinfo=hook)]
    error = refusal(object(), watched)
    assert str(error) == UNSUPPORTED_MESSAGE.format("object", "root")
    assert hook.calls == 0
    error = refusal(watched, [0, object()])
    assert str(error) == UNSUPPORTED_MESSAGE.format("object", "root[1]")
    assert hook.calls == 1


def test_the_ceiling_is_checked_before_anything_is_converted(hook):
    watched = {"a": dt.time(1, tzinfo=hook)}
    with pytest.raises(ValueError, match=r"^max_depth 20001 exceeds velmora's ceiling of 20000;"):
        Velmora(watched, object(), max_depth=20001)
    assert hook.calls == 0
