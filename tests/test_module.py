"""The module surface: texts, argument conversion and refusal, import, exports."""

import fractions
import math
import shutil
import subprocess
import sys

import numpy as np
import pytest

import vorzi
from conftest import assert_bits_equal
from test_cubic import FCC, bct1_eta, bct1_points, bct2_params, bct2_points
from test_dispatch import FALLBACK

F = np.float32
NAN = math.nan
FOUR = ["kp", "kpuni", "kpeuni", "kps"]

SCALARS = ", ".join(f"arg{i}: float" for i in range(6))
SIGNATURES = {
    "kp": f"({SCALARS}) -> List[List[float[3]]]",
    "kpuni": f"({SCALARS}) -> List[List[float[3]][20]]",
    "kpeuni": "(arg0: numpy.ndarray[numpy.float32[1, 6]]) -> numpy.ndarray[numpy.float32[3, 20]]",
    "kps": "(arg0: numpy.ndarray[numpy.float32[m, 6]])"
    " -> List[numpy.ndarray[numpy.float32[3, 20]]]",
}
DOCSTRINGS = {
    "kp": "A function which return high symmetry K Points.",
    "kpuni": "A function which return high symmetry K Points with the size 20x3,(list type).",
    "kpeuni": "A function which return high symmetry K Points with the size 20x3"
    "(np.ndarray type).",
    "kps": "A function which return high symmetry K Points with the size c*[20x3]"
    " (list of np.ndarray type).",
}


def test_module_docstring():
    assert vorzi.__doc__ == "A function which return high symmetry K Points of cpu"


def test_functions_registered_in_order():
    assert [name for name in vars(vorzi) if name in FOUR] == FOUR
    for name in FOUR:
        assert getattr(vorzi, name).__name__ == name


@pytest.mark.parametrize("name", FOUR)
def test_function_docstring(name):
    # name, rendered signature, a blank line, the function's text, then its numpydoc
    # sections (tests/test_docstrings.py), and a final line break
    doc = getattr(vorzi, name).__doc__
    assert doc.startswith(f"{name}{SIGNATURES[name]}\n\n{DOCSTRINGS[name]}\n\nParameters\n")
    assert doc.endswith("\n") and not doc.endswith("\n\n")


def test_kp_refusal_full_text():
    with pytest.raises(TypeError) as err:
        vorzi.kp(1, 2, 3, 4, 5)
    assert str(err.value) == (
        "kp(): incompatible function arguments. The following argument types are supported:\n"
        "    1. (arg0: float, arg1: float, arg2: float, arg3: float, arg4: float, arg5: float)"
        " -> List[List[float[3]]]\n"
        "\n"
        "Invoked with: 1, 2, 3, 4, 5"
    )


# Calls that no conversion accepts; the message lists the one signature and the reprs.
BAD_CALLS = [
    pytest.param("kp", (1, 2, 3, 4, 5), {}, id="kp-five-args"),
    pytest.param("kp", (1, 2, 3, 4, 5, 6, 7), {}, id="kp-seven-args"),
    pytest.param("kp", (1, 2, 3, 4, 5), {"p5": 6}, id="kp-keyword"),
    pytest.param("kp", (1, 2, 3, 4, 5, 6), {"p6": 6}, id="kp-extra-keyword"),
    pytest.param("kp", ("0", 1, 1, 1, 90, 90), {}, id="kp-str"),
    pytest.param("kp", (0, None, 1, 1, 90, 90), {}, id="kp-None"),
    pytest.param("kp", (0, 1, 1, 1, 90, 1j), {}, id="kp-complex"),
    pytest.param("kp", ([0], 1, 1, 1, 90, 90), {}, id="kp-list"),
    pytest.param("kp", (10**400, 1, 1, 1, 90, 90), {}, id="kp-int-beyond-double"),
    pytest.param("kpuni", (1, 2, 3, 4, 5), {}, id="kpuni-five-args"),
    pytest.param("kpuni", (0, 1, 1, 1, 90, "90"), {}, id="kpuni-str"),
    pytest.param("kpeuni", (), {}, id="kpeuni-no-args"),
    pytest.param("kpeuni", (np.zeros(6), np.zeros(6)), {}, id="kpeuni-two-args"),
    pytest.param("kpeuni", (), {"arg0": np.zeros(6)}, id="kpeuni-keyword"),
    pytest.param("kpeuni", (None,), {}, id="kpeuni-None"),
    pytest.param("kps", (), {}, id="kps-no-args"),
    pytest.param("kps", ("abc",), {}, id="kps-str"),
]


