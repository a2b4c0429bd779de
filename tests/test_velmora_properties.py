"""Properties of Velmora over generated inputs, with Python itself as the
oracle where Python already knows the answer: which dict keys and set
members two inputs share, and how a key or member is written."""

import copy
import datetime as dt
import json

from hypothesis import assume, given, strategies as st

from velmora import Velmora, diff_json

# --- JSON-compatible inputs ------------------------------------------------

json_scalars = (
    st.none()
    | st.booleans()
    # ints of more than 64 bits read back from JSON as floats
    | st.integers(min_value=-(2**63), max_value=2**64 - 1)
    | st.floats(allow_nan=False, allow_infinity=False)
    | st.text(st.characters(exclude_categories=("Cs",)), max_size=6)
)
json_values = st.recursive(
    json_scalars,
    lambda children: st.lists(children, max_size=5)
    | st.dictionaries(st.text(st.characters(exclude_categories=("Cs",)), max_size=4), children, max_size=5),
    max_leaves=30,
)


@st.composite
def edited(draw, value, depth=0):
    """`value` with a few random edits, so that the two sides of a pair share
    most of their structure."""
    if depth > 4 or draw(st.integers(0, 9)) == 0:
        return draw(json_values)
    if isinstance(value, list):
        items = [draw(edited(item, depth + 1)) if draw(st.booleans()) else item for item in value]
        if items and draw(st.booleans()):
            del items[draw(st.integers(0, len(items) - 1))]
        if draw(st.booleans()):
            items.insert(draw(st.integers(0, len(items))), draw(json_scalars))
        return items
    if isinstance(value, dict):
        result = {key: draw(edited(item, depth + 1)) if draw(st.booleans()) else item for key, item in value.items()}
        if result and draw(st.booleans()):
            del result[draw(st.sampled_from(sorted(result)))]
        if draw(st.booleans()):
            result[draw(st.text(max_size=3))] = draw(json_scalars)
        return result
    return value if draw(st.booleans()) else draw(json_scalars)


@st.composite
def json_pairs(draw):
    old = draw(json_values)
    new = draw(edited(old)) if draw(st.integers(0, 3)) else draw(json_values)
    return old, new


@given(json_pairs())
def test_renderings_agree_with_each_other_and_with_diff_json(pair):
    old, new = pair
    report = Velmora(old, new)
    text = report.to_json()
    assert report.to_dict() == json.loads(text)
    assert text == diff_json(json.dumps(old), json.dumps(new))
    assert bool(report) is (text != "{}")
    assert repr(report) == "Velmora(" + text + ")"


# --- dict keys against Python's own key matching ---------------------------

NOT_BEFORE, NOT_AFTER = dt.datetime(1900, 1, 1), dt.datetime(2100, 1, 1)
whole_second_offsets = st.integers(-86399, 86399).map(lambda s: dt.timezone(dt.timedelta(seconds=s)))
naive_datetimes = st.datetimes(NOT_BEFORE, NOT_AFTER).map(lambda d: d.replace(fold=0))
aware_datetimes = st.builds(lambda d, zone: d.replace(tzinfo=zone), naive_datetimes, whole_second_offsets)
# text from characters the interpreter's Unicode data knows, so that its
# repr() is the reference for how a string inside a tuple is written
printable_text = st.text(st.characters(exclude_categories=("Cs", "Cn")), max_size=4)

key_scalars = (
    st.none()
    | st.booleans()
    | st.integers(min_value=-(2**63), max_value=2**64 - 1)
    | st.integers(-3, 3)
    | st.floats(allow_nan=False, allow_infinity=False)
    | st.sampled_from([0.0, -0.0, 1.0, 2.0, 0.5, 2.0**53, -(2.0**53)])
    | st.dates()
    | naive_datetimes
    | aware_datetimes
)
dict_keys = key_scalars | st.tuples() | st.lists(key_scalars | printable_text, max_size=3).map(tuple) | printable_text


