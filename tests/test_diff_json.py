import json
import time

import pytest
from hypothesis import given, strategies as st

import velmora
from velmora import diff_json

CEILING_MESSAGE = (
    "max_depth {0} exceeds velmora's ceiling of 20000; diffing values nested that deep cannot "
    "be done without risking a native stack overflow that would crash the interpreter, so it is "
    "refused up front. Reduce max_depth to at most 20000."
)


def notes_of(excinfo):
    return getattr(excinfo.value, "__notes__", [])


def test_equal_documents_give_the_empty_report():
    assert diff_json("{}", "{}") == "{}"
    assert diff_json("{}", "{}", max_depth=20000) == "{}"
    assert diff_json("[1]", "[1]", max_depth=None, ignore_order=True) == "{}"
    assert diff_json(a="[]", b="[]", max_depth=0) == "{}"


def test_ceiling_is_checked_before_parsing():
    with pytest.raises(ValueError) as error:
        diff_json("not json", "{}", max_depth=20001)
    assert str(error.value) == CEILING_MESSAGE.format(20001)
    assert type(error.value) is ValueError


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, "diff_json() missing 2 required positional arguments: 'a' and 'b'"),
        (("{}",), {}, "diff_json() missing 1 required positional argument: 'b'"),
        (("{}", "{}", False, None, 1), {},
         "diff_json() takes from 2 to 4 positional arguments but 5 were given"),
        (("{}", "{}"), {"x": 1}, "diff_json() got an unexpected keyword argument 'x'"),
        (("{}", "{}"), {"a": "{}"}, "diff_json() got multiple values for argument 'a'"),
    ],
)
def test_argument_binding_errors(args, kwargs, message):
    with pytest.raises(TypeError) as error:
        diff_json(*args, **kwargs)
    assert str(error.value) == message


@pytest.mark.parametrize(
    "kwargs, exception, message, parameter",
    [
        ({"a": b"{}"}, TypeError, "'bytes' object is not an instance of 'str'", "a"),
        ({"b": None}, TypeError, "'None' is not an instance of 'str'", "b"),
        ({"ignore_order": None}, TypeError, "'None' is not an instance of 'bool'", "ignore_order"),
        ({"ignore_order": 1}, TypeError, "'int' object is not an instance of 'bool'", "ignore_order"),
        ({"max_depth": -1}, OverflowError, None, "max_depth"),
        ({"max_depth": 2**64}, OverflowError, None, "max_depth"),
        ({"max_depth": 1.5}, TypeError, None, "max_depth"),
        ({"max_depth": "5"}, TypeError, None, "max_depth"),
    ],
)
def test_conversion_errors_name_the_parameter(kwargs, exception, message, parameter):
    arguments = {"a": "{}", "b": "{}", **kwargs}
    with pytest.raises(exception) as error:
        diff_json(**arguments)
    assert type(error.value) is exception
    if message is not None:
        assert str(error.value) == message
    assert notes_of(error) == [f"while processing '{parameter}'"]


def test_max_depth_just_below_two_to_the_sixty_four_reaches_the_ceiling_check():
    with pytest.raises(ValueError) as error:
        diff_json("{}", "{}", max_depth=2**64 - 1)
    assert str(error.value) == CEILING_MESSAGE.format(2**64 - 1)


def test_numpy_booleans_are_accepted_for_ignore_order():
    numpy = pytest.importorskip("numpy")
    assert diff_json("[]", "[]", ignore_order=numpy.bool_(True)) == "{}"
    assert diff_json("[]", "[]", max_depth=numpy.int64(3)) == "{}"


def test_lone_surrogate_raises_the_interpreters_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        diff_json('"\ud800"', "{}")


json_values = st.recursive(
    st.none() | st.booleans() | st.integers(min_value=-(2**63), max_value=2**64 - 1)
    | st.floats(allow_nan=False, allow_infinity=False) | st.text(),
    lambda children: st.lists(children, max_size=5)
    | st.dictionaries(st.text(max_size=8), children, max_size=5),
    max_leaves=40,
)


@given(json_values)
def test_a_document_equals_itself_in_any_layout(value):
    compact = json.dumps(value)
    pretty = json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False)
    assert diff_json(compact, compact) == "{}"
    assert diff_json(compact, pretty) == "{}"


def reported_new_value(value):
    report = json.loads(diff_json("null", json.dumps(value)))
    return report["type_changes"]["root"]["new_value"]


