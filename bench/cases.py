"""One lattice per variant code, inside that variant's conditions, for the benchmarks.

Each row is (p0, a, b, c, rhombohedral angle, monoclinic angle), as vorzi takes it. The
lengths and angles are chosen so that ASE's own classification of the same lattice
names the same variant (checked by bench/run.py), so both peers compute the same table.
"""

# (code, variant, row); the MCLC2 b puts k_gamma at 90 degrees (b = 1.1705955...), the
# MCLC4 b puts b cos(alpha)/c + b^2 sin^2(alpha)/a^2 at 1; ORCF3 has 1/12^2 = 1/15^2 + 1/20^2.
CASES = [
    (0, "CUB", (0, 3.0, 3.0, 3.0, 90.0, 90.0)),
    (1, "FCC", (1, 3.0, 3.0, 3.0, 90.0, 90.0)),
    (2, "BCC", (2, 3.0, 3.0, 3.0, 90.0, 90.0)),
    (3, "TET", (3, 3.0, 3.0, 5.0, 90.0, 90.0)),
    (4, "BCT1", (4, 9.0, 9.0, 5.0, 90.0, 90.0)),
    (5, "BCT2", (5, 3.0, 3.0, 5.0, 90.0, 90.0)),
    (6, "ORC", (6, 1.0, 2.0, 3.0, 90.0, 90.0)),
    (7, "ORCF1", (7, 1.1, 1.7, 2.9, 90.0, 90.0)),
    (8, "ORCF2", (8, 1.5, 1.7, 1.9, 90.0, 90.0)),
    (9, "ORCF3", (9, 12.0, 15.0, 20.0, 90.0, 90.0)),
    (10, "ORCI", (10, 1.0, 2.0, 3.0, 90.0, 90.0)),
    (11, "ORCC", (11, 1.0, 2.0, 3.0, 90.0, 90.0)),
    (12, "HEX", (12, 1.0, 1.0, 2.0, 90.0, 90.0)),
    (13, "RHL1", (13, 1.0, 1.0, 1.0, 70.0, 90.0)),
    (14, "RHL2", (14, 1.0, 1.0, 1.0, 100.0, 90.0)),
    (15, "MCL", (15, 1.1, 1.3, 2.1, 90.0, 70.0)),
    (16, "MCLC1", (16, 1.1, 1.3, 2.1, 90.0, 70.0)),
    (17, "MCLC2", (17, 1.1, 1.1705955497235037, 2.1, 90.0, 70.0)),
    (18, "MCLC3", (18, 3.0, 2.0, 4.0, 90.0, 65.0)),
    (19, "MCLC4", (19, 3.0, 2.7815333824761224, 4.0, 90.0, 65.0)),
    (20, "MCLC5", (20, 2.0, 2.5, 4.0, 90.0, 50.0)),
    (21, "TRI1a", (21, 1.0, 2.0, 3.0, 90.0, 90.0)),
    (22, "TRI1b", (22, 1.0, 2.0, 3.0, 90.0, 90.0)),
    (23, "TRI2a", (23, 1.0, 2.0, 3.0, 90.0, 90.0)),
    (24, "TRI2b", (24, 1.0, 2.0, 3.0, 90.0, 90.0)),
]

# The codes whose points depend on the lattice lengths or angles.
LATTICE_DEPENDENT = frozenset([4, 5, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20])

# Triclinic lattices (a, b, c, alpha, beta, gamma) that ASE classifies as each TRI
# variant; the triclinic tables themselves take no parameter.
_TRI = {
    21: (1.0, 2.0, 3.0, 60.0, 70.0, 80.0),
    22: (1.0, 2.0, 3.0, 120.0, 110.0, 100.0),
    23: (1.0, 2.0, 3.0, 60.0, 70.0, 80.15344806016594),
    24: (1.0, 2.0, 3.0, 100.0, 95.0, 89.13282759092044),
}


def ase_lattices():
    """code -> (ASE lattice class, its parameters) for each case; {} without ASE."""
    try:
        from ase import lattice as L
    except ImportError:
        return {}
    out = {}
    for code, _, (_, a, b, c, p4, p5) in CASES:
        if code == 0: out[code] = (L.CUB, (a,))
        elif code == 1: out[code] = (L.FCC, (a,))
        elif code == 2: out[code] = (L.BCC, (a,))
        elif code == 3: out[code] = (L.TET, (a, c))
        elif code in (4, 5): out[code] = (L.BCT, (a, c))
        elif code == 6: out[code] = (L.ORC, (a, b, c))
        elif code in (7, 8, 9): out[code] = (L.ORCF, (a, b, c))
        elif code == 10: out[code] = (L.ORCI, (a, b, c))
        elif code == 11: out[code] = (L.ORCC, (a, b, c))
        elif code == 12: out[code] = (L.HEX, (a, c))
        elif code in (13, 14): out[code] = (L.RHL, (a, p4))
        elif code == 15: out[code] = (L.MCL, (a, b, c, p5))
        elif code <= 20: out[code] = (L.MCLC, (a, b, c, p5))
        else: out[code] = (L.TRI, _TRI[code])
    return out
