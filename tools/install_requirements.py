"""Installs what pyproject.toml asks for into the running interpreter's environment.

Usage: install_requirements.py [extra ...]

Always installs the build requirements (velmora is built without build isolation
so that its CMake build directory persists between runs) plus the build tools,
then the named optional-dependency groups.
"""

import subprocess
import sys
import tomllib
from pathlib import Path

BUILD_TOOLS = ["cmake>=3.26", "ninja"]


def main(extras: list[str]) -> None:
    project = tomllib.loads((Path(__file__).parent.parent / "pyproject.toml").read_text())
    wanted = list(project["build-system"]["requires"]) + BUILD_TOOLS
    optional = project["project"].get("optional-dependencies", {})
    for extra in extras:
        wanted += optional[extra]
    subprocess.check_call([sys.executable, "-m", "pip", "install", "--quiet", *wanted])


if __name__ == "__main__":
    main(sys.argv[1:])
