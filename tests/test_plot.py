"""vorzi_plot: bands over a band path and the zone with its path, drawn headless (Agg),
checked by what the axes hold; and the README's pictures, redrawn by their tools."""

import importlib.util
import pathlib
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.image  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402

import vorzi  # noqa: E402
import vorzi_plot  # noqa: E402
import lattices as L  # noqa: E402
from test_zone_picture import png_size  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[1]
FCC = [[0.0, 2.715, 2.715], [2.715, 0.0, 2.715], [2.715, 2.715, 0.0]]


@pytest.fixture
def figure():
    fig = plt.figure()
    yield fig
    plt.close(fig)


def test_matplotlib_is_imported_only_when_a_function_is_called():
    code = "import sys, vorzi_plot; print('matplotlib' in sys.modules)"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert done.stdout.strip() == "False"


@pytest.mark.parametrize("label, tex", [
    ("Γ", r"$\Gamma$"), ("Σ1", r"$\Sigma_1$"), ("X", r"$\mathrm{X}$"), ("Z1", r"$\mathrm{Z}_1$"),
    ("K|U", r"$\mathrm{K}|\mathrm{U}$"), ("X|Γ", r"$\mathrm{X}|\Gamma$"),
], ids=["Gamma", "Sigma1", "X", "Z1", "jump", "jump-to-Gamma"])
def test_latex_label(label, tex):
    assert vorzi_plot.latex_label(label) == tex


def test_latex_tick_labels_are_the_tick_labels_in_tex():
    bp = vorzi.bandpath(vorzi.classify(np.diag([3.0, 3.0, 4.0])))  # TET: two jumps
    assert vorzi_plot.latex_tick_labels(bp) == [vorzi_plot.latex_label(t) for t in bp.tick_labels]


def segment_slices(bp):
    """Rows of each segment: where the path jumps, the vertex rows of two segments meet."""
    rows, slices, i = np.flatnonzero(np.isin(bp.x, bp.ticks)), [], 0
    for segment in bp.path:
        slices.append(slice(rows[i], rows[i + len(segment) - 1] + 1))
        i += len(segment)
    return slices


def tick_labels(ax):
    """The x tick labels of both rows (major and minor ticks), (position, text), by position."""
    return sorted((tick.get_loc(), tick.label1.get_text())
                  for tick in ax.xaxis.get_major_ticks() + ax.xaxis.get_minor_ticks()
                  if tick.label1.get_visible() and tick.label1.get_text())


def overlapping(boxes):
    """The pairs of display boxes that share some area."""
    return [(i, j) for i, a in enumerate(boxes) for j, b in enumerate(boxes[:i])
            if min(a.x1, b.x1) > max(a.x0, b.x0) and min(a.y1, b.y1) > max(a.y0, b.y0)]


@pytest.mark.parametrize("cell", [FCC, np.diag([3.0, 3.0, 4.0]), [[2.0, 0, 0], [-1.0, 1.7, 0], [0, 0, 3.2]]],
                         ids=["FCC", "TET", "HEX"])
def test_bands_are_drawn_per_segment_with_the_ticks(cell, figure):
    bp = vorzi.bandpath(vorzi.classify(cell), density=10)
    energies = np.column_stack([np.sin(bp.x), np.cos(bp.x) + 2])
    ax = vorzi_plot.plot_bands(bp, energies, ax=figure.add_subplot())
    vertical = [line for line in ax.get_lines() if np.ptp(line.get_xdata()) == 0]
    bands = [line for line in ax.get_lines() if line not in vertical]
    # one line per band and segment, nothing drawn across a jump
    slices = segment_slices(bp)
    assert len(bands) == 2 * len(slices)
    for n, rows in enumerate(slices):
        for b in range(2):
            line = bands[2 * n + b]
            np.testing.assert_array_equal(line.get_xdata(), bp.x[rows])
            np.testing.assert_array_equal(line.get_ydata(), energies[rows, b])
    # a vertical line at each tick, heavier where a jump joins two labels
    assert [line.get_xdata()[0] for line in vertical] == list(bp.ticks)
    widths = {label: line.get_linewidth() for label, line in zip(bp.tick_labels, vertical)}
    jumps = [label for label in bp.tick_labels if "|" in label]
    assert len(jumps) == len(bp.path) - 1
    assert all(widths[j] > widths[bp.tick_labels[0]] for j in jumps)
    # each tick labelled once, on the first row or, where it would touch its neighbour, the second
    drawn = tick_labels(ax)
    assert [x for x, _ in drawn] == list(bp.ticks)
    assert [text for _, text in drawn] == vorzi_plot.latex_tick_labels(bp)
    assert ax.get_xlim() == (bp.x[0], bp.x[-1])