def python_equal_twin(key):
    """Another object equal to `key` under Python's ==: an int for a bool or
    an integral float, a float for an int, the same instant at another UTC
    offset, a tuple of twins. Floats beyond 2**53 keep their own kind: the
    engine matches an int and a float only up to there."""
    if isinstance(key, bool):
        return int(key)
    if isinstance(key, int):
        return float(key) if abs(key) <= 2**53 else key
    if isinstance(key, float):
        return int(key) if key.is_integer() and abs(key) <= 2**53 else key
    if isinstance(key, dt.datetime) and key.tzinfo is not None:
        other = dt.timedelta(hours=1) if key.utcoffset() != dt.timedelta(hours=1) else dt.timedelta(hours=-2)
        return key.astimezone(dt.timezone(other))
    if isinstance(key, tuple):
        return tuple(python_equal_twin(member) for member in key)
    return key


def key_path(key):
    """root[...] for a dict key: a string as itself in quotes, a tuple as its
    members one bracket each, anything else as its repr."""
    if isinstance(key, str):
        quote = '"' if "'" in key else "'"
        return f"root[{quote}{key}{quote}]"
    if isinstance(key, tuple):
        return "root[" + "][".join(repr(member) for member in key) + "]"
    return f"root[{key!r}]"


@st.composite
def keyed_dict_pairs(draw):
    """Two dicts sharing at least a third of their keys, so that they are
    compared key by key; shared keys appear in the new dict as themselves
    or as a Python-equal twin."""
    keys = draw(st.lists(dict_keys, min_size=1, max_size=12, unique=True))
    shared = draw(st.integers(1, len(keys)))
    extra = keys[shared:shared + 2 * shared]
    cut = draw(st.integers(0, len(extra)))
    values = st.integers(0, 2)
    old = {key: draw(values) for key in keys[:shared] + extra[:cut]}
    new = {}
    for key in keys[:shared]:
        new[python_equal_twin(key) if draw(st.booleans()) else key] = draw(values)
    for key in extra[cut:]:
        new[key] = draw(values)
    return old, new


def expected_category(entries):
    """path text -> the values that may be reported there (paths that render
    alike keep one entry)."""
    by_text = {}
    for key, value in entries:
        by_text.setdefault(key_path(key), []).append(value)
    return by_text


def assert_category(report, name, expected):
    got = report.get(name, {})
    assert set(got) == set(expected), name
    for text, value in got.items():
        assert value in expected[text], (name, text)


@given(keyed_dict_pairs())
def test_added_removed_and_changed_keys_are_those_python_sees(pair):
    old, new = pair
    report = Velmora(old, new).to_dict()
    assert_category(report, "dictionary_item_added", expected_category((k, v) for k, v in new.items() if k not in old))
    assert_category(report, "dictionary_item_removed", expected_category((k, v) for k, v in old.items() if k not in new))
    changed = expected_category(
        (key, {"new_value": new[key], "old_value": old[key]})
        for key in new if key in old and old[key] != new[key]
    )
    assert_category(report, "values_changed", changed)
    assert set(report) <= {"dictionary_item_added", "dictionary_item_removed", "values_changed"}


# --- set members -----------------------------------------------------------

small_frozensets = st.frozensets(st.integers(0, 7), max_size=4)  # small ints iterate in order
times = st.times().map(lambda t: t.replace(fold=0))
aware_times = st.builds(lambda t, zone: t.replace(tzinfo=zone), times, whole_second_offsets)
timedeltas = st.timedeltas(min_value=dt.timedelta(days=-10**6), max_value=dt.timedelta(days=10**6))
member_scalars = (
    st.none()
    | st.booleans()
    | st.integers(min_value=-(2**63), max_value=2**64 - 1)
    | st.floats(allow_nan=False, allow_infinity=False)
    | st.text(st.characters(exclude_categories=("Cs",)), max_size=5)
    | st.dates()
    | naive_datetimes
    | aware_datetimes
    | times
    | aware_times
    | timedeltas
)
members = (
    member_scalars
    | small_frozensets
    | st.lists(member_scalars.filter(lambda m: not isinstance(m, str)) | printable_text | small_frozensets,
               max_size=3).map(tuple)
)


