"""tools/zone_picture.py redraws the README's picture of a Brillouin zone from the module's
own data, headless (Agg), and the picture it makes is a real one."""

import importlib.util
import pathlib
import struct

import matplotlib.image
import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[1]
COMMITTED = ROOT / "docs" / "brillouin_zone.png"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def load_tool():
    found = importlib.util.spec_from_file_location("zone_picture", ROOT / "tools" / "zone_picture.py")
    tool = importlib.util.module_from_spec(found)
    found.loader.exec_module(tool)
    return tool


def png_size(path):
    data = path.read_bytes()
    assert data[:8] == PNG_SIGNATURE and data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


def test_redraws_the_picture(tmp_path):
    tool = load_tool()
    out = tool.draw(tmp_path / "zone.png")
    width, height = png_size(out)
    assert (width, height) == (round(tool.SIZE[0] * tool.DPI), round(tool.SIZE[1] * tool.DPI))

    rgb = matplotlib.image.imread(out)[..., :3]
    inked = rgb.min(axis=2) < 0.9  # anything not near white: faces, edges, path, labels
    assert 0.2 < inked.mean() < 0.8
    red = (rgb[..., 0] > 0.6) & (rgb[..., 1] < 0.3) & (rgb[..., 2] < 0.3)  # the band path
    assert red.sum() > 1000
    dark = rgb.max(axis=2) < 0.35  # edges, points and labels
    assert dark.sum() > 1000


def test_readme_shows_the_committed_picture():
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    assert "](docs/brillouin_zone.png)" in readme
    tool = load_tool()
    assert png_size(COMMITTED) == (round(tool.SIZE[0] * tool.DPI), round(tool.SIZE[1] * tool.DPI))
    assert np.asarray(matplotlib.image.imread(COMMITTED)).std() > 0.05