def test_one_band_as_a_vector(figure):
    bp = vorzi.bandpath(vorzi.classify(FCC), npoints=30)
    ax = vorzi_plot.plot_bands(bp, np.arange(30.0), ax=figure.add_subplot())
    assert len([line for line in ax.get_lines() if np.ptp(line.get_xdata()) > 0]) == len(bp.path)


@pytest.mark.parametrize("energies", [np.zeros((29, 3)), np.zeros((30, 0)), np.zeros((30, 2, 2)), np.zeros(31)],
                         ids=["rows-short", "no-bands", "three-dimensional", "vector-long"])
def test_bands_of_another_shape_are_refused(energies):
    bp = vorzi.bandpath(vorzi.classify(FCC), npoints=30)
    with pytest.raises(ValueError, match=r"shape \(30, nbands\)"):
        vorzi_plot.plot_bands(bp, energies)


def test_plots_refuse_what_is_not_theirs():
    c = vorzi.classify(FCC)
    with pytest.raises(TypeError, match="BandPath"):
        vorzi_plot.plot_bands(c, np.zeros((3, 1)))
    with pytest.raises(TypeError, match="Classification"):
        vorzi_plot.plot_zone(vorzi.bandpath(c))
    other = vorzi.bandpath(vorzi.classify(np.array(FCC) * 1.01))
    with pytest.raises(ValueError, match="cell differs"):
        vorzi_plot.plot_zone(c, other)
    fig = plt.figure()
    with pytest.raises(ValueError, match="3D axes"):
        vorzi_plot.plot_zone(c, ax=fig.add_subplot())
    plt.close(fig)


@pytest.mark.parametrize("standard", [True, False], ids=["standard-orientation", "cell-frame"])
def test_zone_holds_the_path_and_every_labelled_point(standard):
    # a rotated cell: the standard orientation differs from the cell's frame
    rotation = np.array([[0.36, 0.48, -0.80], [-0.80, 0.60, 0.00], [0.48, 0.64, 0.60]])
    c = vorzi.classify(np.array(FCC) @ rotation.T)
    bp = vorzi.bandpath(c)
    ax = vorzi_plot.plot_zone(c, bp, standard_orientation=standard)
    frame = c.rotation if standard else np.eye(3)
    to_cartesian = 2 * np.pi * np.linalg.inv(c.cell).T @ frame
    red = [line for line in ax.get_lines() if line.get_color() == "#cb181d"]
    assert len(red) == len(bp.path)
    drawn = np.concatenate([np.column_stack(line.get_data_3d()) for line in red])
    np.testing.assert_allclose(drawn, bp.kpts @ to_cartesian, rtol=0, atol=1e-12)
    assert sorted(t.get_text() for t in ax.texts) == sorted(vorzi_plot.latex_label(l) for l in c.labels)
    # the zone's edges, each once: E = V + F - 2
    vertices, faces = vorzi.brillouin_zone(c)
    edges = [line for line in ax.get_lines() if line.get_color() == "#08306b"]
    assert len(edges) == len(vertices) + len(faces) - 2
    plt.close(ax.figure)


def test_zone_without_a_band_path_draws_the_variants_path():
    c = vorzi.classify(np.diag([3.0, 3.0, 4.0]))
    ax = vorzi_plot.plot_zone(c)
    red = [line for line in ax.get_lines() if line.get_color() == "#cb181d"]
    assert [len(line.get_data_3d()[0]) for line in red] == [len(s) for s in vorzi.path(c.code)]
    plt.close(ax.figure)


def every_variant():
    """A band path of each variant, its parameters drawn in its domain, and one of one's
    own through two nearby points of one's own."""
    rng = np.random.default_rng(6)
    paths = {}
    for variant in L.VARIANTS:
        cell = L.sample_tri(variant, rng) if variant.startswith("TRI") else L.standard(variant, L.sample(variant, rng))
        paths[variant] = vorzi.bandpath(vorzi.classify(cell), density=8)
    own = {"A": (0.5, 0.0, 0.5), "B": (0.51, 0.0, 0.5), "C": (0.52, 0.01, 0.5)}
    paths["own"] = vorzi.bandpath(vorzi.classify(FCC), path="Γ-A-B-C-X|L-Γ", points=own, npoints=60)
    return paths