def _expected_message(name, args, kwargs):
    parts = [", ".join(repr(a) for a in args)] if args else []
    if kwargs:
        parts.append("kwargs: " + ", ".join(f"{k}={v!r}" for k, v in kwargs.items()))
    invoked = "; ".join(parts)
    return (
        f"{name}(): incompatible function arguments. The following argument types are"
        f" supported:\n    1. {SIGNATURES[name]}\n\nInvoked with: {invoked}"
    )


@pytest.mark.parametrize("name, args, kwargs", BAD_CALLS)
def test_refused_call_raises_type_error(name, args, kwargs):
    with pytest.raises(TypeError) as err:
        getattr(vorzi, name)(*args, **kwargs)
    assert str(err.value) == _expected_message(name, args, kwargs)


class IndexOnly:
    def __index__(self):
        return 4


class FloatOnly:
    def __float__(self):
        return 4.5


class FloatSub(float):
    pass


# Numbers of every kind for p0, with the lattice a = 2, c = 1.5 of code 4.
BCT1_LATTICE = bct1_points(bct1_eta(1.5, 2))
P0_FORMS = [
    pytest.param(4, BCT1_LATTICE, id="int"),
    pytest.param(True, FCC, id="bool"),
    pytest.param(np.int32(4), BCT1_LATTICE, id="numpy-int32"),
    pytest.param(np.float64(4.5), BCT1_LATTICE, id="numpy-float64"),
    pytest.param(np.float32(4.5), BCT1_LATTICE, id="numpy-float32"),
    pytest.param(IndexOnly(), BCT1_LATTICE, id="__index__"),
    pytest.param(FloatOnly(), BCT1_LATTICE, id="__float__"),
    pytest.param(FloatSub(4.0), BCT1_LATTICE, id="float-subclass"),
    pytest.param(fractions.Fraction(9, 2), BCT1_LATTICE, id="fraction"),
]


@pytest.mark.parametrize("p0, expected", P0_FORMS)
def test_numbers_convert_through_float(p0, expected):
    assert_bits_equal(vorzi.kp(p0, 2, 9, 1.5, 0, 0), expected)


def test_doubles_round_to_nearest_float32():
    # 0.1 and 0.7 round up to float32 (truncation of the double would give other bits);
    # 1e39 lies beyond the float32 range and becomes +inf.
    assert F(0.1).view(np.uint32) == 0x3DCCCCCD
    assert_bits_equal(vorzi.kp(4, 0.1, 9, 0.7, 0, 0), bct1_points(bct1_eta(F(0.7), F(0.1))))
    assert_bits_equal(vorzi.kp(4, 1, 9, 1e39, 0, 0), bct1_points(math.inf))


def test_kp_returns_lists_of_three_python_floats():
    # The first and last two arguments are ints.
    points = vorzi.kp(7, 1.1, 1.7, 2.9, 90, 90)
    assert type(points) is list and len(points) == 9
    for point in points:
        assert type(point) is list and len(point) == 3
        assert all(type(x) is float for x in point)


# p0 is rounded to float32 before it is truncated.
P0_ROUNDING = [
    pytest.param(24.9999999, FALLBACK, id="24.9999999"),
    pytest.param(4.9999999, bct2_points(*bct2_params(1.5, 2)), id="4.9999999"),
]


@pytest.mark.parametrize("p0, expected", P0_ROUNDING)
def test_p0_rounds_to_float32_before_truncation(p0, expected):
    assert_bits_equal(vorzi.kp(p0, 2, 9, 1.5, 0, 0), expected)
    column = vorzi.kpeuni(np.array([p0, 2, 9, 1.5, 0, 0]))[:, : len(expected)]
    assert_bits_equal(column.T, expected)


def test_import_does_not_import_numpy():
    code = (
        "import sys, vorzi\n"
        "vorzi.kp(4, 2, 9, 1.5, 0, 0); vorzi.kpuni(25, 0, 0, 0, 0, 0)\n"
        "assert 'numpy' not in sys.modules, 'numpy imported'\n"
        "vorzi.kpeuni([0, 0, 0, 0, 0, 0])\n"
        "assert 'numpy' in sys.modules\n"
    )
    subprocess.run([sys.executable, "-c", code], check=True, timeout=60)


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm not available")
def test_only_pyinit_is_exported():
    out = subprocess.run(
        ["nm", "-D", "--defined-only", vorzi.__file__],
        check=True, capture_output=True, text=True, timeout=60,
    ).stdout
    names = [line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()]
    assert names == ["PyInit_vorzi"]
