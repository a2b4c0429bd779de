"""What diff_tables hands back: TableDiff and ArrowTable, their texts and
counts, the Arrow PyCapsule exports as pyarrow, polars and DuckDB read them
(zero-copy, outliving their owners, cast on request), the engine's errors
through Python, and the engine's results end to end on small tables."""

import gc
import inspect
import subprocess
import sys
import textwrap

import duckdb
import polars as pl
import pyarrow as pa
import pytest

import velmora

MEMBERS = ("rows_added", "rows_removed", "cells_changed", "duplicate_keys")
ZERO_SUMMARY = dict.fromkeys(
    ["columns_added", "columns_removed", "columns_type_changed", "rows_added", "rows_removed",
     "rows_changed", "duplicate_keys", "null_keys", "cells_changed"], 0)


def rows(table_like):
    """The rows of anything exporting an Arrow stream, as dicts."""
    return pa.table(table_like).to_pylist()


def member(diff, name):
    return diff.schema_arrow if name == "schema_arrow" else getattr(diff, name)()


@pytest.fixture(scope="module")
def mixed():
    """A diff with rows in every member and every kind of schema change."""
    left = pa.table(
        {"id": pa.array([1, 2, 3, 3, 4, 6], pa.int64()),
         "a": ["p", "q", "r", "s", "t", "u"],
         "gone": pa.array([1.5, 2.5, 3.5, 4.5, 5.5, 6.5]),
         "n": pa.array([1, 2, 3, 4, 5, 6], pa.int32())},
        metadata={"origin": "left"})
    right = pa.table(
        {"id": pa.array([1, 2, 3, 5, 5, 7], pa.int64()),
         "a": ["p", "Q", "r", "v", "w", "x"],
         "n": pa.array([1, 20, 3, 4, 5, 6], pa.int64()),
         "new": pa.array([True, False, None, True, False, True])},
        metadata={"origin": "right"})
    return velmora.diff_tables(left, right, key=["id"])


@pytest.fixture(scope="module")
def unchanged():
    table = pa.table({"id": [1, 2], "v": ["a", "b"]})
    return velmora.diff_tables(table, table, key=["id"])


# --- The classes -------------------------------------------------------------


def test_results_are_of_the_module_classes_which_python_cannot_create(mixed):
    assert type(mixed) is velmora.TableDiff
    assert type(mixed.rows_added()) is type(mixed.schema_arrow) is velmora.ArrowTable
    for cls in (velmora.TableDiff, velmora.ArrowTable):
        with pytest.raises(TypeError,
                           match=rf"^cannot create 'velmora\.{cls.__name__}' instances$"):
            cls()


@pytest.mark.parametrize("cls, name, signature", [
    (velmora.TableDiff, "summary", "summary($self)"),
    (velmora.TableDiff, "to_json", "to_json($self)"),
    (velmora.TableDiff, "rows_added", "rows_added($self)"),
    (velmora.TableDiff, "rows_removed", "rows_removed($self)"),
    (velmora.TableDiff, "cells_changed", "cells_changed($self)"),
    (velmora.TableDiff, "duplicate_keys", "duplicate_keys($self)"),
    (velmora.ArrowTable, "__arrow_c_stream__", "__arrow_c_stream__($self, requested_schema=None)"),
    (velmora.ArrowTable, "__arrow_c_schema__", "__arrow_c_schema__($self)"),
    (velmora.ArrowTable, "to_pyarrow", "to_pyarrow($self)"),
])
def test_method_text_signatures(cls, name, signature):
    method = getattr(cls, name)
    assert method.__name__ + method.__text_signature__ == signature
    parameters = list(inspect.signature(method).parameters.values())
    assert parameters[0].kind is inspect.Parameter.POSITIONAL_ONLY
    if name == "__arrow_c_stream__":
        assert parameters[1].name == "requested_schema" and parameters[1].default is None
        assert parameters[1].kind is inspect.Parameter.POSITIONAL_OR_KEYWORD


def test_schema_and_schema_arrow_are_read_only_attributes(mixed):
    for name in ("schema", "schema_arrow"):
        assert inspect.isgetsetdescriptor(vars(velmora.TableDiff)[name])
        with pytest.raises(AttributeError):
            setattr(mixed, name, None)


