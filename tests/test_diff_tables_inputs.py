"""The input side of diff_tables: the key argument, the Arrow PyCapsule
producers it reads, how each bad input is refused, the spool files it writes to
the temporary directory, and column types nested deeper than Arrow lets
through. Every test leaves no spool file, descriptor or worker thread behind."""

import ctypes
import errno
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

import duckdb
import pandas
import polars
import pyarrow as pa
import pytest

from velmora import MaxDepthError, diff_tables

NO_CAPSULE = (
    "diff_tables input of type '{}' does not implement the Arrow PyCapsule interface; it must "
    "provide __arrow_c_stream__ (a pyarrow Table or RecordBatchReader, a polars DataFrame, a "
    "DuckDB relation) or __arrow_c_array__ (a pyarrow RecordBatch or StructArray)"
)
SPOOL_ERROR = (
    "{} the temporary directory ({}, overridable with TMPDIR); it may be out of space: {}"
)
TOO_DEEP_FOR_ENGINE = (
    "column {} has an Arrow type nested deeper than the maximum of 128; diffing it could "
    "overflow the native stack, so it is refused"
)
TOO_DEEP_FOR_IMPORTER = (
    "column {} has an Arrow type nested deeper than the 62 levels Arrow's C data importer accepts"
)

ROWS = {"id": [1, 2, 3], "name": ["a", "b", None], "score": [0.5, None, 2.0]}
CHANGED_ROWS = {"id": [1, 2, 3], "name": ["a", "B", None], "score": [0.5, None, 2.0]}


def table(rows=ROWS):
    return pa.table(rows)


# --- what every test leaves behind ----------------------------------------


def worker_threads():
    names = [thread.name for thread in threading.enumerate()]
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/comm") as comm:
                names.append(comm.read().strip())
        except OSError:
            pass  # the thread ended while we looked
    return [name for name in names if name == "velmora-diff"]


def descriptors_into(directory):
    """Open descriptors on files of `directory`; a spool file has no name
    there, but its descriptor still links to "<directory>/#inode (deleted)"."""
    found = []
    for fd in os.listdir("/proc/self/fd"):
        try:
            target = os.readlink(f"/proc/self/fd/{fd}")
        except OSError:
            continue  # the descriptor that lists the directory
        if target.startswith(f"{directory}/"):
            found.append(target)
    return found


@pytest.fixture(autouse=True)
def spool_dir(tmp_path, monkeypatch):
    directory = tmp_path / "spool"
    directory.mkdir()
    monkeypatch.setenv("TMPDIR", str(directory))
    yield directory
    assert os.listdir(directory) == []
    assert descriptors_into(directory) == []
    assert worker_threads() == []


# --- producers ---------------------------------------------------------------


class Spy:
    """A stream producer over `source` that records when it is asked for its
    stream and each batch it hands out, in `log`."""

    def __init__(self, source, log, name):
        self.source, self.log, self.name = source, log, name

    def __arrow_c_stream__(self, requested_schema=None):
        self.log.append(f"{self.name} stream")
        batches = self.source.to_batches()

        def logged():
            for index, batch in enumerate(batches):
                self.log.append(f"{self.name} batch {index}")
                yield batch

        reader = pa.RecordBatchReader.from_batches(self.source.schema, logged())
        return reader.__arrow_c_stream__(requested_schema)


def duckdb_relation(rows):
    return duckdb.sql("SELECT * FROM rows")


PRODUCERS = {
    "pyarrow Table": lambda t: t,
    "pyarrow RecordBatch": lambda t: t.combine_chunks().to_batches()[0],
    "pyarrow RecordBatchReader": lambda t: pa.RecordBatchReader.from_batches(
        t.schema, t.to_batches(max_chunksize=2)
    ),
    "polars DataFrame": polars.from_arrow,
    "pandas DataFrame": lambda t: pa.Table.from_pandas(t.to_pandas()),
    "DuckDB relation": duckdb_relation,
}
NAMES = list(PRODUCERS)


