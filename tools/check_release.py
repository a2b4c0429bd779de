"""Checks a release in dist/: the manylinux wheel and the sdist, each in a
fresh virtual environment.

Usage: check_release.py DIST

- The wheel installs with its arrow extra, and its private table module
  loads the Arrow libraries that pyarrow ships through its RUNPATH alone,
  before pyarrow itself is imported; a table diff then runs.
- The sdist builds from source (with build isolation, as pip does for users)
  and passes the test suite it carries.
"""

import subprocess
import sys
import tarfile
import tempfile
import venv
from pathlib import Path

SMOKE = """
import sys
import _velmora_tables  # its RUNPATH must find libarrow before pyarrow is imported
assert "pyarrow" not in sys.modules
import pyarrow as pa, velmora
diff = velmora.diff_tables(pa.table({"id": [1, 2]}), pa.table({"id": [2, 3]}), key=["id"])
assert diff.summary()["rows_added"] == 1, diff
print("wheel ok:", diff)
"""


def fresh_venv(where: Path) -> Path:
    venv.create(where, with_pip=True)
    python = where / "bin" / "python"
    subprocess.check_call([python, "-m", "pip", "install", "--quiet", "--upgrade", "pip"])
    return python


def only(pattern: str, dist: Path) -> Path:
    found = sorted(dist.glob(pattern))
    if len(found) != 1:
        sys.exit(f"expected one {pattern} in {dist}, found {found}")
    return found[0]


def check_wheel(wheel: Path, scratch: Path) -> None:
    python = fresh_venv(scratch / "wheel-venv")
    subprocess.check_call([python, "-m", "pip", "install", "--quiet", f"{wheel}[arrow]"])
    subprocess.check_call([python, "-c", SMOKE], cwd=scratch)


def check_sdist(sdist: Path, scratch: Path) -> None:
    python = fresh_venv(scratch / "sdist-venv")
    subprocess.check_call([python, "-m", "pip", "install", "--quiet", f"{sdist}[test]"])
    with tarfile.open(sdist) as archive:
        archive.extractall(scratch / "sdist", filter="data")
    (source,) = (scratch / "sdist").iterdir()
    # Run from the unpacked tree's tests against the installed package.
    subprocess.check_call([python, "-m", "pytest", "-q", "-p", "no:cacheprovider", "--run-slow",
                           "tests"], cwd=source)
    print("sdist ok:", sdist.name)


def main(dist: Path) -> None:
    with tempfile.TemporaryDirectory() as scratch:
        check_wheel(only("*manylinux*.whl", dist), Path(scratch))
        check_sdist(only("*.tar.gz", dist), Path(scratch))


if __name__ == "__main__":
    main(Path(sys.argv[1]))
