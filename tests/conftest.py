"""Helpers shared by the tests: float32 values compared by their bits."""

import math
import struct

import numpy as np


def bits(values):
    """The uint32 bit patterns of values (any nesting) taken as float32."""
    return np.asarray(values, dtype=np.float32).view(np.uint32)


def f32(x):
    """The float32 nearest to x, as a Python float."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def from_bits(u):
    """The float32 with bit pattern u, as a Python float."""
    return struct.unpack("<f", struct.pack("<I", u))[0]


def assert_bits_equal(actual, expected):
    """Equal bit for bit, NaN sign and payload aside (a NaN matches any NaN)."""
    a = np.asarray(actual, dtype=np.float32)
    e = np.asarray(expected, dtype=np.float32)
    assert a.shape == e.shape, (a.shape, e.shape)
    a_nan, e_nan = np.isnan(a), np.isnan(e)
    assert np.array_equal(a_nan, e_nan), f"NaN positions differ:\n{a}\n{e}"
    ab, eb = a.view(np.uint32), e.view(np.uint32)
    same = (ab == eb) | a_nan
    assert same.all(), f"bits differ at {np.argwhere(~same).tolist()}:\n{a}\n{e}"


def is_nan(x):
    return isinstance(x, float) and math.isnan(x)


# The published labels of every variant, in table order.
LABELS = {
    0: "Γ X R M",
    1: "Γ K L U W X",
    2: "Γ H P N",
    3: "Γ A M R X Z",
    4: "Γ M N P X Z Z1",
    5: "Γ N P Σ Σ1 X Y Y1 Z",
    6: "Γ R S T U X Y Z",
    7: "Γ A A1 L T X X1 Y Z",
    8: "Γ C C1 D D1 L H H1 X Y Z",
    9: "Γ A A1 L T X X1 Y Z",
    10: "Γ L L1 L2 R S T W X X1 Y Y1 Z",
    11: "Γ A A1 R S T X X1 Y Z",
    12: "Γ A H K L M",
    13: "Γ B B1 F L L1 P P1 P2 Q X Z",
    14: "Γ F L P P1 Q Q1 Z",
    15: "Γ A C D D1 E H H1 H2 M M1 M2 X Y Y1 Z",
    16: "Γ N N1 F F1 F2 I I1 L M X X1 X2 Y Y1 Z",
    17: "Γ N N1 F F1 F2 F3 I I1 L M X X1 X2 Y Y1 Z",
    18: "Γ F F1 F2 H H1 H2 I M N N1 X Y Y1 Y2 Y3 Z",
    19: "Γ F F1 F2 H H1 H2 I M N N1 X Y Y1 Y2 Y3 Z",
    20: "Γ F F1 F2 H H1 H2 I I1 L M N N1 X Y Y1 Y2 Y3 Z",
    21: "Γ L M N R X Y Z",
    22: "Γ L M N R X Y Z",
    23: "Γ L M N R X Y Z",
    24: "Γ L M N R X Y Z",
}