@pytest.mark.parametrize("index", range(len(NAMES)), ids=NAMES)
def test_producers_diff_alike(index):
    """Each producer against the next one round the list: the same rows make
    an empty diff, and a changed cell shows up."""
    produce, other = PRODUCERS[NAMES[index]], PRODUCERS[NAMES[(index + 1) % len(NAMES)]]
    same = diff_tables(produce(table()), other(table()), key=["id"])
    assert set(same.summary().values()) == {0}

    changed = diff_tables(produce(table()), other(table(CHANGED_ROWS)), key=["id"])
    assert changed.summary()["rows_changed"] == 1
    cells = pa.table(changed.cells_changed()).select(["id", "column", "old_value", "new_value"])
    assert cells.to_pylist() == [{"id": 2, "column": "name", "old_value": "b", "new_value": "B"}]


def test_stream_is_preferred_over_array():
    class Both:
        def __arrow_c_stream__(self, requested_schema=None):
            return table().__arrow_c_stream__()

        def __arrow_c_array__(self, requested_schema=None):
            raise AssertionError("read as an array")

    assert diff_tables(Both(), table(), key=["id"]).summary()["rows_changed"] == 0


def test_missing_stream_attribute_falls_back_to_array():
    class ArrayOnly:
        @property
        def __arrow_c_stream__(self):
            raise AttributeError("no stream here")

        def __arrow_c_array__(self, requested_schema=None):
            return table().combine_chunks().to_batches()[0].__arrow_c_array__()

    assert diff_tables(ArrayOnly(), table(), key=["id"]).summary()["rows_changed"] == 0


def test_zero_batch_stream_diffs_like_an_empty_table():
    empty = pa.RecordBatchReader.from_batches(table().schema, [])
    assert (
        diff_tables(empty, table(), key=["id"]).to_json()
        == diff_tables(table().schema.empty_table(), table(), key=["id"]).to_json()
    )


def test_left_is_spooled_whole_before_right_is_touched():
    log = []
    result = diff_tables(
        Spy(pa.Table.from_batches(table().to_batches(max_chunksize=1)), log, "left"),
        Spy(table(CHANGED_ROWS), log, "right"),
        key=["id"],
    )
    assert log == [
        "left stream", "left batch 0", "left batch 1", "left batch 2",
        "right stream", "right batch 0",
    ]
    assert result.summary()["rows_changed"] == 1


# --- the key -----------------------------------------------------------------


class Name(str):
    pass


@pytest.mark.parametrize(
    ("key", "kind", "message"),
    [
        ("id", TypeError,
         'key must be a list of column names, e.g. key=["id"], not a single string'),
        (Name("id"), TypeError,
         'key must be a list of column names, e.g. key=["id"], not a single string'),
        (None, TypeError, "'None' is not an instance of 'Sequence'"),
        (5, TypeError, "'int' object is not an instance of 'Sequence'"),
        ({"id"}, TypeError, "'set' object is not an instance of 'Sequence'"),
        ((name for name in ["id"]), TypeError,
         "'generator' object is not an instance of 'Sequence'"),
        ([1], TypeError, "'int' object is not an instance of 'str'"),
        (["id", b"name"], TypeError, "'bytes' object is not an instance of 'str'"),
        (["\ud800"], UnicodeEncodeError, None),
    ],
    ids=["str", "str subclass", "None", "int", "set", "generator", "int element",
         "bytes element", "lone surrogate"],
)
def test_key_is_refused_before_either_input_is_read(key, kind, message):
    log = []
    with pytest.raises(kind) as raised:
        diff_tables(Spy(table(), log, "left"), Spy(table(), log, "right"), key=key)
    if message is not None:
        assert str(raised.value) == message
    assert log == []


def test_key_iteration_error_propagates():
    error = LookupError("no more names")

    class Names:
        def __len__(self):
            return 1

        def __getitem__(self, index):
            raise error

    with pytest.raises(LookupError) as raised:
        diff_tables(table(), table(), key=Names())
    assert raised.value is error


@pytest.mark.parametrize("key", [["id"], ("id",), [Name("id")], ["id", "id"]],
                         ids=["list", "tuple", "str subclass", "repeated"])
def test_key_sequences_accepted(key):
    assert diff_tables(table(), table(CHANGED_ROWS), key=key).summary()["rows_changed"] == 1


def test_empty_key_reaches_the_engine_after_both_inputs_are_spooled():
    log = []
    with pytest.raises(ValueError) as raised:
        diff_tables(Spy(table(), log, "left"), Spy(table(), log, "right"), key=[])
    assert str(raised.value) == (
        "the key column set is empty; a table diff requires at least one key column"
    )
    assert "right batch 0" in log