@given(st.floats(allow_nan=False, allow_infinity=False))
def test_written_floats_read_back_to_the_same_float(x):
    written = reported_new_value(x)
    assert written == x and str(written)[0] == str(x)[0]  # sign of -0.0 kept too


@given(st.text())
def test_strings_survive_the_writers_escaping(s):
    assert reported_new_value(s) == s
    # Only '"', '\\' and control characters are escaped, exactly as json.dumps
    # does without ensure_ascii.
    assert json.dumps(s, ensure_ascii=False) in diff_json("null", json.dumps(s))


def large_document(change=None):
    """About 300 KB of records: large enough to be parsed and freed in parallel."""
    records = [{"id": i, "name": f"user number {i}", "tags": ["a", "b"][: i % 3]} for i in range(4000)]
    if change is not None:
        records[change]["name"] = "renamed user"
    return json.dumps({"records": records})


def test_large_documents_report_like_small_ones():
    a, b = large_document(), large_document(change=2500)
    assert diff_json(a, large_document()) == "{}"
    assert diff_json(a, b) == json.dumps(
        {"values_changed": {"root['records'][2500]['name']": {
            "new_value": "renamed user", "old_value": "user number 2500"}}},
        separators=(",", ":"))


@pytest.mark.parametrize("a_valid, b_valid, named", [(False, True, "a"), (True, False, "b"), (False, False, "a")])
def test_large_documents_name_the_first_that_fails(a_valid, b_valid, named):
    broken = large_document()[:-1]  # the closing brace cut off
    a = large_document() if a_valid else broken
    b = large_document() if b_valid else broken
    with pytest.raises(ValueError, match=f'^failed to parse argument "{named}" as JSON: EOF while parsing an object'):
        diff_json(a, b)


def best_seconds_to_fail(a, b, message):
    """The best of three times of diff_json(a, b), which must raise `message`."""
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        with pytest.raises(ValueError) as error:
            diff_json(a, b)
        best = min(best, time.perf_counter() - start)
        assert str(error.value) == message
    return best


@pytest.mark.parametrize("a_length", [8, 8 + 64 * 1024], ids=["small a", "large a"])
def test_b_is_not_parsed_when_a_fails(a_length):
    """A small `a` is read before `b`, which is then never read; a large one
    is read beside a large `b`, whose reading stops once `a` has failed.
    Either way, `a` failing early in its text takes a small part of the time
    that reading 25 MB of `b` takes, measured with a `b` that is read in full
    beside a large document that fails at its end."""
    b = "[" + ",".join(['{"id":12345,"tags":["x","y"],"score":0.5}'] * 600_000) + "]"
    fails_at_its_end = "[" + "1," * (40 * 1024) + "}"
    reading_b = best_seconds_to_fail(
        b, fails_at_its_end, 'failed to parse argument "b" as JSON: expected value at line 1 column 81922')
    a = "[1, 2, }".ljust(a_length)
    a_failing = best_seconds_to_fail(
        a, b, 'failed to parse argument "a" as JSON: expected value at line 1 column 8')
    assert a_failing < reading_b / 5, f"{a_failing:.4f} s to fail against {reading_b:.4f} s to read b"


def test_reports_of_many_findings():
    """A report of thousands of findings comes out whole and in path order,
    from a dict large enough to be compared in two halves at once."""
    a = {f"key {i:05d}": i for i in range(10000)}
    b = {key: value + 1 for key, value in a.items()}
    expected = {"values_changed": {f"root['{key}']": {"new_value": value + 1, "old_value": value}
                                   for key, value in a.items()}}
    assert diff_json(json.dumps(a), json.dumps(b)) == json.dumps(expected, separators=(",", ":"), sort_keys=True)


def test_deepest_documents_compare_in_halves():
    """Items nested as deep as JSON allows, in both halves of a list long
    enough to be compared in two halves at once, the second on a helper
    thread."""
    def nested(leaf):
        return "[" * 125 + json.dumps(leaf) + "]" * 125
    items_a = ["0"] * 10000
    items_b = ["0"] * 10000
    for position in (10, 9000):
        items_a[position] = nested("old")
        items_b[position] = nested("new")
    a = '{"items":[' + ",".join(items_a) + "]}"
    b = '{"items":[' + ",".join(items_b) + "]}"
    inner = "[0]" * 125
    expected = {f"root['items'][{position}]{inner}": {"new_value": "new", "old_value": "old"}
                for position in (10, 9000)}
    assert diff_json(a, b) == json.dumps({"values_changed": expected}, separators=(",", ":"), sort_keys=True)
