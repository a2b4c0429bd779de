"""Velmora must give back all it takes: resident memory stays flat and the
inputs keep their reference counts over many constructions and renderings,
and as much when every construction fails."""

import datetime as dt
import sys

import pytest

from test_leaks import assert_resident_memory_stays
from velmora import Velmora

ROUNDS, CALLS_PER_ROUND = 100, 1000  # 100,000 calls in all


def nested_list(levels, innermost):
    value = innermost
    for _ in range(levels):
        value = [value]
    return value


class Offset(dt.tzinfo):
    def __init__(self, offset):
        self.offset = offset

    def utcoffset(self, when):
        return self.offset


class Raising(dt.tzinfo):
    def utcoffset(self, when):
        raise LookupError("no such zone")


class Marker:
    pass


def assert_reference_counts_stay(objects, run):
    before = [sys.getrefcount(o) for o in objects]
    run()
    after = [sys.getrefcount(o) for o in objects]
    changed = [(repr(o)[:60], b, a) for o, b, a in zip(objects, before, after) if a != b]
    assert not changed, f"reference counts changed: {changed}"


@pytest.mark.slow
def test_constructions_and_renderings_do_not_leak():
    zone = Offset(dt.timedelta(hours=2))
    key = (1, "k", dt.date(2020, 1, 1))
    text = "a string held by both sides\nwith a second line"
    members = frozenset({(1, 2), "m", dt.time(1, tzinfo=zone)})
    old = {"a": [1, 2, 3], key: {1, 2}, 3: dt.datetime(2020, 1, 1, tzinfo=zone), "t": (1.5, None, text),
           "d": dt.timedelta(1), "f": members, "n": 2**64 - 1}
    new = {"a": [1, 3, 4], key: {2, 3}, 3: dt.datetime(2020, 1, 2, tzinfo=zone), "t": (1.5, None, text + "!"),
           "d": dt.date(2020, 1, 1), "f": members | {None}, "n": -(2**63)}
    deep_old, deep_new = nested_list(40, [text]), nested_list(40, [key])  # compared and rendered on the worker

    def run_once():
        for i in range(CALLS_PER_ROUND):
            report = Velmora(deep_old, deep_new) if i % 50 == 0 else Velmora(old, new)
            report.to_json()
            report.to_dict()
            repr(report)
            bool(report)

    watched = [old, new, deep_old, deep_new, zone, key, text, members, old["a"], new[key], old[3]]
    assert_reference_counts_stay(
        watched, lambda: assert_resident_memory_stays(run_once, warm_up=5, rounds=ROUNDS - 5))


class Toggle(dt.tzinfo):
    """Adds a key to a dict on one call of utcoffset() and takes it away on
    the next, so that every walk of the dict sees it change size."""

    def __init__(self):
        self.target = None

    def utcoffset(self, when):
        if self.target is not None:
            if "extra" in self.target:
                del self.target["extra"]
            else:
                self.target["extra"] = 0
        return dt.timedelta(0)


@pytest.mark.slow
def test_failing_constructions_do_not_leak():
    marker = Marker()
    toggle = Toggle()
    changing = {"a": [1, 2], "when": dt.datetime(2020, 1, 1, tzinfo=toggle), "z": "tail"}
    toggle.target = changing
    early = dt.datetime(1, 1, 1, 0, 30, tzinfo=dt.timezone(dt.timedelta(hours=1)))
    good = {"a": [1, 2, {"b": (3, "four")}], "s": {1, 2}, (1, "k"): dt.time(1)}
    cases = [
        ((good, {"a": [1, 2, {"b": (3, marker)}]}), {}, TypeError),
        (({"a": [float("nan")]}, good), {}, ValueError),
        ((good, {"s": {1.5, float("inf")}}), {}, ValueError),
        (({2**64: "big key"}, good), {}, ValueError),
        (({"x": {"b\ud800": 1}}, good), {}, ValueError),
        (({"x": ["ok", "b\udc00"]}, good), {}, ValueError),
        (({(1, (2,)): 1}, good), {}, TypeError),
        (({frozenset({(1, marker)})}, good), {}, TypeError),
        (([dt.datetime(2020, 1, 1, tzinfo=Offset(dt.timedelta(seconds=0.5)))], good), {}, ValueError),
        (({"r": dt.datetime(2020, 1, 1, tzinfo=Raising())}, good), {}, LookupError),
        ((nested_list(600, [1]), good), {}, ValueError),
        ((good, good), {"max_depth": 20001}, ValueError),
        ((good, good), {"ignore_order": None}, TypeError),
        ((changing, good), {}, SystemError),
        (({"d": early, "x": 1}, {"d": early, "x": 2}), {}, ValueError),
    ]

    def run_once():
        for i in range(CALLS_PER_ROUND):
            args, options, error = cases[i % len(cases)]
            try:
                Velmora(*args, **options)
            except error:
                pass
            else:
                raise AssertionError(f"case {i % len(cases)} did not fail")

    watched = [marker, toggle, changing, good, good["a"], good["s"], early] + [case[0][0] for case in cases]
    assert_reference_counts_stay(
        watched, lambda: assert_resident_memory_stays(run_once, warm_up=5, rounds=ROUNDS - 5))
