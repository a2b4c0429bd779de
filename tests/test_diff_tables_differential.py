"""diff_tables against a reference built from polars joins, on random tables
of a few hundred rows made with fixed seeds: integer, string and compound
keys with nulls and duplicates; int64, float64 (with NaN and -0.0), string,
bool, date32 and timestamp value columns; random edits, deletions and
insertions. The value domains are kept simple (floats in quarters, small
ints, short strings) so that the reference's rendering of a cell is plain."""

import datetime
import math
import random

import polars as pl
import pyarrow as pa
import pytest

import velmora

ROWS = 300
SEEDS = range(5)
EPOCH = datetime.datetime(1970, 1, 1)

# Left-schema order is neither name order nor the right side's order, so that
# the order of changed cells within a row is tested.
LEFT_FIELDS = [
    pa.field("t", pa.timestamp("us")), pa.field("id", pa.int64()), pa.field("s", pa.string()),
    pa.field("i", pa.int64()), pa.field("name", pa.string()), pa.field("b", pa.bool_()),
    pa.field("f", pa.float64()), pa.field("d", pa.date32()),
]
RIGHT_ORDER = ["name", "f", "id", "d", "b", "i", "s", "t"]
KEYS = {"int": ["id"], "string": ["name"], "compound": ["id", "name"]}


# --- Random tables ---------------------------------------------------------------


def maybe_null(rng, make, null_share=0.1):
    return None if rng.random() < null_share else make()


def random_float(rng):
    roll = rng.random()
    if roll < 0.03:
        return math.nan
    if roll < 0.05:
        return -0.0
    if roll < 0.1:
        return 0.0
    return rng.randrange(-400, 400) / 4


def random_timestamp(rng):
    seconds = rng.randrange(-20 * 365 * 86400, 60 * 365 * 86400)  # 1950 to 2030
    fraction = rng.choice([0, rng.randrange(1, 1000) * 1000, rng.randrange(1, 1_000_000)])
    return seconds * 1_000_000 + fraction


VALUES = {
    "i": lambda rng: rng.randrange(-50, 51),
    "f": random_float,
    "s": lambda rng: rng.choice(["", "a", "b", "ab", "ba", "xyz", "héllo", "a b"]),
    "b": lambda rng: rng.random() < 0.5,
    "d": lambda rng: datetime.date(1990, 1, 1) + datetime.timedelta(days=rng.randrange(15000)),
    "t": random_timestamp,
}


def random_key(rng, kind):
    """Single keys come from a pool large enough that few repeat by chance;
    the parts of a compound key from small pools, with nulls."""
    if kind == "compound":
        return {"id": maybe_null(rng, lambda: rng.randrange(100), 0.03),
                "name": maybe_null(rng, lambda: f"k{rng.randrange(20)}", 0.03)}
    return {"id": rng.randrange(20 * ROWS), "name": f"k{rng.randrange(20 * ROWS)}"}


def fresh_key(serial):
    """A key that random_key never draws."""
    return {"id": 10**6 + serial, "name": f"fresh{serial}"}


def random_row(rng, kind, key=None):
    return {**(key or random_key(rng, kind)),
            **{name: maybe_null(rng, lambda: make(rng)) for name, make in VALUES.items()}}


def edited(rng, row):
    """The row with one to three value cells given new values, sometimes the
    same value again, or the same value in another form (-0.0 for 0.0, a new
    NaN for NaN), which is no change."""
    row = dict(row)
    for name in rng.sample(sorted(VALUES), rng.randrange(1, 4)):
        if name == "f" and row["f"] is not None and rng.random() < 0.3:
            row["f"] = math.nan if math.isnan(row["f"]) else -row["f"] if row["f"] == 0 else row["f"]
        else:
            row[name] = maybe_null(rng, lambda: VALUES[name](rng), 0.15)
    return row


