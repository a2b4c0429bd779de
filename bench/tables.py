"""velmora.diff_tables against join-based table diffs in polars and DuckDB,
and datacompy's polars comparison.

The workload: two pyarrow tables of --rows rows each (default 10,000,000),
with an Int64 key "id" and eight value columns: Int64, Float64, a Utf8 of 10
to 14 bytes (12 on average), Timestamp(us, "UTC"), Boolean, Decimal128(18, 4),
Date32 and a dictionary of Utf8 (1,000 values), about 1% nulls in each value
column, in record batches of 65,536 rows. They are generated with numpy
(vectorized, fixed seed). The right table is the left one with 1% of its rows
changed in one value column each, 0.5% removed and as many new ids added at
the end.

Every tool produces the same four results: the rows added, the rows removed,
the changed cells in long form (key, column, old and new value as text) and
the keys found more than once on a side with their counts:

- velmora: diff_tables(left, right, key=["id"]);
- polars: lazy group-bys for the key counts, semi and anti joins for the keys
  found once, an inner join compared column by column with ne_missing, and
  the changed rows collected with the other three results (collect_all), then
  melted into cells cast to text; the frames taken from pyarrow without
  rechunking;
- DuckDB: a FULL OUTER JOIN of the rows whose key is found once on its side,
  kept where one side is missing or a column IS DISTINCT FROM the other, from
  which the three row results are selected (one UNION ALL branch per column
  for the cells), and one group-by for the duplicate keys; results fetched as
  Arrow tables;
- datacompy: PolarsCompare(left, right, join_columns="id") and all_mismatch(),
  where it runs (it has no report of duplicate keys, and gives the changed
  rows wide, not one row per cell).

The parent writes both tables once to Arrow IPC files. Each tool then runs
once, in a fresh child process that loads the two files into memory, hands
freed heap back (malloc_trim), notes its resident size and resets the
kernel's resident high-water mark (writing "5" to /proc/self/clear_refs), then
times the tool's call; the peak memory above the inputs is VmHWM after the
call minus VmRSS before it. A child is stopped after --timeout seconds or
when its resident size passes --memory-budget GB.

Printed: wall time per tool, the ratio velmora / polars (target: at most
1.0), the peak memory above the inputs per tool, the ratio velmora / polars
(target: at most 0.5), and the result counts of each tool. The share of
velmora's time taken by each pass of its engine is not exposed from Python
(bench/table_diff_bench.cc measures it). Run with `python bench/tables.py`
after `make bench` has installed the bench extra.
"""

import argparse
import ctypes
import json
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import pyarrow as pa

SEED = 20
BATCH_ROWS = 65_536
CATEGORIES = 1_000
NULL_SHARE = 0.01
CHANGED_SHARE = 0.01
REMOVED_SHARE = 0.005
ADDED_SHARE = 0.005

TARGET_TIME = 1.0
TARGET_MEMORY = 0.5

KEY = "id"
VALUE_COLUMNS = ["count", "score", "label", "seen", "flag", "amount", "day", "category"]
SCHEMA = pa.schema([
    pa.field(KEY, pa.int64(), nullable=False),
    pa.field("count", pa.int64()),
    pa.field("score", pa.float64()),
    pa.field("label", pa.string()),
    pa.field("seen", pa.timestamp("us", "UTC")),
    pa.field("flag", pa.bool_()),
    pa.field("amount", pa.decimal128(18, 4)),
    pa.field("day", pa.date32()),
    pa.field("category", pa.dictionary(pa.int32(), pa.string())),
])
TOOLS = ["velmora", "polars", "duckdb", "datacompy"]


# --- The workload ---------------------------------------------------------------


