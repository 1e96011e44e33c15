"""Agreement with ASE, an independent implementation of the same published convention.

Each variant is built as an ASE Bravais lattice from its parameters (never from a cell,
which ASE would re-reduce), ASE's classification is checked to be the wanted variant, and
ASE's special points, renamed to the published labels, are compared with the module's
points label by label. The module computes in float32, ASE in double: coordinates agree
to about 1e-6.
"""

import numpy as np
import pytest

pytest.importorskip("ase")
import ase.lattice  # noqa: E402
from ase.cell import Cell  # noqa: E402

import vorzi  # noqa: E402
from conftest import LABELS  # noqa: E402

VARIANTS = ["CUB", "FCC", "BCC", "TET", "BCT1", "BCT2", "ORC", "ORCF1", "ORCF2", "ORCF3",
            "ORCI", "ORCC", "HEX", "RHL1", "RHL2", "MCL", "MCLC1", "MCLC2", "MCLC3", "MCLC4",
            "MCLC5", "TRI1a", "TRI1b", "TRI2a", "TRI2b"]

# ASE spells Γ as G and, in BCT2, Σ and Σ1 as S and S1.
RENAME = {"G": "Γ"}
RENAME_IN = {"BCT2": {"S": "Σ", "S1": "Σ1"}}

# Known differences: points that ASE lists and the published table does not. ASE gives
# MCLC1 the MCLC2 list, with F3 = (1-ζ, -ζ, 1-η); the published MCLC1 table has no F3.
ASE_ONLY = {"MCLC1": {"F3"}}


def f32(x):
    return float(np.float32(x))


def tri(kalpha, kbeta, kgamma):
    """Direct-cell parameters of a triclinic lattice with the given reciprocal angles."""
    reciprocal = Cell.fromcellpar([1.0, 1.0, 1.0, kalpha, kbeta, kgamma])
    return tuple(f32(x) for x in Cell(reciprocal.reciprocal()).cellpar())


def orcf3(b, c):
    """a on the ORCF3 boundary 1/a^2 = 1/b^2 + 1/c^2."""
    return f32(b * c / np.hypot(b, c)), f32(b), f32(c)


def mclc2(b, c, alpha):
    """a on the MCLC2 boundary kgamma = 90 degrees, that is a = b sin(alpha)."""
    return f32(b * np.sin(np.radians(alpha))), f32(b), f32(c), alpha


def mclc4(b, c, alpha):
    """a on the MCLC4 boundary b cos(alpha)/c + b^2 sin^2(alpha)/a^2 = 1."""
    s, co = np.sin(np.radians(alpha)), np.cos(np.radians(alpha))
    return f32(b * s / np.sqrt(1 - b * co / c)), f32(b), f32(c), alpha


def case(variant, cls, *params):
    code = VARIANTS.index(variant)
    text = ",".join(f"{x:.4g}" for x in params)
    return pytest.param(code, variant, cls, tuple(f32(x) for x in params), id=f"{variant}-{text}")


