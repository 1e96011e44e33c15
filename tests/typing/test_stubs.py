"""The installed stubs (vorzi-stubs) against the module they describe.

The static checks themselves (mypy --strict on usage_ok.py and usage_bad.py) run in
.ci/run; here the stubs are held against the compiled module: the same functions in the
same order, the same number of positional arguments, the same docstrings, and the calls
the stubs accept or refuse behave so at run time too.
"""

import ast
import importlib.util
import pathlib
import re
import runpy

import pytest

import vorzi

HERE = pathlib.Path(__file__).parent


def installed_stub() -> ast.Module:
    found = importlib.util.find_spec("vorzi")
    assert found is not None and found.origin is not None
    path = pathlib.Path(found.origin).parent / "vorzi-stubs" / "__init__.pyi"
    assert path.is_file(), f"no stub package installed beside {found.origin}"
    return ast.parse(path.read_text(encoding="utf-8"))


STUB = installed_stub()
STUB_FUNCTIONS = {n.name: n for n in STUB.body if isinstance(n, ast.FunctionDef)}
MODULE_FUNCTIONS = [n for n, v in vars(vorzi).items() if not n.startswith("_") and callable(v)]


def test_same_functions_in_registration_order():
    assert list(STUB_FUNCTIONS) == MODULE_FUNCTIONS


def test_module_docstring():
    assert ast.get_docstring(STUB, clean=False) == vorzi.__doc__


@pytest.mark.parametrize("name", MODULE_FUNCTIONS)
def test_function_docstring_and_arity(name):
    # __doc__ is "name(arg0: ..., ...) -> result", a blank line, the docstring, "\n".
    signature, docstring = getattr(vorzi, name).__doc__.split("\n\n", 1)
    stub = STUB_FUNCTIONS[name]
    assert ast.get_docstring(stub, clean=False) == docstring.removesuffix("\n")
    arity = len(re.findall(r"\barg\d+:", signature))
    assert [len(stub.args.posonlyargs), len(stub.args.args), len(stub.args.kwonlyargs)] == [arity, 0, 0]
    assert stub.args.vararg is None and stub.args.kwarg is None


def test_calls_the_stubs_accept_run():
    runpy.run_path(str(HERE / "usage_ok.py"))


def bad_calls():
    lines = (HERE / "usage_bad.py").read_text(encoding="utf-8").splitlines()
    for line in lines:
        code, _, why = line.partition("  # error: ")
        if why and code.startswith("vorzi."):
            yield pytest.param(code, id=why.replace(" ", "-"))


@pytest.mark.parametrize("code", list(bad_calls()))
def test_calls_the_stubs_refuse_fail(code):
    import numpy as np

    with pytest.raises((TypeError, AttributeError)):
        exec(code, {"vorzi": vorzi, "np": np})
