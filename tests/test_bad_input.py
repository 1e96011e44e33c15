"""Bad input: every argument that conversion refuses raises TypeError, computes nothing,
changes nothing it was given and leaves the module working.

The binding library clears whatever error a failed conversion raised (a raising
__float__, NumPy refusing a cast, an int too large for a double) and reports the call as
incompatible: always TypeError with its standard message, never the conversion's own
error, and nothing chained to it.
"""

import copy
import sys
import warnings

import numpy as np
import pytest

import vorzi
from conftest import assert_bits_equal


class FloatRaises:
    def __float__(self):
        raise ZeroDivisionError("no float")

    def __repr__(self):
        return "FloatRaises()"


class FloatInterrupted:
    def __float__(self):
        raise KeyboardInterrupt

    def __repr__(self):
        return "FloatInterrupted()"


class FloatNotFloat:
    def __float__(self):
        return "1.5"

    def __repr__(self):
        return "FloatNotFloat()"


class IndexRaises:
    def __index__(self):
        raise OverflowError("no index")

    def __repr__(self):
        return "IndexRaises()"


class ReprRaises:
    def __repr__(self):
        raise RuntimeError("no repr")


class FloatSubclassRaises(float):
    """A float subclass: its value is read directly, its __float__ never called."""

    def __float__(self):
        raise ZeroDivisionError("not called")


GOOD = (7, 1.1, 1.7, 2.9, 90, 90)
GOOD_ROW = np.array(GOOD, np.float32)


def scalar_calls(arity):
    """(id, args, kwargs) that fail for a function of arity numbers (kp, kpuni: 6)."""
    good = GOOD[:arity]
    bad_values = [
        ("str", "0"),
        ("bytes", b"1"),
        ("None", None),
        ("complex", 1j),
        ("list", [1.0]),
        ("int-2**1024", 2**1024),
        ("int-minus-10**400", -(10**400)),
        ("float-raises", FloatRaises()),
        ("float-raises-KeyboardInterrupt", FloatInterrupted()),
        ("float-returns-str", FloatNotFloat()),
        ("index-raises", IndexRaises()),
        ("no-number-repr-raises", ReprRaises()),
    ]
    yield "no-arguments", (), {}
    if arity > 1:
        yield "one-argument-short", good[:-1], {}
        yield "one-short-and-a-keyword", good[:-1], {"p5": 90}
    yield "one-argument-more", good + (0,), {}
    yield "all-and-a-keyword", good, {f"arg{arity - 1}": 90}
    yield "keyword-only", (), {"arg0": 7}
    for name, value in bad_values:
        yield f"first-{name}", (value,) + good[1:], {}
        if arity > 1:
            yield f"last-{name}", good[:-1] + (value,), {}


def object_array(value):
    a = np.array(GOOD, dtype=object)
    a[1] = value
    return a


# Arguments that fail for kpeuni and for kps, and only for kpeuni.
ARRAY_BAD = [
    ("None", lambda: None),
    ("str", lambda: "712345"),
    ("bytes", lambda: b"712345"),
    ("float", lambda: 7.0),
    ("dict", lambda: {0: 7}),
    ("0-d-array", lambda: np.array(7.0)),
    ("object-array-str", lambda: object_array("x")),
    ("object-array-float-raises", lambda: object_array(FloatRaises())),
    ("object-array-complex", lambda: object_array(1j)),
    ("object-array-int-2**1024", lambda: object_array(2**1024)),
    ("list-with-str", lambda: [7, "x", 1, 1, 1, 1]),
    ("list-with-int-10**400", lambda: [7, 10**400, 1, 1, 1, 1]),
    ("ragged-list", lambda: [list(GOOD), [1, 2]]),
    ("str-array", lambda: np.array(["a", "b", "c", "d", "e", "f"])),
    ("bytes-array", lambda: np.array([b"7", b"x", b"1", b"1", b"1", b"1"])),
    ("void-array", lambda: np.zeros(6, dtype="V4")),
    ("shape-(6,1)", lambda: np.zeros((6, 1))),
    ("shape-(6,3)", lambda: np.zeros((6, 3), np.float32)),
    ("shape-(1,5)", lambda: np.zeros((1, 5))),
    ("shape-(1,7)", lambda: np.zeros((1, 7))),
    ("shape-(5,)", lambda: np.zeros(5)),
    ("shape-(7,)", lambda: np.zeros(7)),
    ("shape-(0,)", lambda: np.zeros(0)),
    ("shape-(0,5)", lambda: np.zeros((0, 5))),
    ("shape-(1,1,6)", lambda: np.zeros((1, 1, 6))),
    ("shape-(2,6,1)", lambda: np.zeros((2, 6, 1))),
    ("shape-(6,)-list-of-lists", lambda: [[7], [1], [1], [1], [1], [1]]),
]
ROW_ONLY_BAD = [
    ("shape-(2,6)", lambda: np.zeros((2, 6))),
    ("shape-(0,6)", lambda: np.zeros((0, 6))),
]


