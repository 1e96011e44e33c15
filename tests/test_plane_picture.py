"""tools/plane_picture.py redraws the guide's picture of two plane zones from the module's
own data, headless (Agg), and the picture it makes is a real one."""

import importlib.util
import pathlib
import struct

import matplotlib.image
import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[1]
COMMITTED = ROOT / "docs" / "plane_zone.png"


def load_tool():
    found = importlib.util.spec_from_file_location("plane_picture", ROOT / "tools" / "plane_picture.py")
    tool = importlib.util.module_from_spec(found)
    found.loader.exec_module(tool)
    return tool


def png_size(path):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


def test_redraws_the_picture(tmp_path):
    tool = load_tool()
    out = tool.draw(tmp_path / "plane.png")
    assert png_size(out) == (round(tool.SIZE[0] * tool.DPI), round(tool.SIZE[1] * tool.DPI))
    rgb = matplotlib.image.imread(out)[..., :3]
    filled = (rgb[..., 2] > 0.8) & (rgb[..., 0] < 0.95) & (rgb[..., 0] > 0.6)  # the zones
    assert 0.1 < filled.mean() < 0.6
    red = (rgb[..., 0] > 0.6) & (rgb[..., 1] < 0.3) & (rgb[..., 2] < 0.3)  # the band paths
    assert red.sum() > 1000
    for half in (red[:, : red.shape[1] // 2], red[:, red.shape[1] // 2 :]):  # one path in each
        assert half.sum() > 300


def test_guide_shows_the_committed_picture():
    page = (ROOT / "docs" / "guide" / "slabs.md").read_text(encoding="utf-8")
    assert "](../plane_zone.png)" in page
    tool = load_tool()
    assert png_size(COMMITTED) == (round(tool.SIZE[0] * tool.DPI), round(tool.SIZE[1] * tool.DPI))
    assert np.asarray(matplotlib.image.imread(COMMITTED)).std() > 0.05