# --- Texts and counts --------------------------------------------------------

MIXED_SCHEMA = [
    {"column": "gone", "change": "removed", "left_type": "Float64", "right_type": None,
     "left_nullable": True, "right_nullable": None},
    {"column": "n", "change": "type_changed", "left_type": "Int32", "right_type": "Int64",
     "left_nullable": True, "right_nullable": True},
    {"column": "new", "change": "added", "left_type": None, "right_type": "Boolean",
     "left_nullable": None, "right_nullable": True},
]


def test_schema_lists_the_changes_as_dicts_with_keys_in_order(mixed):
    schema = mixed.schema
    assert schema == MIXED_SCHEMA
    assert [list(change) for change in schema] == [list(MIXED_SCHEMA[0])] * 3
    assert mixed.schema is not schema  # a new list each time


def test_schema_arrow_holds_the_same_changes(mixed):
    table = pa.table(mixed.schema_arrow)
    assert table.schema == pa.schema([
        pa.field("column", pa.string(), nullable=False),
        pa.field("change", pa.string(), nullable=False),
        pa.field("left_type", pa.string()), pa.field("right_type", pa.string()),
        pa.field("left_nullable", pa.bool_()), pa.field("right_nullable", pa.bool_()),
    ])
    assert table.schema.metadata is None
    assert table.to_pylist() == MIXED_SCHEMA


def test_summary_keys_in_order_and_counts(mixed):
    summary = mixed.summary()
    assert list(summary) == list(ZERO_SUMMARY)
    assert summary == {
        "columns_added": 1, "columns_removed": 1, "columns_type_changed": 1,
        "rows_added": 1, "rows_removed": 2, "rows_changed": 1, "duplicate_keys": 2,
        "null_keys": 0, "cells_changed": 2,
    }
    # Each count is the length of the member it counts.
    assert len(mixed.rows_added()) == summary["rows_added"]
    assert len(mixed.rows_removed()) == summary["rows_removed"]
    assert len(mixed.cells_changed()) == summary["cells_changed"]
    assert len(mixed.duplicate_keys()) == summary["duplicate_keys"]


def test_to_json_is_the_schema_changes_and_the_summary(mixed):
    assert mixed.to_json() == (
        '{"schema":['
        '{"column":"gone","change":"removed","left_type":"Float64","right_type":null,'
        '"left_nullable":true,"right_nullable":null},'
        '{"column":"n","change":"type_changed","left_type":"Int32","right_type":"Int64",'
        '"left_nullable":true,"right_nullable":true},'
        '{"column":"new","change":"added","left_type":null,"right_type":"Boolean",'
        '"left_nullable":null,"right_nullable":true}],'
        '"summary":{"columns_added":1,"columns_removed":1,"columns_type_changed":1,'
        '"rows_added":1,"rows_removed":2,"rows_changed":1,"duplicate_keys":2,"null_keys":0,'
        '"cells_changed":2}}'
    )


def test_reprs(mixed):
    assert repr(mixed) == (
        "TableDiff(columns_added=1, columns_removed=1, columns_type_changed=1, rows_added=1, "
        "rows_removed=2, rows_changed=1, duplicate_keys=2)")
    assert repr(mixed.rows_removed()) == "ArrowTable(2 rows x 4 columns)"
    assert repr(mixed.schema_arrow) == "ArrowTable(3 rows x 6 columns)"


def test_no_changes(unchanged):
    assert unchanged.summary() == ZERO_SUMMARY
    assert unchanged.schema == []
    assert unchanged.to_json() == (
        '{"schema":[],"summary":{"columns_added":0,"columns_removed":0,"columns_type_changed":0,'
        '"rows_added":0,"rows_removed":0,"rows_changed":0,"duplicate_keys":0,"null_keys":0,'
        '"cells_changed":0}}')
    added = unchanged.rows_added()
    assert len(added) == 0 and repr(added) == "ArrowTable(0 rows x 2 columns)"
    assert pa.schema(added).names == ["id", "v"]
    assert repr(unchanged.schema_arrow) == "ArrowTable(0 rows x 6 columns)"