def array_calls(name):
    """(id, args, kwargs) that fail for the array function name."""
    yield "no-arguments", (), {}
    yield "two-arguments", (GOOD_ROW, GOOD_ROW), {}
    yield "keyword", (), {"arg0": GOOD_ROW}
    yield "one-and-a-keyword", (GOOD_ROW,), {"arg1": GOOD_ROW}
    for case, make in ARRAY_BAD + (ROW_ONLY_BAD if name == "kpeuni" else []):
        yield case, (make(),), {}


ARRAY_FUNCTIONS = ["kpeuni", "kps"] + (["kpstack"] if hasattr(vorzi, "kpstack") else [])
SCALAR_FUNCTIONS = {"kp": 6, "kpuni": 6, **({"labels": 1} if hasattr(vorzi, "labels") else {})}
CASES = [
    pytest.param(name, args, kwargs, id=f"{name}-{case}")
    for name, arity in SCALAR_FUNCTIONS.items()
    for case, args, kwargs in scalar_calls(arity)
] + [
    pytest.param(name, args, kwargs, id=f"{name}-{case}")
    for name in ARRAY_FUNCTIONS
    for case, args, kwargs in array_calls(name)
]


def invoked_with(args, kwargs):
    """The binding library's rendering of the arguments given."""
    def rep(x):
        try:
            return repr(x)
        except Exception:
            return "<repr raised Error>"

    text = ", ".join(rep(a) for a in args)
    if kwargs:
        text += ("; " if args else "") + "kwargs: "
        text += ", ".join(f"{k}={rep(v)}" for k, v in kwargs.items())
    return text


def state(x):
    """What a call could change in an argument: its contents, flags and references."""
    if isinstance(x, np.ndarray):
        flags = {f: x.flags[f] for f in ("C_CONTIGUOUS", "F_CONTIGUOUS", "OWNDATA",
                                          "WRITEABLE", "ALIGNED")}
        data = x.tolist() if x.dtype == object else x.tobytes()
        return (x.dtype, x.shape, x.strides, flags, data, sys.getrefcount(x))
    if isinstance(x, list):
        return (copy.deepcopy(x), [id(e) for e in x], sys.getrefcount(x))
    if isinstance(x, (FloatRaises, FloatInterrupted, FloatNotFloat, IndexRaises, ReprRaises)):
        return sys.getrefcount(x)
    return None


REFERENCE_KP = vorzi.kp(*GOOD)
REFERENCE_KPS = vorzi.kps(np.array([GOOD, GOOD]))


@pytest.mark.parametrize("name, args, kwargs", CASES)
def test_refused_arguments_raise_type_error_and_change_nothing(name, args, kwargs):
    function = getattr(vorzi, name)
    signature = function.__doc__.splitlines()[0][len(name):]
    before = [state(a) for a in list(args) + list(kwargs.values())]
    with pytest.raises(TypeError) as caught:
        function(*args, **kwargs)
    assert str(caught.value) == (
        f"{name}(): incompatible function arguments. The following argument types are "
        f"supported:\n    1. {signature}\n\nInvoked with: {invoked_with(args, kwargs)}"
    )
    assert caught.value.__cause__ is None and caught.value.__context__ is None
    del caught
    assert [state(a) for a in list(args) + list(kwargs.values())] == before
    # Nothing is left pending: the module goes on giving the same results.
    assert_bits_equal(vorzi.kp(*GOOD), REFERENCE_KP)
    for got, want in zip(vorzi.kps(np.array([GOOD, GOOD])), REFERENCE_KPS):
        assert_bits_equal(got, want)


# What the conversions do accept, though it may look like bad input: the scalar
# conversion reads a float subclass's value directly, and NumPy's unsafe cast parses
# numeric strings, turns None in an object array into NaN and drops an imaginary part.
ROW_WITH_NAN = (7, float("nan"), 1.7, 2.9, 90, 90)
ACCEPTED = [
    pytest.param("kp", (FloatSubclassRaises(7.0),) + GOOD[1:], GOOD, id="kp-float-subclass"),
    pytest.param("kp", (np.complex128(7 + 5j),) + GOOD[1:], GOOD, id="kp-numpy-complex-scalar"),
    pytest.param("kpeuni", (np.array(["7", "1.1", "1.7", "2.9", "90", "90"]),), GOOD,
                 id="kpeuni-numeric-str-array"),
    pytest.param("kps", ([["7", "1.1", "1.7", "2.9", "90", "90"]],), GOOD,
                 id="kps-numeric-str-list"),
    pytest.param("kpeuni", (object_array(None),), ROW_WITH_NAN, id="kpeuni-object-None"),
    pytest.param("kps", ([7, None, 1.7, 2.9, 90, 90],), ROW_WITH_NAN, id="kps-list-with-None"),
    pytest.param("kpeuni", (np.array(GOOD) + 3j,), GOOD, id="kpeuni-complex-array"),
]


@pytest.mark.parametrize("name, args, same_as", ACCEPTED)
def test_conversions_accept_what_they_can_convert(name, args, same_as):
    before = [state(a) for a in args]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", np.exceptions.ComplexWarning)
        got = getattr(vorzi, name)(*args)
    assert [state(a) for a in args] == before
    if name == "kp":
        assert_bits_equal(got, vorzi.kp(*same_as))
    else:
        got = got[0] if name == "kps" else got
        assert_bits_equal(got, vorzi.kpeuni(np.array(same_as)))
