"""Diffs bundled JSON documents with velmora.diff_json.

Run with `make demo`.
"""

from pathlib import Path

import velmora

DATA = Path(__file__).parent / "data"


def main() -> None:
    v1 = (DATA / "config_v1.json").read_text()
    v2 = (DATA / "config_v2.json").read_text()
    print("config_v1.json vs config_v2.json (same content, other key order and layout):")
    print("  ", velmora.diff_json(v1, v2))

    broken = (DATA / "config_broken.json").read_text()
    print("config_v1.json vs config_broken.json:")
    try:
        velmora.diff_json(v1, broken)
    except ValueError as error:
        print("  ValueError:", error)


if __name__ == "__main__":
    main()