def test_column_names_are_escaped_in_json_only():
    name = 'say "hi"\n\\'
    left = pa.table({"id": [1], name: [1]})
    right = pa.table({"id": [1]})
    diff = velmora.diff_tables(left, right, key=["id"])
    assert diff.schema[0]["column"] == name
    assert rows(diff.schema_arrow)[0]["column"] == name
    assert diff.to_json().startswith('{"schema":[{"column":"say \\"hi\\"\\n\\\\","change":"removed"')


# --- Consumers and zero-copy export ------------------------------------------


def duckdb_rows(exported):
    relation = duckdb.sql("select * from exported")  # DuckDB finds the local variable
    assert relation.fetchall() == duckdb.from_arrow(exported).fetchall()
    return [dict(zip(relation.columns, values)) for values in relation.fetchall()]


@pytest.mark.filterwarnings("ignore:from_arrow.*will return a Series:FutureWarning")
@pytest.mark.parametrize("name", [*MEMBERS, "schema_arrow"])
def test_pyarrow_polars_and_duckdb_read_the_same_rows(mixed, name):
    table = member(mixed, name)
    expected = rows(table)
    assert expected  # every member of `mixed` has rows
    assert pl.DataFrame(table).to_dicts() == expected
    read = pl.from_arrow(table)
    # polars 2 reads a stream as one Series of structs; earlier ones as a frame.
    frame = read.struct.unnest() if isinstance(read, pl.Series) else read
    assert frame.to_dicts() == expected
    assert duckdb_rows(table) == expected


def buffer_addresses(table):
    return [buffer.address
            for column in pa.table(table).columns
            for buffer in column.chunk(0).buffers() if buffer is not None]


@pytest.mark.parametrize("name", [*MEMBERS, "schema_arrow"])
def test_each_call_gives_a_new_object_over_the_same_buffers(mixed, name):
    first, second = member(mixed, name), member(mixed, name)
    assert first is not second
    assert buffer_addresses(first)
    assert buffer_addresses(first) == buffer_addresses(second)
    assert buffer_addresses(first) == buffer_addresses(first.to_pyarrow())


def test_the_stream_yields_one_batch_then_ends(mixed):
    reader = pa.RecordBatchReader._import_from_c_capsule(mixed.rows_removed().__arrow_c_stream__())
    batch = reader.read_next_batch()
    assert batch.num_rows == 2 and batch.schema == pa.schema(mixed.rows_removed())
    with pytest.raises(StopIteration):
        reader.read_next_batch()


def test_the_schema_capsule_describes_the_batch_with_its_metadata(mixed):
    added = mixed.rows_added()
    schema = pa.Schema._import_from_c_capsule(added.__arrow_c_schema__())
    assert schema == pa.table(added).schema
    assert schema.names == ["id", "a", "n", "new"]
    assert schema.metadata == {b"origin": b"right"}
    assert pa.schema(mixed.rows_removed()).metadata == {b"origin": b"left"}
    assert pa.schema(mixed.cells_changed()).metadata is None


def test_exported_data_outlives_the_diff_and_the_table():
    left = pa.table({"id": list(range(1000)), "v": [f"value {i}" for i in range(1000)]})
    right = pa.table({"id": list(range(500, 1500)), "v": [f"value {i}" for i in range(500, 1500)]})
    diff = velmora.diff_tables(left, right, key=["id"])
    added = diff.rows_added()
    expected = right.slice(500).to_pylist()
    stream = added.__arrow_c_stream__()  # not read yet
    schema = added.__arrow_c_schema__()
    table = pa.table(added)
    del diff, added, left, right
    gc.collect()
    assert table.to_pylist() == expected
    assert pa.RecordBatchReader._import_from_c_capsule(stream).read_all().to_pylist() == expected
    assert pa.Schema._import_from_c_capsule(schema).names == ["id", "v"]


# --- __arrow_c_stream__ with a requested schema -------------------------------


@pytest.fixture(scope="module")
def added():
    """rows_added of one row: id 5 (int64), label "x" (dictionary), score 1.5."""
    left = pa.table({"id": [1], "label": ["a"], "score": [0.5]})
    right = pa.table(
        {"id": pa.array([1, 5], pa.int64()),
         "label": pa.array(["a", "x"]).dictionary_encode(),
         "score": [0.5, 1.5],
         "tags": pa.array([[1], [2, 3]], pa.list_(pa.int64()))},
        metadata={"origin": "right"})
    return velmora.diff_tables(left, right, key=["id"]).rows_added()


