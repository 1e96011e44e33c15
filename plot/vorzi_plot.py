"""Pictures of band paths: a band structure over a path's distance axis, and the first
Brillouin zone with the path and its labelled points.

    import vorzi, vorzi_plot
    bp = vorzi.bandpath(vorzi.classify(cell))
    ax = vorzi_plot.plot_bands(bp, energies)      # energies: (len(bp), nbands)
    ax = vorzi_plot.plot_zone(c, bp)

Needs matplotlib (the plot extra: pip install "vorzi[plot]"), which is imported when a
function is called, not when this module is. Each function draws into the axes given, or
into a new figure's, and returns the axes.
"""

import numpy as np

import vorzi

__all__ = ["latex_label", "latex_tick_labels", "plot_bands", "plot_zone"]

# The Greek labels of the convention, in TeX.
GREEK = {"Γ": "\\Gamma", "Σ": "\\Sigma"}
# Labels of the zone sit this fraction of the zone's radius away from their point, outwards.
LABEL_OFFSET = 0.09
# The direction of view of plot_zone, in degrees.
ELEVATION, AZIMUTH = 25.0, -15.0
# Without a zoom given, the zone's picture spans this fraction of its axes' width or
# height, whichever binds, the rest left for the labels.
FILL = 0.8
# The size of the zone's labels, in points.
LABEL_SIZE = 13


def latex_label(label):
    r"""A label in TeX for matplotlib: "Γ" is "$\Gamma$", "Σ1" "$\Sigma_1$", "X" "$\mathrm{X}$",
    "X|M" (a jump) "$\mathrm{X}|\mathrm{M}$".

    Parameters
    ----------
    label : str
        A label of the variant's (``c.labels``, ``bp.tick_labels``), a label of one's
        own, or two joined by "|" at a jump.

    Returns
    -------
    str
        The label in TeX between dollar signs: Greek letters by name, other letters
        upright, the index as a subscript.

    Raises
    ------
    AttributeError
        For a label that is no str.

    Examples
    --------
    >>> import vorzi_plot
    >>> vorzi_plot.latex_label("Σ1"), vorzi_plot.latex_label("K|U")
    ('$\\Sigma_1$', '$\\mathrm{K}|\\mathrm{U}$')
    """
    parts = []
    for part in label.split("|"):
        letters = part.rstrip("0123456789")
        index = part[len(letters):]
        text = GREEK.get(letters, f"\\mathrm{{{letters}}}")
        if index:
            text += f"_{index}" if len(index) == 1 else f"_{{{index}}}"
        parts.append(text)
    return "$" + "|".join(parts) + "$"


def latex_tick_labels(bandpath):
    r"""The tick labels of a band path in TeX: its own latex_tick_labels where it has them.

    Parameters
    ----------
    bandpath : vorzi.BandPath
        The band path, or any object with tick_labels.

    Returns
    -------
    list of str
        One TeX label per tick, as latex_label spells them.

    Raises
    ------
    AttributeError
        For an object with neither latex_tick_labels nor tick_labels.

    Examples
    --------
    >>> import numpy as np
    >>> import vorzi, vorzi_plot
    >>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
    >>> vorzi_plot.latex_tick_labels(bp)[:3]
    ['$\\Gamma$', '$\\mathrm{X}$', '$\\mathrm{M}$']
    """
    own = getattr(bandpath, "latex_tick_labels", None)
    return list(own) if own is not None else [latex_label(label) for label in bandpath.tick_labels]


def _segments(bandpath):
    """The slices of rows of each segment: a jump repeats x (both sides share one x)."""
    x = np.asarray(bandpath.x)
    starts = [0, *(np.flatnonzero(np.diff(x) == 0) + 1).tolist(), len(x)]
    return [slice(a, b) for a, b in zip(starts, starts[1:])]


def _text_size(figure, text, font):
    """Width and height in pixels of a text drawn in this font, as the figure's renderer
    measures it."""
    drawn = figure.text(0, 0, text, fontproperties=font)
    box = drawn.get_window_extent()
    drawn.remove()
    return box.width, box.height