def random_columns(rng, ids):
    """The value columns of rows with these ids, as numpy arrays (the strings
    as a letter matrix and lengths), and each column's validity."""
    n = len(ids)
    columns = {
        "count": rng.integers(-10**9, 10**9, n),
        "score": np.round(rng.normal(0, 1000, n), 3),
        "label_letters": rng.integers(ord("a"), ord("z") + 1, (n, 14), dtype=np.uint8),
        "label_lengths": rng.integers(10, 15, n),
        "seen": rng.integers(1_500_000_000_000_000, 1_800_000_000_000_000, n),
        "flag": rng.random(n) < 0.5,
        "amount": rng.integers(-10**13, 10**13, n),  # unscaled, 4 decimal places
        "day": rng.integers(0, 25_000, n, dtype=np.int32),
        "category": rng.integers(0, CATEGORIES, n, dtype=np.int32),
    }
    valid = {name: rng.random(n) >= NULL_SHARE for name in VALUE_COLUMNS}
    return {KEY: ids, **columns}, valid


def change_rows(rng, columns, valid, rows):
    """Changes one value column, drawn at random, in each of these rows; a
    null cell becomes valid, so that every change is a changed cell."""
    which = rng.integers(0, len(VALUE_COLUMNS), len(rows))
    for index, name in enumerate(VALUE_COLUMNS):
        picked = rows[which == index]
        valid[name][picked] = True
        if name == "label":
            letters = columns["label_letters"]
            letters[picked, 0] = np.where(letters[picked, 0] == ord("z"), ord("a"),
                                          letters[picked, 0] + 1)
        elif name == "flag":
            columns["flag"][picked] = ~columns["flag"][picked]
        elif name == "category":
            columns["category"][picked] = (columns["category"][picked] + 1) % CATEGORIES
        else:
            columns[name][picked] += 1


def take(columns, valid, rows):
    return ({name: values[rows] for name, values in columns.items()},
            {name: mask[rows] for name, mask in valid.items()})


def concat(first, second):
    return {name: np.concatenate([first[name], second[name]]) for name in first}


def to_table(columns, valid):
    n = len(columns[KEY])

    def bitmap(name):
        return pa.py_buffer(np.packbits(valid[name], bitorder="little"))

    def fixed(name, type_, values):
        return pa.Array.from_buffers(type_, n, [bitmap(name), pa.py_buffer(values)])

    lengths = columns["label_lengths"]
    offsets = np.zeros(n + 1, dtype=np.int32)
    np.cumsum(lengths, out=offsets[1:])
    keep = np.arange(14) < lengths[:, None]
    label_bytes = columns["label_letters"][keep]  # row by row, each row's first letters
    amount = np.empty((n, 2), dtype=np.int64)
    amount[:, 0] = columns["amount"]
    amount[:, 1] = np.where(columns["amount"] < 0, -1, 0)  # sign extension to 128 bits
    names = pa.array([f"category-{k:04d}" for k in range(CATEGORIES)])
    indices = pa.Array.from_buffers(pa.int32(), n, [bitmap("category"),
                                                    pa.py_buffer(columns["category"])])
    arrays = [
        pa.array(columns[KEY]),
        fixed("count", pa.int64(), columns["count"]),
        fixed("score", pa.float64(), columns["score"]),
        pa.Array.from_buffers(pa.string(), n, [bitmap("label"), pa.py_buffer(offsets),
                                               pa.py_buffer(label_bytes)]),
        fixed("seen", pa.timestamp("us", "UTC"), columns["seen"]),
        pa.Array.from_buffers(pa.bool_(), n, [bitmap("flag"), pa.py_buffer(
            np.packbits(columns["flag"], bitorder="little"))]),
        fixed("amount", pa.decimal128(18, 4), amount),
        fixed("day", pa.date32(), columns["day"]),
        pa.DictionaryArray.from_arrays(indices, names),
    ]
    return pa.Table.from_arrays(arrays, schema=SCHEMA)