def read_requested(table, schema, how):
    """Reads `table` through a stream asked for `schema`: as pyarrow does when a
    schema is passed, or by calling __arrow_c_stream__ directly."""
    if how == "from_stream":
        return pa.RecordBatchReader.from_stream(table, schema=schema)
    capsule = table.__arrow_c_stream__(schema.__arrow_c_schema__())
    return pa.RecordBatchReader._import_from_c_capsule(capsule)


def fields(*pairs):
    return [pa.field(name, type_) for name, type_ in pairs]


TAGS = ("tags", pa.list_(pa.int64()))
DICT = ("label", pa.dictionary(pa.int32(), pa.string()))


@pytest.mark.parametrize("how", ["from_stream", "capsule"])
@pytest.mark.parametrize("requested, expected", [
    pytest.param(fields(("id", pa.int32()), DICT, ("score", pa.float64()), TAGS),
                 {"id": 5, "label": "x", "score": 1.5, "tags": [2, 3]}, id="int64-as-int32"),
    pytest.param(fields(("id", pa.string()), ("label", pa.string()), ("score", pa.string()), TAGS),
                 {"id": "5", "label": "x", "score": "1.5", "tags": [2, 3]}, id="as-strings"),
    pytest.param(fields(("id", pa.int64()), ("label", pa.large_string()), ("score", pa.float32()),
                        ("tags", pa.list_(pa.int32()))),
                 {"id": 5, "label": "x", "score": 1.5, "tags": [2, 3]}, id="decoded-and-narrowed"),
])
def test_a_castable_request_streams_the_requested_schema_and_cast_data(
        added, how, requested, expected):
    reader = read_requested(added, pa.schema(requested), how)
    # The consumer sees the requested types, with the result's metadata ...
    wanted = pa.schema(requested, metadata={"origin": "right"})
    assert reader.schema.equals(wanted, check_metadata=True)
    table = reader.read_all()
    # ... and data laid out for those types.
    assert table.schema.equals(wanted, check_metadata=True)
    table.validate(full=True)
    assert table.to_pylist() == [expected]


@pytest.mark.parametrize("how", ["from_stream", "capsule"])
@pytest.mark.parametrize("requested", [
    pytest.param(fields(("id", pa.int64())), id="fewer-fields"),
    pytest.param(fields(("id", pa.int64()), DICT, ("score", pa.float64()), TAGS,
                        ("extra", pa.int64())), id="more-fields"),
    pytest.param(fields(("key", pa.int64()), DICT, ("score", pa.float64()), TAGS),
                 id="another-name"),
    pytest.param(fields(("id", pa.list_(pa.int64())), DICT, ("score", pa.float64()), TAGS),
                 id="no-cast-int64-to-list"),
    pytest.param(fields(("id", pa.int64()), DICT, ("score", pa.float64()),
                        ("tags", pa.list_(pa.binary()))), id="no-cast-inside-a-list"),
    pytest.param([pa.field("id", pa.int32(), nullable=False), pa.field(*DICT),
                  pa.field("score", pa.float64()), pa.field(*TAGS)], id="nullable-as-non-null"),
])
def test_a_request_that_cannot_be_honoured_streams_the_batch_unchanged(added, how, requested):
    reader = read_requested(added, pa.schema(requested), how)
    assert reader.schema.equals(pa.schema(added), check_metadata=True)
    assert reader.read_all().equals(pa.table(added))


def test_a_request_that_is_not_a_struct_streams_the_batch_unchanged(added):
    reader = read_requested(added, pa.field("id", pa.int64()), "capsule")
    assert reader.schema.equals(pa.schema(added), check_metadata=True)
    assert reader.read_all().equals(pa.table(added))


def test_a_value_that_fails_the_requested_cast_fails_the_read(added):
    requested = pa.schema(fields(("id", pa.int64()), ("label", pa.int64()),
                                 ("score", pa.float64()), TAGS))
    reader = read_requested(added, requested, "capsule")
    assert reader.schema.field("label").type == pa.int64()
    with pytest.raises(pa.ArrowInvalid):
        reader.read_all()