def _tick_rows(ticks, widths, gap):
    """Where the tick labels go: ticks and label widths in one unit, gap the least space
    between two labels of a row. Labels at one place are joined ("X|Y"); a label that
    would touch the one before it in the first row goes to the second; where neither row
    has room it is joined to the label before it, midway between their ticks, and so on
    back while a joined label touches the one before it. Returns two rows, each a list of
    (position, indices of the labels)."""
    rows = ([], [])  # per row: [position, indices, left, right], left to right
    span = ticks[-1] - ticks[0] if len(ticks) else 0.0

    def extent(group):
        first, last = ticks[group[1][0]], ticks[group[1][-1]]
        half = (sum(widths[j] for j in group[1]) + gap * (len(group[1]) - 1)) / 2
        group[0] = (first + last) / 2
        group[2], group[3] = group[0] - half, group[0] + half

    def join(row, i):
        row[-1][1].append(i)
        extent(row[-1])
        while len(row) > 1 and row[-2][3] + gap > row[-1][2]:
            row[-2][1].extend(row.pop()[1])
            extent(row[-1])

    last = None  # the row of the label before
    for i, (tick, width) in enumerate(zip(ticks, widths)):
        if last is not None and abs(tick - ticks[i - 1]) <= 1e-9 * span:
            join(last, i)
            continue
        for row in rows:
            if not row or row[-1][3] + gap <= tick - width / 2:
                row.append([tick, [i], tick - width / 2, tick + width / 2])
                last = row
                break
        else:
            join(last, i)
    return [[(group[0], group[1]) for group in row] for row in rows]


def _joined(labels):
    """Labels of one tick as one: "$X$", "$Y$" is "$X|Y$"."""
    if all(len(t) >= 2 and t[0] == t[-1] == "$" for t in labels):
        return "$" + "|".join(t[1:-1] for t in labels) + "$"
    return "|".join(labels)


def _set_tick_labels(ax, ticks, labels):
    """The tick labels of a band plot, none drawn over another at the axes' present size:
    a label that would touch its neighbour goes on a second row (the minor ticks, with a
    larger pad), and labels at one place are joined."""
    ax.set_xticks(ticks, labels)
    if len(ticks) == 0:
        return
    font = ax.get_xticklabels()[0].get_fontproperties()
    figure = ax.get_figure()
    sizes = [_text_size(figure, label, font) for label in labels]
    left, right = ax.get_xlim()
    per_pixel = (right - left) / (ax.get_position().width * figure.bbox.width)  # x units per pixel
    em = font.get_size_in_points() * figure.dpi / 72.0
    rows = _tick_rows(list(ticks), [w * per_pixel for w, _ in sizes], 0.4 * em * per_pixel)
    for row, minor in zip(rows, (False, True)):
        ax.set_xticks([x for x, _ in row], [_joined([labels[i] for i in indices]) for _, indices in row], minor=minor)
    if rows[1]:
        major = ax.xaxis.get_major_ticks()[0]
        ax.tick_params(axis="x", which="minor", length=major.tick1line.get_markersize(),
                       width=major.tick1line.get_markeredgewidth(),
                       pad=major.get_pad() + (max(h for _, h in sizes) + 0.2 * em) * 72.0 / figure.dpi)


def plot_bands(bandpath, energies, ax=None, *, color="C0", linewidth=1.2, ylabel="Energy (eV)"):
    """Draw bands over the path's distance axis: energies is an array of shape
    (len(bandpath), nbands), row i at bandpath.kpts[i] (a 1-D array is one band). Each
    segment is drawn on its own (nothing joins the two sides of a jump), with a thin
    vertical line at each vertex, a heavier one at each jump, and the vertices' labels in
    TeX on the x axis. Returns the axes. ValueError for energies of another shape.

    Parameters
    ----------
    bandpath : vorzi.BandPath
        The path the energies were computed on.
    energies : array_like of shape (len(bandpath), nbands) or (len(bandpath),)
        The bands' energies, row i at bandpath.kpts[i].
    ax : matplotlib.axes.Axes, optional
        The axes to draw into; by default a new figure's.
    color : str, default "C0"
        The bands' colour.
    linewidth : float, default 1.2
        The bands' line width.
    ylabel : str, default "Energy (eV)"
        The label of the y axis.

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn into.

    Raises
    ------
    TypeError
        For a bandpath that is no vorzi.BandPath.
    ValueError
        For energies of another shape.

    Examples
    --------
    >>> import numpy as np
    >>> import vorzi, vorzi_plot
    >>> bp = vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=12)
    >>> ax = vorzi_plot.plot_bands(bp, np.linalg.norm(bp.kpts, axis=1) ** 2)
    >>> ax.get_ylabel(), ax.get_xlim() == (0.0, bp.x[-1])
    ('Energy (eV)', True)
    """
    import matplotlib.pyplot as plt

    if not isinstance(bandpath, vorzi.BandPath):
        raise TypeError(f"plot_bands() takes a vorzi.BandPath, not {type(bandpath).__qualname__}")
    e = np.asarray(energies, dtype=float)
    if e.ndim == 1:
        e = e[:, None]
    if e.ndim != 2 or e.shape[0] != len(bandpath) or e.shape[1] == 0:
        raise ValueError(f"energies must have shape ({len(bandpath)}, nbands), one row per k-point "
                         f"of the band path, got {np.shape(energies)}")
    if ax is None:
        ax = plt.figure().add_subplot()
    x = np.asarray(bandpath.x)
    for rows in _segments(bandpath):
        ax.plot(x[rows], e[rows], color=color, linewidth=linewidth)
    for tick, label in zip(bandpath.ticks, bandpath.tick_labels):
        jump = "|" in label
        ax.axvline(tick, color="0.2" if jump else "0.6", linewidth=1.2 if jump else 0.6, zorder=0)
    ax.set_xlim(x[0], x[-1])
    _set_tick_labels(ax, bandpath.ticks, latex_tick_labels(bandpath))
    ax.set_ylabel(ylabel)
    return ax


