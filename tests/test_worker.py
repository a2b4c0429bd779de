"""Where diffs run: inline on the caller's thread when shallow and small, on a
'velmora-diff' worker thread (with the interpreter lock released) when deep or
large; interruption by Ctrl-C; a worker that cannot start."""

import json
import os
import random
import subprocess
import sys
import textwrap
import threading
import time

import pytest

from velmora import MaxDepthError, Velmora, diff_json


def nest(value, levels):
    for _ in range(levels):
        value = [value]
    return value


def slow_pair(count=8_000, seed=1):
    """Two lists of small ints whose diff takes a noticeable time through the
    sequence matcher, with fewer nodes than make a diff large."""
    rng = random.Random(seed)
    return [rng.randrange(5) for _ in range(count)], [rng.randrange(5) for _ in range(count)]


class ThreadWatch:
    """A Python thread that counts its turns and records the names of the
    process's threads while it can run, that is while the lock is free."""

    def __init__(self):
        self.turns = 0
        self.names = set()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run)

    def _run(self):
        while not self._stop.is_set():
            for task in os.listdir("/proc/self/task"):
                try:
                    with open(f"/proc/self/task/{task}/comm") as comm:
                        self.names.add(comm.read().strip())
                except OSError:
                    pass
            self.turns += 1
            time.sleep(0.002)

    def __enter__(self):
        self._thread.start()
        while self.turns == 0:
            time.sleep(0.001)
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


def watched(call):
    with ThreadWatch() as watch:
        before = watch.turns
        result = call()
        during = watch.turns - before
        names = set(watch.names)
    return result, during, names


def test_shallow_small_diff_runs_inline_holding_the_lock():
    a, b = slow_pair()
    report, turns, names = watched(lambda: Velmora(nest(a, 31), nest(b, 31)))
    assert report  # the ints sit at level 32
    assert "velmora-diff" not in names
    assert turns <= 2  # the watcher did not run during the diff


def test_one_level_deeper_runs_on_the_worker_without_the_lock():
    a, b = slow_pair(20_000)
    deep, turns, names = watched(lambda: Velmora(nest(a, 32), nest(b, 32)))
    assert "velmora-diff" in names
    assert turns > 5
    inline = Velmora(nest(a, 31), nest(b, 31)).to_dict()
    # The same findings, one level further down.
    assert {path.replace("root[0]", "root", 1) for path in deep.to_dict()["values_changed"]} == set(
        inline["values_changed"]
    )


def test_large_shallow_diff_releases_the_lock():
    a, b = slow_pair(20_000)  # 40,000 nodes
    _, turns, names = watched(lambda: Velmora(a, b))
    assert "velmora-diff" in names and turns > 5


def test_ten_thousand_levels_diff_on_the_worker_while_python_runs():
    a, b = slow_pair(20_000)
    t1 = {"deep": nest(1, 10_000), "slow": a}
    t2 = {"deep": nest(2, 10_000), "slow": b}
    report, turns, names = watched(lambda: Velmora(t1, t2, max_depth=20_000))
    assert "velmora-diff" in names and turns > 5
    changed = report.to_dict()["values_changed"]
    assert changed["root['deep']" + "[0]" * 10_000] == {"new_value": 2, "old_value": 1}


def test_max_depth_error_from_the_worker():
    with pytest.raises(MaxDepthError, match=r"^diffing at root(\[0\]){41} would exceed the "
                                            r"configured maximum recursion depth \(40\)"):
        diff_json(json.dumps(nest(1, 50)), json.dumps(nest(2, 50)), max_depth=40)
    # The interpreter lock is back: Python code runs normally afterwards.
    assert Velmora(1, 1).to_json() == "{}"


@pytest.mark.parametrize("levels", [40, 1_000, 19_990])
def test_deep_report_renders_through_the_worker_as_text_built_by_hand(levels):
    report = Velmora(nest([1], levels), "x", max_depth=20_000)
    nested = "[" * (levels + 1) + "1" + "]" * (levels + 1)
    expected = ('{"type_changes":{"root":{"new_type":"str","new_value":"x","old_type":"list",'
                '"old_value":' + nested + "}}}")
    assert report.to_json() == expected
    assert repr(report) == "Velmora(" + expected + ")"
    old_value = report.to_dict()["type_changes"]["root"]["old_value"]
    for _ in range(levels + 1):
        (old_value,) = old_value
    assert old_value == 1


def test_diff_json_releases_the_lock_for_deep_documents():
    a, b = slow_pair(20_000)
    doc_a = json.dumps(nest(a, 40))
    doc_b = json.dumps(nest(b, 40))
    assert len(doc_a) < 64 * 1024  # not large: the depth alone moves it
    text, turns, names = watched(lambda: diff_json(doc_a, doc_b))
    assert "velmora-diff" in names and turns > 5
    assert text == Velmora(nest(a, 40), nest(b, 40)).to_json()


def run_python(script, timeout=120):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True,
                          text=True, timeout=timeout)


def test_deep_documents_on_a_thread_with_a_small_stack():
    # 127 levels, the most JSON allows, diffed from a thread whose stack could
    # not hold the recursion: the worker's stack does.
    result = run_python(
        """
        import threading, velmora
        a = "[" * 127 + "1" + "]" * 127
        b = "[" * 127 + "2" + "]" * 127
        out = []
        threading.stack_size(128 * 1024)
        t = threading.Thread(target=lambda: out.append(velmora.diff_json(a, b)))
        t.start(); t.join()
        print(out[0])
        """)
    assert result.returncode == 0, result.stderr
    path = "root" + "[0]" * 127
    assert result.stdout.strip() == '{"values_changed":{"%s":{"new_value":2,"old_value":1}}}' % path


