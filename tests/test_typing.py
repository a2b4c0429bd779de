"""The type stubs that the wheel installs as the package velmora-stubs."""

import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import velmora

ROOT = Path(__file__).resolve().parent.parent
SITE_PACKAGES = {Path(sysconfig.get_paths()[name]).resolve() for name in ("platlib", "purelib")}
INSTALLED_STUB = Path(velmora.__file__).resolve().parent / "velmora-stubs" / "__init__.pyi"

# A run against a build tree (make sanitize) has no wheel, so no stubs beside the module.
pytestmark = pytest.mark.skipif(
    Path(velmora.__file__).resolve().parent not in SITE_PACKAGES,
    reason="velmora is loaded from a build tree, not from an installed wheel",
)



def run(args, **kwargs):
    return subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True, **kwargs)


def test_examples_type_check_strictly_against_the_installed_stubs(tmp_path):
    result = run(["mypy", "--strict", "--verbose", "--cache-dir", str(tmp_path), "examples"],
                 cwd=ROOT)
    assert result.returncode == 0, result.stdout + result.stderr
    # The stubs that mypy read for velmora are the installed ones, not a copy in the tree.
    assert f"Parsing {INSTALLED_STUB} (velmora)" in result.stderr


def test_stubs_agree_with_the_compiled_module(tmp_path):
    # The stubs name pyarrow.Table, and pyarrow ships no types of its own.
    config = tmp_path / "mypy.ini"
    config.write_text("[mypy]\n[mypy-pyarrow.*]\nignore_missing_imports = True\n")
    result = run(["mypy.stubtest", "velmora", "--mypy-config-file", str(config)], cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
