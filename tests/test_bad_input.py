"""Bad input: every argument that conversion refuses raises TypeError, computes nothing,
changes nothing it was given and leaves the module working.

The binding library clears whatever error a failed conversion raised (a raising
__float__, NumPy refusing a cast, an int too large for a double) and reports the call as
incompatible: always TypeError with its standard message, never the conversion's own
error, and nothing chained to it. The caller's own errors (KeyboardInterrupt,
MemoryError, any BaseException that is no Exception) are the exception: they propagate
as themselves, from every argument of every function (the table at the end).
"""

import copy
import itertools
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


# ---- The caller's own errors propagate as themselves ---------------------------------


class Abort(BaseException):
    """A BaseException of the caller's own that is no Exception."""


class Hostile:
    """Raises its error from every conversion a function may try on it."""

    def __init__(self, error):
        self.error = error

    def _raise(self, *args, **kwargs):
        raise self.error

    __bool__ = __float__ = __index__ = __int__ = __len__ = __iter__ = __getitem__ = __array__ = _raise

    def __repr__(self):
        return "Hostile()"


class FloatOnly:
    """A number whose float() raises its error (NumPy takes a Hostile for a sequence)."""

    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error


def _hostile_cases():
    eye = np.eye(3) * 3.0
    one = [[0.0, 0.0, 0.0]]
    atoms = (eye, one, [1])
    c = vorzi.classify(eye)
    b = vorzi.bandpath(c, npoints=10)
    cases = {
        "classify-cell": lambda h: vorzi.classify(h),
        "classify-positions": lambda h: vorzi.classify(eye, h, [1]),
        "classify-numbers": lambda h: vorzi.classify(eye, one, h),
        "classify-tol": lambda h: vorzi.classify(eye, tol=h),
        "classify-symprec": lambda h: vorzi.classify(*atoms, symprec=h),
        "classify-pbc": lambda h: vorzi.classify(eye, pbc=h),
        "classify-pbc-item": lambda h: vorzi.classify(eye, pbc=(True, True, h)),
        "classify-magmoms": lambda h: vorzi.classify(*atoms, magmoms=h),
        "classify-tuple-positions": lambda h: vorzi.classify((eye, h, [1])),
        "classify_many-cells": lambda h: vorzi.classify_many(h),
        "classify_many-tol": lambda h: vorzi.classify_many(np.array([eye]), tol=h),
        "classify_many-symprec": lambda h: vorzi.classify_many([atoms], symprec=h),
        "classify_many-threads": lambda h: vorzi.classify_many([atoms], threads=h),
        "classify_many-item-on-a-thread": lambda h: vorzi.classify_many([atoms, (eye, h, [1])], threads=2),
        "bandpath-density": lambda h: vorzi.bandpath(c, density=h),
        "bandpath-npoints": lambda h: vorzi.bandpath(c, npoints=h),
        "bandpath-points-value": lambda h: vorzi.bandpath(c, points={"A": h}),
        "bandpath-points-coordinate": lambda h: vorzi.bandpath(c, points={"A": (0.5, h, 0.0)}),
        "primitive-cell": lambda h: vorzi.primitive(h, one, [1]),
        "primitive-symprec": lambda h: vorzi.primitive(*atoms, symprec=h),
        "primitive-magmoms": lambda h: vorzi.primitive(*atoms, magmoms=h),
        "symmetry_ladder-symprecs": lambda h: vorzi.symmetry_ladder(*atoms, symprecs=h),
        "symmetry_ladder-symprecs-item": lambda h: vorzi.symmetry_ladder(*atoms, symprecs=[1e-5, h]),
        "vacuum_axis-cell": lambda h: vorzi.vacuum_axis(h, one),
        "vacuum_axis-positions": lambda h: vorzi.vacuum_axis(eye, h),
        "kp-first": lambda h: vorzi.kp(h, *GOOD[1:]),
        "kp-last": lambda h: vorzi.kp(*GOOD[:-1], h),
        "kpuni": lambda h: vorzi.kpuni(h, *GOOD[1:]),
        "labels": lambda h: vorzi.labels(h),
        "path": lambda h: vorzi.path(h),
        "kpeuni": lambda h: vorzi.kpeuni(h),
        "kpeuni-object-array": lambda h: vorzi.kpeuni(object_array(FloatOnly(h.error))),
        "kps": lambda h: vorzi.kps(h),
        "kpstack": lambda h: vorzi.kpstack(h),
        "kpstack-row-item": lambda h: vorzi.kpstack([[7, h, 1, 1, 1, 1]]),
        "BandPath.vasp-cartesian": lambda h: b.vasp(cartesian=h),
        "BandPath.castep-explicit": lambda h: b.castep(explicit=h),
        "BandPath.vasp_hybrid-splits": lambda h: b.vasp_hybrid("k\n1\nReciprocal\n0 0 0 1\n", splits=h),
    }
    try:
        import ase
    except ImportError:
        return cases

    class PbcRaises(ase.Atoms):
        error = None

        @property
        def pbc(self):
            if self.error is not None:
                raise self.error
            return self._pbc

        @pbc.setter
        def pbc(self, value):
            self._pbc = np.array(value, bool) * np.ones(3, bool)

    def atoms_pbc(h):
        a = PbcRaises("H", cell=eye, pbc=True)
        a.error = h.error
        return vorzi.classify(a)

    cases["classify-Atoms-pbc"] = atoms_pbc
    return cases