def test_column_name_with_a_double_quote_is_escaped():
    with pytest.raises(ValueError) as raised:
        diff_tables(table(), table(), key=['say "hi"'])
    assert str(raised.value) == (
        "key column \"say \\\"hi\\\"\" is missing from the left table's schema"
    )


# --- bad inputs --------------------------------------------------------------


def capsule_error(obj, name):
    """The interpreter's own error for taking capsule `name` out of `obj`."""
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype = ctypes.c_void_p
    get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    with pytest.raises(ValueError) as raised:
        get_pointer(obj, name)
    return str(raised.value)


class ArrowArray(ctypes.Structure):
    _fields_ = [
        ("length", ctypes.c_int64), ("null_count", ctypes.c_int64), ("offset", ctypes.c_int64),
        ("n_buffers", ctypes.c_int64), ("n_children", ctypes.c_int64),
        ("buffers", ctypes.c_void_p), ("children", ctypes.c_void_p),
        ("dictionary", ctypes.c_void_p), ("release", ctypes.c_void_p),
        ("private_data", ctypes.c_void_p),
    ]


def struct_with_null_rows():
    return pa.StructArray.from_arrays(
        [pa.array([1, 2, 3]), pa.array(["a", "b", "c"])], names=["id", "name"],
        mask=pa.array([False, True, False]),
    )


class Producer:
    """An object with the capsule methods given, as plain functions."""

    def __init__(self, stream=None, array=None):
        if stream is not None:
            self.__arrow_c_stream__ = stream
        if array is not None:
            self.__arrow_c_array__ = array


def uncounted_null_rows(requested_schema=None):
    """The struct array's capsules with its null count given as unknown (-1),
    which the C data interface allows and which hides the null rows from a
    check of the count alone."""
    schema, array = struct_with_null_rows().__arrow_c_array__()
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype = ctypes.c_void_p
    get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    ArrowArray.from_address(get_pointer(array, b"arrow_array")).null_count = -1
    return schema, array


def failing_after_one_batch():
    def batches():
        yield table().to_batches()[0]
        raise RuntimeError("the source went away")

    return pa.RecordBatchReader.from_batches(table().schema, batches())


def batch_capsules():
    return table().combine_chunks().to_batches()[0].__arrow_c_array__()


BAD_INPUTS = [
    pytest.param(lambda: 1, TypeError, re.escape(NO_CAPSULE.format("int")), id="int"),
    pytest.param(object, TypeError, re.escape(NO_CAPSULE.format("object")), id="object"),
    pytest.param(
        lambda: Producer(array=lambda requested_schema=None: list(batch_capsules())),
        TypeError, re.escape("Expected __arrow_c_array__ to return a tuple."), id="array list",
    ),
    pytest.param(
        lambda: Producer(stream=lambda requested_schema=None: 5),
        ValueError, re.escape(capsule_error(5, b"arrow_array_stream")), id="stream not a capsule",
    ),
    pytest.param(
        lambda: Producer(stream=lambda requested_schema=None: batch_capsules()[0]),
        ValueError, re.escape(capsule_error(batch_capsules()[0], b"arrow_array_stream")),
        id="stream capsule name",
    ),
    pytest.param(
        lambda: Producer(array=lambda requested_schema=None: batch_capsules()[::-1]),
        ValueError, re.escape(capsule_error(batch_capsules()[1], b"arrow_schema")),
        id="array capsule names",
    ),
    pytest.param(lambda: pa.array([1, 2]), ValueError, re.escape("Unexpected data type Int64"),
                 id="array not a struct"),
    pytest.param(lambda: pa.chunked_array([[1, 2]]), Exception, ".*non-struct type int64.*",
                 id="stream not of structs"),
    pytest.param(failing_after_one_batch, ValueError, "Invalid: .*the source went away.*",
                 id="stream fails mid-way"),
    pytest.param(struct_with_null_rows, Exception, ".*null count.*", id="null struct rows"),
    pytest.param(lambda: Producer(array=uncounted_null_rows), Exception, ".*null count.*",
                 id="uncounted null struct rows"),
    pytest.param(lambda: pa.chunked_array([struct_with_null_rows()]), ValueError,
                 ".*null count.*", id="null struct rows in a stream"),
]