# ASE's parameter conventions: BCT(a, c); ORC, ORCF, ORCI(a, b, c) with a < b < c and
# ORCC(a, b, c) with a < b; RHL(a, alpha) with alpha < 120; MCL and MCLC(a, b, c, alpha)
# with b <= c and alpha < 90, alpha the angle between b and c; TRI(a, b, c, alpha, beta,
# gamma) of the direct cell, the variant following from the reciprocal angles.
CASES = [
    case("CUB", "CUB", 1.0), case("CUB", "CUB", 3.5),
    case("FCC", "FCC", 1.0), case("FCC", "FCC", 4.05),
    case("BCC", "BCC", 1.0), case("BCC", "BCC", 2.87),
    case("TET", "TET", 1.0, 2.0), case("TET", "TET", 3.0, 1.5),
    case("BCT1", "BCT", 2.0, 1.5), case("BCT1", "BCT", 5.0, 3.0),
    case("BCT2", "BCT", 1.0, 2.0), case("BCT2", "BCT", 2.5, 4.0),
    case("ORC", "ORC", 1.0, 2.0, 3.0), case("ORC", "ORC", 1.1, 1.7, 2.9),
    case("ORCF1", "ORCF", 1.1, 1.7, 2.9), case("ORCF1", "ORCF", 1.0, 2.0, 3.0),
    case("ORCF2", "ORCF", 2.5, 2.9, 3.0), case("ORCF2", "ORCF", 2.0, 2.5, 3.0),
    case("ORCF3", "ORCF", *orcf3(1.25, 5 / 3)), case("ORCF3", "ORCF", *orcf3(2.0, 3.0)),
    case("ORCI", "ORCI", 1.1, 1.7, 2.9), case("ORCI", "ORCI", 2.0, 3.0, 4.0),
    case("ORCC", "ORCC", 1.1, 1.7, 2.9), case("ORCC", "ORCC", 1.0, 3.0, 0.5),
    case("HEX", "HEX", 1.0, 2.0), case("HEX", "HEX", 3.2, 1.6),
    case("RHL1", "RHL", 1.0, 30.0), case("RHL1", "RHL", 2.0, 70.0),
    case("RHL1", "RHL", 1.0, 85.0),
    case("RHL2", "RHL", 1.0, 95.0), case("RHL2", "RHL", 1.0, 100.0),
    case("RHL2", "RHL", 3.0, 115.0),
    case("MCL", "MCL", 1.0, 1.3, 2.1, 70.0), case("MCL", "MCL", 2.0, 1.0, 1.5, 40.0),
    case("MCLC1", "MCLC", 1.1, 1.3, 2.1, 70.0), case("MCLC1", "MCLC", 1.0, 2.0, 3.0, 60.0),
    case("MCLC2", "MCLC", *mclc2(1.3, 2.1, 70.0)), case("MCLC2", "MCLC", *mclc2(2.0, 3.0, 60.0)),
    case("MCLC3", "MCLC", 3.0, 2.0, 4.0, 65.0), case("MCLC3", "MCLC", 2.5, 2.0, 3.0, 60.0),
    case("MCLC4", "MCLC", *mclc4(2.0, 4.0, 65.0)), case("MCLC4", "MCLC", *mclc4(2.0, 3.0, 75.0)),
    case("MCLC5", "MCLC", 2.0, 2.5, 4.0, 50.0), case("MCLC5", "MCLC", 2.0, 2.0, 3.0, 80.0),
    case("TRI1a", "TRI", *tri(110, 105, 95)), case("TRI1a", "TRI", *tri(120, 100, 92)),
    case("TRI1b", "TRI", *tri(70, 75, 85)), case("TRI1b", "TRI", *tri(60, 80, 88)),
    case("TRI2a", "TRI", *tri(100, 110, 90)), case("TRI2a", "TRI", *tri(95, 120, 90)),
    case("TRI2b", "TRI", *tri(70, 80, 90)), case("TRI2b", "TRI", *tri(60, 85, 90)),
]


def module_arguments(cls, params):
    """p1 ... p5 of the module for an ASE lattice's parameters."""
    if cls in ("CUB", "FCC", "BCC"):
        (a,) = params
        return a, a, a, 0.0, 0.0
    if cls in ("TET", "BCT", "HEX"):
        a, c = params
        return a, a, c, 0.0, 0.0
    if cls == "RHL":
        a, alpha = params
        return a, a, a, alpha, 0.0
    if cls in ("MCL", "MCLC"):
        a, b, c, alpha = params
        return a, b, c, 0.0, alpha
    a, b, c = params[:3]  # orthorhombic; the triclinic tables read no parameter
    return a, b, c, 0.0, 0.0


def test_every_variant_is_compared():
    assert sorted({p.values[0] for p in CASES}) == list(range(25))


@pytest.mark.parametrize("code, variant, cls, params", CASES)
def test_points_agree_with_ase(code, variant, cls, params):
    lattice = getattr(ase.lattice, cls)(*params)
    assert lattice.variant == variant

    rename = {**RENAME, **RENAME_IN.get(variant, {})}
    theirs = {rename.get(k, k): v for k, v in lattice.get_special_points().items()}
    ours = dict(zip(LABELS[code].split(), vorzi.kp(code, *module_arguments(cls, params))))
    assert len(ours) == len(LABELS[code].split())

    # the same labels, apart from the named differences; points are matched by label, as
    # ASE's own listing order is not the tables' everywhere (HEX)
    assert set(theirs) - set(ours) == ASE_ONLY.get(variant, set())
    assert set(ours) <= set(theirs)

    for label, point in ours.items():
        np.testing.assert_allclose(point, theirs[label], rtol=1e-6, atol=1e-6, err_msg=label)