def test_requested_schema_none_or_by_keyword(added):
    for capsule in (added.__arrow_c_stream__(None),
                    added.__arrow_c_stream__(requested_schema=None),
                    added.__arrow_c_stream__(requested_schema=pa.schema(added).__arrow_c_schema__())):
        assert pa.RecordBatchReader._import_from_c_capsule(capsule).read_all().equals(pa.table(added))


def test_requested_schema_must_be_a_schema_capsule(added):
    with pytest.raises(TypeError) as info:
        added.__arrow_c_stream__(1)
    assert str(info.value) == "'int' object is not an instance of 'PyCapsule'"
    assert info.value.__notes__ == ["while processing 'requested_schema'"]
    with pytest.raises(ValueError, match=r"^PyCapsule_GetPointer called with incorrect name$"):
        added.__arrow_c_stream__(added.__arrow_c_stream__())
    with pytest.raises(TypeError, match="takes from 0 to 1 positional arguments but 2 were given"):
        added.__arrow_c_stream__(None, None)


# --- to_pyarrow ----------------------------------------------------------------


def test_to_pyarrow_returns_a_pyarrow_table(mixed):
    table = mixed.cells_changed().to_pyarrow()
    assert type(table) is pa.Table
    assert table.equals(pa.table(mixed.cells_changed()))


def test_to_pyarrow_passes_on_errors_of_pyarrow_table(mixed, monkeypatch):
    def refuse(obj):
        raise RuntimeError("table refused")

    monkeypatch.setattr(pa, "table", refuse)
    with pytest.raises(RuntimeError, match="^table refused$"):
        mixed.rows_added().to_pyarrow()


def test_to_pyarrow_without_pyarrow():
    # The result is made while pyarrow is there; then pyarrow cannot be found
    # (ModuleNotFoundError), or its import fails in another way (ImportError).
    script = textwrap.dedent(
        """
        import sys
        import pyarrow as pa
        import velmora

        diff = velmora.diff_tables(pa.table({"id": [1]}), pa.table({"id": [2]}), key=["id"])
        added = diff.rows_added()
        for name in [name for name in sys.modules if name.split(".")[0] == "pyarrow"]:
            del sys.modules[name]
        site = [path for path in sys.path if "-packages" in path]
        sys.path[:] = [path for path in sys.path if path not in site]

        def attempt():
            try:
                added.to_pyarrow()
            except ImportError as error:
                cause = error.__cause__
                print(type(error).__name__, error, type(cause).__name__, cause, sep="|")

        attempt()

        class Broken:
            def find_spec(self, name, path=None, target=None):
                if name == "pyarrow":
                    raise ImportError("pyarrow is broken here")

        sys.path.extend(site)
        sys.meta_path.insert(0, Broken())
        attempt()
        """
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "ImportError|pyarrow is required for to_pyarrow(); install it with 'pip install "
        "velmora[arrow]'. Consuming this result with polars or pandas needs no pyarrow."
        "|ModuleNotFoundError|No module named 'pyarrow'",
        "ImportError|pyarrow is broken here|NoneType|None",
    ]


# --- Engine errors through Python ---------------------------------------------

ONE = pa.table({"id": [1], "v": [1]})
TWO_A = pa.Table.from_arrays([pa.array([1]), pa.array([2])], names=["id", "id"])
RUN_ENDS = pa.table({"id": [1], "r": pa.RunEndEncodedArray.from_arrays([1], [5])})
DATES = [pa.table({"id": [1], name: pa.array([day], pa.date32())})
         for name, day in (("d", 0), ("d", 2147483647), ('a"b\\', 0), ('a"b\\', 2147483647))]
UNSUPPORTED = ("which the row diff cannot compare by value; a key column and a non-key scalar "
               "column must be a supported scalar type (nested non-key columns are skipped instead)")