def table_pair(seed, kind):
    """Left: random rows, then two rows sharing a key found nowhere else.
    Right: the left rows with 5% deleted and 20% edited, a few of them twice,
    5% inserted rows and two rows sharing a new key, shuffled. A single key
    is null in one left row (kept, so it matches, unless deleted)."""
    rng = random.Random(seed)
    left = [random_row(rng, kind) for _ in range(ROWS)]
    if kind != "compound":
        left[0][KEYS[kind][0]] = None
    right = []
    for row in left:
        roll = rng.random()
        if roll < 0.05:
            continue
        right.append(edited(rng, row) if roll < 0.25 else dict(row))
    right += [edited(rng, row) for row in rng.sample(left, 3)]
    right += [random_row(rng, kind) for _ in range(ROWS // 20)]
    right += [random_row(rng, kind, fresh_key(0)) for _ in range(2)]
    left += [random_row(rng, kind, fresh_key(1)) for _ in range(2)]
    rng.shuffle(right)
    return to_table(left, LEFT_FIELDS), to_table(right, [field_of(n) for n in RIGHT_ORDER])


def field_of(name):
    return next(field for field in LEFT_FIELDS if field.name == name)


def to_table(rows, fields):
    return pa.table({field.name: pa.array([row[field.name] for row in rows], field.type)
                     for field in fields})


# --- The reference --------------------------------------------------------------


def join(left, right, on, how):
    """A join in which null keys match, whatever this polars calls the option."""
    try:
        return left.join(right, on=on, how=how, nulls_equal=True)
    except TypeError:
        return left.join(right, on=on, how=how, join_nulls=True)


def render(value):
    """A non-null cell's text, for the types and value domains used here."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return "NaN" if math.isnan(value) else repr(value)  # quarters: "2.25", "3.0", "-0.0"
    if isinstance(value, datetime.datetime):
        micros = value.microsecond
        fraction = ("" if micros == 0 else f".{micros // 1000:03d}" if micros % 1000 == 0
                    else f".{micros:06d}")
        return value.strftime("%Y-%m-%dT%H:%M:%S") + fraction
    if isinstance(value, datetime.date):
        return value.isoformat()
    return value


def same(old, new):
    both_nan = isinstance(old, float) and math.isnan(old) and math.isnan(new)
    return both_nan or old == new  # and 0.0 == -0.0


def change_of(old, new):
    if old is None:
        return None if new is None else "became_non_null"
    if new is None:
        return "became_null"
    return None if same(old, new) else "value_changed"


def sort_key_text(texts):
    """Missing renderings first, then strings by their bytes, position by position."""
    return [(text is not None, (text or "").encode()) for text in texts]


def reference(left, right, keys):
    """The four results and the summary, from polars group-bys and joins."""
    lf = pl.from_arrow(left).with_row_index("_row")
    rf = pl.from_arrow(right).with_row_index("_row")
    left_keys = lf.group_by(keys).agg(pl.len().alias("left_count"),
                                      pl.col("_row").min().alias("_first_left"))
    right_keys = rf.group_by(keys).agg(pl.len().alias("right_count"),
                                       pl.col("_row").min().alias("_first_right"))
    once_left = join(lf, left_keys.filter(pl.col("left_count") == 1).select(keys), keys, "semi")
    once_right = join(rf, right_keys.filter(pl.col("right_count") == 1).select(keys), keys, "semi")

    def only_in(rows, other):
        return join(rows, other.select(keys), keys, "anti").sort("_row").drop("_row").to_dicts()

    counts = join(left_keys, right_keys, keys, "full").with_columns(
        *(pl.coalesce(name, f"{name}_right") for name in keys),
        pl.col("left_count", "right_count").fill_null(0).cast(pl.Int64))
    duplicates = (counts.filter((pl.col("left_count") > 1) | (pl.col("right_count") > 1))
                  .sort(pl.col("left_count") == 0, "_first_left", "_first_right",
                        nulls_last=True)
                  .select(*keys, "left_count", "right_count"))

    values = [field.name for field in LEFT_FIELDS if field.name not in keys]
    cells, changed_rows = [], 0
    for row in join(once_left, once_right, keys, "inner").to_dicts():
        found = [(ordinal, name, row[name], row[f"{name}_right"], change)
                 for ordinal, name in enumerate(values)
                 if (change := change_of(row[name], row[f"{name}_right"]))]
        changed_rows += bool(found)
        key_texts = [None if row[name] is None else render(row[name]) for name in keys]
        cells += [(sort_key_text(key_texts), ordinal,
                   {**{name: row[name] for name in keys}, "column": name,
                    "old_value": None if old is None else render(old),
                    "new_value": None if new is None else render(new), "change": change})
                  for ordinal, name, old, new, change in found]
    cells.sort(key=lambda record: record[:2])

    both_keys = pl.concat([lf.select(keys), rf.select(keys)]).unique()
    results = {
        "rows_added": only_in(once_right, lf),
        "rows_removed": only_in(once_left, rf),
        "cells_changed": [record for _, _, record in cells],
        "duplicate_keys": duplicates.to_dicts(),
    }
    summary = {
        "columns_added": 0, "columns_removed": 0, "columns_type_changed": 0,
        "rows_added": len(results["rows_added"]), "rows_removed": len(results["rows_removed"]),
        "rows_changed": changed_rows, "duplicate_keys": len(results["duplicate_keys"]),
        "null_keys": both_keys.filter(pl.any_horizontal(pl.col(keys).is_null())).height,
        "cells_changed": len(results["cells_changed"]),
    }
    return results, summary


# --- The comparison -------------------------------------------------------------


def comparable(rows):
    """Rows with NaN made equal to itself, as the engine treats it."""
    return [{name: "NaN" if isinstance(value, float) and math.isnan(value) else value
             for name, value in row.items()} for row in rows]


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("kind", KEYS)
def test_diff_tables_matches_the_polars_reference(seed, kind):
    keys = KEYS[kind]
    left, right = table_pair(seed, kind)
    expected, summary = reference(left, right, keys)
    # The generator must produce every situation, or the comparison proves little.
    assert all(summary[count] > 0 for count in ("rows_added", "rows_removed", "rows_changed",
                                                 "duplicate_keys", "null_keys"))
    assert {record["change"] for record in expected["cells_changed"]} == {
        "value_changed", "became_null", "became_non_null"}

    diff = velmora.diff_tables(left, right, key=keys)
    assert diff.summary() == summary
    assert diff.schema == []
    for name, rows in expected.items():
        assert comparable(pa.table(getattr(diff, name)()).to_pylist()) == comparable(rows), name


@pytest.mark.parametrize("seed", SEEDS)
def test_encodings_of_the_same_values_diff_alike(seed):
    """Dictionary-encoded and large strings on the right are the same column
    type as plain strings on the left: the results are those of the plain
    tables, with the right side's rows in its own types."""
    left, right = table_pair(seed, "string")
    encoded = right.set_column(right.schema.get_field_index("s"), "s",
                               right.column("s").dictionary_encode())
    encoded = encoded.set_column(encoded.schema.get_field_index("name"), "name",
                                 encoded.column("name").cast(pa.large_string()))
    plain = velmora.diff_tables(left, right, key=["name"])
    diff = velmora.diff_tables(left, encoded, key=["name"])
    assert diff.schema == [] and diff.summary() == plain.summary()
    for name in ("rows_removed", "cells_changed", "duplicate_keys"):
        assert pa.table(getattr(diff, name)()).equals(pa.table(getattr(plain, name)())), name
    added = pa.table(diff.rows_added())
    assert added.schema == encoded.schema
    assert comparable(added.to_pylist()) == comparable(pa.table(plain.rows_added()).to_pylist())
