"""A Classification is made by classify() or unpickled from a state that passes every
check; anything else raises, and an object made without a state cannot be read. Inputs
that are not arrays of real numbers are a TypeError; errors that are not about the input
(MemoryError, KeyboardInterrupt) propagate as themselves. The rotation is a proper
rotation, the orthogonal Procrustes solution of the old singular value decomposition.

The forged states and the empty objects are tried in one child process, so that a
regression that reads freed or uninitialised memory fails one test instead of the run.
"""

import copyreg
import datetime
import json
import pickle
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import lattices as L
import vorzi

GOOD = L.standard("ORCF1", {"a": 3.0, "b": 5.0, "c": 7.0})  # 10 points
ATOMS = {"positions": [[0.0, 0.0, 0.0], [0.25, 0.25, 0.25]], "numbers": [14, 14]}

# Each forged state: a change to a valid state, as Python source run in the child process
# on `s`: the state of classify(disguised GOOD) with atoms, {"version": 5, "classify":
# {...}} (`a` is s["classify"]), or where the source says so a state of version 4 as
# earlier versions wrote it, every field (v4(record)), of the bare lattice `kb` or of an
# FCC lattice `fcc`. Each must be refused with ValueError or TypeError.
FORGED = {
    "version-4": "s['version'] = 4",
    "version-bool": "s['version'] = True",
    "version-huge": "s['version'] = 2**70",
    "no-arguments": "del s['classify']",
    "field-unknown": "s['extra'] = 1",
    "arguments-list": "s['classify'] = list(a.items())",
    "argument-unknown": "a['spacegroup'] = 225",
    "argument-not-str": "a[1] = 2",
    "no-cell": "del a['cell']",
    "cell-nan": "a['cell'] = ((np.nan, 0, 0), (0, 1, 0), (0, 0, 1))",
    "cell-shape-2x3": "a['cell'] = a['cell'][:2]",
    "cell-entry-1e308": "a['cell'] = ((1e308, 0, 0), (0, 1, 0), (0, 0, 1))",
    "cell-scaled-1e-38": "a['cell'] = tuple(tuple(x * 1e-38 for x in row) for row in a['cell'])",
    "cell-str": "a['cell'] = 'cell'",
    "tol-zero": "a['tol'] = 0.0",
    "tol-nan": "a['tol'] = float('nan')",
    "tol-str": "a['tol'] = '1e-4'",
    "symprec-negative": "a['symprec'] = -1.0",
    "positions-nan": "a['positions'] = a['positions'] * np.nan",
    "positions-shape": "a['positions'] = a['positions'][:, :2]",
    "positions-without-numbers": "del a['numbers']",
    "numbers-float": "a['numbers'] = a['numbers'] + 0.5",
    "numbers-short": "a['numbers'] = a['numbers'][:1]",
    "magmoms-shape": "a['magmoms'] = np.zeros((2, 2))",
    "atoms-too-close": "a['positions'] = np.zeros((2, 3))",
    "pbc-two-aperiodic": "a['pbc'] = (True, False, False)",
    "pbc-four": "a['pbc'] = (True, True, True, True)",
    "state-list": "s = list(s.values())",
    "state-none": "s = None",
    "v4-with-atoms": "s = v4(k)",
    "v4-a-space-group-on-a-lattice": "s = v4(kb); s.update(spacegroup=225, symprec=1e-5, strain=0.0)",
    "v4-fcc-at-tol-1e-300": "s = v4(fcc); s['tol'] = 1e-300",
    "v4-rotation-nudged-1e-12": "s = v4(kb); s['rotation'][0, 1] += 1e-12",
    "v4-scaled-1e-38": "s = v4(kb); s['cell'] = s['cell'] * 1e-38; s['primitive'] = s['primitive'] * 1e-38; "
                       "s['parameters'] = [(n, x * 1e-38) for n, x in s['parameters']]",
    "v4-points-one-ulp-off": "s = v4(kb); s['points'][3, 1] = np.nextafter(s['points'][3, 1], 9)",
    "v4-code-other-variant": "s = v4(kb); s['code'] = 8",
    "v4-transformation-changed": "s = v4(kb); s['transformation'][0, 1] += 1",
    "v4-tuple-13": "s = tuple(v4(kb).values())[:13]",
    "v4-field-unknown": "s = v4(kb); s['extra'] = 1",
}