@pytest.mark.parametrize(("make", "kind", "pattern"), BAD_INPUTS)
@pytest.mark.parametrize("side", ["left", "right"])
def test_bad_input_is_refused(make, kind, pattern, side):
    """As the left input the other one is never read; as the right one the
    left's spool file is released."""
    log = []
    good = Spy(table(), log, "good")
    sides = (make(), good) if side == "left" else (good, make())
    with pytest.raises(Exception) as raised:
        diff_tables(*sides, key=["id"])
    assert type(raised.value) is kind
    assert re.fullmatch(pattern, str(raised.value), re.DOTALL)
    assert log == ([] if side == "left" else ["good stream", "good batch 0"])


ERROR = LookupError("the producer's own error")


def raise_error(requested_schema=None):
    raise ERROR


class LookupFails:
    @property
    def __arrow_c_stream__(self):
        raise ERROR


@pytest.mark.parametrize(
    "make",
    [lambda: Producer(stream=raise_error), lambda: Producer(array=raise_error), LookupFails],
    ids=["stream method", "array method", "attribute lookup"],
)
@pytest.mark.parametrize("side", ["left", "right"])
def test_producer_exception_propagates_unchanged(make, side):
    log = []
    good = Spy(table(), log, "good")
    with pytest.raises(LookupError) as raised:
        diff_tables(*((make(), good) if side == "left" else (good, make())), key=["id"])
    assert raised.value is ERROR
    assert log == ([] if side == "left" else ["good stream", "good batch 0"])


# --- the temporary directory ------------------------------------------------


@pytest.mark.parametrize(
    ("place", "shown", "error"),
    [
        (lambda base: os.fsencode(base / "missing"), lambda base: f"{base}/missing",
         errno.ENOENT),
        (lambda base: os.fsencode(base / "file"), lambda base: f"{base}/file", errno.ENOTDIR),
        (lambda base: os.fsencode(base) + b"/n\xe4me", lambda base: f"{base}/n\ufffdme",
         errno.ENOENT),
    ],
    ids=["missing", "a file", "not UTF-8"],
)
def test_unusable_temporary_directory(tmp_path, monkeypatch, place, shown, error):
    (tmp_path / "file").write_text("")
    monkeypatch.setitem(os.environb, b"TMPDIR", place(tmp_path))
    with pytest.raises(ValueError) as raised:
        diff_tables(table(), table(), key=["id"])
    assert str(raised.value) == SPOOL_ERROR.format(
        "could not create a spool file in", shown(tmp_path), os.strerror(error)
    )


# Runs in a child process the scenarios named on its command line, each a
# diff_tables call under a resource limit of its own, and prints what each
# raised and what it left behind. The limits would disturb the test run.
LIMITS_SCRIPT = r"""
import json, os, resource, signal, sys, threading
import pyarrow as pa
from velmora import diff_tables

# A write past RLIMIT_FSIZE then fails with EFBIG instead of killing the process.
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
directory = os.environ["TMPDIR"]
small = pa.table({"id": [1, 2]})
large = pa.table({"id": pa.array(range(100_000), pa.int64())})

def free_descriptors(count):
    found, fd = [], 0
    while len(found) < count:
        try:
            os.fstat(fd)
        except OSError:
            found.append(fd)
        fd += 1
    return found

def attempt(left, limit=None, soft=None):
    saved = resource.getrlimit(limit) if limit is not None else None
    if limit is not None:
        resource.setrlimit(limit, (soft, saved[1]))
    try:
        diff_tables(left, small, key=["id"])
        outcome = ["success", ""]
    except Exception as error:
        outcome = [type(error).__name__, str(error)]
    finally:
        if limit is not None:
            resource.setrlimit(limit, saved)
    leftovers = [os.readlink(f"/proc/self/fd/{fd}") for fd in os.listdir("/proc/self/fd")
                 if os.path.exists(f"/proc/self/fd/{fd}")
                 and os.readlink(f"/proc/self/fd/{fd}").startswith(directory + "/")]
    with_threads = [t for t in os.listdir("/proc/self/task")
                    if open(f"/proc/self/task/{t}/comm").read().strip() == "velmora-diff"]
    return outcome + [leftovers, len(with_threads)]

def unwritable():
    try:
        os.close(os.open(os.path.join(directory, "probe"), os.O_CREAT | os.O_WRONLY))
    except PermissionError:
        return attempt(small)
    os.unlink(os.path.join(directory, "probe"))
    return ["writable"]

def out_of_descriptors(spare):
    diff_tables(small, small, key=["id"])  # opens what a first call opens for good
    return attempt(small, resource.RLIMIT_NOFILE, free_descriptors(spare + 1)[spare])

scenarios = {
    "unwritable": unwritable,
    "full while finishing": lambda: attempt(small, resource.RLIMIT_FSIZE, 100),
    "full while writing": lambda: attempt(large, resource.RLIMIT_FSIZE, 20_000),
    "no descriptor to create": lambda: out_of_descriptors(0),
    "no descriptor to duplicate": lambda: out_of_descriptors(1),
}
print(json.dumps({name: scenarios[name]() for name in sys.argv[1:]}))
"""