HOSTILE_CASES = _hostile_cases()


@pytest.mark.parametrize("error_type", [KeyboardInterrupt, MemoryError, Abort])
@pytest.mark.parametrize("case", list(HOSTILE_CASES))
def test_callers_own_errors_propagate_as_themselves(case, error_type):
    error = error_type("the caller's own")
    with pytest.raises(error_type) as caught:
        HOSTILE_CASES[case](Hostile(error))
    assert caught.value is error
    assert_bits_equal(vorzi.kp(*GOOD), REFERENCE_KP)


@pytest.mark.parametrize("pbc, error", [
    (itertools.repeat(True), ValueError),
    (itertools.count(), ValueError),
    (iter([True, True]), ValueError),
    ((b for b in (True, True, True, True)), ValueError),
])
def test_endless_or_long_pbc_is_refused_after_four_items(pbc, error):
    with pytest.raises(error, match="pbc must be three booleans"):
        vorzi.classify(np.eye(3), pbc=pbc)


def test_pbc_from_an_iterator_of_three():
    assert vorzi.classify(np.eye(3), pbc=iter([True, False, True])).pbc == (True, False, True)


def test_endless_points_are_refused():
    import collections.abc

    class Endless(collections.abc.Mapping):
        def __getitem__(self, key):
            return (0.5, 0.5, 0.5)

        def __len__(self):
            return 1

        def __iter__(self):
            return (f"A{i}" for i in itertools.count())

    c = vorzi.classify(np.eye(3))
    with pytest.raises(ValueError, match="more than"):
        vorzi.bandpath(c, points=Endless())
    with pytest.raises(TypeError, match="three numbers"):
        vorzi.bandpath(c, points={"A": itertools.repeat(0.5)})


@pytest.mark.parametrize("pbc", [None, (True, True, False), (False, True, True)], ids=["3d", "layer-z", "layer-x"])
@pytest.mark.parametrize("positions, pair", [
    ([[0.0, 0.0, 0.5], [0.1, 0.0, 0.5]], "atoms 0 and 1 are 0.3"),
    ([[0.0, 0.0, 0.5], [0.3, 0.2, 0.5], [0.35, 0.2, 0.5]], "atoms 1 and 2 are 0.1499"),
])
def test_atoms_closer_than_symprec_are_named_in_layers_as_in_three_dimensions(pbc, positions, pair):
    cell = np.diag([3.0, 3.0, 20.0]) if pbc != (False, True, True) else np.diag([20.0, 3.0, 3.0])
    if pbc == (False, True, True):
        positions = [p[::-1] for p in positions]
    with pytest.raises(ValueError, match=f"no symmetry search .*symprec=0.5.*{pair}.* apart, closer than symprec"):
        vorzi.classify(cell, positions, [1] * len(positions), pbc=pbc, symprec=0.5)
