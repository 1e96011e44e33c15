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