def run_limited(*scenarios, prefix=()):
    done = subprocess.run(
        [*prefix, sys.executable, "-c", LIMITS_SCRIPT, *scenarios],
        capture_output=True, text=True, timeout=60,
    )
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def test_spool_fails_when_the_disk_or_descriptors_run_out(spool_dir):
    outcomes = run_limited(
        "full while finishing", "full while writing", "no descriptor to create",
        "no descriptor to duplicate",
    )
    for scenario, what, cause in [
        ("full while finishing", "could not finish writing a spool file in", errno.EFBIG),
        ("full while writing", "could not write table data to a spool file in", errno.EFBIG),
        ("no descriptor to create", "could not create a spool file in", errno.EMFILE),
        ("no descriptor to duplicate", "could not open a spool file in", errno.EMFILE),
    ]:
        kind, message, leftovers, threads = outcomes[scenario]
        assert kind == "ValueError", scenario
        # Arrow words a failed write with the OS error text at the end.
        assert message.startswith(SPOOL_ERROR.format(what, spool_dir, "")), scenario
        assert message.endswith(os.strerror(cause)), scenario
        assert (leftovers, threads) == ([], 0), scenario


def test_spool_fails_in_a_read_only_directory(spool_dir):
    prefix = ()
    if os.geteuid() == 0:
        # Root writes anywhere unless it gives up overriding permissions.
        if shutil.which("setpriv") is None:
            pytest.skip("running as root, without setpriv to drop the override")
        prefix = ("setpriv", "--bounding-set=-dac_override,-dac_read_search")
    spool_dir.chmod(0o555)
    try:
        outcome = run_limited("unwritable", prefix=prefix)["unwritable"]
    finally:
        spool_dir.chmod(0o755)
    if outcome == ["writable"]:
        pytest.skip("the directory stays writable for this user")
    assert outcome == [
        "ValueError",
        SPOOL_ERROR.format("could not create a spool file in", spool_dir,
                           os.strerror(errno.EACCES)),
        [], 0,
    ]


# --- interruption ------------------------------------------------------------


def test_ctrl_c_stops_a_long_spool():
    """Writing a spool file runs without the interpreter lock, so the waiting
    caller sees Ctrl-C (here SIGALRM raising KeyboardInterrupt) before the
    spool ends. The key is missing so that the engine stops at once."""
    batch = pa.record_batch({"id": pa.array(range(10), pa.int64()), "x": pa.array([0.5] * 10)})
    many = pa.Table.from_batches([batch] * 40_000)
    started = time.monotonic()
    with pytest.raises(ValueError, match="missing"):
        diff_tables(many, table(), key=["missing"])
    whole = time.monotonic() - started
    if whole < 0.08:
        pytest.skip("the spool ends too soon to tell an early stop from a late one")

    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.01)
        started = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            diff_tables(many, table(), key=["missing"])
        interrupted = time.monotonic() - started
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert interrupted < whole / 2


# --- nesting -----------------------------------------------------------------


def nested(leaf, levels, wrap=pa.list_):
    for _ in range(levels):
        leaf = wrap(leaf)
    return leaf


def with_deep_column(column_type, name="deep"):
    return pa.table({"id": pa.array([1, 2], pa.int64()), name: pa.nulls(2, column_type)})


def as_batch(t):
    return t.combine_chunks().to_batches()[0]