V4 = """
def v4(x):
    # the state of version 4: every field by its attribute's name
    d = {f: getattr(x, f) for f in ("code", "variant", "bravais", "parameters", "row", "cell", "primitive",
                                     "rotation", "transformation", "points", "labels", "spacegroup", "tol",
                                     "symprec", "pbc", "layergroup", "strain")}
    d["parameters"] = list(d["parameters"].items())
    return d
"""

CHILD = """
import copyreg, json, pickle, sys
import numpy as np
import vorzi

C = vorzi.Classification
k = vorzi.classify(np.array({cell}), {positions}, {numbers})
kb = vorzi.classify(np.array({cell}))
fcc = vorzi.classify(np.array([[0.0, 2.0, 2.0], [2.0, 0.0, 2.0], [2.0, 2.0, 1e-9]]))  # FCC within tol, not exactly
assert fcc.variant == "FCC" and vorzi.classify(fcc.cell, tol=1e-300).variant != "FCC"
{v4}


class Forged:
    # pickles as vorzi.Classification made by copyreg.__newobj__ (the NEWOBJ opcode),
    # with the given state; the pickler checks that the class is the object's own
    __class__ = property(lambda self: C)

    def __init__(self, *state):
        self.state = state

    def __reduce__(self):
        return (copyreg.__newobj__, (C,), *self.state)


def outcome(run):
    try:
        value = run()
    except (TypeError, ValueError) as error:
        return type(error).__name__ + ": " + str(error)
    return "accepted " + repr(value)


results = {{}}
for name, change in json.loads(sys.argv[1]).items():
    s = pickle.loads(pickle.dumps(k.__getstate__()))
    a = s["classify"]
    exec(change)
    data = pickle.dumps(Forged(s))
    results["forged " + name] = outcome(lambda: pickle.loads(data).code)

# Objects without a state: from __new__ and from a pickle without one.
empties = {{"new": lambda: C.__new__(C), "pickle-without-state": lambda: pickle.loads(pickle.dumps(Forged()))}}
uses = {{
    "repr": repr, "eq": lambda x: x == x, "eq-record": lambda x: k == x, "pickle": pickle.dumps,
    "getstate": lambda x: x.__getstate__(), "bandpath": vorzi.bandpath, "brillouin_zone": vorzi.brillouin_zone,
    **{{"attr-" + a: (lambda x, a=a: getattr(x, a)) for a in {attributes}}},
}}
for how, make in empties.items():
    for use, f in uses.items():
        results[how + " " + use] = outcome(lambda: f(make()))
    x = make()
    x.__setstate__(k.__getstate__())  # an empty record is filled once
    results[how + " filled"] = "equal" if x == k else "differs"
results["setstate-on-record"] = outcome(lambda: k.__setstate__(k.__getstate__()))
results["call-type"] = outcome(lambda: C())
results["new-with-args"] = outcome(lambda: C.__new__(C, 1))
results["base-new"] = outcome(lambda: C.__base__.__new__(C))
results["subclass"] = outcome(lambda: type("Sub", (C,), {{}}))
legacy = tuple(v4(kb).values())  # the tuple state of earlier versions
results["legacy-tuple"] = "equal" if pickle.loads(pickle.dumps(Forged(legacy))) == kb else "differs"
results["legacy-dict"] = "equal" if pickle.loads(pickle.dumps(Forged(v4(kb)))) == kb else "differs"
print(json.dumps(results))
"""

ATTRIBUTES = ["code", "variant", "bravais", "parameters", "row", "cell", "primitive", "rotation",
              "transformation", "points", "labels", "spacegroup", "tol", "symprec", "strain", "pbc",
              "layergroup"]
EMPTY_USES = ["repr", "eq", "eq-record", "pickle", "getstate", "bandpath", "brillouin_zone",
              *("attr-" + a for a in ATTRIBUTES)]


