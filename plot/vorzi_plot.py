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
# The direction of view of plot_zone, in degrees, and the zoom of its box.
ELEVATION, AZIMUTH, ZOOM = 25.0, -15.0, 1.35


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
    ax.set_xticks(bandpath.ticks, latex_tick_labels(bandpath))
    ax.set_xlim(x[0], x[-1])
    ax.set_ylabel(ylabel)
    return ax


def _toward_viewer(elevation, azimuth):
    """The unit vector from the scene towards the eye of a 3D axes at this view."""
    e, a = np.radians(elevation), np.radians(azimuth)
    return np.array([np.cos(e) * np.cos(a), np.cos(e) * np.sin(a), np.sin(e)])


def plot_zone(classification, bandpath=None, ax=None, *, standard_orientation=True,
              elevation=ELEVATION, azimuth=AZIMUTH, zoom=ZOOM, path_color="#cb181d"):
    """Draw the first Brillouin zone of a classification's lattice (vorzi.brillouin_zone):
    its faces lightly filled, the edges at the front solid and at the back dashed; the
    band path (the rows of bandpath, or the variant's path through its points without
    one) and every special point with its label. Drawn in the convention's standard
    orientation unless standard_orientation=False (then in the frame of the cell given).
    ax, if given, must be a 3D axes. Returns the axes. ValueError for a band path sampled
    in another cell than the classification's.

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
    zoom : float, default 1.35
        The zoom of the axes' box.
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
        ax = plt.figure().add_subplot(projection="3d", proj_type="ortho", computed_zorder=False)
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

    for label, k in points.items():
        ax.scatter(*k, color="black", s=14, depthshade=False)
        # outwards from Γ; Γ's own label beside it, across the line of sight
        norm = np.linalg.norm(k)
        direction = k / norm if norm > 0 else np.cross(eye, [0.0, 0.0, 1.0]) / np.hypot(*eye[:2])
        ax.text(*(k + LABEL_OFFSET * radius * direction), latex_label(label), fontsize=13,
                ha="center", va="center")

    ax.set_box_aspect((1, 1, 1), zoom=zoom)
    limit = 1.05 * radius
    for setter in (ax.set_xlim, ax.set_ylim, ax.set_zlim):
        setter(-limit, limit)
    ax.view_init(elevation, azimuth)
    ax.set_axis_off()
    return ax
