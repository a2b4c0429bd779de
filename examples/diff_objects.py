"""Diffs two versions of an order, held as plain Python objects, with velmora.Velmora.

The second version changes a value, turns a number into a string, drops one
key and adds another, edits a list, changes a set, rewrites a line of a
multi-line note and moves a timestamp. The same instant written with another
UTC offset does not count as a change.

Run with `make demo`.
"""

from datetime import datetime, timedelta, timezone
from pprint import pprint
from typing import Any

import velmora

PARIS_WINTER = timezone(timedelta(hours=1))


def order_before() -> dict[str, Any]:
    return {
        "id": 1042,
        "status": "pending",
        "total": 99.5,
        "coupon": "SPRING10",
        "items": ["keyboard", "mouse", "monitor"],
        "tags": {"priority", "gift"},
        "note": "Leave at the door.\nRing twice.\nThank you!",
        "placed_at": datetime(2024, 3, 1, 9, 30, tzinfo=PARIS_WINTER),
        "ship_by": datetime(2024, 3, 4, 18, 0, tzinfo=PARIS_WINTER),
        "customer": {"name": "Ada", "address": ("12 Rue Blanche", "Paris")},
    }


def order_after() -> dict[str, Any]:
    return {
        "id": 1042,
        "status": "shipped",  # a changed value
        "total": "99.50",  # a float that became a str: a type change
        "tracking": "1Z999AA10123456784",  # an added key; "coupon" is gone
        "items": ["keyboard", "trackpad", "monitor", "cable"],  # one item replaced, one appended
        "tags": {"priority", "fragile"},  # one member out, one in
        "note": "Leave at the door.\nRing once.\nThank you!",  # a multi-line string
        "placed_at": datetime(2024, 3, 1, 10, 45, tzinfo=PARIS_WINTER),  # moved by 75 minutes
        "ship_by": datetime(2024, 3, 4, 17, 0, tzinfo=timezone.utc),  # the same instant
        "customer": {"name": "Ada", "address": ("12 Rue Blanche", "Paris")},
    }


def main() -> None:
    before, after = order_before(), order_after()

    print("Velmora(before, an equal copy of it): any difference?",
          bool(velmora.Velmora(before, order_before())))

    report = velmora.Velmora(before, after)
    print("Velmora(before, after): any difference?", bool(report))
    print("(changed datetimes are reported in UTC; ship_by names the same instant")
    print(" with another UTC offset, so it is not reported)")
    print()
    print("to_dict(): a dict of categories, each keyed by the path of a difference")
    pprint(report.to_dict(), width=100, sort_dicts=False)
    print()
    print("to_json(): the same report as JSON text, stable byte for byte")
    print(report.to_json())


if __name__ == "__main__":
    main()