@pytest.mark.parametrize("left, right, key, message", [
    pytest.param(ONE, ONE, [],
                 "the key column set is empty; a table diff requires at least one key column",
                 id="EmptyKey"),
    pytest.param(pa.table({"x": [1]}), ONE, ["id"],
                 "key column \"id\" is missing from the left table's schema",
                 id="KeyColumnMissing-left"),
    pytest.param(ONE, pa.table({"x": [1]}), ["id"],
                 "key column \"id\" is missing from the right table's schema",
                 id="KeyColumnMissing-right"),
    pytest.param(ONE, ONE, ["id", 'quo"te'],
                 "key column \"quo\\\"te\" is missing from the left table's schema",
                 id="KeyColumnMissing-quoted"),
    pytest.param(TWO_A, ONE, ["id"],
                 "the left table has more than one column named \"id\"; column names must be "
                 "unique on each side", id="DuplicateColumn-left"),
    pytest.param(ONE, TWO_A, ["id"],
                 "the right table has more than one column named \"id\"; column names must be "
                 "unique on each side", id="DuplicateColumn-right"),
    pytest.param(RUN_ENDS, RUN_ENDS, ["id"],
                 "column \"r\" has Arrow type RunEndEncoded(\"run_ends\": non-null Int64, "
                 f"\"values\": Int64), {UNSUPPORTED}", id="UnsupportedType-value"),
    pytest.param(pa.table({"id": [[1]]}), pa.table({"id": [[1]]}), ["id"],
                 f"column \"id\" has Arrow type List(Int64), {UNSUPPORTED}",
                 id="UnsupportedType-key"),
    pytest.param(ONE, pa.table({"id": ["1"], "v": [1]}), ["id"],
                 "key column \"id\" has a different type on each side; a keyed row diff needs the "
                 "key to be the same type on both sides", id="KeyTypeMismatch"),
    pytest.param(DATES[0], DATES[1], ["id"],
                 "could not render a value of column \"d\" to its canonical string: Cast error: "
                 "Failed to convert 2147483647 to temporal for Date32", id="Render"),
    pytest.param(DATES[2], DATES[3], ["id"],
                 "could not render a value of column \"a\\\"b\\\\\" to its canonical string: Cast "
                 "error: Failed to convert 2147483647 to temporal for Date32",
                 id="Render-quoted"),
    pytest.param(pa.table({"id": [1], "t": pa.array([0], pa.time32("s"))}),
                 pa.table({"id": [1], "t": pa.array([100000], pa.time32("s"))}), ["id"],
                 "failed to read table data: Invalid: In column 1: Invalid: time32[s] 100000 is "
                 "not within the acceptable range of [0, 86400) s", id="Read"),
])
def test_engine_errors_raise_value_errors_with_their_messages(left, right, key, message):
    with pytest.raises(ValueError) as info:
        velmora.diff_tables(left, right, key=key)
    assert type(info.value) is ValueError
    assert str(info.value) == message


def test_nesting_too_deep_raises_max_depth_error():
    deep = pa.int64()
    for _ in range(129):
        deep = pa.list_(deep)
    table = pa.table({"id": [1], "c": pa.nulls(1, deep)})
    message = ('column "c" has an Arrow type nested deeper than the maximum of 128; diffing it '
               "could overflow the native stack, so it is refused")
    with pytest.raises(velmora.MaxDepthError) as info:
        velmora.diff_tables(table, table, key=["id"])
    assert str(info.value) == message


# --- The engine's results end to end ------------------------------------------


def results(diff):
    return {name: rows(getattr(diff, name)()) for name in MEMBERS}


def cell(key, column, old, new, change, key_name="id"):
    return {key_name: key, "column": column, "old_value": old, "new_value": new, "change": change}