PATHS = every_variant()


@pytest.mark.parametrize("size", [(4.0, 3.0), (6.4, 4.8)], ids=["small", "default"])
def test_tick_labels_are_never_drawn_over_each_other(size):
    fig = plt.figure(figsize=size, dpi=72)
    try:
        for name, bp in PATHS.items():
            fig.clear()
            ax = vorzi_plot.plot_bands(bp, np.sin(bp.x), ax=fig.add_subplot())
            fig.canvas.draw()
            renderer = fig.canvas.get_renderer()
            labels = [t for t in ax.get_xticklabels() + ax.get_xticklabels(minor=True) if t.get_text()]
            assert not overlapping([t.get_window_extent(renderer) for t in labels]), name
            # every vertex named once, in order, where labels are joined too
            names = [part for _, text in tick_labels(ax) for part in text.strip("$").split("|")]
            assert names == [part for t in vorzi_plot.latex_tick_labels(bp) for part in t.strip("$").split("|")], name
    finally:
        plt.close(fig)


def drawn_texts(ax, monkeypatch):
    """Draw the figure of a 3D axes; the display boxes of its texts as drawn (a 3D text
    holds its projected place only while it is drawn)."""
    import matplotlib.text
    from mpl_toolkits.mplot3d.art3d import Text3D

    draw, boxes = matplotlib.text.Text.draw, []

    def recording(text, renderer):
        draw(text, renderer)
        if isinstance(text, Text3D):
            boxes.append(text.get_window_extent(renderer))

    monkeypatch.setattr(matplotlib.text.Text, "draw", recording)
    ax.figure.canvas.draw()
    monkeypatch.undo()
    return boxes


ZONES = {"FCC": (FCC, {}), "BCT2": (L.standard("BCT2", {"a": 2.0, "c": 5.0}), {}),
         "MCLC1": (L.standard("MCLC1", {"a": 2.0, "b": 3.0, "c": 3.5, "alpha": 70.0}), {}),
         # seen from above, Γ and Z, X and R, M and A fall at one place
         "TET-top": (np.diag([3.0, 3.0, 4.0]), {"elevation": 90.0, "azimuth": 0.0}),
         "HEX-side": ([[2.0, 0, 0], [-1.0, 3 ** 0.5, 0], [0, 0, 6.0]], {"elevation": 0.0, "azimuth": 0.0})}


@pytest.mark.parametrize("cell, view", ZONES.values(), ids=ZONES.keys())
def test_zone_fills_its_figure_and_no_label_covers_another(cell, view, monkeypatch):
    from matplotlib.transforms import Bbox

    c = vorzi.classify(cell)
    ax = vorzi_plot.plot_zone(c, vorzi.bandpath(c), **view)
    ax.figure.set_dpi(50)
    try:
        boxes = drawn_texts(ax, monkeypatch)
        figure = ax.figure.bbox
        renderer = ax.figure.canvas.get_renderer()
        zone = Bbox.union([line.get_window_extent(renderer) for line in ax.get_lines()
                           if line.get_color() == "#08306b"])
        assert max(zone.width / figure.width, zone.height / figure.height) >= 0.7
        assert len(boxes) == len(c.labels)
        assert not overlapping(boxes)
        assert all(figure.x0 <= b.x0 and b.x1 <= figure.x1 and figure.y0 <= b.y0 and b.y1 <= figure.y1 for b in boxes)
    finally:
        plt.close(ax.figure)


# ---------------------------------------------------------------------------------------
# The README's picture of a band structure, redrawn by its tool.
def load_bands_tool():
    found = importlib.util.spec_from_file_location("bands_picture", ROOT / "tools" / "bands_picture.py")
    tool = importlib.util.module_from_spec(found)
    found.loader.exec_module(tool)
    return tool


def test_redraws_the_bands_picture(tmp_path):
    tool = load_bands_tool()
    out = tool.draw(tmp_path / "bands.png")
    size = (round(tool.SIZE[0] * tool.DPI), round(tool.SIZE[1] * tool.DPI))
    assert png_size(out) == size == png_size(ROOT / "docs" / "bands.png")
    rgb = matplotlib.image.imread(out)[..., :3]
    blue = (rgb[..., 2] > 0.5) & (rgb[..., 0] < 0.3)  # the bands, matplotlib's C0
    assert blue.sum() > 2000
    assert "](docs/bands.png)" in (ROOT / "README.md").read_text(encoding="utf-8")