@pytest.fixture(scope="module")
def child():
    cell = L.disguise(GOOD, np.random.default_rng(5))[0]
    code = CHILD.format(cell=cell.tolist(), positions=ATOMS["positions"], numbers=ATOMS["numbers"],
                        attributes=ATTRIBUTES, v4=V4)
    done = subprocess.run([sys.executable, "-c", code, json.dumps(FORGED)], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    return json.loads(done.stdout)


@pytest.mark.parametrize("name", FORGED)
def test_forged_state_is_refused(child, name):
    assert child["forged " + name].startswith(("TypeError: ", "ValueError: ")), child["forged " + name]
    assert "Classification" in child["forged " + name]


@pytest.mark.parametrize("use", EMPTY_USES)
@pytest.mark.parametrize("how", ["new", "pickle-without-state"])
def test_object_without_state_cannot_be_read(child, how, use):
    assert child[f"{how} {use}"].startswith("TypeError: this Classification is empty"), child[f"{how} {use}"]


@pytest.mark.parametrize("case, expected", [
    pytest.param("new filled", "equal", id="new-then-setstate"),
    pytest.param("pickle-without-state filled", "equal", id="unpickled-then-setstate"),
    pytest.param("legacy-tuple", "equal", id="tuple-state-of-earlier-versions"),
    pytest.param("legacy-dict", "equal", id="dict-state-of-version-4"),
    pytest.param("setstate-on-record", "TypeError: Classification is immutable", id="setstate-on-a-record"),
    pytest.param("call-type", "TypeError", id="Classification()"),
    pytest.param("new-with-args", "TypeError: Classification() takes no arguments", id="new-with-arguments"),
    pytest.param("base-new", "TypeError", id="base-type-new"),
    pytest.param("subclass", "TypeError", id="subclass"),
])
def test_construction_other_than_classify(child, case, expected):
    assert child[case].startswith(expected), child[case]


def test_setstate_leaves_the_state_given_as_it_was():
    k = vorzi.classify(GOOD)
    state = k.__getstate__()
    empty = vorzi.Classification.__new__(vorzi.Classification)
    empty.__setstate__(state)
    assert empty == k and state.keys() == k.__getstate__().keys()


def test_state_round_trips_with_atoms_and_without():
    hexagonal_layer = np.array([[2.5, 0, 0], [-1.25, 2.5 * np.sqrt(3) / 2, 0], [0, 0, 20.0]])
    for args, kwargs in [((L.disguise(GOOD, np.random.default_rng(6))[0],), {}),
                         ((GOOD, ATOMS["positions"], ATOMS["numbers"]), {}),
                         ((hexagonal_layer,), {"pbc": (True, True, False)}),
                         ((hexagonal_layer, [[0, 0, 0.5]], [6]), {"pbc": (True, True, False)})]:
        k = vorzi.classify(*args, **kwargs)
        again = pickle.loads(pickle.dumps(k))
        assert again == k and again.__getstate__().keys() == k.__getstate__().keys()


def test_state_of_an_earlier_version_with_float32_points_loads_with_double_points():
    """Records pickled before classify evaluated its points in double hold kp's float32
    points of the row: they load, as the record classify gives now; points that are
    neither are refused."""
    rng = np.random.default_rng(8)
    cell = L.disguise(L.standard("MCLC5", L.sample("MCLC5", rng)), rng)[0]
    k = vorzi.classify(cell)
    assert k.variant == "MCLC5"
    exec(V4, globals())
    state = v4(k)  # noqa: F821
    old = np.asarray(vorzi.kp(*k.row), np.float64) @ k.transformation.T
    assert not np.array_equal(old, state["points"])
    for earlier in (dict(state, points=old), tuple(dict(state, points=old)[f] for f in TUPLE_FIELDS)):
        again = vorzi.Classification.__new__(vorzi.Classification)
        again.__setstate__(earlier)
        assert again == k and np.array_equal(again.points, k.points)
    halfway = dict(state, points=(old + state["points"]) / 2)
    with pytest.raises(ValueError, match="Classification state: points are not the variant's points"):
        vorzi.Classification.__new__(vorzi.Classification).__setstate__(halfway)


# The fields of the tuple state of the earliest versions, in order.
TUPLE_FIELDS = ("code", "variant", "bravais", "parameters", "row", "cell", "primitive", "rotation",
                "transformation", "points", "labels", "spacegroup", "tol", "symprec")


# ---------------------------------------------------------------------------
# Input types.

class ArrayRaises:
    """An array-like whose conversion raises error."""

    def __init__(self, error):
        self.error = error

    def __array__(self, dtype=None, copy=None):
        raise self.error


NOT_REAL = [
    pytest.param(GOOD + 0j, id="complex"),
    pytest.param(GOOD + 1j, id="complex-imaginary"),
    pytest.param(GOOD.astype(str), id="digit-strings"),
    pytest.param(GOOD.astype(str).tolist(), id="list-of-digit-strings"),
    pytest.param(GOOD.astype(bytes), id="bytes"),
    pytest.param(GOOD.astype("timedelta64[s]"), id="timedelta64"),
    pytest.param(np.zeros((3, 3), "datetime64[s]"), id="datetime64"),
    pytest.param(np.eye(3, dtype=bool), id="bool"),
    pytest.param(np.array([[1.0, 0, 0], [0, 1.0, 0], [0, 0, "1"]], dtype=object), id="object-with-str"),
    pytest.param(np.array([[1.0, 0, 0], [0, 1.0, 0], [0, 0, True]], dtype=object), id="object-with-bool"),
    pytest.param([[datetime.timedelta(1)] * 3] * 3, id="list-of-timedelta"),
    pytest.param([[1.0, 0, 0], [0, 1.0, 0], [0, 0, None]], id="list-with-None"),
    pytest.param(np.zeros((3, 3), [("x", float)]), id="structured"),
    pytest.param(ArrayRaises(TypeError("no array")), id="array-raises-TypeError"),
]


@pytest.mark.parametrize("cell", NOT_REAL)
def test_cell_not_real_is_a_type_error(cell):
    with pytest.raises(TypeError, match="^cell must be an array of real numbers"):
        vorzi.classify(cell)
    with pytest.raises(TypeError, match="^cells must be an array of real numbers"):
        vorzi.classify_many([cell] if not isinstance(cell, ArrayRaises) else cell)


@pytest.mark.parametrize("positions", NOT_REAL[:9])
def test_positions_not_real_are_a_type_error(positions):
    positions = np.asarray(positions)[1:]
    with pytest.raises(TypeError, match="^positions must be an array of real numbers"):
        vorzi.classify(GOOD, positions, ATOMS["numbers"])


@pytest.mark.parametrize("cell", [
    pytest.param(GOOD.astype(np.float32), id="float32"),
    pytest.param(GOOD.astype(np.longdouble), id="longdouble"),
    pytest.param((2 * GOOD).astype(np.int8), id="int8"),
    pytest.param((2 * GOOD).astype(np.uint64), id="uint64"),
    pytest.param(GOOD.astype(">f8"), id="big-endian"),
    pytest.param(np.asfortranarray(GOOD), id="fortran-order"),
    pytest.param(np.repeat(GOOD, 2, axis=1)[:, ::2], id="strided"),
    pytest.param(GOOD.tolist(), id="list"),
    pytest.param(tuple(map(tuple, GOOD)), id="tuple"),
    pytest.param(GOOD.astype(object), id="object-of-floats"),
    pytest.param([[np.float32(x) for x in r] for r in GOOD], id="list-of-numpy-scalars"),
])
def test_real_arrays_of_any_layout_and_dtype_give_the_same_result(cell):
    expected = vorzi.classify(np.asarray(cell, dtype=float))
    assert vorzi.classify(cell) == expected


@pytest.mark.parametrize("error", [MemoryError, KeyboardInterrupt])
def test_errors_of_the_conversion_propagate_as_themselves(error):
    for call in (lambda: vorzi.classify(ArrayRaises(error())),
                 lambda: vorzi.classify_many(ArrayRaises(error())),
                 lambda: vorzi.classify(GOOD, ArrayRaises(error()), ATOMS["numbers"])):
        with pytest.raises(error):
            call()


def test_cell_given_is_not_changed_or_kept():
    cell = np.asfortranarray(L.disguise(GOOD, np.random.default_rng(8))[0])
    before = cell.copy()
    k = vorzi.classify(cell)
    cell[...] = 0
    L.assert_unchanged(k.cell, before)


# ---------------------------------------------------------------------------
# The rotation: proper, orthogonal, and the orthogonal Procrustes solution.

def procrustes(standard, primitive):
    """The proper R minimising |primitive - standard R^T|, by the singular value decomposition."""
    u, _, vt = np.linalg.svd(standard.T @ primitive)
    d = np.diag([1.0, 1.0, np.sign(np.linalg.det(u @ vt))])
    return (u @ d @ vt).T


@pytest.mark.parametrize("variant", [v for v in L.VARIANTS if not v.startswith("TRI")])
def test_rotation_is_the_proper_procrustes_rotation(variant):
    rng = np.random.default_rng(sum(map(ord, variant)))
    for tol, strain in [(1e-4, 0.0), (1e-4, 5e-5), (1e-2, 5e-3)]:
        for _ in range(4):
            e = rng.normal(size=(3, 3))
            cell = L.disguise(L.standard(variant, L.sample(variant, rng)), rng)[0]
            cell = cell @ (np.eye(3) + strain * (e + e.T) / 2 / np.abs(e).max())
            k = vorzi.classify(cell, tol=tol)
            r = k.rotation
            assert np.abs(r @ r.T - np.eye(3)).max() < 1e-14 and np.linalg.det(r) > 0
            standard = L.standard(k.variant, k.parameters)
            assert np.abs(r - procrustes(standard, k.primitive)).max() < 1e-12