def workload(rows):
    """(left, right, expected counts) as pyarrow tables."""
    rng = np.random.default_rng(SEED)
    columns, valid = random_columns(rng, np.arange(rows, dtype=np.int64))
    left = to_table(columns, valid)
    fate = rng.permutation(rows)
    removed = np.sort(fate[:int(rows * REMOVED_SHARE)])
    changed = np.sort(fate[len(removed):len(removed) + int(rows * CHANGED_SHARE)])
    # The left table shares the numpy buffers: the right side changes copies.
    columns = {name: values.copy() for name, values in columns.items()}
    valid = {name: mask.copy() for name, mask in valid.items()}
    change_rows(rng, columns, valid, changed)
    kept = np.ones(rows, dtype=bool)
    kept[removed] = False
    added = int(rows * ADDED_SHARE)
    new_columns, new_valid = random_columns(rng, np.arange(rows, rows + added, dtype=np.int64))
    columns, valid = take(columns, valid, kept)
    right = to_table(concat(columns, new_columns), concat(valid, new_valid))
    expected = {"rows_added": added, "rows_removed": len(removed),
                "cells_changed": len(changed), "duplicate_keys": 0}
    return left, right, expected


def write_ipc(table, path):
    with pa.OSFile(str(path), "wb") as sink, pa.ipc.new_file(sink, table.schema) as writer:
        writer.write_table(table, max_chunksize=BATCH_ROWS)


def read_ipc(path):
    with pa.OSFile(str(path), "rb") as source:  # read into memory, not mapped
        return pa.ipc.open_file(source).read_all()


# --- The tools ----------------------------------------------------------------------


def run_velmora(left, right):
    import velmora

    diff = velmora.diff_tables(left, right, key=[KEY])
    return {name: len(getattr(diff, name)()) for name in
            ("rows_added", "rows_removed", "cells_changed", "duplicate_keys")}


def run_polars(left, right):
    import polars as pl

    def join(a, b, how):
        return a.join(b, on=KEY, how=how, nulls_equal=True)

    lf = pl.from_arrow(left, rechunk=False).lazy()
    rf = pl.from_arrow(right, rechunk=False).lazy()
    left_counts = lf.group_by(KEY).agg(pl.len().alias("left_count"))
    right_counts = rf.group_by(KEY).agg(pl.len().alias("right_count"))
    duplicates = (join(left_counts, right_counts, "full").with_columns(
        pl.coalesce(KEY, f"{KEY}_right"), pl.col("left_count", "right_count").fill_null(0))
        .filter((pl.col("left_count") > 1) | (pl.col("right_count") > 1))
        .select(KEY, "left_count", "right_count"))
    left_once = join(lf, left_counts.filter(pl.col("left_count") == 1).select(KEY), "semi")
    right_once = join(rf, right_counts.filter(pl.col("right_count") == 1).select(KEY), "semi")
    added = join(right_once, lf.select(KEY), "anti")
    removed = join(left_once, rf.select(KEY), "anti")

    def differs(name):
        return pl.col(name).ne_missing(pl.col(f"{name}_right"))

    changed = join(left_once, right_once, "inner").filter(
        pl.any_horizontal(differs(name) for name in VALUE_COLUMNS))
    added, removed, changed, duplicates = pl.collect_all([added, removed, changed, duplicates])
    # The changed rows are few: melting them into cells once they are
    # collected keeps the join out of each column's branch.
    cells = pl.concat([
        changed.filter(differs(name)).select(
            KEY, pl.lit(name).alias("column"), pl.col(name).cast(pl.String).alias("old_value"),
            pl.col(f"{name}_right").cast(pl.String).alias("new_value"))
        for name in VALUE_COLUMNS])
    return {"rows_added": added.height, "rows_removed": removed.height,
            "cells_changed": cells.height, "duplicate_keys": duplicates.height}


