# Type stubs for the compiled module velmora. They are installed as the
# stub-only package velmora-stubs, which is where type checkers look for the
# types of a single-file extension module (a velmora.pyi beside velmora.abi3.so
# in site-packages is not picked up).

from collections.abc import Sequence
from typing import Any, Final, Literal, Self, TypedDict, final, type_check_only

import pyarrow

MAX_DEPTH_CEILING: Final[int]

class MaxDepthError(ValueError):
    """Raised when a diff would recurse past `max_depth`."""

@final
class Velmora:
    """Diffs two Python object trees and holds the report.

    The values may nest None, bool, int, float, str, dict, list, tuple, set,
    frozenset and the datetime types datetime, date, time and timedelta.
    """

    def __new__(
        cls,
        t1: object,
        t2: object,
        ignore_order: bool = False,
        max_depth: int | None = None,
    ) -> Self: ...
    def to_json(self) -> str:
        """The report as compact JSON text."""
    def to_dict(self) -> dict[str, Any]:
        """The report as a new dict, keyed by category, then by path."""
    def __bool__(self) -> bool:
        """True when any difference was found."""
    def __repr__(self) -> str: ...

@type_check_only
class _SchemaChange(TypedDict):
    column: str
    change: Literal["added", "removed", "type_changed"]
    left_type: str | None
    right_type: str | None
    left_nullable: bool | None
    right_nullable: bool | None

@type_check_only
class _Summary(TypedDict):
    columns_added: int
    columns_removed: int
    columns_type_changed: int
    rows_added: int
    rows_removed: int
    rows_changed: int
    duplicate_keys: int
    null_keys: int
    cells_changed: int

@final
class ArrowTable:
    """One Arrow record batch of a table diff, readable through the Arrow
    PyCapsule interface without copying. Made only by TableDiff."""

    def __len__(self) -> int: ...
    def __arrow_c_stream__(self, requested_schema: object | None = None) -> object:
        """An "arrow_array_stream" capsule yielding the batch once; a requested
        schema the batch can be cast to is applied as the stream is read."""
    def __arrow_c_schema__(self) -> object:
        """An "arrow_schema" capsule describing the batch as one struct."""
    def to_pyarrow(self) -> pyarrow.Table:
        """The batch as a pyarrow.Table (needs pyarrow)."""
    def __repr__(self) -> str: ...

@final
class TableDiff:
    """The result of diff_tables. Made only by diff_tables."""

    @property
    def schema(self) -> list[_SchemaChange]:
        """One dict per column added, removed or changed in type."""
    @property
    def schema_arrow(self) -> ArrowTable:
        """The schema changes as a table."""
    def summary(self) -> _Summary:
        """The counts of every kind of change."""
    def to_json(self) -> str:
        """The schema changes and the summary as JSON text."""
    def rows_added(self) -> ArrowTable: ...
    def rows_removed(self) -> ArrowTable: ...
    def cells_changed(self) -> ArrowTable: ...
    def duplicate_keys(self) -> ArrowTable: ...
    def __repr__(self) -> str: ...

def diff_tables(left: object, right: object, *, key: Sequence[str]) -> TableDiff:
    """Diffs two Arrow tables, given as any objects offering __arrow_c_stream__
    or __arrow_c_array__, matching rows on the key columns (a non-empty list of
    names present on both sides; a single str is refused)."""

def diff_json(
    a: str,
    b: str,
    ignore_order: bool = False,
    max_depth: int | None = None,
) -> str:
    """Diffs two JSON documents and returns the report's JSON text."""