def _toward_viewer(elevation, azimuth):
    """The unit vector from the scene towards the eye of a 3D axes at this view."""
    e, a = np.radians(elevation), np.radians(azimuth)
    return np.array([np.cos(e) * np.cos(a), np.cos(e) * np.sin(a), np.sin(e)])


def _on_screen(ax, xyz):
    """Display coordinates (pixels) of points of a 3D axes as it stands."""
    h = np.column_stack([np.atleast_2d(xyz), np.ones(len(np.atleast_2d(xyz)))]) @ ax.get_proj().T
    return ax.transData.transform(h[:, :2] / h[:, 3:])


def _fit_zoom(ax, vertices):
    """The zoom at which the zone spans FILL of the axes' width or height."""
    ax.set_box_aspect((1, 1, 1), zoom=1.0)
    ax.apply_aspect()
    extent = np.ptp(_on_screen(ax, vertices), axis=0)
    return FILL * min(ax.bbox.width / extent[0], ax.bbox.height / extent[1])


def _place_labels(ax, anchors, labels, eye):
    """Where to draw each label so that no two overlap on screen: at its anchor, or where
    another label is already there, moved by a label's size to the first free place
    around it within the figure (right, left, above, below, then the corners and twice
    as far). Returns the 3D positions."""
    from matplotlib.font_manager import FontProperties

    font = FontProperties(size=LABEL_SIZE)
    pixels = ax.get_figure().dpi / 72.0
    sizes = [_text_size(ax.get_figure(), latex_label(label), font) for label in labels]
    screen = _on_screen(ax, anchors)
    # the screen's directions as 3D vectors: right and up across the line of sight
    right = np.cross([0.0, 0.0, 1.0], eye)
    right /= np.linalg.norm(right)
    up = np.cross(eye, right)
    jacobian = (_on_screen(ax, anchors[:1] + np.array([right, up])) - screen[0]).T  # pixels per unit
    steps = [(0, 0), (1, 0), (-1, 0), (0, 1), (0, -1), (1, 1), (-1, 1), (1, -1), (-1, -1),
             (2, 0), (-2, 0), (0, 2), (0, -2)]
    figure = ax.get_figure().bbox
    boxes, out = [], []
    for (x, y), (w, h), anchor in zip(screen, sizes, anchors):
        pad = 0.25 * LABEL_SIZE * pixels
        free, inside = [], []
        for i, j in steps:
            cx, cy = x + i * (w + pad), y + j * (h + pad)
            box = (cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2)
            if all(box[2] + pad <= b[0] or b[2] + pad <= box[0] or box[3] + pad <= b[1] or b[3] + pad <= box[1]
                   for b in boxes):
                free.append((cx, cy, box))
                if figure.x0 <= box[0] and box[2] <= figure.x1 and figure.y0 <= box[1] and box[3] <= figure.y1:
                    inside.append((cx, cy, box))
        # the first free place within the figure, else the first free one, else the anchor
        cx, cy, box = (inside or free or [(x, y, (x - w / 2, y - h / 2, x + w / 2, y + h / 2))])[0]
        boxes.append(box)
        shift = np.linalg.solve(jacobian, [cx - x, cy - y])
        out.append(anchor + shift[0] * right + shift[1] * up)
    return out