def run_duckdb(left, right):
    import duckdb

    con = duckdb.connect()
    con.register("left_t", left)
    con.register("right_t", right)
    columns = [KEY, *VALUE_COLUMNS]

    def side(prefix):
        return ", ".join(f'{prefix}."{name}" AS "{prefix}_{name}"' for name in columns)

    def once(table):
        return (f'(SELECT *, true AS present FROM {table} WHERE "{KEY}" IN '
                f'(SELECT "{KEY}" FROM {table} GROUP BY "{KEY}" HAVING count(*) = 1))')

    distinct = " OR ".join(f'l."{name}" IS DISTINCT FROM r."{name}"' for name in VALUE_COLUMNS)
    con.execute(f"""
        CREATE TEMP TABLE differing AS
        SELECT {side("l")}, l.present AS l_present, {side("r")}, r.present AS r_present
        FROM {once("left_t")} l FULL OUTER JOIN {once("right_t")} r
          ON l."{KEY}" IS NOT DISTINCT FROM r."{KEY}"
        WHERE l.present IS NULL OR r.present IS NULL OR {distinct}""")

    def from_side(prefix, missing):
        names = ", ".join(f'"{prefix}_{name}" AS "{name}"' for name in columns)
        return f"SELECT {names} FROM differing WHERE {missing}_present IS NULL"

    cells = " UNION ALL ".join(
        f'SELECT "l_{KEY}" AS "{KEY}", \'{name}\' AS "column", '
        f'CAST("l_{name}" AS VARCHAR) AS old_value, CAST("r_{name}" AS VARCHAR) AS new_value '
        f'FROM differing WHERE l_present AND r_present AND "l_{name}" IS DISTINCT FROM "r_{name}"'
        for name in VALUE_COLUMNS)
    duplicates = f"""
        SELECT "{KEY}", count(*) FILTER (WHERE side = 0) AS left_count,
               count(*) FILTER (WHERE side = 1) AS right_count
        FROM (SELECT "{KEY}", 0 AS side FROM left_t UNION ALL SELECT "{KEY}", 1 FROM right_t)
        GROUP BY "{KEY}" HAVING left_count > 1 OR right_count > 1"""
    def fetch(sql):
        relation = con.sql(sql)
        to_arrow = getattr(relation, "to_arrow_table", None) or relation.fetch_arrow_table  # older
        return to_arrow()

    results = {name: fetch(sql) for name, sql in [
        ("rows_added", from_side("r", "l")), ("rows_removed", from_side("l", "r")),
        ("cells_changed", cells), ("duplicate_keys", duplicates)]}
    return {name: table.num_rows for name, table in results.items()}


def run_datacompy(left, right):
    import datacompy
    import polars as pl

    compare = datacompy.PolarsCompare(pl.from_arrow(left, rechunk=False),
                                      pl.from_arrow(right, rechunk=False), join_columns=KEY)
    mismatch = compare.all_mismatch()
    cells = sum(stat["unequal_cnt"] for stat in compare.column_stats if stat["column"] != KEY)
    return {"rows_added": len(compare.df2_unq_rows), "rows_removed": len(compare.df1_unq_rows),
            "cells_changed": cells, "duplicate_keys": None, "rows_changed": mismatch.height}


RUNNERS = {"velmora": run_velmora, "polars": run_polars, "duckdb": run_duckdb,
           "datacompy": run_datacompy}


# --- Measuring in a child -------------------------------------------------------------


def status_bytes(field, pid="self"):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field):
            return int(line.split()[1]) * 1024
    raise RuntimeError(f"{field} is missing from /proc/{pid}/status")


def child(tool, left_path, right_path):
    """Loads the inputs, runs one tool, prints its figures as JSON."""
    if tool in ("polars", "datacompy"):
        import polars  # noqa: F401  (its import is not the tool's memory)
    if tool == "datacompy":
        import datacompy  # noqa: F401
    if tool == "duckdb":
        import duckdb  # noqa: F401
    if tool == "velmora":
        import velmora  # noqa: F401
    left, right = read_ipc(left_path), read_ipc(right_path)
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    base = status_bytes("VmRSS:")
    Path("/proc/self/clear_refs").write_text("5")  # VmHWM := VmRSS
    reset = status_bytes("VmHWM:") <= base + (1 << 20)
    start = time.perf_counter()
    counts = RUNNERS[tool](left, right)
    seconds = time.perf_counter() - start
    peak = (status_bytes("VmHWM:") if reset
            else resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)
    print(json.dumps({"seconds": seconds, "peak": peak - base, "inputs": base,
                      "hwm_reset": reset, "counts": counts}))


