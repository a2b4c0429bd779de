import subprocess
import sys
import textwrap

import pytest

import velmora

PUBLIC_NAMES = [
    "Velmora", "TableDiff", "ArrowTable", "diff_tables", "diff_json", "MaxDepthError",
    "MAX_DEPTH_CEILING",
]


def test_module_adds_its_names_in_order_and_nothing_else():
    names = [name for name in vars(velmora) if not name.startswith("__")]
    assert names == PUBLIC_NAMES
    assert velmora.__doc__ == ""


def test_max_depth_error_and_ceiling():
    assert velmora.MAX_DEPTH_CEILING == 20000
    error = velmora.MaxDepthError
    assert error.__bases__ == (ValueError,)
    assert error.__module__ == "velmora"
    assert error.__name__ == "MaxDepthError"
    assert error.__doc__ == (
        "Raised when diffing two values would need to recurse past the configured "
        "`max_depth` (the same guard `tavrin_core` enforces natively, surfaced here as a "
        "catchable Python exception instead of a native crash). A `ValueError` subclass, so "
        "callers that only catch `ValueError` still catch this."
    )


def test_types_are_named_after_the_module():
    assert velmora.Velmora.__module__ == "velmora"
    assert velmora.Velmora.__qualname__ == "Velmora"
    for cls in (velmora.TableDiff, velmora.ArrowTable):
        with pytest.raises(TypeError, match=rf"^cannot create 'velmora.{cls.__name__}' instances$"):
            cls()


def test_function_signatures_come_from_the_docstrings():
    assert velmora.diff_json.__text_signature__ == "(a, b, ignore_order=False, max_depth=None)"
    assert velmora.diff_tables.__text_signature__ == "(left, right, *, key)"
    assert velmora.Velmora.__text_signature__ == "(t1, t2, ignore_order=False, max_depth=None)"
    assert velmora.Velmora.to_json.__text_signature__ == "($self)"
    assert velmora.Velmora.to_dict.__text_signature__ == "($self)"
    assert velmora.diff_tables.__doc__.splitlines()[0] == "Diffs two Arrow tables."
    assert velmora.diff_json.__module__ == "velmora"


def test_import_works_without_pyarrow():
    # pyarrow is hidden by a finder that refuses it; the table module must not be needed.
    script = textwrap.dedent(
        """
        import sys
        class HidePyarrow:
            def find_spec(self, name, path=None, target=None):
                if name == "pyarrow" or name.startswith("pyarrow."):
                    raise ImportError("pyarrow is hidden for this test")
        sys.meta_path.insert(0, HidePyarrow())
        import velmora
        assert velmora.diff_json('{"a": [1]}', '{"a": [1]}') == "{}"
        assert "pyarrow" not in sys.modules and "_velmora_tables" not in sys.modules
        try:
            velmora.diff_tables(None, None, key=["id"])
        except ImportError as error:
            print(error)
        """
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "velmora's table diffs need pyarrow: pip install velmora[arrow]"


def test_each_module_object_has_its_own_types_and_exception():
    # A second module object from the same extension gets types and an
    # exception of its own, and its classes raise its exception, not the first's.
    import importlib.util
    spec = importlib.util.find_spec("velmora")
    other = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(other)
    for name in ("Velmora", "TableDiff", "ArrowTable", "MaxDepthError"):
        assert getattr(other, name) is not getattr(velmora, name)
    deep = [[[1]]]
    with pytest.raises(other.MaxDepthError):
        other.Velmora(deep, [[[2]]], max_depth=1)
    with pytest.raises(other.MaxDepthError):
        other.diff_json("[[[1]]]", "[[[2]]]", max_depth=1)
    with pytest.raises(velmora.MaxDepthError):
        velmora.Velmora(deep, [[[2]]], max_depth=1)