def test_a_worker_that_cannot_start_raises_and_the_process_lives_on():
    # Little address space left: the worker's stack cannot be reserved.
    result = run_python(
        """
        import resource, velmora
        def nest(v, n):
            for _ in range(n): v = [v]
            return v
        a, b = nest(1, 40), nest(2, 40)
        with open("/proc/self/status") as status:
            size = next(int(l.split()[1]) for l in status if l.startswith("VmSize:")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size + (64 << 20), resource.RLIM_INFINITY))
        try:
            velmora.Velmora(a, b)
        except RuntimeError as error:
            print(error)
        print(velmora.Velmora([1], [2]).to_json())
        print(a == nest(1, 40))
        """)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].startswith("velmora could not spawn its diff worker thread: ")
    assert lines[0] != "velmora could not spawn its diff worker thread: "
    assert lines[1:] == ['{"values_changed":{"root[0]":{"new_value":2,"old_value":1}}}', "True"]


def run_interrupted(setup, call, after, delay):
    """Runs `call` in a fresh interpreter, after `setup`, with SIGINT sent
    `delay` seconds in. Returns how it ended ("interrupted" or "finished"),
    the seconds from the signal to the KeyboardInterrupt, whether a worker
    thread was left, and the text of `after`, evaluated last."""
    script = "\n".join([
        "import os, signal, threading, time",
        textwrap.dedent(setup),
        "sent = []",
        "def interrupt():",
        f"    time.sleep({delay})",
        "    sent.append(time.perf_counter())",
        "    os.kill(os.getpid(), signal.SIGINT)",
        "threading.Thread(target=interrupt).start()",
        "try:",
        f"    {call}",
        "    print('finished', 0)",
        "except KeyboardInterrupt:",
        "    print('interrupted', time.perf_counter() - sent[0])",
        "names = [open(f'/proc/self/task/{t}/comm').read().strip()",
        "         for t in os.listdir('/proc/self/task')]",
        "print('velmora-diff' in names)",
        f"print({after})",
    ])
    result = run_python(script)
    assert result.returncode == 0, result.stderr
    outcome, leftover, after_text = result.stdout.splitlines()
    word, elapsed = outcome.split()
    return word, float(elapsed), leftover == "True", after_text


def test_ctrl_c_stops_a_long_diff_quickly():
    word, elapsed, leftover, after = run_interrupted(
        """
        import random, velmora
        rng = random.Random(1)
        a = [rng.randrange(5) for _ in range(100_000)]
        b = [rng.randrange(5) for _ in range(100_000)]
        """,
        "velmora.Velmora(a, b)", "velmora.Velmora([1], [1]).to_json()", delay=0.5)
    assert word == "interrupted"
    assert elapsed < 0.5  # about 0.1 s; slack for a loaded machine
    assert not leftover and after == "{}"


def test_ctrl_c_stops_the_reading_of_large_documents_quickly():
    word, elapsed, leftover, after = run_interrupted(
        """
        import velmora
        a = "[" + ",".join(['{"id":12345,"tags":["x","y"],"score":0.5}'] * 4_000_000) + "]"
        b = a.replace("12345", "54321", 1)
        """,
        "velmora.diff_json(a, b)", "velmora.diff_json('[1]', '[1]')", delay=0.1)
    assert word == "interrupted"
    assert elapsed < 0.2  # a few thousandths; reading both to the end takes most of a second
    assert not leftover and after == "{}"


def long_tables(rows=1_500_000, batch=65_536):
    """Two sides whose table diff takes a good fraction of a second, each a
    stream whose producer notes when it has yielded its last batch."""
    pa = pytest.importorskip("pyarrow")
    ids = pa.array(range(rows), pa.int64())
    values = pa.array([i % 977 for i in range(rows)], pa.int64())
    table = pa.table({"id": ids, "v": values})
    spooled = threading.Event()

    def right_batches():
        yield from table.to_batches(batch)
        spooled.set()

    left = pa.RecordBatchReader.from_batches(table.schema, table.to_batches(batch))
    right = pa.RecordBatchReader.from_batches(table.schema, right_batches())
    return left, right, spooled


def test_table_diff_releases_the_lock_during_the_engines_passes():
    from velmora import diff_tables

    left, right, spooled = long_tables()
    with ThreadWatch() as watch:
        turns_when_spooled = []
        spooled_watch = threading.Thread(
            target=lambda: turns_when_spooled.append((spooled.wait(60), watch.turns)))
        spooled_watch.start()
        result = diff_tables(left, right, key=["id"])
        after = watch.turns
        spooled_watch.join()
        names = set(watch.names)
    assert result.summary()["rows_changed"] == 0
    # Once both inputs were spooled, the rest of the call ran while Python
    # threads kept running.
    assert turns_when_spooled[0][0]
    assert after - turns_when_spooled[0][1] >= 5
    assert "velmora-diff" in names


def test_ctrl_c_stops_a_long_table_diff():
    pytest.importorskip("pyarrow")
    word, elapsed, leftover, after = run_interrupted(
        """
        import pyarrow as pa, velmora
        rows = 4_000_000
        table = pa.table({"id": pa.array(range(rows), pa.int64()),
                          "v": pa.array([i % 7 for i in range(rows)], pa.int64())})
        other = table.set_column(1, "v", pa.array([i % 5 for i in range(rows)], pa.int64()))
        small = table.slice(0, 3)
        """,
        'velmora.diff_tables(table, other, key=["id"])',
        'velmora.diff_tables(small, small, key=["id"]).summary()["rows_changed"]', delay=1.0)
    assert word == "interrupted"
    assert elapsed < 1.0  # a few tenths of a second; slack for a loaded machine
    assert not leftover and after == "0"