def test_duplicates_null_keys_and_nulls_in_values():
    left = pa.table({"id": pa.array([9, 10, 1, 1, 2, None, 4, 5, 8], pa.int64()),
                     "b": pa.array([1, 2, 3, 4, 5, 6, 7, None, None], pa.int64()),
                     "a": ["x", "y", "z", "w", "v", "u", None, "t", None]})
    right = pa.table({"id": pa.array([3, 9, 10, 1, 2, 2, 3, None, 4, 5, 8, 11], pa.int64()),
                      "b": pa.array([1, 2, 3, 3, 5, 5, 1, 7, 7, 8, None, 0], pa.int64()),
                      "a": ["s", "X", "Y", "z", "v", "v", "s", "u", "q", None, None, "n"]})
    diff = velmora.diff_tables(left, right, key=["id"])
    assert diff.summary() == {**ZERO_SUMMARY, "rows_added": 1, "rows_changed": 5,
                              "duplicate_keys": 3, "null_keys": 1, "cells_changed": 8}
    assert results(diff) == {
        "rows_added": [{"id": 11, "b": 0, "a": "n"}],
        "rows_removed": [],
        # By key text: null first, then "10" before "4", "5" and "9"; within a
        # row, left-schema order (b before a); the all-null row 8 is unchanged.
        "cells_changed": [
            cell(None, "b", "6", "7", "value_changed"),
            cell(10, "b", "2", "3", "value_changed"),
            cell(10, "a", "y", "Y", "value_changed"),
            cell(4, "a", None, "q", "became_non_null"),
            cell(5, "b", None, "8", "became_non_null"),
            cell(5, "a", "t", None, "became_null"),
            cell(9, "b", "1", "2", "value_changed"),
            cell(9, "a", "x", "X", "value_changed"),
        ],
        # Keys with rows on the left by first left row, then right-only keys.
        "duplicate_keys": [{"id": 1, "left_count": 2, "right_count": 1},
                           {"id": 2, "left_count": 1, "right_count": 2},
                           {"id": 3, "left_count": 0, "right_count": 2}],
    }


def test_a_compound_key_with_a_null_part_is_matched():
    left = pa.table({"k1": [1, 1], "k2": pa.array([None, 2], pa.int64()), "v": ["a", "b"]})
    right = pa.table({"k1": [1, 1], "k2": pa.array([None, 3], pa.int64()), "v": ["c", "d"]})
    diff = velmora.diff_tables(left, right, key=["k1", "k2"])
    assert diff.summary()["null_keys"] == 1
    assert rows(diff.cells_changed()) == [
        {"k1": 1, "k2": None, "column": "v", "old_value": "a", "new_value": "c",
         "change": "value_changed"}]
    assert rows(diff.rows_added()) == [{"k1": 1, "k2": 3, "v": "d"}]
    assert rows(diff.rows_removed()) == [{"k1": 1, "k2": 2, "v": "b"}]


def test_type_changes_render_both_sides():
    left = pa.table({"id": ["k1", "k2", "k3"],
                     "f": pa.array([0.1, 1.0, 2.0], pa.float32()),
                     "n": pa.array([1, 2, None], pa.int64())})
    right = pa.table({"id": ["k1", "k2", "k3"],
                      "f": pa.array([0.1, 1.0, 2.5], pa.float64()),
                      "n": ["1", "2", "3"]})
    diff = velmora.diff_tables(left, right, key=["id"])
    assert [(c["column"], c["left_type"], c["right_type"]) for c in diff.schema] == [
        ("f", "Float32", "Float64"), ("n", "Int64", "Utf8")]
    assert rows(diff.cells_changed()) == [
        cell("k1", "f", "0.10000000149011612", "0.1", "value_changed"),
        cell("k1", "n", "1", "1", "type_changed"),
        cell("k2", "n", "2", "2", "type_changed"),
        cell("k3", "f", "2.0", "2.5", "value_changed"),
        cell("k3", "n", None, "3", "became_non_null"),
    ]


def test_dictionary_and_zoned_timestamp_columns():
    paris = pa.timestamp("ms", "Europe/Paris")
    left = pa.table({"id": [1, 2],
                     "d": pa.array(["x", "y"]),
                     "ts": pa.array([0, 1000], paris)})
    right = pa.table({"id": [1, 2, 3],
                      "d": pa.array(["x", "Y", "z"]).dictionary_encode(),
                      "ts": pa.array([0, 1500, 0], paris)})
    diff = velmora.diff_tables(left, right, key=["id"])
    assert diff.schema == []  # a dictionary of strings is the same type as strings
    assert rows(diff.cells_changed()) == [
        cell(2, "d", "y", "Y", "value_changed"),
        cell(2, "ts", "1970-01-01T00:00:01[Europe/Paris]",
             "1970-01-01T00:00:01.500[Europe/Paris]", "value_changed"),
    ]
    added = pa.table(diff.rows_added())  # in the right input's types
    assert added.schema == right.schema
    assert added.to_pylist() == right.slice(2).to_pylist()
