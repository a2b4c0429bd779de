"""Ordered diffs of scalar lists, checked against a model built on difflib.

The model is the list rule written out in Python: a report from the matcher's
opcodes and one item by item, the one with fewer findings chosen (ties to the
item-by-item report, a matcher report of at most one finding always taken),
then an added and a removed item at the same index joined into one change.
"""

import difflib
import json

from hypothesis import given, strategies as st

from velmora import diff_json

TYPE_NAMES = {int: "int", str: "str", bool: "bool", type(None): "NoneType"}


def changed(old, new, new_index, old_index):
    entry = {"new_value": new, "old_value": old}
    if new_index != old_index:
        entry["new_path"] = f"root[{new_index}]"
    if type(old) is type(new):
        return "values_changed", entry
    entry.update(old_type=TYPE_NAMES[type(old)], new_type=TYPE_NAMES[type(new)])
    return "type_changes", entry


def matcher_report(a, b):
    report = {}
    opcodes = difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes()
    for tag, i1, i2, j1, j2 in opcodes:
        if tag == "equal":
            continue
        for k in range(max(i2 - i1, j2 - j1)):
            if tag == "delete" or k >= j2 - j1:
                report.setdefault("iterable_item_removed", {})[f"root[{i1 + k}]"] = a[i1 + k]
            elif tag == "insert" or k >= i2 - i1:
                report.setdefault("iterable_item_added", {})[f"root[{j1 + k}]"] = b[j1 + k]
            else:
                category, entry = changed(a[i1 + k], b[j1 + k], j1 + k, i1 + k)
                report.setdefault(category, {})[f"root[{i1 + k}]"] = entry
    return report


def positional_report(a, b):
    report = {}
    for i, (old, new) in enumerate(zip(a, b)):
        if old != new or type(old) is not type(new):
            category, entry = changed(old, new, i, i)
            report.setdefault(category, {})[f"root[{i}]"] = entry
    for i in range(len(b), len(a)):
        report.setdefault("iterable_item_removed", {})[f"root[{i}]"] = a[i]
    for i in range(len(a), len(b)):
        report.setdefault("iterable_item_added", {})[f"root[{i}]"] = b[i]
    return report


def findings(report):
    return sum(len(category) for category in report.values())


def join_mutual_add_removes(report):
    added = report.get("iterable_item_added", {})
    removed = report.get("iterable_item_removed", {})
    for path in sorted(set(added) & set(removed)):
        report.setdefault("values_changed", {})[path] = {
            "new_value": added.pop(path), "old_value": removed.pop(path)}
    return {category: entries for category, entries in report.items() if entries}


def model(a, b):
    if a == b and all(type(x) is type(y) for x, y in zip(a, b)):
        return {}
    matched = matcher_report(a, b)
    if findings(matched) >= 2 and findings(matched) >= findings(positional_report(a, b)):
        matched = positional_report(a, b)
    return join_mutual_add_removes(matched)


def text(report):
    return json.dumps(report, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


# Few distinct values, so that lists repeat items and edits can recreate them.
scalars = st.one_of(st.integers(0, 6), st.sampled_from(["a", "b", "7"]), st.booleans(), st.none())


@st.composite
def edited_pairs(draw):
    """A list and a copy with a few items replaced, inserted or deleted."""
    a = draw(st.lists(scalars, max_size=40))
    b = list(a)
    for _ in range(draw(st.integers(0, 4))):
        action = draw(st.sampled_from(["replace", "insert", "delete"]))
        at = draw(st.integers(0, len(b)))
        if action == "insert" or not b:
            b.insert(at, draw(scalars))
        elif action == "replace":
            b[min(at, len(b) - 1)] = draw(scalars)
        else:
            del b[min(at, len(b) - 1)]
    return a, b


@given(st.one_of(edited_pairs(), st.tuples(st.lists(scalars, max_size=12),
                                           st.lists(scalars, max_size=12))))
def test_scalar_lists_match_the_model(pair):
    a, b = pair
    assert diff_json(json.dumps(a), json.dumps(b)) == text(model(a, b))


def test_long_rows_with_scattered_changes_match_the_model():
    rows = [[(i * 37 + j * 11) % 50 for j in range(100)] for i in range(30)]
    for i, row in enumerate(rows):
        changed_row = list(row)
        for j in range(i % 4):
            changed_row[(i * 7 + j * 31) % 100] += 1 + j
        assert diff_json(json.dumps(row), json.dumps(changed_row)) == text(model(row, changed_row))