def member_path(member):
    """root[...] for a set member: a string in single quotes, unescaped; the
    datetime types as str() writes them; anything else as its repr."""
    if isinstance(member, str):
        return f"root['{member}']"
    if isinstance(member, (dt.date, dt.time, dt.timedelta)):  # datetime is a date
        return f"root[{member}]"
    return f"root[{member!r}]"


def path_list(texts):
    return sorted(set(texts), key=lambda text: text.encode())


@given(st.sets(members, max_size=8), st.sampled_from([set, frozenset]))
def test_set_member_paths_follow_the_member_text_rule(values, kind):
    texts = path_list(member_path(member) for member in values)
    added = Velmora(kind(), kind(values))
    removed = Velmora(kind(values), kind())
    if not texts:
        assert added.to_dict() == removed.to_dict() == {}
        return
    assert added.to_dict() == {"set_item_added": texts}
    assert removed.to_dict() == {"set_item_removed": texts}
    assert added.to_json() == json.dumps({"set_item_added": texts}, ensure_ascii=False, separators=(",", ":"))


# Members whose Python equality never mixes kinds: no bool, int and float
# side by side, no naive and aware datetimes of one instant. For these the
# set difference is Python's own.
comparable_members = (
    st.text(max_size=2, alphabet="ab'")
    | st.integers(0, 5)
    | st.dates(dt.date(2020, 1, 1), dt.date(2020, 1, 4))
    | st.sampled_from([dt.timedelta(0), dt.timedelta(seconds=1), dt.timedelta(days=-1), dt.timedelta(microseconds=1)])
    | st.builds(dt.time, st.integers(9, 11), st.sampled_from([0, 30]), st.just(0), st.sampled_from([0, 1, 2]))
    | st.builds(dt.time, st.integers(9, 11), st.sampled_from([0, 30]), st.just(0), st.sampled_from([0, 1]),
                st.sampled_from([dt.timezone.utc, dt.timezone(dt.timedelta(hours=1)),
                                 dt.timezone(dt.timedelta(minutes=-30))]))
    | st.builds(lambda hour, zone: dt.datetime(2020, 1, 1, hour, tzinfo=zone), st.integers(0, 2),
                st.sampled_from([dt.timezone.utc, dt.timezone(dt.timedelta(hours=1))]))
    | st.tuples(st.integers(0, 2), st.integers(0, 2))
)


@given(st.sets(comparable_members, max_size=8), st.sets(comparable_members, max_size=8))
def test_set_differences_are_pythons(old, new):
    report = Velmora({"s": old}, {"s": new}).to_dict()
    added = path_list(member_path(m).replace("root", "root['s']", 1) for m in new if m not in old)
    removed = path_list(member_path(m).replace("root", "root['s']", 1) for m in old if m not in new)
    assert report.get("set_item_added", []) == added
    assert report.get("set_item_removed", []) == removed
    assert set(report) <= {"set_item_added", "set_item_removed"}


# --- values only Python has ------------------------------------------------

python_values = st.recursive(
    member_scalars,
    lambda children: st.lists(children, max_size=4)
    | st.lists(children, max_size=3).map(tuple)
    | st.sets(members, max_size=4)
    | st.frozensets(members, max_size=3)
    | st.dictionaries(dict_keys, children, max_size=4),
    max_leaves=25,
)


@given(python_values)
def test_any_supported_value_equals_its_copy(value):
    assert Velmora(value, copy.deepcopy(value)).to_json() == "{}"


@given(python_values, python_values)
def test_renderings_agree_for_any_supported_values(old, new):
    report = Velmora(old, new)
    text = report.to_json()
    assert bool(report) is (text != "{}")
    assert repr(report) == "Velmora(" + text + ")"
    as_dict = report.to_dict()
    assert as_dict == report.to_dict()
    assert sorted(as_dict) == sorted(json.loads(text))
    assume(text != "{}")
    assert bool(Velmora(new, old))