def measure(tool, left_path, right_path, timeout, budget):
    """Runs one tool in a fresh process: (figures, None) or (None, why not)."""
    command = [sys.executable, __file__, "--child", tool, str(left_path), str(right_path)]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    started, largest = time.monotonic(), 0
    while process.poll() is None:
        try:
            largest = max(largest, status_bytes("VmRSS:", process.pid))
        except (OSError, RuntimeError):
            pass
        why = (f"did not finish within {timeout} s" if time.monotonic() - started > timeout
               else f"passed the {budget / 2**30:.0f} GB memory budget" if largest > budget
               else None)
        if why:
            process.kill()
            process.wait()
            return None, why
        time.sleep(0.1)
    out, err = process.communicate()
    if process.returncode != 0:
        return None, f"failed: {err.strip().splitlines()[-1] if err.strip() else process.returncode}"
    return json.loads(out.strip().splitlines()[-1]), None


# --- The report --------------------------------------------------------------------


def ratio_line(label, ours, theirs, target):
    if ours is None or theirs is None:
        return f"{label:<44} {'-':>8}  target <= {target:g}  n/a"
    ratio = ours / theirs
    return (f"{label:<44} {ratio:8.2f}  target <= {target:g}  "
            f"{'met' if ratio <= target else 'MISS'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=10_000_000)
    parser.add_argument("--timeout", type=float, default=900, help="seconds per tool")
    parser.add_argument("--memory-budget", type=float, default=16, help="GB per tool")
    parser.add_argument("--tools", default=",".join(TOOLS))
    parser.add_argument("--child", nargs=3, metavar=("TOOL", "LEFT", "RIGHT"),
                        help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(*args.child)
        return

    progress = lambda message: print(message, file=sys.stderr, flush=True)  # noqa: E731
    figures, notes = {}, []
    with tempfile.TemporaryDirectory() as tmp:
        progress(f"generating {args.rows:,} rows per side ...")
        left, right, expected = workload(args.rows)
        input_bytes = left.nbytes + right.nbytes
        left_path, right_path = Path(tmp) / "left.arrow", Path(tmp) / "right.arrow"
        write_ipc(left, left_path)
        write_ipc(right, right_path)
        del left, right
        for tool in args.tools.split(","):
            progress(f"{tool} ...")
            figures[tool], why = measure(tool, left_path, right_path, args.timeout,
                                         args.memory_budget * 2**30)
            if why:
                notes.append(f"{tool}: {why}")

    print(f"{args.rows:,} rows per side ({input_bytes / 2**30:.2f} GiB of Arrow data on both "
          f"sides), 1% changed in one column, 0.5% removed, 0.5% added")
    print(f"expected: {expected}")
    print(f"{'tool':<10} {'wall s':>8} {'peak above inputs MiB':>22}  counts")
    for tool, figure in figures.items():
        if figure is None:
            print(f"{tool:<10} {'-':>8} {'-':>22}  -")
            continue
        print(f"{tool:<10} {figure['seconds']:8.2f} {figure['peak'] / 2**20:22.0f}  "
              f"{figure['counts']}")
        if not figure["hwm_reset"]:
            notes.append(f"{tool}: the high-water mark could not be reset; its peak is the "
                         "process's whole peak (ru_maxrss) minus its size after loading")
        shown = {name: value for name, value in figure["counts"].items() if name in expected}
        if tool != "datacompy" and shown != expected:
            notes.append(f"{tool}: CHECK FAILED: counts differ from the expected ones")

    def value(tool, name):
        figure = figures.get(tool)
        return None if figure is None else figure[name]

    print(ratio_line("wall time, velmora / polars", value("velmora", "seconds"),
                     value("polars", "seconds"), TARGET_TIME))
    print(ratio_line("peak memory above inputs, velmora / polars", value("velmora", "peak"),
                     value("polars", "peak"), TARGET_MEMORY))
    for other in ("duckdb", "datacompy"):
        for label, name in (("wall time", "seconds"), ("peak memory", "peak")):
            ours, theirs = value("velmora", name), value(other, name)
            if ours is not None and theirs is not None:
                print(f"{f'{label}, velmora / {other}':<44} {ours / theirs:8.2f}")
    print("velmora's time by engine pass: not exposed from Python")
    for note in notes:
        print(f"note: {note}")


if __name__ == "__main__":
    main()