def test_column_nested_20_levels_diffs_end_to_end():
    deep = nested(pa.int64(), 20)

    def value(leaf):
        for _ in range(20):
            leaf = [leaf]
        return leaf

    left = pa.table({"id": [1, 2], "deep": pa.array([value(1), value(2)], deep), "v": ["a", "b"]})
    right = pa.table({"id": [1, 2], "deep": pa.array([value(1), value(3)], deep), "v": ["a", "c"]})
    for produce in (lambda t: t, as_batch):
        result = diff_tables(produce(left), produce(right), key=["id"])
        # A nested column is carried, not compared; the scalar change is found.
        assert result.summary()["rows_changed"] == 1
        assert pa.table(result.cells_changed())["column"].to_pylist() == ["v"]


# Arrow's C data importer takes a schema node at most 63 levels below the
# table's struct: 62 below a column. A map level holds its entries struct, and
# a dictionary's values sit one level below its indices.
DEEPEST = [
    pytest.param(pa.int64(), pa.list_, 62, id="lists"),
    pytest.param(pa.int64(), lambda t: pa.struct([("a", t)]), 62, id="structs"),
    pytest.param(pa.int64(), lambda t: pa.map_(pa.int32(), t), 31, id="maps"),
    pytest.param(pa.dictionary(pa.int32(), pa.utf8()), pa.list_, 61, id="lists of dictionaries"),
]


@pytest.mark.parametrize(("leaf", "wrap", "levels"), DEEPEST)
@pytest.mark.parametrize("produce", [lambda t: t, as_batch], ids=["stream", "array"])
def test_deepest_column_arrow_imports(leaf, wrap, levels, produce):
    deepest = with_deep_column(nested(leaf, levels, wrap))
    assert diff_tables(produce(deepest), produce(deepest), key=["id"]).summary()["rows_changed"] == 0

    too_deep = with_deep_column(nested(leaf, levels + 1, wrap))
    with pytest.raises(MaxDepthError) as raised:
        diff_tables(produce(too_deep), produce(deepest), key=["id"])
    assert str(raised.value) == TOO_DEEP_FOR_IMPORTER.format('"deep"')


def test_pyarrow_importer_stops_where_velmora_expects():
    """velmora names the column when Arrow's importer would refuse it; if a
    pyarrow upgrade moves the importer's limit, that check must move too."""

    class SchemaOf:
        def __init__(self, levels):
            self.schema = pa.schema([("deep", nested(pa.int64(), levels))])

        def __arrow_c_schema__(self):
            return self.schema.__arrow_c_schema__()

    pa.schema(SchemaOf(62))
    with pytest.raises(pa.ArrowInvalid, match="Recursion level"):
        pa.schema(SchemaOf(63))


def empty_stream(column_type, name="deep"):
    schema = pa.schema([("id", pa.int64()), (name, column_type)])
    return pa.RecordBatchReader.from_batches(schema, [])


@pytest.mark.parametrize(
    ("make", "message"),
    [
        (lambda: with_deep_column(nested(pa.int64(), 128)), TOO_DEEP_FOR_IMPORTER),
        (lambda: with_deep_column(nested(pa.int64(), 129)), TOO_DEEP_FOR_ENGINE),
        (lambda: as_batch(with_deep_column(nested(pa.int64(), 129))), TOO_DEEP_FOR_ENGINE),
        (lambda: empty_stream(nested(pa.int64(), 5000)), TOO_DEEP_FOR_ENGINE),
        (lambda: empty_stream(nested(pa.int64(), 5000, lambda t: pa.struct([("a", t)]))),
         TOO_DEEP_FOR_ENGINE),
    ],
    ids=["128 levels", "129 levels", "129 levels as an array", "5000 levels",
         "5000 levels of structs"],
)
@pytest.mark.parametrize("side", ["left", "right"])
def test_too_deep_column_is_refused_with_its_name(make, message, side):
    log = []
    good = Spy(table(), log, "good")
    with pytest.raises(MaxDepthError) as raised:
        diff_tables(*((make(), good) if side == "left" else (good, make())), key=["id"])
    assert str(raised.value) == message.format('"deep"')
    assert log == ([] if side == "left" else ["good stream", "good batch 0"])


def test_too_deep_column_name_is_quoted():
    with pytest.raises(MaxDepthError) as raised:
        diff_tables(empty_stream(nested(pa.int64(), 63), 'a "b"\n'), table(), key=["id"])
    assert str(raised.value) == TOO_DEEP_FOR_IMPORTER.format('"a \\"b\\"\\n"')
