"""Running out of address space mid-call is a MemoryError, never a crash.

Each case runs in a child process that builds its inputs, then caps its own
address space a few MiB above what it already uses and makes the call.
"""

import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(
    """
    import json, resource, sys
    import velmora

    headroom_mib, entry = int(sys.argv[1]), sys.argv[2]
    a = {f"key{i}": i for i in range(200_000)}
    b = dict(a, key7="changed", extra=[1, 2, 3])
    text_a, text_b = json.dumps(a), json.dumps(b)
    expected = (
        '{"dictionary_item_added":{"root[\\'extra\\']":[1,2,3]},'
        '"type_changes":{"root[\\'key7\\']":{"new_type":"str","new_value":"changed",'
        '"old_type":"int","old_value":7}}}'
    )

    def address_space():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    limit = address_space() + headroom_mib * 1024 * 1024
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        if entry == "diff_json":
            result = velmora.diff_json(text_a, text_b)
        else:
            result = velmora.Velmora(a, b).to_json()
    except MemoryError:
        print("MemoryError")
    else:
        print("ok" if result == expected else "WRONG " + result[:200])
    """
)


def run_capped(headroom_mib, entry):
    child = subprocess.run(
        [sys.executable, "-c", CHILD, str(headroom_mib), entry],
        capture_output=True,
        text=True,
        timeout=120,
    )
    return child.returncode, child.stdout.strip(), child.stderr[-500:]


@pytest.mark.slow
@pytest.mark.parametrize("entry", ["diff_json", "Velmora"])
def test_every_headroom_ends_in_memory_error_or_the_right_report(entry):
    outcomes = {}
    # 1 to 30 MiB is too little for these inputs; 128 MiB is enough.
    for headroom in [*range(1, 31), 128]:
        code, out, err = run_capped(headroom, entry)
        assert code == 0, f"{headroom} MiB: exit {code}\n{err}"
        assert out in ("MemoryError", "ok"), f"{headroom} MiB: {out}\n{err}"
        outcomes[headroom] = out
    assert outcomes[128] == "ok"