def plot_zone(classification, bandpath=None, ax=None, *, standard_orientation=True,
              elevation=ELEVATION, azimuth=AZIMUTH, zoom=None, path_color="#cb181d"):
    """Draw the first Brillouin zone of a classification's lattice (vorzi.brillouin_zone):
    its faces lightly filled, the edges at the front solid and at the back dashed; the
    band path (the rows of bandpath, or the variant's path through its points without
    one) and every special point with its label, no two labels over each other on the
    screen (where two points fall at one place in the view, the second label is moved
    beside the first). Drawn in the convention's standard orientation unless
    standard_orientation=False (then in the frame of the cell given). Without ax, a new
    square figure whose whole area is the zone's axes; ax, if given, must be a 3D axes
    (which draws in the largest square of its area). Returns the axes. ValueError for a
    band path sampled in another cell than the classification's.

    Parameters
    ----------
    classification : vorzi.Classification
        What vorzi.classify returned.
    bandpath : vorzi.BandPath, optional
        A path sampled from this classification (bandpath(c)); without one, the
        variant's path through its points.
    ax : mpl_toolkits.mplot3d.axes3d.Axes3D, optional
        A 3D axes to draw into; by default a new figure's.
    standard_orientation : bool, default True
        Draw in the convention's standard orientation; False: in the frame of the cell.
    elevation, azimuth : float, default 25 and -15
        The direction of view, in degrees.
    zoom : float, optional
        The zoom of the axes' box (set_box_aspect); by default the zone is fitted to FILL
        of the axes' square, its width or its height.
    path_color : str, default "#cb181d"
        The colour of the path.

    Returns
    -------
    mpl_toolkits.mplot3d.axes3d.Axes3D
        The axes drawn into.

    Raises
    ------
    TypeError
        For a classification that is no vorzi.Classification.
    ValueError
        For a band path sampled in another cell, or an ax that is not a 3D axes.

    Examples
    --------
    >>> import vorzi, vorzi_plot
    >>> c = vorzi.classify([[0, 2, 2], [2, 0, 2], [2, 2, 0]])
    >>> ax = vorzi_plot.plot_zone(c, vorzi.bandpath(c))
    >>> ax.name
    '3d'
    """
    import matplotlib.pyplot as plt
    from mpl_toolkits.mplot3d.art3d import Poly3DCollection

    c = classification
    if not isinstance(c, vorzi.Classification):
        raise TypeError(f"plot_zone() takes a vorzi.Classification, not {type(c).__qualname__}")
    if bandpath is not None and not (isinstance(bandpath, vorzi.BandPath)
                                     and np.array_equal(bandpath.cell, c.cell)):
        raise ValueError("the band path must be a vorzi.BandPath sampled from this classification "
                         "(bandpath(c)): its cell differs")
    if ax is None:
        # square, since a 3D axes draws in a square of its area: matplotlib's default height
        side = plt.rcParams["figure.figsize"][1]
        ax = plt.figure(figsize=(side, side)).add_axes((0, 0, 1, 1), projection="3d", proj_type="ortho",
                                                      computed_zorder=False)
    elif not hasattr(ax, "get_zlim"):
        raise ValueError("plot_zone() draws into a 3D axes: add_subplot(projection='3d')")

    to_cartesian = 2 * np.pi * np.linalg.inv(c.cell).T
    frame = c.rotation if standard_orientation else np.eye(3)
    vertices, faces = vorzi.brillouin_zone(c)
    vertices = vertices @ frame
    points = dict(zip(c.labels, c.points @ to_cartesian @ frame))
    if bandpath is not None:
        rows = bandpath.kpts @ to_cartesian @ frame
        lines = [rows[s] for s in _segments(bandpath)]
    else:
        lines = [np.array([points[label] for label in segment]) for segment in vorzi.path(c.code)]
    radius = np.linalg.norm(vertices, axis=1).max()
    eye = _toward_viewer(elevation, azimuth)

    # The view first: the labels are placed by where the points fall on the screen.
    limit = 1.05 * radius
    for setter in (ax.set_xlim, ax.set_ylim, ax.set_zlim):
        setter(-limit, limit)
    ax.view_init(elevation, azimuth)
    ax.set_axis_off()
    ax.set_box_aspect((1, 1, 1), zoom=_fit_zoom(ax, vertices) if zoom is None else zoom)
    ax.apply_aspect()

    ax.add_collection3d(Poly3DCollection([vertices[f] for f in faces], facecolor="#9ecae1",
                                         edgecolor="none", alpha=0.18))
    # An edge is at the front when one of its two faces is turned towards the viewer.
    front = {}
    for f in faces:
        p = vertices[f] - vertices[f].mean(axis=0)
        normal = sum(np.cross(p[i], p[(i + 1) % len(f)]) for i in range(len(f)))
        for i in range(len(f)):
            edge = tuple(sorted((f[i], f[(i + 1) % len(f)])))
            front[edge] = front.get(edge, False) or bool(normal @ eye > 0)
    for (i, j), visible in front.items():
        ax.plot(*vertices[[i, j]].T, color="#08306b", lw=1.2 if visible else 0.8,
                ls="-" if visible else (0, (3, 3)), alpha=1.0 if visible else 0.6)

    for line in lines:
        ax.plot(*line.T, color=path_color, lw=2.2)

    anchors = []
    for k in points.values():
        ax.scatter(*k, color="black", s=14, depthshade=False)
        # outwards from Γ; Γ's own label beside it, across the line of sight
        norm = np.linalg.norm(k)
        direction = k / norm if norm > 0 else np.cross(eye, [0.0, 0.0, 1.0]) / np.hypot(*eye[:2])
        anchors.append(k + LABEL_OFFSET * radius * direction)
    for label, at in zip(points, _place_labels(ax, np.array(anchors), list(points), eye)):
        ax.text(*at, latex_label(label), fontsize=LABEL_SIZE, ha="center", va="center")
    return ax
